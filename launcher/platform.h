// The small interface behind which each operating system does its part:
// paths, message boxes, processes, shortcuts and the uninstall entry, the
// browser and its profile lock, the machine identifier and the file opener.
#pragma once
#include <string>
#include <vector>

#include "common.h"
#include "messages.h"

namespace mv::platform {

// First thing at start-up: on Windows, DLLs load only from the system
// folder from here on (never from the folder of a downloaded installer).
void startUp();

// Modal message box titled "Morvanel" with no owner window; returns the
// pressed button (6 = Yes for the question style).
int msg(const std::string& text, int flags);

// Full path of the running executable, or an error.
Error exePath(std::string& out);

std::string homeDir();
std::string localAppData();
std::string installDir();
std::string installTarget();
std::string previousExecutable();
std::string profileDir();
// Where downloaded client bundles are kept.
std::string updateCacheDir();

// Start-menu/desktop shortcuts (desktop entries elsewhere); failures ignored.
void shortcuts(const std::string& target);
void removeShortcuts();
// The uninstall entry (registry on Windows; the shortcut's action elsewhere).
void registerUninstall(const std::string& target);
void unregisterUninstall();
// Starts the removal of the install folder, about two seconds after
// releaseRemoval; an error when it cannot be started. On Windows the removal
// is created suspended and only released once the last message box has
// closed, as the running launcher holds its own executable until it ends;
// elsewhere a running executable can be deleted and it starts at once.
Error scheduleRemoval(const std::string& dir);
void releaseRemoval();
#ifdef _WIN32
// The main thread of a removal not yet released (for tests), or null.
void* pendingRemoval();
#endif

// A started child process.
struct Child {
  long long handle = 0;
};
// Starts exe with args; detached children are not waited for.
Error start(const std::string& exe, const std::vector<std::string>& args, Child* child);
// How a process ended: its exit code, or the signal that ended it.
inline std::string exitText(bool signal, long long number) {
  return (signal ? msg::kEndedBySignal : msg::kEndedWithCode) + std::to_string(number);
}

// Waits for a child started with a Child out-value; returns how it ended
// (exitText).
std::string wait(Child& child);

// Is the launcher running as the superuser (never on Windows).
bool runningAsRoot();

// The browser executable for the app window, or errNoBrowser.
Error browser(std::string& out);
// Is the app window's browser profile in use (a stale lock is removed).
bool profileRunning();

// The machine identifier, or an empty text.
std::string deviceFingerprint();

// Opens a file with the program the desktop associates with it.
Error openFile(const std::string& path);

}  // namespace mv::platform
