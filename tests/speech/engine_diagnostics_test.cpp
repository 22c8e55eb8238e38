// The engine's failures each write one warning in sorvane.speech; success writes none.
#include <gtest/gtest.h>

#include <functional>

#include "speech/speech_engine.h"
#include "tests/speech/scripted_speech_objects.h"
#include "tests/support/log_capture.h"

namespace sorvane::testing {
namespace {

struct EngineFailureCase {
    const char* what;
    std::function<void(Recording&)> arrange;
    std::function<void(SpeechEngine&)> act;
    std::vector<std::string> warnings;
};

TEST(EngineDiagnostics, EachFailureIsOneWarningAndSuccessIsQuiet) {
    const auto initialize = [](SpeechEngine& e) { e.Initialize(); };
    const auto speak_to_file = [](SpeechEngine& e) {
        e.Initialize();
        e.SpeakToFile("sound.wav", "text");
    };
    const EngineFailureCase cases[] = {
        {"everything works", [](Recording&) {}, speak_to_file, {}},
        {"no voice",
         [](Recording& r) { r.fail_voice = true; },
         initialize,
         {"sorvane.speech: the voice (SAPI.SpVoice) could not be created"}},
        {"no file stream",
         [](Recording& r) { r.fail_file_stream = true; },
         speak_to_file,
         {"sorvane.speech: the file stream (SAPI.SpFileStream) could not be created"}},
        {"the voice refuses the file",
         [](Recording& r) { r.refuse_output_stream = true; },
         speak_to_file,
         {"sorvane.speech: the voice would not speak into the sound file"}},
        {"no voice when it is made again",
         [](Recording& r) { r.fail_voice = true; },
         [](SpeechEngine& e) { e.Reset(); },
         {"sorvane.speech: the voice (SAPI.SpVoice) could not be created again"}},
    };
    for (const EngineFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        com::initialize();
        {
            ScriptedSpeechObjects speech;
            c.arrange(speech.recording());
            LogCapture capture;
            SpeechEngine engine;
            c.act(engine);
            EXPECT_EQ(capture.take_warnings(), c.warnings);
        }
        com::uninitialize();
    }
}

}  // namespace
}  // namespace sorvane::testing
