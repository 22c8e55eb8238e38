#include "app/hot_search_list_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

#include "app/plain_text.h"
#include "hotsearch/hot_search_controls.h"

namespace sorvane {
namespace {

// A list row is the font's height and this much more, as a report view's row is.
constexpr int kRowPadding = 4;
// Margin of the empty list's text from the list's sides.
constexpr int kEmptyTextMargin = 6;

// Paints each cell of the hot-search list with the text the list says it shows (cut short
// with "…" at the list's edge as well as at its column's), and shows a cut cell's whole
// text as its tooltip.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(HotSearchListView* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem visible = option;
        visible.rect &= list_->viewport()->rect();
        QStyledItemDelegate::paint(painter, visible, index);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString whole = index.data(Qt::DisplayRole).toString();
        if (list_->shown_text(index.row(), index.column()) == whole) {
            QToolTip::hideText();
        } else {
            // The service's text, never markup: a tag in a title must not make the tip load
            // anything.
            QToolTip::showText(event->globalPos(), plain_tool_tip(whole), view->viewport(),
                               option.rect);
        }
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = list_->shown_text(index.row(), index.column());
    }

private:
    HotSearchListView* list_;
};

}  // namespace

QPalette with_white_base(QPalette palette) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, Qt::white);
    return palette;
}

HotSearchListView::HotSearchListView(QWidget* parent)
    : QTableWidget(0, kHotSearchColumnCount, parent) {
    setHorizontalHeaderLabels(
        {QStringLiteral("热搜标题"), QStringLiteral("热搜链接"), QStringLiteral("热搜内容")});
    setColumnWidth(kTitleColumn, 200);
    setColumnWidth(kLinkColumn, 0);  // the link column holds data but cannot be seen
    setColumnWidth(kContentColumn, 400);

    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    verticalHeader()->setVisible(false);
    setSortingEnabled(false);

    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    apply_row_height();

    setShowGrid(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setItemDelegate(new CellDelegate(this));
    setTextElideMode(Qt::ElideRight);

    // The selection stays as visible when the list loses the focus.
    QPalette colours = with_white_base(palette());
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);

    // A cell's new text may reach further right, or no longer as far.
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] { updateGeometries(); });
}

int HotSearchListView::text_margin() const {
    // The style keeps this much room between a cell's edges and its text.
    return style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
}

int HotSearchListView::text_reach() const {
    const QHeaderView* header = horizontalHeader();
    const QFontMetrics metrics = fontMetrics();
    int reach = 0;
    for (int column = 0; column < columnCount(); ++column) {
        const int width = columnWidth(column);
        if (width <= 0 || isColumnHidden(column)) continue;
        int needed = header->isHidden() ? 0 : header->sectionSizeHint(column);
        for (int row = 0; row < rowCount() && needed < width; ++row) {
            const QTableWidgetItem* cell = item(row, column);
            if (cell == nullptr || cell->text().isEmpty()) continue;
            needed = std::max(needed, metrics.horizontalAdvance(cell->text()) + 2 * text_margin());
        }
        reach = std::max(reach, header->sectionPosition(column) + std::min(needed, width));
    }
    return reach;
}

int HotSearchListView::row_height() const {
    return fontMetrics().height() + kRowPadding;
}

void HotSearchListView::apply_row_height() {
    const int height = row_height();
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
}

void HotSearchListView::set_empty_text(const QString& text) {
    if (text == empty_text_) return;
    empty_text_ = text;
    viewport()->update();
}

void HotSearchListView::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) apply_row_height();
}

void HotSearchListView::updateGeometries() {
    QTableWidget::updateGeometries();
    // The header grows by what the rows area holds beyond its last whole row, the rows area
    // being measured as it is under a header of its natural height.
    QHeaderView* header = horizontalHeader();
    if (header->isHidden()) return;
    const int natural = header->sizeHint().height();
    // From the frame's inner top edge (where the header starts) to the rows area's foot: the
    // same whatever height the header has now.
    const int rows_area = viewport()->geometry().bottom() + 1 - contentsRect().top() - natural;
    const int wanted = natural + (rows_area > 0 ? rows_area % row_height() : 0);
    if (header->minimumHeight() != wanted) {
        header->setMinimumHeight(wanted);
        QTableWidget::updateGeometries();
    }
    // Changing the scroll bar lays the list out anew, which the toolkit does not do from
    // inside a layout: it is changed once this one is over.
    if (horizontal_bar_policy() != horizontalScrollBarPolicy() && !policy_queued_) {
        policy_queued_ = true;
        QMetaObject::invokeMethod(this, &HotSearchListView::apply_horizontal_bar_policy,
                                  Qt::QueuedConnection);
    }
}

Qt::ScrollBarPolicy HotSearchListView::horizontal_bar_policy() const {
    return text_reach() > viewport()->width() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
}

void HotSearchListView::apply_horizontal_bar_policy() {
    policy_queued_ = false;
    const Qt::ScrollBarPolicy policy = horizontal_bar_policy();
    if (policy == horizontalScrollBarPolicy()) return;
    // Without the bar the list shows its left end.
    if (policy == Qt::ScrollBarAlwaysOff) horizontalScrollBar()->setValue(0);
    setHorizontalScrollBarPolicy(policy);
}

void HotSearchListView::paintEvent(QPaintEvent* event) {
    QTableWidget::paintEvent(event);
    QPainter painter(viewport());
    paint_empty_area(painter);
}

void HotSearchListView::paint_empty_area(QPainter& painter) const {
    const int last = rowCount() - 1;
    const int rows_bottom = last < 0 ? 0 : rowViewportPosition(last) + rowHeight(last);
    const QRect area = viewport()->rect();
    if (rows_bottom >= area.height()) return;

    // The grid as the rows draw it: each row's line on its last pixel row, each column's on
    // its last pixel column, in the style's grid colour.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor grid = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    painter.setPen(QPen(grid, 1, gridStyle()));
    const QHeaderView* header = horizontalHeader();
    const int cells_right = std::min(header->length() - header->offset(), area.width()) - 1;
    const int step = row_height();
    for (int y = rows_bottom + step - 1; y < area.height(); y += step)
        painter.drawLine(0, y, cells_right, y);
    for (int column = 0; column < columnCount(); ++column) {
        if (isColumnHidden(column)) continue;
        const int x = columnViewportPosition(column) + columnWidth(column) - 1;
        if (x >= 0 && x < area.width()) painter.drawLine(x, rows_bottom, x, area.height() - 1);
    }

    if (last >= 0 || empty_text_.isEmpty()) return;
    // On the first row of the grid, centred, with the grid cleared behind the text; line
    // breaks in the text become spaces.
    const QRect line(kEmptyTextMargin, 0, area.width() - 2 * kEmptyTextMargin, step - 1);
    const QFontMetrics metrics = fontMetrics();
    const QString shown =
        metrics.elidedText(empty_text_.simplified(), Qt::ElideRight, line.width());
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    const QRect ink = metrics.boundingRect(line, flags, shown).adjusted(-2, 0, 2, 0) & line;
    painter.fillRect(ink, palette().brush(QPalette::Base));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(line, flags, shown);
}

void HotSearchListView::show_row_being_read(int row) {
    if (row < 0 || row >= rowCount()) return;
    const QModelIndex index = model()->index(row, kTitleColumn);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    if (verticalScrollBar()->isSliderDown()) return;
    // Rows appended a moment ago may not be laid out yet; the scroll range must know them.
    executeDelayedItemsLayout();
    const int across = horizontalScrollBar()->value();
    scrollTo(index, QAbstractItemView::EnsureVisible);
    horizontalScrollBar()->setValue(across);
}

QString HotSearchListView::shown_text(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) return {};
    const QString whole = cell->text();
    const QRect area = visualRect(model()->index(row, column)) & viewport()->rect();
    return fontMetrics().elidedText(whole, Qt::ElideRight,
                                    std::max(0, area.width() - 2 * text_margin()));
}

int HotSearchListView::selected_row() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void HotSearchListView::select_at(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == kTitleColumn) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    // Anywhere else (another column, below the last row): nothing stays selected.
    setFocus(Qt::MouseFocusReason);
    clearSelection();
    event->accept();
}

void HotSearchListView::mousePressEvent(QMouseEvent* event) {
    select_at(event);
}

void HotSearchListView::mouseMoveEvent(QMouseEvent* event) {
    // Dragging with a button held never moves the selection to another cell.
    if (event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QTableWidget::mouseMoveEvent(event);
}

void HotSearchListView::mouseReleaseEvent(QMouseEvent* event) {
    QTableWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) emit left_clicked();
}

void HotSearchListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // No editing and no activation: a double-click selects like a press, then is reported.
    select_at(event);
    if (event->button() == Qt::LeftButton) emit left_double_clicked();
}

QModelIndex HotSearchListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // The keyboard moves between rows only; the current cell is always in the first column.
    const QModelIndex moved = QTableWidget::moveCursor(action, modifiers);
    if (!moved.isValid() || moved.column() == kTitleColumn) return moved;
    return model()->index(moved.row(), kTitleColumn);
}

}  // namespace sorvane
