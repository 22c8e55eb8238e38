// A small model of late-bound automation objects: objects created by a programmatic
// identifier, members called by name with values that are converted to the types each
// member declares, and events fired to subscribers. Every operation reports failure through
// a Status; nothing here throws across its boundary.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace sorvane::platform::com {

// Results of the model's operations, named after the failures a caller can tell apart.
enum class Status {
    ok,
    failed,                // the member ran and failed
    unknown_name,          // no member of that name, or not callable in that kind
    type_mismatch,         // an argument could not be converted to the declared type
    bad_argument_count,    // too few or too many arguments
    invalid_argument,      // creation refused for the requested class context
    class_not_registered,  // no factory under that identifier
    not_initialized,       // the thread has not initialised the model
};

class Object;
using ObjectRef = std::shared_ptr<Object>;
using Bytes = std::vector<std::uint8_t>;

enum class ValueKind { empty, int32, real, boolean, string, object, bytes };

// One automation value. Strings are UTF-16; byte arrays may hold zero bytes. A value never
// changes once made, so copies share a string's or byte array's storage: passing a whole
// page from call to call copies no characters.
class Value {
public:
    Value() = default;
    Value(std::int32_t v) : data_(v) {}
    Value(double v) : data_(v) {}
    Value(bool v) : data_(v) {}
    Value(std::u16string v) : data_(std::make_shared<const std::u16string>(std::move(v))) {}
    Value(const char16_t* v) : Value(std::u16string(v)) {}
    Value(ObjectRef v) : data_(std::move(v)) {}
    Value(Bytes v) : data_(std::make_shared<const Bytes>(std::move(v))) {}

    ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
    bool is_empty() const { return kind() == ValueKind::empty; }

    // Accessors for a value already of that kind; nullptr otherwise.
    const std::int32_t* as_int32() const { return std::get_if<std::int32_t>(&data_); }
    const double* as_real() const { return std::get_if<double>(&data_); }
    const bool* as_boolean() const { return std::get_if<bool>(&data_); }
    const std::u16string* as_string() const {
        const auto* s = std::get_if<std::shared_ptr<const std::u16string>>(&data_);
        return s ? s->get() : nullptr;
    }
    const ObjectRef* as_object() const { return std::get_if<ObjectRef>(&data_); }
    const Bytes* as_bytes() const {
        const auto* b = std::get_if<std::shared_ptr<const Bytes>>(&data_);
        return b ? b->get() : nullptr;
    }

private:
    std::variant<std::monostate, std::int32_t, double, bool, std::shared_ptr<const std::u16string>,
                 ObjectRef, std::shared_ptr<const Bytes>>
        data_;
};

// Converts a value to the kind a member declares, as automation coercion does: numbers and
// booleans between each other (a double to an integer rounds half to even; out of the 32-bit
// range fails), a decimal text to a number and back, "True"/"False" and numbers to a boolean,
// empty to 0, false or "". Objects and byte arrays convert only to their own kind.
// nullopt when the conversion cannot be made.
std::optional<Value> convert(const Value& value, ValueKind target);

enum class InvokeKind { method, property_get, property_put };

// Description of one event function of an object's default event interface.
struct EventFunction {
    int dispatch_id = 0;
    std::string name;
    ValueKind result_type = ValueKind::empty;
};
struct EventInterface {
    std::string interface_id;  // braced GUID text
    std::vector<EventFunction> functions;
};

// Receives the events an object fires. Called on whatever thread fires the event.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void on_event(int dispatch_id, std::span<const Value> arguments) = 0;
};
using Cookie = std::uint32_t;

// A late-bound object. Reference counted through ObjectRef and callable from any thread;
// an implementation guards its own state.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    // Calls member `name` (compared ignoring ASCII case) as a method, property get or
    // property put (the new value is the last argument). `result` receives the result of a
    // method or get; it is left empty on failure.
    virtual Status invoke(std::string_view name, InvokeKind kind, std::span<const Value> arguments,
                          Value& result) = 0;

    // The object's default event interface; nullptr when it fires none.
    virtual const EventInterface* event_interface() const { return nullptr; }
    // Subscribes a sink to the object's events; the cookie identifies the subscription.
    virtual std::optional<Cookie> advise(std::shared_ptr<EventSink> sink);
    virtual bool unadvise(Cookie cookie);

protected:
    // Delivers an event to every current subscriber (outside any lock of the object).
    void fire(int dispatch_id, std::span<const Value> arguments);

private:
    std::mutex sinks_mutex_;
    Cookie next_cookie_ = 1;
    std::vector<std::pair<Cookie, std::shared_ptr<EventSink>>> sinks_;
};

// Declared parameter of a member: its kind (ValueKind::empty accepts any value unchanged)
// and whether it may be left out.
struct Parameter {
    ValueKind kind = ValueKind::empty;
    bool optional = false;
};

// An Object whose members are declared in a table: name, kinds of access, parameters, and
// a handler that receives the arguments already converted. Missing optional arguments
// arrive as empty values.
class DispatchObject : public Object {
public:
    using Handler = std::function<Status(std::span<const Value> arguments, Value& result)>;

    Status invoke(std::string_view name, InvokeKind kind, std::span<const Value> arguments,
                  Value& result) override;

protected:
    using Arguments = std::span<const Value>;

    // Declares a method.
    void method(std::string name, std::vector<Parameter> parameters, Handler handler);
    // Declares a readable property; `parameters` are for indexed properties such as Item.
    void getter(std::string name, std::vector<Parameter> parameters, Handler handler);
    // Declares a writable property of the given kind; the handler receives the new value
    // as arguments[0].
    void putter(std::string name, ValueKind kind, Handler handler);

    // A handler's success with `value` as its result.
    static Status ok_with(Value& result, Value value) {
        result = std::move(value);
        return Status::ok;
    }

    // Declares a readable property whose value is `field`, read under `mutex`. Both must
    // outlive the object (members of it).
    template <class T>
    void locked_getter(std::string name, std::mutex& mutex, const T& field) {
        getter(std::move(name), {}, [&mutex, &field](Arguments, Value& result) {
            std::lock_guard lock(mutex);
            return ok_with(result, Value(field));
        });
    }
    // Declares a writable property of `kind`: `write(value)` runs under `mutex` with the new
    // value already converted, and its status is the put's.
    template <class Write>
    void locked_putter(std::string name, ValueKind kind, std::mutex& mutex, Write write) {
        putter(std::move(name), kind, [&mutex, write](Arguments arguments, Value&) -> Status {
            std::lock_guard lock(mutex);
            return write(arguments[0]);
        });
    }
    // Declares a read-write integer property kept in `field`; a new value that `accept`
    // refuses fails the put and leaves the field as it was.
    template <class Accept>
    void stored(std::string name, std::atomic<int>& field, Accept accept) {
        getter(name, {},
               [&field](Arguments, Value& result) { return ok_with(result, Value(field.load())); });
        putter(std::move(name), ValueKind::int32, [&field, accept](Arguments arguments, Value&) {
            const int value = *arguments[0].as_int32();
            if (!accept(value)) return Status::failed;
            field = value;
            return Status::ok;
        });
    }

private:
    struct Entry {
        std::vector<Parameter> parameters;
        Handler handler;
    };
    struct Member {
        std::optional<Entry> method, get, put;
    };
    std::unordered_map<std::string, Member> members_;  // keyed by lower-cased name
};

// Where an object may be created, as the platform's class contexts distinguish them.
enum class ClassContext { all, inproc_handler_local };

using Factory = std::function<Status(ClassContext context, ObjectRef& created)>;

// Registers a class under a programmatic identifier and an optional braced class id (both
// compared ignoring ASCII case). Returns the factory that was registered under the
// identifier before (empty if none), so that a test can restore it.
Factory register_class(std::string_view prog_id, std::string_view class_id, Factory factory);
// Removes the identifier (and its class id) from the registry.
void unregister_class(std::string_view prog_id);
// Creates an object from a programmatic identifier or a braced class id.
Status create_object(std::string_view id, ClassContext context, ObjectRef& created);

// Per-thread initialisation, counted: every initialize must be matched by an uninitialize
// on the same thread. create_object needs the calling thread initialised.
Status initialize();
void uninitialize();
// How many initialisations the calling thread has outstanding.
int initialize_depth();
// Outstanding initialisations over all threads (for tests that check the balance).
long total_initialize_depth();

}  // namespace sorvane::platform::com
