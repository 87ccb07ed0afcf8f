#include "common.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <gcrypt.h>
#include <nlohmann/json.hpp>

#include "platform.h"

namespace fs = std::filesystem;

namespace mv {

namespace {

bool isSep(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Length of a Windows volume prefix ("C:" or "\\server\share"); 0 elsewhere.
size_t volumeLength([[maybe_unused]] std::string_view p) {
#ifdef _WIN32
  if (p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z')) return 2;
  if (p.size() >= 3 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
    size_t i = 2;
    while (i < p.size() && !isSep(p[i])) ++i;  // server
    if (i < p.size()) {
      ++i;
      while (i < p.size() && !isSep(p[i])) ++i;  // share
      return i;
    }
  }
#endif
  return 0;
}

// Splits on separators, collapsing "." and "..".
std::string cleanParts(std::string_view rest, bool rooted, char sep) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j]) && !(sep == '/' && rest[j] == '/')) ++j;
    std::string_view part = rest.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(part);
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? std::string(1, sep) : std::string();
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += sep;
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

// Decodes one UTF-8 code point; invalid bytes come back as themselves + 0x110000.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (c < 0x80) { i += 1; return c; }
  if ((c & 0xE0) == 0xC0 && cont(1)) {
    char32_t v = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return v;
  }
  if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    char32_t v = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    i += 3;
    return v;
  }
  if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    char32_t v = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    i += 4;
    return v;
  }
  i += 1;
  return 0x110000 + c;
}

char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  return c;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  size_t vol = volumeLength(path);
  std::string_view rest = path.substr(vol);
  bool rooted = !rest.empty() && isSep(rest[0]);
  std::string out = cleanParts(rest, rooted, pathSep);
  if (vol) {
    std::string v(path.substr(0, vol));
    for (auto& ch : v) if (ch == '/') ch = pathSep;
    if (out == "." ) out = "";
    return v + out;
  }
  return out;
}

std::string cleanSlashPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = "/";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (fold(nextCodePoint(a, i)) != fold(nextCodePoint(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

bool samePath(const std::string& a, const std::string& b) {
  auto resolve = [](const std::string& p) {
    std::error_code ec;
    fs::path r = fs::canonical(toPath(p), ec);
    std::string s = ec ? p : fromPath(r);
    return cleanPath(s);
  };
  return equalFold(resolve(a), resolve(b));
}

std::string estimatedSize(std::int64_t bytes) {
  if (bytes < 0) return "0";
  return std::to_string(bytes / 1024);
}

bool hostAllowed(std::string_view host) {
  return host == "127.0.0.1:18790" || host == "localhost:18790";
}

std::string jsonText(const nlohmann::json& value) {
  std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 8);
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else out += c;
  }
  out += '\n';
  return out;
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (!isSep(out.back())) out += pathSep;
  out += b;
  return out;
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && isSep(path.back())) path.remove_suffix(1);
  size_t i = path.size();
  while (i > 0 && !isSep(path[i - 1])) --i;
  return std::string(path.substr(i));
}

std::string dirName(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !isSep(path[i - 1])) --i;
  if (i == 0) return ".";
  return cleanPath(path.substr(0, i));
}

std::string documentsDir() {
  std::string home = platform::homeDir();
  for (const char* name : {"Documents", "Dokumenty"}) {
    std::error_code ec;
    std::string p = join(home, name);
    if (fs::is_directory(toPath(p), ec)) return p;
  }
  return home;
}

std::string migrateDocFolder(const std::string& folder) {
  std::string base = baseName(folder);
  size_t at = base.find("Morvanel");
  if (at == std::string::npos) return folder;
  std::string former = join(dirName(folder), base.replace(at, 8, "Plaxitor"));
  std::error_code ec;
  if (!fs::exists(toPath(folder), ec) && fs::is_directory(toPath(former), ec)) {
    fs::rename(toPath(former), toPath(folder), ec);  // failure ignored
  }
  return folder;
}

std::string fingerprint(std::string_view prefix, std::string_view id) {
  if (id.empty()) return {};
  std::string text = "morvanel-pc:" + std::string(id);
  unsigned char digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, text.data(), text.size());
  static const char hex[] = "0123456789abcdef";
  std::string out(prefix);
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string sysError(int code) {
  // errno values: Windows' system category numbers its errors differently.
  return std::generic_category().message(code);
}

}  // namespace mv
