// The HTTPS client of the update channel on Windows: WinHTTP, which checks
// the certificate against the system's trust store and the host name.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <type_traits>
#include <chrono>
#include <cstdint>
#include <string>

#include "https.h"
#include "messages.h"
#include "windows_text.h"

namespace mv {

namespace {

// WinHTTP is no KnownDLL: imported, it would be looked up in the folder of
// the executable first, where a downloaded installer may have company. It
// is loaded at run time from System32 alone.
struct WinHttp {
  // True only when every function below was found. The pointers may be null otherwise, so httpsGet
  // checks this before its first call.
  bool ok = false;
  decltype(&::WinHttpOpen) Open = nullptr;
  decltype(&::WinHttpConnect) Connect = nullptr;
  decltype(&::WinHttpOpenRequest) OpenRequest = nullptr;
  decltype(&::WinHttpSetOption) SetOption = nullptr;
  decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
  decltype(&::WinHttpSendRequest) SendRequest = nullptr;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
  decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
  decltype(&::WinHttpReadData) ReadData = nullptr;
  decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;
};

const WinHttp& winhttp() {
  // Filled once, on first use. The library is never unloaded, so the pointers stay valid as long
  // as the process runs.
  static const WinHttp api = [] {
    WinHttp a;
    HMODULE dll = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) return a;
    auto get = [dll](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
      return fn != nullptr;
    };
    // The chain stops at the first name that is missing, leaving ok false and the later pointers
    // null.
    a.ok = get(a.Open, "WinHttpOpen") && get(a.Connect, "WinHttpConnect") && get(a.OpenRequest, "WinHttpOpenRequest") &&
           get(a.SetOption, "WinHttpSetOption") && get(a.SetTimeouts, "WinHttpSetTimeouts") && get(a.SendRequest, "WinHttpSendRequest") &&
           get(a.ReceiveResponse, "WinHttpReceiveResponse") && get(a.QueryHeaders, "WinHttpQueryHeaders") &&
           get(a.ReadData, "WinHttpReadData") && get(a.CloseHandle, "WinHttpCloseHandle");
    return a;
  }();
  return api;
}

// Owns one WinHTTP handle and closes it on every way out. It cannot be copied, which would close
// the handle twice. In httpsGet the handles are declared from session to request, so they close in
// the opposite order, children first.
struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET v) : h(v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) winhttp().CloseHandle(h);
  }
  explicit operator bool() const { return h != nullptr; }
};

// Timeouts, certificate errors and channel errors get the launcher's own texts; other codes get
// the system's message, or the bare code when there is none.
std::string describe(DWORD code) {
  if (code == ERROR_WINHTTP_TIMEOUT) return msg::kTimedOut;
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return msg::certificateRefused(code);
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return msg::secureChannelFailed(code);
    default: break;
  }
  // With ALLOCATE_BUFFER the call allocates the text itself and stores its address here, hence the
  // cast and the LocalFree. WinHTTP's messages are kept in its own DLL, which is therefore passed
  // as the module to search.
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n && text) out = win::narrow(std::wstring_view(text, n));
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) out.pop_back();
  // The trimming can leave nothing, so the fallback tests the finished text and not n.
  return out.empty() ? msg::winHttpError(code) : out;
}

// Must directly follow the failed call, since another API call may replace the thread's error
// code. In a return statement the text is built before the handles are closed.
Error lastError() { return describe(GetLastError()); }

// Milliseconds left until the deadline (at least 1, so no call waits forever).
int remaining(std::chrono::steady_clock::time_point deadline) {
  // The cast drops fractions, so 0.25 ms left becomes 0 and is raised to 1. A deadline already
  // past gives 1 as well, which is why expired() is asked separately.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 1, 0x7fffffff));
}

bool expired(std::chrono::steady_clock::time_point deadline) { return std::chrono::steady_clock::now() >= deadline; }

// Each step may take no longer than what is left of the deadline.
void bound(HINTERNET request, std::chrono::steady_clock::time_point deadline) {
  // Worked out anew at each call, so the steps share one allowance: with 10 seconds in all and 4
  // spent on sending, the wait for the response gets 6.
  DWORD left = static_cast<DWORD>(remaining(deadline));
  for (DWORD option : {WINHTTP_OPTION_CONNECT_TIMEOUT, WINHTTP_OPTION_SEND_TIMEOUT, WINHTTP_OPTION_RECEIVE_TIMEOUT,
                       WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT}) {
    winhttp().SetOption(request, option, &left, sizeof left);
  }
}

// Asks twice: the first call has no buffer and fails on purpose, giving the size in bytes. That
// size includes the closing zero, while the second call reports it without: "1234" needs 10 bytes,
// then reports 8, and the resize leaves four characters. A header that is absent gives an empty
// string.
std::wstring header(HINTERNET request, DWORD query) {
  DWORD bytes = 0;
  winhttp().QueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (!winhttp().QueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) return {};
  value.resize(bytes / sizeof(wchar_t));
  return value;
}

}  // namespace

// Opens session, connection and request, then sends, waits for the headers and reads the body, all
// with blocking calls. Before each blocking step bound() shortens the timeouts to what is left of
// the deadline.
Error httpsGet(const HttpsTarget& to, std::uint64_t limit, std::chrono::steady_clock::time_point deadline, HttpsReply& out) {
  out = HttpsReply{};
  if (!winhttp().ok) return msg::kNoWinHttp;
  std::string host = to.host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  // stoul throws on text without a number and stops at the first other character, so "443x" is
  // caught by used being 3 and not 4. The range check matters because the port is later cast to 16
  // bits, where 70000 would turn into 4464.
  try {
    size_t used = 0;
    port = std::stoul(to.port, &used);
    if (used != to.port.size() || port == 0 || port > 65535) return msg::kBadPort;
  } catch (...) {
    return msg::kBadPort;
  }

  Handle session(winhttp().Open(win::wide(std::string(msg::kAppName) + "/" + version).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return lastError();
  // TLS 1.2 and 1.3 where the system has it; TLS 1.2 alone elsewhere.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!winhttp().SetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    winhttp().SetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  // These four limits include name resolution, which bound() does not set, so they must be in
  // place before the request is sent.
  int left = remaining(deadline);
  winhttp().SetTimeouts(session.h, left, left, left, left);

  Handle connection(winhttp().Connect(session.h, win::wide(host).c_str(), static_cast<INTERNET_PORT>(port), 0));
  if (!connection) return lastError();
  Handle request(winhttp().OpenRequest(connection.h, L"GET", win::wide(to.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) return lastError();
  // Redirects are the caller's to check; the certificate checks stay on.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  winhttp().SetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);

  bound(request.h, deadline);
  // The length -1 tells WinHTTP to measure the zero-terminated header text itself.
  if (!winhttp().SendRequest(request.h, L"Connection: close\r\n", static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return lastError();
  // Needed because bound() grants at least 1 ms even after the deadline.
  if (expired(deadline)) return msg::kTimedOut;
  bound(request.h, deadline);
  if (!winhttp().ReceiveResponse(request.h, nullptr)) return lastError();

  // With the NUMBER flag the status arrives as a DWORD and not as text, and size must hold the
  // size of that variable.
  DWORD status = 0, size = sizeof status;
  if (!winhttp().QueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &status,
                              &size, WINHTTP_NO_HEADER_INDEX)) {
    return lastError();
  }
  out.status = status;
  if (status != 200) {
    out.location = win::narrow(header(request.h, WINHTTP_QUERY_LOCATION));
    return {};
  }
  std::wstring length = header(request.h, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length.empty()) {
    std::uint64_t announced = 0;
    bool digits = true;
    // The guard keeps announced * 10 + 9 within 64 bits; a longer number sticks at UINT64_MAX. Any
    // character that is not a digit makes the announced length ignored, and the count in the read
    // loop decides alone.
    for (wchar_t c : length) {
      if (c < L'0' || c > L'9') digits = false;
      else if (announced <= (UINT64_MAX - 9) / 10) announced = announced * 10 + static_cast<unsigned>(c - L'0');
      else announced = UINT64_MAX;
    }
    if (digits && announced > limit) {
      out.tooLarge = true;
      return {};
    }
    if (digits) out.body.reserve(static_cast<std::size_t>(announced));
  }

  static constexpr DWORD kPiece = 1 << 16;
  std::string piece(kPiece, '\0');
  for (;;) {
    // Checked for each piece, so a server that keeps sending a little at a time cannot stretch the
    // exchange past the deadline.
    if (expired(deadline)) return msg::kTimedOut;
    bound(request.h, deadline);
    DWORD got = 0;
    if (!winhttp().ReadData(request.h, piece.data(), kPiece, &got)) return lastError();
    // A successful read of zero bytes marks the end of the body.
    if (got == 0) return {};
    out.body.append(piece.data(), got);
    if (out.body.size() > limit) {
      out.tooLarge = true;
      // With a limit of 100000, two full pieces make 131072 bytes, which are cut to 100001.
      out.body.resize(static_cast<std::size_t>(limit) + 1);
      return {};
    }
  }
}

}  // namespace mv
