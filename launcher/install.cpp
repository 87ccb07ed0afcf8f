/*
 * Installs the launcher, removes it, or runs it, depending on how it was started. launcherMain
 * looks for the uninstall argument first, then compares its own path with the install target: a
 * match runs the launcher, anything else goes through setup, install and copyFile. Errors travel
 * up as text, with an empty string for success, and the outer functions show them in message
 * boxes.
 */
#include "install.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "messages.h"
#include "platform.h"
#include "sig.h"

namespace fs = std::filesystem;

namespace mv {

namespace {
// The code is a parameter so that callers can save errno before a later call changes it.
std::string errnoText(const std::string& op, const std::string& path, int code) { return msg::opFailed(op, path, sysError(code)); }

// fopen of a UTF-8 path (the wide-character call on Windows).
FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(toPath(path).c_str(), toPath(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}
}  // namespace

// Writes to a ".tmp" file beside the destination and renames it only when complete, so a failed
// copy never leaves a half-written program under the final name.
Error copyFile(const std::string& source, const std::string& destination) {
  FILE* in = openFile(source, "rb");
  if (!in) return errnoText("open", source, errno);
  std::string tmp = destination + ".tmp";
  FILE* out = openFile(tmp, "wb");
  if (!out) {
    int e = errno;
    std::fclose(in);
    return errnoText("open", tmp, e);
  }
  char buf[1 << 16];
  Error err;
  for (;;) {
    // A short read is either the end or an error, and ferror tells which. A file of exactly 65536
    // bytes takes a second read that returns 0.
    size_t n = std::fread(buf, 1, sizeof buf, in);
    if (n > 0 && std::fwrite(buf, 1, n, out) != n) {
      err = errnoText("write", tmp, errno);
      break;
    }
    if (n < sizeof buf) {
      // errno may still be 0 after a failed read, and EIO keeps the message from describing a
      // success.
      if (std::ferror(in)) err = errnoText("read", source, errno ? errno : EIO);
      break;
    }
  }
  std::fclose(in);
  if (!err.empty()) {
    std::fclose(out);
    std::error_code ignored;
    fs::remove(toPath(tmp), ignored);
    return err;
  }
  // Closing flushes the last buffered bytes, so a full disk may show only here, and the rename has
  // to wait for it.
  if (std::fclose(out) != 0) return errnoText("close", tmp, errno);
  std::error_code ec;
  fs::rename(toPath(tmp), toPath(destination), ec);
  if (ec) return msg::opFailed("rename", tmp + " " + destination, ec.message());
  fs::permissions(toPath(destination), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add, ec);
  return {};
}

// The present program is moved aside and not overwritten, because Windows lets a running program
// be renamed but not replaced. Shortcuts and the uninstall entry are made only after the copy
// succeeded.
Error install(const std::string& source, const std::string& target) {
  std::error_code ec;
  std::string dir = dirName(target);
  fs::create_directories(toPath(dir), ec);
  if (ec) return msg::opFailed("mkdir", dir, ec.message());
  std::string previous = join(dir, baseName(platform::previousExecutable()));
  fs::remove(toPath(previous), ec);
  if (fs::exists(toPath(target), ec)) {
    fs::rename(toPath(target), toPath(previous), ec);
    if (ec) return msg::oldVersionStays(ec.message());
  }
  if (Error err = copyFile(source, target); !err.empty()) {
    // Puts the earlier program back. The result goes to a separate variable, so the caller gets
    // the error of the copy.
    std::error_code ignored;
    fs::rename(toPath(previous), toPath(target), ignored);
    return err;
  }
  platform::shortcuts(target);
  platform::registerUninstall(target);
  return {};
}

void setup(const std::string& source, const std::string& target) {
  // Asked before anything is replaced. If the answer is yes, the new copy is installed but not
  // started, and the user is told so.
  bool serving = portIsMorvanel();
  if (Error err = install(source, target); !err.empty()) {
    platform::msg(msg::kInstallFailed + err, kBoxError);
    return;
  }
  if (serving) {
    platform::msg(msg::installedWhileOpen(version), kBoxInfo);
    return;
  }
  if (Error err = platform::start(target, {}, nullptr); !err.empty()) {
    platform::msg(msg::kStartFailed + err, kBoxError);
  }
}

// Nothing is changed until the user has agreed and portIsMorvanel() has said no.
void uninstall() {
  int answer = platform::msg(msg::kUninstallAsk, kBoxQuestion);
  if (answer != kAnswerYes) return;
  if (portIsMorvanel()) {
    platform::msg(msg::kCloseFirst, kBoxInfo);
    return;
  }
  platform::removeShortcuts();
  platform::unregisterUninstall();
  // The removal is started before the last box, so one that cannot start is
  // reported, not called done; it is released once the box has closed.
  std::string dir = platform::installDir();
  Error removal = platform::scheduleRemoval(dir);
  platform::msg(msg::uninstallOutcome(dir, removal), removal.empty() ? kBoxInfo : kBoxError);
  platform::releaseRemoval();
}

bool wantsUninstall(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (equalFold(a, "/uninstall")) return true;
  }
  return false;
}

// Returns 0 on every path, failures included, so the exit code tells a caller nothing; errors
// appear in boxes.
int launcherMain(const std::vector<std::string>& args) {
  platform::startUp();
  initCrypto();
  std::string self;
  if (Error err = platform::exePath(self); !err.empty()) {
    platform::msg(err, kBoxError);
    return 0;
  }
  std::string target = platform::installTarget();
  if (wantsUninstall(args)) {
    uninstall();
    return 0;
  }
  if (samePath(self, target)) {
    if (Error err = run(); !err.empty()) platform::msg(err, kBoxError);
    return 0;
  }
  setup(self, target);
  return 0;
}

}  // namespace mv
