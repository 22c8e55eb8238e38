// Scripted stand-ins for all three speech objects (voice, file stream, audio format),
// registered under their real identifiers for the length of a test: every call is logged in
// order as text, statuses are played back from a script, and events are raised on demand.
// (tests/support/recording_voice.h is the program tests' voice: it plays each text for a
// number of status reads and records what a broadcast hands it.)
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "tests/support/class_override.h"

namespace sorvane::testing {

namespace com = platform::com;

struct ScriptedStatus {
    int running_state;
    int position;
    int length;
};

struct Recording {
    std::mutex mutex;
    std::vector<std::string> calls;       // "Speak(text,flags)", "put Voice(voice 1)", ...
    std::deque<ScriptedStatus> statuses;  // played back by Status; the last one repeats
    int status_reads = 0;
    int voice_count = 3;
    bool refuse_output_stream = false;
    bool fail_voice = false;
    bool fail_file_stream = false;
    int next_stream = 1;
    std::vector<std::weak_ptr<com::Object>> voices;  // every voice created

    void log(std::string entry) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(entry));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

// Registers the recording classes; the destructor puts the previous ones back.
class ScriptedSpeechObjects {
public:
    ScriptedSpeechObjects();
    ~ScriptedSpeechObjects();
    Recording& recording() { return *recording_; }

private:
    std::shared_ptr<Recording> recording_;
    std::optional<ClassOverride> voice_class_, stream_class_, format_class_;
};

std::string narrow(const std::u16string& s);
// Fires an event of a recording voice to its subscribers.
void raise_event(const com::ObjectRef& voice, int dispatch_id, std::vector<com::Value> args);

}  // namespace sorvane::testing
