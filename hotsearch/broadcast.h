// The broadcast: reads the hot-search list aloud on a worker thread.
#pragma once

#include <functional>

#include "hotsearch/broadcast_filter.h"
#include "hotsearch/broadcast_turn.h"
#include "hotsearch/hot_search_controls.h"
#include "speech/speech_engine.h"

namespace sorvane {

// The fixed texts, written here in UTF-8 for the reader and converted to GBK where used.
inline constexpr const char* kWelcomeTextUtf8 = "欢迎来到大数据世界，为您播报微博最新热搜，，";
inline constexpr const char* kLeadLeftMarkerUtf8 = "<p><strong>导语：</strong>";
inline constexpr const char* kLeadRightMarker = "</p>";

// Stops what the voice is saying, applies the sliders and the chosen voice, queues the
// welcome text, then either (content mode) speaks one sentence per row, fetching each
// row's topic page for its lead text once the voice reports the previous sentence done, or
// (list mode) speaks all titles as one text. Never writes broadcast_active and never waits
// for the last sentence to finish.
//
// The broadcast belongs to `turn` (broadcast_turn.h): it ends at its next check once the
// turn may no longer go on, as after a stop. A broadcast whose turn has already passed when
// it begins says nothing at all, so that it cannot silence or follow the newer one. Between
// two polls of the voice it sleeps until the voice reports a change, the flag or the turn
// changes, or the safety interval passes.
//
// It reads the rows rows_to_read (broadcast_filter.h) gives for `rules`; the rank numbers it
// says stay the list's.
void broadcast_thread(HotSearchControls& controls, SpeechEngine& engine,
                      BroadcastTurn turn = current_broadcast_turn(),
                      const BroadcastRules& rules = current_broadcast_rules());

// Starts broadcast_thread for `turn` on a detached worker thread. Both objects must outlive
// it; the program's do, since they live until the process ends. `ended`, when given, is
// called on that thread once the broadcast has ended and no longer touches either object
// (at once when no thread could be started), so that a caller with shorter-lived objects
// can wait. The broadcast reads by the current_broadcast_rules() of the moment it starts.
void start_broadcast_thread(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn,
                            std::function<void()> ended = {});

// How many broadcast threads have been started and have not ended yet.
int broadcasts_running();

}  // namespace sorvane
