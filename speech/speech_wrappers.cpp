#include "speech/speech_wrappers.h"

#include <exception>
#include <string>

#include "platform/log/log.h"

namespace sorvane {

namespace {

namespace com = platform::com;

bool as_logical(const AutomationValue& v) {
    const auto b = com::convert(v.value(), com::ValueKind::boolean);
    return b && *b->as_boolean();
}

}  // namespace

// ---- SharedHolder, SpeechWrapper ---------------------------------------------------------

AutomationObject SharedHolder::get() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void SharedHolder::put(AutomationObject object) {
    {
        std::lock_guard lock(mutex_);
        std::swap(held_, object);
    }
    // `object` now holds the previous reference, released here outside the lock.
}

void SpeechWrapper::SetObject(const AutomationObject& object) {
    AutomationObject fresh;
    assign(fresh, object);
    object_.put(std::move(fresh));
}

AutomationObject SpeechWrapper::GetObject() const {
    return object_.get();
}

int SpeechWrapper::read_int(std::string_view property) const {
    return truncate_to_int(get_number(object_.get(), property));
}

bool SpeechWrapper::write(std::string_view property, const AutomationArgument& value) const {
    return set(object_.get(), property, value);
}

// ---- VoiceEventSink -----------------------------------------------------------------------

VoiceEventSink::~VoiceEventSink() {
    disconnect();
}

void VoiceEventSink::disconnect() {
    com::ObjectRef source;
    com::Cookie cookie = 0;
    bool subscribed = false;
    {
        std::lock_guard lock(mutex_);
        source = std::move(source_);
        source_.reset();
        cookie = cookie_;
        subscribed = subscribed_;
        subscribed_ = false;
        cookie_ = 0;
        rows_.clear();
        interface_id_.clear();
    }
    if (source && subscribed) source->unadvise(cookie);
}

void VoiceEventSink::connect(const com::ObjectRef& source,
                             const std::shared_ptr<VoiceEventSink>& self) {
    disconnect();
    if (!source) return;
    const com::EventInterface* events = source->event_interface();
    std::vector<Row> rows;
    if (events) {
        for (const com::EventFunction& f : events->functions)
            rows.push_back(Row{f.dispatch_id, nullptr, 0, f.result_type});
    }
    {
        std::lock_guard lock(mutex_);
        source_ = source;
        interface_id_ = events ? events->interface_id : std::string();
        rows_ = std::move(rows);
    }
    if (!events) return;
    const auto cookie = source->advise(self);
    std::lock_guard lock(mutex_);
    if (cookie) {
        cookie_ = *cookie;
        subscribed_ = true;
    }
}

void VoiceEventSink::bind(int dispatch_id, VoiceEventHandler handler) {
    std::lock_guard lock(mutex_);
    for (Row& row : rows_) {
        if (row.dispatch_id == dispatch_id) {
            row.handler = std::move(handler);
            row.user_value = 0;
            return;
        }
    }
}

bool VoiceEventSink::connected() const {
    std::lock_guard lock(mutex_);
    return subscribed_;
}

std::string VoiceEventSink::interface_id() const {
    std::lock_guard lock(mutex_);
    return interface_id_;
}

std::vector<int> VoiceEventSink::dispatch_ids() const {
    std::lock_guard lock(mutex_);
    std::vector<int> ids;
    for (const Row& row : rows_) ids.push_back(row.dispatch_id);
    return ids;
}

void VoiceEventSink::on_event(int dispatch_id, std::span<const com::Value> arguments) {
    VoiceEventHandler handler;
    std::int32_t user_value = 0;
    {
        std::lock_guard lock(mutex_);
        for (const Row& row : rows_) {
            if (row.dispatch_id == dispatch_id && row.handler) {
                handler = row.handler;
                user_value = row.user_value;
                break;
            }
        }
    }
    if (!handler) return;  // acknowledged and ignored
    std::vector<AutomationValue> values;
    values.reserve(arguments.size());
    for (const com::Value& v : arguments) {
        if (const bool* b = v.as_boolean()) {
            values.emplace_back(com::Value(std::int32_t{*b ? 1 : 0}));
        } else {
            values.emplace_back(v);
        }
    }
    // A handler's failure stays with the handler: it is reported, and the voice goes on.
    try {
        handler(values, user_value);
    } catch (const std::exception& e) {
        platform::log::warning(platform::log::kSpeech,
                               std::string("a voice event handler failed: ") + e.what());
    } catch (...) {
        platform::log::warning(platform::log::kSpeech, "a voice event handler failed");
    }
}

// ---- SpeechVoiceObject --------------------------------------------------------------------

SpeechVoiceObject::SpeechVoiceObject() : sink_(std::make_shared<VoiceEventSink>()) {}

SpeechVoiceObject::~SpeechVoiceObject() {
    Release();
}

void SpeechVoiceObject::Release() {
    object_.put(AutomationObject());
    sink_->disconnect();
}

bool SpeechVoiceObject::Create() {
    std::lock_guard lock(create_mutex_);
    AutomationObject fresh;
    const bool created = create(fresh, "SAPI.SpVoice");
    if (created) object_.put(std::move(fresh));
    sink_->connect(object_.get().object(), sink_);
    return created;
}

AutomationObject SpeechVoiceObject::Status() const {
    return get_object(object_.get(), "Status");
}
AutomationObject SpeechVoiceObject::Voice() const {
    return get_object(object_.get(), "Voice");
}
bool SpeechVoiceObject::SetVoice(const AutomationObject& token) {
    return write("Voice", token);
}
AutomationObject SpeechVoiceObject::AudioOutput() const {
    return get_object(object_.get(), "AudioOutput");
}
bool SpeechVoiceObject::SetAudioOutput(const AutomationObject& output) {
    return write("AudioOutput", output);
}
AutomationObject SpeechVoiceObject::AudioOutputStream() const {
    return get_object(object_.get(), "AudioOutputStream");
}
bool SpeechVoiceObject::SetAudioOutputStream(const AutomationObject& stream) {
    return write("AudioOutputStream", stream);
}
int SpeechVoiceObject::Rate() const {
    return read_int("Rate");
}
bool SpeechVoiceObject::SetRate(int rate) {
    return write("Rate", rate);
}
int SpeechVoiceObject::Volume() const {
    return read_int("Volume");
}
bool SpeechVoiceObject::SetVolume(int volume) {
    return write("Volume", volume);
}
int SpeechVoiceObject::EventInterests() const {
    return read_int("EventInterests");
}
bool SpeechVoiceObject::SetEventInterests(int interests) {
    return write("EventInterests", interests);
}
int SpeechVoiceObject::Priority() const {
    return read_int("Priority");
}
bool SpeechVoiceObject::SetPriority(int priority) {
    return write("Priority", priority);
}
int SpeechVoiceObject::AlertBoundary() const {
    return read_int("AlertBoundary");
}
bool SpeechVoiceObject::SetAlertBoundary(int boundary) {
    return write("AlertBoundary", boundary);
}
int SpeechVoiceObject::SynchronousSpeakTimeout() const {
    return read_int("SynchronousSpeakTimeout");
}
bool SpeechVoiceObject::SetSynchronousSpeakTimeout(int milliseconds) {
    return write("SynchronousSpeakTimeout", milliseconds);
}
int SpeechVoiceObject::Speak(std::string_view text, int flags) {
    return truncate_to_int(call_number(object_.get(), "Speak", {text, flags}));
}
int SpeechVoiceObject::SpeakStream(const AutomationObject& stream, int flags) {
    return truncate_to_int(call_number(object_.get(), "SpeakStream", {stream, flags}));
}
void SpeechVoiceObject::Pause() {
    call(object_.get(), "Pause");
}
void SpeechVoiceObject::Resume() {
    call(object_.get(), "Resume");
}
int SpeechVoiceObject::Skip(std::string_view item_type, int count) {
    return truncate_to_int(call_number(object_.get(), "Skip", {item_type, count}));
}
AutomationObject SpeechVoiceObject::GetVoices(std::string_view required,
                                              std::string_view optional) const {
    return call_object(object_.get(), "GetVoices", {required, optional});
}
AutomationObject SpeechVoiceObject::GetAudioOutputs(std::string_view required,
                                                    std::string_view optional) const {
    return call_object(object_.get(), "GetAudioOutputs", {required, optional});
}
bool SpeechVoiceObject::WaitUntilDone(int milliseconds) {
    return as_logical(call_value(object_.get(), "WaitUntilDone", {milliseconds}));
}
bool SpeechVoiceObject::IsUISupported(std::string_view type, const AutomationValue& extra) const {
    return as_logical(call_value(object_.get(), "IsUISupported", {type, extra}));
}
void SpeechVoiceObject::DisplayUI(int window, std::string_view title, std::string_view type,
                                  const AutomationValue& extra) {
    call(object_.get(), "DisplayUI", {window, title, type, extra});
}
void SpeechVoiceObject::BindEvent(int dispatch_id, VoiceEventHandler handler) {
    sink_->bind(dispatch_id, std::move(handler));
}

// ---- Tokens and status --------------------------------------------------------------------

int VoiceTokenList::Count() const {
    return read_int("Count");
}
AutomationObject VoiceTokenList::Item(int index) const {
    return call_object(object_.get(), "Item", {index});
}

Text VoiceToken::Id() const {
    return get_text(object_.get(), "Id");
}
AutomationObject VoiceToken::Category() const {
    return get_object(object_.get(), "Category");
}
Text VoiceToken::GetDescription(int locale) const {
    return call_text(object_.get(), "GetDescription", {locale});
}
Text VoiceToken::GetAttribute(std::string_view name) const {
    return call_text(object_.get(), "GetAttribute", {name});
}
AutomationObject VoiceToken::CreateInstance(const AutomationObject& outer, int context) const {
    return call_object(object_.get(), "CreateInstance", {outer, context});
}
bool VoiceToken::MatchesAttributes(std::string_view attributes) const {
    return as_logical(call_value(object_.get(), "MatchesAttributes", {attributes}));
}

int VoiceStatus::CurrentStreamNumber() const {
    return read_int("CurrentStreamNumber");
}
int VoiceStatus::LastStreamNumberQueued() const {
    return read_int("LastStreamNumberQueued");
}
int VoiceStatus::LastHResult() const {
    return read_int("LastHResult");
}
int VoiceStatus::RunningState() const {
    return read_int("RunningState");
}
int VoiceStatus::InputWordPosition() const {
    return read_int("InputWordPosition");
}
int VoiceStatus::InputWordLength() const {
    return read_int("InputWordLength");
}
int VoiceStatus::InputSentencePosition() const {
    return read_int("InputSentencePosition");
}
int VoiceStatus::InputSentenceLength() const {
    return read_int("InputSentenceLength");
}
Text VoiceStatus::LastBookmark() const {
    return get_text(object_.get(), "LastBookmark");
}
int VoiceStatus::PhonemeId() const {
    return read_int("PhonemeId");
}
int VoiceStatus::VisemeId() const {
    return read_int("VisemeId");
}

// ---- File stream, audio format ------------------------------------------------------------

bool SpeechFileStream::Create() {
    AutomationObject fresh;
    if (!create(fresh, "SAPI.SpFileStream")) return false;
    object_.put(std::move(fresh));
    return true;
}
AutomationObject SpeechFileStream::Format() const {
    return get_object(object_.get(), "Format");
}
bool SpeechFileStream::SetFormat(const AutomationObject& format) {
    return write("Format", format);
}
int SpeechFileStream::Read(AutomationValue& buffer, int bytes) {
    return truncate_to_int(call_number(object_.get(), "Read", {buffer, bytes}));
}
int SpeechFileStream::Write(const AutomationValue& buffer) {
    return truncate_to_int(call_number(object_.get(), "Write", {buffer}));
}
AutomationValue SpeechFileStream::Seek(const AutomationValue& position, int origin) {
    return call_value(object_.get(), "Seek", {position, origin});
}
void SpeechFileStream::Open(std::string_view file_name, int mode, bool process_events) {
    call(object_.get(), "Open", {file_name, mode, process_events});
}
void SpeechFileStream::Close() {
    call(object_.get(), "Close");
}

SpeechAudioFormat::SpeechAudioFormat() {
    AutomationObject fresh;
    if (create(fresh, "SAPI.SpAudioFormat")) object_.put(std::move(fresh));
}
int SpeechAudioFormat::Type() const {
    return read_int("Type");
}
bool SpeechAudioFormat::SetType(int type) {
    return write("Type", type);
}

}  // namespace sorvane
