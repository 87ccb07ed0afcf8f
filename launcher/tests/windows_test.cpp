// Tests of the Windows facilities that need Windows itself (run under wine).
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "common.h"
#include "install.h"
#include "platform.h"
#include "server.h"
#include "test_home.h"
#include "tree.h"
#include "update.h"
#include "windows_text.h"

using namespace mv;
namespace fs = std::filesystem;

namespace {

// The error_code overload makes a lookup that fails count as "not there" instead of throwing out
// of the test.
bool exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(toPath(p), ec);
}

// The folder of this test program (the stand-in browser is built beside it).
std::string testDir() {
  std::string self;
  EXPECT_EQ(platform::exePath(self), "");
  return dirName(self);
}

// The condition is tried before the clock is read, so one that already holds succeeds even with a
// limit of zero. A miss is noticed only after a failed try past the deadline, so the wait can run
// over by about one 50 ms sleep.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// `found` tells a value that is missing from one that is empty or zero. `text` is filled for
// REG_SZ and `number` for REG_DWORD; for other types both keep their defaults.
struct RegValue {
  DWORD type = 0;
  std::string text;
  DWORD number = 0;
  bool found = false;
};

// Looks under HKEY_CURRENT_USER and accepts a value of whatever type, so that a test can check the
// type itself. A value over 4096 bytes makes the call fail and comes back as not found.
RegValue readValue(const wchar_t* key, const char* name) {
  RegValue v;
  BYTE data[4096];
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, key, win::wide(name).c_str(), RRF_RT_ANY, &v.type, data, &size) != ERROR_SUCCESS) return v;
  v.found = true;
  // `size` is in bytes and includes the terminating null: "abc" gives 8, and 8 / 2 - 1 = 3
  // characters. RegGetValueW terminates strings itself, so even an empty one has 2 bytes and the
  // subtraction cannot go below zero.
  if (v.type == REG_SZ) v.text = win::narrow(std::wstring_view(reinterpret_cast<wchar_t*>(data), size / sizeof(wchar_t) - 1));
  if (v.type == REG_DWORD) v.number = *reinterpret_cast<DWORD*>(data);
  return v;
}

// Relative to HKEY_CURRENT_USER, which readValue supplies. The key keeps the name Plaxitor
// although the DisplayName stored in it is Morvanel.
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plaxitor";

}  // namespace

// Rules held by the table: ".." stops at the root of a drive or share, but is kept at the front of
// a relative path (`a\..\..\b` gives `..\b`). The case of the drive letter stays as written, and
// the result has backslashes and no trailing one.
TEST(WindowsPaths, CleanPathKnowsDrivesSharesAndBothSeparators) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(C:\a\b\..\c)", R"(C:\a\c)"},
      {"C:/a//b/./c/", R"(C:\a\b\c)"},
      {R"(c:\..\x)", R"(c:\x)"},
      {R"(\\srv\share\a\..\b)", R"(\\srv\share\b)"},
      {"C:", "C:"},
      {R"(a\..\..\b)", R"(..\b)"},
  };
  for (auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
  EXPECT_EQ(join(R"(C:\Users\jan)", "AppData"), R"(C:\Users\jan\AppData)");
  // join does not clean: a part that already ends in either separator gets no second one, and
  // forward slashes stay. dirName below does turn them into backslashes.
  EXPECT_EQ(join("C:/x/", "y"), "C:/x/y");
  EXPECT_EQ(baseName(R"(C:\a\Plaxitor.exe)"), "Plaxitor.exe");
  EXPECT_EQ(dirName("C:/a/Plaxitor.exe"), R"(C:\a)");
}

// The paths are worked out from the environment at each call, not remembered from the first one,
// so the changes made by setEnv in the middle of the test must show in the next call.
TEST_F(TempHome, WindowsPathsComeFromLocalAppData) {
  EXPECT_EQ(platform::homeDir(), home);
  EXPECT_EQ(platform::localAppData(), home + R"(\AppData\Local)");
  std::string lad = home + R"(\Jan O'Brien\Local)";
  setEnv("LOCALAPPDATA", lad);
  EXPECT_EQ(platform::localAppData(), lad);
  EXPECT_EQ(platform::installDir(), lad + R"(\Programs\Plaxitor)");
  EXPECT_EQ(platform::installTarget(), lad + R"(\Programs\Plaxitor\Plaxitor.exe)");
  EXPECT_EQ(platform::previousExecutable(), lad + R"(\Programs\Plaxitor\Plaxitor.old.exe)");
  EXPECT_EQ(platform::profileDir(), lad + R"(\Plaxitor\profile)");
  EXPECT_EQ(platform::updateCacheDir(), lad + R"(\Plaxitor\web)");
  setEnv("LOCALAPPDATA", "");  // unset: home\AppData\Local again
  EXPECT_EQ(platform::installTarget(), home + R"(\AppData\Local\Programs\Plaxitor\Plaxitor.exe)");
}

TEST_F(TempHome, SamePathIgnoresCaseSeparatorsAndDots) {
  std::string target = platform::installTarget();
  // The file has to exist here, because names that do not exist are compared by their text alone,
  // as the last check does.
  write(target, "x");
  std::string upper = target;
  // The cast keeps bytes above 127 from reaching toupper as negative numbers, which it does not
  // accept.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(samePath(upper, target));
  std::string slashes = target;
  for (auto& c : slashes)
    if (c == '\\') c = '/';
  EXPECT_TRUE(samePath(slashes, target));
  // Traced: `\.` stays in the install folder, `\..` goes up to Programs, `\Plaxitor` comes back
  // down, and the doubled backslash counts as one.
  EXPECT_TRUE(samePath(platform::installDir() + R"(\.\..\Plaxitor\\Plaxitor.exe)", target));
  EXPECT_FALSE(samePath(platform::installDir() + R"(\Plaxitor.old.exe)", target));
  // names that do not exist compare as written, without case
  EXPECT_TRUE(samePath(home + R"(\Žluťoučký\KŮŇ.exe)", home + R"(\žluťoučký\kůň.EXE)"));
}

TEST_F(TempHome, CopyAndInstallWithCzechLettersInThePath) {
  // Set before installTarget is called, so that the target as well as the source has letters
  // outside ASCII in its path.
  setEnv("USERPROFILE", home + R"(\Žaneta Nováková)");
  std::string target = platform::installTarget();
  std::string source = home + R"(\stažené\Morvanel.exe)";
  // The two versions differ in length and content, so the later reads can tell which one lies at
  // the target and which was moved aside.
  write(source, std::string(100000, 'a'));
  ASSERT_EQ(install(source, target), "");
  EXPECT_EQ(read(target), std::string(100000, 'a'));
  // No temporary copy may be left beside the target once the install has succeeded.
  EXPECT_FALSE(exists(target + ".tmp"));
  // the same version again runs the whole sequence: the old copy moves aside
  write(source, "v3");
  ASSERT_EQ(install(source, target), "");
  EXPECT_EQ(read(target), "v3");
  EXPECT_EQ(read(platform::previousExecutable()), std::string(100000, 'a'));
  // a copy that fails puts the previous executable back
  EXPECT_NE(install(home + R"(\chybí.exe)", target), "");
  EXPECT_EQ(read(target), "v3");
  // The registry is not part of the temporary home and would keep the entry after the folder is
  // gone.
  platform::unregisterUninstall();
}

TEST_F(TempHome, RegisterWritesTheTenValuesThroughRegExe) {
  // a folder with spaces, a quote and shell characters in its name
  setEnv("LOCALAPPDATA", home + R"(\Jan O'Brien & Co (x)\Local)");
  std::string target = platform::installTarget();
  // The size is chosen for EstimatedSize, which counts in KB: 35406848 / 1024 = 34577 exactly.
  write(target, std::string(35406848, '\0'));
  platform::registerUninstall(target);

  // A row uses either `text` or `number`, depending on its type; the other member is only a filler
  // and is not compared.
  struct {
    const char* name;
    DWORD type;
    std::string text;
    DWORD number;
  } want[] = {
      {"DisplayName", REG_SZ, "Morvanel", 0},
      {"DisplayVersion", REG_SZ, "2.40.1", 0},
      {"Publisher", REG_SZ, "Morvanel", 0},
      {"DisplayIcon", REG_SZ, target + ",0", 0},
      {"InstallLocation", REG_SZ, platform::installDir(), 0},
      {"UninstallString", REG_SZ, "\"" + target + "\" /uninstall", 0},
      {"URLInfoAbout", REG_SZ, settings::kHomePage, 0},
      {"NoModify", REG_DWORD, "", 1},
      {"NoRepair", REG_DWORD, "", 1},
      {"EstimatedSize", REG_DWORD, "", 34577},
  };
  for (const auto& w : want) {
    RegValue v = readValue(kUninstallKey, w.name);
    // Stops at a missing value, since the type and content of a default RegValue would only add
    // misleading failures.
    ASSERT_TRUE(v.found) << w.name;
    EXPECT_EQ(v.type, w.type) << w.name;
    if (w.type == REG_SZ) EXPECT_EQ(v.text, w.text) << w.name;
    else EXPECT_EQ(v.number, w.number) << w.name;
  }

  platform::unregisterUninstall();
  EXPECT_FALSE(readValue(kUninstallKey, "DisplayName").found);

  // left registered for the check with "reg query" after this run
  platform::registerUninstall(target);
  EXPECT_TRUE(readValue(kUninstallKey, "EstimatedSize").found);
}

// Covers the whole life of the removal: scheduled, held while this process still has something to
// show, released, and then carried out by another process on its own time.
TEST_F(TempHome, DelayedRemovalWaitsForTheLastBoxAndTakesTheFolderWhateverItsName) {
  // cmd.exe's own characters in the name: none of them may change the command
  std::string dir = home + R"(\a b&echo x&(1)^;,='x)";
  write(dir + R"(\Plaxitor.exe)", "x");
  write(dir + R"(\sub\file)", "y");
  // A neighbour of the doomed folder: if a character in the name cut the path short or split the
  // command, the removal could reach beyond `dir`, and this file would show it.
  write(home + R"(\keep)", "k");
  ASSERT_EQ(platform::scheduleRemoval(dir), "");
  EXPECT_EQ(getEnv(win::kRemovalDirVariable), "");  // not left in this process
  // Started, but held until the last box has closed: its thread is suspended.
  HANDLE thread = static_cast<HANDLE>(platform::pendingRemoval());
  ASSERT_NE(thread, nullptr);
  // SuspendThread returns the count from before the call, so 1 or more means that the thread was
  // already suspended. The call adds one of its own, and ResumeThread has to take it back, or a
  // single resume later would leave the child still held.
  EXPECT_GE(SuspendThread(thread), 1u);
  ResumeThread(thread);
  platform::releaseRemoval();
  EXPECT_EQ(platform::pendingRemoval(), nullptr);
  // The removal runs in another process and starts with a pause of about two seconds (`ping -n
  // 3`), so the folder is polled for rather than checked at once.
  EXPECT_TRUE(waitFor([&] { return !exists(dir); }, std::chrono::seconds(20)));
  EXPECT_TRUE(exists(home + R"(\keep)"));
}

// Builds up the candidates one at a time, so that each step changes the winner for one reason. The
// three variables point into the temporary home, which keeps browsers installed on the machine out
// of the result.
TEST_F(TempHome, BrowserSearchOrder) {
  std::string pf = home + R"(\Program Files)", pf86 = home + R"(\Program Files (x86))", lad = home + R"(\Local)";
  setEnv("ProgramFiles", pf);
  setEnv("ProgramFiles(x86)", pf86);
  setEnv("LOCALAPPDATA", lad);
  std::string out;
  EXPECT_EQ(platform::browser(out), msg::errNoBrowser);

  // a folder of that name is no browser
  fs::create_directories(toPath(pf + R"(\Google\Chrome\Application\chrome.exe)"));
  EXPECT_EQ(platform::browser(out), msg::errNoBrowser);

  // Chrome exists only for the user and Edge for the whole machine. Edge has to win, so the place
  // counts before the brand.
  write(lad + R"(\Google\Chrome\Application\chrome.exe)", "");
  write(pf86 + R"(\Microsoft\Edge\Application\msedge.exe)", "");
  ASSERT_EQ(platform::browser(out), "");
  EXPECT_EQ(out, pf86 + R"(\Microsoft\Edge\Application\msedge.exe)");  // machine-wide first

  write(pf86 + R"(\Google\Chrome\Application\chrome.exe)", "");
  ASSERT_EQ(platform::browser(out), "");
  EXPECT_EQ(out, pf86 + R"(\Google\Chrome\Application\chrome.exe)");  // Chrome before Edge

  // Without this variable both browsers below it drop out. Under `pf` there is only the folder
  // named chrome.exe, so the search gets as far as the user's own Chrome.
  setEnv("ProgramFiles(x86)", "");
  ASSERT_EQ(platform::browser(out), "");
  EXPECT_EQ(out, lad + R"(\Google\Chrome\Application\chrome.exe)");
}

// The lockfile alone does not mean that a browser runs; what counts is whether it can be deleted.
// Asking therefore has a side effect: a stale lockfile is gone afterwards.
TEST_F(TempHome, ProfileLockfile) {
  std::string lock = platform::profileDir() + R"(\lockfile)";
  EXPECT_FALSE(platform::profileRunning());
  // left behind by a browser that is gone: deleted by the test
  write(lock, "");
  EXPECT_FALSE(platform::profileRunning());
  EXPECT_FALSE(exists(lock));
  // held by a running browser: cannot be deleted
  write(lock, "");
  // Sharing is granted for reading but not for deleting, so Windows refuses to delete the file
  // while this handle is open. With FILE_SHARE_DELETE the lock would look stale.
  HANDLE held = CreateFileW(win::wide(lock).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(platform::profileRunning());
  CloseHandle(held);
  // Nothing but the handle has changed since the last check, so the answer follows the holder and
  // not the file.
  EXPECT_FALSE(platform::profileRunning());
}

TEST_F(TempHome, StartedProgramsGetEveryArgumentUnchanged) {
  std::string dir = home + R"(\Program Files\x y)";
  std::string exe = dir + R"(\chrome.exe)";
  fs::create_directories(toPath(dir));
  fs::copy_file(toPath(testDir() + R"(\stand_in_browser.exe)"), toPath(exe));
  write(dir + R"(\browser-stop)", "");  // ends as soon as it has written its arguments
  // Picked for the places where quoting goes wrong: an empty argument, a backslash at the end with
  // and without spaces, quotes inside, backslashes right before a quote, and letters outside
  // ASCII.
  std::vector<std::string> args = {"--app=http://127.0.0.1:18790/index.html",
                                   "--user-data-dir=" + home + R"(\Jan O'Brien\profile)",
                                   "",
                                   "trailing\\",
                                   R"(dir with space\)",
                                   R"(say "hi")",
                                   R"(\\"\)",
                                   "Žluťoučký kůň"};
  platform::Child child;
  ASSERT_EQ(platform::start(exe, args, &child), "");
  // The arguments are complete in the file only after the child has ended; reading earlier could
  // find it missing or half written.
  platform::wait(child);
  std::string got = read(dir + R"(\browser-args)");
  std::string want;
  // One argument per line, so an argument added to the list must not contain a line break itself.
  for (const auto& a : args) want += a + "\n";
  EXPECT_EQ(got, want);

  // A program that cannot be started is reported by start itself, as a text that is not empty.
  EXPECT_NE(platform::start(home + R"(\missing.exe)", {}, nullptr), "");
}

// Here Windows itself splits the line, while the test of the same suite that runs on every
// platform uses its own splitter.
TEST(WindowsCommandLine, CommandLineToArgvWGivesTheArgumentsBack) {
  std::vector<std::string> args = {"", "a b", R"(C:\x y\)", R"(a\\"b)", "\"", "tab\there", "Žluťoučký kůň", R"(\\server\share\)"};
  std::wstring line = win::wide(win::commandLine(R"(C:\Program Files\Morvanel\Plaxitor.exe)", args));
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> back;
  // Starts at 1 because argv[0] is the program, which is compared on its own. The strings lie in
  // the block that LocalFree releases, so they are copied out before that.
  for (int i = 1; i < argc; ++i) back.push_back(win::narrow(argv[i]));
  EXPECT_EQ(win::narrow(argv[0]), R"(C:\Program Files\Morvanel\Plaxitor.exe)");
  LocalFree(argv);
  EXPECT_EQ(back, args);
}

TEST(WindowsDevice, FingerprintFromMachineGuid) {
  std::string id = platform::deviceFingerprint();
  // "windows-" has 8 characters, and 64 hexadecimal digits follow. The length is asserted first
  // because the digit check starts at position 8.
  ASSERT_EQ(id.size(), 8u + 64u) << id;
  EXPECT_EQ(id.rfind("windows-", 0), 0u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 8), std::string::npos) << id;
  // Asked twice, the answer must be the same, so nothing random or dependent on time may go into
  // it.
  EXPECT_EQ(platform::deviceFingerprint(), id);
}

TEST(WindowsServer, ASecondListenerCannotHaveThePort) {
  // a free port of this machine
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `addr` is still 0, which lets the system choose a free one; getsockname then
  // writes the chosen port back into `addr`. The probe has to be closed before Server::listen, or
  // it would hold the port itself.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int len = sizeof addr;
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  closesocket(probe);
  int port = ntohs(addr.sin_port);

  std::unique_ptr<Server> first, second;
  ASSERT_EQ(Server::listen(port, first), "");
  EXPECT_NE(Server::listen(port, second), "");
  EXPECT_FALSE(second);
  // not even a socket that asks to share the address
  SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL on = TRUE;
  // On Windows this option can let a socket bind to a port that is already in use, unless the
  // holder has claimed it exclusively. A plain second bind would not show the difference.
  setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  // `addr` still carries the port found by getsockname, the one `first` is listening on.
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  closesocket(other);
  first->close();
}

// The resources of the built executable (its path in MORVANEL_EXE).
TEST(WindowsResources, IconVersionRecordAndManifest) {
  std::string exe = getEnv("MORVANEL_EXE");
  if (exe.empty()) GTEST_SKIP() << "MORVANEL_EXE not set";
  std::wstring wexe = win::wide(exe);

  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(wexe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(wexe.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLen = 0;
  // `fixed` and the strings queried later point into `info`, so that buffer must stay alive and
  // unchanged until the last comparison.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLen));
  // Each DWORD holds two parts of the version, the higher one in the upper 16 bits: 2.40 is (2 <<
  // 16) | 40 = 131112, and the lower pair 1.0 is 1 << 16. Together they say 2.40.1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 40u);
  EXPECT_EQ(fixed->dwFileVersionLS, 1u << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, (2u << 16) | 40u);
  EXPECT_EQ(fixed->dwProductVersionLS, 1u << 16);
  struct {
    const wchar_t* name;
    const char* value;
  } strings[] = {
      {L"CompanyName", "Morvanel"},
      {L"InternalName", "Morvanel"},
      {L"ProductName", "Morvanel"},
      {L"ProductVersion", "2.40.1"},
      {L"FileVersion", "2.40.1.0"},
      {L"OriginalFilename", "Morvanel.exe"},
      {L"FileDescription", "Morvanel – CAD pro 3D tisk"},
  };
  for (const auto& s : strings) {
    wchar_t* value = nullptr;
    UINT n = 0;
    std::wstring query = std::wstring(L"\\StringFileInfo\\040504b0\\") + s.name;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &n)) << win::narrow(s.name);
    // `n` counts the terminating null too, so it is taken off; the test for 0 keeps the unsigned
    // subtraction from wrapping to a huge length.
    EXPECT_EQ(win::narrow(std::wstring_view(value, n ? n - 1 : 0)), s.value) << win::narrow(s.name);
  }

  // Loaded as data only: none of its code runs, yet the resource functions accept the handle.
  // Pointers from LockResource are valid until FreeLibrary, and there is no unlock to call.
  HMODULE module = LoadLibraryExW(wexe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // the icon group: seven 32-bit images, 16 to 256 pixels (256 is written 0)
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
  ASSERT_NE(dir, nullptr);
  uint16_t count = dir[4] | (dir[5] << 8);
  ASSERT_EQ(count, 7u);
  std::vector<int> sizes;
  for (int i = 0; i < count; ++i) {
    // The entries are 14 bytes each and follow a 6-byte header, so entry 2 starts at 6 + 28 = 34.
    // Fields wider than a byte are put together from single bytes, low one first.
    const BYTE* e = dir + 6 + 14 * i;  // GRPICONDIRENTRY
    sizes.push_back(e[0] ? e[0] : 256);
    EXPECT_EQ(e[6] | (e[7] << 8), 32) << "bits of image " << i;
    // The group only describes the images; each one is a resource of its own, found by this id. An
    // entry without its image would leave a hole in the icon.
    uint16_t id = e[12] | (e[13] << 8);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)), nullptr);  // RT_ICON
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

  HRSRC manifestRes = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(manifestRes, nullptr);
  // The resource is not null-terminated, so the string is built with its exact size.
  std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, manifestRes))), SizeofResource(module, manifestRes));
  for (const char* part : {"level=\"asInvoker\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  FreeLibrary(module);
}

// The update fetch through WinHTTP against a loopback stand-in of the update
// host (scripts/test-windows.sh starts it and names it in MORVANEL_TEST_HTTPS).
// Its certificate comes from an authority the system does not trust (wine
// trusts only the host's own authorities), so the client must refuse it.
TEST_F(TempHome, WinHttpRefusesAnUpdateHostTheSystemDoesNotTrust) {
  std::string host = getEnv("MORVANEL_TEST_HTTPS");
  if (host.empty()) GTEST_SKIP() << "MORVANEL_TEST_HTTPS not set";
  // Ending in a slash, it is not a prefix of an address whose host or port merely begins with the
  // same characters.
  const std::vector<std::string> prefixes = {host + "/"};
  const std::string manifest = host + "/pc/web-latest.json";

  // A winhttp.dll planted beside the program and in the current folder, as
  // one may lie beside a downloaded installer: never loaded.
  platform::startUp();
  // A library that is already loaded is reused by name, and then the planted files would prove
  // nothing.
  ASSERT_EQ(GetModuleHandleW(L"winhttp.dll"), nullptr) << "loaded before the first fetch";
  const std::vector<std::string> planted = {testDir() + "\\winhttp.dll", home + "\\winhttp.dll"};
  // Not a loadable library: if the client picked one of these, the fetch would fail before TLS and
  // the error checked below would read differently.
  for (const auto& p : planted) write(p, "MZ not a library");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(win::wide(home).c_str());

  std::string body;
  Error err = fetchLimited(manifest, kManifestMaxBytes, prefixes, body);
  // The folder and the planted files are put right before the first check. One of the files lies
  // outside the temporary home, so it would stay there and could disturb later tests.
  SetCurrentDirectoryW(previous);
  for (const auto& p : planted) DeleteFileW(win::wide(p).c_str());
  EXPECT_EQ(err.rfind("Get \"" + manifest + "\": TLS: ", 0), 0u) << err;
  EXPECT_EQ(body, "");

  wchar_t system[MAX_PATH], loaded[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  HMODULE dll = GetModuleHandleW(L"winhttp.dll");
  ASSERT_NE(dll, nullptr);
  DWORD m = GetModuleFileNameW(dll, loaded, MAX_PATH);
  // The error alone does not show which library did the work, so the folder of the loaded one is
  // compared with the system folder. samePath is used because the two may differ in case.
  EXPECT_TRUE(samePath(win::narrow(std::wstring_view(system, n)), dirName(win::narrow(std::wstring_view(loaded, m)))))
      << win::narrow(std::wstring_view(loaded, m));

  // the update check reaches the host, stops at its certificate and logs it
  UpdateChannel channel;
  channel.base = home + "\\web";
  channel.host = host;
  // Adds the allowed prefixes, which the channel's own signature has no room for. They are
  // captured by reference and must outlive the channel.
  channel.fetch = [&](const std::string& address, std::uint64_t limit, std::string& out) {
    return fetchLimited(address, limit, prefixes, out);
  };
  std::string line = checkForUpdate(embeddedTree(), channel);
  // `err` names the address of the manifest, so equality also shows that the check asks for that
  // very address first.
  EXPECT_EQ(line, "kontrola aktualizace: " + err);
  EXPECT_NE(read(home + "\\web\\update.log").find(line), std::string::npos);
}

// A good update through WinHTTP from the update host's stand-in whose test
// authority this wine prefix trusts (scripts/test-windows.sh starts it with
// test/support/serve-update.mjs and hands over its address and keys): the
// bundle lands in "next" and the log says so.
TEST_F(TempHome, WinHttpBringsAGoodUpdateIntoNext) {
  std::string host = getEnv("MORVANEL_TEST_UPDATE_HOST");
  if (host.empty()) GTEST_SKIP() << "MORVANEL_TEST_UPDATE_HOST not set";
  const std::vector<std::string> prefixes = {host + "/"};
  // Base, host, keys and fetch all come from the test, so the check runs its full course without
  // the real host or the user's own folders.
  UpdateChannel channel;
  channel.base = home + "\\web";
  channel.host = host;
  channel.ed25519Key = getEnv("MORVANEL_TEST_ED25519_KEY");
  channel.mldsaKey = getEnv("MORVANEL_TEST_MLDSA_KEY");
  channel.fetch = [&](const std::string& address, std::uint64_t limit, std::string& out) {
    return fetchLimited(address, limit, prefixes, out);
  };

  std::string line = checkForUpdate(embeddedTree(), channel);
  EXPECT_EQ(line, "verze 2.41.0 připravena, použije se při dalším spuštění");
  // With the line break, so the message has to end its line in the log, with nothing added after
  // it.
  EXPECT_NE(read(channel.base + "\\update.log").find(line + "\n"), std::string::npos);
  EXPECT_EQ(read(channel.base + "\\next\\updater.js"), "export const APP_VERSION_CODE = 56;\n");
  EXPECT_EQ(read(channel.base + "\\next\\index.html"), "<!doctype html><title>Morvanel 56</title>\n");
  // The folder for work in progress must be gone once the bundle is in "next"; the files there are
  // compared whole, not just looked for.
  EXPECT_FALSE(exists(channel.base + "\\staging"));
  // The code read from the finished folder agrees with the APP_VERSION_CODE of 56 in its
  // updater.js.
  EXPECT_EQ(bundleCode(DiskTree(channel.base + "\\next")), 56);

  // the same check again finds nothing newer than the waiting bundle
  EXPECT_EQ(checkForUpdate(embeddedTree(), channel), "");
}
