#include <filesystem>

#include <gtest/gtest.h>

#include "install.h"
#include "platform.h"
#include "test_home.h"

using namespace mv;
namespace fs = std::filesystem;

using InstallTest = TempHome;

TEST_F(InstallTest, CopyGoesThroughATemporaryFile) {
  write(home + "/src", std::string(200000, 'x'));
  ASSERT_EQ(copyFile(home + "/src", home + "/dst"), "");
  EXPECT_EQ(read(home + "/dst"), std::string(200000, 'x'));
  EXPECT_FALSE(fs::exists(home + "/dst.tmp"));
  EXPECT_NE(copyFile(home + "/missing", home + "/dst2"), "");
  EXPECT_FALSE(fs::exists(home + "/dst2"));
}

// Desktop entries: the Linux counterpart of the shortcuts.
#ifndef _WIN32
TEST_F(InstallTest, InstallPlacesTheExecutableAndItsShortcuts) {
  std::string target = platform::installTarget();
  write(home + "/new", "v2");
  fs::create_directories(home + "/Desktop");
  write(home + "/.local/share/applications/plaxitor.desktop", "former");
  ASSERT_EQ(install(home + "/new", target), "");
  EXPECT_EQ(read(target), "v2");
  EXPECT_TRUE((fs::status(target).permissions() & fs::perms::owner_exec) != fs::perms::none);
  for (const std::string& dir : {home + "/.local/share/applications", home + "/Desktop"}) {
    std::string entry = read(dir + "/morvanel.desktop");
    EXPECT_NE(entry.find("Name=Morvanel\n"), std::string::npos) << dir;
    EXPECT_NE(entry.find("Comment=Morvanel – 3D CAD pro tisk\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"" + target + "\"\n"), std::string::npos);
    EXPECT_NE(entry.find("[Desktop Action uninstall]\nName=Odinstalovat\nExec=\"" + target + "\" /uninstall\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/plaxitor.desktop"));
  }
  EXPECT_TRUE(fs::exists(platform::installDir() + "/morvanel.png"));

  // the same version again runs the whole sequence: the old copy moves aside
  write(home + "/new", "v3");
  ASSERT_EQ(install(home + "/new", target), "");
  EXPECT_EQ(read(target), "v3");
  EXPECT_EQ(read(platform::previousExecutable()), "v2");
}
#endif

TEST_F(InstallTest, FailedCopyRestoresThePreviousExecutable) {
  std::string target = platform::installTarget();
  write(target, "old");
  fs::create_directories(home + "/dir-as-source");  // opens, but cannot be read
  Error err = install(home + "/dir-as-source", target);
  EXPECT_NE(err, "");
  EXPECT_EQ(read(target), "old");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  EXPECT_FALSE(fs::exists(platform::previousExecutable()));

  EXPECT_NE(install(home + "/missing", target), "");
  EXPECT_EQ(read(target), "old");
}

// Desktop entries: the Linux counterpart of the shortcuts.
#ifndef _WIN32
TEST_F(InstallTest, ShortcutsSurviveQuotesAndSpecialCharactersInThePath) {
  setenv("LOCALAPPDATA", (home + "/it's \"$HOME\" `x` 100%\\").c_str(), 1);
  std::string target = platform::installTarget();
  write(home + "/new", "v");
  ASSERT_EQ(install(home + "/new", target), "");
  std::string entry = read(home + "/.local/share/applications/morvanel.desktop");
  // quoted for the Exec key, then escaped as a desktop entry value
  EXPECT_NE(entry.find("Exec=\"" + home + "/it's \\\\\"\\\\$HOME\\\\\" \\\\`x\\\\` 100%%\\\\\\\\/Plaxitor/bin/plaxitor\"\n"), std::string::npos) << entry;
}

TEST_F(InstallTest, RemoveShortcutsDeletesBothNames) {
  fs::create_directories(home + "/Desktop");
  for (const std::string& dir : {home + "/.local/share/applications", home + "/Desktop"}) {
    write(dir + "/morvanel.desktop", "x");
    write(dir + "/plaxitor.desktop", "x");
  }
  platform::removeShortcuts();
  for (const std::string& dir : {home + "/.local/share/applications", home + "/Desktop"}) {
    EXPECT_FALSE(fs::exists(dir + "/morvanel.desktop"));
    EXPECT_FALSE(fs::exists(dir + "/plaxitor.desktop"));
  }
}
#endif
