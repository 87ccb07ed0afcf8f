// Installation, removal and the start-up dispatch.
#pragma once
#include <string>
#include <vector>

#include "common.h"

namespace mv {

// Copies source to destination through "<destination>.tmp" and a rename.
Error copyFile(const std::string& source, const std::string& destination);

// Places the executable at target (the previous one moved aside and restored
// if the copy fails), then makes the shortcuts and the uninstall entry.
Error install(const std::string& source, const std::string& target);

// Installs, then starts the installed copy.
void setup(const std::string& source, const std::string& target);

// Asks, then removes shortcuts, the uninstall entry and the install folder.
void uninstall();

// Does the command line ask for uninstallation ("/uninstall" in any case).
bool wantsUninstall(const std::vector<std::string>& args);

// The application role (serves the client and opens the app window).
Error run();

// The browser's arguments for the app window; as root (Linux) Chromium runs
// only without its sandbox.
std::vector<std::string> browserArgs(const std::string& profile, bool root);

// Whether a launcher instance serves the port.
bool portIsMorvanel();

// Entry: chooses the role from the executable's path and the arguments.
int launcherMain(const std::vector<std::string>& args);

}  // namespace mv
