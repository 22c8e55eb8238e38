/*
 * Starts the program with the flag at 0 and no engine.
 */
#include "hotsearch/globals.h"

namespace sorvane {

std::atomic<std::int32_t> broadcast_active{0};
SpeechEngine* speech_engine = nullptr;

}  // namespace sorvane
