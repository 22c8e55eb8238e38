#include "platform/sapi/voice_core.h"

#include <algorithm>
#include <chrono>

#include "platform/codepage/ascii_case.h"
#include "platform/log/log.h"
#include "platform/sapi/volume_gain.h"

namespace sorvane::platform::sapi {

namespace {

// A file as a sink: whatever is written has been "played".
class FileSink final : public AudioSink {
public:
    explicit FileSink(std::shared_ptr<AudioFile> file) : file_(std::move(file)) {}
    void write(std::span<const std::int16_t> samples) override {
        file_->write_samples(samples);
        written_ += static_cast<std::int64_t>(samples.size());
    }
    void clear() override {}
    std::int64_t written() const override { return written_; }
    std::int64_t played() override { return written_; }
    void pause(bool) override {}

private:
    std::shared_ptr<AudioFile> file_;
    std::int64_t written_ = 0;
};

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u3000';
}

// Where a sentence that starts at `start` ends, judged from its text alone: after the first
// sentence-ending mark (an ASCII one only when a blank or the end follows it).
std::int32_t estimated_sentence_end(const std::u16string& text, std::int32_t start) {
    const auto size = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = start; i < size; ++i) {
        const char16_t c = text[static_cast<std::size_t>(i)];
        if (c == u'\u3002' || c == u'\uFF01' || c == u'\uFF1F' || c == u'\uFF0E') return i + 1;
        if ((c == u'.' || c == u'!' || c == u'?') &&
            (i + 1 == size || is_blank(text[static_cast<std::size_t>(i + 1)])))
            return i + 1;
    }
    return size;
}

com::Value int_value(std::int64_t v) {
    return com::Value(static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)));
}

}  // namespace

VoiceCore::VoiceCore(std::shared_ptr<Synthesizer> synthesizer)
    : synthesizer_(std::move(synthesizer)),
      limit_(static_cast<std::int64_t>(synthesizer_->sample_rate()) * kQueuedMilliseconds / 1000) {}

VoiceCore::~VoiceCore() {
    std::lock_guard lock(mutex_);
    streams_.clear();
    if (AudioSink* k = sink()) k->clear();
}

void VoiceCore::set_event_handler(EventHandler handler) {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
}

void VoiceCore::deliver(Events& events) {
    if (events.empty()) return;
    EventHandler handler;
    {
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
    }
    if (handler) {
        for (auto& e : events) handler(e.dispatch_id, std::move(e.arguments));
    }
    events.clear();
}

void VoiceCore::event(Events& events, int interest, int id, std::vector<com::Value> args) const {
    if (interests_ & interest) events.push_back({id, std::move(args)});
}

AudioSink* VoiceCore::sink() {
    return file_ ? file_sink_.get() : device_.get();
}

VoiceCore::Stream* VoiceCore::find(int number) {
    for (Stream& s : streams_)
        if (s.number == number) return &s;
    return nullptr;
}

VoiceCore::Stream* VoiceCore::find_render(int render) {
    if (render == 0) return nullptr;
    for (Stream& s : streams_)
        if (s.render == render) return &s;
    return nullptr;
}

AudioSink* VoiceCore::working_sink() {
    std::string why;
    if (!file_ && device_ && device_->failed(why)) {
        // The rest of what the device was given, and everything after, is "played" in real
        // time by a silent sink, so progress, events and the end come as they would have.
        const std::int64_t written = device_->written();
        const std::int64_t played = device_->played();
        device_ = make_paced_sink(synthesizer_->sample_rate(), written, played);
        device_->pause(paused_);
        if (!failure_told_) {
            failure_told_ = true;
            log::warning(log::kAudio, why + "; speech goes to a silent output instead");
        }
    }
    return sink();
}

void VoiceCore::submit(Stream& s) {
    s.render = next_render_++;
    synthesizer_->submit(shared_from_this(), s.render);
    synthesizer_->watch(shared_from_this());
}

void VoiceCore::submit_next_after(const Stream& s) {
    for (std::size_t i = 0; i + 1 < streams_.size(); ++i) {
        if (&streams_[i] != &s) continue;
        Stream& next = streams_[i + 1];
        if (next.render == 0) submit(next);
        return;
    }
}

int VoiceCore::note_sentence(Stream& s, std::int32_t code_point) {
    // The synthesizer may mark one sentence twice; a sentence is known by where it starts.
    if (s.sentences.empty() || code_point > s.sentences.back()) s.sentences.push_back(code_point);
    return static_cast<int>(s.sentences.size()) - 1;
}

QueueCounters VoiceCore::queue_counters() const {
    std::lock_guard lock(mutex_);
    QueueCounters c;
    AudioSink* k = file_ ? file_sink_.get() : device_.get();
    if (k) c.queued = std::max<std::int64_t>(0, k->written() - k->played());
    c.peak = peak_;
    c.limit = limit_;
    return c;
}

void VoiceCore::ensure_device() {
    bool wanted;
    {
        std::lock_guard lock(mutex_);
        // The device is opened on first use; after falling back to the silent sink, every
        // new Speak on an idle voice tries the device again.
        wanted = !file_ && (!device_ || (!device_->is_device() && streams_.empty()));
    }
    if (!wanted) return;
    std::string failure;
    std::unique_ptr<AudioSink> opened = open_device(synthesizer_->sample_rate(), &failure);
    bool fell_back = false;
    {
        std::lock_guard lock(mutex_);
        if (opened && !file_ && (!device_ || (!device_->is_device() && streams_.empty()))) {
            std::swap(device_, opened);
            device_->pause(paused_);
        } else if (!device_) {
            device_ = make_paced_sink(synthesizer_->sample_rate());
            device_->pause(paused_);
            fell_back = !opened;
        }
    }
    // Told once per voice: the later attempts of an idle voice to reach a device fail quietly.
    if (fell_back) log::warning(log::kAudio, failure + "; speech goes to a silent output instead");
    // `opened` (the replaced silent sink, or a device that was not needed) goes here.
}

int VoiceCore::speak(std::u16string_view text, int flags, bool& ok) {
    ok = false;
    if (flags & kSpeakIsFilename) return 0;  // speech is never read from a named file
    Stream s;
    s.text = std::u16string(text);
    s.clean = std::make_shared<const SpeechText>(clean_speech_text(text));
    return enqueue(std::move(s), flags, ok);
}

int VoiceCore::speak_samples(std::vector<std::int16_t> samples, int flags, bool& ok) {
    ok = false;
    Stream s;
    s.clean = std::make_shared<const SpeechText>(clean_speech_text(u""));
    s.samples = std::move(samples);
    return enqueue(std::move(s), flags, ok);
}

int VoiceCore::enqueue(Stream stream, int flags, bool& ok) {
    ok = false;
    if (!synthesizer_->ready()) return 0;
    ensure_device();
    Events events;
    int number;
    {
        Lock lock(mutex_);
        if (flags & kSpeakPurgeBeforeSpeak) purge_locked(events);
        number = next_number_++;
        last_queued_ = number;
        stream.number = number;
        stream.voice_index = voice_index_;
        stream.voice_file = voices().at(voice_index_).voice_file;
        stream.words_per_minute = words_per_minute(rate_);
        stream.rate = rate_;
        stream.volume = volume_;
        streams_.push_back(std::move(stream));
        // One request at a time, in queue order: the next is made when the one before has
        // been rendered (end_stream), so that a request held back by the device keeps the
        // later ones from rendering ahead.
        const bool first_to_render = std::all_of(streams_.begin(), streams_.end() - 1,
                                                 [](const Stream& s) { return s.finished; });
        if (first_to_render) submit(streams_.back());
    }
    deliver(events);
    ok = true;
    if (flags & kSpeakAsync) return number;

    Lock lock(mutex_);
    for (;;) {
        advance(events);
        if (!find(number)) break;
        lock.unlock();
        deliver(events);
        lock.lock();
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    lock.unlock();
    deliver(events);
    return number;
}

void VoiceCore::purge() {
    Events events;
    {
        std::lock_guard lock(mutex_);
        purge_locked(events);
    }
    deliver(events);
}

void VoiceCore::purge_locked(Events& events) {
    if (streams_.empty()) return;
    Stream& front = streams_.front();
    if (front.started) apply_positions(front, last_);
    for (Stream& s : streams_) {
        if (s.started)
            event(events, kInterestEndStream, kEventEndStream,
                  {com::Value(s.number), int_value(s.audio_samples * 2)});
    }
    last_finished_ = streams_.back().number;
    streams_.clear();
    if (AudioSink* k = sink()) k->clear();
    changed_.notify_all();
}

void VoiceCore::apply_positions(const Stream& s, StatusValues& v) const {
    v.sentence_position = v.sentence_length = v.word_position = v.word_length = 0;
    // A stream at the head of the queue none of whose sentences is audible yet reports the
    // next one as in progress, as the engine has taken it up: a caller that polls right
    // after queueing, or right after a skip, sees speech under way rather than nothing at all.
    int index = s.sentence;
    if (index < 0) {
        for (const Mark& m : s.marks) {
            if (m.kind == SynthMark::Kind::sentence) {
                index = m.sentence;
                break;
            }
        }
    }
    if (index < 0) {
        // The next one is where the request renders from: the start, or the sentence a skip
        // went to.
        const std::int32_t start = s.clean->utf16_position(s.from);
        std::int32_t end = s.finished ? static_cast<std::int32_t>(s.text.size())
                                      : estimated_sentence_end(s.text, start);
        while (end > start && is_blank(s.text[static_cast<std::size_t>(end - 1)])) --end;
        v.sentence_position = start;
        v.sentence_length = end - start;
        return;
    }
    if (index >= 0) {
        const auto at = static_cast<std::size_t>(index);
        const std::int32_t start = s.clean->utf16_position(s.sentences[at]);
        // The synthesizer reports where sentences start, so a sentence's end is the next
        // one's start; while that is not rendered yet, the text itself tells.
        std::int32_t end = at + 1 < s.sentences.size()
                               ? s.clean->utf16_position(s.sentences[at + 1])
                           : s.finished ? static_cast<std::int32_t>(s.text.size())
                                        : estimated_sentence_end(s.text, start);
        while (end > start && is_blank(s.text[static_cast<std::size_t>(end - 1)])) --end;
        v.sentence_position = start;
        v.sentence_length = end - start;
    }
    if (s.word) {
        const std::int32_t start = s.clean->utf16_position(s.word->code_point);
        v.word_position = start;
        v.word_length = s.clean->utf16_position(s.word->code_point + s.word->length) - start;
    }
}

void VoiceCore::retire(Stream& s, Events& events) {
    apply_positions(s, last_);
    last_finished_ = s.number;
    event(events, kInterestEndStream, kEventEndStream,
          {com::Value(s.number), int_value(s.audio_samples * 2)});
}

void VoiceCore::advance(Events& events) {
    AudioSink* k = working_sink();
    if (!k) return;
    const std::int64_t played = k->played();
    while (!streams_.empty()) {
        Stream& s = streams_.front();
        if (!s.begun || played < s.start) break;
        if (!s.started) {
            s.started = true;
            if (s.voice_index != last_voice_) {
                if (last_voice_ != static_cast<std::size_t>(-1))
                    event(events, kInterestVoiceChange, kEventVoiceChange,
                          {com::Value(s.number), com::Value(std::int32_t{0}),
                           int_value(static_cast<std::int64_t>(s.voice_index))});
                last_voice_ = s.voice_index;
            }
            event(events, kInterestStartStream, kEventStartStream,
                  {com::Value(s.number), com::Value(std::int32_t{0})});
        }
        while (!s.marks.empty() && s.marks.front().at <= played) {
            const Mark m = s.marks.front();
            s.marks.pop_front();
            const bool sentence = m.kind == SynthMark::Kind::sentence;
            if (sentence) {
                s.sentence = m.sentence;
                s.word.reset();
            } else {
                s.word = m;
            }
            StatusValues v;
            apply_positions(s, v);
            event(events, sentence ? kInterestSentence : kInterestWord,
                  sentence ? kEventSentence : kEventWord,
                  {com::Value(s.number), int_value((m.at - s.start) * 2),
                   com::Value(sentence ? v.sentence_position : v.word_position),
                   com::Value(sentence ? v.sentence_length : v.word_length)});
        }
        if (s.finished && played >= s.end && !s.skipping) {
            retire(s, events);
            streams_.pop_front();
            changed_.notify_all();
            continue;
        }
        break;
    }
}

bool VoiceCore::wait_until_done(int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Events events;
    Lock lock(mutex_);
    for (;;) {
        advance(events);
        if (streams_.empty()) break;
        if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) break;
        lock.unlock();
        deliver(events);
        lock.lock();
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    const bool done = streams_.empty();
    lock.unlock();
    deliver(events);
    return done;
}

void VoiceCore::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    if (device_) device_->pause(true);
}

void VoiceCore::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    if (device_) device_->pause(false);
}

void VoiceCore::forget_later_renders() {
    // Whatever the later streams rendered was dropped with the sink's queue; each renders
    // again, from its start, when its turn comes.
    for (std::size_t i = 1; i < streams_.size(); ++i) {
        Stream& later = streams_[i];
        later.render = 0;
        later.begun = later.finished = later.started = false;
        later.from = 0;
        later.rendered = later.audio_samples = 0;
        later.sentences.clear();
        later.marks.clear();
        later.sentence = -1;
        later.word.reset();
        later.drop_to = -1;
    }
}

void VoiceCore::restart(Stream& s, int sentence) {
    AudioSink* k = sink();
    s.from = s.sentences[static_cast<std::size_t>(sentence)];
    s.sentences.resize(static_cast<std::size_t>(sentence));
    s.marks.clear();
    s.finished = false;
    s.drop_to = -1;
    s.rendered = 0;
    s.start = s.base = s.end = k ? k->written() : 0;
    submit(s);  // a new request: the one under way, if any, is refused from now on
}

int VoiceCore::skip(std::u16string_view item_type, int count, bool& ok) {
    ok = codepage::equal_ignoring_ascii_case(item_type, u"Sentence");
    if (!ok) return 0;
    Events events;
    int skipped = 0;
    Lock lock(mutex_);
    advance(events);
    AudioSink* k = sink();
    if (k && !streams_.empty() && streams_.front().started && !streams_.front().samples) {
        const int number = streams_.front().number;
        Stream* s = &streams_.front();
        int current = s->sentence;
        if (current < 0) {
            // Nothing of the request heard yet: its first sentence not heard, or, before any
            // is rendered, the one it renders from (the start, or where a skip went), whose
            // index is the number of sentences known before it.
            current = static_cast<int>(s->sentences.size());
            for (const Mark& m : s->marks)
                if (m.kind == SynthMark::Kind::sentence) {
                    current = m.sentence;
                    break;
                }
        }
        const int target = std::max(0, current + count);
        const int known = static_cast<int>(s->sentences.size());
        // The device drops what it holds; the stream is heard from the target on.
        k->clear();
        forget_later_renders();
        s->sentence = -1;
        s->word.reset();
        s->marks.clear();
        if (target < known) {
            restart(*s, target);
            skipped = target - current;
        } else {
            if (!s->finished) {
                // The target is not rendered yet: the request goes on, faster than real
                // time since nothing of it is queued, and its audio is dropped until the
                // target sentence starts or the text ends.
                // Not retired while this waits, so that the skip knows how many sentences
                // it went over even when the text ends first.
                s->drop_to = target;
                s->skipping = true;
                changed_.wait(lock, [&] {
                    s = find(number);
                    return !s || s->drop_to < 0 || s->finished;
                });
                if (s) s->skipping = false;
            }
            if (s && s->drop_to < 0 && static_cast<int>(s->sentences.size()) > target) {
                skipped = target - current;
            } else if (s) {
                // Past the last sentence: the end of the stream.
                s->drop_to = -1;
                s->start = s->end = sink()->written();
                s->marks.clear();
                skipped = static_cast<int>(s->sentences.size()) - current;
                if (s->finished) submit_next_after(*s);
            }
        }
        advance(events);
    }
    lock.unlock();
    deliver(events);
    return skipped;
}

StatusValues VoiceCore::status() {
    Events events;
    StatusValues v;
    {
        std::lock_guard lock(mutex_);
        advance(events);
        v = last_;
        v.last_stream_queued = last_queued_;
        if (streams_.empty()) {
            v.running_state = kRunningDone;
            v.current_stream = last_finished_;
        } else {
            v.running_state = kRunningSpeaking;
            const Stream& front = streams_.front();
            v.current_stream = front.number;
            apply_positions(front, v);
        }
    }
    deliver(events);
    return v;
}

int VoiceCore::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}
void VoiceCore::set_rate(int rate) {
    std::lock_guard lock(mutex_);
    rate_ = std::clamp(rate, -10, 10);
}
int VoiceCore::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}
bool VoiceCore::set_volume(int volume) {
    if (volume < 0 || volume > 100) return false;
    std::lock_guard lock(mutex_);
    volume_ = volume;
    return true;
}
std::size_t VoiceCore::voice_index() const {
    std::lock_guard lock(mutex_);
    return voice_index_;
}
bool VoiceCore::set_voice_index(std::size_t index) {
    if (!synthesizer_->ready() || index >= voices().size()) return false;
    std::lock_guard lock(mutex_);
    voice_index_ = index;
    return true;
}
int VoiceCore::event_interests() const {
    std::lock_guard lock(mutex_);
    return interests_;
}
void VoiceCore::set_event_interests(int interests) {
    std::lock_guard lock(mutex_);
    interests_ = interests;
}

bool VoiceCore::set_output_file(std::shared_ptr<AudioFile> file) {
    std::lock_guard lock(mutex_);
    if (!streams_.empty()) return false;
    file_ = std::move(file);
    file_sink_ = file_ ? std::make_unique<FileSink>(file_) : nullptr;
    return true;
}

std::shared_ptr<AudioFile> VoiceCore::output_file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

std::optional<SynthRequest> VoiceCore::begin_stream(int render) {
    std::lock_guard lock(mutex_);
    Stream* s = find_render(render);
    if (!s) return std::nullopt;
    AudioSink* k = working_sink();
    if (!k) {
        device_ = make_paced_sink(synthesizer_->sample_rate());
        k = device_.get();
    }
    s->begun = true;
    s->start = s->base = s->end = k->written();
    s->rendered = 0;
    SynthRequest r;
    if (!s->samples) {
        r.utf8 = std::shared_ptr<const std::string>(s->clean, &s->clean->utf8);
        std::int32_t code_points = 0;
        const std::string& text = s->clean->utf8;
        while (r.from_byte < text.size() && code_points <= s->from) {
            if ((static_cast<unsigned char>(text[r.from_byte]) & 0xC0) != 0x80 &&
                code_points++ == s->from)
                break;
            ++r.from_byte;
        }
    }
    r.voice_file = s->voice_file;
    r.words_per_minute = s->words_per_minute;
    r.rate = s->rate;
    r.samples = std::move(s->samples);
    s->samples.reset();
    return r;
}

bool VoiceCore::stream_audio(int render, std::span<const std::int16_t> samples,
                             std::span<const SynthMark> marks) {
    Lock lock(mutex_);
    Stream* s = find_render(render);
    AudioSink* k = working_sink();
    if (!s || !k) return false;
    std::size_t keep_from = 0;  // the first of these samples to be heard
    for (const SynthMark& m : marks) {
        const std::int32_t code_point = s->from + m.code_point;
        int sentence = -1;
        if (m.kind == SynthMark::Kind::sentence) sentence = note_sentence(*s, code_point);
        if (s->drop_to >= 0) {
            if (sentence < s->drop_to) continue;  // dropped with its audio
            // The sentence skipped to: heard from here on.
            s->drop_to = -1;
            s->base = k->written() - m.sample_offset;
            s->start = s->end = k->written();
            keep_from = static_cast<std::size_t>(std::clamp<std::int64_t>(
                m.sample_offset - s->rendered, 0, static_cast<std::int64_t>(samples.size())));
            changed_.notify_all();
        }
        s->marks.push_back({m.kind, code_point, m.length, s->base + m.sample_offset, sentence});
    }
    s->rendered += static_cast<std::int64_t>(samples.size());
    if (s->drop_to >= 0) return true;
    std::span<const std::int16_t> rest = samples.subspan(keep_from);
    if (rest.empty()) return true;
    // Paced by the device: the samples wait here until they fit within the limit, so the
    // synthesizer never runs more than the limit ahead of what is heard.
    const auto size = static_cast<std::int64_t>(rest.size());
    for (;;) {
        const std::int64_t queued = k->written() - k->played();
        if (queued <= 0 || queued + size <= limit_) break;
        const std::int64_t wait_us =
            (queued + size - limit_) * 1'000'000 / std::max(1, synthesizer_->sample_rate());
        changed_.wait_for(
            lock, std::chrono::microseconds(std::clamp<std::int64_t>(wait_us, 2'000, 20'000)));
        s = find_render(render);
        k = working_sink();
        if (!s || !k) return false;
        if (s->drop_to >= 0) return true;  // skipped forward while waiting
    }
    // Every synthesizer's audio, and ready audio, reaches the device or file here, and only
    // here does the voice's volume act on it.
    if (s->volume == 100) {
        k->write(rest);
    } else {
        scaled_.assign(rest.begin(), rest.end());
        apply_volume(scaled_, s->volume);
        k->write(scaled_);
    }
    s->end = k->written();
    s->audio_samples += size;
    peak_ = std::max(peak_, k->written() - k->played());
    return true;
}

void VoiceCore::end_stream(int render) {
    std::lock_guard lock(mutex_);
    if (Stream* s = find_render(render)) {
        s->finished = true;
        AudioSink* k = sink();
        if (!s->begun) {
            s->begun = true;
            s->start = s->end = k ? k->written() : 0;
        }
        if (s->drop_to >= 0) {
            // The text ended before the sentence skipped to: nothing more is heard of it.
            s->drop_to = -1;
            s->start = s->end = k ? k->written() : 0;
        }
        submit_next_after(*s);
    }
    changed_.notify_all();
}

std::optional<std::chrono::nanoseconds> VoiceCore::tick() {
    Events events;
    std::optional<std::chrono::nanoseconds> due;
    {
        std::lock_guard lock(mutex_);
        advance(events);
        if (!streams_.empty()) {
            due = kMonitorPeriod;
            // The next moment the running state or the sentence the status reports changes:
            // the start of the stream heard first, its next sentence, or its end. Words are
            // left to the period.
            const Stream& s = streams_.front();
            AudioSink* k = sink();
            std::optional<std::int64_t> at;
            if (!s.started) {
                at = s.start;
            } else {
                for (const Mark& m : s.marks) {
                    if (m.kind == SynthMark::Kind::sentence) {
                        at = m.at;
                        break;
                    }
                }
                if (!at && s.finished) at = s.end;
            }
            if (k && s.begun && !paused_ && at) {
                const std::int64_t left = std::max<std::int64_t>(0, *at - k->played());
                due = std::min<std::chrono::nanoseconds>(
                    *due, std::chrono::nanoseconds(left * 1'000'000'000 /
                                                   std::max(1, synthesizer_->sample_rate())));
            }
        }
    }
    deliver(events);
    return due;
}

}  // namespace sorvane::platform::sapi
