#include "hotsearch/broadcast.h"

#include <exception>
#include <thread>

#include "hotsearch/globals.h"
#include "hotsearch/visitor_pass.h"
#include "text/pending_messages.h"
#include "text/text.h"
#include "text/url_decode.h"

namespace sorvane {
namespace {

constexpr int kSpeakAsync = 1;
constexpr int kSpeakPurgeBeforeSpeak = 2;

bool active() {
    return broadcast_active.load() != 0;
}

void content_mode(HotSearchControls& controls, SpeechEngine& engine) {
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
        if (!active()) break;

        // A busy poll without pause: each pass asks the voice for a fresh status.
        bool stopped = false;
        for (;;) {
            if (!active()) {
                stopped = true;
                break;
            }
            engine.PollProgress(done, position, length);
            if (done) break;
            process_pending_messages();
        }
        if (stopped) continue;  // the next pass's check leaves the loop

        const int row = i - 1;
        const Text link = controls.cell_text(row, 1);
        const Text page = visitor_pass().fetch(link).text;
        const Text lead = text_between(page, lead_left, kLeadRightMarker);
        controls.set_cell_text(row, 2, lead);

        const bool with_rank = controls.read_rank_numbers();
        if (!active()) continue;
        const Text title = controls.cell_text(row, 0);
        const Text content = controls.cell_text(row, 2);
        const Text sentence =
            with_rank
                ? text_concat({rank_prefix, to_text(i), rank_suffix, title, separator, content})
                : text_concat({title, separator, content});
        engine.Speak(sentence, kSpeakAsync, nullptr, false);
    }
}

void list_mode(HotSearchControls& controls, SpeechEngine& engine) {
    const Text with_rank_separator = utf8_to_gbk("，，第");
    const Text rank_suffix = utf8_to_gbk("条，");
    const Text plain_separator = utf8_to_gbk("，，");

    Text list_text;
    const int count = controls.row_count();
    for (int i = 1; i <= count; ++i) {
        if (!active()) break;
        const bool with_rank = controls.read_rank_numbers();
        const Text title = controls.cell_text(i - 1, 0);
        list_text =
            with_rank
                ? text_concat({list_text, with_rank_separator, to_text(i), rank_suffix, title})
                : text_concat({list_text, plain_separator, title});
    }
    if (active()) engine.Speak(list_text, kSpeakAsync, nullptr, false);
}

}  // namespace

void broadcast_thread(HotSearchControls& controls, SpeechEngine& engine) {
    engine.Speak(Text(), kSpeakPurgeBeforeSpeak, nullptr, false);
    engine.SetVolume(controls.volume_position());
    engine.SetRate(controls.rate_position() - 10);
    engine.SelectVoice(controls.selected_voice_index());
    engine.Speak(utf8_to_gbk(kWelcomeTextUtf8), kSpeakAsync, nullptr, false);

    // The mode is chosen once; the check box is not read again.
    if (controls.read_contents()) {
        content_mode(controls, engine);
    } else {
        list_mode(controls, engine);
    }
}

void start_broadcast_thread(HotSearchControls& controls, SpeechEngine& engine,
                            std::function<void()> ended) {
    try {
        std::thread([&controls, &engine, ended] {
            try {
                broadcast_thread(controls, engine);
            } catch (const std::exception&) {
                // Out of memory in a worker: the broadcast ends, the program goes on.
            }
            if (ended) ended();
        }).detach();
    } catch (const std::exception&) {
        // No thread could be started: there is no broadcast this time.
        if (ended) ended();
    }
}

}  // namespace sorvane
