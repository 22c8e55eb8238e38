/*
 * Checks the functions that create automation objects, call their members and convert values
 * between GBK texts and UTF-16. Most tests go through Probe, a small class that the fixture
 * registers as "Test.Probe" and creates anew for each test, so arguments and results cross the
 * same calls a real object would see. The conversion tests take the code page functions as the
 * reference and compare against them over random and exhaustive input. The fixture also checks
 * that each test leaves the thread's initialisation depth at zero.
 */
#include "text/automation.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "platform/codepage/codepage.h"
#include "tests/support/class_override.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_texts.h"

namespace sorvane {
namespace {

namespace com = platform::com;
using com::Status;
using com::Value;
using com::ValueKind;

using testing::gbk;

// A class whose members show what arrived and give back results of every kind.
class Probe : public com::DispatchObject {
public:
    // The lists give the declared kind of each parameter. Echo and KindOf declare `empty`, which
    // lets an argument of any kind arrive unchanged. Join declares real kinds and dereferences
    // as_string() and as_int32() without a check, so it depends on arguments being converted
    // before the handler runs; only its third parameter is optional and is tested first.
    Probe() {
        method("Echo", {{ValueKind::empty}}, [](std::span<const Value> a, Value& r) {
            r = a[0];
            return Status::ok;
        });
        method("KindOf", {{ValueKind::empty}}, [](std::span<const Value> a, Value& r) {
            r = Value(static_cast<std::int32_t>(a[0].kind()));
            return Status::ok;
        });
        method("Join", {{ValueKind::string}, {ValueKind::int32}, {ValueKind::boolean, true}},
               [](std::span<const Value> a, Value& r) {
                   std::u16string s = *a[0].as_string();
                   s += u':';
                   for (char c : std::to_string(*a[1].as_int32())) s += static_cast<char16_t>(c);
                   if (!a[2].is_empty()) s += *a[2].as_boolean() ? u":T" : u":F";
                   r = Value(s);
                   return Status::ok;
               });
        // shared_from_this() needs an object already owned by a shared_ptr, so a Probe has to be
        // made with make_shared, as the factories here do.
        method("Self", {}, [this](auto, Value& r) {
            r = Value(shared_from_this());
            return Status::ok;
        });
        method("Fail", {}, [](auto, Value&) { return Status::failed; });
        getter("Count", {}, [](auto, Value& r) {
            r = Value(std::int32_t{7});
            return Status::ok;
        });
        getter("Flag", {}, [this](auto, Value& r) {
            r = Value(flag_);
            return Status::ok;
        });
        putter("Flag", ValueKind::boolean, [this](std::span<const Value> a, Value&) {
            flag_ = *a[0].as_boolean();
            return Status::ok;
        });
    }

private:
    bool flag_ = false;
};

class AutomationTest : public ::testing::Test {
protected:
    // The order matters: create() fails on a thread that is not initialised, and the class must be
    // registered before it can be found by name.
    void SetUp() override {
        com::initialize();
        probe_class_.emplace("Test.Probe", "{0000AAAA-0000-0000-0000-000000000001}",
                             [](com::ClassContext, com::ObjectRef& o) {
                                 o = std::make_shared<Probe>();
                                 return Status::ok;
                             });
        ASSERT_TRUE(create(probe, "Test.Probe"));
    }
    // Undoes SetUp in reverse: the object first, then its class, then the initialisation. A depth
    // other than 0 means that the test left an unpaired initialize behind.
    void TearDown() override {
        release(probe);
        probe_class_.reset();
        com::uninitialize();
        EXPECT_EQ(com::initialize_depth(), 0);
    }

    AutomationObject probe;
    // Optional so that the registration can begin in SetUp and end in TearDown, before
    // uninitialize, and not when the fixture is destroyed.
    std::optional<testing::ClassOverride> probe_class_;
};

TEST_F(AutomationTest, CreatesByIdentifierAndKeepsTheOldObjectOnFailure) {
    AutomationObject holder;
    // The name and, below, the class identifier are found although their case differs from the
    // registered spelling.
    EXPECT_TRUE(create(holder, "test.probe"));
    // Keeping this reference holds the first object alive, so the second cannot be given the same
    // address and make the comparison fail by chance.
    const com::ObjectRef first = holder.object();
    EXPECT_TRUE(create(holder, "{0000aaaa-0000-0000-0000-000000000001}"));
    EXPECT_NE(holder.object(), first);  // a new object replaced the old one
    const com::ObjectRef second = holder.object();
    EXPECT_FALSE(create(holder, "Test.Nothing"));
    EXPECT_EQ(holder.object(), second);
    EXPECT_FALSE(create(holder, ""));
    EXPECT_EQ(holder.object(), second);
}

TEST_F(AutomationTest, RetriesTheNarrowerContextOnInvalidArgument) {
    // Declared before the overrides because both factories write to it through a reference.
    std::vector<com::ClassContext> seen;
    const testing::ClassOverride picky("Test.Picky", "",
                                       [&seen](com::ClassContext c, com::ObjectRef& o) {
                                           seen.push_back(c);
                                           if (c == com::ClassContext::all)
                                               return Status::invalid_argument;
                                           o = std::make_shared<Probe>();
                                           return Status::ok;
                                       });
    AutomationObject holder;
    EXPECT_TRUE(create(holder, "Test.Picky"));
    EXPECT_EQ(seen, (std::vector{com::ClassContext::all, com::ClassContext::inproc_handler_local}));
    // Other refusals are not retried.
    seen.clear();
    // Registered over the same name while `picky` still exists. The newer registration answers:
    // `picky` would have let the create below succeed on its second try.
    const testing::ClassOverride refusing("Test.Picky", "",
                                          [&seen](com::ClassContext c, com::ObjectRef&) {
                                              seen.push_back(c);
                                              return Status::failed;
                                          });
    EXPECT_FALSE(create(holder, "Test.Picky"));
    EXPECT_EQ(seen.size(), 1u);
}

TEST(AutomationCreate, NeedsAnInitialisedThread) {
    // With a depth left over from elsewhere, the refusal expected below would not come from the
    // missing initialisation.
    ASSERT_EQ(com::initialize_depth(), 0);
    const testing::ClassOverride plain("Test.Plain", "", [](com::ClassContext, com::ObjectRef& o) {
        o = std::make_shared<Probe>();
        return Status::ok;
    });
    AutomationObject holder;
    EXPECT_FALSE(create(holder, "Test.Plain"));
}

TEST_F(AutomationTest, ArgumentsArriveAsTheirAutomationKinds) {
    const AutomationObject other = call_object(probe, "Self");
    AutomationValue text;
    text.set(gbk(u"热搜"));
    const AutomationValue nothing;
    struct Case {
        AutomationArgument argument;
        ValueKind kind;
    };
    // The first row matters because a string literal could also convert to bool under the language
    // rules; it has to arrive as text. The 64-bit rows part by value: 5 fits an int32, while 1 <<
    // 40 is 1099511627776, beyond 2147483647, and becomes a real.
    const Case cases[] = {
        {"abc", ValueKind::string},
        {Text("x"), ValueKind::string},
        {std::string_view("x"), ValueKind::string},
        {5, ValueKind::int32},
        {std::int64_t{5}, ValueKind::int32},
        {std::int64_t{1} << 40, ValueKind::real},  // too wide for 32 bits
        {2.5, ValueKind::real},
        {true, ValueKind::boolean},
        {other, ValueKind::object},
        {ByteArray{0, 1, 0}, ValueKind::bytes},
        {text, ValueKind::string},
        {nothing, ValueKind::empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        // KindOf returns the number of the kind it received, so the comparison is between
        // enumerator values carried as doubles.
        EXPECT_EQ(call_number(probe, "KindOf", {c.argument}), static_cast<double>(c.kind));
    }
}

TEST_F(AutomationTest, TextsConvertBetweenGbkAndUtf16) {
    AutomationValue value;
    value.set(gbk(u"微博热搜"));
    EXPECT_EQ(*value.value().as_string(), u"微博热搜");
    // A round trip: GBK to UTF-16 on the way in, back to GBK on the way out.
    EXPECT_EQ(call_text(probe, "Echo", gbk(u"热搜 hot")), gbk(u"热搜 hot"));
    // Arguments in order, converted to the declared kinds; the optional one left out.
    EXPECT_EQ(call_text(probe, "Join", "a", "12"), "a:12");
    EXPECT_EQ(call_text(probe, "Join", {"a", 3.0, true}), "a:3:T");
    // Characters GBK cannot hold come back as its default character.
    EXPECT_EQ(call_text(probe, "Echo", Value(u"😀x")), "?x");
    // A text holds no zero byte: a zero character ends the result.
    EXPECT_EQ(call_text(probe, "Echo", Value(std::u16string(u"ab\0cd", 5))), "ab");
}

// The ASCII shortcut of the conversion must split texts only where the whole-text
// conversion would see a character boundary, including after stray and cut-off bytes.
TEST(AutomationValueTest, ConvertsLikeTheCodePageOnRandomBytes) {
    // Picked around the edges of GBK, where lead bytes run from 0x81 to 0xFE. 0x40, 0x41 and 0x7E
    // are ASCII alone but can also be the second byte of a character; 0x20 and 0x7F cannot; 0x80
    // and 0xFF cannot lead one.
    const unsigned char alphabet[] = {0x20, 0x40, 0x41, 0x7E, 0x7F, 0x80,
                                      0x81, 0xA1, 0xC8, 0xD2, 0xFE, 0xFF};
    // The fixed seed gives the same texts on each run, so a failure can be repeated. Lengths run
    // from 0 to 11 bytes.
    std::mt19937 random(4);
    for (int round = 0; round < 2000; ++round) {
        Text text(random() % 12, ' ');
        for (char& c : text) c = static_cast<char>(alphabet[random() % sizeof alphabet]);
        AutomationValue value;
        value.set(text);
        ASSERT_EQ(*value.value().as_string(), platform::codepage::to_utf16(936, text))
            << ::testing::PrintToString(text);
    }
}

TEST_F(AutomationTest, TextResultsConvertLikeTheCodePageOnRandomUnits) {
    // 0xD83D is a high surrogate and 0xDE00 and 0xDC00 are low ones, so random order yields whole
    // pairs as well as lone halves. There is no zero unit, because it would end the result early.
    const char16_t alphabet[] = {u'a',   u'\n',  0x80,   0xB7,   0x20AC, 0x0E01, 0x70ED,
                                 0x9FA5, 0xE000, 0xFFFD, 0xD83D, 0xDE00, 0xDC00, 0x3000};
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        std::u16string units(random() % 10, u' ');
        for (char16_t& u : units) u = alphabet[random() % std::size(alphabet)];
        ASSERT_EQ(call_text(probe, "Echo", Value(units)),
                  platform::codepage::from_utf16(936, units))
            << round;
    }
}

// Every character and every byte pair, one at a time, against the code page itself.
TEST_F(AutomationTest, EveryCharacterConvertsLikeTheCodePage) {
    // Starts at 1 because a zero unit ends the text. Lone surrogates are part of the range.
    for (unsigned u = 1; u < 0x10000; ++u) {
        const std::u16string unit(1, static_cast<char16_t>(u));
        ASSERT_EQ(call_text(probe, "Echo", Value(unit)), platform::codepage::from_utf16(936, unit))
            << std::hex << u;
    }
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        // For lead 0x80 the step of 0x100 ends the loop after one pass, which tests that byte
        // alone. Each lead from 0x81 to 0xFF runs through all 256 second bytes, valid or not.
        for (unsigned trail = 0x00; trail <= 0xFF; trail += (lead < 0x81 ? 0x100 : 1)) {
            Text bytes(1, static_cast<char>(lead));
            if (lead >= 0x81) bytes += static_cast<char>(trail);
            AutomationValue value;
            value.set(bytes);
            ASSERT_EQ(*value.value().as_string(), platform::codepage::to_utf16(936, bytes))
                << std::hex << lead << " " << trail;
        }
    }
}

TEST_F(AutomationTest, FailuresGiveTheEmptyResultOfEachKind) {
    const AutomationObject empty;
    struct Case {
        const char* what;
        const AutomationObject& holder;
        const char* name;
        std::vector<AutomationArgument> arguments;
    };
    // Each row is one way for a call to fail: no object, no such member, a text that is no number
    // for Join's int32, an argument to a method that takes none, and a handler that reports
    // failure.
    const Case cases[] = {
        {"empty holder", empty, "Echo", {"x"}},
        {"unknown member", probe, "Nope", {}},
        {"wrong argument", probe, "Join", {"a", "twelve"}},
        {"too many arguments", probe, "Self", {1}},
        {"failing member", probe, "Fail", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built once and handed to the automation_detail functions directly, so that every result
        // form sees the same argument list.
        const AutomationArguments a(c.arguments);
        EXPECT_EQ(automation_detail::call_text(c.holder, c.name, a), "");
        EXPECT_EQ(automation_detail::call_number(c.holder, c.name, a), 0.0);
        EXPECT_TRUE(is_empty(automation_detail::call_object(c.holder, c.name, a)));
        EXPECT_TRUE(automation_detail::call_value(c.holder, c.name, a).is_empty());
        EXPECT_FALSE(automation_detail::call(c.holder, c.name, a));
        EXPECT_EQ(automation_detail::get_text(c.holder, c.name, a), "");
        EXPECT_FALSE(automation_detail::get_bool(c.holder, c.name, a));
        EXPECT_TRUE(is_empty(automation_detail::get_object(c.holder, c.name, a)));
    }
    // Results that cannot take the requested kind.
    EXPECT_EQ(call_text(probe, "Self"), "");
    EXPECT_EQ(call_number(probe, "Echo", "abc"), 0.0);
    EXPECT_TRUE(is_empty(call_object(probe, "Echo", "abc")));
    EXPECT_FALSE(set(empty, "Flag", true));
    EXPECT_FALSE(set(probe, "Count", 1));  // read-only
    EXPECT_FALSE(set(probe, "Flag", ByteArray{1}));
}

TEST_F(AutomationTest, AnUnknownMemberIsADebugLineAndAFailingOneIsNot) {
    testing::LogCapture log;
    EXPECT_FALSE(call(probe, "Nope"));
    EXPECT_FALSE(call(probe, "Fail"));
    std::vector<std::string> lines;
    // Levels other than debug are folded into "other", and the whole list is compared, so an extra
    // line or a wrong level fails the test.
    for (const auto& line : log.take())
        lines.push_back((line.level == platform::log::Level::debug ? "debug " : "other ") +
                        line.category + ": " + line.message);
    EXPECT_EQ(lines,
              std::vector<std::string>{"debug sorvane.automation: an object has no member Nope"});
}

TEST_F(AutomationTest, MethodsAndPropertiesAreReachedEitherWay) {
    EXPECT_EQ(call_number(probe, "Count"), 7.0);        // a property through a call
    EXPECT_FALSE(is_empty(get_object(probe, "Self")));  // a method through a read
    EXPECT_TRUE(set(probe, "Flag", true));
    EXPECT_TRUE(get_bool(probe, "Flag"));
    EXPECT_EQ(get_text(probe, "Flag"), "True");
    // An automation boolean that is true reads as -1 when taken as a number, not as 1.
    EXPECT_EQ(get_number(probe, "Flag"), -1.0);
    EXPECT_TRUE(set(probe, "Flag", "0"));  // converted to the declared boolean
    EXPECT_FALSE(get_bool(probe, "Flag"));
}

TEST_F(AutomationTest, HoldersShareAndDropReferences) {
    AutomationObject copy;
    assign(copy, probe);
    EXPECT_EQ(copy.object(), probe.object());
    // One reference belongs to `probe` and one to `copy`; the assignment shares the object and
    // does not clone it.
    EXPECT_EQ(probe.object().use_count(), 2);
    release(copy);
    EXPECT_TRUE(is_empty(copy));
    EXPECT_EQ(probe.object().use_count(), 1);
    assign(copy, AutomationObject());
    EXPECT_TRUE(is_empty(copy));
}

TEST(AutomationValueTest, HoldsTextsBytesAndCopies) {
    AutomationValue v;
    EXPECT_TRUE(v.is_empty());
    EXPECT_EQ(v.to_text(), "");
    // The zero in the middle must survive: bytes are kept by length, unlike texts, which end at a
    // zero.
    v.set(ByteArray{'a', 0, 'b'});
    EXPECT_EQ(*v.value().as_bytes(), (ByteArray{'a', 0, 'b'}));
    EXPECT_EQ(v.to_text(), "");  // bytes have no text form
    v.set(gbk(u"热"));
    const AutomationValue c = v.copy();
    v.clear();
    EXPECT_TRUE(v.is_empty());
    EXPECT_EQ(c.to_text(), gbk(u"热"));
    // A stored zero has the text "0", which keeps it apart from an empty value, whose text is "".
    EXPECT_EQ(AutomationValue(Value(std::int32_t{0})).to_text(), "0");
}

}  // namespace
}  // namespace sorvane
