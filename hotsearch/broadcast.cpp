#include "hotsearch/broadcast.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hotsearch/broadcast_filter.h"
#include "hotsearch/lead_fetch_ahead.h"
#include "hotsearch/voice_settings.h"
#include "platform/codepage/codepage.h"
#include "platform/log/log.h"
#include "platform/sapi/speech_constants.h"
#include "text/pending_messages.h"
#include "text/text.h"
#include "text/url_decode.h"

namespace sorvane {
namespace {

namespace sapi = platform::sapi;
namespace log = platform::log;

std::atomic<int> running{0};
std::atomic<bool> fetch_ahead{true};

// Without a voice nothing can change but the flag and the turn, which wake the wait
// themselves; this only bounds it.
constexpr std::chrono::milliseconds kWaitWithoutVoice{1000};

// Held while a broadcast checks its turn and hands the voice a text, so that a broadcast
// whose turn has passed never queues a sentence behind the newer broadcast's welcome: the
// newer one purges and queues its welcome under the same lock, after its turn has begun.
std::mutex& speaking() {
    static std::mutex* m = new std::mutex();  // never destroyed: workers may outlive main
    return *m;
}

// Speaks `text` queued behind what is playing, if the broadcast of `turn` may go on; returns
// the stream number the voice gave it, 0 when nothing was handed over. The speaking lock is
// held.
int hand_over(SpeechEngine& engine, BroadcastTurn turn, const Text& text) {
    if (!broadcast_may_go_on(turn)) return 0;
    const int stream = engine.SpeakQueued(text);
    // A stop that came while the text was handed over may have silenced the voice before
    // the text arrived (stop_broadcast ends the turn first, then silences): silenced again.
    if (!broadcast_may_go_on(turn)) {
        engine.StopSpeaking();
        return 0;
    }
    return stream;
}

// hand_over under the speaking lock.
int speak_if_going_on(SpeechEngine& engine, BroadcastTurn turn, const Text& text) {
    std::lock_guard lock(speaking());
    return hand_over(engine, turn, text);
}

// What speak_when_done gives when the voice is busy again.
constexpr int kVoiceBusy = -1;

// Speaks `text` as speak_if_going_on does, but only while the voice still reports that it has
// finished (PollProgress with the broadcast's out-values): kVoiceBusy, and nothing handed
// over, when something has been queued since, a test speech (speak_beside_broadcasts).
int speak_when_done(SpeechEngine& engine, BroadcastTurn turn, const Text& text, bool& done,
                    int& position, int& length) {
    std::lock_guard lock(speaking());
    if (!broadcast_may_go_on(turn)) return 0;
    engine.PollProgress(done, position, length);
    if (!done) return kVoiceBusy;
    return hand_over(engine, turn, text);
}

// The latest word the voice reported: its stream number in the high half, its position in
// the stream's text (UTF-16 code units) in the low half. List mode follows its one text by it.
std::atomic<std::uint64_t> latest_word{0};

std::uint64_t word_mark(std::int64_t stream, std::int64_t position) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(stream)) << 32) |
           static_cast<std::uint32_t>(position);
}

// Every change of what the voice reports wakes the waiting broadcasts.
void wake_on_voice_changes(SpeechEngine& engine) {
    for (const int event : {sapi::kEventStartStream, sapi::kEventEndStream, sapi::kEventSentence})
        engine.BindEvent(event,
                         [](std::span<const AutomationValue>, std::int32_t) { wake_broadcasts(); });
    engine.BindWordEvent([](const std::optional<WordEvent>& word) {
        if (word) latest_word.store(word_mark(word->stream, word->position));
        wake_broadcasts();
    });
}

// Waits until the voice reports that it has finished; false when the turn ended first.
// Each pass asks the voice for a fresh status, then sleeps until something can have changed;
// `each_pass`, when given, runs once per pass before the voice is asked.
bool wait_until_done(SpeechEngine& engine, BroadcastTurn turn, bool& done, int& position,
                     int& length, const std::function<void()>& each_pass = {}) {
    for (;;) {
        if (!broadcast_may_go_on(turn)) return false;
        const std::uint64_t seen = broadcast_wakeups();
        if (each_pass) each_pass();
        engine.PollProgress(done, position, length);
        if (done) return true;
        process_pending_messages();
        if (!engine.has_voice()) {
            wait_for_wakeup(seen, kWaitWithoutVoice);
        } else if (const auto interval = broadcast_safety_interval(); interval.count() > 0) {
            wait_for_wakeup(seen, interval);
        }
    }
}

// Waits until `fetch` has ended; nullopt when the turn ended first or the fetch was stopped,
// so that nothing of it is written or spoken.
std::optional<TopicLead> wait_for_fetch(const LeadFetchAhead& fetch, BroadcastTurn turn) {
    for (;;) {
        if (!broadcast_may_go_on(turn)) return std::nullopt;
        const std::uint64_t seen = broadcast_wakeups();
        if (fetch.ready()) return fetch.result();
        process_pending_messages();
        wait_for_wakeup(seen, kWaitWithoutVoice);
    }
}

// Shows `row` as the one being read while the broadcast of `turn` may go on; the check and
// the showing are one step, so that a row of a newer press's list is never shown.
void show_row_being_read(HotSearchControls& controls, BroadcastTurn turn, int row) {
    controls.run_together([&] {
        if (broadcast_may_go_on(turn)) controls.show_row_being_read(row);
    });
}

// How many topic pages in a row may be unreachable before a broadcast stops fetching.
constexpr int kUnreachableInARowLimit = 2;

// The topic pages of a content-mode broadcast, each fetched while the sentence before it is
// spoken: at most one request in flight, in row order, one per row.
class TopicPagesAhead {
public:
    TopicPagesAhead(const Ranking& ranking, BroadcastTurn turn) : ranking_(ranking), turn_(turn) {}

    // Starts the fetch of `row`'s topic page; nothing once the broadcast has given up fetching.
    void start(int row) {
        fetch_.reset();
        if (given_up_) return;
        const Text link = ranking_.rows[static_cast<std::size_t>(row)].link;
        const Text title = ranking_.rows[static_cast<std::size_t>(row)].title;
        const BroadcastTurn turn = turn_;
        const bool detail_when_unreachable = unreachable_in_a_row_ + 1 < kUnreachableInARowLimit;
        fetch_.emplace([link, title, turn, detail_when_unreachable] {
            return fetch_topic_lead(
                link, title, detail_when_unreachable,
                RequestContext{[turn] { return !broadcast_may_go_on(turn); }, turn});
        });
    }

    // The lead of the row started last: the empty text when none was started; nullopt when
    // the turn ended before it came.
    std::optional<Text> take() {
        if (!fetch_) return Text();
        std::optional<TopicLead> got = wait_for_fetch(*fetch_, turn_);
        fetch_.reset();
        if (!got) return std::nullopt;
        unreachable_in_a_row_ = got->unreachable ? unreachable_in_a_row_ + 1 : 0;
        if (unreachable_in_a_row_ >= kUnreachableInARowLimit && !given_up_) {
            given_up_ = true;
            log::warning(log::kHotSearch,
                         "two topic pages in a row could not be fetched: the rest of this "
                         "broadcast is read without leads");
        }
        return std::move(got->lead);
    }

private:
    const Ranking& ranking_;
    BroadcastTurn turn_;
    std::optional<LeadFetchAhead> fetch_;
    int unreachable_in_a_row_ = 0;
    bool given_up_ = false;
};

void content_mode(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn,
                  const BroadcastRules& rules, Ranking& ranking, const std::vector<int>& rows) {
    const Text rank_prefix = utf8_to_gbk("第");
    const Text rank_suffix = utf8_to_gbk("条，");
    const Text separator = utf8_to_gbk("，");

    // The three out-values of PollProgress keep their values between polls.
    bool done = false;
    int position = 0;
    int length = 0;

    const bool ahead = fetch_ahead.load();
    TopicPagesAhead pages(ranking, turn);
    if (ahead && !rows.empty() && broadcast_may_go_on(turn)) pages.start(rows.front());
    int read = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (read_limit_reached(read, rules)) break;
        if (!broadcast_may_go_on(turn)) break;
        if (!wait_until_done(engine, turn, done, position, length))
            continue;  // the next pass's check leaves the loop
        if (!ahead) pages.start(rows[k]);
        const std::optional<Text> lead = pages.take();
        if (!lead) continue;  // the turn ended while the page was fetched

        const int row = rows[k];
        RankingRow& topic = ranking.rows[static_cast<std::size_t>(row)];
        const bool more = k + 1 < rows.size();
        if (lead_is_blocked(*lead, rules)) {  // drawn grey, its content cell left empty
            topic.blocked = true;
            controls.run_together([&] {
                if (broadcast_may_go_on(turn)) controls.mark_row_blocked(row);
            });
            if (ahead && more && broadcast_may_go_on(turn)) pages.start(rows[k + 1]);
            continue;
        }
        ++read;
        topic.lead = *lead;
        // The check and the showing are one step of the controls, so that neither a stop nor
        // a press comes between them: a fetch whose broadcast ended shows nothing.
        controls.run_together([&] {
            if (broadcast_may_go_on(turn)) controls.show_lead(row, topic.lead);
        });

        const bool with_rank = controls.read_rank_numbers();
        if (!broadcast_may_go_on(turn)) continue;
        const Text sentence = with_rank
                                  ? text_concat({rank_prefix, to_text(rows[k] + 1), rank_suffix,
                                                 topic.title, separator, topic.lead})
                                  : text_concat({topic.title, separator, topic.lead});
        // The voice has finished everything before, so the sentence starts as it is queued;
        // a test speech that came in the meantime is waited for first.
        for (;;) {
            const int stream = speak_when_done(engine, turn, sentence, done, position, length);
            if (stream == kVoiceBusy) {
                if (wait_until_done(engine, turn, done, position, length)) continue;
            } else if (stream > 0) {
                show_row_being_read(controls, turn, row);
            }
            break;
        }
        if (ahead && more && !read_limit_reached(read, rules) && broadcast_may_go_on(turn))
            pages.start(rows[k + 1]);
    }
}

// The row whose part of the list text holds `position`: the last one starting at or before it.
int row_at(const std::vector<std::pair<int, int>>& starts, int position) {
    int row = -1;
    for (const auto& [start, r] : starts) {
        if (start > position) break;
        row = r;
    }
    return row;
}

void list_mode(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn,
               const BroadcastRules& rules, const Ranking& ranking,
               const std::vector<int>& listed) {
    const Text with_rank_separator = utf8_to_gbk("，，第");
    const Text rank_suffix = utf8_to_gbk("条，");
    const Text plain_separator = utf8_to_gbk("，，");

    Text list_text;
    // Where each row's part begins in the text as the voice counts (UTF-16 code units).
    std::vector<std::pair<int, int>> starts;
    const std::vector<int> rows = first_rows(listed, rules);
    int units = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!broadcast_may_go_on(turn)) break;
        const bool with_rank = controls.read_rank_numbers();
        const Text& title = ranking.rows[static_cast<std::size_t>(rows[k])].title;
        const Text part =
            with_rank ? text_concat({with_rank_separator, to_text(rows[k] + 1), rank_suffix, title})
                      : text_concat({plain_separator, title});
        starts.emplace_back(units, rows[k]);
        units +=
            static_cast<int>(platform::codepage::to_utf16(platform::codepage::kGbk, part).size());
        list_text = text_concat({list_text, part});
    }
    const int stream = speak_if_going_on(engine, turn, list_text);
    if (stream <= 0 || starts.empty() || !engine.has_voice()) return;

    // Follows the one text word by word until the voice has finished it, selecting each row as
    // the voice reaches it.
    bool done = false;
    int position = 0;
    int length = 0;
    int shown = -1;
    wait_until_done(engine, turn, done, position, length, [&] {
        const std::uint64_t word = latest_word.load();
        if (static_cast<std::int32_t>(word >> 32) != stream) return;
        const int row = row_at(starts, static_cast<int>(word & 0xffffffffu));
        if (row < 0 || row == shown) return;
        shown = row;
        show_row_being_read(controls, turn, row);
    });
}

}  // namespace

void broadcast_thread(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn,
                      Ranking ranking, const BroadcastRules& rules) {
    const RowsToRead plan = rows_to_read(ranking.rows, rules);
    if (plan.nothing_new) return;
    for (const int row : plan.blocked) ranking.rows[static_cast<std::size_t>(row)].blocked = true;
    controls.run_together([&] {
        if (broadcast_may_go_on(turn))
            for (const int row : plan.blocked) controls.mark_row_blocked(row);
    });
    {
        std::lock_guard lock(speaking());
        if (!broadcast_may_go_on(turn)) return;
        silence_and_apply_voice_settings(controls, engine);
        wake_on_voice_changes(engine);
        engine.SpeakQueued(utf8_to_gbk(kWelcomeTextUtf8));
        if (!broadcast_may_go_on(turn)) {  // stopped while the welcome was handed over
            engine.StopSpeaking();
            return;
        }
    }

    // The rows are taken and the mode is chosen once; the check box is not read again.
    if (ranking.empty()) {
        // A press that listed nothing says so, rather than falling silent after the welcome.
        speak_if_going_on(engine, turn, utf8_to_gbk(kNothingListedTextUtf8));
        return;
    }
    if (controls.read_contents()) {
        content_mode(controls, engine, turn, rules, ranking, plan.rows);
    } else {
        list_mode(controls, engine, turn, rules, ranking, plan.rows);
    }
}

void start_broadcast_thread(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn,
                            Ranking ranking, std::function<void()> ended, BroadcastRules rules) {
    running.fetch_add(1);
    try {
        std::thread([&controls, &engine, turn, ended, ranking = std::move(ranking),
                     rules = std::move(rules)]() mutable {
            try {
                broadcast_thread(controls, engine, turn, std::move(ranking), rules);
            } catch (const std::exception& e) {
                // Out of memory in a worker: the broadcast ends, the program goes on.
                log::warning(log::kHotSearch, std::string("the broadcast failed: ") + e.what());
            }
            running.fetch_sub(1);
            if (ended) ended();
        }).detach();
    } catch (const std::exception& e) {
        // No thread could be started: there is no broadcast this time.
        log::warning(log::kHotSearch,
                     std::string("no broadcast thread could be started: ") + e.what());
        running.fetch_sub(1);
        if (ended) ended();
    }
}

void speak_beside_broadcasts(const std::function<void()>& speak) {
    std::lock_guard lock(speaking());
    speak();
}

void stop_broadcast(SpeechEngine* engine) {
    stop_broadcasts();
    if (engine) engine->StopSpeaking();
}

int broadcasts_running() {
    return running.load();
}

bool set_fetch_ahead(bool ahead) {
    return fetch_ahead.exchange(ahead);
}

}  // namespace sorvane
