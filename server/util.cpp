/*
 * Checks, folds, splits, encodes and hashes strings, and reads the wall clock. UTF-8 work goes one
 * code point at a time through the mv helpers. The Base64 checks and the decoder share one
 * character lookup, and both decoding and id making pass bits through a small accumulator. No
 * function keeps state between calls, so they can be called in any order.
 */
#include "util.h"

#include "text.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace svc {

std::int64_t systemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// The base letter of a Latin-1 or Latin Extended-A letter, lower case; 0 when
// the code point is none of them.
char baseLetter(char32_t cp) {
  // U+00C0..U+00FF
  static const char* latin1 = "aaaaaaaceeeeiiii" "dnooooo ouuuuyts" "aaaaaaaceeeeiiii" "dnooooo ouuuuyty";
  // The blanks in the table stand at U+00D7 and U+00F7, the multiplication and division signs,
  // which must give 0 as they are no letters.
  if (cp >= 0xC0 && cp <= 0xFF) {
    char c = latin1[cp - 0xC0];
    return c == ' ' ? 0 : c;
  }
  // U+0100..U+017F, two entries (capital, small) per letter mostly
  static const char* extA =
      "aaaaaaccccccccdd" "ddeeeeeeeeeegggg" "gggghhhhiiiiiiii" "iijjjjkkklllllll"
      "lllnnnnnnnnnoooo" "oooorrrrrrssssss" "ssttttttuuuuuuuu" "uuuuwwyyyzzzzzzs";
  // For example, U+017D (Ž) is entry 125, a "z".
  if (cp >= 0x100 && cp <= 0x17F) return extA[cp - 0x100];
  return 0;
}

}  // namespace

bool validUtf8(std::string_view s) {
  // decodeUTF8 sets width, which moves the loop to the next code point; empty text is valid.
  for (std::size_t i = 0, width = 0; i < s.size(); i += width) {
    if (mv::decodeUTF8(s, i, width) == mv::kBadRune) return false;
  }
  return true;
}

std::string trim(std::string_view s) {
  // Compared by value rather than with isspace, so bytes of multi-byte characters are never taken
  // for space.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string foldText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0, width = 0; i < s.size(); i += width) {
    char32_t cp = mv::decodeUTF8(s, i, width);
    // Malformed bytes are dropped, not replaced.
    if (cp == mv::kBadRune) continue;
    if (cp >= 'A' && cp <= 'Z') {
      out += static_cast<char>(cp - 'A' + 'a');
    } else if (char b = baseLetter(cp)) {
      out += b;
    } else if (cp >= 0x391 && cp <= 0x3A9) {
      mv::appendUTF8(out, cp + 0x20);  // Greek capitals
    } else if (cp >= 0x410 && cp <= 0x42F) {
      mv::appendUTF8(out, cp + 0x20);  // Cyrillic capitals
    } else {
      mv::appendUTF8(out, cp);
    }
  }
  return out;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // A moved-from string has no specified content, hence the clear; the empty check keeps runs
      // of spaces from giving empty words.
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

namespace {
// Gives 0 to 63, or -1 for a character outside the chosen alphabet, "=" included.
int b64Value(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}
}  // namespace

bool isBase64(std::string_view s) {
  if (s.size() % 4 != 0) return false;
  // At most two "=" count as fill; a third reaches the loop below and fails there.
  std::size_t pad = 0;
  while (pad < 2 && pad < s.size() && s[s.size() - 1 - pad] == '=') ++pad;
  for (std::size_t i = 0; i + pad < s.size(); ++i) {
    if (b64Value(s[i], false) < 0) return false;
  }
  return true;
}

bool isBase64Url(std::string_view s) {
  // One character left over holds 6 bits, too few for a byte.
  if (s.size() % 4 == 1) return false;
  for (char c : s) {
    if (b64Value(c, true) < 0) return false;
  }
  return true;
}

bool decodeBase64(std::string_view s, std::string& out) {
  // Malformed input leaves out as it was. Past this point s must not view out, which is cleared
  // before s is read.
  if (!isBase64(s)) return false;
  out.clear();
  out.reserve(s.size() / 4 * 3);
  unsigned acc = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    acc = (acc << 6) | static_cast<unsigned>(b64Value(c, false));
    bits += 6;
    // "/9j/" has the values 63, 61, 35, 63: after two characters 12 bits are held, FF goes out and
    // 4 stay for the next byte. Bits left at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return true;
}

std::string sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char d : digest) {
    out += hex[d >> 4];
    out += hex[d & 15];
  }
  return out;
}

std::string randomId(std::size_t bytes) {
  std::string raw(bytes, '\0');
  // A failure throws, so an id is never made from the zero-filled buffer.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("RAND_bytes");
  }
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char c : raw) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[(acc >> bits) & 63];
    }
  }
  // The remaining 2 or 4 bits are filled up with zeros on the right to make a last character.
  if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
  return out;
}

int jsonDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace svc
