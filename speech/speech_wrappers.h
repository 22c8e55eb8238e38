// Typed access to the speech objects: the voice, its token collections and tokens, status
// snapshots, the file stream and the audio format. Each wrapper holds at most one object and
// turns each member into one operation called by name; through an empty wrapper, or when the
// member fails, every operation gives 0, false, the empty text or an empty object.
//
// The speech engine is shared by several threads without a lock, and two of them may
// replace the same wrapper's object at once (two broadcasts polling the status). So the
// held object is handed over under a small lock: readers take their own reference, writers
// swap, and the reference being dropped is released outside the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "text/automation.h"
#include "text/text.h"

namespace sorvane {

// One object reference that may be read and replaced from any thread.
class SharedHolder {
public:
    AutomationObject get() const;
    void put(AutomationObject object);

private:
    mutable std::mutex mutex_;
    AutomationObject held_;
};

// The operations every wrapper has.
class SpeechWrapper {
public:
    // Takes a reference to `object` (an empty holder empties the wrapper) and releases the
    // one held before.
    void SetObject(const AutomationObject& object);
    // A new reference to the held object; empty if none.
    AutomationObject GetObject() const;

protected:
    SpeechWrapper() = default;
    ~SpeechWrapper() = default;
    SpeechWrapper(const SpeechWrapper&) = delete;
    SpeechWrapper& operator=(const SpeechWrapper&) = delete;

    int read_int(std::string_view property) const;
    bool write(std::string_view property, const AutomationArgument& value) const;

    SharedHolder object_;
};

// A handler bound to a voice event: it receives the event's arguments in order (texts as
// text values, logical values as 0 or 1) and the user value of its binding.
using VoiceEventHandler =
    std::function<void(std::span<const AutomationValue> arguments, std::int32_t user_value)>;

// Receives the events of one voice object: its source, the subscription cookie, the event
// interface's identifier and one row per event function of that interface.
class VoiceEventSink final : public platform::com::EventSink {
public:
    struct Row {
        int dispatch_id = 0;
        VoiceEventHandler handler;
        std::int32_t user_value = 0;
        platform::com::ValueKind result_type = platform::com::ValueKind::empty;
    };

    ~VoiceEventSink() override;

    // Ends any earlier subscription, then subscribes to `source`'s default event interface
    // (nothing when `source` is empty or fires no events).
    void connect(const platform::com::ObjectRef& source,
                 const std::shared_ptr<VoiceEventSink>& self);
    void disconnect();
    // Binds `handler` with user value 0 to the row of that dispatch id; nothing without one.
    void bind(int dispatch_id, VoiceEventHandler handler);

    bool connected() const;
    std::string interface_id() const;
    std::vector<int> dispatch_ids() const;

    void on_event(int dispatch_id, std::span<const platform::com::Value> arguments) override;

private:
    mutable std::mutex mutex_;
    platform::com::ObjectRef source_;
    platform::com::Cookie cookie_ = 0;
    bool subscribed_ = false;
    std::string interface_id_;
    std::vector<Row> rows_;
};

class SpeechVoiceObject final : public SpeechWrapper {
public:
    SpeechVoiceObject();
    ~SpeechVoiceObject();

    // Creates "SAPI.SpVoice"; on success it replaces the held voice. Either way the event
    // sink is then connected to whatever voice is held.
    bool Create();
    // Drops the voice and ends the event subscription, which would otherwise keep it alive.
    void Release();

    AutomationObject Status() const;
    AutomationObject Voice() const;
    bool SetVoice(const AutomationObject& token);
    AutomationObject AudioOutput() const;
    bool SetAudioOutput(const AutomationObject& output);
    AutomationObject AudioOutputStream() const;
    bool SetAudioOutputStream(const AutomationObject& stream);
    int Rate() const;
    bool SetRate(int rate);
    int Volume() const;
    bool SetVolume(int volume);
    int EventInterests() const;
    bool SetEventInterests(int interests);
    int Priority() const;
    bool SetPriority(int priority);
    int AlertBoundary() const;
    bool SetAlertBoundary(int boundary);
    int SynchronousSpeakTimeout() const;
    bool SetSynchronousSpeakTimeout(int milliseconds);
    int Speak(std::string_view text, int flags);
    int SpeakStream(const AutomationObject& stream, int flags);
    void Pause();
    void Resume();
    int Skip(std::string_view item_type, int count);
    AutomationObject GetVoices(std::string_view required, std::string_view optional) const;
    AutomationObject GetAudioOutputs(std::string_view required, std::string_view optional) const;
    bool WaitUntilDone(int milliseconds);
    bool IsUISupported(std::string_view type, const AutomationValue& extra) const;
    void DisplayUI(int window, std::string_view title, std::string_view type,
                   const AutomationValue& extra);
    void BindEvent(int dispatch_id, VoiceEventHandler handler);

    const VoiceEventSink& event_sink() const { return *sink_; }

private:
    std::mutex create_mutex_;
    std::shared_ptr<VoiceEventSink> sink_;
};

class VoiceTokenList final : public SpeechWrapper {
public:
    int Count() const;
    // Token at a 0-based index.
    AutomationObject Item(int index) const;
};

class VoiceToken final : public SpeechWrapper {
public:
    Text Id() const;
    AutomationObject Category() const;
    Text GetDescription(int locale) const;
    Text GetAttribute(std::string_view name) const;
    AutomationObject CreateInstance(const AutomationObject& outer, int context) const;
    bool MatchesAttributes(std::string_view attributes) const;
};

class VoiceStatus final : public SpeechWrapper {
public:
    int CurrentStreamNumber() const;
    int LastStreamNumberQueued() const;
    int LastHResult() const;
    // 1 when everything queued has been spoken.
    int RunningState() const;
    int InputWordPosition() const;
    int InputWordLength() const;
    int InputSentencePosition() const;
    int InputSentenceLength() const;
    Text LastBookmark() const;
    int PhonemeId() const;
    int VisemeId() const;
};

class SpeechFileStream final : public SpeechWrapper {
public:
    // Creates "SAPI.SpFileStream"; on success it replaces the held stream.
    bool Create();
    AutomationObject Format() const;
    bool SetFormat(const AutomationObject& format);
    int Read(AutomationValue& buffer, int bytes);
    int Write(const AutomationValue& buffer);
    AutomationValue Seek(const AutomationValue& position, int origin);
    void Open(std::string_view file_name, int mode, bool process_events);
    void Close();
};

class SpeechAudioFormat final : public SpeechWrapper {
public:
    // Creates its "SAPI.SpAudioFormat" object at once; a failure leaves it empty.
    SpeechAudioFormat();
    int Type() const;
    bool SetType(int type);
};

}  // namespace sorvane
