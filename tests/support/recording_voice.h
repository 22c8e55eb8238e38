// A voice registered under "SAPI.SpVoice" in place of the real one. It records every
// text handed to Speak and every setting written, and plays each queued text for a fixed
// number of status reads, so that a broadcast's progress polls advance without real time.
#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "tests/support/class_override.h"

namespace sorvane::testing {

struct SpokenText {
    std::u16string text;
    int flags = 0;
};

// One call that changed the voice: a Speak or a write of Volume, Rate or Voice.
struct VoiceCall {
    enum class Kind { speak, volume, rate, voice };
    Kind kind = Kind::speak;
    std::u16string text;  // speak: the text
    int value = 0;        // speak: the flags; volume, rate: the value; voice: the voice's index
    bool operator==(const VoiceCall&) const = default;
};
// "Speak(\"text\", 1)", "Volume 80", ... (the text in UTF-8), as a failing test shows it.
std::string to_string(const VoiceCall& call);
void PrintTo(const VoiceCall& call, std::ostream* out);

// A voice's token Id is this followed by its name.
inline constexpr char16_t kRecordingVoiceIdPrefix[] = u"Recording\\Tokens\\";

class RecordingVoice {
public:
    // Registers the voice class; the destructor restores what was registered before.
    explicit RecordingVoice(int status_reads_per_text = 3,
                            std::vector<std::u16string> voice_names = {u"Voice A", u"Voice B"});
    ~RecordingVoice();
    RecordingVoice(const RecordingVoice&) = delete;
    RecordingVoice& operator=(const RecordingVoice&) = delete;

    // Every Speak call so far with a non-empty text, in call order.
    std::vector<SpokenText> spoken() const;
    // The texts of spoken(), without their flags.
    std::vector<std::u16string> spoken_texts() const;
    // Every Speak call, including the purges with the empty text.
    std::vector<SpokenText> all_calls() const;
    // Every Speak and every write of Volume, Rate and Voice, in the order they arrived.
    std::vector<VoiceCall> history() const;
    int volume() const;
    int rate() const;
    int selected_voice() const;  // index into voice_names, -1 before any write
    // True when nothing queued remains to be played.
    bool idle() const;
    // From now on each text plays until end_text() lets it end (at the next read of the
    // status once its reads are done), so that a test can look at what happens while a text
    // is spoken without racing its end.
    void hold();
    void end_text();
    // Texts end after their reads again.
    void release();
    // How often the status has been read so far.
    int status_reads() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::optional<ClassOverride> voice_class_;
};

// Registers a voice class that cannot be created; restores the previous one on destruction.
class MissingVoice {
public:
    MissingVoice();

private:
    ClassOverride voice_class_;
};

}  // namespace sorvane::testing
