// Text helpers of the launcher: UTF-8, escapes, names.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace mv {

// What decodeUTF8 gives for bytes that are not UTF-8.
inline constexpr char32_t kBadRune = 0xFFFFFFFF;

// One UTF-8 sequence at s[i]: its code point and width. Overlong forms,
// surrogates, code points beyond U+10FFFF and cut sequences are invalid:
// kBadRune with width 1.
char32_t decodeUTF8(std::string_view s, size_t i, size_t& width);
void appendUTF8(std::string& out, char32_t c);

// Code points of valid UTF-8, and the first n of them.
size_t codePoints(std::string_view s);
std::string firstCodePoints(std::string_view s, size_t n);

// Case-insensitive equality of UTF-8 texts (ASCII and the Latin letters of
// Czech and its neighbours fold; other characters compare exactly, bytes
// that are not UTF-8 as themselves).
bool equalFold(std::string_view a, std::string_view b);

// Is the code point in the Unicode general categories L or N.
bool letterOrNumber(char32_t c);

// The value of a hexadecimal digit, or -1.
int hexDigit(char c);

// Percent-decoding; false when an escape is malformed.
bool percentDecode(std::string_view in, bool plusIsSpace, std::string& out);

// ASCII letters compared without regard to case (header names and values).
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Percent-decoding as in a URL query: "+" is a space; false when an escape
// is malformed.
bool queryUnescape(std::string_view in, std::string& out);

// Random lowercase hexadecimal text of the given number of bytes.
std::string randomHex(size_t bytes);

// The file name of an X-File-Name header: percent-decoded as in a URL query
// ("" when an escape is malformed), every character other than a Unicode
// letter or number, a space or one of . , ( ) + _ - replaced by "_",
// spaces trimmed.
std::string cleanFileName(std::string_view header);

// Does the name (one path component) name a Windows device such as "CON",
// "nul.txt" or "COM3.gcode", with any extension, trailing spaces and any
// letter case, or hold a drive or stream colon. Such names cannot be
// ordinary files on Windows.
bool windowsUnsafeComponent(std::string_view component);

}  // namespace mv
