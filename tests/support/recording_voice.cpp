/*
 * Plays the part of a speech voice in memory, with no sound and no clock. Every Voice created
 * while the class is registered works on the one State that RecordingVoice holds, and both sides
 * take its mutex. Speak logs the call and queues the text, and each fetch of Status counts the
 * front text down until it leaves the queue, so the polling code itself moves playback on. Tests
 * read copies of the logs and settings, and decide through hold, end_text and release whether a
 * text may end.
 */
#include "tests/support/recording_voice.h"

#include <deque>

#include "platform/codepage/codepage.h"

namespace sorvane::testing {

using platform::com::DispatchObject;
using platform::com::ObjectRef;
using platform::com::Parameter;
using platform::com::Status;
using platform::com::Value;
using platform::com::ValueKind;

// Guarded by `mutex`, except that the constructor fills in the first values before anyone else can
// reach them. It is held by shared_ptr, so a voice that outlives its RecordingVoice still has
// valid state.
struct RecordingVoice::State {
    mutable std::mutex mutex;
    int reads_per_text = 3;
    std::vector<std::u16string> names;
    std::vector<SpokenText> calls;
    std::vector<VoiceCall> history;
    std::deque<std::u16string> queue;  // front is being "played"
    int reads_left = 0;                // status reads until the front text is done
    bool held = false;                 // texts end only when let (ends)
    // Permits from end_text() not yet used. release() does not reset them, so leftover ones count
    // in the next hold.
    int ends = 0;
    int status_reads = 0;
    int stream = 0;
    int volume = 100;
    int rate = 0;
    int voice = -1;
};

namespace {

// The index is the token's place in the list of names. It is what a write of Voice records, so a
// token from any enumeration selects the same voice.
class Token : public DispatchObject {
public:
    Token(std::u16string name, int index) : index_(index) {
        method("GetDescription", {{ValueKind::int32, true}}, [name](auto, Value& r) {
            r = Value(name);
            return Status::ok;
        });
        getter("Id", {}, [name](auto, Value& r) {
            r = Value(std::u16string(kRecordingVoiceIdPrefix) + name);
            return Status::ok;
        });
    }
    int index() const { return index_; }

private:
    int index_;
};

class Tokens : public DispatchObject {
public:
    explicit Tokens(const std::vector<std::u16string>& names) {
        for (size_t i = 0; i < names.size(); ++i)
            tokens_.push_back(std::make_shared<Token>(names[i], static_cast<int>(i)));
        getter("Count", {}, [this](auto, Value& r) {
            r = Value(static_cast<std::int32_t>(tokens_.size()));
            return Status::ok;
        });
        method("Item", {{ValueKind::int32}}, [this](std::span<const Value> a, Value& r) {
            const int i = *a[0].as_int32();
            // With two names, 0 and 1 give a token, while -1 and 2 fail.
            if (i < 0 || i >= static_cast<int>(tokens_.size())) return Status::failed;
            r = Value(ObjectRef(tokens_[i]));
            return Status::ok;
        });
    }

private:
    std::vector<std::shared_ptr<Token>> tokens_;
};

// The values are fixed when the object is made. Reading its properties does not advance playback;
// only fetching Status from the voice does.
class VoiceStatusSnapshot : public DispatchObject {
public:
    VoiceStatusSnapshot(int running_state, int position, int length) {
        getter("RunningState", {}, [running_state](auto, Value& r) {
            r = Value(static_cast<std::int32_t>(running_state));
            return Status::ok;
        });
        getter("InputSentencePosition", {}, [position](auto, Value& r) {
            r = Value(static_cast<std::int32_t>(position));
            return Status::ok;
        });
        getter("InputSentenceLength", {}, [length](auto, Value& r) {
            r = Value(static_cast<std::int32_t>(length));
            return Status::ok;
        });
    }
};

class Voice : public DispatchObject {
public:
    explicit Voice(std::shared_ptr<RecordingVoice::State> s) : s_(std::move(s)) {
        method("Speak", {{ValueKind::string}, {ValueKind::int32, true}},
               [this](std::span<const Value> a, Value& r) {
                   std::lock_guard lock(s_->mutex);
                   const std::u16string text = *a[0].as_string();
                   const int flags = a[1].is_empty() ? 0 : *a[1].as_int32();
                   // Logged before the flags are acted on and even when the text is empty, so a
                   // pure purge shows up in all_calls() and history().
                   s_->calls.push_back({text, flags});
                   s_->history.push_back({VoiceCall::Kind::speak, text, flags});
                   // 2 is SAPI's purge-before-speak flag. The queue is emptied before the new text
                   // goes in: Speak("", 2) just silences the voice, and Speak("b", 3) leaves "b"
                   // alone in the queue.
                   if (flags & 2) {
                       s_->queue.clear();
                       s_->reads_left = 0;
                   }
                   if (!text.empty()) {
                       // Only a text that becomes the front starts a countdown here. When another
                       // is already playing, its remaining reads must stay as they are.
                       if (s_->queue.empty()) s_->reads_left = s_->reads_per_text;
                       s_->queue.push_back(text);
                   }
                   r = Value(static_cast<std::int32_t>(++s_->stream));
                   return Status::ok;
               });
        method("GetVoices", {{ValueKind::string, true}, {ValueKind::string, true}},
               [this](auto, Value& r) {
                   std::lock_guard lock(s_->mutex);
                   r = Value(ObjectRef(std::make_shared<Tokens>(s_->names)));
                   return Status::ok;
               });
        getter("Status", {}, [this](auto, Value& r) {
            std::lock_guard lock(s_->mutex);
            ++s_->status_reads;
            // RunningState 1 is SAPI's "done" and 2, used below, its "speaking".
            if (s_->queue.empty()) {
                r = Value(ObjectRef(std::make_shared<VoiceStatusSnapshot>(1, 0, 0)));
                return Status::ok;
            }
            // The whole front text is reported as one sentence starting at 0. The snapshot is made
            // before the countdown, so the read that ends a text still reports it as speaking.
            // With 3 reads per text and one text queued, reads 1 to 3 return 2 while reads_left
            // goes 2, 1, 0, and read 4 returns 1.
            const int length = static_cast<int>(s_->queue.front().size());
            r = Value(ObjectRef(std::make_shared<VoiceStatusSnapshot>(2, 0, length)));
            if (s_->reads_left > 0) --s_->reads_left;
            // While held, a text whose reads are used up stays in front with reads_left at 0 until
            // a permit is there, and each text that ends uses up one permit.
            if (s_->reads_left == 0 && (!s_->held || s_->ends > 0)) {
                if (s_->held) --s_->ends;
                s_->queue.pop_front();
                s_->reads_left = s_->reads_per_text;
            }
            return Status::ok;
        });
        putter("Voice", ValueKind::object, [this](std::span<const Value> a, Value&) {
            // The cast gives null for a null object or one that is not a Token; the write is then
            // refused and leaves no trace in the history.
            auto token = std::dynamic_pointer_cast<Token>(*a[0].as_object());
            if (!token) return Status::type_mismatch;
            std::lock_guard lock(s_->mutex);
            s_->voice = token->index();
            s_->history.push_back({VoiceCall::Kind::voice, {}, s_->voice});
            return Status::ok;
        });
        putter("Rate", ValueKind::int32, [this](std::span<const Value> a, Value&) {
            std::lock_guard lock(s_->mutex);
            s_->rate = *a[0].as_int32();
            s_->history.push_back({VoiceCall::Kind::rate, {}, s_->rate});
            return Status::ok;
        });
        putter("Volume", ValueKind::int32, [this](std::span<const Value> a, Value&) {
            std::lock_guard lock(s_->mutex);
            s_->volume = *a[0].as_int32();
            s_->history.push_back({VoiceCall::Kind::volume, {}, s_->volume});
            return Status::ok;
        });
        // Reads are not logged: the history holds only calls that change the voice.
        getter("Volume", {}, [this](auto, Value& r) {
            std::lock_guard lock(s_->mutex);
            r = Value(static_cast<std::int32_t>(s_->volume));
            return Status::ok;
        });
    }

private:
    std::shared_ptr<RecordingVoice::State> s_;
};

}  // namespace

std::string to_string(const VoiceCall& call) {
    switch (call.kind) {
        case VoiceCall::Kind::speak: {
            const std::string utf8 =
                platform::codepage::from_utf16(platform::codepage::kUtf8, call.text);
            return "Speak(\"" + utf8 + "\", " + std::to_string(call.value) + ")";
        }
        case VoiceCall::Kind::volume:
            return "Volume " + std::to_string(call.value);
        case VoiceCall::Kind::rate:
            return "Rate " + std::to_string(call.value);
        case VoiceCall::Kind::voice:
            return "Voice " + std::to_string(call.value);
    }
    // Reached only if `kind` holds a value outside the enumeration.
    return {};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VoiceCall.
void PrintTo(const VoiceCall& call, std::ostream* out) {
    *out << to_string(call);
}

RecordingVoice::RecordingVoice(int status_reads_per_text, std::vector<std::u16string> voice_names)
    : state_(std::make_shared<State>()) {
    state_->reads_per_text = status_reads_per_text;
    state_->names = std::move(voice_names);
    // The factory captures the shared state and not `this`, so it does not depend on the lifetime
    // of the RecordingVoice. Registration comes last, once the state is filled in, because a voice
    // may be created from then on. Each creation makes a new Voice on the same state, so the calls
    // of several voices end up in one history.
    auto state = state_;
    voice_class_.emplace("SAPI.SpVoice", "",
                         [state](platform::com::ClassContext, ObjectRef& created) {
                             created = std::make_shared<Voice>(state);
                             return Status::ok;
                         });
}

// Members go in reverse order: voice_class_ first puts the earlier registration back, then this
// reference to the state is dropped.
RecordingVoice::~RecordingVoice() = default;

std::vector<SpokenText> RecordingVoice::spoken() const {
    std::lock_guard lock(state_->mutex);
    std::vector<SpokenText> result;
    for (const auto& call : state_->calls)
        if (!call.text.empty()) result.push_back(call);
    return result;
}

std::vector<std::u16string> RecordingVoice::spoken_texts() const {
    std::vector<std::u16string> texts;
    // spoken() takes the mutex itself. It must not be locked here as well, since std::mutex is not
    // recursive.
    for (const SpokenText& s : spoken()) texts.push_back(s.text);
    return texts;
}

std::vector<SpokenText> RecordingVoice::all_calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

std::vector<VoiceCall> RecordingVoice::history() const {
    std::lock_guard lock(state_->mutex);
    return state_->history;
}

int RecordingVoice::volume() const {
    std::lock_guard lock(state_->mutex);
    return state_->volume;
}

int RecordingVoice::rate() const {
    std::lock_guard lock(state_->mutex);
    return state_->rate;
}

int RecordingVoice::selected_voice() const {
    std::lock_guard lock(state_->mutex);
    return state_->voice;
}

int RecordingVoice::status_reads() const {
    std::lock_guard lock(state_->mutex);
    return state_->status_reads;
}

// Texts leave the queue only on a Status read or a purge, so waiting on this without something
// polling the voice never ends.
bool RecordingVoice::idle() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.empty();
}

// The countdown goes on during a hold; only the removal of the text waits.
void RecordingVoice::hold() {
    std::lock_guard lock(state_->mutex);
    state_->held = true;
}

void RecordingVoice::release() {
    std::lock_guard lock(state_->mutex);
    state_->held = false;
}

// Permits add up: two calls let two texts end, each at a Status read that finds its countdown at
// 0.
void RecordingVoice::end_text() {
    std::lock_guard lock(state_->mutex);
    ++state_->ends;
}

// The identifier stays registered, but its factory reports the class as missing, so creating the
// voice fails even where a real one is installed.
MissingVoice::MissingVoice()
    : voice_class_("SAPI.SpVoice", "", [](platform::com::ClassContext, ObjectRef&) {
          return Status::class_not_registered;
      }) {}

}  // namespace sorvane::testing
