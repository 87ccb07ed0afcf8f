#include <filesystem>
#include <string>
#include <vector>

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
  EXPECT_NE(entry.find("Exec=\"" + home + "/it's \\\\\"\\\\$HOME\\\\\" \\\\`x\\\\` 100%%\\\\\\\\/Plaxitor/bin/plaxitor\"\n"),
            std::string::npos)
      << entry;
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

TEST_F(InstallTest, AnExecutableThatCannotMoveAsideIsLeftAsItWas) {
  std::string target = platform::installTarget();
  write(target, "old");
  write(home + "/new", "new");
  // A folder with content where the previous executable goes: it can be
  // neither deleted nor replaced by the rename.
  write(platform::previousExecutable() + "/held", "x");
  Error err = install(home + "/new", target);
  EXPECT_EQ(err.rfind("starou verzi nejde nahradit (", 0), 0u) << err;
  EXPECT_EQ(err.back(), ')') << err;
  EXPECT_GT(err.size(), std::string("starou verzi nejde nahradit ()").size()) << "the rename's own error text";
  EXPECT_EQ(read(target), "old");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  EXPECT_EQ(read(platform::previousExecutable() + "/held"), "x");
}

TEST(LauncherTexts, BrowserArgumentsAndWhatTheUserIsTold) {
  const std::vector<std::string> six = {"--app=http://127.0.0.1:18790/index.html",
                                        "--user-data-dir=/p",
                                        "--no-first-run",
                                        "--no-default-browser-check",
                                        "--disable-features=Translate",
                                        "--window-size=1366,800"};
  EXPECT_EQ(browserArgs("/p", false), six);
  std::vector<std::string> seven = six;
  seven.push_back("--no-sandbox");
  EXPECT_EQ(browserArgs("/p", true), seven);

  EXPECT_EQ(platform::exitText(false, 21), "kód 21");
  EXPECT_EQ(platform::exitText(true, 6), "signál 6");
  EXPECT_EQ(msg::browserEnded("/usr/bin/chromium", "kód 1"),
            "Prohlížeč skončil dřív, než otevřel Morvanel (/usr/bin/chromium, kód 1).\n\n"
            "Zkus Morvanel spustit znovu. Když to nepomůže, aktualizuj nebo přeinstaluj prohlížeč.");

  EXPECT_EQ(msg::uninstallOutcome("C:\\P\\Plaxitor", ""), "Morvanel je odinstalovaný.");
  EXPECT_EQ(msg::uninstallOutcome("C:\\P\\Plaxitor", "fork/exec cmd.exe: Přístup byl odepřen"),
            "Odinstalace se nepovedla: složku C:\\P\\Plaxitor nejde odstranit.\nSmaž ji ručně, až se Morvanel zavře.\n\n"
            "fork/exec cmd.exe: Přístup byl odepřen");
}
