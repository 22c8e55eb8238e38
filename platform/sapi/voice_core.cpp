#include "platform/sapi/voice_core.h"

#include <algorithm>
#include <chrono>

#include "platform/codepage/ascii_case.h"
#include "platform/log/log.h"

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
    : synthesizer_(std::move(synthesizer)) {}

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
    s.clean = clean_speech_text(text);
    return enqueue(std::move(s), flags, ok);
}

int VoiceCore::speak_samples(std::vector<std::int16_t> samples, int flags, bool& ok) {
    ok = false;
    Stream s;
    s.clean = clean_speech_text(u"");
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
        stream.volume = volume_;
        streams_.push_back(std::move(stream));
        // Submitted under the lock, so the synthesizer renders streams in queue order.
        synthesizer_->submit(shared_from_this(), number);
        synthesizer_->watch(shared_from_this());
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
                  {com::Value(s.number), int_value(static_cast<std::int64_t>(s.audio.size()) * 2)});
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
    // after queueing sees speech under way rather than nothing at all.
    std::optional<std::size_t> first_sentence;
    if (s.sentence < 0) {
        for (std::size_t i = s.next_mark; i < s.marks.size(); ++i) {
            if (s.marks[i].kind == SynthMark::Kind::sentence) {
                first_sentence = i;
                break;
            }
        }
        if (!first_sentence) {
            std::int32_t end = s.finished ? static_cast<std::int32_t>(s.text.size())
                                          : estimated_sentence_end(s.text, 0);
            while (end > 0 && is_blank(s.text[static_cast<std::size_t>(end - 1)])) --end;
            v.sentence_length = end;
            return;
        }
    }
    if (s.sentence >= 0 || first_sentence) {
        const auto index = first_sentence ? *first_sentence : static_cast<std::size_t>(s.sentence);
        const std::int32_t start_cp = s.marks[index].code_point;
        std::optional<std::int32_t> end_cp;
        for (std::size_t i = index + 1; i < s.marks.size(); ++i) {
            if (s.marks[i].kind == SynthMark::Kind::sentence && s.marks[i].code_point > start_cp) {
                end_cp = s.marks[i].code_point;
                break;
            }
        }
        const std::int32_t start = s.clean.utf16_position(start_cp);
        // The synthesizer reports where sentences start, so a sentence's end is the next
        // one's start; while that is not rendered yet, the text itself tells.
        std::int32_t end = end_cp       ? s.clean.utf16_position(*end_cp)
                           : s.finished ? static_cast<std::int32_t>(s.text.size())
                                        : estimated_sentence_end(s.text, start);
        while (end > start && is_blank(s.text[static_cast<std::size_t>(end - 1)])) --end;
        v.sentence_position = start;
        v.sentence_length = end - start;
    }
    if (s.word >= 0) {
        const SynthMark& m = s.marks[static_cast<std::size_t>(s.word)];
        const std::int32_t start = s.clean.utf16_position(m.code_point);
        v.word_position = start;
        v.word_length = s.clean.utf16_position(m.code_point + m.length) - start;
    }
}

void VoiceCore::retire(Stream& s, Events& events) {
    apply_positions(s, last_);
    last_finished_ = s.number;
    event(events, kInterestEndStream, kEventEndStream,
          {com::Value(s.number), int_value(static_cast<std::int64_t>(s.audio.size()) * 2)});
}

void VoiceCore::advance(Events& events) {
    AudioSink* k = sink();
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
        while (s.next_mark < s.marks.size() &&
               s.start + s.marks[s.next_mark].sample_offset <= played) {
            const SynthMark& m = s.marks[s.next_mark];
            const auto index = static_cast<int>(s.next_mark);
            if (m.kind == SynthMark::Kind::sentence) {
                s.sentence = index;
                s.word = -1;
            } else {
                s.word = index;
            }
            StatusValues v;
            apply_positions(s, v);
            const bool sentence = m.kind == SynthMark::Kind::sentence;
            event(events, sentence ? kInterestSentence : kInterestWord,
                  sentence ? kEventSentence : kEventWord,
                  {com::Value(s.number), int_value(m.sample_offset * 2),
                   com::Value(sentence ? v.sentence_position : v.word_position),
                   com::Value(sentence ? v.sentence_length : v.word_length)});
            ++s.next_mark;
        }
        if (s.finished && played >= s.start + static_cast<std::int64_t>(s.audio.size())) {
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

int VoiceCore::skip(std::u16string_view item_type, int count, bool& ok) {
    ok = codepage::equal_ignoring_ascii_case(item_type, u"Sentence");
    if (!ok) return 0;
    Events events;
    int skipped = 0;
    {
        std::lock_guard lock(mutex_);
        advance(events);
        AudioSink* k = sink();
        if (k && !streams_.empty() && streams_.front().started) {
            Stream& s = streams_.front();
            std::vector<std::size_t> sentences;
            for (std::size_t i = 0; i < s.marks.size(); ++i)
                if (s.marks[i].kind == SynthMark::Kind::sentence) sentences.push_back(i);
            int current = 0;
            for (std::size_t i = 0; i < sentences.size(); ++i)
                if (static_cast<int>(sentences[i]) == s.sentence) current = static_cast<int>(i);
            const int known = static_cast<int>(sentences.size());
            int target = current + count;
            std::size_t offset;
            if (target < 0) target = 0;
            if (target >= known && s.finished) {
                target = known;  // past the last sentence: the end of the stream
                offset = s.audio.size();
            } else {
                target = std::min(target, std::max(known - 1, 0));
                offset =
                    known > 0
                        ? static_cast<std::size_t>(
                              s.marks[sentences[static_cast<std::size_t>(target)]].sample_offset)
                        : 0;
                offset = std::min(offset, s.audio.size());
            }
            skipped = target - current;
            // Re-lay the queue: the device drops what it holds, then hears the current
            // stream from the target on and every later stream rendered so far.
            k->clear();
            s.start = k->written() - static_cast<std::int64_t>(offset);
            k->write(std::span(s.audio).subspan(offset));
            for (std::size_t i = 1; i < streams_.size(); ++i) {
                Stream& later = streams_[i];
                if (!later.begun) break;
                later.start = k->written();
                k->write(later.audio);
            }
            s.next_mark = 0;
            while (s.next_mark < s.marks.size() &&
                   static_cast<std::size_t>(s.marks[s.next_mark].sample_offset) < offset)
                ++s.next_mark;
            s.sentence = -1;
            s.word = -1;
            advance(events);
        }
    }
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

std::optional<SynthRequest> VoiceCore::begin_stream(int number) {
    std::lock_guard lock(mutex_);
    Stream* s = find(number);
    if (!s) return std::nullopt;
    AudioSink* k = sink();
    if (!k) {
        device_ = make_paced_sink(synthesizer_->sample_rate());
        k = device_.get();
    }
    s->begun = true;
    s->start = k->written();
    SynthRequest r;
    r.utf8 = s->clean.utf8;
    r.voice_file = s->voice_file;
    r.words_per_minute = s->words_per_minute;
    r.volume = s->volume;
    r.samples = std::move(s->samples);
    s->samples.reset();
    return r;
}

bool VoiceCore::stream_audio(int number, std::span<const std::int16_t> samples,
                             std::span<const SynthMark> marks) {
    std::lock_guard lock(mutex_);
    Stream* s = find(number);
    AudioSink* k = sink();
    if (!s || !k) return false;
    s->marks.insert(s->marks.end(), marks.begin(), marks.end());
    if (!samples.empty()) {
        // Only the front stream, or one behind streams already rendered, is written: the
        // queue order is the order of the sink.
        k->write(samples);
        s->audio.insert(s->audio.end(), samples.begin(), samples.end());
    }
    return true;
}

void VoiceCore::end_stream(int number) {
    std::lock_guard lock(mutex_);
    if (Stream* s = find(number)) {
        s->finished = true;
        if (!s->begun) {
            s->begun = true;
            s->start = sink() ? sink()->written() : 0;
        }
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
                for (std::size_t i = s.next_mark; i < s.marks.size() && !at; ++i)
                    if (s.marks[i].kind == SynthMark::Kind::sentence)
                        at = s.start + s.marks[i].sample_offset;
                if (!at && s.finished) at = s.start + static_cast<std::int64_t>(s.audio.size());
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
