// Windows facilities: the message box, the per-user paths, installation
// helpers (shortcuts, the uninstall entry, the delayed removal), processes,
// the browser and its profile lock, and the file opener.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "build_settings.h"
#include "messages.h"
#include "platform.h"
#include "windows_text.h"

namespace fs = std::filesystem;

namespace mv::platform {

namespace {

using win::narrow;
using win::wide;

// Asks for the size first, then fetches the value. The first call counts the closing null and the
// second does not: for "C:\X" need is 5 and got is 4. An empty variable gives got = 0 and looks
// like an unset one.
std::string env(const char* name) {
  std::wstring n = wide(name);
  DWORD need = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (need == 0) return {};
  std::wstring v(need, L'\0');
  DWORD got = GetEnvironmentVariableW(n.c_str(), v.data(), need);
  // got >= need means that the variable grew between the two calls; the buffer then holds no
  // usable value.
  if (got == 0 || got >= need) return {};
  v.resize(got);
  return narrow(v);
}

std::string windowsError(DWORD code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, so it has to go back through LocalFree. IGNORE_INSERTS leaves
  // placeholders such as %1 in the text, since no arguments are supplied for them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n && text) {
    // The line break and full stop at the end are cut off so that the text fits inside a longer
    // message.
    out = narrow(std::wstring_view(text, n));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) out.pop_back();
  }
  if (text) LocalFree(text);
  // Codes without a system text are reported by their number.
  if (out.empty()) out = msg::windowsErrorCode(code);
  return out;
}

// A program of the system folder ("C:\Windows\System32\<name>"): helpers are
// never looked up beside the launcher or in the current folder.
std::string systemProgram(const char* name) {
  wchar_t buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return name;
  return join(narrow(std::wstring_view(buf, n)), name);
}

// Starts exe with the command line cmd. Helpers get a hidden window and no
// console; the browser and the installed copy show their windows as usual.
// With thread, the process is created suspended and its main thread handed
// out.
Error createProcess(const std::string& exe, const std::string& cmd, bool helper, HANDLE* process, HANDLE* thread = nullptr) {
  std::wstring app = wide(exe);
  // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
  // changed.
  std::wstring line = wide(cmd);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (thread ? CREATE_SUSPENDED : 0);
  if (helper) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }
  PROCESS_INFORMATION pi{};
  // The program path is passed separately, so Windows does not have to guess it from the command
  // line. No handles are inherited, and the null environment gives the child a copy of the
  // launcher's, which scheduleRemoval() relies on.
  if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) {
    return msg::opFailed("fork/exec", exe, windowsError(GetLastError()));
  }
  // Handles that are handed out belong to the caller, who must close them; the others are closed
  // here, which does not end the process.
  if (thread) *thread = pi.hThread;
  else CloseHandle(pi.hThread);
  if (process) *process = pi.hProcess;
  else CloseHandle(pi.hProcess);
  return {};
}

// Runs a helper of the system folder hidden, waits for it, ignores its outcome.
void runHelper(const char* name, const std::vector<std::string>& args) {
  std::string exe = systemProgram(name);
  HANDLE process = nullptr;
  if (!createProcess(exe, win::commandLine(exe, args), true, &process).empty()) return;
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

std::string powershell() { return systemProgram("WindowsPowerShell\\v1.0\\powershell.exe"); }

bool isFile(const std::string& path) {
  // A missing path and an unreadable one both give INVALID_FILE_ATTRIBUTES and count as no file.
  DWORD attrs = GetFileAttributesW(wide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void startUp() {
  // DLLs that the launcher loads itself (user32 for the message box, winhttp
  // for updates) come from System32 only.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

int msg(const std::string& text, int flags) {
  using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  // Looked up once, on the first call, and kept for the rest of the run; a failed lookup is kept
  // too.
  static const MessageBoxFn box = []() -> MessageBoxFn {
    HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!user32) return nullptr;
    return reinterpret_cast<MessageBoxFn>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")));
  }();
  // 0 is neither kAnswerYes nor kAnswerNo, so a question that could not be shown is not taken for
  // a yes.
  if (!box) return 0;
  // The kBox and kAnswer constants have the values MessageBoxW itself uses, so flags and result
  // pass through without translation.
  return box(nullptr, wide(text).c_str(), wide(msg::kAppName).c_str(), static_cast<UINT>(flags));
}

Error exePath(std::string& out) {
  std::wstring buf(MAX_PATH, L'\0');
  // A result as long as the buffer means that the path was cut, so the buffer doubles and the call
  // is repeated: 260, 520 and so on up to 33280, the first size past the 32768 limit, after which
  // it gives up.
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return windowsError(GetLastError());
    if (n < buf.size()) {
      buf.resize(n);
      out = narrow(buf);
      return {};
    }
    if (buf.size() >= 32768) return windowsError(ERROR_INSUFFICIENT_BUFFER);
    buf.resize(buf.size() * 2);
  }
}

std::string homeDir() {
  std::string h = env("USERPROFILE");
  if (!h.empty()) return h;
  // The two parts only make a path together, such as "C:" and "\Users\name", so both must be set.
  std::string drive = env("HOMEDRIVE"), path = env("HOMEPATH");
  if (!drive.empty() && !path.empty()) return drive + path;
  return "C:\\";
}

std::string localAppData() {
  std::string v = env("LOCALAPPDATA");
  if (!v.empty()) return v;
  return join(join(homeDir(), "AppData"), "Local");
}

// The program goes under Programs, while the profile and the update cache share a separate
// Plaxitor folder, so removing the program folder leaves them alone.
std::string installDir() { return join(join(localAppData(), "Programs"), "Plaxitor"); }
std::string installTarget() { return join(installDir(), "Plaxitor.exe"); }
std::string previousExecutable() { return join(installDir(), "Plaxitor.old.exe"); }
std::string profileDir() { return join(join(localAppData(), "Plaxitor"), "profile"); }
std::string updateCacheDir() { return join(join(localAppData(), "Plaxitor"), "web"); }

// Waits until PowerShell has ended, so the work on the shortcuts is over when this returns. Its
// exit code is not looked at, and a failed start is not reported.
void shortcuts(const std::string& target) {
  std::string exe = powershell();
  HANDLE process = nullptr;
  if (!createProcess(exe, win::commandLine(exe, win::shortcutArgs(target, dirName(target))), true, &process).empty()) return;
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

void removeShortcuts() {
  std::string exe = powershell();
  HANDLE process = nullptr;
  if (!createProcess(exe, win::commandLine(exe, win::removeShortcutsArgs()), true, &process).empty()) return;
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

void registerUninstall(const std::string& target) {
  std::error_code ec;
  auto size = fs::file_size(toPath(target), ec);
  // -1 marks an unknown size, which estimatedSize() writes as "0".
  std::int64_t bytes = ec ? -1 : static_cast<std::int64_t>(size);
  // Each row is a reg.exe run of its own, one after the other; a row that fails does not stop the
  // rest.
  for (const auto& row : win::registerRows(target, dirName(target), bytes, settings::kHomePage)) runHelper("reg.exe", row);
}

void unregisterUninstall() { runHelper("reg.exe", win::unregisterArgs()); }

namespace {
// Main thread of the suspended cmd.exe that will delete the folder, or null when none waits. Owned
// here until releaseRemoval() resumes the thread and closes the handle.
HANDLE removalThread = nullptr;
}

Error scheduleRemoval(const std::string& dir) {
  // The folder reaches cmd.exe only through the child's environment.
  std::wstring name = wide(win::kRemovalDirVariable);
  // The variable must be set before the process is created, because the child gets its copy of the
  // environment at that moment. It is cleared afterwards whether or not the start worked.
  if (!SetEnvironmentVariableW(name.c_str(), wide(dir).c_str())) return windowsError(GetLastError());
  std::string exe = systemProgram("cmd.exe");
  // An earlier removal is let run, not cancelled. Overwriting its handle would leave that process
  // suspended with nobody to resume it.
  releaseRemoval();  // at most one waits
  Error err = createProcess(exe, win::quoteArg(exe) + " " + win::removalArguments(), true, nullptr, &removalThread);
  SetEnvironmentVariableW(name.c_str(), nullptr);
  return err;
}

// The removal starts only with this call; without it the process stays suspended even after the
// launcher has ended. Resetting the handle makes a second call do nothing.
void releaseRemoval() {
  if (!removalThread) return;
  ResumeThread(removalThread);
  CloseHandle(removalThread);
  removalThread = nullptr;
}

// Lends the handle without giving it away: releaseRemoval() still closes it, so the caller must
// not.
void* pendingRemoval() { return removalThread; }

Error start(const std::string& exe, const std::vector<std::string>& args, Child* child) {
  HANDLE process = nullptr;
  // With child the process handle is kept and wait() closes it. Without child it is closed at once
  // and the program runs on unobserved.
  Error err = createProcess(exe, win::commandLine(exe, args), false, child ? &process : nullptr);
  if (err.empty() && child) child->handle = reinterpret_cast<std::intptr_t>(process);
  return err;
}

std::string wait(Child& child) {
  HANDLE process = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child.handle));
  // wait() clears the handle at its end, so waiting a second time returns an empty text at once.
  if (!process) return {};
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  child.handle = 0;
  // Windows has no signals, hence false. Widening the unsigned code keeps large values positive:
  // 0xC0000005 is passed on as 3221225477.
  return exitText(false, static_cast<long long>(code));
}

bool runningAsRoot() { return false; }

Error browser(std::string& out) {
  // The base folder counts before the browser: Edge under ProgramFiles is chosen before a Chrome
  // under LOCALAPPDATA. An unset variable is skipped, as its candidate would become a relative
  // path.
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    std::string base = env(var);
    if (base.empty()) continue;
    for (const char* rel : {"Google\\Chrome\\Application\\chrome.exe", "Microsoft\\Edge\\Application\\msedge.exe"}) {
      std::string candidate = join(base, rel);
      if (isFile(candidate)) {
        out = candidate;
        return {};
      }
    }
  }
  return msg::errNoBrowser;
}

// A running browser holds its lock file open in a way that prevents deletion, so trying to delete
// it is the test itself.
bool profileRunning() {
  std::wstring lock = wide(join(profileDir(), "lockfile"));
  if (GetFileAttributesW(lock.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  if (DeleteFileW(lock.c_str())) return false;  // left behind by a browser that is gone
  DWORD e = GetLastError();
  // A file that vanished between the two calls means not running; any other failure, such as a
  // sharing violation, means that the profile is in use.
  return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}

// Hands the path to the program registered for its type. Success means only that rundll32 was
// started.
Error openFile(const std::string& path) {
  std::string exe = systemProgram("rundll32.exe");
  return createProcess(exe, win::commandLine(exe, {"url.dll,FileProtocolHandler", path}), true, nullptr);
}

}  // namespace mv::platform
