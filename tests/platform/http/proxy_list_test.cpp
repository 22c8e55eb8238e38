#include "platform/http/proxy_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sorvane::platform::http {
namespace {

using Entries = std::vector<ProxyEntry>;

struct ListCase {
    std::u16string list;
    std::optional<Entries> entries;  // nullopt: the session is refused
    const char* why;
};

const ListCase kListCases[] = {
    {u"proxy1:8080", Entries{{"", "proxy1", 8080}}, "one entry for every scheme"},
    {u"proxy1", Entries{{"", "proxy1", 80}}, "port 80 when none is named"},
    {u"http=p:1;https=q:2", Entries{{"http", "p", 1}, {"https", "q", 2}}, "one per scheme"},
    {u"HTTP=http://P:3", Entries{{"http", "P", 3}}, "scheme and prefix in any case, host kept"},
    {u" a;;b\tc ", Entries{{"", "a", 80}, {"", "b", 80}, {"", "c", 80}},
     "';' and white space separate, empty entries are skipped"},
    {u"[::1]:81;[::2]", Entries{{"", "[::1]", 81}, {"", "[::2]", 80}}, "bracketed IPv6"},
    {u"", std::nullopt, "no entry at all"},
    {u"; ;", std::nullopt, "only separators"},
    {u"host:notaport", std::nullopt, "a port that is not a number"},
    {u"host:", std::nullopt, "an empty port"},
    {u"host:0", std::nullopt, "port 0"},
    {u"a@b:80", std::nullopt, "a host a URL could not carry"},
    {u"h:80\r\nX: y", std::nullopt, "a line break"},
    {std::u16string(u"h\xDC00", 2), std::nullopt, "an unpaired surrogate"},
};

TEST(ProxyList, ParsesEntriesOrRefusesTheWholeList) {
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(parse_proxy_list(c.list), c.entries);
    }
}

struct ChoiceCase {
    const char16_t* list;
    bool secure;
    const char* proxy;
    const char* why;
};

const ChoiceCase kChoiceCases[] = {
    {u"http=p:1;q:2", false, "http://p:1", "the entry for the scheme"},
    {u"http=p:1;q:2", true, "http://q:2", "else the entry for every scheme"},
    {u"q:2;https=s:3", true, "http://s:3", "an entry for the scheme wins wherever it stands"},
    {u"https=s:3", false, "", "no entry for a plain request: direct"},
};

TEST(ProxyList, EachRequestGoesThroughTheEntryForItsScheme) {
    for (const ChoiceCase& c : kChoiceCases) {
        SCOPED_TRACE(c.why);
        const auto entries = parse_proxy_list(c.list);
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(proxy_for(*entries, c.secure), c.proxy);
    }
    EXPECT_EQ(proxy_for({}, false), "");
}

}  // namespace
}  // namespace sorvane::platform::http
