// The main window's controls as plain data, safe to use from several threads.
#pragma once

#include <functional>
#include <initializer_list>
#include <mutex>
#include <set>
#include <vector>

#include "hotsearch/hot_search_controls.h"

namespace sorvane::testing {

class FakeControls : public HotSearchControls {
public:
    struct Row {
        Text title, link, content;
    };

    void show_ranking(const Ranking& ranking) override {
        std::lock_guard lock(mutex_);
        rows_.clear();
        for (const RankingRow& row : ranking.rows) rows_.push_back({row.title, row.link, {}});
    }
    void show_lead(int row, const Text& lead) override {
        std::lock_guard lock(mutex_);
        if (Text* cell = find(row, kContentColumn)) *cell = lead;
    }
    void show_empty_reason(const Text& reason) override {
        std::lock_guard lock(mutex_);
        empty_reason_ = reason;
    }
    void show_row_being_read(int row) override {
        std::lock_guard lock(mutex_);
        rows_shown_.push_back(row);
    }
    void mark_row_blocked(int row) override {
        std::lock_guard lock(mutex_);
        blocked_rows_.insert(row);
    }
    int volume_position() override { return volume; }
    int rate_position() override { return rate; }
    int selected_voice_index() override { return voice; }
    bool read_rank_numbers() override { return rank_numbers; }
    bool read_contents() override { return contents; }

    // The list as shown, as a test reads it.
    std::vector<Row> rows() {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    int row_count() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(rows_.size());
    }
    Text cell_text(int row, int column) {
        std::lock_guard lock(mutex_);
        Text* cell = find(row, column);
        return cell ? *cell : Text();
    }

    Text empty_reason() {
        std::lock_guard lock(mutex_);
        return empty_reason_;
    }
    // Every row shown as the one being read, in order.
    std::vector<int> rows_shown() {
        std::lock_guard lock(mutex_);
        return rows_shown_;
    }
    // The rows drawn grey.
    std::set<int> blocked_rows() {
        std::lock_guard lock(mutex_);
        return blocked_rows_;
    }

    std::atomic<int> volume{80}, rate{10}, voice{0};
    std::atomic<bool> rank_numbers{true}, contents{true};

private:
    Text* find(int row, int column) {
        if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
        Row& r = rows_[row];
        return column == 0 ? &r.title : column == 1 ? &r.link : column == 2 ? &r.content : nullptr;
    }

    std::mutex mutex_;
    std::vector<Row> rows_;
    Text empty_reason_;
    std::vector<int> rows_shown_;
    std::set<int> blocked_rows_;
};

// A ranking of `titles` (GBK), each with `link_of` its link (none by default), as a press
// would have listed it.
inline Ranking ranking_of(std::initializer_list<Text> titles,
                          const std::function<Text(int)>& link_of = {}) {
    Ranking ranking;
    int row = 0;
    for (const Text& title : titles)
        ranking.rows.push_back(listed_row(title, link_of ? link_of(row++) : Text()));
    return ranking;
}

}  // namespace sorvane::testing
