#include "platform/com/com.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <new>

#include "platform/codepage/ascii_case.h"
#include "platform/log/log.h"

namespace sorvane::platform::com {

using codepage::ascii_lower;

namespace {

bool is_space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The ASCII text of a UTF-16 string with surrounding white space removed; nullopt when a
// unit outside ASCII remains, since no number or keyword contains one.
std::optional<std::string> trimmed_ascii(const std::u16string& s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && is_space(s[begin])) ++begin;
    while (end > begin && is_space(s[end - 1])) --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (s[i] > 0x7F) return std::nullopt;
        out += static_cast<char>(s[i]);
    }
    return out;
}

// A decimal number: optional sign, digits with an optional fraction, optional exponent.
// Hexadecimal, infinities and NaN are not numbers here.
std::optional<double> parse_number(const std::u16string& text) {
    const auto ascii = trimmed_ascii(text);
    if (!ascii || ascii->empty()) return std::nullopt;
    std::string_view s = *ascii;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.'))
        return std::nullopt;
    double v = 0;
    const auto [ptr, ec] =
        std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return negative ? -v : v;
}

std::u16string widen(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::u16string format_int(std::int64_t v) {
    char buf[32];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return {};
    return widen(std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
}

std::u16string format_real(double v) {
    if (std::isnan(v)) return u"NaN";
    if (std::isinf(v)) return v > 0 ? u"Infinity" : u"-Infinity";
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return {};
    return widen(std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
}

// Rounds half to even; nullopt outside the 32-bit range or for NaN.
std::optional<std::int32_t> real_to_int32(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    double r = std::round(v);  // half away from zero
    if (std::fabs(v - std::trunc(v)) == 0.5 && std::fmod(r, 2.0) != 0) r -= std::copysign(1.0, v);
    if (r < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(r);
}

std::optional<bool> string_to_bool(const std::u16string& s) {
    if (const auto ascii = trimmed_ascii(s)) {
        const std::string lower = ascii_lower(*ascii);
        if (lower == "true") return true;
        if (lower == "false") return false;
    }
    if (const auto n = parse_number(s)) return *n != 0;
    return std::nullopt;
}

// The neutral value of each kind that has one.
std::optional<Value> from_empty(ValueKind target) {
    switch (target) {
        case ValueKind::int32:
            return Value(std::int32_t{0});
        case ValueKind::real:
            return Value(0.0);
        case ValueKind::boolean:
            return Value(false);
        case ValueKind::string:
            return Value(std::u16string());
        default:
            return std::nullopt;
    }
}

std::optional<Value> from_int32(std::int32_t v, ValueKind target) {
    switch (target) {
        case ValueKind::real:
            return Value(static_cast<double>(v));
        case ValueKind::boolean:
            return Value(v != 0);
        case ValueKind::string:
            return Value(format_int(v));
        default:
            return std::nullopt;
    }
}

std::optional<Value> from_real(double v, ValueKind target) {
    switch (target) {
        case ValueKind::int32: {
            const auto i = real_to_int32(v);
            if (!i) return std::nullopt;
            return Value(*i);
        }
        case ValueKind::boolean:
            return Value(v != 0);
        case ValueKind::string:
            return Value(format_real(v));
        default:
            return std::nullopt;
    }
}

// An automation true is all bits set: -1 as a number.
std::optional<Value> from_boolean(bool v, ValueKind target) {
    switch (target) {
        case ValueKind::int32:
            return Value(std::int32_t{v ? -1 : 0});
        case ValueKind::real:
            return Value(v ? -1.0 : 0.0);
        case ValueKind::string:
            return Value(std::u16string(v ? u"True" : u"False"));
        default:
            return std::nullopt;
    }
}

// A text becomes a number as its decimal reading (an integer rounding as a double does)
// and a boolean as a keyword or a number.
std::optional<Value> from_string(const std::u16string& s, ValueKind target) {
    switch (target) {
        case ValueKind::int32: {
            const auto n = parse_number(s);
            if (!n) return std::nullopt;
            return from_real(*n, ValueKind::int32);
        }
        case ValueKind::real: {
            const auto n = parse_number(s);
            if (!n) return std::nullopt;
            return Value(*n);
        }
        case ValueKind::boolean: {
            const auto b = string_to_bool(s);
            if (!b) return std::nullopt;
            return Value(*b);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<Value> convert(const Value& value, ValueKind target) {
    if (target == ValueKind::empty || value.kind() == target) return value;
    switch (value.kind()) {
        case ValueKind::empty:
            return from_empty(target);
        case ValueKind::int32:
            return from_int32(*value.as_int32(), target);
        case ValueKind::real:
            return from_real(*value.as_real(), target);
        case ValueKind::boolean:
            return from_boolean(*value.as_boolean(), target);
        case ValueKind::string:
            return from_string(*value.as_string(), target);
        case ValueKind::object:
        case ValueKind::bytes:
            return std::nullopt;
    }
    return std::nullopt;
}

// ---- Events -------------------------------------------------------------------------------

std::optional<Cookie> Object::advise(std::shared_ptr<EventSink> sink) {
    if (!sink) return std::nullopt;
    try {
        std::lock_guard lock(sinks_mutex_);
        if (next_cookie_ == 0) next_cookie_ = 1;  // 0 is never a cookie, even after wrapping
        const Cookie cookie = next_cookie_++;
        sinks_.emplace_back(cookie, std::move(sink));
        return cookie;
    } catch (const std::bad_alloc&) {
        log::warning(log::kAutomation, "an event subscription failed: out of memory");
        return std::nullopt;
    }
}

bool Object::unadvise(Cookie cookie) {
    std::lock_guard lock(sinks_mutex_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->first == cookie) {
            sinks_.erase(it);
            return true;
        }
    }
    return false;
}

void Object::fire(int dispatch_id, std::span<const Value> arguments) {
    std::vector<std::shared_ptr<EventSink>> sinks;
    try {
        std::lock_guard lock(sinks_mutex_);
        sinks.reserve(sinks_.size());
        for (const auto& [cookie, sink] : sinks_) sinks.push_back(sink);
    } catch (const std::bad_alloc&) {
        log::warning(log::kAutomation, "an event was not delivered: out of memory");
        return;
    }
    // Delivered outside the lock, so a sink may advise or unadvise from its handler. A sink's
    // handler may throw anything; its failure is its own, and the others still get the event.
    for (const auto& sink : sinks) {
        try {
            sink->on_event(dispatch_id, arguments);
        } catch (const std::exception& e) {
            log::warning_joined(log::kAutomation, {"an event handler failed: ", e.what()});
        } catch (...) {
            log::warning(log::kAutomation, "an event handler failed");
        }
    }
}

// ---- DispatchObject -----------------------------------------------------------------------

Status DispatchObject::invoke(std::string_view name, InvokeKind kind,
                              std::span<const Value> arguments, Value& result) {
    result = Value();
    try {
        const auto found = members_.find(ascii_lower(name));
        if (found == members_.end()) return Status::unknown_name;
        const Member& member = found->second;
        const std::optional<Entry>& entry = kind == InvokeKind::method         ? member.method
                                            : kind == InvokeKind::property_get ? member.get
                                                                               : member.put;
        if (!entry) return Status::unknown_name;

        const auto& parameters = entry->parameters;
        if (arguments.size() > parameters.size()) return Status::bad_argument_count;
        Value out;
        // Arguments that already have the declared kinds reach the handler as they are, so
        // a long text is not copied on its way in.
        bool as_given = arguments.size() == parameters.size();
        for (std::size_t i = 0; as_given && i < parameters.size(); ++i) {
            const ValueKind k = arguments[i].kind();
            as_given = k != ValueKind::empty &&
                       (parameters[i].kind == ValueKind::empty || parameters[i].kind == k);
        }
        if (as_given) {
            const Status status = entry->handler(arguments, out);
            if (status == Status::ok && kind != InvokeKind::property_put) result = std::move(out);
            return status;
        }
        std::vector<Value> converted;
        converted.reserve(parameters.size());
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const Parameter& p = parameters[i];
            // An absent or empty argument for an optional parameter counts as left out.
            if (i >= arguments.size() || (p.optional && arguments[i].is_empty())) {
                if (!p.optional) return Status::bad_argument_count;
                converted.emplace_back();
                continue;
            }
            auto v = convert(arguments[i], p.kind);
            if (!v) return Status::type_mismatch;
            converted.push_back(std::move(*v));
        }

        const Status status = entry->handler(converted, out);
        if (status == Status::ok && kind != InvokeKind::property_put) result = std::move(out);
        return status;
    } catch (const std::exception& e) {
        // A member's handler may throw anything; the caller gets a failure either way.
        log::warning_joined(log::kAutomation, {"member ", name, " failed: ", e.what()});
    } catch (...) {
        log::warning_joined(log::kAutomation, {"member ", name, " failed"});
    }
    result = Value();
    return Status::failed;
}

void DispatchObject::method(std::string name, std::vector<Parameter> parameters, Handler handler) {
    members_[ascii_lower(name)].method = Entry{std::move(parameters), std::move(handler)};
}

void DispatchObject::getter(std::string name, std::vector<Parameter> parameters, Handler handler) {
    members_[ascii_lower(name)].get = Entry{std::move(parameters), std::move(handler)};
}

void DispatchObject::putter(std::string name, ValueKind kind, Handler handler) {
    members_[ascii_lower(name)].put = Entry{{Parameter{kind, false}}, std::move(handler)};
}

// ---- Registry -----------------------------------------------------------------------------

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, Factory> by_prog_id;       // lower-cased identifier -> factory
    std::map<std::string, std::string> by_class_id;  // lower-cased class id -> identifier
};

Registry& registry() {
    static Registry instance;
    return instance;
}

thread_local int thread_depth = 0;
std::atomic<long> all_threads_depth{0};

}  // namespace

Factory register_class(std::string_view prog_id, std::string_view class_id, Factory factory) {
    try {
        Registry& r = registry();
        const std::string key = ascii_lower(prog_id);
        std::lock_guard lock(r.mutex);
        Factory previous;
        if (auto it = r.by_prog_id.find(key); it != r.by_prog_id.end())
            previous = std::move(it->second);
        if (factory) {
            r.by_prog_id[key] = std::move(factory);
            // An empty class id keeps whatever class id the identifier had, so that putting
            // back a saved factory restores the class completely.
            if (!class_id.empty()) r.by_class_id[ascii_lower(class_id)] = key;
        } else {
            r.by_prog_id.erase(key);
        }
        return previous;
    } catch (const std::bad_alloc&) {
        log::warning_joined(log::kAutomation, {"registering ", prog_id, " failed: out of memory"});
        return {};
    }
}

void unregister_class(std::string_view prog_id) {
    try {
        Registry& r = registry();
        const std::string key = ascii_lower(prog_id);
        std::lock_guard lock(r.mutex);
        r.by_prog_id.erase(key);
        for (auto it = r.by_class_id.begin(); it != r.by_class_id.end();) {
            if (it->second == key) {
                it = r.by_class_id.erase(it);
            } else {
                ++it;
            }
        }
    } catch (const std::bad_alloc&) {
        log::warning_joined(log::kAutomation,
                            {"unregistering ", prog_id, " failed: out of memory"});
    }
}

Status create_object(std::string_view id, ClassContext context, ObjectRef& created) {
    if (thread_depth == 0) return Status::not_initialized;
    try {
        Factory factory;
        {
            Registry& r = registry();
            std::string key = ascii_lower(id);
            std::lock_guard lock(r.mutex);
            if (!key.empty() && key.front() == '{') {
                const auto alias = r.by_class_id.find(key);
                if (alias == r.by_class_id.end()) return Status::class_not_registered;
                key = alias->second;
            }
            const auto it = r.by_prog_id.find(key);
            if (it == r.by_prog_id.end()) return Status::class_not_registered;
            factory = it->second;
        }
        // The factory runs outside the lock: it may itself create objects.
        ObjectRef object;
        const Status status = factory(context, object);
        if (status != Status::ok) return status;
        if (!object) return Status::failed;
        created = std::move(object);
        return Status::ok;
    } catch (const std::exception& e) {
        // A registered factory may throw anything; creating fails either way.
        log::warning_joined(log::kAutomation, {"creating ", id, " failed: ", e.what()});
    } catch (...) {
        log::warning_joined(log::kAutomation, {"creating ", id, " failed"});
    }
    return Status::failed;
}

Status initialize() {
    ++thread_depth;
    all_threads_depth.fetch_add(1);
    return Status::ok;
}

void uninitialize() {
    // An uninitialize without a matching initialize is ignored, as the platform call does.
    if (thread_depth == 0) return;
    --thread_depth;
    all_threads_depth.fetch_sub(1);
}

int initialize_depth() {
    return thread_depth;
}

long total_initialize_depth() {
    return all_threads_depth.load();
}

}  // namespace sorvane::platform::com
