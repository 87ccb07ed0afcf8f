// A stand-in for chrome.exe in the tests of the Windows executable: records
// its arguments in "browser-args" beside itself, one per line, and stays
// open until a file "browser-stop" appears there, which it deletes as it ends.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  std::wstring dir(self, n);
  dir.resize(dir.rfind(L'\\') + 1);

  std::string lines;
  for (int i = 1; i < argc; ++i) lines += utf8(argv[i]) + "\n";
  HANDLE f = CreateFileW((dir + L"browser-args").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(f, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    CloseHandle(f);
  }

  std::wstring stop = dir + L"browser-stop";
  while (GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(100);
  DeleteFileW(stop.c_str());  // tells the test that this window has closed
  return 0;
}
