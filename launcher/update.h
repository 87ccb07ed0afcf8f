// Client bundle updates: which client tree to serve (the embedded one or a
// newer downloaded bundle), and the once-per-start check for a newer bundle
// on the vendor's update host, accepted only with a valid Ed25519 and a valid
// ML-DSA-65 signature of its manifest.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "tree.h"

namespace mv {

// Largest bodies accepted from the update host.
inline constexpr std::uint64_t kManifestMaxBytes = 8192;
inline constexpr std::uint64_t kEd25519SigFileMaxBytes = 1024;
inline constexpr std::uint64_t kMLDSASigFileMaxBytes = 8192;
inline constexpr std::uint64_t kBundleMaxBytes = 419430400;  // 400 MiB
// How much of a decompressed "updater.js.gz" is searched for the version code.
inline constexpr std::size_t kVersionScanBytes = 1048576;
// One bounded download, redirects included, ends within this time.
inline constexpr std::chrono::seconds kFetchTimeout{300};
inline constexpr int kMaxRedirects = 10;

// The line of "updater.js" that states the client's version code. bundleCode
// matches it by hand ("\s" being space, tab, CR, LF, form feed and vertical
// tab, as in JavaScript): a long run of white space must not exhaust the
// stack of a backtracking engine.
inline constexpr const char* versionCodeRe = R"(APP_VERSION_CODE\s*=\s*(\d+))";

// The update folder: the user's cache folder (the system's temporary folder
// when there is none) joined with "Plaxitor" and "web".
std::string updateBase();

// The version code of the first match of versionCodeRe in text; 0 when there
// is none or its digits do not fit.
std::int64_t versionCodeIn(std::string_view text);

// Version code of a client tree: "version.json" (`versionCode` above 0),
// else "updater.js", else "updater.js.gz" (its first MiB decompressed); 0 when
// none states one.
std::int64_t bundleCode(const Tree& tree);

// The tree to serve for the life of the process: promotes a waiting "next"
// bundle to "current", then serves "current" from disk when its code exceeds
// the embedded tree's, else the embedded tree (returned without ownership).
std::shared_ptr<const Tree> pickWWW(const Tree& embedded);
std::shared_ptr<const Tree> pickWWW(const Tree& embedded, const std::string& base);

// A download prefix is honoured only in the form "https://" host "/" (the
// host may carry a port); anything else would let every address through.
bool validPrefix(std::string_view prefix);
bool allowedAddress(std::string_view address, const std::vector<std::string>& prefixes);
// The two prefixes of the build settings.
std::vector<std::string> downloadPrefixes();
// A redirect's Location resolved against the address that answered it.
std::string resolveLocation(const std::string& address, std::string_view location);

// GETs address when it begins with an allowed prefix ("cizí adresa"
// otherwise, redirects included), within kFetchTimeout. Fails with "HTTP %d"
// for any status but 200 and with "příliš velké" when more than limit bytes
// arrive.
Error fetchLimited(const std::string& address, std::uint64_t limit, std::string& out);
Error fetchLimited(const std::string& address, std::uint64_t limit, const std::vector<std::string>& prefixes, std::string& out);

// The update manifest ("web-latest.json").
struct WebManifest {
  std::string version;           // display name, for the log
  std::int64_t versionCode = 0;  // the bundle's version code
  std::string url;               // where the bundle is downloaded from
  std::string sha256;            // the bundle's SHA-256, 64 lowercase hex digits
};
// Absent members keep their zero values; a member of the wrong type or a
// document that is not a JSON object is an error.
Error parseManifest(std::string_view bytes, WebManifest& out);

// "YYYY-MM-DD HH:MM:SS message\n" in local time.
std::string logLine(std::string_view message);
// Appends one line to "update.log" in base; dropped when it cannot be opened.
void logUpdate(const std::string& base, std::string_view message);

// Everything the check depends on, so tests can give their own.
struct UpdateChannel {
  std::string base;        // the update folder
  std::string host;        // the manifest is host + "/pc/web-latest.json"
  std::string ed25519Key;  // Base64 of the 32-byte public key
  std::string mldsaKey;    // Base64 of the 1952-byte ML-DSA-65 public key
  std::function<Error(const std::string& address, std::uint64_t limit, std::string& out)> fetch;
};
// The build settings, updateBase and fetchLimited.
UpdateChannel builtInChannel();

// The update check against the served tree; results go to "update.log".
void checkForUpdate(const Tree& served);
// Returns the message it logged ("" when it logged nothing).
std::string checkForUpdate(const Tree& served, const UpdateChannel& channel);

// Unless PLAXITOR_NO_UPDATE is exactly "1", runs checkForUpdate on a task of
// its own, which ends with the process.
// Whether the update check runs, given the value of PLAXITOR_NO_UPDATE
// (nullptr when unset): only exactly "1" switches it off.
bool updateCheckWanted(const char* noUpdate);

void startUpdateCheck(std::shared_ptr<const Tree> served);

}  // namespace mv
