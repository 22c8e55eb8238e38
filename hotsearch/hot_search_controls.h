// The main window's controls as the retrieval and the broadcast use them: the hot-search
// list, which they tell what to show, and what the user set (the two sliders, the voice list
// and the two check boxes), which they read once when a broadcast starts or reaches its next
// row. An implementation may be called from any thread; the application's carries every
// call out on the user-interface thread and waits for it, so a worker sees what the user
// sees.
#pragma once

#include <functional>

#include "hotsearch/ranking.h"
#include "text/text.h"

namespace sorvane {

// The columns of 超级列表框_热搜榜, numbered from 0.
enum HotSearchColumn : int {
    kTitleColumn = 0,    // the topic's title
    kLinkColumn = 1,     // the topic page's address, held but not shown (zero width)
    kContentColumn = 2,  // the topic's lead text, written as the broadcast reaches the row
    kHotSearchColumnCount = 3,
};

class HotSearchControls {
public:
    virtual ~HotSearchControls() = default;

    // 超级列表框_热搜榜 shows what a press and its broadcast tell it and is never read back;
    // rows are 0-based, as in the Ranking.
    // A press has listed `ranking`: its rows replace every row shown (an empty ranking empties
    // the list), each row's title and link in their columns (HotSearchColumn).
    virtual void show_ranking(const Ranking& ranking) = 0;
    // The broadcast has fetched `row`'s lead: the content column shows it. Does nothing for a
    // row that does not exist.
    virtual void show_lead(int row, const Text& lead) = 0;
    // One line telling why the list is empty, shown in its empty area (never as a row)
    // while it has no rows; the empty text shows nothing.
    virtual void show_empty_reason(const Text& reason) = 0;
    // Draws `row` in grey: the broadcast does not read it for a blocked word. Does nothing
    // for a row that does not exist; a list without the means draws nothing.
    virtual void mark_row_blocked(int /*row*/) {}

    // The broadcast has begun to read row `row` aloud: the list selects it and scrolls it
    // into view, for that moment, without taking the keyboard focus or keeping the user from
    // scrolling away. Does nothing for a row that does not exist.
    virtual void show_row_being_read(int row) { (void)row; }

    // True while the ranking is being fetched: the window shows that it is at work (the busy
    // cursor). By default nothing shows it.
    virtual void set_busy(bool /*busy*/) {}

    // Runs `steps`, which call these controls, as one step: no other call of the controls
    // (from any thread, the user's handlers included) comes between them. The application's
    // runs them on the user-interface thread.
    virtual void run_together(const std::function<void()>& steps) { steps(); }

    virtual int volume_position() = 0;       // 滑块条_音量调节, 1 to 100
    virtual int rate_position() = 0;         // 滑块条_语速调节, 0 to 20
    virtual int selected_voice_index() = 0;  // 组合框_语音包库, -1 when none
    virtual bool read_rank_numbers() = 0;    // 选择框_是否读排序数字
    virtual bool read_contents() = 0;        // 选择框_读热搜标题的内容
};

}  // namespace sorvane
