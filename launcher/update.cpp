/*
 * Chooses which web client tree to serve and fetches newer ones in the background. checkForUpdate
 * downloads a manifest, verifies two signatures over its bytes, downloads the bundle it names,
 * checks the hash, unpacks into "staging" and renames that to "next". pickWWW later moves a newer
 * "next" to "current" and returns whichever of "current" and the embedded tree has the higher
 * version code. The two halves share no memory, just these folders under one base, so a fetched
 * bundle is served only after pickWWW runs again. Failures of the check end as a line in the
 * update log.
 */
#include "update.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>
#include <thread>

#include "build_settings.h"
#include "gzip.h"
#include "https.h"
#include "messages.h"
#include "mldsa.h"
#include "platform.h"
#include "sig.h"
#include "tar.h"

namespace fs = std::filesystem;

namespace mv {

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// White space of \s: the six ASCII characters of isspace (vertical tab too,
// as in JavaScript, where the line comes from).
bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The served file name "index.html" in either stored form.
bool hasIndex(const Tree& tree) { return tree.kind("index.html") == Tree::Kind::file || tree.kind("index.html.gz") == Tree::Kind::file; }

// Gives 0 for whatever is not a positive integer that fits. Unsigned values are tested first
// because is_number_integer is true for them as well, and a plain conversion of a huge one would
// wrap.
std::int64_t positiveCode(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u) : 0;
  }
  if (v.is_number_integer()) return std::max<std::int64_t>(v.get<std::int64_t>(), 0);
  return 0;
}

void removeAll(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

const std::string kManifestPath = "/pc/web-latest.json";

}  // namespace

// ---------------------------------------------------------------- trees

std::string updateBase() {
  // A relative folder would depend on the working directory, so it is passed over like an empty
  // one and the temporary folder is used instead.
  std::string dir = platform::updateCacheDir();
  if (!dir.empty() && toPath(dir).is_absolute()) return dir;
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec || tmp.empty()) tmp = toPath("/tmp");
  return join(join(fromPath(tmp), "Plaxitor"), "web");
}

std::int64_t versionCodeIn(std::string_view text) {
  static constexpr std::string_view kName = "APP_VERSION_CODE";
  for (std::size_t at = text.find(kName); at != std::string_view::npos; at = text.find(kName, at + 1)) {
    std::size_t i = at + kName.size();
    while (i < text.size() && isRegexSpace(text[i])) ++i;
    // A mention without "=" and a digit is skipped and the search goes on: "APP_VERSION_CODE == 7"
    // fails at the second "=", while "APP_VERSION_CODE = 42" gives 42.
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && isRegexSpace(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == start) continue;
    // The first match decides; digits that do not fit give no code.
    std::int64_t v = 0;
    for (std::size_t k = start; k < i; ++k) {
      int d = text[k] - '0';
      // Tests before multiplying, since signed overflow is undefined. With v at 922337203685477580
      // a next digit 7 still fits exactly; an 8 lowers the bound to ...579 and gives 0.
      if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return 0;
      v = v * 10 + d;
    }
    return v;
  }
  return 0;
}

// Tries version.json first, then the constant in updater.js, then in its gzipped form; the first
// positive code wins. 0 means no code was found, and as the callers compare with ">", such a tree
// does not replace another.
std::int64_t bundleCode(const Tree& tree) {
  if (tree.kind("version.json") == Tree::Kind::file) {
    if (auto data = tree.read("version.json")) {
      // With exceptions switched off, broken JSON yields a discarded value, which is no object,
      // and the search moves on to the scripts.
      auto doc = nlohmann::json::parse(data->view, nullptr, false);
      if (doc.is_object()) {
        if (auto it = doc.find("versionCode"); it != doc.end()) {
          if (std::int64_t code = positiveCode(*it); code > 0) return code;
        }
      }
    }
  }
  for (const char* name : {"updater.js", "updater.js.gz"}) {
    if (tree.kind(name) != Tree::Kind::file) continue;
    auto data = tree.read(name);
    if (!data) continue;
    std::string_view text = data->view;
    // Declared outside the if because text may go on to view it. If unpacking fails, text still
    // views the stored bytes.
    std::string plain;
    if (std::string_view(name).ends_with(".gz") && gunzipPrefix(data->view, kVersionScanBytes, plain)) text = plain;
    if (std::int64_t code = versionCodeIn(text); code > 0) return code;
  }
  return 0;
}

std::shared_ptr<const Tree> pickWWW(const Tree& embedded) { return pickWWW(embedded, updateBase()); }

std::shared_ptr<const Tree> pickWWW(const Tree& embedded, const std::string& base) {
  const fs::path root = toPath(base);
  const fs::path current = root / "current", old = root / "current.old", next = root / "next";

  // A waiting bundle newer than "current" takes its place. Every failure
  // here is left alone: the rename is tried again at the next start.
  {
    DiskTree nextTree(fromPath(next));
    // Strictly newer: a waiting bundle with the same code stays where it is. A missing "current"
    // counts as 0, so a first bundle passes with any positive code.
    if (hasIndex(nextTree) && bundleCode(nextTree) > bundleCode(DiskTree(fromPath(current)))) {
      std::error_code ec;
      removeAll(old);
      // There may be no "current" yet, so this result is dropped. Moving it away first matters
      // because a rename does not replace a folder that has content.
      fs::rename(current, old, ec);
      ec.clear();
      fs::rename(next, current, ec);
      // The old bundle is deleted only once the new one is in its place.
      if (!ec) removeAll(old);
    }
  }

  // Created after the renames because DiskTree resolves its root once, in the constructor. On
  // equal codes the embedded tree is preferred.
  auto disk = std::make_shared<DiskTree>(fromPath(current));
  if (hasIndex(*disk) && bundleCode(*disk) > bundleCode(embedded)) return disk;
  // Not owned: the embedded tree lives as long as the process.
  return std::shared_ptr<const Tree>(std::shared_ptr<const Tree>(), &embedded);
}

// ---------------------------------------------------------------- download

bool validPrefix(std::string_view prefix) {
  // The closing slash is required because addresses are matched by plain starts_with: without it,
  // a prefix would also match longer host names that begin with the same text. Refusing "@" keeps
  // a prefix from holding user information in front of the host.
  static constexpr std::string_view kScheme = "https://";
  if (!prefix.starts_with(kScheme) || !prefix.ends_with('/')) return false;
  // For the bare scheme, which also ends in a slash, the length wraps round to npos; substr then
  // gives an empty host, refused just below.
  std::string_view host = prefix.substr(kScheme.size(), prefix.size() - kScheme.size() - 1);
  if (host.empty()) return false;
  for (char c : host) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#') return false;
  }
  return true;
}

// Prefixes that fail validPrefix are ignored rather than matched, so an empty or wholly malformed
// list allows nothing.
bool allowedAddress(std::string_view address, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes) {
    if (validPrefix(p) && address.starts_with(p)) return true;
  }
  return false;
}

std::vector<std::string> downloadPrefixes() { return {settings::kUpdatePrefixWeb, settings::kUpdatePrefixIP}; }

// Resolves a redirect against the address that sent it. From the path /a/b?x, the location "c"
// leads to /a/c, "?y" to /a/b?y and "/z" to /z. Dot segments are not collapsed, and the result is
// not judged here: fetchLimited tests it against the prefixes on its next round.
std::string resolveLocation(const std::string& address, std::string_view location) {
  std::string loc(location);
  if (loc.starts_with("https://") || loc.starts_with("http://")) return loc;
  std::size_t schemeEnd = address.find("://");
  std::string scheme = schemeEnd == std::string::npos ? "https" : address.substr(0, schemeEnd);
  if (loc.starts_with("//")) return scheme + ":" + loc;
  std::size_t pathStart = schemeEnd == std::string::npos ? 0 : address.find('/', schemeEnd + 3);
  std::string originPart = pathStart == std::string::npos ? address : address.substr(0, pathStart);
  if (loc.starts_with("/")) return originPart + loc;
  std::string path = pathStart == std::string::npos ? "/" : address.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  if (loc.starts_with("?")) return originPart + path + loc;
  return originPart + path.substr(0, path.rfind('/') + 1) + loc;
}

namespace {

// The request target of an allowed address: its path and query, without the
// fragment; spaces and bytes above ASCII percent-encoded, control characters
// refused.
bool requestTarget(std::string_view rest, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  rest = rest.substr(0, rest.find('#'));
  // The slash that ended the prefix is not part of rest, so it is put back here. A "%" is copied
  // as it is, which keeps existing escapes from being encoded twice.
  out = "/";
  for (char c : rest) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
    if (u == ' ' || u >= 0x80) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return true;
}

// Splits an address that begins with prefix (already validated).
bool splitAddress(const std::string& address, const std::string& prefix, HttpsTarget& to) {
  std::string authority = prefix.substr(8, prefix.size() - 9);
  std::size_t colon = authority.rfind(':');
  bool bracketed = !authority.empty() && authority.front() == '[';
  std::size_t close = authority.rfind(']');
  // A colon inside brackets belongs to an IPv6 host, not to a port: "[a:b]" keeps port 443, while
  // "[a:b]:8443" splits at the last colon. The host keeps its brackets.
  if (colon != std::string::npos && (!bracketed || (close != std::string::npos && colon > close))) {
    to.host = authority.substr(0, colon);
    to.port = authority.substr(colon + 1);
    if (to.port.empty()) to.port = "443";
  } else {
    to.host = authority;
    to.port = "443";
  }
  return !to.host.empty() && requestTarget(std::string_view(address).substr(prefix.size()), to.target);
}

}  // namespace

Error fetchLimited(const std::string& address, std::uint64_t limit, std::string& out) {
  return fetchLimited(address, limit, downloadPrefixes(), out);
}

Error fetchLimited(const std::string& address, std::uint64_t limit, const std::vector<std::string>& prefixes, std::string& out) {
  out.clear();
  // One deadline covers the whole chain, so redirects cannot stretch the time allowed.
  const auto deadline = std::chrono::steady_clock::now() + kFetchTimeout;
  std::string url = address;
  for (int hop = 0;; ++hop) {
    // Every address, the redirects' too, must lie under an allowed prefix.
    const std::string* prefix = nullptr;
    for (const auto& p : prefixes) {
      if (validPrefix(p) && url.starts_with(p)) {
        prefix = &p;
        break;
      }
    }
    if (!prefix) return msg::kForeignAddress;
    HttpsTarget to;
    if (!splitAddress(url, *prefix, to)) return msg::kBadAddress;
    HttpsReply reply;
    if (Error err = httpsGet(to, limit, deadline, reply); !err.empty()) return msg::getFailed(url, err);
    bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303 || reply.status == 307 || reply.status == 308;
    // A redirect without a location falls through and is reported as an unexpected status.
    if (redirect && !reply.location.empty()) {
      // At most kMaxRedirects requests are made; a further redirect from the last one is an error.
      if (hop + 1 >= kMaxRedirects) return msg::getFailed(url, msg::kTooManyRedirects);
      url = resolveLocation(url, reply.location);
      continue;
    }
    if (reply.status != 200) return msg::httpStatus(reply.status);
    if (reply.tooLarge) return msg::kTooLarge;
    // out is filled on this path alone, so after an error it is empty.
    out = std::move(reply.body);
    return {};
  }
}

// ---------------------------------------------------------------- manifest

Error parseManifest(std::string_view bytes, WebManifest& out) {
  out = WebManifest{};
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  if (!doc.is_object()) return msg::kManifestNotObject;
  // A missing or null member leaves the field at its default; another type is an error. On an
  // error, out may already hold the members read before it.
  auto text = [&](const char* name, std::string& field) -> Error {
    auto it = doc.find(name);
    if (it == doc.end() || it->is_null()) return {};
    if (!it->is_string()) return msg::memberNotText(name);
    field = it->get<std::string>();
    return {};
  };
  if (Error err = text("version", out.version); !err.empty()) return err;
  if (Error err = text("url", out.url); !err.empty()) return err;
  if (Error err = text("sha256", out.sha256); !err.empty()) return err;
  if (auto it = doc.find("versionCode"); it != doc.end() && !it->is_null()) {
    // Unsigned values also count as integers, so those above the int64 maximum are refused before
    // get could wrap them. Negative codes pass here and lose the later comparison.
    bool fits =
        it->is_number_integer() &&
        (!it->is_number_unsigned() || it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) return msg::kVersionCodeNotInteger;
    out.versionCode = it->get<std::int64_t>();
  }
  return {};
}

// ---------------------------------------------------------------- log

std::string logLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  return std::string(stamp) + " " + std::string(message) + "\n";
}

void logUpdate(const std::string& base, std::string_view message) {
  // Opening does not create folders, so base must exist by now; checkForUpdate creates it at its
  // start. A log that cannot be opened is passed over silently.
  std::ofstream log(toPath(base) / "update.log", std::ios::binary | std::ios::app);
  if (!log) return;
  log << logLine(message);
}

// ---------------------------------------------------------------- the check

UpdateChannel builtInChannel() {
  UpdateChannel c;
  c.base = updateBase();
  c.host = settings::kUpdateHost;
  c.ed25519Key = settings::kUpdateEd25519Key;
  c.mldsaKey = settings::kUpdateMLDSA65Key;
  c.fetch = [](const std::string& address, std::uint64_t limit, std::string& out) { return fetchLimited(address, limit, out); };
  return c;
}

void checkForUpdate(const Tree& served) { checkForUpdate(served, builtInChannel()); }

// Returns the logged line, or an empty string when there is nothing newer, in which case nothing
// is logged. The steps sit in a lambda so that an early return from one of them still reaches the
// single logging place at the end.
std::string checkForUpdate(const Tree& served, const UpdateChannel& ch) {
  const fs::path base = toPath(ch.base);
  const fs::path staging = base / "staging", next = base / "next";

  WebManifest manifest;
  bool nothingNewer = false;
  auto run = [&]() -> Error {
    std::error_code ec;
    fs::create_directories(base, ec);

    std::string body, sig, mldsa;
    if (Error err = ch.fetch(ch.host + kManifestPath, kManifestMaxBytes, body); !err.empty()) return err;
    if (Error err = ch.fetch(ch.host + kManifestPath + ".sig", kEd25519SigFileMaxBytes, sig); !err.empty()) return err;
    const auto edKey = decodeBase64(ch.ed25519Key);
    if (!edKey || edKey->size() != kEd25519PublicKeyBytes) return msg::kSignatureInvalid;
    // Verified over the raw bytes as received, and before parsing, so the JSON parser and the
    // bundle address are not reached with an unsigned manifest. Both signatures must pass.
    if (Error err = verifyManifest(bytesOf(body), bytesOf(sig), *edKey); !err.empty()) return err;

    if (Error err = ch.fetch(ch.host + kManifestPath + ".mldsa", kMLDSASigFileMaxBytes, mldsa); !err.empty()) return err;
    const auto dsaKey = decodeBase64(ch.mldsaKey);
    if (!dsaKey || dsaKey->size() != kMLDSA65PublicKeyBytes) return msg::kPostQuantumSignatureInvalid;
    if (Error err = verifyManifestMLDSA(bytesOf(body), bytesOf(mldsa), *dsaKey); !err.empty()) return err;

    if (Error err = parseManifest(body, manifest); !err.empty()) return err;
    // A bundle already waiting in "next" counts too; otherwise it would be downloaded again on
    // each check until it is put in place.
    std::int64_t known = std::max(bundleCode(served), bundleCode(DiskTree(fromPath(next))));
    if (manifest.versionCode <= known) {
      nothingNewer = true;
      return {};
    }

    std::string bundle;
    if (Error err = ch.fetch(manifest.url, kBundleMaxBytes, bundle); !err.empty()) return err;
    // The hash comes from the signed manifest and so ties the bundle to the signatures. The texts
    // are compared exactly, letter case included.
    if (sha256Hex(bytesOf(bundle)) != manifest.sha256) return msg::kChecksumMismatch;

    // Clears what an interrupted run may have left, so that old files do not mix with the new
    // bundle.
    removeAll(staging);
    if (Error err = extractTarGz(bytesOf(bundle), staging); !err.empty()) {
      removeAll(staging);
      return err;
    }
    bundle = std::string();
    // pickWWW goes by the code found in the files, not by the manifest, so the two must agree
    // before the bundle may wait in "next".
    if (bundleCode(DiskTree(fromPath(staging))) != manifest.versionCode) {
      removeAll(staging);
      return msg::kBundleIncomplete;
    }
    // The target must be gone first, as a folder with content is not replaced. The rename comes
    // last, so "next" receives a bundle that is already unpacked and checked.
    removeAll(next);
    fs::rename(staging, next, ec);
    if (ec) return msg::opFailed("rename", fromPath(staging) + " " + fromPath(next), ec.message());
    return {};
  };

  Error err = run();
  if (nothingNewer) return {};
  std::string line = err.empty() ? msg::updateReady(manifest.version) : msg::updateFailed(err);
  logUpdate(ch.base, line);
  return line;
}

// Exactly "1" turns the check off; an unset variable, an empty one or "0" leaves it on.
bool updateCheckWanted(const char* noUpdate) { return !(noUpdate && std::string_view(noUpdate) == "1"); }

void startUpdateCheck(std::shared_ptr<const Tree> served) {
  if (!updateCheckWanted(std::getenv("PLAXITOR_NO_UPDATE"))) return;
  // The detached thread holds its own shared_ptr, so a tree read from disk stays alive until the
  // check ends, even if the caller lets go of it.
  std::thread([served = std::move(served)] { checkForUpdate(*served); }).detach();
}

}  // namespace mv
