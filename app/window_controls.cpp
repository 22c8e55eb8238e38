/*
 * Carries reads and writes of the main window's widgets to the user-interface thread and converts
 * text between GBK and UTF-16 on the way. Writers hand a lambda to run_on_ui_thread; readers go
 * through on_ui, which adds a value to return when the call could not be made. The lambdas capture
 * arguments and locals by reference, which is sound only because the caller waits until they have
 * run.
 */
#include "app/window_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QTableWidgetItem>
#include <QWidget>

#include "app/hot_search_list_view.h"
#include "app/ui_thread.h"
#include "hotsearch/voice_settings.h"
#include "platform/codepage/codepage.h"

namespace sorvane {
namespace {

using platform::codepage::kGbk;
// The desktop's colour for text that is there but not in use.
const QColor kBlockedRowColour(0x6D, 0x6D, 0x6D);

// Runs `read` on the user-interface thread and returns its value; `fallback` when the call
// could not be made.
template <class T, class F>
T on_ui(F read, T fallback) {
    // Starting from the fallback means that a lambda that never runs leaves it as the result, with
    // no separate error to test for.
    T value = fallback;
    run_on_ui_thread([&] { value = read(); });
    return value;
}

}  // namespace

QString to_qstring(const Text& text) {
    const std::u16string units = platform::codepage::to_utf16(kGbk, text);
    // The length is passed explicitly, so a zero unit inside the text does not cut it short.
    // fromUtf16 copies, so the local buffer may go afterwards.
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

Text to_text(const QString& text) {
    // The view borrows the QString's own buffer and is valid only while that string is unchanged,
    // here for the length of the call.
    return platform::codepage::from_utf16(
        kGbk, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                  static_cast<size_t>(text.size())));
}

// The whole refill is one step on the user-interface thread, so no handler there sees a
// half-filled list.
void WindowControls::show_ranking(const Ranking& ranking) {
    run_on_ui_thread([&] {
        auto* list = widgets_.超级列表框_热搜榜;
        // Dropping to zero rows deletes the old items, and with them any grey or accessible text
        // set on them.
        list->setRowCount(0);
        for (const RankingRow& topic : ranking.rows) {
            const int row = list->rowCount();
            list->insertRow(row);
            for (int column = 0; column < list->columnCount(); ++column) {
                const QString text = column == kTitleColumn  ? to_qstring(topic.title)
                                     : column == kLinkColumn ? to_qstring(topic.link)
                                                             : QString();
                // Every cell gets an item, even an empty one, because set_cell_text skips cells
                // without one: a lead written later by show_lead would otherwise be lost. The
                // table takes ownership of the item.
                list->setItem(row, column, new QTableWidgetItem(text));
            }
        }
    });
}

void WindowControls::show_lead(int row, const Text& lead) {
    set_cell_text(row, kContentColumn, lead);
}

int WindowControls::row_count() {
    return on_ui([this] { return widgets_.超级列表框_热搜榜->rowCount(); }, 0);
}

// Returns the 0-based index of the new row, which is the row count before the insertion: a list of
// 3 rows gives 3. -1 means that the row could not be added.
int WindowControls::append_row(const Text& title) {
    return on_ui(
        [&] {
            auto* list = widgets_.超级列表框_热搜榜;
            const int row = list->rowCount();
            list->insertRow(row);
            for (int column = 0; column < list->columnCount(); ++column) {
                list->setItem(
                    row, column,
                    new QTableWidgetItem(column == kTitleColumn ? to_qstring(title) : QString()));
            }
            return row;
        },
        -1);
}

Text WindowControls::cell_text(int row, int column) {
    return on_ui(
        [&] {
            // item() gives null for a row or column outside the table as well as for a cell never
            // filled, so both read as empty text.
            const auto* item = widgets_.超级列表框_热搜榜->item(row, column);
            return item ? to_text(item->text()) : Text();
        },
        Text());
}

void WindowControls::set_cell_text(int row, int column, const Text& text) {
    run_on_ui_thread([&] {
        auto* list = widgets_.超级列表框_热搜榜;
        auto* item = list->item(row, column);
        if (item == nullptr) return;
        item->setText(to_qstring(text));
        // A screen reader would read the hidden link as a percent-encoded address; it hears
        // what the cell is for instead.
        if (column == kLinkColumn) {
            const auto* title = list->item(row, kTitleColumn);
            item->setData(Qt::AccessibleTextRole,
                          QStringLiteral("热搜链接：") + (title ? title->text() : QString()));
        }
    });
}

void WindowControls::show_empty_reason(const Text& reason) {
    run_on_ui_thread([&] { widgets_.超级列表框_热搜榜->set_empty_text(to_qstring(reason)); });
}

void WindowControls::show_row_being_read(int row) {
    run_on_ui_thread([&] { widgets_.超级列表框_热搜榜->show_row_being_read(row); });
}

// Only existing items are coloured, so a row outside the list changes nothing.
void WindowControls::mark_row_blocked(int row) {
    run_on_ui_thread([&] {
        auto* list = widgets_.超级列表框_热搜榜;
        const QBrush grey(kBlockedRowColour);
        for (int column = 0; column < list->columnCount(); ++column)
            if (auto* item = list->item(row, column)) item->setForeground(grey);
    });
}

void WindowControls::set_busy(bool busy) {
    // The busy cursor still clicks: 停止 ends the fetch.
    run_on_ui_thread([&] {
        if (busy) {
            widgets_.window->setCursor(Qt::BusyCursor);
        } else {
            // Cursor changes are not counted: a single call with false ends the busy state,
            // however many calls with true came before it.
            widgets_.window->unsetCursor();
        }
    });
}

void WindowControls::run_together(const std::function<void()>& steps) {
    // On the user-interface thread the calls inside run directly, and every handler that
    // could touch the controls waits until they are done.
    run_on_ui_thread(steps);
}

int WindowControls::volume_position() {
    return on_ui([this] { return widgets_.滑块条_音量调节->value(); }, 0);
}

int WindowControls::rate_position() {
    // The fallback is the middle of the slider, not 0 as for the volume.
    return on_ui([this] { return widgets_.滑块条_语速调节->value(); }, kRateSliderMiddle);
}

int WindowControls::selected_voice_index() {
    // A combo box with nothing selected also gives -1, so the caller cannot tell that from a call
    // that was not made.
    return on_ui([this] { return widgets_.组合框_语音包库->currentIndex(); }, -1);
}

bool WindowControls::read_rank_numbers() {
    return on_ui([this] { return widgets_.选择框_是否读排序数字->isChecked(); }, false);
}

bool WindowControls::read_contents() {
    return on_ui([this] { return widgets_.选择框_读热搜标题的内容->isChecked(); }, false);
}

Text WindowControls::test_text() {
    // test_text is a std::function that must have been set in WindowWidgets; calling an empty one
    // throws. It runs on the user-interface thread, so it may read widgets.
    return on_ui([this] { return to_text(widgets_.test_text()); }, Text());
}

}  // namespace sorvane
