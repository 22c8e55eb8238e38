// The main window's controls as the retrieval and the broadcast see them. Every call is
// carried out on the user-interface thread (directly there, queued and waited for from a
// worker), so a worker reads what the user sees and its writes show up in the list.
#pragma once

#include <QString>

#include "hotsearch/hot_search_controls.h"

namespace sorvane {

class MainWindow;

class WindowControls : public HotSearchControls {
public:
    explicit WindowControls(MainWindow& window) : window_(window) {}

    void remove_all_rows() override;
    int row_count() override;
    int append_row(const Text& title) override;
    Text cell_text(int row, int column) override;
    void set_cell_text(int row, int column, const Text& text) override;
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

private:
    MainWindow& window_;
};

// Texts of the program are GBK; the toolkit's are UTF-16.
QString to_qstring(const Text& text);
Text to_text(const QString& text);

}  // namespace sorvane
