// A second place for a topic's lead: the topic's detail page on topic_detail_origin.
#pragma once

#include <string_view>

#include "site/service_request.h"
#include "text/text.h"

namespace sorvane {

// The lead of the topic titled `title` (GBK, as the list shows it) from its detail page, in
// GBK; the empty text when the page gives none or could not be fetched. Bounded like every
// request of the program; `stopped` ends it early.
//
// The request: GET topic_detail_origin() + "/topic/detail?q=" + the percent-encoded UTF-8
// of the title with every "#" removed, with fetch_page's fixed request headers and no
// cookie. An empty title asks nothing.
Text fetch_topic_detail_lead(const Text& title, const StopCheck& stopped = {});

// The lead a detail page (GBK, as fetch_page gives it) holds: the text of the last <dd>
// whose class is not "host-row", among the <dd> of the second <dl> inside the element whose
// id is "pl_topicband" (the first <dl> names the topic's category). Lists nested inside a
// <dd> are part of its text and are not counted. The text has its tags removed (a <br>,
// <p>, <div> or <li> as a space), its character entities decoded (named ones of HTML's
// core set and numeric ones; a character GBK lacks as "?"), every run of white space made
// one space and both ends trimmed, zero bytes dropped. The empty text when there is no such
// element, list or <dd>, and when the text is empty or "暂无" (none). Tags and attributes are read
// in any case, with any quotes and white space; an element left open ends with the page.
Text topic_detail_lead(std::string_view page);

}  // namespace sorvane
