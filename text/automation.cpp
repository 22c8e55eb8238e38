#include "text/automation.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/log/log.h"

namespace sorvane {
namespace {

namespace com = platform::com;
namespace log = platform::log;
namespace codepage = platform::codepage;

// Invokes a member, trying the other of method and property read when the object has no
// member of that name in the first kind. `result` is empty unless the call succeeded.
bool invoke(const AutomationObject& holder, std::string_view name, com::InvokeKind first,
            AutomationArguments arguments, com::Value& result) {
    result = com::Value();
    const com::ObjectRef& object = holder.object();
    if (!object) return false;
    try {
        std::vector<com::Value> copies;
        std::span<const com::Value> values;
        if (arguments.size() == 1) {
            values = std::span(&arguments[0].value(), 1);  // no copy of a long text
        } else {
            copies.reserve(arguments.size());
            for (const auto& a : arguments) copies.push_back(a.value());
            values = copies;
        }
        com::Status status = object->invoke(name, first, values, result);
        if (status == com::Status::unknown_name) {
            const auto second = first == com::InvokeKind::method ? com::InvokeKind::property_get
                                                                 : com::InvokeKind::method;
            status = object->invoke(name, second, values, result);
            // Not a failure of the object: a name it does not have, which only a developer
            // can mend.
            if (status == com::Status::unknown_name)
                log::debug(log::kAutomation, "an object has no member " + std::string(name));
        }
        if (status != com::Status::ok) {
            result = com::Value();
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Copying the arguments; the objects themselves report failures as results.
        log::warning_joined(log::kAutomation, {"calling ", name, " failed: out of memory"});
        result = com::Value();
        return false;
    }
}

// Texts go to objects as UTF-16 from the ANSI code page and come back into it.
std::u16string string_of(std::string_view text) {
    return codepage::to_utf16(codepage::kAnsiCodePage, text);
}

// A text holds no zero byte, so a text result ends at its first zero character.
Text text_of(std::u16string_view units) {
    return codepage::from_utf16_up_to_zero(codepage::kAnsiCodePage, units);
}

Text as_text(const com::Value& value) {
    try {
        if (const std::u16string* s = value.as_string()) return text_of(*s);
        const auto converted = com::convert(value, com::ValueKind::string);
        if (!converted) return {};
        return text_of(*converted->as_string());
    } catch (const std::bad_alloc&) {
        log::warning(log::kAutomation, "a text result was lost: out of memory");
        return {};
    }
}

double as_number(const com::Value& value) {
    const auto converted = com::convert(value, com::ValueKind::real);
    return converted ? *converted->as_real() : 0.0;
}

bool as_bool(const com::Value& value) {
    const auto converted = com::convert(value, com::ValueKind::boolean);
    return converted ? *converted->as_boolean() : false;
}

AutomationObject as_object(const com::Value& value) {
    const com::ObjectRef* object = value.as_object();
    return object ? AutomationObject(*object) : AutomationObject();
}

// The empty value that stands for a text or bytes that could not be held.
com::Value value_lost() {
    log::warning(log::kAutomation, "a value for an object was lost: out of memory");
    return com::Value();
}

}  // namespace

void AutomationValue::set(std::string_view text) {
    code_page_text_ = com::Value();
    try {
        value_ = com::Value(string_of(text));
    } catch (const std::bad_alloc&) {
        value_ = value_lost();
    }
}

void AutomationValue::set(const ByteArray& bytes) {
    code_page_text_ = com::Value();
    try {
        value_ = com::Value(com::Bytes(bytes));
    } catch (const std::bad_alloc&) {
        value_ = value_lost();
    }
}

void AutomationValue::set(ByteArray&& bytes) {
    code_page_text_ = com::Value();
    try {
        value_ = com::Value(com::Bytes(std::move(bytes)));
    } catch (const std::bad_alloc&) {
        value_ = value_lost();
    }
}

void AutomationValue::set_deferred(std::string_view text) {
    value_ = com::Value();
    code_page_text_ = com::Value();
    try {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        code_page_text_ = com::Value(com::Bytes(bytes, bytes + text.size()));  // one memcpy
    } catch (const std::bad_alloc&) {
        value_ = value_lost();
    }
}

const com::Value& AutomationValue::value() const {
    if (value_.is_empty() && !code_page_text_.is_empty()) {
        const com::Bytes& bytes = *code_page_text_.as_bytes();
        try {
            value_ = com::Value(string_of(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        } catch (const std::bad_alloc&) {
            value_ = value_lost();
        }
    }
    return value_;
}

Text AutomationValue::to_text() const {
    return as_text(value());
}

AutomationArgument::AutomationArgument(const char* text)
    : AutomationArgument(text ? std::string_view(text) : std::string_view()) {}

AutomationArgument::AutomationArgument(std::string_view text) {
    try {
        owned_ = com::Value(string_of(text));
    } catch (const std::bad_alloc&) {
        owned_ = value_lost();  // an empty argument the member will refuse or take as ""
    }
}

bool create(AutomationObject& holder, std::string_view identifier) {
    com::ObjectRef created;
    com::Status status = com::create_object(identifier, com::ClassContext::all, created);
    if (status == com::Status::invalid_argument)
        status = com::create_object(identifier, com::ClassContext::inproc_handler_local, created);
    if (status != com::Status::ok || !created) return false;
    // Objects of this model run as soon as they exist; there is no separate running state.
    holder.reset(std::move(created));
    return true;
}

void assign(AutomationObject& target, const AutomationObject& source) {
    target.reset(source.object());
}

void release(AutomationObject& holder) {
    holder.reset();
}

bool is_empty(const AutomationObject& holder) {
    return !holder.object();
}

bool set(const AutomationObject& holder, std::string_view property,
         const AutomationArgument& value) {
    const com::ObjectRef& object = holder.object();
    if (!object) return false;
    com::Value result;
    return object->invoke(property, com::InvokeKind::property_put, std::span(&value.value(), 1),
                          result) == com::Status::ok;
}

namespace {

constexpr com::InvokeKind kMethod = com::InvokeKind::method;
constexpr com::InvokeKind kGet = com::InvokeKind::property_get;

// What member `name` answers when invoked as `kind`, made into the caller's type by `as`;
// `failed` when the invocation fails.
template <class T>
T answer(const AutomationObject& h, std::string_view name, com::InvokeKind kind,
         AutomationArguments a, T (*as)(const com::Value&), T failed) {
    com::Value r;
    return invoke(h, name, kind, a, r) ? as(r) : failed;
}

// The answer as it is; the empty value when the invocation fails.
AutomationValue whole_answer(const AutomationObject& h, std::string_view name, com::InvokeKind kind,
                             AutomationArguments a) {
    com::Value r;
    invoke(h, name, kind, a, r);
    return AutomationValue(std::move(r));
}

}  // namespace

namespace automation_detail {

Text call_text(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    return answer(h, name, kMethod, a, as_text, Text());
}

double call_number(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    return answer(h, name, kMethod, a, as_number, 0.0);
}

AutomationObject call_object(const AutomationObject& h, std::string_view name,
                             AutomationArguments a) {
    return answer(h, name, kMethod, a, as_object, AutomationObject());
}

AutomationValue call_value(const AutomationObject& h, std::string_view name,
                           AutomationArguments a) {
    return whole_answer(h, name, kMethod, a);
}

bool call(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    com::Value r;
    return invoke(h, name, kMethod, a, r);
}

Text get_text(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    return answer(h, name, kGet, a, as_text, Text());
}

double get_number(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    return answer(h, name, kGet, a, as_number, 0.0);
}

bool get_bool(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    return answer(h, name, kGet, a, as_bool, false);
}

AutomationObject get_object(const AutomationObject& h, std::string_view name,
                            AutomationArguments a) {
    return answer(h, name, kGet, a, as_object, AutomationObject());
}

AutomationValue get_value(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    return whole_answer(h, name, kGet, a);
}

}  // namespace automation_detail
}  // namespace sorvane
