/*
 * Turns values into the exact texts that the platform code and the endpoints pass on: a size in
 * KiB, JSON replies, a hashed machine identifier and error messages. The functions share no state
 * and can be called in any order.
 */
#include "common.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <gcrypt.h>
#include <nlohmann/json.hpp>

#include "platform.h"

namespace mv {

// Rounds down: 2047 bytes give "1".
std::string estimatedSize(std::int64_t bytes) {
  if (bytes < 0) return "0";
  return std::to_string(bytes / 1024);
}

bool hostAllowed(std::string_view host) { return host == "127.0.0.1:18790" || host == "localhost:18790"; }

std::string jsonText(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced; by default dump() would throw on it.
  std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 8);
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      // U+2028 and U+2029 are three bytes each, so two more are skipped. JavaScript once treated
      // them as line breaks inside strings.
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else out += c;
  }
  out += '\n';
  return out;
}

std::string fingerprint(std::string_view prefix, std::string_view id) {
  if (id.empty()) return {};
  std::string text = "morvanel-pc:" + std::string(id);
  unsigned char digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, text.data(), text.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out(prefix);
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string sysError(int code) {
  // errno values: Windows' system category numbers its errors differently.
  return std::generic_category().message(code);
}

}  // namespace mv
