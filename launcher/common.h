// Values and helpers shared by every part of the launcher.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace mv {

// Launcher functions return an error text up to the entry point; an empty
// text means success.
using Error = std::string;

inline constexpr const char* version = "2.40.1";
inline constexpr int port = 18790;
inline constexpr const char* appURL = "http://127.0.0.1:18790/index.html";
inline constexpr const char* origin = "http://127.0.0.1:18790";
inline constexpr const char* errNoBrowser = "Morvanel potřebuje prohlížeč Microsoft Edge nebo Google Chrome";

// Message-box styles.
inline constexpr int MB_ERROR = 16;
inline constexpr int MB_QUESTION = 36;
inline constexpr int MB_INFO = 64;
inline constexpr int ID_YES = 6;

// Lexical cleaning of a native path: "." and ".." collapse, duplicate
// separators go. Relative ".." at the start are kept.
std::string cleanPath(std::string_view path);

// Lexical cleaning of a slash-separated URL path with a leading "/": ".."
// can never climb above the root. The result starts with "/".
std::string cleanSlashPath(std::string_view path);

// Do two paths name the same file: each resolved through symbolic links
// (unchanged where that fails), cleaned lexically, compared without regard
// to letter case.
bool samePath(const std::string& a, const std::string& b);

// Case-insensitive equality of UTF-8 texts (ASCII and the Latin letters of
// Czech and its neighbours fold; other characters compare exactly).
bool equalFold(std::string_view a, std::string_view b);

// The uninstall entry's EstimatedSize: bytes / 1024 in decimal, "0" when the
// size is unknown (negative).
std::string estimatedSize(std::int64_t bytes);

// The request Host must name this server exactly.
bool hostAllowed(std::string_view host);

// JSON reply text: members in alphabetical order, "<", ">" and "&" as
// Unicode escapes, one line break at the end.
std::string jsonText(const nlohmann::json& value);

#ifdef _WIN32
inline constexpr char pathSep = '\\';
#else
inline constexpr char pathSep = '/';
#endif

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
inline std::filesystem::path toPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string fromPath(const std::filesystem::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

// prefix + lowercase hex SHA-256 of "morvanel-pc:" + id; "" for an empty id.
std::string fingerprint(std::string_view prefix, std::string_view id);

// Text of the current errno / system error, in the launcher's style.
std::string sysError(int code);

}  // namespace mv
