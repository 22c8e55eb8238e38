// Small helpers for driving the speech objects by name in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/sapi/sapi.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_audio.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_texts.h"

namespace sorvane::platform::sapi::testing {

namespace com = sorvane::platform::com;

// The shared test support, by the names the speech tests use.
using sorvane::testing::eventually;
using sorvane::testing::FakeDevice;
using sorvane::testing::LogCapture;
using sorvane::testing::NoDevice;
using sorvane::testing::ScopedDeviceOpener;
using sorvane::testing::u16;

// Initialises the object model on the test's thread and registers the speech classes.
class SapiTest : public ::testing::Test {
protected:
    // A fixture that overrides this has to call it before creating objects, as create() finds
    // classes by the names registered here.
    void SetUp() override {
        com::initialize();
        register_classes();
    }
    // Runs after the test body has returned, so references held in its locals are already gone.
    void TearDown() override { com::uninitialize(); }
};

// A failure is recorded without ending the test, and the reference is returned as it stands.
inline com::ObjectRef create(const char* id) {
    com::ObjectRef o;
    EXPECT_EQ(com::create_object(id, com::ClassContext::all, o), com::Status::ok) << id;
    return o;
}

// A failed invoke goes unnoticed unless the caller passes `status`; otherwise only the returned
// value can reveal it.
inline com::Value call(const com::ObjectRef& o, std::string_view name,
                       std::vector<com::Value> args = {}, com::Status* status = nullptr) {
    com::Value result;
    const com::Status s = o->invoke(name, com::InvokeKind::method, args, result);
    if (status) *status = s;
    return result;
}

// The status is dropped, so a failed read shows only in the value.
inline com::Value get(const com::ObjectRef& o, std::string_view name,
                      std::vector<com::Value> args = {}) {
    com::Value result;
    o->invoke(name, com::InvokeKind::property_get, args, result);
    return result;
}

// Unlike get(), hands back the status, which is the only sign that a property refused the value.
inline com::Status put(const com::ObjectRef& o, std::string_view name, com::Value value) {
    com::Value result;
    std::vector<com::Value> args{std::move(value)};
    return o->invoke(name, com::InvokeKind::property_put, args, result);
}

// A value that is not an int32 gives -999, so a check such as RunningState == 1 fails with a
// telling number instead of dereferencing nothing.
inline int get_int(const com::ObjectRef& o, std::string_view name) {
    const com::Value v = get(o, name);
    return v.as_int32() ? *v.as_int32() : -999;
}

// Empty text can also mean that the property held no string.
inline std::u16string get_text(const com::ObjectRef& o, std::string_view name) {
    const com::Value v = get(o, name);
    return v.as_string() ? *v.as_string() : u"";
}

// Null when the value holds no object; the helpers above dereference their object unchecked.
inline com::ObjectRef as_object(const com::Value& v) {
    return v.as_object() ? *v.as_object() : nullptr;
}

// The -999 fallback is negative, so it also fails checks like "stream number > 0".
inline int as_int(const com::Value& v) {
    return v.as_int32() ? *v.as_int32() : -999;
}

}  // namespace sorvane::platform::sapi::testing
