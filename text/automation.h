// Late-bound access to automation objects: create an object by its programmatic identifier
// and reach its members by name.
//
// Texts cross this layer in the program's code page (GBK) and are converted to and from
// UTF-16 here; a text result ends at its first zero character, since a text holds no zero
// byte. Every failure (an empty holder, an unknown member, wrong arguments, a member
// that fails, a result that cannot be converted) gives the empty result of the requested
// kind: the empty text, 0, false, an empty holder or an empty value. Nothing throws.
//
// Arguments follow the member name, in order, either one by one or as a braced list:
//     call(stream, "Write", data);
//     const Text name = call_text(voice_token, "GetDescription", 0);
//     matches = call_object(engine, "Execute", {subject});
// Texts (const char*, std::string, std::string_view) go as UTF-16 strings, integers as 32-bit
// integers (wider ones that do not fit as doubles), floating values as doubles, bool as an
// automation boolean, an AutomationObject as an object reference, a ByteArray as a byte
// array and an AutomationValue as it is. The object converts each to the type it declares.
//
// The call_* functions call a method and the get_* functions read a property; each falls
// back to the other kind when the object has no member of that name in the requested kind.
#pragma once

#include <concepts>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/com.h"
#include "text/text.h"

namespace sorvane {

// The object model initialised for the calling thread while it lives: initialised when made,
// the initialisation undone once when it goes, whatever the outcome of either (a thread
// initialised before stays so).
class AutomationScope {
public:
    AutomationScope() { platform::com::initialize(); }
    ~AutomationScope() { platform::com::uninitialize(); }
    AutomationScope(const AutomationScope&) = delete;
    AutomationScope& operator=(const AutomationScope&) = delete;
};

// Holds no object or one reference to an automation object. Copies share the object.
class AutomationObject {
public:
    AutomationObject() = default;
    explicit AutomationObject(platform::com::ObjectRef object) : object_(std::move(object)) {}

    const platform::com::ObjectRef& object() const { return object_; }
    void reset(platform::com::ObjectRef object = nullptr) { object_ = std::move(object); }

private:
    platform::com::ObjectRef object_;
};

// One automation value: empty, number, logical, text (held as UTF-16), object or byte array.
// A value is read from one thread at a time.
class AutomationValue {
public:
    AutomationValue() = default;
    explicit AutomationValue(platform::com::Value value) : value_(std::move(value)) {}

    // Replaces the value by a text (converted from GBK) or a byte array; a byte array passed
    // as an rvalue is taken over without a copy.
    void set(std::string_view text);
    void set(const ByteArray& bytes);
    void set(ByteArray&& bytes);
    // Replaces the value by a text, as set does, keeping the GBK bytes given and converting
    // them to UTF-16 only when the value is first needed: a reader that can take the GBK
    // bytes (code_page_text) costs no conversion.
    void set_deferred(std::string_view text);
    AutomationValue copy() const { return *this; }
    void clear() {
        value_ = platform::com::Value();
        code_page_text_ = platform::com::Value();
    }
    // The value as GBK text; the empty text when it has no text form.
    Text to_text() const;
    bool is_empty() const { return value_.is_empty() && code_page_text_.is_empty(); }

    const platform::com::Value& value() const;
    // The text of the last set_deferred as a byte array value of its GBK bytes, while the
    // value is that text; nullptr otherwise.
    const platform::com::Value* code_page_text() const {
        return code_page_text_.is_empty() ? nullptr : &code_page_text_;
    }

private:
    mutable platform::com::Value value_;  // made from code_page_text_ when first needed
    platform::com::Value code_page_text_;
};

// One argument of a member call, built implicitly from what the caller passes. An
// AutomationValue argument refers to the caller's value instead of copying it, so an
// argument must not outlive the call it is made for.
class AutomationArgument {
public:
    AutomationArgument(const char* text);
    AutomationArgument(const std::string& text) : AutomationArgument(std::string_view(text)) {}
    AutomationArgument(std::string_view text);
    template <std::integral T>
    AutomationArgument(T number) : owned_(from_integer(number)) {}
    AutomationArgument(double number) : owned_(number) {}
    AutomationArgument(float number) : owned_(static_cast<double>(number)) {}
    AutomationArgument(const AutomationObject& object) : owned_(object.object()) {}
    AutomationArgument(const ByteArray& bytes) : owned_(bytes) {}
    AutomationArgument(const AutomationValue& value) : referenced_(&value.value()) {}
    AutomationArgument(const platform::com::Value& value) : referenced_(&value) {}

    const platform::com::Value& value() const { return referenced_ ? *referenced_ : owned_; }

private:
    template <std::integral T>
    static platform::com::Value from_integer(T n) {
        if constexpr (std::same_as<T, bool>) {
            return platform::com::Value(n);
        } else {
            if (std::in_range<std::int32_t>(n))
                return platform::com::Value(static_cast<std::int32_t>(n));
            return platform::com::Value(static_cast<double>(n));
        }
    }

    platform::com::Value owned_;
    const platform::com::Value* referenced_ = nullptr;
};

using AutomationArguments = std::span<const AutomationArgument>;

// Creates the object named by a programmatic identifier or a braced class id; when every
// context refuses with an invalid argument, tries the in-process and local ones alone. On
// success the holder drops what it held and keeps the new object; on failure it is left as
// it was. Needs the calling thread to have initialised the object model.
bool create(AutomationObject& holder, std::string_view identifier);

// The target takes its own reference to the source's object (or becomes empty with it).
void assign(AutomationObject& target, const AutomationObject& source);
void release(AutomationObject& holder);
bool is_empty(const AutomationObject& holder);

namespace automation_detail {
Text call_text(const AutomationObject& h, std::string_view name, AutomationArguments a);
double call_number(const AutomationObject& h, std::string_view name, AutomationArguments a);
AutomationObject call_object(const AutomationObject& h, std::string_view name,
                             AutomationArguments a);
AutomationValue call_value(const AutomationObject& h, std::string_view name, AutomationArguments a);
bool call(const AutomationObject& h, std::string_view name, AutomationArguments a);
Text get_text(const AutomationObject& h, std::string_view name, AutomationArguments a);
double get_number(const AutomationObject& h, std::string_view name, AutomationArguments a);
bool get_bool(const AutomationObject& h, std::string_view name, AutomationArguments a);
AutomationObject get_object(const AutomationObject& h, std::string_view name,
                            AutomationArguments a);
AutomationValue get_value(const AutomationObject& h, std::string_view name, AutomationArguments a);
}  // namespace automation_detail

// Each member call comes in two spellings: arguments one by one, or a braced list.
#define SORVANE_AUTOMATION_CALL(attributes, result, fn)                                         \
    template <class... Args>                                                                    \
    attributes result fn(const AutomationObject& holder, std::string_view name,                 \
                         const Args&... args) {                                                 \
        const AutomationArgument list[] = {AutomationArgument(args)..., AutomationArgument(0)}; \
        return automation_detail::fn(holder, name, AutomationArguments(list, sizeof...(Args))); \
    }                                                                                           \
    attributes inline result fn(const AutomationObject& holder, std::string_view name,          \
                                std::initializer_list<AutomationArgument> args) {               \
        return automation_detail::fn(holder, name,                                              \
                                     AutomationArguments(args.begin(), args.size()));           \
    }

// A method's result as text, number, object or value.
SORVANE_AUTOMATION_CALL([[nodiscard]], Text, call_text)
SORVANE_AUTOMATION_CALL([[nodiscard]], double, call_number)
SORVANE_AUTOMATION_CALL([[nodiscard]], AutomationObject, call_object)
SORVANE_AUTOMATION_CALL([[nodiscard]], AutomationValue, call_value)
// A method called for its effect; true when it succeeded.
SORVANE_AUTOMATION_CALL(, bool, call)
// A property read as text, number, logical value, object or value; the arguments are the
// indexes of an indexed property.
SORVANE_AUTOMATION_CALL([[nodiscard]], Text, get_text)
SORVANE_AUTOMATION_CALL([[nodiscard]], double, get_number)
SORVANE_AUTOMATION_CALL([[nodiscard]], bool, get_bool)
SORVANE_AUTOMATION_CALL([[nodiscard]], AutomationObject, get_object)
SORVANE_AUTOMATION_CALL([[nodiscard]], AutomationValue, get_value)

#undef SORVANE_AUTOMATION_CALL

// Writes a property; true when the write succeeded.
bool set(const AutomationObject& holder, std::string_view property,
         const AutomationArgument& value);

}  // namespace sorvane
