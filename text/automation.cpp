#include "text/automation.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <vector>

#include "platform/codepage/codepage.h"

namespace sorvane {
namespace {

namespace com = platform::com;
namespace codepage = platform::codepage;

bool is_ascii(unsigned char c) {
    return c < 0x80;
}
bool is_lead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool is_trail(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}
bool is_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Texts cross this layer at every call, whole pages among them, so both directions run on
// tables. The tables are filled from the code-page conversion itself, once per process, so
// that every text converts exactly as the code page converts it.
struct GbkTables {
    char16_t single[256] = {};          // a byte on its own
    std::vector<char16_t> pair;         // lead 0x81.. x trail 0x40..; 0 = ask the code page
    std::vector<std::uint16_t> encode;  // per BMP unit: GBK bytes, high byte first;
                                        // 0 = ask the code page
    static std::size_t pair_index(unsigned char lead, unsigned char trail) {
        return (lead - 0x81) * 191u + (trail - 0x40);
    }

    GbkTables() : pair(126 * 191, 0), encode(0x10000, 0) {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const std::u16string u = codepage::to_utf16(codepage::kAnsiCodePage, {&c, 1});
            single[b] = u.size() == 1 ? u[0] : 0;
        }
        // Every well-formed pair, each followed by a line feed, in one conversion.
        std::string pairs;
        pairs.reserve(126 * 190 * 3);
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                pairs += static_cast<char>(lead);
                pairs += static_cast<char>(trail);
                pairs += '\n';
            }
        }
        if (!fill_pairs(codepage::to_utf16(codepage::kAnsiCodePage, pairs)))
            std::fill(pair.begin(), pair.end(), 0);
        fill_encode();
    }

    // One unit and the line feed for every pair, or the table stays empty.
    bool fill_pairs(const std::u16string& decoded) {
        std::size_t k = 0;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                if (k + 1 < decoded.size() && decoded[k + 1] == u'\n' && decoded[k] != u'\n') {
                    pair[pair_index(static_cast<unsigned char>(lead),
                                    static_cast<unsigned char>(trail))] = decoded[k];
                    k += 2;
                } else {
                    return false;
                }
            }
        }
        return k == decoded.size();
    }

    // The inverse of the decoding tables: a character that exactly one byte or pair gives is
    // encoded as that; a character given by several, or by none, is left to the code page.
    void fill_encode() {
        std::vector<std::uint8_t> sources(0x10000, 0);
        auto note = [&](char16_t unit, std::uint16_t code) {
            if (unit < 0x80 || unit == 0xFFFD || is_surrogate(unit)) return;
            if (sources[unit] < 2) ++sources[unit];
            encode[unit] = sources[unit] == 1 ? code : 0;
        };
        for (int b = 0x80; b <= 0xFF; ++b) note(single[b], static_cast<std::uint16_t>(b));
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                const char16_t unit = pair[pair_index(static_cast<unsigned char>(lead),
                                                      static_cast<unsigned char>(trail))];
                if (unit != 0) note(unit, static_cast<std::uint16_t>(lead << 8 | trail));
            }
        }
    }
};

const GbkTables& tables() {
    static const GbkTables instance;
    return instance;
}

// Copies the ASCII bytes at the start of `p` as UTF-16 units and returns how many it
// copied. Pages are mostly ASCII markup, so this is the common path. It works in blocks of
// 16 and may write units past the ones it reports, up to 16 units from `out`, which the
// caller's buffer has room for whenever 16 bytes remain (it never holds more units than
// bytes read); those units are overwritten afterwards.
std::size_t widen_ascii(const unsigned char* p, std::size_t size, char16_t* out) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
        const int high = _mm_movemask_epi8(bytes);  // a bit for each byte of 0x80 or above
        if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(high));
        i += 16;
    }
#endif
    while (i < size && is_ascii(p[i])) {
        out[i] = p[i];
        ++i;
    }
    return i;
}

// GBK to UTF-16: each character from the tables, anything they do not cover from the code
// page itself, one character at a time.
std::u16string gbk_to_utf16(std::string_view text) {
    const GbkTables& t = tables();
    std::u16string out;
    out.resize(text.size());
    std::size_t n = 0;
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    while (i < size) {
        const std::size_t copied = widen_ascii(p + i, size - i, out.data() + n);
        i += copied;
        n += copied;
        while (i < size && !is_ascii(p[i])) {
            const unsigned char c = p[i];
            std::size_t length = 1;
            char16_t unit = t.single[c];
            if (is_lead(c) && i + 1 < size && is_trail(p[i + 1])) {
                length = 2;
                unit = t.pair[GbkTables::pair_index(c, p[i + 1])];
            }
            if (unit != 0) {
                out[n++] = unit;
            } else {
                const std::u16string slow =
                    codepage::to_utf16(codepage::kAnsiCodePage, text.substr(i, length));
                // A character never gives more units than it has bytes.
                out.replace(n, slow.size(), slow);
                n += slow.size();
            }
            i += length;
        }
    }
    out.resize(n);
    return out;
}

// UTF-16 to GBK, the same way; surrogates go to the code page.
Text utf16_to_gbk(std::u16string_view units) {
    const GbkTables& t = tables();
    Text out(units.size() * 2, '\0');  // two bytes per unit at most, but for the slow path
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < units.size()) {
        const char16_t u = units[i];
        const std::uint16_t code = u < 0x80 ? u : is_surrogate(u) ? 0 : t.encode[u];
        if (code > 0xFF) {
            out[n++] = static_cast<char>(code >> 8);
            out[n++] = static_cast<char>(code & 0xFF);
            ++i;
        } else if (code != 0 || u == 0) {
            out[n++] = static_cast<char>(code);
            ++i;
        } else {
            std::size_t run = i + 1;
            while (run < units.size() && is_surrogate(units[run])) ++run;
            const Text slow =
                codepage::from_utf16(codepage::kAnsiCodePage, units.substr(i, run - i));
            out.resize(out.size() + slow.size());
            out.replace(n, slow.size(), slow);
            n += slow.size();
            i = run;
        }
    }
    out.resize(n);
    return out;
}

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
        }
        if (status != com::Status::ok) {
            result = com::Value();
            return false;
        }
        return true;
    } catch (...) {
        result = com::Value();
        return false;
    }
}

Text as_text(const com::Value& value) {
    try {
        if (const std::u16string* s = value.as_string()) return utf16_to_gbk(*s);
        const auto converted = com::convert(value, com::ValueKind::string);
        if (!converted) return {};
        return utf16_to_gbk(*converted->as_string());
    } catch (...) {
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

}  // namespace

void AutomationValue::set(std::string_view text) {
    try {
        value_ = com::Value(gbk_to_utf16(text));
    } catch (...) {
        value_ = com::Value();
    }
}

void AutomationValue::set(const ByteArray& bytes) {
    try {
        value_ = com::Value(com::Bytes(bytes));
    } catch (...) {
        value_ = com::Value();
    }
}

Text AutomationValue::to_text() const {
    return as_text(value_);
}

AutomationArgument::AutomationArgument(const char* text)
    : AutomationArgument(text ? std::string_view(text) : std::string_view()) {}

AutomationArgument::AutomationArgument(std::string_view text) {
    try {
        owned_ = com::Value(gbk_to_utf16(text));
    } catch (...) {
        owned_ = com::Value();  // an empty argument the member will refuse or take as ""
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

namespace automation_detail {

Text call_text(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    com::Value r;
    return invoke(h, name, com::InvokeKind::method, a, r) ? as_text(r) : Text();
}

double call_number(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    com::Value r;
    return invoke(h, name, com::InvokeKind::method, a, r) ? as_number(r) : 0.0;
}

AutomationObject call_object(const AutomationObject& h, std::string_view name,
                             AutomationArguments a) {
    com::Value r;
    return invoke(h, name, com::InvokeKind::method, a, r) ? as_object(r) : AutomationObject();
}

AutomationValue call_value(const AutomationObject& h, std::string_view name,
                           AutomationArguments a) {
    com::Value r;
    invoke(h, name, com::InvokeKind::method, a, r);
    return AutomationValue(std::move(r));
}

bool call(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    com::Value r;
    return invoke(h, name, com::InvokeKind::method, a, r);
}

Text get_text(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    com::Value r;
    return invoke(h, name, com::InvokeKind::property_get, a, r) ? as_text(r) : Text();
}

double get_number(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    com::Value r;
    return invoke(h, name, com::InvokeKind::property_get, a, r) ? as_number(r) : 0.0;
}

bool get_bool(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    com::Value r;
    return invoke(h, name, com::InvokeKind::property_get, a, r) && as_bool(r);
}

AutomationObject get_object(const AutomationObject& h, std::string_view name,
                            AutomationArguments a) {
    com::Value r;
    return invoke(h, name, com::InvokeKind::property_get, a, r) ? as_object(r) : AutomationObject();
}

AutomationValue get_value(const AutomationObject& h, std::string_view name, AutomationArguments a) {
    com::Value r;
    invoke(h, name, com::InvokeKind::property_get, a, r);
    return AutomationValue(std::move(r));
}

}  // namespace automation_detail
}  // namespace sorvane
