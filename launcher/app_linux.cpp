// Linux counterparts of the Windows facilities: XDG folders, desktop
// entries in place of shortcuts and the uninstall entry, zenity/kdialog in
// place of message boxes, the browser found on PATH and Chromium's
// SingletonLock as the profile lock.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "messages.h"
#include "platform.h"
#include "tree.h"

extern char** environ;

namespace fs = std::filesystem;

namespace mv::platform {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The first executable regular file called name on PATH, or "".
std::string findOnPath(const std::string& name) {
  std::string path = env("PATH");
  size_t i = 0;
  // The test is <= so that an empty last entry gets its turn: "/bin:" gives "/bin", then at i = 5
  // an empty piece, which stands for the current directory.
  while (i <= path.size()) {
    size_t j = path.find(':', i);
    if (j == std::string::npos) j = path.size();
    std::string dir = path.substr(i, j - i);
    if (dir.empty()) dir = ".";
    std::string cand = join(dir, name);
    struct stat st {};
    if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
    i = j + 1;
  }
  return {};
}

std::string dataHome() {
  std::string x = env("XDG_DATA_HOME");
  return x.empty() ? join(join(homeDir(), ".local"), "share") : x;
}

// Starts exe with this process's environment and does not wait. With pidOut the caller takes over
// the child and must wait for it; without it a background thread collects the exit status, so no
// zombie stays behind. A detached child gets a session of its own.
Error spawn(const std::string& exe, const std::vector<std::string>& args, bool detached, pid_t* pidOut) {
  std::vector<std::string> argv0{exe};
  argv0.insert(argv0.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv holds pointers into the strings of argv0, so argv0 must be complete before this loop and
  // live until posix_spawn returns.
  for (auto& a : argv0) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (detached) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return msg::opFailed("fork/exec", exe, sysError(rc));
  if (pidOut) *pidOut = pid;
  else
    std::thread([pid] {
      int st;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    }).detach();
  return {};
}

// A command line argument in a desktop entry's Exec key.
std::string execArg(const std::string& arg) {
  // Two layers of escaping, the quoting of an argument first. For a$ this gives "a\$", and the
  // value escapes then double the backslash to "a\\$". A percent sign is doubled because Exec
  // reads a single one as the start of a field code.
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  // Then the escapes of a desktop entry string value.
  std::string out;
  for (char c : q) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

// For keys that hold a plain string, such as Path and Icon: no quotes, and a percent sign stays as
// it is.
std::string plainValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Readers find the old file or the complete new one, as the data goes to a temporary name and the
// rename replaces path in one step. The mode is set before the rename, ahead of the moment others
// can find the file under path.
bool writeFileAtomic(const std::string& path, const std::string& data, mode_t mode) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  ::chmod(tmp.c_str(), mode);
  return ::rename(tmp.c_str(), path.c_str()) == 0;
}

// Folders that hold the shortcuts: the applications menu and, when it
// exists, the desktop.
std::vector<std::string> shortcutFolders(bool create) {
  std::vector<std::string> out;
  std::string apps = join(dataHome(), "applications");
  std::error_code ec;
  if (create) fs::create_directories(apps, ec);
  out.push_back(apps);
  std::string desk = env("XDG_DESKTOP_DIR");
  if (desk.empty()) {
    for (const char* name : {"Desktop", "Plocha"}) {
      std::string d = join(homeDir(), name);
      if (fs::is_directory(d, ec)) {
        desk = d;
        break;
      }
    }
  }
  if (!desk.empty() && fs::is_directory(desk, ec)) out.push_back(desk);
  return out;
}

}  // namespace

void startUp() {}

// Tries zenity, then kdialog, and falls back to the terminal when there is no display, no dialog
// program or it cannot be started. A question returns kAnswerYes or kAnswerNo, another box 1. The
// function shares its name with the namespace msg, but a lookup before :: skips functions, so
// msg::kAppName still works.
int msg(const std::string& text, int flags) {
  bool display = !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
  bool question = flags == kBoxQuestion;
  if (display) {
    std::string zenity = findOnPath("zenity");
    std::string kdialog = zenity.empty() ? findOnPath("kdialog") : "";
    std::vector<std::string> args;
    std::string exe;
    const bool error = flags == kBoxError;
    if (!zenity.empty()) {
      exe = zenity;
      const char* kind = question ? "--question" : error ? "--error" : "--info";
      args = {kind, std::string("--title=") + msg::kAppName, "--no-markup", "--text=" + text};
    } else if (!kdialog.empty()) {
      exe = kdialog;
      const char* kind = question ? "--yesno" : error ? "--error" : "--msgbox";
      args = {"--title", msg::kAppName, kind, text};
    }
    if (!exe.empty()) {
      pid_t pid = 0;
      if (spawn(exe, args, false, &pid).empty()) {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        // Only exit status 0 means yes; a closed window or a dialog ended by a signal counts as
        // no.
        bool yes = WIFEXITED(st) && WEXITSTATUS(st) == 0;
        if (question) return yes ? kAnswerYes : kAnswerNo;
        return 1;
      }
    }
  }
  std::cerr << msg::kAppName << ": " << text << std::endl;
  if (question) {
    // Without a terminal nobody can answer, so the answer is no and the launcher does not wait for
    // input.
    if (!::isatty(STDIN_FILENO)) return kAnswerNo;
    std::cerr << "[a/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return (answer == "a" || answer == "A" || answer == "ano" || answer == "y" || answer == "yes") ? kAnswerYes : kAnswerNo;
  }
  return 1;
}

Error exePath(std::string& out) {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ec.message();
  out = p.string();
  return {};
}

std::string homeDir() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string localAppData() {
  std::string v = env("LOCALAPPDATA");
  if (!v.empty()) return v;
  return dataHome();
}

std::string installDir() { return join(join(localAppData(), "Plaxitor"), "bin"); }
std::string installTarget() { return join(installDir(), "plaxitor"); }
std::string previousExecutable() { return join(installDir(), "plaxitor.old"); }
// The profile lies beside bin, not in it, so deleting installDir leaves it in place.
std::string profileDir() { return join(join(localAppData(), "Plaxitor"), "profile"); }

std::string updateCacheDir() {
  std::string c = env("XDG_CACHE_HOME");
  if (c.empty()) c = join(homeDir(), ".cache");
  return join(join(c, "Plaxitor"), "web");
}

// Writes one entry text into each shortcut folder, with the icon next to the executable. Nothing
// is reported: if the icon or an entry cannot be written, the rest still goes ahead.
void shortcuts(const std::string& target) {
  std::string icon = join(dirName(target), "morvanel.png");
  if (auto png = embeddedTree().read("logo.png")) writeFileAtomic(icon, std::string(png->view), 0644);
  const std::string exec = execArg(target);
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  entry += std::string("Name=") + msg::kAppName + "\n";
  entry += std::string("Comment=") + msg::kAppDescription + "\n";
  entry += "Exec=" + exec + "\n";
  entry += "Path=" + plainValue(dirName(target)) + "\n";
  entry += "Icon=" + plainValue(icon) + "\n";
  entry += "Terminal=false\nCategories=Graphics;3DGraphics;Engineering;\nStartupNotify=true\nActions=uninstall;\n\n";
  entry += "[Desktop Action uninstall]\n";
  entry += std::string("Name=") + msg::kUninstallAction + "\n";
  entry += "Exec=" + exec + " /uninstall\n";
  for (const auto& dir : shortcutFolders(true)) {
    ::unlink(join(dir, "plaxitor.desktop").c_str());
    writeFileAtomic(join(dir, "morvanel.desktop"), entry, 0755);
  }
}

void removeShortcuts() {
  for (const auto& dir : shortcutFolders(false)) {
    ::unlink(join(dir, "morvanel.desktop").c_str());
    ::unlink(join(dir, "plaxitor.desktop").c_str());
  }
}

// The uninstall entry is the desktop entry's "Odinstalovat" action.
void registerUninstall(const std::string&) {}
void unregisterUninstall() {}

// The two seconds let the caller end before the folder goes. The word sh fills $0, so dir becomes
// $1, and -- keeps a name starting with a dash from being read as an option. An empty result means
// that the shell started, not that the folder is gone.
Error scheduleRemoval(const std::string& dir) {
  // The folder is an argument of the shell, never part of its script.
  return spawn("/bin/sh", {"-c", "sleep 2; rm -rf -- \"$1\"", "sh", dir}, true, nullptr);
}

void releaseRemoval() {}

// Without child the program gets its own session and is left alone. With it the caller must pass
// the same child to wait, which collects the exit status; handle is set only on success.
Error start(const std::string& exe, const std::vector<std::string>& args, Child* child) {
  if (!child) return spawn(exe, args, true, nullptr);
  pid_t pid = 0;
  Error err = spawn(exe, args, false, &pid);
  if (err.empty()) child->handle = pid;
  return err;
}

std::string wait(Child& child) {
  int st = 0;
  while (waitpid(static_cast<pid_t>(child.handle), &st, 0) < 0 && errno == EINTR) {}
  return exitText(WIFSIGNALED(st), WIFSIGNALED(st) ? WTERMSIG(st) : WEXITSTATUS(st));
}

bool runningAsRoot() { return ::geteuid() == 0; }

Error browser(std::string& out) {
  for (const char* name :
       {"google-chrome-stable", "google-chrome", "chromium", "chromium-browser", "microsoft-edge-stable", "microsoft-edge"}) {
    std::string p = findOnPath(name);
    if (!p.empty()) {
      out = p;
      return {};
    }
  }
  return msg::errNoBrowser;
}

// Asking has a side effect: a lock that names no live process of this host is deleted.
bool profileRunning() {
  std::string lock = join(profileDir(), "SingletonLock");
  std::error_code ec;
  fs::path target = fs::read_symlink(lock, ec);
  if (ec) {
    // read_symlink also fails when the lock exists but is not a link, so lstat decides whether
    // there is anything there.
    struct stat st {};
    if (::lstat(lock.c_str(), &st) != 0) return false;  // no lock
  } else {
    // "<host>-<pid>": running while it names a live process of this host.
    std::string t = target.string();
    // The last dash is the separator, as host names may contain dashes: my-pc-4242 gives host
    // my-pc and process 4242.
    size_t dash = t.rfind('-');
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    if (dash != std::string::npos && t.substr(0, dash) == host) {
      long pid = std::strtol(t.c_str() + dash + 1, nullptr, 10);
      // Signal 0 sends nothing and just tests for the process; EPERM means it exists but belongs
      // to another user.
      if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return true;
    }
  }
  // A lock left behind: delete it; running only if that fails.
  return ::unlink(lock.c_str()) != 0 && errno != ENOENT;
}

// xdg-open ends once the program it chose has started, with a status that
// says whether there was one; some desktops keep it running alongside the
// program, so one still running after a few seconds counts as opened.
Error openFile(const std::string& path) {
  std::string opener = findOnPath("xdg-open");
  if (opener.empty()) return msg::kNoOpener;
  pid_t pid = 0;
  // Asking for pid keeps spawn from starting its own waiting thread, which would compete with the
  // loop below for the exit status.
  if (Error err = spawn(opener, {path}, true, &pid); !err.empty()) return err;
  // 100 rounds of 50 ms, so about 5 seconds.
  for (int i = 0; i < 100; ++i) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? Error{} : Error{msg::kNoOpener};
    // The status cannot be had, so the start is taken as a success.
    if (r < 0 && errno != EINTR) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::thread([pid] {
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  }).detach();
  return {};
}

}  // namespace mv::platform
