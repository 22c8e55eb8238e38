// The program's two globals. They live here, in the lowest folder that uses both, so that
// the broadcast and the window handlers above it share one definition.
#pragma once

#include <atomic>
#include <cstdint>

namespace sorvane {

// 1 while a broadcast may go on, 0 once the user has asked it to stop. Written only by the
// user-interface thread; read by any number of broadcast threads.
extern std::atomic<std::int32_t> broadcast_active;

// speech_engine: the one SpeechEngine, built at start-up and destroyed by release_globals.
// (Declared here once the speech folder provides its class.)

}  // namespace sorvane
