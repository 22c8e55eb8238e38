#include "platform/sapi/synthesizer.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <string>

#include "platform/log/log.h"
#include "platform/sapi/text_cleaning.h"

namespace sorvane::platform::sapi {

namespace {

Synthesizer* g_instance = nullptr;  // the one instance, for the C callback

// Called from espeak-ng's C code, which no exception may cross: the audio goes to the voices'
// sinks and files, which may throw anything. A failure stops this synthesis (1), and the
// stream ends there.
int synth_callback(short* wav, int count, espeak_EVENT* events) {
    try {
        return g_instance ? g_instance->on_audio(wav, count, events) : 1;
    } catch (const std::exception& e) {
        log::warning_joined(log::kSpeech, {"synthesized audio was lost: ", e.what()});
    } catch (...) {
        log::warning(log::kSpeech, "synthesized audio was lost");
    }
    return 1;
}

std::vector<SynthVoice> list_synth_voices() {
    std::vector<SynthVoice> out;
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    if (!voices) return out;
    for (; *voices; ++voices) {
        const espeak_VOICE* v = *voices;
        if (!v->identifier) continue;
        SynthVoice s;
        s.identifier = v->identifier;
        s.name = v->name ? v->name : v->identifier;
        s.gender = v->gender;
        s.age = v->age;
        // Languages: a priority byte, then a NUL-terminated tag, repeated; a zero byte ends.
        if (const char* p = v->languages) {
            while (*p) {
                ++p;  // priority
                const std::string tag = p;
                if (tag.empty()) break;
                s.languages.push_back(tag);
                p += tag.size() + 1;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

bool is_lead_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

std::int32_t code_points_in(std::string_view text) {
    return static_cast<std::int32_t>(std::count_if(text.begin(), text.end(), is_lead_byte));
}

}  // namespace

std::size_t piece_end(std::string_view text, std::size_t from, std::size_t limit) {
    if (from >= text.size() || text.size() - from <= limit) return text.size();
    const std::string_view window = text.substr(from, limit);
    std::size_t sentence = 0, blank = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        const std::string_view rest = window.substr(i);
        std::size_t after = 0;  // bytes of a sentence end starting here
        for (const std::string_view mark : {"\u3002", "\uFF01", "\uFF1F", "\n"})
            if (rest.substr(0, mark.size()) == mark) after = mark.size();
        if (!after && (rest[0] == '.' || rest[0] == '!' || rest[0] == '?') && rest.size() > 1 &&
            (rest[1] == ' ' || rest[1] == '\t'))
            after = 1;
        if (after && i + after <= window.size()) sentence = i + after;
        if (rest[0] == ' ' || rest[0] == '\t' || rest[0] == ',' || rest.substr(0, 3) == "\uFF0C" ||
            rest.substr(0, 3) == "\u3001")
            blank = i + (rest[0] == ' ' || rest[0] == '\t' || rest[0] == ',' ? 1 : 3);
    }
    std::size_t cut = sentence ? sentence : blank;
    if (!cut || cut > window.size()) {
        cut = window.size();
        while (cut > 0 && !is_lead_byte(text[from + cut])) --cut;
        if (cut == 0) cut = window.size();  // not UTF-8: any cut will do
    }
    return from + cut;
}

int words_per_minute(int rate) {
    const double wpm = 175.0 * std::pow(3.0, static_cast<double>(rate) / 10.0);
    return std::clamp(static_cast<int>(std::lround(wpm)), espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

std::shared_ptr<Synthesizer> Synthesizer::shared() {
    // Never destroyed: espeak-ng's state is process-wide and may be in use until the very
    // end, and its thread must never be the one to tear it down.
    static Synthesizer* instance = new Synthesizer();
    return std::shared_ptr<Synthesizer>(instance, [](Synthesizer*) {});
}

Synthesizer::Synthesizer() {
    g_instance = this;
    engine_ = std::thread([this] { run_engine(); });
    monitor_ = std::thread([this] { run_monitor(); });
}

Synthesizer::~Synthesizer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    {
        std::lock_guard lock(monitor_mutex_);
        monitor_woken_ = true;
    }
    monitor_cv_.notify_all();
    if (engine_.joinable()) engine_.join();
    if (monitor_.joinable()) monitor_.join();
}

bool Synthesizer::ready() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return started_; });
    return ok_;
}

void Synthesizer::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
}

void Synthesizer::submit(std::shared_ptr<SynthClient> client, int number) {
    std::weak_ptr<SynthClient> weak = client;
    post([this, weak, number] {
        if (auto c = weak.lock()) render(*c, number);
    });
}

std::string Synthesizer::phonemes(std::u16string_view text, const std::string& voice_file) {
    if (!ready()) return {};
    const std::string utf8 = clean_speech_text(text).utf8;
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    post([this, promise, utf8, voice_file] {
        std::string out;
        if (voice_file != current_voice_) {
            if (espeak_ng_SetVoiceByName(voice_file.c_str()) == ENS_OK) {
                current_voice_ = voice_file;
            } else {
                promise->set_value({});
                return;
            }
        }
        const void* cursor = utf8.c_str();
        while (cursor) {
            const char* piece = espeak_TextToPhonemes(&cursor, espeakCHARS_UTF8, 0);
            if (!piece) break;
            if (!out.empty()) out += ' ';
            out += piece;
        }
        promise->set_value(std::move(out));
    });
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The task was dropped without an answer: the engine did not start, or the task
        // failed; run_engine reported either.
        return {};
    }
}

void Synthesizer::watch(const std::shared_ptr<Ticking>& voice) {
    {
        std::lock_guard lock(monitor_mutex_);
        const bool known = std::any_of(watched_.begin(), watched_.end(), [&](const auto& w) {
            return !w.owner_before(voice) && !voice.owner_before(w);
        });
        if (!known) watched_.push_back(voice);
        monitor_woken_ = true;
    }
    monitor_cv_.notify_all();
}

void Synthesizer::run_engine() {
    bool ok = false;
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    if (status == ENS_OK) {
        // 20 ms buffers: audio reaches the device soon after a stream starts.
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 20, nullptr);
        if (status == ENS_OK) {
            espeak_SetSynthCallback(synth_callback);
            sample_rate_ = espeak_ng_GetSampleRate();
            voices_ = voice_tokens(list_synth_voices(), mbrola_database_installed);
            ok = sample_rate_ > 0 && !voices_.empty();
            if (!ok) log::warning(log::kSpeech, "espeak-ng started without any voice");
            // Load the first voice now, so the first Speak does not wait for its dictionary.
            if (ok && espeak_ng_SetVoiceByName(voices_.front().voice_file.c_str()) == ENS_OK)
                current_voice_ = voices_.front().voice_file;
        }
    }
    if (status != ENS_OK) {
        char reason[512] = "";
        espeak_ng_GetStatusCodeMessage(status, reason, sizeof reason);
        log::warning(log::kSpeech, std::string("espeak-ng could not start: ") + reason);
    }
    espeak_ng_ClearErrorContext(&context);
    {
        std::lock_guard lock(mutex_);
        started_ = true;
        ok_ = ok;
    }
    cv_.notify_all();

    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (stopping_) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        if (!ok) continue;  // nothing can be rendered; the clients see their streams end
        // A task renders into the voices' sinks and files, which may be supplied from outside
        // and throw anything; the engine goes on with the next task.
        try {
            task();
        } catch (const std::exception& e) {
            log::warning_joined(log::kSpeech, {"a synthesis task failed: ", e.what()});
        } catch (...) {
            log::warning(log::kSpeech, "a synthesis task failed");
        }
    }
    if (ok) espeak_ng_Terminate();
}

void Synthesizer::render(SynthClient& client, int number) {
    std::optional<SynthRequest> request = client.begin_stream(number);
    if (!request) return;
    // The request ends however its rendering does (a client's sink may throw), so the
    // client never waits for an end that does not come.
    struct Ending {
        SynthClient& client;
        int number;
        Synthesizer& synthesizer;
        ~Ending() {
            synthesizer.current_client_ = nullptr;
            try {
                client.end_stream(number);
            } catch (...) {
                log::warning(log::kSpeech, "a synthesized stream could not be ended");
            }
        }
    } ending{client, number, *this};
    if (request->samples || !request->utf8) {
        const std::vector<std::int16_t> none;
        const std::vector<std::int16_t>& all = request->samples ? *request->samples : none;
        constexpr std::size_t kChunk = 441;
        for (std::size_t at = 0; at < all.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, all.size() - at);
            if (!client.stream_audio(number, std::span(all).subspan(at, n), {})) break;
        }
        return;
    }
    if (request->voice_file != current_voice_ &&
        espeak_ng_SetVoiceByName(request->voice_file.c_str()) == ENS_OK)
        current_voice_ = request->voice_file;
    espeak_ng_SetParameter(espeakRATE, request->words_per_minute, 0);
    // Full level: the voice scales the samples by its volume. The synthesizer's own volume
    // cuts its amplitude in integer steps, and at 1 to nothing at all.
    espeak_ng_SetParameter(espeakVOLUME, 100, 0);
    current_client_ = &client;
    current_number_ = number;
    request_samples_ = 0;
    piece_code_point_ = 0;
    refused_ = false;
    const std::string_view text = *request->utf8;
    std::size_t at = std::min(request->from_byte, text.size());
    do {
        const std::size_t end = piece_end(text, at);
        const std::string piece(text.substr(at, end - at));
        piece_sample_ = request_samples_;
        // Plain text only: no markup, no phoneme input.
        const unsigned flags = espeakCHARS_UTF8 | espeakENDPAUSE;
        const espeak_ng_STATUS status = espeak_ng_Synthesize(
            piece.c_str(), piece.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr, nullptr);
        if (status != ENS_OK && status != ENS_SPEECH_STOPPED && !refused_) {
            char reason[512] = "";
            espeak_ng_GetStatusCodeMessage(status, reason, sizeof reason);
            log::warning(log::kSpeech, std::string("espeak-ng could not speak a text: ") + reason);
            break;
        }
        piece_code_point_ += code_points_in(text.substr(at, end - at));
        at = end;
    } while (at < text.size() && !refused_);
}

int Synthesizer::on_audio(short* samples, int count, void* raw_events) {
    if (!current_client_) return 1;
    marks_.clear();
    for (auto* e = static_cast<espeak_EVENT*>(raw_events);
         e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_SENTENCE && e->type != espeakEVENT_WORD) continue;
        SynthMark m;
        m.kind =
            e->type == espeakEVENT_SENTENCE ? SynthMark::Kind::sentence : SynthMark::Kind::word;
        m.code_point = piece_code_point_ + std::max(0, e->text_position - 1);
        m.length = std::max(0, e->length);
        m.sample_offset =
            piece_sample_ +
            static_cast<std::int64_t>(std::max(0, e->audio_position)) * sample_rate_ / 1000;
        marks_.push_back(m);
    }
    std::span<const std::int16_t> audio;
    if (samples && count > 0)
        audio = std::span<const std::int16_t>(samples, static_cast<std::size_t>(count));
    request_samples_ += static_cast<std::int64_t>(audio.size());
    if (audio.empty() && marks_.empty()) return 0;
    if (current_client_->stream_audio(current_number_, audio, marks_)) return 0;
    refused_ = true;
    return 1;
}

void Synthesizer::run_monitor() {
    std::unique_lock lock(monitor_mutex_);
    while (!stopping_) {
        std::vector<std::weak_ptr<Ticking>> watched = watched_;
        monitor_woken_ = false;
        lock.unlock();
        std::optional<std::chrono::nanoseconds> soonest;
        for (const auto& w : watched) {
            if (auto t = w.lock()) {
                if (const auto due = t->tick()) soonest = soonest ? std::min(*soonest, *due) : *due;
            }
        }
        lock.lock();
        std::erase_if(watched_, [](const auto& w) { return w.expired(); });
        if (soonest || monitor_woken_) {
            // A change due sooner than the period (a sentence's start, a stream's end) is
            // ticked right when it is due, so events arrive when they happen.
            const auto wait = std::clamp<std::chrono::nanoseconds>(
                soonest.value_or(kMonitorPeriod), std::chrono::microseconds(500), kMonitorPeriod);
            monitor_cv_.wait_for(lock, wait);
        } else {
            monitor_cv_.wait(lock, [&] { return monitor_woken_ || stopping_; });
        }
    }
}

}  // namespace sorvane::platform::sapi
