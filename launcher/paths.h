// Paths: lexical cleaning, joining and the user's documents folders.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace mv {

#ifdef _WIN32
inline constexpr char kPathSep = '\\';
#else
inline constexpr char kPathSep = '/';
#endif

// Lexical cleaning of a slash-separated path: repeated slashes, "." and
// "name/.." collapse; ".." at the root of a rooted path is dropped, at the
// start of a relative one kept; "" gives ".". A path cleaned after a "/" is
// put in front can never climb above its root.
std::string cleanSlashPath(std::string_view path);

// The same for a native path, with the platform's separators and, on
// Windows, its volume prefix ("C:", "\\\\server\\share").
std::string cleanPath(std::string_view path);

// Do two paths name the same file: each resolved through symbolic links
// (unchanged where that fails), cleaned lexically, compared without regard
// to letter case.
bool samePath(const std::string& a, const std::string& b);

// Path joining with the platform separator.
std::string join(std::string_view a, std::string_view b);
std::string baseName(std::string_view path);
std::string dirName(std::string_view path);

// The user's documents folder: home/Documents, else home/Dokumenty, else home.
std::string documentsDir();
// Renames the former "Plaxitor …" folder beside a new "Morvanel …" folder to
// the new name when only the former exists. Returns the new path.
std::string migrateDocFolder(const std::string& folder);

// UTF-8 text <-> file-system path on every platform.
inline std::filesystem::path toPath(std::string_view utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }
inline std::string fromPath(const std::filesystem::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace mv
