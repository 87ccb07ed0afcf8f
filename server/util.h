// Small text, encoding and hashing helpers of the services server.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

// Milliseconds since the epoch; tests swap it for a clock of their own.
using Clock = std::function<std::int64_t()>;
std::int64_t systemNowMs();

bool validUtf8(std::string_view s);
// Leading and trailing white space removed.
std::string trim(std::string_view s);

// Lower case with Czech (and other Latin) diacritics removed, for search.
std::string foldText(std::string_view s);
// Words of a text split at white space.
std::vector<std::string> words(std::string_view s);

// Is the text standard Base64 with "=" fill (possibly empty).
bool isBase64(std::string_view s);
// Is the text base64url without fill.
bool isBase64Url(std::string_view s);
// Decodes standard Base64; false when malformed.
bool decodeBase64(std::string_view s, std::string& out);

// Lowercase hex of SHA-256.
std::string sha256Hex(std::string_view data);
// n random bytes as base64url without fill.
std::string randomId(std::size_t bytes);

// Deepest nesting of arrays and objects in a JSON text (strings skipped).
int jsonDepth(std::string_view text);

}  // namespace svc
