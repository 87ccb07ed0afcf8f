#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common.h"
#include "install.h"
#include "platform.h"
#include "test_home.h"

using namespace mv;

#ifndef _WIN32
TEST(Paths, CleanPathCollapsesDotsAndSeparators) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/b/../c", "/a/c"}, {"/a//b/./c/", "/a/b/c"}, {"/../x", "/x"}, {"a/../../b", "../b"}, {"", "."}, {"/", "/"}, {"./a", "a"},
  };
  for (auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}
#endif

TEST(Paths, CleanSlashPathNeverLeavesTheRoot) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/", "/"},
      {"", "/"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/a/./b/../../..", "/"},
      {"/vendor//three.module.js", "/vendor/three.module.js"},
      {"..", "/"},
      {"/a/b/", "/a/b"},
  };
  for (auto& c : cases) EXPECT_EQ(cleanSlashPath("/" + std::string(c.in)), c.out) << c.in;
}

TEST(Paths, EqualFoldIgnoresCaseOfCzechLetters) {
  EXPECT_TRUE(equalFold("/HOME/Žaneta/Plaxitor", "/home/žaneta/plaxitor"));
  EXPECT_TRUE(equalFold("ČŘŠŇŮ", "čřšňů"));
  EXPECT_FALSE(equalFold("/home/a", "/home/b"));
  EXPECT_FALSE(equalFold("abc", "abcd"));
}

#ifndef _WIN32
TEST_F(TempHome, SamePathFollowsLinksCleansAndIgnoresCase) {
  namespace fs = std::filesystem;
  std::string target = home + "/Apps/Plaxitor/bin/plaxitor";
  write(target, "x");
  fs::create_symlink(target, home + "/link");
  EXPECT_TRUE(samePath(home + "/link", target));
  EXPECT_TRUE(samePath(home + "/Apps/./Plaxitor/../Plaxitor//bin/plaxitor", target));
  // a path that does not resolve is compared as written, without case
  EXPECT_TRUE(samePath(home + "/missing/PLAXITOR", home + "/missing/plaxitor"));
  EXPECT_FALSE(samePath(home + "/Apps/other", target));
}
#endif

TEST(Install, UninstallArgumentInAnyCaseAnywhere) {
  EXPECT_TRUE(wantsUninstall({"/UnInstall"}));
  EXPECT_TRUE(wantsUninstall({"--x", "y", "/UNINSTALL"}));
  EXPECT_FALSE(wantsUninstall({"uninstall", "/uninstal", "/uninstall2"}));
  EXPECT_FALSE(wantsUninstall({}));
}

TEST(Install, EstimatedSizeInKiB) {
  EXPECT_EQ(estimatedSize(35406848), "34577");
  EXPECT_EQ(estimatedSize(1023), "0");
  EXPECT_EQ(estimatedSize(-1), "0");
}

TEST(Server, HostCheckIsExact) {
  EXPECT_TRUE(hostAllowed("127.0.0.1:18790"));
  EXPECT_TRUE(hostAllowed("localhost:18790"));
  for (const char* h : {"127.0.0.1", "localhost", "LOCALHOST:18790", "127.0.0.1:18791", "evil.com:18790", "", "127.0.0.1:18790 "})
    EXPECT_FALSE(hostAllowed(h)) << h;
}

TEST(Json, MembersSortedAndMarkupEscaped) {
  nlohmann::json j = {{"b", "<a&b>"}, {"a", 1}, {"path", "Morvanel zálohy"}};
  EXPECT_EQ(jsonText(j), "{\"a\":1,\"b\":\"\\u003ca\\u0026b\\u003e\",\"path\":\"Morvanel zálohy\"}\n");
}

#ifndef _WIN32
TEST_F(TempHome, LinuxPathsFollowTheXdgRules) {
  EXPECT_EQ(platform::localAppData(), home + "/.local/share");
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  EXPECT_EQ(platform::localAppData(), home + "/data");
  setenv("LOCALAPPDATA", (home + "/lad").c_str(), 1);
  EXPECT_EQ(platform::installTarget(), home + "/lad/Plaxitor/bin/plaxitor");
  EXPECT_EQ(platform::previousExecutable(), home + "/lad/Plaxitor/bin/plaxitor.old");
  EXPECT_EQ(platform::profileDir(), home + "/lad/Plaxitor/profile");
  setenv("LOCALAPPDATA", "", 1);  // empty counts as unset
  EXPECT_EQ(platform::localAppData(), home + "/data");
  EXPECT_EQ(platform::updateCacheDir(), home + "/.cache/Plaxitor/web");
}
#endif

TEST_F(TempHome, DocumentsFolderAndItsMigration) {
  namespace fs = std::filesystem;
  const std::string S(1, kPathSep);
  EXPECT_EQ(documentsDir(), home);
  fs::create_directories(toPath(home + S + "Dokumenty"));
  EXPECT_EQ(documentsDir(), home + S + "Dokumenty");
  fs::create_directories(toPath(home + S + "Documents"));
  EXPECT_EQ(documentsDir(), home + S + "Documents");

  std::string docs = home + S + "Documents";
  write(docs + "/Plaxitor zálohy/a.json", "old");
  EXPECT_EQ(migrateDocFolder(docs + S + "Morvanel zálohy"), docs + S + "Morvanel zálohy");
  EXPECT_EQ(read(docs + "/Morvanel zálohy/a.json"), "old");
  EXPECT_FALSE(fs::exists(toPath(docs + "/Plaxitor zálohy")));
  // both exist: nothing moves
  write(docs + "/Plaxitor tisk/p.3mf", "p");
  write(docs + "/Morvanel tisk/q.3mf", "q");
  migrateDocFolder(docs + S + "Morvanel tisk");
  EXPECT_TRUE(fs::exists(toPath(docs + "/Plaxitor tisk/p.3mf")));
  EXPECT_FALSE(fs::exists(toPath(docs + "/Morvanel tisk/p.3mf")));
  // the former name as a file is not a folder to move
  write(docs + "/Plaxitor x", "file");
  migrateDocFolder(docs + S + "Morvanel x");
  EXPECT_FALSE(fs::exists(toPath(docs + S + "Morvanel x")));
}

#ifndef _WIN32
TEST_F(TempHome, ProfileLockLeftByACrashIsRemoved) {
  namespace fs = std::filesystem;
  std::string profile = platform::profileDir();
  fs::create_directories(profile);
  std::string lock = profile + "/SingletonLock";
  EXPECT_FALSE(platform::profileRunning());

  char host[256] = {};
  gethostname(host, sizeof host - 1);
  // a live process of this host holds the profile
  fs::create_symlink(std::string(host) + "-" + std::to_string(getpid()), lock);
  EXPECT_TRUE(platform::profileRunning());
  EXPECT_TRUE(fs::is_symlink(lock));
  fs::remove(lock);
  // a lock naming a dead process is stale: deleted at the first test
  fs::create_symlink(std::string(host) + "-999999999", lock);
  EXPECT_FALSE(platform::profileRunning());
  EXPECT_FALSE(fs::is_symlink(lock));
  // a lock of another host cannot be checked here: stale as well
  fs::create_symlink("other-host-1", lock);
  EXPECT_FALSE(platform::profileRunning());
}
#endif

TEST(Device, FingerprintHashesThePrefixedId) {
  // sha256sum of "morvanel-pc:abc"
  EXPECT_EQ(fingerprint("linux-", "abc"), "linux-eb5a8b634c9c63043db6d6b2b0ac8e064b67263a3139efd8f03c164c398e4ecd");
  EXPECT_NE(fingerprint("linux-", "abc"), fingerprint("linux-", "abd"));
  EXPECT_EQ(fingerprint("windows-", ""), "");
}
