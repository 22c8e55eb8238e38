#include "tests/speech/scripted_speech_objects.h"

#include "text/automation.h"

namespace sorvane::testing {

namespace {

using com::Status;
using com::Value;
using com::ValueKind;
using Args = std::span<const Value>;

std::string describe(const Value& v) {
    if (auto i = v.as_int32()) return std::to_string(*i);
    if (auto b = v.as_boolean()) return *b ? "true" : "false";
    if (auto s = v.as_string()) return narrow(*s);
    if (auto o = v.as_object()) {
        if (!*o) return "null";
        Value id;
        (*o)->invoke("Id", com::InvokeKind::property_get, {}, id);
        return id.as_string() ? narrow(*id.as_string()) : "object";
    }
    if (v.is_empty()) return "empty";
    return "?";
}

class Fake : public com::DispatchObject {
public:
    using DispatchObject::getter;
    using DispatchObject::method;
    using DispatchObject::putter;
};

std::shared_ptr<Fake> token(int i) {
    auto t = std::make_shared<Fake>();
    const std::u16string name = u"voice " + std::u16string(1, char16_t(u'0' + i));
    t->getter("Id", {}, [name](Args, Value& r) {
        r = Value(name);
        return Status::ok;
    });
    t->method("GetDescription", {{ValueKind::int32, true}}, [name](Args, Value& r) {
        r = Value(u"description of " + name);
        return Status::ok;
    });
    return t;
}

std::shared_ptr<Fake> status_object(ScriptedStatus s) {
    auto o = std::make_shared<Fake>();
    auto number = [&](const char* name, int v) {
        o->getter(name, {}, [v](Args, Value& r) {
            r = Value(v);
            return Status::ok;
        });
    };
    number("RunningState", s.running_state);
    number("InputSentencePosition", s.position);
    number("InputSentenceLength", s.length);
    return o;
}

class RecordingVoiceObject final : public Fake {
public:
    explicit RecordingVoiceObject(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) {
        method("GetVoices", {{ValueKind::string, true}, {ValueKind::string, true}},
               [this](Args a, Value& r) {
                   rec_->log("GetVoices(" + describe(a[0]) + "," + describe(a[1]) + ")");
                   auto list = std::make_shared<Fake>();
                   const int count = rec_->voice_count;
                   list->getter("Count", {}, [count](Args, Value& r2) {
                       r2 = Value(count);
                       return Status::ok;
                   });
                   list->method("Item", {{ValueKind::int32}}, [count](Args a2, Value& r2) {
                       const int i = *a2[0].as_int32();
                       if (i < 0 || i >= count) return Status::failed;
                       r2 = Value(com::ObjectRef(token(i)));
                       return Status::ok;
                   });
                   r = Value(com::ObjectRef(list));
                   return Status::ok;
               });
        method("Speak", {{ValueKind::string}, {ValueKind::int32, true}}, [this](Args a, Value& r) {
            rec_->log("Speak(" + describe(a[0]) + "," + describe(a[1]) + ")");
            std::lock_guard lock(rec_->mutex);
            r = Value(rec_->next_stream++);
            return Status::ok;
        });
        getter("Status", {}, [this](Args, Value& r) {
            std::lock_guard lock(rec_->mutex);
            ++rec_->status_reads;
            ScriptedStatus s{1, 0, 0};
            if (!rec_->statuses.empty()) {
                s = rec_->statuses.front();
                if (rec_->statuses.size() > 1) rec_->statuses.pop_front();
            }
            r = Value(com::ObjectRef(status_object(s)));
            return Status::ok;
        });
        putter("Voice", ValueKind::object, [this](Args a, Value&) {
            rec_->log("put Voice(" + describe(a[0]) + ")");
            if (!*a[0].as_object()) return Status::type_mismatch;
            return Status::ok;
        });
        for (const char* name : {"Rate", "Volume"}) {
            putter(name, ValueKind::int32, [this, name](Args a, Value&) {
                rec_->log(std::string("put ") + name + "(" + describe(a[0]) + ")");
                volume_ = *a[0].as_int32();
                return Status::ok;
            });
        }
        getter("Volume", {}, [this](Args, Value& r) {
            r = Value(volume_);
            return Status::ok;
        });
        putter("AudioOutputStream", ValueKind::empty, [this](Args a, Value&) {
            rec_->log("put AudioOutputStream(" + describe(a[0]) + ")");
            return rec_->refuse_output_stream && a[0].as_object() && *a[0].as_object()
                       ? Status::failed
                       : Status::ok;
        });
        method("WaitUntilDone", {{ValueKind::int32}}, [this](Args a, Value& r) {
            rec_->log("WaitUntilDone(" + describe(a[0]) + ")");
            r = Value(true);
            return Status::ok;
        });
        method("Skip", {{ValueKind::string}, {ValueKind::int32}}, [this](Args a, Value& r) {
            rec_->log("Skip(" + describe(a[0]) + "," + describe(a[1]) + ")");
            r = Value(2.9);  // a fraction, cut toward zero by the wrapper
            return Status::ok;
        });
        for (const char* name : {"Pause", "Resume"}) {
            method(name, {}, [this, name](Args, Value&) {
                rec_->log(name);
                return Status::ok;
            });
        }
    }
    const com::EventInterface* event_interface() const override {
        static const com::EventInterface events{"{EVENTS}",
                                                {{1, "StartStream", ValueKind::empty},
                                                 {2, "EndStream", ValueKind::empty},
                                                 {5, "Word", ValueKind::empty}}};
        return &events;
    }
    std::optional<com::Cookie> advise(std::shared_ptr<com::EventSink> sink) override {
        rec_->log("advise");
        return Object::advise(std::move(sink));
    }
    bool unadvise(com::Cookie cookie) override {
        rec_->log("unadvise");
        return Object::unadvise(cookie);
    }
    void raise(int id, std::vector<Value> args) { fire(id, args); }

private:
    std::shared_ptr<Recording> rec_;
    std::int32_t volume_ = 100;
};

}  // namespace

std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

void raise_event(const com::ObjectRef& voice, int dispatch_id, std::vector<com::Value> args) {
    if (auto v = std::dynamic_pointer_cast<RecordingVoiceObject>(voice))
        v->raise(dispatch_id, std::move(args));
}

ScriptedSpeechObjects::ScriptedSpeechObjects() : recording_(std::make_shared<Recording>()) {
    auto rec = recording_;
    voice_class_.emplace("SAPI.SpVoice", "", [rec](com::ClassContext, com::ObjectRef& out) {
        rec->log("create SAPI.SpVoice");
        if (rec->fail_voice) return Status::class_not_registered;
        auto voice = std::make_shared<RecordingVoiceObject>(rec);
        {
            std::lock_guard lock(rec->mutex);
            rec->voices.push_back(voice);
        }
        out = voice;
        return Status::ok;
    });
    stream_class_.emplace("SAPI.SpFileStream", "", [rec](com::ClassContext, com::ObjectRef& out) {
        rec->log("create SAPI.SpFileStream");
        if (rec->fail_file_stream) return Status::class_not_registered;
        auto stream = std::make_shared<Fake>();
        stream->getter("Id", {}, [](Args, Value& r) {
            r = Value(u"stream");
            return Status::ok;
        });
        stream->putter("Format", ValueKind::object, [rec](Args a, Value&) {
            rec->log("put Format(" + describe(a[0]) + ")");
            return Status::ok;
        });
        stream->method("Open", {{ValueKind::string}, {ValueKind::int32}, {ValueKind::boolean}},
                       [rec](Args a, Value&) {
                           rec->log("Open(" + describe(a[0]) + "," + describe(a[1]) + "," +
                                    describe(a[2]) + ")");
                           return Status::ok;
                       });
        stream->method("Close", {}, [rec](Args, Value&) {
            rec->log("Close");
            return Status::ok;
        });
        out = stream;
        return Status::ok;
    });
    format_class_.emplace("SAPI.SpAudioFormat", "", [rec](com::ClassContext, com::ObjectRef& out) {
        auto format = std::make_shared<Fake>();
        format->getter("Id", {}, [](Args, Value& r) {
            r = Value(u"format");
            return Status::ok;
        });
        format->putter("Type", ValueKind::int32, [rec](Args a, Value&) {
            rec->log("put Type(" + describe(a[0]) + ")");
            return Status::ok;
        });
        out = format;
        return Status::ok;
    });
}

ScriptedSpeechObjects::~ScriptedSpeechObjects() = default;

}  // namespace sorvane::testing
