#include "hotsearch/broadcast.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "hotsearch/visitor_pass.h"
#include "hotsearch/voice_settings.h"
#include "platform/sapi/speech_constants.h"
#include "text/pending_messages.h"
#include "text/text.h"
#include "text/url_decode.h"

namespace sorvane {
namespace {

namespace sapi = platform::sapi;

std::atomic<int> running{0};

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

// Speaks `text` queued behind what is playing, if the broadcast of `turn` may go on.
void speak_if_going_on(SpeechEngine& engine, BroadcastTurn turn, const Text& text) {
    std::lock_guard lock(speaking());
    if (broadcast_may_go_on(turn)) engine.SpeakQueued(text);
}

// Every change of what the voice reports wakes the waiting broadcasts.
void wake_on_voice_changes(SpeechEngine& engine) {
    for (const int event : {sapi::kEventStartStream, sapi::kEventEndStream, sapi::kEventSentence})
        engine.BindEvent(event,
                         [](std::span<const AutomationValue>, std::int32_t) { wake_broadcasts(); });
}

// Waits until the voice reports that it has finished; false when the turn ended first.
// Each pass asks the voice for a fresh status, then sleeps until something can have changed.
bool wait_until_done(SpeechEngine& engine, BroadcastTurn turn, bool& done, int& position,
                     int& length) {
    for (;;) {
        if (!broadcast_may_go_on(turn)) return false;
        const std::uint64_t seen = broadcast_wakeups();
        engine.PollProgress(done, position, length);
        if (done) return true;
        process_pending_messages();
        if (is_empty(engine.voice().GetObject())) {
            wait_for_wakeup(seen, kWaitWithoutVoice);
        } else if (const auto interval = broadcast_safety_interval(); interval.count() > 0) {
            wait_for_wakeup(seen, interval);
        }
    }
}

void content_mode(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn) {
    const Text lead_left = utf8_to_gbk(kLeadLeftMarkerUtf8);
    const Text rank_prefix = utf8_to_gbk("第");
    const Text rank_suffix = utf8_to_gbk("条，");
    const Text separator = utf8_to_gbk("，");

    // The three out-values of PollProgress keep their values between polls.
    bool done = false;
    int position = 0;
    int length = 0;

    const int count = controls.row_count();
    for (int i = 1; i <= count; ++i) {
        if (!broadcast_may_go_on(turn)) break;
        if (!wait_until_done(engine, turn, done, position, length))
            continue;  // the next pass's check leaves the loop

        const int row = i - 1;
        const Text link = controls.cell_text(row, kLinkColumn);
        const Text page = visitor_pass().fetch(link).text;
        const Text lead = text_between(page, lead_left, kLeadRightMarker);
        // After a stop the row in hand still gets its content; after a new press the list is
        // another one, so nothing is written. The check and the write are one step of the
        // controls, so a press cannot come between them.
        controls.run_together([&] {
            if (current_broadcast_turn() == turn) controls.set_cell_text(row, kContentColumn, lead);
        });

        const bool with_rank = controls.read_rank_numbers();
        if (!broadcast_may_go_on(turn)) continue;
        const Text title = controls.cell_text(row, kTitleColumn);
        const Text content = controls.cell_text(row, kContentColumn);
        const Text sentence =
            with_rank
                ? text_concat({rank_prefix, to_text(i), rank_suffix, title, separator, content})
                : text_concat({title, separator, content});
        speak_if_going_on(engine, turn, sentence);
    }
}

void list_mode(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn) {
    const Text with_rank_separator = utf8_to_gbk("，，第");
    const Text rank_suffix = utf8_to_gbk("条，");
    const Text plain_separator = utf8_to_gbk("，，");

    Text list_text;
    const int count = controls.row_count();
    for (int i = 1; i <= count; ++i) {
        if (!broadcast_may_go_on(turn)) break;
        const bool with_rank = controls.read_rank_numbers();
        const Text title = controls.cell_text(i - 1, kTitleColumn);
        list_text =
            with_rank
                ? text_concat({list_text, with_rank_separator, to_text(i), rank_suffix, title})
                : text_concat({list_text, plain_separator, title});
    }
    speak_if_going_on(engine, turn, list_text);
}

}  // namespace

void broadcast_thread(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn) {
    {
        std::lock_guard lock(speaking());
        if (current_broadcast_turn() != turn) return;
        silence_and_apply_voice_settings(controls, engine);
        wake_on_voice_changes(engine);
        engine.SpeakQueued(utf8_to_gbk(kWelcomeTextUtf8));
    }

    // The mode is chosen once; the check box is not read again.
    if (controls.read_contents()) {
        content_mode(controls, engine, turn);
    } else {
        list_mode(controls, engine, turn);
    }
}

void start_broadcast_thread(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn,
                            std::function<void()> ended) {
    running.fetch_add(1);
    try {
        std::thread([&controls, &engine, turn, ended] {
            try {
                broadcast_thread(controls, engine, turn);
            } catch (const std::exception&) {
                // Out of memory in a worker: the broadcast ends, the program goes on.
            }
            running.fetch_sub(1);
            if (ended) ended();
        }).detach();
    } catch (const std::exception&) {
        // No thread could be started: there is no broadcast this time.
        running.fetch_sub(1);
        if (ended) ended();
    }
}

int broadcasts_running() {
    return running.load();
}

}  // namespace sorvane
