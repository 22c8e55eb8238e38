// A topic link from arbitrary page text through to the double-click check: the ranking's
// pattern matches '<a href="/weibo' up to '&Refer=' on one line, the retrieval puts the
// origin in place of '<a href="' (every one of them, as it replaces), the list shows the
// title and keeps the link in its cell as UTF-16, and a double-click hands the link to the
// system only when it passes the check. Whatever the page holds, a link that passes names
// the origin's scheme, host and port: a page cannot send the double-click elsewhere.
#include <QString>
#include <QUrl>

#include "app/topic_link.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "hotsearch/retrieval.h"
#include "platform/codepage/codepage.h"
#include "text/text.h"

using namespace sorvane;

namespace {

struct Origin {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
};
constexpr Origin kOrigins[] = {{"https://s.weibo.com", "https", "s.weibo.com", -1},
                               {"http://127.0.0.1:8080", "http", "127.0.0.1", 8080}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::check;
    fuzz::FuzzInput input(data, size);
    const Origin& origin = kOrigins[input.flag() ? 1 : 0];
    // What the pattern's ".*" took: anything but a line feed.
    Text middle(input.rest());
    for (char& c : middle)
        if (c == '\n') c = ' ';
    const Text match = text_concat({"<a href=\"/weibo", middle, "&Refer="});
    const Text link = text_replace(match, "<a href=\"", origin.text, 1, {}, true);
    check(link.starts_with(text_concat({origin.text, "/weibo"})));

    const Text title = topic_title(link, origin.text);
    check(title.find('#') == Text::npos);

    const std::u16string units = platform::codepage::to_utf16(platform::codepage::kGbk, link);
    const QUrl url =
        link_of_cell(QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())));
    if (!is_web_link(url)) return 0;
    check(url.scheme() == QLatin1String(origin.scheme));
    check(url.host() == QLatin1String(origin.host));
    check(url.port() == origin.port);
    check(url.userInfo().isEmpty());
    return 0;
}
