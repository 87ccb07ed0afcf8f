// A stand-in for chrome.exe in the tests of the Windows executable: records
// its arguments in "browser-args" beside itself, one per line, asks for the
// page of its --app window as a browser does, and stays open until a file
// "browser-stop" appears there, which it deletes as it ends.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// GET of an "http://host:port/path" address; the answer is read and dropped.
void fetch(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) return;
  std::string rest = url.substr(scheme.size());
  std::string authority = rest.substr(0, rest.find('/'));
  std::string path = authority.size() < rest.size() ? rest.substr(authority.size()) : "/";
  std::string host = authority.substr(0, authority.rfind(':'));
  std::string port = authority.find(':') == std::string::npos ? "80" : authority.substr(authority.rfind(':') + 1);
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
    SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (s != INVALID_SOCKET && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0) {
      std::string req = "GET " + path + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
      send(s, req.data(), static_cast<int>(req.size()), 0);
      char buf[4096];
      while (recv(s, buf, sizeof buf, 0) > 0) {}
    }
    if (s != INVALID_SOCKET) closesocket(s);
    freeaddrinfo(found);
  }
  WSACleanup();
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

  for (int i = 1; i < argc; ++i) {
    std::string arg = utf8(argv[i]);
    if (arg.rfind("--app=", 0) == 0) fetch(arg.substr(6));
  }

  std::wstring stop = dir + L"browser-stop";
  while (GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(100);
  DeleteFileW(stop.c_str());  // tells the test that this window has closed
  return 0;
}
