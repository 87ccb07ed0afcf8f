/*
 * Answers three kinds of request from the local page by writing a file to disk or passing one on
 * to a printer. Each handler turns away foreign origins first and reads the body only after its
 * header checks. The two that store files create the folder, write under a temporary name and
 * rename, so no lock is held between requests. Helpers report failure as a text, empty for
 * success, and the handlers turn it into a status code.
 */
#include "endpoints.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "messages.h"
#include "platform.h"
#include "text.h"

namespace fs = std::filesystem;

namespace mv {

namespace {

// ---------------------------------------------------------------- requests

// A page of another origin may not use the endpoints; a request without
// Origin (not sent by a page) passes.
bool foreignOrigin(const Request& req) {
  std::string o = req.header("Origin");
  return !o.empty() && o != origin;
}

// A request without a declared length is refused as well, and the upper limit itself, 314572800,
// still passes.
bool declaredLengthAllowed(const Request& req) { return req.contentLength && *req.contentLength >= 1 && *req.contentLength <= kMaxBody; }

}  // namespace

// Stops at cap without an error, so a longer body comes back cut; a caller that must notice asks
// for one byte more than it allows. After a failed read, out keeps what had arrived.
Error readBody(const Request& req, std::uint64_t cap, std::string& out) {
  out.clear();
  if (!req.body) return {};
  // Memory grows with what arrives; the declared length reserves nothing.
  while (out.size() < cap) {
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(kBodyPiece, cap - out.size()));
    size_t at = out.size();
    out.resize(at + want);
    size_t got = 0;
    Error err = req.body->read(out.data() + at, want, got);
    out.resize(at + got);
    if (!err.empty()) return err;
    if (got == 0) break;
  }
  return {};
}

namespace {

Reply jsonError(unsigned status, const std::string& message) { return Reply::json(status, jsonText({{"error", message}})); }

// ---------------------------------------------------------------- files

Error makeFolder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return msg::opFailed("mkdir", fromPath(dir), ec.message());
  return {};
}

// Writes the file under a temporary name of its own and renames it into
// place, so that a reader never sees half a file and two writers of the
// same name never mix their bytes.
Error writeReplacing(const fs::path& target, std::string_view data) {
  // The temporary file lies in the target's folder, so the rename stays on one file system. Its
  // .tmp ending also keeps pruneBackups from counting it as a backup.
  fs::path temp = target;
  temp += toPath("." + randomHex(6) + ".tmp");
  std::error_code ec;
  {
    // Streams need not set errno, so it is cleared first and EIO stands in when it stays 0;
    // otherwise an older error could be reported.
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return msg::opFailed("open", fromPath(temp), sysError(errno ? errno : EIO));
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      int code = errno ? errno : EIO;
      fs::remove(temp, ec);
      return msg::opFailed("write", fromPath(temp), sysError(code));
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::string why = ec.message();
    fs::remove(temp, ec);
    return msg::opFailed("rename", fromPath(temp) + " " + fromPath(target), why);
  }
  return {};
}

// The local date gives one name per day, so a second backup on the same day replaces the first.
// tm_year counts from 1900 and tm_mon from 0: 125 and 2 give 2025-03.
std::string backupName(std::time_t now) {
  std::tm t{};
#ifdef _WIN32
  localtime_s(&t, &now);
#else
  localtime_r(&now, &t);
#endif
  char buf[64];
  std::snprintf(buf, sizeof buf, "morvanel-zaloha-%04d-%02d-%02d.json", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

// Keeps the newest backups: the names sort by date, the oldest go first.
// The backup just written always stays, even when a clock set back makes
// its date look older than the rest.
void pruneBackups(const fs::path& dir, const std::string& written) {
  static constexpr std::string_view kPrefix = "morvanel-zaloha-", kSuffix = ".json";
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = fromPath(it->path().filename());
    if (name.size() < kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
    std::error_code kindError;
    if (it->is_directory(kindError)) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  size_t left = names.size();
  // With 16 names the two oldest go. If the written one sorts first, it is skipped and the next
  // two go instead. A file that cannot be removed still lowers left, so no newer one is deleted in
  // its place.
  for (size_t k = 0; k < names.size() && left > kBackupsKept; ++k) {
    if (names[k] == written) continue;
    fs::remove(dir / toPath(names[k]), ec);
    --left;
  }
}

}  // namespace

// ---------------------------------------------------------------- public

Reply saveBackup(const Request& req, const std::string& backupDir) {
  if (foreignOrigin(req)) return Reply::text(403, msg::kForeignPage);
  if (!declaredLengthAllowed(req)) return Reply::text(413, msg::kSize);
  std::string body;
  if (!readBody(req, kMaxBody, body).empty()) return Reply::text(400, msg::kRead);
  // Checked before the disk is touched, so a body that fails the check cannot replace the day's
  // earlier backup.
  if (!isFullBackup(body)) return Reply::text(400, msg::kBadBackup);
  fs::path dir = toPath(backupDir);
  if (Error err = makeFolder(dir); !err.empty()) return Reply::text(500, err);
  std::string name = backupName(std::time(nullptr));
  if (Error err = writeReplacing(dir / toPath(name), body); !err.empty()) return Reply::text(500, err);
  pruneBackups(dir, name);  // only after a successful write
  Reply r;
  r.status = 204;
  return r;
}

Reply savePrint(const Request& req) {
  if (foreignOrigin(req)) return Reply::text(403, msg::kForeignPage);
  // This request needs no body, so it is answered before the length check.
  if (req.header("X-Print-Action") == "show-folder") {
    // The print folder in the desktop's file manager, for a print that no
    // program opened.
    std::string folder = migrateDocFolder(join(documentsDir(), msg::kPrintFolder));
    if (Error err = makeFolder(toPath(folder)); !err.empty()) return Reply::text(500, err);
    bool opened = platform::openFile(folder).empty();
    return Reply::json(200, jsonText({{"opened", opened}, {"path", folder}}));
  }
  if (!declaredLengthAllowed(req)) return Reply::text(413, msg::kSize);
  std::string body;
  if (!readBody(req, kMaxBody, body).empty() || body.size() < 2 || !body.starts_with("PK")) return Reply::text(400, msg::kBad3MF);

  std::string name = cleanFileName(req.header("X-File-Name"));
  // The cut comes before the ending is added, so a long name that loses its .3mf gets it back and
  // may reach 84 code points. Part.3MF stays as it is, part.stl becomes part.stl.3mf.
  if (codePoints(name) > kPrintNameMax) name = firstCodePoints(name, kPrintNameMax);
  if (name.empty()) name = "model.3mf";
  std::string lower = name;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!lower.ends_with(".3mf")) name += ".3mf";
  // A device name would reach the device, not a file, on Windows.
  if (windowsUnsafeComponent(name)) return Reply::text(400, msg::kDeviceName);

  std::string folder = migrateDocFolder(join(documentsDir(), msg::kPrintFolder));
  if (Error err = makeFolder(toPath(folder)); !err.empty()) return Reply::text(500, err);
  std::string path = join(folder, name);
  if (Error err = writeReplacing(toPath(path), body); !err.empty()) return Reply::text(500, err);
  // The file is already stored, so failing to open it is not an error: the page gets 200, opened
  // false and the path.
  bool opened = platform::openFile(path).empty();
  return Reply::json(200, jsonText({{"opened", opened}, {"path", path}}));
}

Reply printerUpload(const Request& req) { return printerUpload(req, kPrinterTimeout); }

Reply printerUpload(const Request& req, std::chrono::milliseconds limit) {
  if (foreignOrigin(req)) return Reply::text(403, msg::kForeignPage);
  std::string kind = req.header("X-Printer-Kind");
  std::string url = req.header("X-Printer-Url");
  while (!url.empty() && url.back() == '/') url.pop_back();
  if ((kind != "octoprint" && kind != "moonraker") || !lanURL(url)) {
    return jsonError(400, msg::kPrinterNotHome);
  }
  std::string body;
  // No declared length is required here; the one extra byte tells a body over the limit from one
  // of exactly that size.
  if (!readBody(req, kMaxBody + 1, body).empty() || body.empty() || body.size() > kMaxBody) return Reply::text(413, msg::kSize);

  std::string name = cleanFileName(req.header("X-File-Name"));
  if (name.empty()) name = "morvanel.gcode";
  bool start = req.header("X-Printer-Start") == "1";

  std::string boundary = randomHex(30);
  auto field = [&](const char* fieldName, const char* value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fieldName + "\"\r\n\r\n" + value + "\r\n";
  };
  std::string head = field("print", start ? "true" : "false");
  if (kind == "octoprint" && start) head += field("select", "true");
  head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
          "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  // The leading line break belongs to the boundary, not to the file.
  std::string tail = "\r\n--" + boundary + "--\r\n";

  std::string target = url + (kind == "octoprint" ? "/api/files/local" : "/server/files/upload");
  unsigned status = 0;
  // Head, body and tail go separately, which spares joining up to 300 MiB into another string
  // here. status counts only when err is empty.
  Error err = postForm(target, "multipart/form-data; boundary=" + boundary, req.header("X-Printer-Key"), head, body, tail, limit, status);
  if (!err.empty()) return jsonError(502, msg::kPrinterRefused + msg::postFailed(target, err));
  if (status >= 300) return jsonError(502, std::string(msg::kPrinterAnswered) + std::to_string(status));
  // started repeats what the page asked for, not what the printer confirmed.
  return Reply::json(200, jsonText({{"ok", true}, {"started", start}}));
}

}  // namespace mv
