// The hot-search list of the main window, and the palette its white-based controls share.
#pragma once

#include <QPalette>
#include <QString>
#include <QTableWidget>

class QMouseEvent;
class QPainter;

namespace sorvane {

// 超级列表框_热搜榜: a report list in which only a click on a row's first cell selects the row
// (the cell alone is highlighted), a click anywhere else clears the selection, and at most
// one row is selected. Rows and columns are 0-based: 0 title, 1 link (zero width), 2 content.
//
// Every row is the font's height plus a few pixels, and the column header takes up what is
// left below the last whole row, so the list always shows whole rows (eight with the
// window's font) and never a part of one that a click would scroll into view. The grid goes
// on below the last row, across the empty part of the list, as rows of the same height.
//
// The list scrolls sideways only as far as a header or a cell has text to show: while every
// text fits in the part of its column inside the list (the list empty, titles without their
// content), there is no horizontal scroll bar, however wide the columns are.
class HotSearchListView : public QTableWidget {
    Q_OBJECT

public:
    explicit HotSearchListView(QWidget* parent);

    // The selected row, -1 when none.
    int selected_row() const;

    // A line that says why the list is empty, painted in grey over the empty grid's first
    // row, on one line, cut short with an ellipsis where the list is too narrow. It is shown
    // only while the list has no rows and is never a row itself; the empty text shows
    // nothing. Setting it repaints the list.
    void set_empty_text(const QString& text);
    QString empty_text() const { return empty_text_; }

    // Selects row `row` alone (its first cell, as a click would) and scrolls it into view
    // from above or below, as the broadcast begins to read it. The keyboard focus, the
    // current cell and the horizontal position stay as they were, and nothing is scrolled
    // while the user holds the scroll bar; afterwards the user may scroll away at will.
    // Does nothing for a row that does not exist.
    void show_row_being_read(int row);

    // The text a cell shows: its whole text when it fits in the part of its column inside
    // the list, else as much as fits followed by "…". A cell cut short shows its whole text
    // as a tooltip.
    QString shown_text(int row, int column) const;

signals:
    // The left button was released over the list's rows area, after the press has changed
    // the selection (also the second release of a double-click).
    void left_clicked();
    // The left button was double-clicked over the rows area, after the selection changed.
    void left_double_clicked();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void select_at(QMouseEvent* event);
    int row_height() const;
    void apply_row_height();
    void paint_empty_area(QPainter& painter) const;
    // How far from the columns' left edge the texts of the headers and cells reach, each
    // within its own column.
    int text_reach() const;
    // The room the style keeps between a cell's edges and its text.
    int text_margin() const;
    // Off while every text fits inside the list, else as needed.
    Qt::ScrollBarPolicy horizontal_bar_policy() const;
    void apply_horizontal_bar_policy();

    QString empty_text_;
    bool policy_queued_ = false;
};

// `palette` with a white base in every colour group, as the window's list and edit controls
// have.
QPalette with_white_base(QPalette palette);

}  // namespace sorvane
