// A temporary home folder for tests that touch the user's files.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#include <utility>
#include <vector>

#include "windows_text.h"

// Sets (or, with an empty value, removes) a variable for the system's and the
// C runtime's view of the environment alike.
inline void setEnv(const char* name, const std::string& value) { _wputenv_s(mv::win::wide(name).c_str(), mv::win::wide(value).c_str()); }
// GetEnvironmentVariableW returns the length without the closing null on success, the needed size
// when the buffer is too small, and 0 when the variable is unset or empty. Unset and empty
// therefore both come back as "".
inline std::string getEnv(const char* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(mv::win::wide(name).c_str(), buf, 32768);
  return n && n < 32768 ? mv::win::narrow(std::wstring_view(buf, n)) : std::string();
}

// The home folder is USERPROFILE; LOCALAPPDATA is unset, so the local
// application folder is home\AppData\Local.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random numbers make the name, and create_directories returns true only when it made a
    // folder, so the assertion below also stops a test from sharing an existing one.
    auto dir = std::filesystem::temp_directory_path() / ("morvanel-test-" + std::to_string(rd()) + std::to_string(rd()));
    ASSERT_TRUE(std::filesystem::create_directories(dir));
    home = mv::fromPath(dir);
    // Saved before the overrides below. A variable that was unset is kept as "", which setEnv
    // turns back into a removal. A test may also change the two program folders, as TearDown
    // restores them too.
    for (const char* name : {"USERPROFILE", "LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"}) saved.emplace_back(name, getEnv(name));
    setEnv("USERPROFILE", home);
    setEnv("LOCALAPPDATA", "");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) setEnv(name.c_str(), value);
    std::error_code ec;
    std::filesystem::remove_all(mv::toPath(home), ec);
  }
  static void write(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(mv::toPath(path).parent_path());
    std::ofstream(mv::toPath(path), std::ios::binary) << data;
  }
  // A missing file reads as an empty string, the same as an empty file.
  static std::string read(const std::string& path) {
    std::ifstream in(mv::toPath(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string home;
  std::vector<std::pair<std::string, std::string>> saved;
};

#else

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/morvanel-test-XXXXXX";
    // mkdtemp replaces the X's in place and creates the folder, so tmpl has to be a writable array
    // and home is copied from it afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home = tmpl;
    saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    // With these unset, the code under test cannot pick up folders or a display from the session
    // that runs the tests.
    unsetenv("LOCALAPPDATA");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_DESKTOP_DIR");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    setenv("HOME", saved.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  static void write(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string home;
  std::string saved;
};

#endif
