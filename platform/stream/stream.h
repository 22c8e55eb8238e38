// The stream object "Adodb.Stream", as far as a program uses it to turn bytes into text:
// open it, write bytes in binary mode, go back to the start, switch to text mode, name a
// character set and read the text.
//
// Members: properties Type (1 binary, 2 text; text at first), Mode, State (0 closed,
// 1 open), Size, Position (bytes) and Charset ("Unicode" at first); methods Open, Close,
// Write(bytes), Read([count]), ReadText([-1]) and SetEOS. Type can change only while the
// stream is closed or at position 0, Mode only while it is closed; Size, Position, reading
// and writing need an open stream. Write and Read need binary mode, ReadText text mode.
// ReadText reads the whole rest of the stream (a count other than -1, "all", fails).
//
// Character-set names are compared ignoring case; see decode_text for the names known.
// A name that is not known makes ReadText fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace sorvane::platform::stream {

inline constexpr std::string_view kProgId = "ADODB.Stream";
inline constexpr std::string_view kClassId = "{00000566-0000-0010-8000-00AA006D2EA4}";

// Decodes bytes from the named character set into UTF-16. Names as the platform's MIME
// database knows them: "utf-8", "unicode"/"utf-16" (little-endian) and "unicodeFFFE"/
// "utf-16be", "gb2312"/"gbk" (code page 936), "gb18030", "big5" (950), "shift_jis" (932),
// "euc-jp", "euc-kr"/"ks_c_5601-1987" (949), "iso-8859-1"/"windows-1252" (both 1252),
// "iso-8859-2".."-15", "windows-1250".."-1258", "koi8-r", "koi8-u", "us-ascii", and a few
// aliases of these. A byte order mark of the named encoding at the start is dropped; an
// invalid or incomplete sequence becomes U+FFFD. nullopt for an unknown name or a failing
// converter.
std::optional<std::u16string> decode_text(std::u16string_view charset,
                                          std::span<const std::uint8_t> bytes);

com::ObjectRef make_stream();

// Registers "ADODB.Stream" (and its class id) in the object model. The program calls this
// once at start-up; calling it again puts the default class back. Returns the factory
// registered before.
com::Factory register_classes();

}  // namespace sorvane::platform::stream
