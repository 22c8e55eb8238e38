// The program's two globals. They live here, in the lowest folder that uses both, so that
// the broadcast and the window handlers above it share one definition.
#pragma once

#include <atomic>
#include <cstdint>

namespace sorvane {

class SpeechEngine;

// 1 while a broadcast may go on, 0 once the user has asked it to stop. Written only by the
// user-interface thread; read by any number of broadcast threads.
extern std::atomic<std::int32_t> broadcast_active;

// The one SpeechEngine: built at start-up before the main window exists, never replaced,
// and silenced and emptied by release_globals on the exit path. Used from the
// user-interface thread and from worker threads.
extern SpeechEngine* speech_engine;

}  // namespace sorvane
