// The fetch button: fetches the ranking page, fills the hot-search list and starts a
// broadcast.
#pragma once

#include <functional>

#include "hotsearch/hot_search_controls.h"
#include "speech/speech_engine.h"

namespace sorvane {

// Runs on the user-interface thread. Empties the list, sets broadcast_active to 1, fetches
// the ranking page, appends one row per topic link in page order (title in column 0, the
// absolute link in column 1) and starts a broadcast thread, also when nothing was found.
//
// The page request lets pending window messages be handled, so a second press of the fetch
// button can arrive while this one is still running. Such a press is ignored: handling it
// inside the running retrieval would append the inner rows and then set the outer links
// into the wrong rows.
//
// `broadcast_ended` is handed to start_broadcast_thread; for an ignored press, which starts
// no broadcast, it is called at once.
void fetch_hot_search_list(HotSearchControls& controls, SpeechEngine& engine,
                           std::function<void()> broadcast_ended = {});

}  // namespace sorvane
