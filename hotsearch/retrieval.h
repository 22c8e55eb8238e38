// The fetch button: fetches the ranking page, fills the hot-search list and starts a
// broadcast.
#pragma once

#include <functional>

#include "hotsearch/broadcast_filter.h"
#include "hotsearch/hot_search_controls.h"
#include "speech/speech_engine.h"

namespace sorvane {

// Runs on the user-interface thread. Empties the list, sets broadcast_active to 1, fetches
// the ranking page, makes the Ranking of one row per topic link in page order (its title,
// its absolute link), shows it in the list and starts a broadcast thread with it, also when
// nothing was found; returns it (empty for a press that listed nothing, was stopped or was
// ignored). The list is only told what to show, never read.
// A press stopped while it fetches (the pass, the ranking page or the JSON ranking) ends
// there: it lists nothing, its empty area says that it was stopped, and no broadcast starts.
//
// When the ranking page lists no topic (it could not be fetched, the visitor pass was
// refused, or it holds no topic link), the site's JSON ranking (side_ranking.h) is asked
// once and its rows make the Ranking the same way. Neither is asked again in that press.
//
// While the ranking is fetched the list's empty area says so and the controls are busy
// (HotSearchControls::set_busy); 停止, and every newer turn, ends the fetch
// (broadcast_may_go_on). The page request lets pending window messages be handled, so a
// second press of the fetch button can arrive while this one is still running. Such a
// press is ignored, and the list's empty area says that the ranking is still being
// fetched: handling it inside the running retrieval would show the inner press's list and
// then the outer one's over it, each with a broadcast of its own.
//
// `broadcast_ended` is handed to start_broadcast_thread; for an ignored or a stopped press,
// which starts no broadcast, it is called at once.
//
// The ranking page is fetched through the program's visitor pass (visitor_pass()). When the
// press yields no row, the list's empty area tells why, in a user's words: the service could
// not be reached, the visitor pass was refused, the answer was too large, the page held no
// topic, or the fetch was stopped; and what became of the JSON ranking when it was asked.
// fetch_page's message and the hosts go to the log only. An info line in sorvane.hotsearch
// names the source that filled the list and says when the ranking page came cut short.
//
// The broadcast reads by `rules` (broadcast_filter.h); without them it reads every row.
Ranking fetch_hot_search_list(HotSearchControls& controls, SpeechEngine& engine,
                              const BroadcastRules& rules,
                              std::function<void()> broadcast_ended = {});
Ranking fetch_hot_search_list(HotSearchControls& controls, SpeechEngine& engine,
                              std::function<void()> broadcast_ended = {});

// True while a press of the fetch button is inside fetch_hot_search_list, on the
// user-interface thread (where alone it is read): from the emptied list to the started
// broadcast thread, page request included.
bool retrieval_in_progress();

// The title of a topic link as the list shows it: the value of the link's "q" parameter
// after `origin` + "/weibo?q=" (up to the first "&", so the parameters the service puts
// before "&Refer=" stay out of it), URL-decoded from UTF-8 into GBK, every "#" removed.
// The empty text for a link that does not start that way.
Text topic_title(std::string_view link, std::string_view origin);

}  // namespace sorvane
