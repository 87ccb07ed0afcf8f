// The application role: serve the client and keep the app window open.
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "install.h"
#include "platform.h"
#include "server.h"

namespace fs = std::filesystem;

namespace mv {

Error run() {
  std::error_code ec;
  fs::remove(toPath(platform::previousExecutable()), ec);
  std::string backupDir = migrateDocFolder(join(documentsDir(), "Morvanel zálohy"));

  std::unique_ptr<Server> server;
  if (Error err = startServer(backupDir, server); !err.empty()) return err;

  std::string exe;
  if (Error err = platform::browser(exe); !err.empty()) {
    if (server) server->close();
    return err;
  }
  fs::create_directories(toPath(platform::profileDir()), ec);
  if (ec) return "mkdir " + platform::profileDir() + ": " + ec.message();

  platform::Child child;
  std::vector<std::string> args = {
      std::string("--app=") + appURL, "--user-data-dir=" + platform::profileDir(), "--no-first-run",
      "--no-default-browser-check", "--disable-features=Translate", "--window-size=1366,800"};
  if (Error err = platform::start(exe, args, server ? &child : nullptr); !err.empty()) return err;
  if (!server) return {};  // the new window talks to the instance that serves

  platform::wait(child);
  while (platform::profileRunning()) std::this_thread::sleep_for(std::chrono::seconds(3));
  server->close();
  return {};
}

}  // namespace mv
