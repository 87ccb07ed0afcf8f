// The application role: serve the client and keep the app window open.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "install.h"
#include "messages.h"
#include "platform.h"
#include "server.h"

namespace fs = std::filesystem;

namespace mv {

std::vector<std::string> browserArgs(const std::string& profile, bool root) {
  std::vector<std::string> args = {std::string("--app=") + appURL, "--user-data-dir=" + profile,   "--no-first-run",
                                   "--no-default-browser-check",   "--disable-features=Translate", "--window-size=1366,800"};
  if (root) args.push_back("--no-sandbox");
  return args;
}

Error run() {
  std::error_code ec;
  fs::remove(toPath(platform::previousExecutable()), ec);
  std::string backupDir = migrateDocFolder(join(documentsDir(), msg::kBackupFolder));

  std::unique_ptr<Server> server;
  if (Error err = startServer(backupDir, server); !err.empty()) return err;

  std::string exe;
  if (Error err = platform::browser(exe); !err.empty()) {
    if (server) server->close();
    return err;
  }
  fs::create_directories(toPath(platform::profileDir()), ec);
  if (ec) return msg::opFailed("mkdir", platform::profileDir(), ec.message());

  bool root = platform::runningAsRoot();
  if (root) std::cerr << msg::kAppName << ": " << msg::kNoSandboxNote << std::endl;
  platform::Child child;
  if (Error err = platform::start(exe, browserArgs(platform::profileDir(), root), server ? &child : nullptr); !err.empty()) {
    return err;
  }
  if (!server) return {};  // the new window talks to the instance that serves

  std::string ended = platform::wait(child);
  while (platform::profileRunning()) std::this_thread::sleep_for(std::chrono::seconds(3));
  server->close();
  // A browser that never asked for the page ended on its own (it refused
  // to start, or crashed): say so instead of ending without a word.
  if (!pageRequested()) return msg::browserEnded(exe, ended);
  return {};
}

}  // namespace mv
