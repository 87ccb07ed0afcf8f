// The machine identifier on Windows: derived from the MachineGuid value that
// Windows keeps in the 64-bit view of the machine's registry.
#include <windows.h>

#include <string>

#include "platform.h"
#include "windows_text.h"

namespace mv::platform {

std::string deviceFingerprint() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::wstring guid;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, L"MachineGuid", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ && bytes > 0) {
    guid.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = bytes;
    if (RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(guid.data()), &got) != ERROR_SUCCESS ||
        type != REG_SZ) {
      guid.clear();
    } else {
      guid.resize(got / sizeof(wchar_t));
      while (!guid.empty() && guid.back() == L'\0') guid.pop_back();
    }
  }
  RegCloseKey(key);
  return fingerprint("windows-", win::narrow(guid));
}

}  // namespace mv::platform
