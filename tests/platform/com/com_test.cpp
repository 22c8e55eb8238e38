/*
 * Drives the automation layer through its public calls: value conversion, member invocation, event
 * delivery, class registration and initialisation per thread. Table-driven tests run their rows
 * through the call under test, and where a row carries a value, same() compares kind and content
 * together. Sample is the object behind the invoke and event tests, and make_factory plants a name
 * in it so that the registry test can tell which factory ran. Tests built on ComTest start with
 * their thread initialised; the plain ones do not, which the last test depends on.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/class_override.h"
#include "tests/support/log_capture.h"

namespace sorvane::platform::com {
namespace {

// Initialises the model for the test's thread and checks the balance afterwards.
class ComTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs, so its
    // uninitialize() must cope with a thread whose depth is already zero.
    void SetUp() override { ASSERT_EQ(initialize(), Status::ok); }
    void TearDown() override {
        uninitialize();
        EXPECT_EQ(initialize_depth(), 0);
    }
};

// Kinds are compared first because the accessors below are dereferenced without a check. An int32
// 2 and a real 2.0 therefore differ, which lets the tables pin the kind of a result as well as its
// amount.
bool same(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ValueKind::empty:
            return true;
        case ValueKind::int32:
            return *a.as_int32() == *b.as_int32();
        case ValueKind::real:
            return *a.as_real() == *b.as_real();
        case ValueKind::boolean:
            return *a.as_boolean() == *b.as_boolean();
        case ValueKind::string:
            return *a.as_string() == *b.as_string();
        case ValueKind::object:
            return *a.as_object() == *b.as_object();
        case ValueKind::bytes:
            return *a.as_bytes() == *b.as_bytes();
    }
    // The switch has no default, so a new kind needs its own case; without one, two equal values
    // of that kind would end up here and compare as different.
    return false;
}

// An expected value of nullopt means the conversion must fail, which is not the same as succeeding
// with an empty Value.
struct ConvertCase {
    Value from;
    ValueKind to;
    std::optional<Value> expected;
};

TEST(Convert, FollowsAutomationCoercion) {
    // Half to even means 2.5 gives 2 and 3.5 gives 4, for text and doubles alike. 3e9 lies above
    // the int32 maximum of 2147483647. NaN needs its own row because it fails every ordered
    // comparison, so a check that rejects only "below minimum or above maximum" would let it
    // through. True becomes -1 as a number but "True" as text, so boolean to text must not go by
    // way of the number. With an empty target the value comes back unchanged, still a string.
    const ConvertCase cases[] = {
        {Value(u"5"), ValueKind::int32, Value(5)},         // decimal text to a number
        {Value(u" -12 "), ValueKind::int32, Value(-12)},   // surrounding spaces allowed
        {Value(u"2.5"), ValueKind::int32, Value(2)},       // half to even, down
        {Value(u"3.5"), ValueKind::int32, Value(4)},       // half to even, up
        {Value(u"abc"), ValueKind::int32, std::nullopt},   // not a number
        {Value(u""), ValueKind::int32, std::nullopt},      // empty text is no number
        {Value(u"1e3"), ValueKind::real, Value(1000.0)},   // exponent
        {Value(u"0x10"), ValueKind::int32, std::nullopt},  // no hexadecimal
        {Value(u"五"), ValueKind::int32, std::nullopt},    // non-ASCII text
        {Value(-2.5), ValueKind::int32, Value(-2)},        // double rounds half to even
        {Value(2.7), ValueKind::int32, Value(3)},          // otherwise to nearest
        {Value(3e9), ValueKind::int32, std::nullopt},      // out of 32-bit range
        {Value(std::numeric_limits<double>::quiet_NaN()), ValueKind::int32, std::nullopt},
        {Value(7), ValueKind::string, Value(u"7")},                // number to text
        {Value(0.25), ValueKind::string, Value(u"0.25")},          // double to text, no locale
        {Value(true), ValueKind::int32, Value(-1)},                // automation true is -1
        {Value(false), ValueKind::real, Value(0.0)},               //
        {Value(true), ValueKind::string, Value(u"True")},          //
        {Value(u"false"), ValueKind::boolean, Value(false)},       // keyword, any case
        {Value(u"TRUE"), ValueKind::boolean, Value(true)},         //
        {Value(u"0"), ValueKind::boolean, Value(false)},           // numeric text to boolean
        {Value(u"yes"), ValueKind::boolean, std::nullopt},         // no other keywords
        {Value(2), ValueKind::boolean, Value(true)},               // non-zero is true
        {Value(), ValueKind::int32, Value(0)},                     // empty to the neutral value
        {Value(), ValueKind::string, Value(u"")},                  //
        {Value(), ValueKind::boolean, Value(false)},               //
        {Value(), ValueKind::object, std::nullopt},                // no empty object
        {Value(Bytes{1, 0, 2}), ValueKind::string, std::nullopt},  // bytes only to bytes
        {Value(Bytes{1, 0, 2}), ValueKind::bytes, Value(Bytes{1, 0, 2})},  // zeros kept
        {Value(u"x"), ValueKind::empty, Value(u"x")},    // empty target takes anything
        {Value(u"x"), ValueKind::object, std::nullopt},  //
    };
    for (const auto& c : cases) {
        // The row index comes from pointer subtraction, so c has to stay a reference into cases; a
        // copy would have an unrelated address.
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        const auto got = convert(c.from, c.to);
        // Once both sides agree on having a value, a filled got guarantees that expected can be
        // dereferenced below. Being an ASSERT, a mismatch also ends the test, so later rows do not
        // run.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_TRUE(same(*got, *c.expected));
        }
    }
}

// An object with one member of each shape, recording what its handlers received.
class Sample : public DispatchObject {
public:
    // The putter for Name captures this, so the handlers are tied to this very instance; a copied
    // handler would go on writing to the original object's name_.
    Sample() {
        // The second parameter is marked optional, yet the handler may read a[1] even when the
        // caller passed one argument, because the omitted place arrives as an empty Value.
        method("Add", {{ValueKind::int32}, {ValueKind::int32, true}},
               [](std::span<const Value> a, Value& r) {
                   // An empty passed explicitly must also arrive as empty. Were it converted to
                   // int32 it would become 0, and Add(2, empty) would give 2 instead of 102.
                   const std::int32_t b = a[1].is_empty() ? 100 : *a[1].as_int32();
                   r = Value(*a[0].as_int32() + b);
                   return Status::ok;
               });
        method("Fail", {}, [](auto, Value& r) {
            r = Value(1);  // a failing member's partial result must not leak out
            return Status::failed;
        });
        // The return type is spelled out because a lambda that only throws would otherwise be
        // deduced to return void.
        method("Throw", {}, [](auto, Value&) -> Status { throw std::bad_alloc(); });
        // Getter and putter share one name and are told apart by the InvokeKind of the call. Both
        // are given the same mutex_, since the threaded test reads and writes the name
        // concurrently.
        locked_getter("Name", mutex_, name_);
        locked_putter("Name", ValueKind::string, mutex_, [this](const Value& v) {
            // The declared string kind is applied before the handler runs, so dereferencing
            // as_string() needs no check: a caller's 42 is already u"42" here.
            name_ = *v.as_string();
            return Status::ok;
        });
        // The predicate accepts 0 to 2. Putting 3 gives Status::failed and the stored level keeps
        // its former value.
        stored("Level", level_, [](int v) { return v >= 0 && v <= 2; });
        // A property that takes an argument: reading Item with 4.0 converts it to 4 first and
        // yields 40.
        getter("Item", {{ValueKind::int32}}, [](std::span<const Value> a, Value& r) {
            r = Value(*a[0].as_int32() * 10);
            return Status::ok;
        });
    }
    // Sends an event without arguments. A negative id makes CountingSink throw, which is how the
    // tests provoke a failing handler.
    void raise(int id) { fire(id, {}); }

private:
    std::mutex mutex_;
    std::u16string name_ = u"initial";
    // stored() is handed no mutex, unlike the Name pair, so the atomic is what makes concurrent
    // access to the level well defined.
    std::atomic<int> level_{1};
};

// The result is checked on failing rows too: an empty Value there demands that the call leaves
// nothing behind.
struct InvokeCase {
    const char* name;
    InvokeKind kind;
    std::vector<Value> arguments;
    Status status;
    Value result;
};

TEST_F(ComTest, InvokeConvertsArgumentsAndReportsFailures) {
    auto object = std::make_shared<Sample>();
    // All rows run against one object, so the order of the Level rows matters: it starts at 1, the
    // puts of 3 and "x" are refused, the read still gives 1, then 2.0 is accepted and read back as
    // 2. Add invoked as property_get is unknown_name, because the kind of call is part of finding
    // a member.
    const InvokeCase cases[] = {
        {"Add", InvokeKind::method, {Value(2), Value(3)}, Status::ok, Value(5)},
        {"aDD", InvokeKind::method, {Value(2), Value(3)}, Status::ok, Value(5)},  // any case
        {"Add", InvokeKind::method, {Value(u"2"), Value(3.0)}, Status::ok, Value(5)},
        {"Add", InvokeKind::method, {Value(2)}, Status::ok, Value(102)},  // optional left out
        {"Add", InvokeKind::method, {Value(2), Value()}, Status::ok, Value(102)},
        {"Add", InvokeKind::method, {}, Status::bad_argument_count, Value()},
        {"Add",
         InvokeKind::method,
         {Value(1), Value(2), Value(3)},
         Status::bad_argument_count,
         Value()},
        {"Add", InvokeKind::method, {Value(u"two"), Value(1)}, Status::type_mismatch, Value()},
        {"Add", InvokeKind::property_get, {Value(1)}, Status::unknown_name, Value()},
        {"Nope", InvokeKind::method, {}, Status::unknown_name, Value()},
        {"Fail", InvokeKind::method, {}, Status::failed, Value()},
        {"Throw", InvokeKind::method, {}, Status::failed, Value()},  // nothing escapes
        {"Item", InvokeKind::property_get, {Value(4.0)}, Status::ok, Value(40)},
        {"Name",
         InvokeKind::property_put,
         {Value(u"a"), Value(u"b")},
         Status::bad_argument_count,
         Value()},
        {"Name", InvokeKind::property_put, {Value(Bytes{})}, Status::type_mismatch, Value()},
        {"Level", InvokeKind::property_put, {Value(3)}, Status::failed, Value()},  // refused
        {"Level", InvokeKind::property_put, {Value(u"x")}, Status::type_mismatch, Value()},
        {"Level", InvokeKind::property_get, {}, Status::ok, Value(1)},  // refusals kept nothing
        {"Level", InvokeKind::property_put, {Value(2.0)}, Status::ok, Value()},
        {"Level", InvokeKind::property_get, {}, Status::ok, Value(2)},  // an accepted one kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with leftover text so that rows expecting an empty result prove that invoke
        // cleared it, rather than that nobody wrote to it.
        Value result(u"stale");
        EXPECT_EQ(object->invoke(c.name, c.kind, c.arguments, result), c.status);
        EXPECT_TRUE(same(result, c.result));
    }
}

TEST_F(ComTest, PropertyPutConvertsToTheDeclaredKind) {
    auto object = std::make_shared<Sample>();
    Value result;
    const Value value[] = {Value(42)};
    // A successful put must also clear result; the converted text is visible only through the get
    // that follows.
    ASSERT_EQ(object->invoke("name", InvokeKind::property_put, value, result), Status::ok);
    EXPECT_TRUE(result.is_empty());
    ASSERT_EQ(object->invoke("NAME", InvokeKind::property_get, {}, result), Status::ok);
    EXPECT_TRUE(same(result, Value(u"42")));
}

// The count is atomic because several threads deliver to one sink at once. The throw comes before
// the increment, so a failed delivery is not counted.
class CountingSink : public EventSink {
public:
    void on_event(int id, std::span<const Value>) override {
        if (id < 0) throw std::bad_alloc();
        count.fetch_add(1);
    }
    std::atomic<int> count{0};
};

TEST_F(ComTest, EventsReachCurrentSubscribersOnly) {
    auto object = std::make_shared<Sample>();
    auto a = std::make_shared<CountingSink>();
    auto b = std::make_shared<CountingSink>();
    const auto ca = object->advise(a);
    const auto cb = object->advise(b);
    // Guards the dereferences of both cookies below; advise returns no cookie when it refuses a
    // sink, as with the null one.
    ASSERT_TRUE(ca && cb);
    EXPECT_NE(*ca, *cb);
    EXPECT_FALSE(object->advise(nullptr));

    object->raise(1);
    EXPECT_TRUE(object->unadvise(*ca));
    EXPECT_FALSE(object->unadvise(*ca));  // a cookie ends once
    object->raise(-1);                    // a throwing sink is contained
    object->raise(2);
    // a received event 1 and was then removed. b received 1 and 2; event -1 threw before counting,
    // and the throw did not end b's subscription.
    EXPECT_EQ(a->count.load(), 1);
    EXPECT_EQ(b->count.load(), 2);
}

// A member, a factory or an event handler that throws fails only its own call, and leaves a
// line naming what failed: no failure vanishes.
TEST_F(ComTest, ThrowingCallbacksFailTheirCallAndAreLogged) {
    // Has to exist before the first provoked failure. The captured warnings are compared as a
    // whole list, so an additional warning or a different order fails the test as well.
    sorvane::testing::LogCapture log;
    auto object = std::make_shared<Sample>();
    Value result;
    EXPECT_EQ(object->invoke("Throw", InvokeKind::method, {}, result), Status::failed);
    {
        const sorvane::testing::ClassOverride throwing(
            "Test.Throwing", "",
            [](ClassContext, ObjectRef&) -> Status { throw std::runtime_error("no room"); });
        ObjectRef created;
        EXPECT_EQ(create_object("Test.Throwing", ClassContext::all, created), Status::failed);
    }
    const auto sink = std::make_shared<CountingSink>();
    ASSERT_TRUE(object->advise(sink));
    object->raise(-1);
    // The tail of each line is the exception's what(). For std::bad_alloc that text is chosen by
    // the standard library in use, whereas "no room" is set above.
    EXPECT_EQ(
        log.take_warnings(),
        (std::vector<std::string>{"sorvane.automation: member Throw failed: std::bad_alloc",
                                  "sorvane.automation: creating Test.Throwing failed: no room",
                                  "sorvane.automation: an event handler failed: std::bad_alloc"}));
}

// The worker threads never call initialize(), so advising, raising and invoking must work without
// it; creating objects is what requires it.
TEST_F(ComTest, EventsAreSafeAcrossThreads) {
    auto object = std::make_shared<Sample>();
    auto sink = std::make_shared<CountingSink>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing by reference is sound because the threads are joined before object and sink go
        // out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                const auto cookie = object->advise(sink);
                object->raise(1);
                Value r;
                const Value v[] = {Value(u"n")};
                object->invoke("Name", InvokeKind::property_put, v, r);
                object->invoke("Name", InvokeKind::property_get, {}, r);
                if (cookie) object->unadvise(*cookie);
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads raising 500 times give at least 2000. The total can be higher, since the same
    // sink is subscribed once per thread at a time and a raise may also reach the other threads'
    // subscriptions.
    EXPECT_GE(sink->count.load(), 2000);  // each raise saw at least its own subscription
}

// The name is captured by value because the factory is kept in the registry after this call
// returns. Each run builds a new Sample, so created objects share no state.
Factory make_factory(std::u16string name) {
    return [name](ClassContext, ObjectRef& created) {
        auto object = std::make_shared<Sample>();
        Value r;
        const Value v[] = {Value(name)};
        object->invoke("Name", InvokeKind::property_put, v, r);
        created = object;
        return Status::ok;
    };
}

std::u16string name_of(const ObjectRef& object) {
    Value r;
    if (!object || object->invoke("Name", InvokeKind::property_get, {}, r) != Status::ok)
        return u"<none>";
    return *r.as_string();
}

TEST_F(ComTest, RegistryCreatesByIdentifierOrClassIdAndRestores) {
    // register_class returns the factory it replaces, so a false result shows that the name was
    // free beforehand.
    EXPECT_FALSE(register_class("Test.Sample", "{11111111-2222-3333-4444-555555555555}",
                                make_factory(u"original")));
    ObjectRef created;
    ASSERT_EQ(create_object("test.SAMPLE", ClassContext::all, created), Status::ok);
    EXPECT_EQ(name_of(created), u"original");
    ASSERT_EQ(create_object("{11111111-2222-3333-4444-555555555555}", ClassContext::all, created),
              Status::ok);
    EXPECT_EQ(name_of(created), u"original");

    // Override, then put the saved factory back with no class id: both routes restored.
    Factory saved = register_class("Test.Sample", "", make_factory(u"override"));
    ASSERT_TRUE(saved);
    // Reaching the override through the class id shows that identifier and class id lead to the
    // same registration.
    ASSERT_EQ(create_object("{11111111-2222-3333-4444-555555555555}", ClassContext::all, created),
              Status::ok);
    EXPECT_EQ(name_of(created), u"override");
    register_class("Test.Sample", "", saved);
    ASSERT_EQ(create_object("Test.Sample", ClassContext::all, created), Status::ok);
    EXPECT_EQ(name_of(created), u"original");

    unregister_class("Test.Sample");
    // A second reference to the last created object, for checking after the failed creations that
    // created was not touched.
    ObjectRef kept = created;
    EXPECT_EQ(create_object("Test.Sample", ClassContext::all, created),
              Status::class_not_registered);
    EXPECT_EQ(create_object("{11111111-2222-3333-4444-555555555555}", ClassContext::all, created),
              Status::class_not_registered);
    EXPECT_EQ(created, kept);  // a failed creation leaves the out-parameter alone
    EXPECT_EQ(create_object("", ClassContext::all, created), Status::class_not_registered);
}

TEST_F(ComTest, FactoryFailuresAreResults) {
    struct Case {
        Factory factory;
        Status expected;
    };
    // A factory's own error status is passed on unchanged, whereas reporting ok without an object,
    // or throwing, both turn into Status::failed.
    const Case cases[] = {
        {[](ClassContext c, ObjectRef& o) {  // refuses all contexts but the narrower one
             if (c == ClassContext::all) return Status::invalid_argument;
             o = std::make_shared<Sample>();
             return Status::ok;
         },
         Status::invalid_argument},
        {[](ClassContext, ObjectRef&) { return Status::ok; }, Status::failed},  // no object
        {[](ClassContext, ObjectRef&) -> Status { throw std::bad_alloc(); }, Status::failed},
    };
    for (const auto& c : cases) {
        // Scoped to the loop body, so one row's override is destroyed before the next row installs
        // its own under the same name.
        const sorvane::testing::ClassOverride broken("Test.Broken", "", c.factory);
        ObjectRef created;
        EXPECT_EQ(create_object("Test.Broken", ClassContext::all, created), c.expected);
        EXPECT_FALSE(created);
    }
    // The context reaches the factory: the narrower one succeeds where "all" was refused.
    const sorvane::testing::ClassOverride broken("Test.Broken", "", cases[0].factory);
    ObjectRef created;
    EXPECT_EQ(create_object("Test.Broken", ClassContext::inproc_handler_local, created),
              Status::ok);
}

TEST(Initialize, CountsPerThreadAndInTotal) {
    // The total covers all threads, so it is compared with a baseline instead of with zero.
    const long before = total_initialize_depth();
    ObjectRef created;
    const sorvane::testing::ClassOverride plain("Test.Plain", "", make_factory(u"x"));
    // The class is registered at this point, so the status can only be about this thread's missing
    // initialisation. Registering itself did not need it.
    EXPECT_EQ(create_object("Test.Plain", ClassContext::all, created), Status::not_initialized);

    std::thread other([&] {
        initialize();
        initialize();
        EXPECT_EQ(initialize_depth(), 2);
        EXPECT_EQ(total_initialize_depth(), before + 2);
        ObjectRef o;
        // The same class can be created here while the first thread was refused: registrations are
        // shared between threads, initialisation is not.
        EXPECT_EQ(create_object("Test.Plain", ClassContext::all, o), Status::ok);
        uninitialize();
        uninitialize();
        uninitialize();  // one too many is ignored
        EXPECT_EQ(initialize_depth(), 0);
    });
    other.join();
    EXPECT_EQ(initialize_depth(), 0);
    // Three uninitialize() calls met two initialize() calls; had the surplus one been counted, the
    // total would now be before - 1.
    EXPECT_EQ(total_initialize_depth(), before);
}

}  // namespace
}  // namespace sorvane::platform::com
