// The main window's controls as the retrieval and the broadcast see them. Every call is
// carried out on the user-interface thread (directly there, queued and waited for from a
// worker), so a worker reads what the user sees and its writes show up in the list.
#pragma once

#include <QString>

#include <functional>
#include <utility>

#include "hotsearch/hot_search_controls.h"

class QCheckBox;
class QComboBox;
class QSlider;
class QWidget;

namespace sorvane {

class HotSearchListView;

// The main window's widgets that the controls read and write; the window owns them all.
struct WindowWidgets {
    QWidget* window = nullptr;  // shows the busy cursor
    HotSearchListView* 超级列表框_热搜榜 = nullptr;
    QSlider* 滑块条_音量调节 = nullptr;
    QSlider* 滑块条_语速调节 = nullptr;
    QComboBox* 组合框_语音包库 = nullptr;
    QCheckBox* 选择框_是否读排序数字 = nullptr;
    QCheckBox* 选择框_读热搜标题的内容 = nullptr;
    std::function<QString()> test_text;  // the test text as the window gives it to be spoken
};

class WindowControls : public HotSearchControls {
public:
    explicit WindowControls(WindowWidgets widgets) : widgets_(std::move(widgets)) {}

    void show_ranking(const Ranking& ranking) override;
    void show_lead(int row, const Text& lead) override;
    void show_empty_reason(const Text& reason) override;
    void show_row_being_read(int row) override;
    void mark_row_blocked(int row) override;
    void set_busy(bool busy) override;
    void run_together(const std::function<void()>& steps) override;
    int volume_position() override;
    int rate_position() override;
    int selected_voice_index() override;
    bool read_rank_numbers() override;
    bool read_contents() override;

    // The test text, as the speak button's worker reads it.
    Text test_text();

    // The list as it is shown, for the window's tests and probes (the retrieval and the
    // broadcast never read it): rows and columns (HotSearchColumn) are 0-based, and a cell
    // that does not exist reads as the empty text and is not written.
    int row_count();
    int append_row(const Text& title);
    Text cell_text(int row, int column);
    void set_cell_text(int row, int column, const Text& text);

private:
    WindowWidgets widgets_;
};

// Texts of the program are GBK; the toolkit's are UTF-16.
QString to_qstring(const Text& text);
Text to_text(const QString& text);

}  // namespace sorvane
