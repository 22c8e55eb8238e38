// Reading a property of a scripting object in the regexp tests: the value, or the empty
// value when the object is missing or the read fails.
#pragma once

#include <vector>

#include "platform/com/com.h"

namespace sorvane::platform::regexp::testing {

inline com::Value get(const com::ObjectRef& o, const char* name,
                      std::vector<com::Value> args = {}) {
    com::Value r;
    if (!o || o->invoke(name, com::InvokeKind::property_get, args, r) != com::Status::ok)
        return com::Value();
    return r;
}

}  // namespace sorvane::platform::regexp::testing
