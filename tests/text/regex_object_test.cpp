/*
 * Checks RegexObject, which runs a pattern over a GBK text and hands back matches, groups and
 * replacements. Each test calls Execute first and then reads the results of that run, with indexes
 * counted from 1 and out-of-range ones giving "". The later part runs the same cases twice, once
 * with the registered engine and once with a wrapper that offers only the scripting members, and
 * demands equal outcomes.
 */
#include "text/regex_object.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/regexp/regexp.h"
#include "tests/support/class_override.h"
#include "tests/support/test_texts.h"

namespace sorvane {
namespace {

namespace com = platform::com;

using testing::gbk;

class RegexObjectTest : public ::testing::Test {
protected:
    // The depth is noted before the test and compared in TearDown. RegexObjects are locals of the
    // test bodies, so they are gone by then and must have paired each initialisation they made.
    void SetUp() override {
        depth_before_ = com::total_initialize_depth();
        platform::regexp::register_classes();
    }
    void TearDown() override { EXPECT_EQ(com::total_initialize_depth(), depth_before_); }

    long depth_before_ = 0;
};

struct ExecuteCase {
    const char* what;
    Text pattern;
    Text text;
    bool case_sensitive;
    bool quote_marks;
    std::vector<Text> expected;  // every MatchText from 1 to MatchCount
};

TEST_F(RegexObjectTest, ExecuteCollectsTheMatches) {
    // In the dot-star row, "a1" has no b on its line, so only "a2b" and "a3b" match. In the link
    // row the greedy .* runs to the last "&Refer=" on the line and swallows two links in one
    // match; the line feed then starts a new one. With quote_marks on, the marker in a pattern
    // stands for a double quote.
    const ExecuteCase cases[] = {
        {"no match", "xyz", "abc", false, false, {}},
        {"case ignored by default", "a href", "<A HREF=x>", false, false, {"A HREF"}},
        {"case kept on request", "a href", "<A HREF=x>", true, false, {}},
        {"dot-star stops at a line feed", "a.*b", "a1\nb a2b\na3b", false, false, {"a2b", "a3b"}},
        {"two candidates on one line make one match",
         "<a href=\"/weibo.*&Refer=",
         "<a href=\"/weibo?q=1&Refer=top\"><a href=\"/weibo?q=2&Refer=top\">\n"
         "<a href=\"/weibo?q=3&Refer=top\">",
         false,
         false,
         {"<a href=\"/weibo?q=1&Refer=top\"><a href=\"/weibo?q=2&Refer=",
          "<a href=\"/weibo?q=3&Refer="}},
        {"a dot is one Chinese character",
         gbk(u"热."),
         gbk(u"微博热搜榜"),
         false,
         false,
         {gbk(u"热搜")}},
        {"multiline anchors", "^b", "a\nb", false, false, {"b"}},
        {"quote marks on", gbk(u"=#引号x#引号"), "a=\"x\"", false, true, {"=\"x\""}},
        {"quote marks off: taken literally",
         gbk(u"=#引号x"),
         gbk(u"=#引号x =\"x"),
         false,
         false,
         {gbk(u"=#引号x")}},
        {"quote marks off: no quote found", gbk(u"=#引号x"), "=\"x", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegexObject regex;
        ASSERT_TRUE(regex.Execute(
            c.pattern, c.text, {.case_sensitive = c.case_sensitive, .quote_marks = c.quote_marks}));
        std::vector<Text> got;
        for (int i = 1; i <= regex.MatchCount(); ++i) got.push_back(regex.MatchText(i));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(regex.MatchText(0), "");
        EXPECT_EQ(regex.MatchText(regex.MatchCount() + 1), "");
    }
}

TEST_F(RegexObjectTest, CharsetPatternFindsTheName) {
    // The optional [^\w] takes an opening quote if there is one, and the group then runs over
    // letters, digits, underscores and hyphens, so it stops at the closing quote. For
    // charset="UTF-8" the group is UTF-8, with its case kept.
    const char* pattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
    const struct {
        const char* page;
        const char* name;
    } cases[] = {
        {"<head><meta charset=utf-8></head>", "utf-8"},
        {"<meta charset=\"UTF-8\">", "UTF-8"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />", "gb2312"},
        {"<p>no meta</p>", ""},
        {"<meta\ncharset=utf-8>", ""},  // the tag may not break across lines
    };
    for (const auto& c : cases) {
        RegexObject regex;
        EXPECT_TRUE(regex.Execute(pattern, c.page));
        // Only the first group of the first match is read; a page without a match gives "", so no
        // separate check of MatchCount is needed.
        EXPECT_EQ(regex.SubMatchText(1, 1), c.name) << c.page;
    }
}

TEST_F(RegexObjectTest, GroupsOutOfRangeOrUnusedAreEmpty) {
    RegexObject regex;
    EXPECT_EQ(regex.SubMatchText(1, 1), "");  // before any Execute
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.SubMatchCount(), 0);
    // The first match is "b", through the second group, and the second is "a", through the first.
    // SubMatchCount is 2 because it counts the groups of the pattern, not those that took part.
    ASSERT_TRUE(regex.Execute("(a)|(b)", "b a"));
    EXPECT_EQ(regex.SubMatchCount(), 2);
    EXPECT_EQ(regex.SubMatchText(1, 1), "");  // took no part in the first match
    EXPECT_EQ(regex.SubMatchText(1, 2), "b");
    EXPECT_EQ(regex.SubMatchText(2, 1), "a");
    EXPECT_EQ(regex.SubMatchText(1, 3), "");
    EXPECT_EQ(regex.SubMatchText(1, 0), "");
    EXPECT_EQ(regex.SubMatchText(3, 1), "");
    ASSERT_TRUE(regex.Execute("(x)", "abc"));
    EXPECT_EQ(regex.SubMatchText(1, 1), "");  // no match at all
}

TEST_F(RegexObjectTest, FailuresGiveFalseAndAnEmptyCollection) {
    const struct {
        const char* what;
        Text pattern;
        Text text;
    } cases[] = {
        {"does not compile", "(a", "a"},
        {"runaway backtracking", "^(\\w+\\s?)*$", Text(40, 'a') + "!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegexObject regex;
        // A successful run first, so that there is a collection for the failing run to drop.
        ASSERT_TRUE(regex.Execute("a", "a"));
        EXPECT_FALSE(regex.Execute(c.pattern, c.text));
        EXPECT_TRUE(is_empty(regex.matches));  // the earlier collection is gone too
        EXPECT_EQ(regex.MatchCount(), 0);
        EXPECT_EQ(regex.MatchText(1), "");
    }
}

TEST_F(RegexObjectTest, ExecuteFailsWhenTheEngineCannotBeCreated) {
    RegexObject regex;
    {
        // The override lasts only for this block. The same object succeeds afterwards, so a failed
        // creation is not remembered and the next Execute tries again.
        const testing::ClassOverride missing(
            platform::regexp::kProgId, "",
            [](com::ClassContext, com::ObjectRef&) { return com::Status::class_not_registered; });
        EXPECT_FALSE(regex.Execute("a", "a"));
        EXPECT_EQ(regex.MatchCount(), 0);
        EXPECT_EQ(regex.GetPattern(), "");
    }
    EXPECT_TRUE(regex.Execute("a", "a"));
}

TEST_F(RegexObjectTest, ReplaceAndPatternUseTheLastRun) {
    RegexObject regex;
    EXPECT_EQ(regex.GetPattern(), "");
    ASSERT_TRUE(regex.Execute(gbk(u"(\\w+)@#引号"), gbk(u"a@\" 热 b@\""), {.quote_marks = true}));
    // GetPattern returns the pattern as it was run, with the marker already turned into a quote.
    EXPECT_EQ(regex.GetPattern(), "(\\w+)@\"");
    // Replace takes only the replacement and works on the pattern and text of the last Execute.
    // Both matches, a@" and b@", become their first group in brackets, and the text between them
    // stays.
    EXPECT_EQ(regex.Replace("[$1]"), gbk(u"[a] 热 [b]"));
}

TEST_F(RegexObjectTest, FieldsStartEmptyAndCopiesShareTheRun) {
    RegexObject regex;
    EXPECT_TRUE(is_empty(regex.engine));
    EXPECT_TRUE(is_empty(regex.matches));
    // `subject` starts as the integer 0, not as an empty value, so code that tests it for
    // emptiness before a run would be misled.
    EXPECT_EQ(*regex.subject.value().as_int32(), 0);

    ASSERT_TRUE(regex.Execute("\\d", "1 2"));
    // Both ways of copying are taken before the second Execute, so they keep the two matches and
    // the subject "1 2" of the first run.
    const std::unique_ptr<RegexObject> copy = regex.Copy();
    const RegexObject constructed(regex);
    ASSERT_TRUE(regex.Execute("\\d", "3"));  // replaces the original's run only
    EXPECT_EQ(regex.MatchCount(), 1);
    EXPECT_EQ(copy->MatchCount(), 2);
    EXPECT_EQ(copy->MatchText(2), "2");
    EXPECT_EQ(constructed.subject.to_text(), "1 2");
}

TEST_F(RegexObjectTest, EachObjectPairsItsInitialisationOnItsThread) {
    // A new thread starts at depth 0, so the counts are exact: one for each object, including the
    // copy-constructed one, and back to 0 when both leave the block.
    std::thread worker([] {
        EXPECT_EQ(com::initialize_depth(), 0);
        {
            RegexObject a;
            const RegexObject b(a);
            EXPECT_EQ(com::initialize_depth(), 2);
            EXPECT_TRUE(a.Execute("x", "x"));
        }
        EXPECT_EQ(com::initialize_depth(), 0);
    });
    // Joined before the test ends, so TearDown compares the depth after the worker's objects are
    // gone.
    worker.join();
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// The scripting object through its members only, as a stand-in that cannot run over GBK
// bytes: every Execute goes through UTF-16.
class MembersOnly : public com::Object {
public:
    MembersOnly() : real_(platform::regexp::make_regexp()) {}
    // Forwarding invoke() alone hides the real engine behind the general interface, leaving its
    // caller no other way in.
    com::Status invoke(std::string_view name, com::InvokeKind kind,
                       std::span<const com::Value> arguments, com::Value& result) override {
        return real_->invoke(name, kind, arguments, result);
    }

private:
    com::ObjectRef real_;
};

// Everything the object gives back after an Execute.
struct Outcome {
    bool executed = false;
    std::vector<Text> texts;  // MatchText 0 to MatchCount + 1
    Text subject;
    Text replaced;
    Text copy_first;
    // Defaulted, so a field added to the struct joins the comparison by itself.
    bool operator==(const Outcome&) const = default;
};

Outcome run(std::string_view pattern, std::string_view text, const RegexOptions& options) {
    Outcome out;
    RegexObject regex;
    out.executed = regex.Execute(pattern, text, options);
    // Goes one past each end on purpose: with two matches it stores four texts, the first and last
    // of which lie out of range. Without a match it still stores two.
    for (int i = 0; i <= regex.MatchCount() + 1; ++i) out.texts.push_back(regex.MatchText(i));
    out.subject = regex.subject.to_text();
    out.replaced = regex.Replace("[$&]");
    out.copy_first = regex.Copy()->MatchText(1);
    return out;
}

// The topic-link pattern and others that run over GBK bytes give what the same patterns
// give through UTF-16, over text whose characters end in the bytes of the pattern's letters
// or hold bytes that are no character; and every run reads as it does through the members.
TEST_F(RegexObjectTest, RunsOverGbkBytesGiveWhatUtf16Gives) {
    // One GBK character whose second byte is the letter R. Followed by "efer=", its bytes contain
    // "Refer=", but a match may not begin inside the character.
    const Text trail_r = "\xB0R";
    const Text row = "<a href=\"/weibo?q=%23" + trail_r + "efer=" + gbk(u"中文") +
                     "%23&Refer=top\" target=\"_blank\">" + gbk(u"热搜") + "</a>\n";
    // 0xFF cannot begin a GBK character. The zero byte is added as a separate string because a
    // literal converted from a pointer would end at it.
    const Text broken =
        "<a href=\"/weibo\xFF\x81&Refer=\x80\xA2\xA0<x" + std::string(1, '\0') + ">";
    const struct {
        const char* pattern;
        Text text;
        RegexOptions options;
    } cases[] = {
        {"<a href=\"/weibo.*&Refer=", row + row + "<A HREF=\"/WEIBO" + trail_r + "&Refer=", {}},
        {"<a href=\"/weibo.*&Refer=", row + row, {.case_sensitive = true, .global = false}},
        {"<a href=#引号/weibo.*?&Refer=", row, {.quote_marks = true}},
        {"<a href=\"/weibo.*&Refer=", broken, {}},
        {"<x.*", broken, {}},
        {"<a href", Text(), {}},
        // Patterns that run over UTF-16 read their matches without the objects too.
        {"<a href=\"/weibo[^\"]*&Refer=", row + row, {}},
        {"<x.", broken, {}},
        {"(<a) (href)", row, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // This run must come before the override below, which replaces the engine for the rest of
        // the pass and ends with it, so the next pass starts with the real engine again.
        const Outcome bytes = run(c.pattern, c.text, c.options);
        const testing::ClassOverride members_only(platform::regexp::kProgId,
                                                  platform::regexp::kClassId,
                                                  [](com::ClassContext, com::ObjectRef& created) {
                                                      created = std::make_shared<MembersOnly>();
                                                      return com::Status::ok;
                                                  });
        EXPECT_EQ(run(c.pattern, c.text, c.options), bytes);
        // Without this check, two runs that both failed would compare equal and pass.
        EXPECT_TRUE(bytes.executed);
    }
    // Two matches of the rows, and the collection itself reads as it does through UTF-16.
    RegexObject regex;
    ASSERT_TRUE(regex.Execute("<a href=\"/weibo.*&Refer=", row + row));
    EXPECT_EQ(regex.MatchCount(), 2);
    EXPECT_EQ(get_number(regex.matches, "Count"), 2);
    // The collection's Item counts from 0 while MatchText counts from 1, so Item 1 is the second
    // match.
    EXPECT_EQ(get_text(call_object(regex.matches, "Item", 1.0), "Value"), regex.MatchText(2));
}

}  // namespace
}  // namespace sorvane
