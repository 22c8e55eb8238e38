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
// Spoken after the welcome when the list holds no row.
inline constexpr const char* kNothingListedTextUtf8 = "暂时无法获取热搜榜，请稍后再试。";

// Reads `ranking`, the one its press listed and showed, which it owns from now on: it fills
// in each row's lead and whether it is blocked, and tells `controls` of each change (a lead
// arrived, a row is blocked, a row is being read); it never reads the list back.
//
// Stops what the voice is saying, applies the sliders and the chosen voice and queues the
// welcome text. When the ranking holds no row it then says kNothingListedTextUtf8 and ends.
// Otherwise it either (content mode) speaks one sentence per row, or (list mode) speaks all
// titles as one text. Never writes broadcast_active and never
// waits for the last sentence of content mode to finish.
//
// Content mode fetches each row's topic page for its lead text while the sentence before it
// is spoken: the request for a row goes out right after the previous row's sentence (or the
// welcome) is queued, so at most one is in flight, in row order. Once the voice reports the
// previous sentence done, the row's lead is shown and its sentence queued at once,
// and the row is shown as the one being read. After two topic pages in a row could not be
// fetched at all, the rest of the broadcast reads its rows without leads and fetches nothing.
// List mode follows its one text by the voice's word events until the voice has finished it,
// showing each row as the voice reaches it.
//
// The broadcast belongs to `turn` (broadcast_turn.h): it ends at its next check once the
// turn may no longer go on, as after a stop, and a fetch under way is then dropped (nothing
// of it written or spoken). A broadcast whose turn may no longer go on when it begins (a
// newer press, or a stop since its own) says nothing at all, so that it cannot silence or
// follow the newer one, nor speak after the user asked for silence. Between two polls of
// the voice it sleeps until the voice reports a change, the flag or the turn changes, or
// the safety interval passes.
//
// It reads the rows rows_to_read (broadcast_filter.h) gives for `rules`; the rank numbers it
// says stay the list's.
void broadcast_thread(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn,
                      Ranking ranking, const BroadcastRules& rules = {});

// Starts broadcast_thread for `turn` on a detached worker thread. Both objects must outlive
// it; the program's do, since they live until the process ends. `ended`, when given, is
// called on that thread once the broadcast has ended and no longer touches either object
// (at once when no thread could be started), so that a caller with shorter-lived objects
// can wait. The broadcast reads by `rules`, which it keeps a copy of.
void start_broadcast_thread(HotSearchControls& controls, SpeechEngine& engine, BroadcastTurn turn,
                            Ranking ranking, std::function<void()> ended = {},
                            BroadcastRules rules = {});

// Runs `speak`, a test speech that silences the voice, applies the controls and queues its
// text, as one step against the broadcasts: none hands the voice a sentence in between, and
// one that was about to waits for the test text to end, as it waits for its own sentences.
void speak_beside_broadcasts(const std::function<void()>& speak);

// 停止: every broadcast ends at its next check (stop_broadcasts), then `engine`, when given,
// is silenced. In that order a sentence a broadcast hands the voice at that moment is
// either silenced with the rest or taken back by the broadcast itself, so nothing of a
// broadcast is heard after it.
void stop_broadcast(SpeechEngine* engine);

// How many broadcast threads have been started and have not ended yet.
int broadcasts_running();

// Whether content mode fetches a row's topic page while the sentence before it is spoken
// (true, the program's way) or only once the voice has finished it, in line, as a benchmark
// compares; returns the previous setting. Read once by each broadcast as it begins.
bool set_fetch_ahead(bool ahead);

}  // namespace sorvane
