// The speech classes as late-bound objects. Each object guards its own state; the voice's
// state lives in its VoiceCore, which every thread may call.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "platform/sapi/audio_file.h"
#include "platform/sapi/sapi.h"
#include "platform/sapi/synthesizer.h"
#include "platform/sapi/voice_catalog.h"
#include "platform/sapi/voice_core.h"

namespace sorvane::platform::sapi {

namespace {

namespace codepage = platform::codepage;
using com::DispatchObject;
using com::ObjectRef;
using com::Parameter;
using com::Status;
using com::Value;
using com::ValueKind;
using Args = std::span<const Value>;

// The second member marks a parameter a caller may leave out, which then arrives as an empty
// Value. Handlers test optional arguments with is_empty() but dereference required int32 and
// string ones straight away, as in *a[0].as_string(). A method's list must therefore match what
// its handler reads. Parameters declared with ValueKind::empty leave the kind open, so a handler
// has to check it itself.
const Parameter kInt{ValueKind::int32};
const Parameter kOptInt{ValueKind::int32, true};
const Parameter kText{ValueKind::string};
const Parameter kOptText{ValueKind::string, true};
const Parameter kObject{ValueKind::object};
const Parameter kAny{ValueKind::empty};
const Parameter kOptAny{ValueKind::empty, true};
const Parameter kOptBool{ValueKind::boolean, true};

// Catalog text is UTF-8 inside the program and UTF-16 toward callers. Token ids, descriptions and
// attribute values pass through here on the way out, and narrow() takes search text the other way.
std::u16string widen(std::string_view utf8) {
    return codepage::to_utf16(codepage::kUtf8, utf8);
}

// A file name from UTF-16; nullopt when it holds NUL or an unpaired surrogate, which no
// file name can carry.
std::optional<std::string> file_name(const std::u16string& name) {
    if (name.find(u'\0') != std::u16string::npos) return std::nullopt;
    return codepage::from_utf16_exact(codepage::kUtf8, name);
}

// Text that file_name() refuses becomes an empty string here, so callers see no error. A path must
// go through file_name() instead, as FileStreamObject's Open does, because there a refusal has to
// reach the caller.
std::string narrow(const std::u16string& s) {
    return file_name(s).value_or(std::string());
}

// Gives nullptr for three different cases: the value is no object, it is a null reference, or it
// is an object of another class. Most setters answer all three with type_mismatch; one that
// accepts null, such as AudioOutputStream, must test for it before calling this.
template <class T>
std::shared_ptr<T> object_of(const Value& v) {
    const ObjectRef* ref = v.as_object();
    return ref ? std::dynamic_pointer_cast<T>(*ref) : nullptr;
}

// ---- Audio format -------------------------------------------------------------------------

class AudioFormatObject final : public DispatchObject {
public:
    // The check on the stored property keeps out types that wave_format_of() cannot describe. A
    // FileStreamObject that copies type() therefore takes over a value that has passed this check
    // or the default.
    explicit AudioFormatObject(int type = kDefaultFormatType) : type_(type) {
        stored("Type", type_, [](int type) { return wave_format_of(type).has_value(); });
    }
    int type() const { return type_; }

private:
    // Atomic because the property can be written on one thread while a stream's Format setter
    // reads type() on another, and this class has no mutex.
    std::atomic<int> type_;
};

// ---- File stream --------------------------------------------------------------------------

class FileStreamObject final : public DispatchObject {
public:
    explicit FileStreamObject(int sample_rate) : sample_rate_(sample_rate) {
        getter("Format", {}, [this](Args, Value& r) {
            std::lock_guard lock(mutex_);
            // Hands out a new format object holding a copy of the type. Changing that object's
            // Type does not touch the stream until it is assigned back to Format.
            return ok_with(r, Value(ObjectRef(std::make_shared<AudioFormatObject>(format_type_))));
        });
        putter("Format", ValueKind::object, [this](Args a, Value&) {
            auto format = object_of<AudioFormatObject>(a[0]);
            if (!format) return Status::type_mismatch;
            std::lock_guard lock(mutex_);
            // Takes effect at the next Open that creates a file; a file already open keeps the
            // format it was created with.
            format_type_ = format->type();
            return Status::ok;
        });
        method("Open", {kText, kOptInt, kOptBool}, [this](Args a, Value&) {
            const auto name = file_name(*a[0].as_string());
            const int mode = a[1].is_empty() ? 0 : *a[1].as_int32();
            // The name is checked before the lock and before the old file is closed, so a bad name
            // leaves the current file open. Any failure further down comes after the close and
            // leaves the stream with no file.
            if (!name || name->empty()) return Status::failed;
            std::lock_guard lock(mutex_);
            if (file_) file_->close();
            file_.reset();
            if (mode == 2 || mode == 3) {  // create, create for writing
                const auto format = wave_format_of(format_type_);
                // The type was checked when it was set, but wave_format_of() still returns an
                // optional, and dereferencing an empty one would be undefined.
                if (!format) return Status::failed;
                file_ = AudioFile::create(*name, *format, sample_rate_);
            } else if (mode == 0) {  // open for reading
                file_ = AudioFile::open_for_read(*name);
            } else {
                return Status::failed;
            }
            return file_ ? Status::ok : Status::failed;
        });
        method("Close", {}, [this](Args, Value&) {
            std::lock_guard lock(mutex_);
            // Closing explicitly matters because file_ may not be the last owner: a voice bound to
            // this stream, or a Write in progress, can hold the same AudioFile. Dropping the
            // pointer alone would leave it open until they let go. Closing a stream with no file
            // succeeds.
            if (file_) file_->close();
            file_.reset();
            return Status::ok;
        });
        method("Write", {kAny}, [this](Args a, Value& r) {
            const com::Bytes* bytes = a[0].as_bytes();
            if (!bytes) return Status::type_mismatch;
            // The this-> is needed: the new local is already in scope in its own initializer, so a
            // plain file() would name the variable and not the method.
            auto file = this->file();
            if (!file || !file->writable()) return Status::failed;
            return ok_with(r, Value(static_cast<std::int32_t>(file->write_bytes(*bytes))));
        });
        // The buffer cannot be handed back through the object model's arguments; the call
        // reads and returns the number of bytes read.
        method("Read", {kAny, kInt}, [this](Args a, Value& r) {
            auto file = this->file();
            if (!file) return Status::failed;
            std::vector<std::uint8_t> data;
            return ok_with(
                r, Value(static_cast<std::int32_t>(file->read_bytes(*a[1].as_int32(), data))));
        });
        method("Seek", {kAny, kOptInt}, [this](Args a, Value& r) {
            // The position is taken as a real number so that offsets beyond the int32 range can be
            // passed. A fraction is cut toward zero: 2.9 seeks to 2 and -2.9 to -2. An omitted
            // origin counts as 0.
            const auto position = com::convert(a[0], ValueKind::real);
            if (!position) return Status::type_mismatch;
            auto file = this->file();
            if (!file) return Status::failed;
            const std::int64_t at =
                file->seek(static_cast<std::int64_t>(std::trunc(*position->as_real())),
                           a[1].is_empty() ? 0 : *a[1].as_int32());
            if (at < 0) return Status::failed;
            // Returned as a double for the same reason: an offset of 3000000000 does not fit an
            // int32, while a double holds whole numbers exactly up to 2^53.
            return ok_with(r, Value(static_cast<double>(at)));
        });
    }
    // Copies the pointer under the lock and lets the caller work without it. A long read then does
    // not block Close, and the AudioFile object outlives a Close or Open on another thread until
    // the caller drops its copy. Returns null when nothing is open.
    std::shared_ptr<AudioFile> file() {
        std::lock_guard lock(mutex_);
        return file_;
    }

private:
    int sample_rate_;
    std::mutex mutex_;
    int format_type_ = kDefaultFormatType;
    std::shared_ptr<AudioFile> file_;
};

// ---- Tokens -------------------------------------------------------------------------------

class CategoryObject final : public DispatchObject {
public:
    explicit CategoryObject(std::string id) : id_(widen(id)) {
        getter("Id", {}, [this](Args, Value& r) { return ok_with(r, Value(id_)); });
    }

private:
    std::u16string id_;
};

// Declared ahead because the classes need each other: a token's CreateInstance makes a voice, and
// VoiceObject in turn creates and inspects TokenObjects.
ObjectRef make_voice(const std::shared_ptr<Synthesizer>& synthesizer, std::size_t voice_index);

// Describes a voice or an audio output by its own copy of the catalog entry, so a token stays
// readable whatever happens to the voice that handed it out. Which of the two it is depends on
// voice_file alone.
class TokenObject final : public DispatchObject {
public:
    TokenObject(TokenInfo info, std::shared_ptr<Synthesizer> synthesizer)
        : info_(std::move(info)), synthesizer_(std::move(synthesizer)) {
        getter("Id", {}, [this](Args, Value& r) { return ok_with(r, Value(widen(info_.id))); });
        getter("Category", {}, [this](Args, Value& r) {
            return ok_with(r,
                           Value(ObjectRef(std::make_shared<CategoryObject>(info_.category_id))));
        });
        method("GetDescription", {kOptInt},
               [this](Args, Value& r) { return ok_with(r, Value(widen(info_.description))); });
        method("GetAttribute", {kText}, [this](Args a, Value& r) {
            const std::string* value = find_attribute(info_, narrow(*a[0].as_string()));
            // A missing attribute is a failure, not an empty string, so a caller can tell it from
            // an attribute that is present but empty.
            if (!value) return Status::failed;
            return ok_with(r, Value(widen(*value)));
        });
        method("MatchesAttributes", {kText}, [this](Args a, Value& r) {
            return ok_with(r, Value(matches_attributes(info_, narrow(*a[0].as_string()))));
        });
        method("CreateInstance", {kOptAny, kOptInt}, [this](Args, Value& r) {
            // An audio-output token has nothing to instantiate here and fails. For a voice token
            // the result is a new VoiceObject with its own core, set to this voice and sharing the
            // synthesizer.
            if (!is_voice()) return Status::failed;
            const auto index = voice_index();
            if (!index) return Status::failed;
            return ok_with(r, Value(make_voice(synthesizer_, *index)));
        });
    }
    bool is_voice() const { return !info_.voice_file.empty(); }
    // Finds the voice's present place in the synthesizer's list by comparing voice_file, since the
    // token stores no index. The result is nullopt when no entry matches, and callers must check
    // for that before using it with a core.
    std::optional<std::size_t> voice_index() const {
        const auto& voices = synthesizer_->voices();
        for (std::size_t i = 0; i < voices.size(); ++i)
            if (voices[i].voice_file == info_.voice_file) return i;
        return std::nullopt;
    }

private:
    TokenInfo info_;
    std::shared_ptr<Synthesizer> synthesizer_;
};

class TokenCollectionObject final : public DispatchObject {
public:
    explicit TokenCollectionObject(std::vector<ObjectRef> tokens) : tokens_(std::move(tokens)) {
        getter("Count", {}, [this](Args, Value& r) {
            return ok_with(r, Value(static_cast<std::int32_t>(tokens_.size())));
        });
        // Indexes start at 0: with three tokens, 0 to 2 succeed while -1 and 3 fail. The lambda is
        // registered below both as a method and as a property getter, so either way of asking for
        // Item gives the same result.
        auto item = [this](Args a, Value& r) {
            const std::int32_t index = *a[0].as_int32();
            if (index < 0 || static_cast<std::size_t>(index) >= tokens_.size())
                return Status::failed;
            return ok_with(r, Value(tokens_[static_cast<std::size_t>(index)]));
        };
        method("Item", {kInt}, item);
        getter("Item", {kInt}, item);
    }

private:
    std::vector<ObjectRef> tokens_;
};

// ---- Status -------------------------------------------------------------------------------

class StatusObject final : public DispatchObject {
public:
    explicit StatusObject(StatusValues v) : v_(std::move(v)) {
        number("CurrentStreamNumber", v_.current_stream);
        number("LastStreamNumberQueued", v_.last_stream_queued);
        number("LastHResult", v_.last_hresult);
        number("RunningState", v_.running_state);
        number("InputWordPosition", v_.word_position);
        number("InputWordLength", v_.word_length);
        number("InputSentencePosition", v_.sentence_position);
        number("InputSentenceLength", v_.sentence_length);
        number("PhonemeId", v_.phoneme_id);
        number("VisemeId", v_.viseme_id);
        getter("LastBookmark", {},
               [this](Args, Value& r) { return ok_with(r, Value(v_.last_bookmark)); });
    }

private:
    void number(std::string name, int value) {
        // Captures the number by value, which makes these getters independent of v_; LastBookmark
        // is the one that reads the stored struct.
        getter(std::move(name), {}, [value](Args, Value& r) { return ok_with(r, Value(value)); });
    }
    StatusValues v_;
};

// ---- Voice --------------------------------------------------------------------------------

const com::EventInterface& voice_events() {
    // Built once on first use, which the language makes thread-safe, and kept until the program
    // ends. event_interface() can thus return a pointer to it that outlives every voice.
    static const com::EventInterface events{
        kVoiceEventInterfaceId,
        {{kEventStartStream, "StartStream", ValueKind::empty},
         {kEventEndStream, "EndStream", ValueKind::empty},
         {kEventVoiceChange, "VoiceChange", ValueKind::empty},
         {kEventBookmark, "Bookmark", ValueKind::empty},
         {kEventWord, "Word", ValueKind::empty},
         {kEventPhoneme, "Phoneme", ValueKind::empty},
         {kEventSentence, "Sentence", ValueKind::empty},
         {kEventViseme, "Viseme", ValueKind::empty},
         {kEventAudioLevel, "AudioLevel", ValueKind::empty},
         {kEventEnginePrivate, "EnginePrivate", ValueKind::empty}}};
    return events;
}

// Translates late-bound calls into calls on a VoiceCore and its results back into Values. Speech
// state stays in the core; this object adds the bound stream, guarded by mutex_, and three atomic
// settings. Create it through make_voice(), since without connect() no event reaches subscribers.
class VoiceObject final : public DispatchObject {
public:
    explicit VoiceObject(std::shared_ptr<Synthesizer> synthesizer)
        : synthesizer_(synthesizer), core_(std::make_shared<VoiceCore>(std::move(synthesizer))) {
        getter("Status", {}, [this](Args, Value& r) {
            return ok_with(r, Value(ObjectRef(std::make_shared<StatusObject>(core_->status()))));
        });
        getter("Voice", {}, [this](Args, Value& r) {
            return ok_with(r, Value(token_for(core_->voice_index())));
        });
        putter("Voice", ValueKind::object, [this](Args a, Value&) {
            auto token = object_of<TokenObject>(a[0]);
            if (!token || !token->is_voice()) return Status::type_mismatch;
            const auto index = token->voice_index();
            // Two things can fail here: the token's voice may not be in the synthesizer's list, or
            // the core may refuse the change. The && keeps an empty index from being dereferenced.
            return index && core_->set_voice_index(*index) ? Status::ok : Status::failed;
        });
        getter("AudioOutput", {}, [this](Args, Value& r) {
            return ok_with(r, Value(ObjectRef(std::make_shared<TokenObject>(audio_output_token(),
                                                                            synthesizer_))));
        });
        putter("AudioOutput", ValueKind::object, [this](Args a, Value&) {
            auto token = object_of<TokenObject>(a[0]);
            if (!token || token->is_voice()) return Status::type_mismatch;
            // Choosing an audio output means dropping any file stream: bind_stream(nullptr) clears
            // both the core's output file and the stream that AudioOutputStream reports.
            return bind_stream(nullptr) ? Status::ok : Status::failed;
        });
        getter("AudioOutputStream", {}, [this](Args, Value& r) {
            std::lock_guard lock(mutex_);
            // With no stream bound, the result is left as it was and the call still succeeds, so
            // having no stream is not an error.
            if (output_stream_) r = Value(ObjectRef(output_stream_));
            return Status::ok;
        });
        putter("AudioOutputStream", ValueKind::empty, [this](Args a, Value&) {
            // An empty value and a null object reference both unbind the stream. This has to come
            // before object_of(), which would turn a null reference into a type mismatch.
            if (a[0].is_empty() || (a[0].as_object() && !*a[0].as_object()))
                return bind_stream(nullptr) ? Status::ok : Status::failed;
            auto stream = object_of<FileStreamObject>(a[0]);
            if (!stream) return Status::type_mismatch;
            return bind_stream(stream) ? Status::ok : Status::failed;
        });
        getter("Rate", {}, [this](Args, Value& r) { return ok_with(r, Value(core_->rate())); });
        putter("Rate", ValueKind::int32, [this](Args a, Value&) {
            core_->set_rate(*a[0].as_int32());
            return Status::ok;
        });
        getter("Volume", {}, [this](Args, Value& r) { return ok_with(r, Value(core_->volume())); });
        putter("Volume", ValueKind::int32, [this](Args a, Value&) {
            // The core can refuse a volume, and that reaches the caller as a failure; set_rate()
            // above reports nothing, so setting Rate succeeds for whatever integer is given.
            return core_->set_volume(*a[0].as_int32()) ? Status::ok : Status::failed;
        });
        getter("EventInterests", {},
               [this](Args, Value& r) { return ok_with(r, Value(core_->event_interests())); });
        putter("EventInterests", ValueKind::int32, [this](Args a, Value&) {
            core_->set_event_interests(*a[0].as_int32());
            return Status::ok;
        });
        stored("Priority", priority_, [](int v) { return v >= 0 && v <= 2; });
        stored("AlertBoundary", alert_boundary_, [](int) { return true; });
        stored("SynchronousSpeakTimeout", speak_timeout_, [](int) { return true; });

        method("Speak", {kText, kOptInt}, [this](Args a, Value& r) {
            bool ok = false;
            const int flags = a[1].is_empty() ? 0 : *a[1].as_int32();
            const int number = core_->speak(*a[0].as_string(), flags, ok);
            // Success is reported through ok and not through the returned number, so the number
            // must not be used until ok has been checked.
            if (!ok) return Status::failed;
            return ok_with(r, Value(number));
        });
        method("SpeakStream", {kObject, kOptInt}, [this](Args a, Value& r) {
            auto stream = object_of<FileStreamObject>(a[0]);
            if (!stream) return Status::type_mismatch;
            auto file = stream->file();
            // The stream must be open for reading. A file being written is turned away, which also
            // covers a stream currently serving as a voice's output.
            if (!file || file->writable()) return Status::failed;
            bool ok = false;
            const int flags = a[1].is_empty() ? 0 : *a[1].as_int32();
            // The audio is read whole and as mono at the synthesizer's rate before it is queued,
            // so closing the stream afterwards does not affect it. The filename flag is masked out
            // because there is no text here that could name a file; other flags pass through.
            const int number = core_->speak_samples(
                file->read_all_mono(synthesizer_->sample_rate()), flags & ~kSpeakIsFilename, ok);
            if (!ok) return Status::failed;
            return ok_with(r, Value(number));
        });
        method("Pause", {}, [this](Args, Value&) {
            core_->pause();
            return Status::ok;
        });
        method("Resume", {}, [this](Args, Value&) {
            core_->resume();
            return Status::ok;
        });
        method("Skip", {kText, kInt}, [this](Args a, Value& r) {
            bool ok = false;
            const int skipped = core_->skip(*a[0].as_string(), *a[1].as_int32(), ok);
            if (!ok) return Status::failed;
            return ok_with(r, Value(skipped));
        });
        method("GetVoices", {kOptText, kOptText}, [this](Args a, Value& r) {
            // An omitted filter becomes an empty string, the same as passing one.
            const std::string required = a[0].is_empty() ? "" : narrow(*a[0].as_string());
            const std::string optional = a[1].is_empty() ? "" : narrow(*a[1].as_string());
            std::vector<ObjectRef> tokens;
            for (TokenInfo& t : select_tokens(synthesizer_->voices(), required, optional))
                tokens.push_back(std::make_shared<TokenObject>(std::move(t), synthesizer_));
            return ok_with(
                r, Value(ObjectRef(std::make_shared<TokenCollectionObject>(std::move(tokens)))));
        });
        method("GetAudioOutputs", {kOptText, kOptText}, [this](Args a, Value& r) {
            const std::string required = a[0].is_empty() ? "" : narrow(*a[0].as_string());
            const std::string optional = a[1].is_empty() ? "" : narrow(*a[1].as_string());
            std::vector<ObjectRef> tokens;
            for (TokenInfo& t : select_tokens({audio_output_token()}, required, optional))
                tokens.push_back(std::make_shared<TokenObject>(std::move(t), synthesizer_));
            return ok_with(
                r, Value(ObjectRef(std::make_shared<TokenCollectionObject>(std::move(tokens)))));
        });
        method("WaitUntilDone", {kInt}, [this](Args a, Value& r) {
            return ok_with(r, Value(core_->wait_until_done(*a[0].as_int32())));
        });
        // There is no settings window for these voices.
        method("IsUISupported", {kText, kOptAny},
               [](Args, Value& r) { return ok_with(r, Value(false)); });
        method("DisplayUI", {kInt, kText, kText, kOptAny},
               [](Args, Value&) { return Status::failed; });
    }

    // Connects the core's events to this object's subscribers; the core holds only a weak
    // reference, so a voice being destroyed never receives events.
    void connect() {
        // This is why connect() is not part of the constructor: weak_from_this() is empty until a
        // shared_ptr owns the object, and a handler holding an empty reference would drop every
        // event.
        std::weak_ptr<Object> weak = weak_from_this();
        auto synthesizer = synthesizer_;
        core_->set_event_handler([weak, synthesizer](int id, std::vector<Value> args) {
            // The lock also keeps the voice alive while fire() runs, even if the last outside
            // reference goes away meanwhile.
            auto self = std::static_pointer_cast<VoiceObject>(weak.lock());
            if (!self) return;
            // The core knows voices by index, while subscribers expect a token. With index 1 the
            // third argument becomes the token of voices()[1]. A negative index turns into a huge
            // size_t, fails the range check in token_for() and becomes a null object.
            if (id == kEventVoiceChange && args.size() == 3 && args[2].as_int32())
                args[2] = Value(self->token_for(static_cast<std::size_t>(*args[2].as_int32())));
            self->fire(id, args);
        });
    }
    // A voice nobody holds falls silent: its render may still hold the core for a moment.
    ~VoiceObject() override { core_->purge(); }

    void select(std::size_t index) { core_->set_voice_index(index); }
    QueueCounters queue_counters() const { return core_->queue_counters(); }

    const com::EventInterface* event_interface() const override { return &voice_events(); }

private:
    ObjectRef token_for(std::size_t index) const {
        const auto& voices = synthesizer_->voices();
        if (index >= voices.size()) return nullptr;
        return std::make_shared<TokenObject>(voices[index], synthesizer_);
    }
    // Binds the file that is open in the stream right now, so the stream must be opened for
    // writing first. A later Open on it creates another AudioFile, which the core does not have
    // until the stream is assigned again. A null stream means no file output.
    bool bind_stream(const std::shared_ptr<FileStreamObject>& stream) {
        std::shared_ptr<AudioFile> file;
        if (stream) {
            file = stream->file();
            if (!file || !file->writable()) return false;
        }
        // The core is asked first: if it refuses, output_stream_ keeps its old value and
        // AudioOutputStream goes on naming the stream really in use.
        if (!core_->set_output_file(file)) return false;
        std::lock_guard lock(mutex_);
        output_stream_ = stream;
        return true;
    }

    std::shared_ptr<Synthesizer> synthesizer_;
    std::shared_ptr<VoiceCore> core_;
    std::mutex mutex_;
    std::shared_ptr<FileStreamObject> output_stream_;
    std::atomic<int> priority_{0};
    std::atomic<int> alert_boundary_{64};  // phoneme boundaries
    std::atomic<int> speak_timeout_{10000};
};

// The order matters: the shared_ptr must exist before connect() can take a weak reference from it.
// Index 0 is not selected explicitly, which relies on a new core starting with the first voice.
ObjectRef make_voice(const std::shared_ptr<Synthesizer>& synthesizer, std::size_t voice_index) {
    auto voice = std::make_shared<VoiceObject>(synthesizer);
    voice->connect();
    if (voice_index) voice->select(voice_index);
    return voice;
}

}  // namespace

// Gives nullopt for a null reference and for objects that are not voices, so any object may be
// passed. The counters are a copy taken at the time of the call.
std::optional<VoiceQueue> voice_queue(const com::ObjectRef& voice) {
    auto v = std::dynamic_pointer_cast<VoiceObject>(voice);
    if (!v) return std::nullopt;
    const QueueCounters c = v->queue_counters();
    return VoiceQueue{c.queued, c.peak, c.limit};
}

void register_classes() {
    // The factories below for voices and file streams capture this pointer, so both kinds of
    // object share one synthesizer, and it lives as long as the registrations do.
    auto synthesizer = Synthesizer::shared();
    com::register_class(kVoiceProgId, "{96749377-3391-11D2-9EE3-00C04F797396}",
                        [synthesizer](com::ClassContext, ObjectRef& created) {
                            // Readiness is tested at each creation and not at registration. The
                            // class is registered either way, and creating a voice fails while the
                            // synthesizer is not ready.
                            if (!synthesizer->ready()) return Status::failed;
                            created = make_voice(synthesizer, 0);
                            return Status::ok;
                        });
    com::register_class(kFileStreamProgId, "{947812B3-2AE1-4644-BA86-9E90DED7EC91}",
                        [synthesizer](com::ClassContext, ObjectRef& created) {
                            if (!synthesizer->ready()) return Status::failed;
                            created =
                                std::make_shared<FileStreamObject>(synthesizer->sample_rate());
                            return Status::ok;
                        });
    com::register_class(kAudioFormatProgId, "{9EF96870-E160-4792-820D-48CF0649E4EC}",
                        [](com::ClassContext, ObjectRef& created) {
                            created = std::make_shared<AudioFormatObject>();
                            return Status::ok;
                        });
}

}  // namespace sorvane::platform::sapi
