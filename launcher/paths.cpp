/*
 * Path helpers that work on UTF-8 text, mostly without touching the disk. One cleaner folds "."
 * and ".." for both slash paths and native paths; the native form first sets the volume prefix
 * aside so that ".." cannot eat it. Only the comparison of two paths asks the file system.
 */
#include "paths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "text.h"

namespace fs = std::filesystem;

namespace mv {

namespace {

bool isNativeSep(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

bool isSlash(char c) { return c == '/'; }

// Length of a Windows volume prefix ("C:" or "\\server\share"); 0 elsewhere.
size_t volumeLength([[maybe_unused]] std::string_view p) {
#ifdef _WIN32
  // Setting bit 0x20 folds upper case to lower, so C and c both pass.
  if (p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z')) return 2;
  if (p.size() >= 3 && isNativeSep(p[0]) && isNativeSep(p[1]) && !isNativeSep(p[2])) {
    size_t i = 2;
    while (i < p.size() && !isNativeSep(p[i])) ++i;  // server
    if (i < p.size()) {
      ++i;
      while (i < p.size() && !isNativeSep(p[i])) ++i;  // share
      // The share belongs to the prefix: \\srv\pub\x gives 9. A server without a share counts as
      // no volume.
      return i;
    }
  }
#endif
  return 0;
}

// The one cleaner: splits on separators, collapsing "." and "..", and
// joins with sep.
std::string cleanParts(std::string_view rest, bool (*isSep)(char), char sep) {
  const bool rooted = !rest.empty() && isSep(rest[0]);
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The bound includes the end, where substr still gives a valid empty part, which is skipped.
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    std::string_view part = rest.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      // Only a real name can be cancelled: a/../../b becomes ../b, while /../b becomes /b because
      // nothing lies above the root.
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(part);
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  if (!rooted && parts.empty()) return ".";
  std::string out;
  if (rooted) out.push_back(sep);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out.push_back(sep);
    out.append(parts[k].data(), parts[k].size());
  }
  return out;
}

}  // namespace

std::string cleanSlashPath(std::string_view path) { return cleanParts(path, isSlash, '/'); }

std::string cleanPath(std::string_view path) {
  size_t vol = volumeLength(path);
  std::string out = cleanParts(path.substr(vol), isNativeSep, kPathSep);
  if (vol) {
    std::string v(path.substr(0, vol));
    for (auto& ch : v)
      if (ch == '/') ch = kPathSep;
    // A bare "." is dropped, so "C:" stays "C:" and does not turn into "C:.".
    if (out != ".") v.append(out);
    return v;
  }
  return out;
}

bool samePath(const std::string& a, const std::string& b) {
  auto resolve = [](const std::string& p) {
    std::error_code ec;
    fs::path r = fs::canonical(toPath(p), ec);
    // When canonical fails, as for a path that does not exist, the text itself is compared.
    std::string s = ec ? p : fromPath(r);
    return cleanPath(s);
  };
  return equalFold(resolve(a), resolve(b));
}

std::string join(std::string_view a, std::string_view b) {
  // Adding a separator to an empty a would turn a relative b into a rooted path.
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (!isNativeSep(out.back())) out += kPathSep;
  out += b;
  return out;
}

// Trailing separators are ignored, so a/b/ gives b; a lone root gives an empty name.
std::string baseName(std::string_view path) {
  while (path.size() > 1 && isNativeSep(path.back())) path.remove_suffix(1);
  size_t i = path.size();
  while (i > 0 && !isNativeSep(path[i - 1])) --i;
  return std::string(path.substr(i));
}

// Unlike baseName, a trailing separator counts here: a/b/ gives a/b, and a/b gives a.
std::string dirName(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !isNativeSep(path[i - 1])) --i;
  if (i == 0) return ".";
  return cleanPath(path.substr(0, i));
}

}  // namespace mv
