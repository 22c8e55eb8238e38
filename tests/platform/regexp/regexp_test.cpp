#include "platform/regexp/regexp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/platform/regexp/property.h"
#include "tests/support/class_override.h"

namespace sorvane::platform::regexp {
namespace {

using com::InvokeKind;
using com::ObjectRef;
using com::Status;
using com::Value;

Status put(const ObjectRef& o, const char* name, Value v) {
    Value r;
    const Value args[] = {std::move(v)};
    return o->invoke(name, InvokeKind::property_put, args, r);
}

using testing::get;

struct Options {
    bool ignore_case = false;
    bool global = true;
    bool multiline = false;
};

ObjectRef configured(const std::u16string& pattern, Options options = {},
                     const Limits& limits = {}) {
    ObjectRef re = make_regexp(limits);
    EXPECT_EQ(put(re, "Pattern", Value(pattern)), Status::ok);
    EXPECT_EQ(put(re, "IgnoreCase", Value(options.ignore_case)), Status::ok);
    EXPECT_EQ(put(re, "Global", Value(options.global)), Status::ok);
    EXPECT_EQ(put(re, "Multiline", Value(options.multiline)), Status::ok);
    return re;
}

// Runs Execute; nullopt when it fails, otherwise "value@index" for every match.
std::optional<std::vector<std::u16string>> matches(const ObjectRef& re,
                                                   const std::u16string& text) {
    Value r;
    const Value args[] = {Value(text)};
    if (re->invoke("Execute", InvokeKind::method, args, r) != Status::ok) return std::nullopt;
    const ObjectRef collection = *r.as_object();
    std::vector<std::u16string> out;
    const int n = *get(collection, "Count").as_int32();
    for (int i = 0; i < n; ++i) {
        const Value item = get(collection, "Item", {Value(i)});
        const ObjectRef match = *item.as_object();
        const int first = *get(match, "FirstIndex").as_int32();
        const int length = *get(match, "Length").as_int32();
        const std::u16string value = *get(match, "Value").as_string();
        EXPECT_EQ(static_cast<int>(value.size()), length);
        std::u16string index;
        for (char c : std::to_string(first)) index += static_cast<char16_t>(c);
        out.push_back(value + u"@" + index);
    }
    return out;
}

using Found = std::vector<std::u16string>;

struct MatchCase {
    const char16_t* pattern;
    const char16_t* text;
    Options options;
    std::optional<Found> expected;
};

TEST(RegExp, FollowsTheScriptingSyntax) {
    const MatchCase cases[] = {
        {u"a href", u"<A HREF>", {.ignore_case = true}, Found{u"A HREF@1"}},
        {u"a href", u"<A HREF>", {}, Found{}},                      // case counts by default
        {u"a.*b", u"a1b\na2b b", {}, Found{u"a1b@0", u"a2b b@4"}},  // dot stops at line feed
        {u"a.b", u"a\rb", {}, Found{u"a\rb@0"}},                    // but takes a return
        {u"<a.*c", u"<a c <a c\n<a c", {}, Found{u"<a c <a c@0", u"<a c@10"}},  // greedy
        {u"<.+?>", u"<b><i>", {}, Found{u"<b>@0", u"<i>@3"}},                   // lazy
        {u"<.+?>", u"<b><i>", {.global = false}, Found{u"<b>@0"}},              // first only
        {u"热.", u"微博热搜榜", {}, Found{u"热搜@2"}},         // dot is one character
        {u".", u"😀", {}, Found{u"😀@0"}},                       // a pair is one character
        {u"\\w+", u"ab热_9", {}, Found{u"ab@0", u"_9@3"}},     // \w is ASCII only
        {u"\\u70ed", u"微博热搜", {}, Found{u"热@2"}},         // \u escape
        {u"^b", u"a\nb", {}, Found{}},                         // ^ at start only
        {u"^b", u"a\nb", {.multiline = true}, Found{u"b@2"}},  // or at each line
        {u"a$", u"a\n", {}, Found{}},                          // $ at the very end only
        {u"a$", u"a\na", {.multiline = true}, Found{u"a@0", u"a@2"}},
        {u"x*", u"ab", {}, Found{u"@0", u"@1", u"@2"}},  // empty matches move on
        {u"(a)|b\\1", u"b", {}, Found{u"b@0"}},          // unset back reference
        {u"[]a", u"a", {}, Found{}},                     // empty class matches nothing
        {u"(", u"(", {}, std::nullopt},                  // does not compile
        {u"a{2,1}", u"aa", {}, std::nullopt},            //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        const auto got = matches(configured(c.pattern, c.options), c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

TEST(RegExp, SubMatchesGiveEmptyTextForGroupsThatTookNoPart) {
    const ObjectRef re = configured(u"(a)|(b)");
    Value r;
    const Value args[] = {Value(u"b")};
    ASSERT_EQ(re->invoke("Execute", InvokeKind::method, args, r), Status::ok);
    const ObjectRef match = *get(*r.as_object(), "Item", {Value(0)}).as_object();
    const ObjectRef subs = *get(match, "SubMatches").as_object();
    EXPECT_EQ(*get(subs, "Count").as_int32(), 2);
    EXPECT_EQ(*get(subs, "Item", {Value(0)}).as_string(), u"");
    EXPECT_EQ(*get(subs, "Item", {Value(1)}).as_string(), u"b");
    EXPECT_TRUE(get(subs, "Item", {Value(2)}).is_empty());  // out of range fails
    EXPECT_TRUE(get(*r.as_object(), "Item", {Value(1)}).is_empty());
    EXPECT_TRUE(get(*r.as_object(), "Item", {Value(-1)}).is_empty());
}

struct ReplaceCase {
    const char16_t* pattern;
    const char16_t* replacement;
    bool global;
    const char16_t* expected;
};

TEST(RegExp, ReplaceExpandsTemplates) {
    const ReplaceCase cases[] = {
        {u"(\\w+)@(\\w+)", u"$2 at $1", true, u"[y at x] [b at a]"},
        {u"(\\w+)@(\\w+)", u"$2 at $1", false, u"[y at x] [a@b]"},  // first only
        {u"@", u"<$&$$>", true, u"[x<@$>y] [a<@$>b]"},              // whole match, dollar
        {u"x@y", u"$`|$'", true, u"[[|] [a@b]] [a@b]"},             // before and after
        {u"(x)", u"$3$0$", true, u"[$3$0$@y] [a@b]"},               // no such group: literal
        {u"(x)", u"$10", true, u"[x0@y] [a@b]"},                    // one digit if no 10th
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        const ObjectRef re = configured(c.pattern, {.global = c.global});
        Value r;
        const Value args[] = {Value(u"[x@y] [a@b]"), Value(c.replacement)};
        ASSERT_EQ(re->invoke("Replace", InvokeKind::method, args, r), Status::ok);
        EXPECT_EQ(*r.as_string(), c.expected);
    }
}

TEST(RegExp, TestIgnoresGlobalAndFailsOnBadPattern) {
    Value r;
    const Value args[] = {Value(u"xxab")};
    ASSERT_EQ(configured(u"ab")->invoke("Test", InvokeKind::method, args, r), Status::ok);
    EXPECT_TRUE(*r.as_boolean());
    EXPECT_EQ(configured(u"a)")->invoke("Test", InvokeKind::method, args, r), Status::failed);
}

TEST(RegExp, OptionChangesTakeEffect) {
    const ObjectRef re = configured(u"A");
    EXPECT_EQ(*matches(re, u"a"), Found{});
    put(re, "IgnoreCase", Value(true));  // the compiled pattern must not be reused
    EXPECT_EQ(*matches(re, u"a"), Found{u"a@0"});
    put(re, "Pattern", Value(u"b"));
    EXPECT_EQ(*matches(re, u"ab"), Found{u"b@1"});
    EXPECT_EQ(*get(re, "Pattern").as_string(), u"b");
    EXPECT_TRUE(*get(re, "IgnoreCase").as_boolean());
}

TEST(RegExp, RunawayBacktrackingFailsInsteadOfHanging) {
    // Exponential in the length of the run of "a"s when nothing stops it.
    const std::u16string text = std::u16string(40, u'a') + u"!";
    EXPECT_FALSE(matches(configured(u"^(a|a)+$"), text).has_value());
    EXPECT_FALSE(matches(configured(u"^(a+)+$"), text).has_value());
    // A lower limit stops it sooner; the same pattern on a short text still works.
    Limits tight;
    tight.match_limit = 1000;
    EXPECT_FALSE(matches(configured(u"^(\\w+\\s?)*$", {}, tight), text).has_value());
    EXPECT_EQ(*matches(configured(u"^(a+)+$"), u"aaa"), Found{u"aaa@0"});
}

// Compiled patterns are shared between objects and threads, keyed by pattern and options;
// the matching limits stay each object's own.
TEST(RegExp, SharedCompiledPatternsKeepEachObjectsOptionsAndLimits) {
    EXPECT_EQ(*matches(configured(u"A(b)"), u"ab Ab"), Found{u"Ab@3"});
    EXPECT_EQ(*matches(configured(u"A(b)", {.ignore_case = true}), u"ab Ab"),
              (Found{u"ab@0", u"Ab@3"}));
    EXPECT_EQ(*matches(configured(u"^x", {.multiline = true}), u"x\nx"), (Found{u"x@0", u"x@2"}));
    EXPECT_EQ(*matches(configured(u"^x"), u"x\nx"), Found{u"x@0"});

    // The same pattern on one thread under tight limits, then the default ones, then tight.
    const std::u16string text = std::u16string(18, u'a') + u"!";
    Limits tight;
    tight.match_limit = 1000;
    EXPECT_FALSE(matches(configured(u"^(a|aa)+$", {}, tight), text).has_value());
    EXPECT_EQ(*matches(configured(u"^(a|aa)+$"), text), Found{});
    EXPECT_FALSE(matches(configured(u"^(a|aa)+$", {}, tight), text).has_value());

    // Several threads running the same pattern at once each get their own matches.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            const std::u16string subject(static_cast<std::size_t>(t + 1) * 50, u'k');
            for (int i = 0; i < 50; ++i) {
                const auto found = matches(configured(u"k{10}"), subject);
                if (!found || found->size() != static_cast<std::size_t>(t + 1) * 5) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(RegExp, RegisteredUnderItsIdentifiers) {
    com::initialize();
    const sorvane::testing::ClassOverride registered(
        kProgId, sorvane::testing::ReplacedFactory{register_classes()});
    const std::string ids[] = {"VBScript.RegExp", "vbscript.regexp", std::string(kClassId)};
    for (const auto& id : ids) {
        ObjectRef o;
        EXPECT_EQ(com::create_object(id, com::ClassContext::all, o), Status::ok) << id;
        EXPECT_TRUE(o);
    }
    com::uninitialize();
}

}  // namespace
}  // namespace sorvane::platform::regexp
