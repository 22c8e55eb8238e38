// A class registration for the length of a scope: on destruction the factory that was
// registered under the identifier before is put back (class id and all), or the identifier
// is removed when there was none, so that no test leaves its fake behind for the next.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/com.h"

namespace sorvane::testing {

// What a registration already made replaced, as register_class and the register_classes
// functions of the platform return it.
struct ReplacedFactory {
    platform::com::Factory factory;
};

class ClassOverride {
public:
    // Registers `factory` under `prog_id` (and `class_id`, unless empty).
    ClassOverride(std::string_view prog_id, std::string_view class_id,
                  platform::com::Factory factory)
        : prog_id_(prog_id),
          previous_(platform::com::register_class(prog_id, class_id, std::move(factory))) {}
    // Takes over putting back what a registration already made under `prog_id` replaced.
    ClassOverride(std::string_view prog_id, ReplacedFactory replaced)
        : prog_id_(prog_id), previous_(std::move(replaced.factory)) {}

    ~ClassOverride() {
        if (previous_) {
            platform::com::register_class(prog_id_, "", std::move(previous_));
        } else {
            platform::com::unregister_class(prog_id_);
        }
    }
    ClassOverride(const ClassOverride&) = delete;
    ClassOverride& operator=(const ClassOverride&) = delete;

private:
    std::string prog_id_;
    platform::com::Factory previous_;
};

}  // namespace sorvane::testing
