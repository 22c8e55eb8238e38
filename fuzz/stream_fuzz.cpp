// The stream object "ADODB.Stream" and decode_text on arbitrary bytes and character-set names.
//
// decode_text: every name the object documents decodes, whatever its letter case; a name
// decodes the same in any ASCII case; the text is well-formed UTF-16 no longer (in units)
// than the input (in bytes); printable ASCII comes out unchanged through every
// ASCII-compatible set.
// The object: the program's sequence (binary write, back to the start, text read) gives
// exactly decode_text's result, the read straight into GBK that result read back into GBK,
// and a random sequence of members succeeds, fails and answers as a small model of the
// documented states says. The one-pass UTF-8 to GBK conversion gives what its two steps give.
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "platform/stream/code_page_reading.h"
#include "platform/stream/stream.h"

using namespace sorvane;
namespace com = platform::com;
namespace codepage = platform::codepage;
using com::Bytes;
using com::InvokeKind;
using com::Status;
using com::Value;

namespace {

using fuzz::check;

// The names the object's interface documents, lower case.
constexpr std::array<std::u16string_view, 48> kKnownNames = {
    u"utf-8",        u"unicode",      u"utf-16",          u"unicodefffe",  u"utf-16be",
    u"gb2312",       u"gbk",          u"gb18030",         u"big5",         u"shift_jis",
    u"euc-jp",       u"euc-kr",       u"ks_c_5601-1987",  u"iso-8859-1",   u"windows-1252",
    u"iso-8859-2",   u"iso-8859-3",   u"iso-8859-4",      u"iso-8859-5",   u"iso-8859-6",
    u"iso-8859-7",   u"iso-8859-8",   u"iso-8859-9",      u"iso-8859-13",  u"iso-8859-15",
    u"windows-1250", u"windows-1251", u"windows-1253",    u"windows-1254", u"windows-1255",
    u"windows-1256", u"windows-1257", u"windows-1258",    u"koi8-r",       u"koi8-u",
    u"us-ascii",     u"utf8",         u"cp936",           u"x-gbk",        u"sjis",
    u"latin1",       u"utf-16le",     u"utf-32",          u"utf-32be",     u"iso-2022-jp",
    u"windows-874",  u"ucs-2",        u"iso-10646-ucs-2",
};

// The names of the UTF-16 and UTF-32 family, whose text is not ASCII byte for byte.
bool ascii_incompatible(std::u16string_view lower) {
    return lower.starts_with(u"unicode") || lower.starts_with(u"utf-16") ||
           lower.starts_with(u"utf-32") || lower == u"ucs-2" || lower == u"iso-10646-ucs-2";
}

char16_t flip_case(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
    return c;
}

std::u16string lower(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = flip_case(c);
    return out;
}

void check_well_formed(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            check(i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF);
            ++i;
        } else {
            check(!(s[i] >= 0xDC00 && s[i] <= 0xDFFF));
        }
    }
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void check_decode(std::u16string_view name, std::string_view raw, bool known) {
    const auto bytes = as_bytes(raw);
    const std::optional<std::u16string> text = platform::stream::decode_text(name, bytes);
    if (known) check(text.has_value());

    std::u16string flipped(name);
    for (char16_t& c : flipped) c = flip_case(c);
    check(platform::stream::decode_text(flipped, bytes) == text);
    if (!text) return;

    check(text->size() <= bytes.size());
    check_well_formed(*text);
    bool printable = true;
    for (unsigned char b : raw) printable = printable && b >= 0x20 && b < 0x7F;
    if (printable && !ascii_incompatible(lower(name))) {
        check(text->size() == raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) check((*text)[i] == raw[i]);
    }
}

struct Stream {
    com::ObjectRef object;

    Status invoke(std::string_view member, InvokeKind kind, std::vector<Value> args, Value& r) {
        r = Value();
        return object->invoke(member, kind, args, r);
    }
    Status put(std::string_view member, Value v) {
        Value r;
        return invoke(member, InvokeKind::property_put, {std::move(v)}, r);
    }
};

// What the documented states allow.
struct Model {
    std::int32_t type = 2;
    std::int32_t mode = 0;
    bool open = false;
    Bytes data;
    std::size_t position = 0;
    std::u16string charset = u"Unicode";
};

bool ok(Status s) {
    return s == Status::ok;
}

// One member call chosen by the input, checked against the model.
void step(Stream& s, Model& m, fuzz::FuzzInput& in) {
    const int op = in.number() & 15;
    const int arg = in.number();
    Value r;
    switch (op) {
        case 0: {  // Type put
            const bool allowed = (arg == 1 || arg == 2) && !(m.open && m.position != 0);
            check(ok(s.put("Type", std::int32_t{arg})) == allowed);
            if (allowed) m.type = arg;
            break;
        }
        case 1: {  // Mode put, while closed only
            const std::int32_t mode = arg & 15;
            const bool allowed = !m.open;
            check(ok(s.put("Mode", mode)) == allowed);
            if (allowed) m.mode = mode;
            break;
        }
        case 2:
            check(ok(s.invoke("Open", InvokeKind::method, {}, r)) == !m.open);
            if (!m.open) m.open = true, m.data.clear(), m.position = 0;
            break;
        case 3:
            check(ok(s.invoke("Close", InvokeKind::method, {}, r)) == m.open);
            if (m.open) m.open = false, m.data.clear(), m.position = 0;
            break;
        case 4: {  // Write
            const std::string_view chunk = in.take(static_cast<std::size_t>(arg & 63));
            const bool allowed = m.open && m.type == 1;
            check(ok(s.invoke("Write", InvokeKind::method, {Bytes(chunk.begin(), chunk.end())},
                              r)) == allowed);
            if (allowed) {
                if (m.position + chunk.size() > m.data.size())
                    m.data.resize(m.position + chunk.size());
                std::copy(chunk.begin(), chunk.end(), m.data.begin() + m.position);
                m.position += chunk.size();
            }
            break;
        }
        case 5: {  // Read, all (-1 or no argument) or a count
            std::vector<Value> args;
            if (arg != 1) args.emplace_back(std::int32_t{arg});
            const bool allowed = m.open && m.type == 1 && (arg >= 0 || arg == -1);
            check(ok(s.invoke("Read", InvokeKind::method, args, r)) == allowed);
            if (allowed) {
                std::size_t count = m.data.size() - m.position;
                if (arg >= 0 && arg != 1) count = std::min(count, static_cast<std::size_t>(arg));
                check(r.as_bytes() != nullptr);
                check(*r.as_bytes() ==
                      Bytes(m.data.begin() + static_cast<long>(m.position),
                            m.data.begin() + static_cast<long>(m.position + count)));
                m.position += count;
            }
            break;
        }
        case 6: {  // ReadText
            std::optional<std::u16string> expected;
            if (m.open && m.type == 2)
                expected =
                    platform::stream::decode_text(m.charset, std::span(m.data).subspan(m.position));
            check(ok(s.invoke("ReadText", InvokeKind::method, {}, r)) == expected.has_value());
            if (expected) {
                check(r.as_string() != nullptr && *r.as_string() == *expected);
                m.position = m.data.size();
            }
            break;
        }
        case 7:
            check(ok(s.invoke("SetEOS", InvokeKind::method, {}, r)) == m.open);
            if (m.open) m.data.resize(m.position);
            break;
        case 8: {  // Position put
            const bool allowed =
                m.open && arg >= 0 && static_cast<std::size_t>(arg) <= m.data.size();
            check(ok(s.put("Position", std::int32_t{arg})) == allowed);
            if (allowed) m.position = static_cast<std::size_t>(arg);
            break;
        }
        case 9: {  // Charset put: any name is taken
            const std::string_view name = in.take(static_cast<std::size_t>(arg & 15));
            std::u16string wide(name.begin(), name.end());
            if (arg & 16) wide = kKnownNames[static_cast<std::size_t>(arg) % kKnownNames.size()];
            check(ok(s.put("Charset", wide)));
            m.charset = wide;
            break;
        }
        default: {  // the readable properties
            const char* names[] = {"Type", "Mode", "State", "Size", "Position", "Charset"};
            const int which = (op - 10) % 6;
            const Status st = s.invoke(names[which], InvokeKind::property_get, {}, r);
            switch (which) {
                case 0:
                    check(ok(st) && r.as_int32() && *r.as_int32() == m.type);
                    break;
                case 1:
                    check(ok(st) && r.as_int32() && *r.as_int32() == m.mode);
                    break;
                case 2:
                    check(ok(st) && r.as_int32() && *r.as_int32() == (m.open ? 1 : 0));
                    break;
                case 3:
                    check(ok(st) == m.open);
                    if (m.open) check(r.as_int32() && *r.as_int32() == std::int32_t(m.data.size()));
                    break;
                case 4:
                    check(ok(st) == m.open);
                    if (m.open) check(r.as_int32() && *r.as_int32() == std::int32_t(m.position));
                    break;
                default:
                    check(ok(st) && r.as_string() && *r.as_string() == m.charset);
                    break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        com::initialize();
        platform::stream::register_classes();
        return true;
    }();
    (void)ready;

    fuzz::FuzzInput in(data, size);
    const int choice = in.number();
    const int cases = in.number();
    const int steps = in.number() & 31;
    std::u16string name;
    bool known = false;
    if (choice & 1) {
        name = kKnownNames[static_cast<std::size_t>(choice >> 1) % kKnownNames.size()];
        for (std::size_t i = 0; i < name.size(); ++i)
            if ((cases >> (i % 8)) & 1) name[i] = flip_case(name[i]);
        known = true;
    } else {
        const std::string_view raw = in.text();
        name.assign(raw.begin(), raw.end());  // each byte one unit
    }

    // A random walk through the members first, on its own object.
    Stream walk;
    check(ok(com::create_object(platform::stream::kProgId, com::ClassContext::all, walk.object)));
    Model model;
    for (int i = 0; i < steps; ++i) step(walk, model, in);

    const std::string_view body = in.rest();
    check_decode(name, body, known);

    // The program's sequence.
    Stream s;
    check(ok(com::create_object("Adodb.Stream", com::ClassContext::all, s.object)));
    Value r;
    check(ok(s.put("Type", std::int32_t{1})));
    check(ok(s.put("Mode", std::int32_t{3})));
    check(ok(s.invoke("Open", InvokeKind::method, {}, r)));
    check(ok(s.invoke("Write", InvokeKind::method, {Bytes(body.begin(), body.end())}, r)));
    check(ok(s.put("Position", std::int32_t{0})));
    check(ok(s.put("Type", std::int32_t{2})));
    check(ok(s.put("Charset", name)));
    const auto expected = platform::stream::decode_text(name, as_bytes(body));
    check(ok(s.invoke("ReadText", InvokeKind::method, {}, r)) == expected.has_value());
    if (expected) check(r.as_string() && *r.as_string() == *expected);
    // Read again straight into GBK: what ReadText's text reads back as, up to its first
    // zero, with the same outcome and position afterwards.
    check(ok(s.put("Position", std::int32_t{0})));
    auto* in_code_page = dynamic_cast<platform::stream::CodePageReading*>(s.object.get());
    check(in_code_page != nullptr);
    std::string gbk = "untouched";
    check(ok(in_code_page->read_text_in_code_page(gbk)) == expected.has_value());
    if (expected) {
        check(gbk == codepage::from_utf16_up_to_zero(codepage::kGbk, *expected));
        check(ok(s.invoke("Position", InvokeKind::property_get, {}, r)) && r.as_int32() &&
              *r.as_int32() == static_cast<std::int32_t>(body.size()));
    } else {
        check(gbk == "untouched");
    }
    // The one-pass conversion against the two steps it stands for, on the bytes as they are.
    check(
        codepage::utf8_to_gbk_up_to_zero(body) ==
        codepage::from_utf16_up_to_zero(codepage::kGbk, codepage::to_utf16(codepage::kUtf8, body)));
    check(ok(s.invoke("Close", InvokeKind::method, {}, r)));
    return 0;
}
