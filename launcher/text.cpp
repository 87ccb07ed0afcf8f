/*
 * Decodes and encodes UTF-8, undoes percent escapes, compares texts without regard to letter case
 * and checks file names. decodeUTF8 is the base: firstCodePoints, equalFold and cleanFileName walk
 * a text by calling it and stepping on by the width it returns, so bytes that are not UTF-8
 * advance one at a time. The functions keep no state between calls; results come back by value or
 * through an out parameter.
 */
#include "text.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace mv {

// One UTF-8 sequence at s[i]: its code point and width. Overlong forms,
// surrogates and cut sequences are invalid: kBadRune with width 1.
char32_t decodeUTF8(std::string_view s, size_t i, size_t& width) {
  // Past the end at() gives 0, which is no continuation byte, so a sequence cut off by the end of
  // s falls through to kBadRune.
  auto at = [&](size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
  unsigned b0 = at(0);
  width = 1;
  if (b0 < 0x80) return b0;
  // C0 and C1 are left out because they could encode only values below 0x80. C3 A9 gives 3 << 6 |
  // 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(at(1))) {
    width = 2;
    return ((b0 & 0x1F) << 6) | (at(1) & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte has the narrower rules: after E0 a byte below A0 would be an overlong form,
    // after ED one above 9F a surrogate.
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    if (at(1) >= lo && at(1) <= hi && cont(at(2))) {
      width = 3;
      return ((b0 & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    }
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (at(1) >= lo && at(1) <= hi && cont(at(2)) && cont(at(3))) {
      width = 4;
      return ((b0 & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
    }
  }
  return kBadRune;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Clears out first, so in must not view it; on failure out holds what was decoded before the bad
// escape. %41 gives 4 * 16 + 1 = 65, "A".
bool percentDecode(std::string_view in, bool plusIsSpace, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (plusIsSpace && in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%') {
      if (i + 2 >= in.size()) return false;
      int a = hexDigit(in[i + 1]), b = hexDigit(in[i + 2]);
      if (a < 0 || b < 0) return false;
      out += static_cast<char>(a * 16 + b);
      i += 2;
    } else {
      out += in[i];
    }
  }
  return true;
}

bool queryUnescape(std::string_view in, std::string& out) { return percentDecode(in, true, out); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

size_t codePoints(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first n code points of valid UTF-8.
std::string firstCodePoints(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) {
    size_t w = 1;
    decodeUTF8(s, i, w);
    i += w;
  }
  return std::string(s.substr(0, i));
}

std::string randomHex(size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  while (out.size() < bytes * 2) {
    // One draw gives up to eight digits, lowest four bits first; the inner loop stops early when
    // fewer are still needed.
    unsigned v = rd();
    for (int k = 0; k < 8 && out.size() < bytes * 2; ++k, v >>= 4) out += kDigits[v & 15];
  }
  return out;
}

namespace {

// Goes from capital to small letter by block. 0xD7 is the multiplication sign, not a letter. Where
// capitals are even, c | 1 gives the small letter (0x10C to 0x10D); where they are odd, c + 1 does
// (0x17D to 0x17E). 0x178 has its small letter apart, at 0xFF.
char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  return c;
}

// The next code point of s, or the byte itself above the Unicode range
// when s holds no UTF-8 there.
char32_t nextFolded(std::string_view s, size_t& i) {
  size_t w = 1;
  char32_t c = decodeUTF8(s, i, w);
  // Values from 0x110000 up lie outside Unicode and fold() leaves them alone, so a stray byte
  // equals only the same stray byte.
  if (c == kBadRune) c = 0x110000 + static_cast<unsigned char>(s[i]);
  i += w;
  return fold(c);
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (nextFolded(a, i) != nextFolded(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

std::string cleanFileName(std::string_view header) {
  std::string raw;
  if (!queryUnescape(header, raw)) return {};
  static constexpr std::string_view kKept = " .,()+_-";
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    size_t w = 1;
    char32_t c = decodeUTF8(raw, i, w);
    // The c < 0x80 test must come before the cast to char: U+202E would otherwise shrink to 0x2E,
    // a dot, and be kept.
    bool keep = c != kBadRune && (letterOrNumber(c) || (c < 0x80 && c != 0 && kKept.find(static_cast<char>(c)) != std::string_view::npos));
    if (keep) out.append(raw, i, w);
    else out += '_';
    i += w;
  }
  // Trimming comes after decoding, so spaces sent as + or %20 go too.
  size_t b = out.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return out.substr(b, out.find_last_not_of(' ') - b + 1);
}

bool windowsUnsafeComponent(std::string_view c) {
  if (c.find(':') != std::string_view::npos) return true;
  // Device names stay devices with any extension and trailing spaces.
  std::string base(c.substr(0, c.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (auto& ch : base) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (auto d : kDevices)
    if (base == d) return true;
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT"))) {
    const char digit = base[3];
    if (digit >= '0' && digit <= '9') return true;
  }
  // "COM" / "LPT" with a superscript digit (UTF-8 C2 B9, C2 B2, C2 B3).
  if (base.size() == 5 && (base.starts_with("COM") || base.starts_with("LPT")) && static_cast<unsigned char>(base[3]) == 0xC2) {
    const auto d = static_cast<unsigned char>(base[4]);
    if (d == 0xB9 || d == 0xB2 || d == 0xB3) return true;
  }
  return false;
}

}  // namespace mv
