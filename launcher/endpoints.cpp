#include "endpoints.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "platform.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace mv {

namespace {

// ---------------------------------------------------------------- text

bool letterOrNumber(char32_t c);  // the table at the end of this file

constexpr char32_t badRune = 0xFFFFFFFF;

// One UTF-8 sequence at s[i]: its code point and width. Overlong forms,
// surrogates and cut sequences are invalid: badRune with width 1.
char32_t decodeUTF8(std::string_view s, size_t i, size_t& width) {
  auto at = [&](size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
  unsigned b0 = at(0);
  width = 1;
  if (b0 < 0x80) return b0;
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(at(1))) {
    width = 2;
    return ((b0 & 0x1F) << 6) | (at(1) & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    if (at(1) >= lo && at(1) <= hi && cont(at(2))) {
      width = 3;
      return ((b0 & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    }
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (at(1) >= lo && at(1) <= hi && cont(at(2)) && cont(at(3))) {
      width = 4;
      return ((b0 & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
    }
  }
  return badRune;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding as in a URL query: "+" is a space; false when an escape
// is malformed.
bool queryUnescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%') {
      if (i + 2 >= in.size()) return false;
      int a = hexDigit(in[i + 1]), b = hexDigit(in[i + 2]);
      if (a < 0 || b < 0) return false;
      out += static_cast<char>(a * 16 + b);
      i += 2;
    } else {
      out += in[i];
    }
  }
  return true;
}

size_t codePoints(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first n code points of valid UTF-8.
std::string firstCodePoints(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) {
    size_t w = 1;
    decodeUTF8(s, i, w);
    i += w;
  }
  return std::string(s.substr(0, i));
}

std::string randomHex(size_t bytes) {
  static const char digits[] = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  while (out.size() < bytes * 2) {
    unsigned v = rd();
    for (int k = 0; k < 8 && out.size() < bytes * 2; ++k, v >>= 4) out += digits[v & 15];
  }
  return out;
}

// ---------------------------------------------------------------- JSON

// A well-formedness scanner for JSON that keeps nothing but what the caller
// asks for: a backup of several hundred megabytes is never built as a tree.
// Escaped lone surrogates are accepted (they are valid JSON text).
class JsonScan {
 public:
  explicit JsonScan(std::string_view s) : s_(s) {}

  bool fullBackup() {
    std::optional<std::string> format;
    bool records = false;
    if (!eat('{')) return false;
    if (!eat('}')) {
      for (;;) {
        std::string key;
        if (!string(&key) || !eat(':')) return false;
        if (key == "format") {
          std::string text;
          if (peek('"')) {
            if (!string(&text)) return false;
            format = std::move(text);
          } else {
            if (!value()) return false;
            format.reset();
          }
        } else {
          if (key == "records") records = peek('{');
          if (!value()) return false;
        }
        if (eat(',')) continue;
        if (eat('}')) break;
        return false;
      }
    }
    ws();
    return i_ == s_.size() && format == "plaxitor-full-backup" && records;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;

  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool peek(char c) {
    ws();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool eat(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }
  bool digits() {
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool hex4(size_t at, char32_t& out) {
    if (at + 4 > s_.size()) return false;
    out = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = hexDigit(s_[at + k]);
      if (d < 0) return false;
      out = out * 16 + static_cast<char32_t>(d);
    }
    return true;
  }

  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool number() {
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') ++i_;
    else if (!digits()) return false;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  // A string; its decoded text goes to out when given.
  bool string(std::string* out) {
    if (!eat('"')) return false;
    for (;;) {
      if (i_ >= s_.size()) return false;
      unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        if (out) *out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      char plain = 0;
      switch (e) {
        case '"': case '\\': case '/': plain = e; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          char32_t cp = 0, low = 0;
          if (!hex4(i_, cp)) return false;
          i_ += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u' &&
              hex4(i_ + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i_ += 6;
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          if (out) appendUTF8(*out, cp);
          continue;
        }
        default: return false;
      }
      if (out) *out += plain;
    }
  }

  // Any value, nested to any depth without recursion.
  bool value() {
    std::vector<bool> open;  // true: an object
    for (;;) {
      ws();
      if (i_ >= s_.size()) return false;
      char c = s_[i_];
      if (c == '{' || c == '[') {
        ++i_;
        bool object = c == '{';
        if (!eat(object ? '}' : ']')) {
          open.push_back(object);
          if (object && !(string(nullptr) && eat(':'))) return false;
          continue;
        }
      } else if (c == '"') {
        if (!string(nullptr)) return false;
      } else if (c == 't' || c == 'f' || c == 'n') {
        if (!word(c == 't' ? "true" : c == 'f' ? "false" : "null")) return false;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!number()) return false;
      } else {
        return false;
      }
      // A value is complete: close containers or go on to the next element.
      for (;;) {
        if (open.empty()) return true;
        bool object = open.back();
        if (eat(',')) {
          if (object && !(string(nullptr) && eat(':'))) return false;
          break;
        }
        if (!eat(object ? '}' : ']')) return false;
        open.pop_back();
      }
    }
  }
};

// ---------------------------------------------------------------- requests

// A page of another origin may not use the endpoints; a request without
// Origin (not sent by a page) passes.
bool foreignOrigin(const Request& req) {
  std::string o = req.header("Origin");
  return !o.empty() && o != origin;
}

bool declaredLengthAllowed(const Request& req) {
  return req.contentLength && *req.contentLength >= 1 && *req.contentLength <= maxBody;
}

// Reads the body, at most cap bytes.
Error readBody(const Request& req, std::uint64_t cap, std::string& out) {
  out.clear();
  if (req.contentLength && *req.contentLength <= cap) out.reserve(static_cast<size_t>(*req.contentLength));
  if (!req.body) return {};
  while (out.size() < cap) {
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(1 << 16, cap - out.size()));
    size_t at = out.size();
    out.resize(at + want);
    size_t got = 0;
    Error err = req.body->read(out.data() + at, want, got);
    out.resize(at + got);
    if (!err.empty()) return err;
    if (got == 0) break;
  }
  return {};
}

Reply jsonError(unsigned status, const std::string& message) {
  return Reply::json(status, jsonText({{"error", message}}));
}

// ---------------------------------------------------------------- files

Error makeFolder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "mkdir " + fromPath(dir) + ": " + ec.message();
  return {};
}

// Writes the file under a temporary name of its own and renames it into
// place, so that a reader never sees half a file and two writers of the
// same name never mix their bytes.
Error writeReplacing(const fs::path& target, std::string_view data) {
  fs::path temp = target;
  temp += toPath("." + randomHex(6) + ".tmp");
  std::error_code ec;
  {
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return "open " + fromPath(temp) + ": " + sysError(errno ? errno : EIO);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      int code = errno ? errno : EIO;
      fs::remove(temp, ec);
      return "write " + fromPath(temp) + ": " + sysError(code);
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::string why = ec.message();
    fs::remove(temp, ec);
    return "rename " + fromPath(temp) + " " + fromPath(target) + ": " + why;
  }
  return {};
}

std::string backupName(std::time_t now) {
  std::tm t{};
#ifdef _WIN32
  localtime_s(&t, &now);
#else
  localtime_r(&now, &t);
#endif
  char buf[64];
  std::snprintf(buf, sizeof buf, "morvanel-zaloha-%04d-%02d-%02d.json", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

// Keeps the newest backups: the names sort by date, the oldest go first.
// The backup just written always stays, even when a clock set back makes
// its date look older than the rest.
void pruneBackups(const fs::path& dir, const std::string& written) {
  static constexpr std::string_view prefix = "morvanel-zaloha-", suffix = ".json";
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = fromPath(it->path().filename());
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    std::error_code kindError;
    if (it->is_directory(kindError)) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  size_t left = names.size();
  for (size_t k = 0; k < names.size() && left > backupsKept; ++k) {
    if (names[k] == written) continue;
    fs::remove(dir / toPath(names[k]), ec);
    --left;
  }
}

// ---------------------------------------------------------------- addresses

// An absolute http(s) address, split as written.
struct Address {
  std::string scheme;  // lowercase
  bool userInfo = false;
  std::string host;    // without brackets
  bool bracketed = false;
  std::string port;    // digits, or "" for the scheme's own
  std::string rest;    // path and query as written
};

bool unreservedHostChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c >= 0x80;
}

bool parseAddress(std::string_view text, Address& a) {
  a = Address{};
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t k = 0; k < colon; ++k) {
    char c = text[k];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(alpha || (k > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
    a.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = text.substr(colon + 1);
  rest = rest.substr(0, rest.find('#'));
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  size_t end = std::min(rest.find('/'), rest.find('?'));
  if (end == std::string_view::npos) end = rest.size();
  std::string_view authority = rest.substr(0, end);
  a.rest = std::string(rest.substr(end));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    a.userInfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    a.bracketed = true;
    a.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return false;
    if (!after.empty()) port = after.substr(1);
    for (char c : a.host) {
      if (!(hexDigit(c) >= 0 || c == ':' || c == '.')) return false;  // no zones
    }
  } else {
    size_t pc = authority.rfind(':');
    a.host = std::string(authority.substr(0, pc));
    if (pc != std::string_view::npos) port = authority.substr(pc + 1);
    for (char c : a.host) {
      if (!unreservedHostChar(static_cast<unsigned char>(c))) return false;
    }
  }
  if (port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  if (!port.empty() && std::stoul(std::string(port)) > 65535) return false;
  a.port = std::string(port);
  return true;
}

// Dotted-quad IPv4 exactly: four decimal parts of 0-255 without leading zeros.
std::optional<asio::ip::address_v4> strictIPv4(std::string_view s) {
  asio::ip::address_v4::bytes_type b{};
  for (int k = 0; k < 4; ++k) {
    size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9') v = v * 10 + static_cast<unsigned>(s[n++] - '0');
    if (n == 0 || n > 3 || v > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    b[k] = static_cast<unsigned char>(v);
    s.remove_prefix(n);
    if (k < 3) {
      if (s.empty() || s[0] != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return asio::ip::address_v4(b);
}

// The host as an IP literal, when it is one; a v4-mapped IPv6 address is
// its IPv4 address.
std::optional<asio::ip::address> ipLiteral(const Address& a) {
  if (!a.bracketed) {
    if (auto v4 = strictIPv4(a.host)) return asio::ip::address(*v4);
    return std::nullopt;
  }
  boost::system::error_code ec;
  auto v6 = asio::ip::make_address_v6(a.host, ec);
  if (ec) return std::nullopt;
  if (v6.is_v4_mapped()) return asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
  return asio::ip::address(v6);
}

bool homeNetworkIP(const asio::ip::address& ip) {
  if (ip.is_v4()) {
    auto b = ip.to_v4().to_bytes();
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) || b[0] == 127 ||
           (b[0] == 169 && b[1] == 254);
  }
  auto v6 = ip.to_v6();
  auto b = v6.to_bytes();
  return (b[0] & 0xFE) == 0xFC || v6.is_loopback() || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
}

// The request target of an address: its path (at least "/") and query,
// with every character that may not stand in a request line escaped.
std::string requestTarget(std::string_view rest) {
  static const std::string_view allowed = "-._~!$&'()*+,;=:@/?%";
  std::string out = rest.starts_with("/") ? "" : "/";
  for (char ch : rest) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || allowed.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      static const char digits[] = "0123456789ABCDEF";
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Header values may not break the request: no control characters but tab.
bool validHeaderValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

std::string limitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// ---------------------------------------------------------------- printer exchange

// One POST to a printer: the request goes out while the reply is awaited,
// so a printer that refuses early is heard even if it stops reading. Only
// the status line and headers of the reply are read.
class Exchange {
 public:
  Exchange(std::array<asio::const_buffer, 4> request, Clock::time_point deadline)
      : request_(request), timer_(ioc_, deadline) {}

  // Runs the exchange; the printer's status or an error text.
  Error run(const std::vector<tcp::endpoint>& endpoints, const std::string& dialName, unsigned& status, std::chrono::milliseconds limit) {
    timer_.async_wait([this](boost::system::error_code ec) {
      if (ec || finished_) return;
      timedOut_ = true;
      finish();
    });
    asio::async_connect(socket_, endpoints, [this](boost::system::error_code ec, const tcp::endpoint&) {
      if (finished_) return;
      if (ec) {
        connectError_ = ec.message();
        finish();
        return;
      }
      asio::async_write(socket_, request_, [this](boost::system::error_code ec2, size_t) {
        if (finished_ || !ec2) return;
        writeError_ = ec2.message();  // the printer may still be answering
      });
      readHeader();
    });
    ioc_.run();
    if (gotStatus_) {
      status = status_;
      return {};
    }
    if (!connectError_.empty()) return "dial tcp " + dialName + ": " + connectError_;
    if (!writeError_.empty()) return "write: " + writeError_;
    if (timedOut_) return "no answer within " + limitText(limit);
    return "read: " + readError_;
  }

 private:
  asio::io_context ioc_;
  tcp::socket socket_{ioc_};
  std::array<asio::const_buffer, 4> request_;
  asio::steady_timer timer_;
  boost::beast::flat_buffer buffer_;
  std::optional<http::response_parser<http::empty_body>> parser_;
  bool finished_ = false, timedOut_ = false, gotStatus_ = false;
  unsigned status_ = 0;
  std::string connectError_, writeError_, readError_;

  void readHeader() {
    parser_.emplace();
    parser_->header_limit(64 * 1024);
    http::async_read_header(socket_, buffer_, *parser_, [this](boost::system::error_code ec, size_t) {
      if (finished_) return;
      if (ec) {
        readError_ = ec.message();
        finish();
        return;
      }
      unsigned s = parser_->get().result_int();
      if (s >= 100 && s < 200 && s != 101) {  // interim answers come before the real one
        readHeader();
        return;
      }
      status_ = s;
      gotStatus_ = true;
      finish();
    });
  }

  void finish() {
    finished_ = true;
    timer_.cancel();
    boost::system::error_code ignored;
    // Cancelled first: on Windows a send that the printer never reads may
    // otherwise stay pending after the close (seen under wine).
    socket_.cancel(ignored);
    socket_.close(ignored);
  }
};

struct Lookup {
  std::vector<tcp::endpoint> endpoints;
  std::string error;
};

// Name lookup on a thread of its own, so that a slow resolver cannot
// outlast the deadline.
Error resolve(const std::string& host, const std::string& port, Clock::time_point deadline, std::chrono::milliseconds limit,
              std::vector<tcp::endpoint>& out) {
  auto promise = std::make_shared<std::promise<Lookup>>();
  auto future = promise->get_future();
  std::thread([promise, host, port] {
    Lookup found;
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    boost::system::error_code ec;
    auto results = resolver.resolve(host, port, tcp::resolver::numeric_service, ec);
    if (ec) found.error = ec.message();
    else for (const auto& r : results) found.endpoints.push_back(r.endpoint());
    promise->set_value(std::move(found));
  }).detach();
  if (future.wait_until(deadline) != std::future_status::ready) return "no answer within " + limitText(limit);
  Lookup found = future.get();
  if (!found.error.empty()) return "lookup " + host + ": " + found.error;
  if (found.endpoints.empty()) return "lookup " + host + ": no address";
  out = std::move(found.endpoints);
  return {};
}

// POSTs the form to url; the printer's status, or the error.
Error postForm(const std::string& url, const std::string& contentType, const std::string& key, std::string_view head,
               std::string_view data, std::string_view tail, std::chrono::milliseconds limit, unsigned& status) {
  Clock::time_point deadline = Clock::now() + limit;
  Address a;
  if (!parseAddress(url, a)) return "invalid address";
  if (a.scheme == "https") return "https: this build has no TLS client";
  if (!validHeaderValue(key)) return "invalid header field value for X-Api-Key";

  std::string port = a.port.empty() ? "80" : a.port;
  std::string hostHeader = a.bracketed ? "[" + a.host + "]" : a.host;
  if (!a.port.empty()) hostHeader += ":" + a.port;

  std::vector<tcp::endpoint> endpoints;
  if (auto ip = ipLiteral(a)) {
    endpoints.emplace_back(*ip, static_cast<unsigned short>(std::stoul(port)));
  } else if (Error err = resolve(a.host, port, deadline, limit, endpoints); !err.empty()) {
    return err;
  }

  std::string request = "POST " + requestTarget(a.rest) + " HTTP/1.1\r\n";
  request += "Host: " + hostHeader + "\r\n";
  request += std::string("User-Agent: Morvanel/") + version + "\r\n";
  request += "Content-Type: " + contentType + "\r\n";
  request += "Content-Length: " + std::to_string(head.size() + data.size() + tail.size()) + "\r\n";
  if (!key.empty()) request += "X-Api-Key: " + key + "\r\n";
  request += "Connection: close\r\n\r\n";

  Exchange exchange({asio::buffer(request), asio::buffer(head), asio::buffer(data), asio::buffer(tail)}, deadline);
  return exchange.run(endpoints, (a.bracketed ? "[" + a.host + "]" : a.host) + ":" + port, status, limit);
}

}  // namespace

// ---------------------------------------------------------------- public

std::string cleanFileName(std::string_view header) {
  std::string raw;
  if (!queryUnescape(header, raw)) return {};
  static constexpr std::string_view kept = " .,()+_-";
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    size_t w = 1;
    char32_t c = decodeUTF8(raw, i, w);
    bool keep = c != badRune && (letterOrNumber(c) || (c < 0x80 && c != 0 && kept.find(static_cast<char>(c)) != std::string_view::npos));
    if (keep) out.append(raw, i, w);
    else out += '_';
    i += w;
  }
  size_t b = out.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return out.substr(b, out.find_last_not_of(' ') - b + 1);
}

bool isFullBackup(std::string_view body) { return JsonScan(body).fullBackup(); }

bool lanURL(std::string_view address) {
  Address a;
  if (!parseAddress(address, a)) return false;
  if (a.scheme != "http" && a.scheme != "https") return false;
  if (a.userInfo || a.host.empty()) return false;
  if (!a.bracketed && (a.host == "localhost" || a.host.ends_with(".local"))) return true;
  auto ip = ipLiteral(a);
  return ip && homeNetworkIP(*ip);
}

Reply saveBackup(const Request& req, const std::string& backupDir) {
  if (foreignOrigin(req)) return Reply::text(403, "Cizí stránka");
  if (!declaredLengthAllowed(req)) return Reply::text(413, "Velikost");
  std::string body;
  if (!readBody(req, maxBody, body).empty()) return Reply::text(400, "Čtení");
  if (!isFullBackup(body)) return Reply::text(400, "Neplatná záloha");
  fs::path dir = toPath(backupDir);
  if (Error err = makeFolder(dir); !err.empty()) return Reply::text(500, err);
  std::string name = backupName(std::time(nullptr));
  if (Error err = writeReplacing(dir / toPath(name), body); !err.empty()) return Reply::text(500, err);
  pruneBackups(dir, name);  // only after a successful write
  Reply r;
  r.status = 204;
  return r;
}

Reply savePrint(const Request& req) {
  if (foreignOrigin(req)) return Reply::text(403, "Cizí stránka");
  if (!declaredLengthAllowed(req)) return Reply::text(413, "Velikost");
  std::string body;
  if (!readBody(req, maxBody, body).empty() || body.size() < 2 || !body.starts_with("PK")) return Reply::text(400, "Neplatný 3MF");

  std::string name = cleanFileName(req.header("X-File-Name"));
  if (codePoints(name) > printNameMax) name = firstCodePoints(name, printNameMax);
  if (name.empty()) name = "model.3mf";
  std::string lower = name;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!lower.ends_with(".3mf")) name += ".3mf";

  std::string folder = migrateDocFolder(join(documentsDir(), "Morvanel tisk"));
  if (Error err = makeFolder(toPath(folder)); !err.empty()) return Reply::text(500, err);
  std::string path = join(folder, name);
  if (Error err = writeReplacing(toPath(path), body); !err.empty()) return Reply::text(500, err);
  bool opened = platform::openFile(path).empty();
  return Reply::json(200, jsonText({{"opened", opened}, {"path", path}}));
}

Reply printerUpload(const Request& req) { return printerUpload(req, printerTimeout); }

Reply printerUpload(const Request& req, std::chrono::milliseconds limit) {
  if (foreignOrigin(req)) return Reply::text(403, "Cizí stránka");
  std::string kind = req.header("X-Printer-Kind");
  std::string url = req.header("X-Printer-Url");
  while (!url.empty() && url.back() == '/') url.pop_back();
  if ((kind != "octoprint" && kind != "moonraker") || !lanURL(url)) {
    return jsonError(400, "Adresa tiskárny musí být v domácí síti (např. http://192.168.1.50).");
  }
  std::string body;
  if (!readBody(req, maxBody + 1, body).empty() || body.empty() || body.size() > maxBody) return Reply::text(413, "Velikost");

  std::string name = cleanFileName(req.header("X-File-Name"));
  if (name.empty()) name = "morvanel.gcode";
  bool start = req.header("X-Printer-Start") == "1";

  std::string boundary = randomHex(30);
  auto field = [&](const char* fieldName, const char* value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fieldName + "\"\r\n\r\n" + value + "\r\n";
  };
  std::string head = field("print", start ? "true" : "false");
  if (kind == "octoprint" && start) head += field("select", "true");
  head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
          "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  std::string tail = "\r\n--" + boundary + "--\r\n";

  std::string target = url + (kind == "octoprint" ? "/api/files/local" : "/server/files/upload");
  unsigned status = 0;
  Error err = postForm(target, "multipart/form-data; boundary=" + boundary, req.header("X-Printer-Key"), head, body, tail, limit, status);
  if (!err.empty()) return jsonError(502, "Tiskárna nepřijala soubor: Post \"" + target + "\": " + err);
  if (status >= 300) return jsonError(502, "Tiskárna odpověděla HTTP " + std::to_string(status));
  return Reply::json(200, jsonText({{"ok", true}, {"started", start}}));
}

// ---------------------------------------------------------------- letters and numbers

namespace {

struct Range {
  char32_t lo, hi;
};

// The code points of the Unicode general categories L (letters) and N
// (numbers), as ranges in ascending order.
constexpr Range lettersAndNumbers[] = {
    {0x30, 0x39}, {0x41, 0x5A}, {0x61, 0x7A}, {0xAA, 0xAA}, {0xB2, 0xB3}, {0xB5, 0xB5},
    {0xB9, 0xBA}, {0xBC, 0xBE}, {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0x2C1}, {0x2C6, 0x2D1},
    {0x2E0, 0x2E4}, {0x2EC, 0x2EC}, {0x2EE, 0x2EE}, {0x370, 0x374}, {0x376, 0x377}, {0x37A, 0x37D},
    {0x37F, 0x37F}, {0x386, 0x386}, {0x388, 0x38A}, {0x38C, 0x38C}, {0x38E, 0x3A1}, {0x3A3, 0x3F5},
    {0x3F7, 0x481}, {0x48A, 0x52F}, {0x531, 0x556}, {0x559, 0x559}, {0x560, 0x588}, {0x5D0, 0x5EA},
    {0x5EF, 0x5F2}, {0x620, 0x64A}, {0x660, 0x669}, {0x66E, 0x66F}, {0x671, 0x6D3}, {0x6D5, 0x6D5},
    {0x6E5, 0x6E6}, {0x6EE, 0x6FC}, {0x6FF, 0x6FF}, {0x710, 0x710}, {0x712, 0x72F}, {0x74D, 0x7A5},
    {0x7B1, 0x7B1}, {0x7C0, 0x7EA}, {0x7F4, 0x7F5}, {0x7FA, 0x7FA}, {0x800, 0x815}, {0x81A, 0x81A},
    {0x824, 0x824}, {0x828, 0x828}, {0x840, 0x858}, {0x860, 0x86A}, {0x870, 0x887}, {0x889, 0x88F},
    {0x8A0, 0x8C9}, {0x904, 0x939}, {0x93D, 0x93D}, {0x950, 0x950}, {0x958, 0x961}, {0x966, 0x96F},
    {0x971, 0x980}, {0x985, 0x98C}, {0x98F, 0x990}, {0x993, 0x9A8}, {0x9AA, 0x9B0}, {0x9B2, 0x9B2},
    {0x9B6, 0x9B9}, {0x9BD, 0x9BD}, {0x9CE, 0x9CE}, {0x9DC, 0x9DD}, {0x9DF, 0x9E1}, {0x9E6, 0x9F1},
    {0x9F4, 0x9F9}, {0x9FC, 0x9FC}, {0xA05, 0xA0A}, {0xA0F, 0xA10}, {0xA13, 0xA28}, {0xA2A, 0xA30},
    {0xA32, 0xA33}, {0xA35, 0xA36}, {0xA38, 0xA39}, {0xA59, 0xA5C}, {0xA5E, 0xA5E}, {0xA66, 0xA6F},
    {0xA72, 0xA74}, {0xA85, 0xA8D}, {0xA8F, 0xA91}, {0xA93, 0xAA8}, {0xAAA, 0xAB0}, {0xAB2, 0xAB3},
    {0xAB5, 0xAB9}, {0xABD, 0xABD}, {0xAD0, 0xAD0}, {0xAE0, 0xAE1}, {0xAE6, 0xAEF}, {0xAF9, 0xAF9},
    {0xB05, 0xB0C}, {0xB0F, 0xB10}, {0xB13, 0xB28}, {0xB2A, 0xB30}, {0xB32, 0xB33}, {0xB35, 0xB39},
    {0xB3D, 0xB3D}, {0xB5C, 0xB5D}, {0xB5F, 0xB61}, {0xB66, 0xB6F}, {0xB71, 0xB77}, {0xB83, 0xB83},
    {0xB85, 0xB8A}, {0xB8E, 0xB90}, {0xB92, 0xB95}, {0xB99, 0xB9A}, {0xB9C, 0xB9C}, {0xB9E, 0xB9F},
    {0xBA3, 0xBA4}, {0xBA8, 0xBAA}, {0xBAE, 0xBB9}, {0xBD0, 0xBD0}, {0xBE6, 0xBF2}, {0xC05, 0xC0C},
    {0xC0E, 0xC10}, {0xC12, 0xC28}, {0xC2A, 0xC39}, {0xC3D, 0xC3D}, {0xC58, 0xC5A}, {0xC5C, 0xC5D},
    {0xC60, 0xC61}, {0xC66, 0xC6F}, {0xC78, 0xC7E}, {0xC80, 0xC80}, {0xC85, 0xC8C}, {0xC8E, 0xC90},
    {0xC92, 0xCA8}, {0xCAA, 0xCB3}, {0xCB5, 0xCB9}, {0xCBD, 0xCBD}, {0xCDC, 0xCDE}, {0xCE0, 0xCE1},
    {0xCE6, 0xCEF}, {0xCF1, 0xCF2}, {0xD04, 0xD0C}, {0xD0E, 0xD10}, {0xD12, 0xD3A}, {0xD3D, 0xD3D},
    {0xD4E, 0xD4E}, {0xD54, 0xD56}, {0xD58, 0xD61}, {0xD66, 0xD78}, {0xD7A, 0xD7F}, {0xD85, 0xD96},
    {0xD9A, 0xDB1}, {0xDB3, 0xDBB}, {0xDBD, 0xDBD}, {0xDC0, 0xDC6}, {0xDE6, 0xDEF}, {0xE01, 0xE30},
    {0xE32, 0xE33}, {0xE40, 0xE46}, {0xE50, 0xE59}, {0xE81, 0xE82}, {0xE84, 0xE84}, {0xE86, 0xE8A},
    {0xE8C, 0xEA3}, {0xEA5, 0xEA5}, {0xEA7, 0xEB0}, {0xEB2, 0xEB3}, {0xEBD, 0xEBD}, {0xEC0, 0xEC4},
    {0xEC6, 0xEC6}, {0xED0, 0xED9}, {0xEDC, 0xEDF}, {0xF00, 0xF00}, {0xF20, 0xF33}, {0xF40, 0xF47},
    {0xF49, 0xF6C}, {0xF88, 0xF8C}, {0x1000, 0x102A}, {0x103F, 0x1049}, {0x1050, 0x1055},
    {0x105A, 0x105D}, {0x1061, 0x1061}, {0x1065, 0x1066}, {0x106E, 0x1070}, {0x1075, 0x1081},
    {0x108E, 0x108E}, {0x1090, 0x1099}, {0x10A0, 0x10C5}, {0x10C7, 0x10C7}, {0x10CD, 0x10CD},
    {0x10D0, 0x10FA}, {0x10FC, 0x1248}, {0x124A, 0x124D}, {0x1250, 0x1256}, {0x1258, 0x1258},
    {0x125A, 0x125D}, {0x1260, 0x1288}, {0x128A, 0x128D}, {0x1290, 0x12B0}, {0x12B2, 0x12B5},
    {0x12B8, 0x12BE}, {0x12C0, 0x12C0}, {0x12C2, 0x12C5}, {0x12C8, 0x12D6}, {0x12D8, 0x1310},
    {0x1312, 0x1315}, {0x1318, 0x135A}, {0x1369, 0x137C}, {0x1380, 0x138F}, {0x13A0, 0x13F5},
    {0x13F8, 0x13FD}, {0x1401, 0x166C}, {0x166F, 0x167F}, {0x1681, 0x169A}, {0x16A0, 0x16EA},
    {0x16EE, 0x16F8}, {0x1700, 0x1711}, {0x171F, 0x1731}, {0x1740, 0x1751}, {0x1760, 0x176C},
    {0x176E, 0x1770}, {0x1780, 0x17B3}, {0x17D7, 0x17D7}, {0x17DC, 0x17DC}, {0x17E0, 0x17E9},
    {0x17F0, 0x17F9}, {0x1810, 0x1819}, {0x1820, 0x1878}, {0x1880, 0x1884}, {0x1887, 0x18A8},
    {0x18AA, 0x18AA}, {0x18B0, 0x18F5}, {0x1900, 0x191E}, {0x1946, 0x196D}, {0x1970, 0x1974},
    {0x1980, 0x19AB}, {0x19B0, 0x19C9}, {0x19D0, 0x19DA}, {0x1A00, 0x1A16}, {0x1A20, 0x1A54},
    {0x1A80, 0x1A89}, {0x1A90, 0x1A99}, {0x1AA7, 0x1AA7}, {0x1B05, 0x1B33}, {0x1B45, 0x1B4C},
    {0x1B50, 0x1B59}, {0x1B83, 0x1BA0}, {0x1BAE, 0x1BE5}, {0x1C00, 0x1C23}, {0x1C40, 0x1C49},
    {0x1C4D, 0x1C7D}, {0x1C80, 0x1C8A}, {0x1C90, 0x1CBA}, {0x1CBD, 0x1CBF}, {0x1CE9, 0x1CEC},
    {0x1CEE, 0x1CF3}, {0x1CF5, 0x1CF6}, {0x1CFA, 0x1CFA}, {0x1D00, 0x1DBF}, {0x1E00, 0x1F15},
    {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59},
    {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC},
    {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB},
    {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2070, 0x2071}, {0x2074, 0x2079},
    {0x207F, 0x2089}, {0x2090, 0x209C}, {0x2102, 0x2102}, {0x2107, 0x2107}, {0x210A, 0x2113},
    {0x2115, 0x2115}, {0x2119, 0x211D}, {0x2124, 0x2124}, {0x2126, 0x2126}, {0x2128, 0x2128},
    {0x212A, 0x212D}, {0x212F, 0x2139}, {0x213C, 0x213F}, {0x2145, 0x2149}, {0x214E, 0x214E},
    {0x2150, 0x2189}, {0x2460, 0x249B}, {0x24EA, 0x24FF}, {0x2776, 0x2793}, {0x2C00, 0x2CE4},
    {0x2CEB, 0x2CEE}, {0x2CF2, 0x2CF3}, {0x2CFD, 0x2CFD}, {0x2D00, 0x2D25}, {0x2D27, 0x2D27},
    {0x2D2D, 0x2D2D}, {0x2D30, 0x2D67}, {0x2D6F, 0x2D6F}, {0x2D80, 0x2D96}, {0x2DA0, 0x2DA6},
    {0x2DA8, 0x2DAE}, {0x2DB0, 0x2DB6}, {0x2DB8, 0x2DBE}, {0x2DC0, 0x2DC6}, {0x2DC8, 0x2DCE},
    {0x2DD0, 0x2DD6}, {0x2DD8, 0x2DDE}, {0x2E2F, 0x2E2F}, {0x3005, 0x3007}, {0x3021, 0x3029},
    {0x3031, 0x3035}, {0x3038, 0x303C}, {0x3041, 0x3096}, {0x309D, 0x309F}, {0x30A1, 0x30FA},
    {0x30FC, 0x30FF}, {0x3105, 0x312F}, {0x3131, 0x318E}, {0x3192, 0x3195}, {0x31A0, 0x31BF},
    {0x31F0, 0x31FF}, {0x3220, 0x3229}, {0x3248, 0x324F}, {0x3251, 0x325F}, {0x3280, 0x3289},
    {0x32B1, 0x32BF}, {0x3400, 0x4DBF}, {0x4E00, 0xA48C}, {0xA4D0, 0xA4FD}, {0xA500, 0xA60C},
    {0xA610, 0xA62B}, {0xA640, 0xA66E}, {0xA67F, 0xA69D}, {0xA6A0, 0xA6EF}, {0xA717, 0xA71F},
    {0xA722, 0xA788}, {0xA78B, 0xA7DC}, {0xA7F1, 0xA801}, {0xA803, 0xA805}, {0xA807, 0xA80A},
    {0xA80C, 0xA822}, {0xA830, 0xA835}, {0xA840, 0xA873}, {0xA882, 0xA8B3}, {0xA8D0, 0xA8D9},
    {0xA8F2, 0xA8F7}, {0xA8FB, 0xA8FB}, {0xA8FD, 0xA8FE}, {0xA900, 0xA925}, {0xA930, 0xA946},
    {0xA960, 0xA97C}, {0xA984, 0xA9B2}, {0xA9CF, 0xA9D9}, {0xA9E0, 0xA9E4}, {0xA9E6, 0xA9FE},
    {0xAA00, 0xAA28}, {0xAA40, 0xAA42}, {0xAA44, 0xAA4B}, {0xAA50, 0xAA59}, {0xAA60, 0xAA76},
    {0xAA7A, 0xAA7A}, {0xAA7E, 0xAAAF}, {0xAAB1, 0xAAB1}, {0xAAB5, 0xAAB6}, {0xAAB9, 0xAABD},
    {0xAAC0, 0xAAC0}, {0xAAC2, 0xAAC2}, {0xAADB, 0xAADD}, {0xAAE0, 0xAAEA}, {0xAAF2, 0xAAF4},
    {0xAB01, 0xAB06}, {0xAB09, 0xAB0E}, {0xAB11, 0xAB16}, {0xAB20, 0xAB26}, {0xAB28, 0xAB2E},
    {0xAB30, 0xAB5A}, {0xAB5C, 0xAB69}, {0xAB70, 0xABE2}, {0xABF0, 0xABF9}, {0xAC00, 0xD7A3},
    {0xD7B0, 0xD7C6}, {0xD7CB, 0xD7FB}, {0xF900, 0xFA6D}, {0xFA70, 0xFAD9}, {0xFB00, 0xFB06},
    {0xFB13, 0xFB17}, {0xFB1D, 0xFB1D}, {0xFB1F, 0xFB28}, {0xFB2A, 0xFB36}, {0xFB38, 0xFB3C},
    {0xFB3E, 0xFB3E}, {0xFB40, 0xFB41}, {0xFB43, 0xFB44}, {0xFB46, 0xFBB1}, {0xFBD3, 0xFD3D},
    {0xFD50, 0xFD8F}, {0xFD92, 0xFDC7}, {0xFDF0, 0xFDFB}, {0xFE70, 0xFE74}, {0xFE76, 0xFEFC},
    {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, {0xFF66, 0xFFBE}, {0xFFC2, 0xFFC7},
    {0xFFCA, 0xFFCF}, {0xFFD2, 0xFFD7}, {0xFFDA, 0xFFDC}, {0x10000, 0x1000B}, {0x1000D, 0x10026},
    {0x10028, 0x1003A}, {0x1003C, 0x1003D}, {0x1003F, 0x1004D}, {0x10050, 0x1005D},
    {0x10080, 0x100FA}, {0x10107, 0x10133}, {0x10140, 0x10178}, {0x1018A, 0x1018B},
    {0x10280, 0x1029C}, {0x102A0, 0x102D0}, {0x102E1, 0x102FB}, {0x10300, 0x10323},
    {0x1032D, 0x1034A}, {0x10350, 0x10375}, {0x10380, 0x1039D}, {0x103A0, 0x103C3},
    {0x103C8, 0x103CF}, {0x103D1, 0x103D5}, {0x10400, 0x1049D}, {0x104A0, 0x104A9},
    {0x104B0, 0x104D3}, {0x104D8, 0x104FB}, {0x10500, 0x10527}, {0x10530, 0x10563},
    {0x10570, 0x1057A}, {0x1057C, 0x1058A}, {0x1058C, 0x10592}, {0x10594, 0x10595},
    {0x10597, 0x105A1}, {0x105A3, 0x105B1}, {0x105B3, 0x105B9}, {0x105BB, 0x105BC},
    {0x105C0, 0x105F3}, {0x10600, 0x10736}, {0x10740, 0x10755}, {0x10760, 0x10767},
    {0x10780, 0x10785}, {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x10800, 0x10805},
    {0x10808, 0x10808}, {0x1080A, 0x10835}, {0x10837, 0x10838}, {0x1083C, 0x1083C},
    {0x1083F, 0x10855}, {0x10858, 0x10876}, {0x10879, 0x1089E}, {0x108A7, 0x108AF},
    {0x108E0, 0x108F2}, {0x108F4, 0x108F5}, {0x108FB, 0x1091B}, {0x10920, 0x10939},
    {0x10940, 0x10959}, {0x10980, 0x109B7}, {0x109BC, 0x109CF}, {0x109D2, 0x10A00},
    {0x10A10, 0x10A13}, {0x10A15, 0x10A17}, {0x10A19, 0x10A35}, {0x10A40, 0x10A48},
    {0x10A60, 0x10A7E}, {0x10A80, 0x10A9F}, {0x10AC0, 0x10AC7}, {0x10AC9, 0x10AE4},
    {0x10AEB, 0x10AEF}, {0x10B00, 0x10B35}, {0x10B40, 0x10B55}, {0x10B58, 0x10B72},
    {0x10B78, 0x10B91}, {0x10BA9, 0x10BAF}, {0x10C00, 0x10C48}, {0x10C80, 0x10CB2},
    {0x10CC0, 0x10CF2}, {0x10CFA, 0x10D23}, {0x10D30, 0x10D39}, {0x10D40, 0x10D65},
    {0x10D6F, 0x10D85}, {0x10E60, 0x10E7E}, {0x10E80, 0x10EA9}, {0x10EB0, 0x10EB1},
    {0x10EC2, 0x10EC7}, {0x10F00, 0x10F27}, {0x10F30, 0x10F45}, {0x10F51, 0x10F54},
    {0x10F70, 0x10F81}, {0x10FB0, 0x10FCB}, {0x10FE0, 0x10FF6}, {0x11003, 0x11037},
    {0x11052, 0x1106F}, {0x11071, 0x11072}, {0x11075, 0x11075}, {0x11083, 0x110AF},
    {0x110D0, 0x110E8}, {0x110F0, 0x110F9}, {0x11103, 0x11126}, {0x11136, 0x1113F},
    {0x11144, 0x11144}, {0x11147, 0x11147}, {0x11150, 0x11172}, {0x11176, 0x11176},
    {0x11183, 0x111B2}, {0x111C1, 0x111C4}, {0x111D0, 0x111DA}, {0x111DC, 0x111DC},
    {0x111E1, 0x111F4}, {0x11200, 0x11211}, {0x11213, 0x1122B}, {0x1123F, 0x11240},
    {0x11280, 0x11286}, {0x11288, 0x11288}, {0x1128A, 0x1128D}, {0x1128F, 0x1129D},
    {0x1129F, 0x112A8}, {0x112B0, 0x112DE}, {0x112F0, 0x112F9}, {0x11305, 0x1130C},
    {0x1130F, 0x11310}, {0x11313, 0x11328}, {0x1132A, 0x11330}, {0x11332, 0x11333},
    {0x11335, 0x11339}, {0x1133D, 0x1133D}, {0x11350, 0x11350}, {0x1135D, 0x11361},
    {0x11380, 0x11389}, {0x1138B, 0x1138B}, {0x1138E, 0x1138E}, {0x11390, 0x113B5},
    {0x113B7, 0x113B7}, {0x113D1, 0x113D1}, {0x113D3, 0x113D3}, {0x11400, 0x11434},
    {0x11447, 0x1144A}, {0x11450, 0x11459}, {0x1145F, 0x11461}, {0x11480, 0x114AF},
    {0x114C4, 0x114C5}, {0x114C7, 0x114C7}, {0x114D0, 0x114D9}, {0x11580, 0x115AE},
    {0x115D8, 0x115DB}, {0x11600, 0x1162F}, {0x11644, 0x11644}, {0x11650, 0x11659},
    {0x11680, 0x116AA}, {0x116B8, 0x116B8}, {0x116C0, 0x116C9}, {0x116D0, 0x116E3},
    {0x11700, 0x1171A}, {0x11730, 0x1173B}, {0x11740, 0x11746}, {0x11800, 0x1182B},
    {0x118A0, 0x118F2}, {0x118FF, 0x11906}, {0x11909, 0x11909}, {0x1190C, 0x11913},
    {0x11915, 0x11916}, {0x11918, 0x1192F}, {0x1193F, 0x1193F}, {0x11941, 0x11941},
    {0x11950, 0x11959}, {0x119A0, 0x119A7}, {0x119AA, 0x119D0}, {0x119E1, 0x119E1},
    {0x119E3, 0x119E3}, {0x11A00, 0x11A00}, {0x11A0B, 0x11A32}, {0x11A3A, 0x11A3A},
    {0x11A50, 0x11A50}, {0x11A5C, 0x11A89}, {0x11A9D, 0x11A9D}, {0x11AB0, 0x11AF8},
    {0x11BC0, 0x11BE0}, {0x11BF0, 0x11BF9}, {0x11C00, 0x11C08}, {0x11C0A, 0x11C2E},
    {0x11C40, 0x11C40}, {0x11C50, 0x11C6C}, {0x11C72, 0x11C8F}, {0x11D00, 0x11D06},
    {0x11D08, 0x11D09}, {0x11D0B, 0x11D30}, {0x11D46, 0x11D46}, {0x11D50, 0x11D59},
    {0x11D60, 0x11D65}, {0x11D67, 0x11D68}, {0x11D6A, 0x11D89}, {0x11D98, 0x11D98},
    {0x11DA0, 0x11DA9}, {0x11DB0, 0x11DDB}, {0x11DE0, 0x11DE9}, {0x11EE0, 0x11EF2},
    {0x11F02, 0x11F02}, {0x11F04, 0x11F10}, {0x11F12, 0x11F33}, {0x11F50, 0x11F59},
    {0x11FB0, 0x11FB0}, {0x11FC0, 0x11FD4}, {0x12000, 0x12399}, {0x12400, 0x1246E},
    {0x12480, 0x12543}, {0x12F90, 0x12FF0}, {0x13000, 0x1342F}, {0x13441, 0x13446},
    {0x13460, 0x143FA}, {0x14400, 0x14646}, {0x16100, 0x1611D}, {0x16130, 0x16139},
    {0x16800, 0x16A38}, {0x16A40, 0x16A5E}, {0x16A60, 0x16A69}, {0x16A70, 0x16ABE},
    {0x16AC0, 0x16AC9}, {0x16AD0, 0x16AED}, {0x16B00, 0x16B2F}, {0x16B40, 0x16B43},
    {0x16B50, 0x16B59}, {0x16B5B, 0x16B61}, {0x16B63, 0x16B77}, {0x16B7D, 0x16B8F},
    {0x16D40, 0x16D6C}, {0x16D70, 0x16D79}, {0x16E40, 0x16E96}, {0x16EA0, 0x16EB8},
    {0x16EBB, 0x16ED3}, {0x16F00, 0x16F4A}, {0x16F50, 0x16F50}, {0x16F93, 0x16F9F},
    {0x16FE0, 0x16FE1}, {0x16FE3, 0x16FE3}, {0x16FF2, 0x16FF6}, {0x17000, 0x18CD5},
    {0x18CFF, 0x18D1E}, {0x18D80, 0x18DF2}, {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB},
    {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122}, {0x1B132, 0x1B132}, {0x1B150, 0x1B152},
    {0x1B155, 0x1B155}, {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB}, {0x1BC00, 0x1BC6A},
    {0x1BC70, 0x1BC7C}, {0x1BC80, 0x1BC88}, {0x1BC90, 0x1BC99}, {0x1CCF0, 0x1CCF9},
    {0x1D2C0, 0x1D2D3}, {0x1D2E0, 0x1D2F3}, {0x1D360, 0x1D378}, {0x1D400, 0x1D454},
    {0x1D456, 0x1D49C}, {0x1D49E, 0x1D49F}, {0x1D4A2, 0x1D4A2}, {0x1D4A5, 0x1D4A6},
    {0x1D4A9, 0x1D4AC}, {0x1D4AE, 0x1D4B9}, {0x1D4BB, 0x1D4BB}, {0x1D4BD, 0x1D4C3},
    {0x1D4C5, 0x1D505}, {0x1D507, 0x1D50A}, {0x1D50D, 0x1D514}, {0x1D516, 0x1D51C},
    {0x1D51E, 0x1D539}, {0x1D53B, 0x1D53E}, {0x1D540, 0x1D544}, {0x1D546, 0x1D546},
    {0x1D54A, 0x1D550}, {0x1D552, 0x1D6A5}, {0x1D6A8, 0x1D6C0}, {0x1D6C2, 0x1D6DA},
    {0x1D6DC, 0x1D6FA}, {0x1D6FC, 0x1D714}, {0x1D716, 0x1D734}, {0x1D736, 0x1D74E},
    {0x1D750, 0x1D76E}, {0x1D770, 0x1D788}, {0x1D78A, 0x1D7A8}, {0x1D7AA, 0x1D7C2},
    {0x1D7C4, 0x1D7CB}, {0x1D7CE, 0x1D7FF}, {0x1DF00, 0x1DF1E}, {0x1DF25, 0x1DF2A},
    {0x1E030, 0x1E06D}, {0x1E100, 0x1E12C}, {0x1E137, 0x1E13D}, {0x1E140, 0x1E149},
    {0x1E14E, 0x1E14E}, {0x1E290, 0x1E2AD}, {0x1E2C0, 0x1E2EB}, {0x1E2F0, 0x1E2F9},
    {0x1E4D0, 0x1E4EB}, {0x1E4F0, 0x1E4F9}, {0x1E5D0, 0x1E5ED}, {0x1E5F0, 0x1E5FA},
    {0x1E6C0, 0x1E6DE}, {0x1E6E0, 0x1E6E2}, {0x1E6E4, 0x1E6E5}, {0x1E6E7, 0x1E6ED},
    {0x1E6F0, 0x1E6F4}, {0x1E6FE, 0x1E6FF}, {0x1E7E0, 0x1E7E6}, {0x1E7E8, 0x1E7EB},
    {0x1E7ED, 0x1E7EE}, {0x1E7F0, 0x1E7FE}, {0x1E800, 0x1E8C4}, {0x1E8C7, 0x1E8CF},
    {0x1E900, 0x1E943}, {0x1E94B, 0x1E94B}, {0x1E950, 0x1E959}, {0x1EC71, 0x1ECAB},
    {0x1ECAD, 0x1ECAF}, {0x1ECB1, 0x1ECB4}, {0x1ED01, 0x1ED2D}, {0x1ED2F, 0x1ED3D},
    {0x1EE00, 0x1EE03}, {0x1EE05, 0x1EE1F}, {0x1EE21, 0x1EE22}, {0x1EE24, 0x1EE24},
    {0x1EE27, 0x1EE27}, {0x1EE29, 0x1EE32}, {0x1EE34, 0x1EE37}, {0x1EE39, 0x1EE39},
    {0x1EE3B, 0x1EE3B}, {0x1EE42, 0x1EE42}, {0x1EE47, 0x1EE47}, {0x1EE49, 0x1EE49},
    {0x1EE4B, 0x1EE4B}, {0x1EE4D, 0x1EE4F}, {0x1EE51, 0x1EE52}, {0x1EE54, 0x1EE54},
    {0x1EE57, 0x1EE57}, {0x1EE59, 0x1EE59}, {0x1EE5B, 0x1EE5B}, {0x1EE5D, 0x1EE5D},
    {0x1EE5F, 0x1EE5F}, {0x1EE61, 0x1EE62}, {0x1EE64, 0x1EE64}, {0x1EE67, 0x1EE6A},
    {0x1EE6C, 0x1EE72}, {0x1EE74, 0x1EE77}, {0x1EE79, 0x1EE7C}, {0x1EE7E, 0x1EE7E},
    {0x1EE80, 0x1EE89}, {0x1EE8B, 0x1EE9B}, {0x1EEA1, 0x1EEA3}, {0x1EEA5, 0x1EEA9},
    {0x1EEAB, 0x1EEBB}, {0x1F100, 0x1F10C}, {0x1FBF0, 0x1FBF9}, {0x20000, 0x2A6DF},
    {0x2A700, 0x2B81D}, {0x2B820, 0x2CEAD}, {0x2CEB0, 0x2EBE0}, {0x2EBF0, 0x2EE5D},
    {0x2F800, 0x2FA1D}, {0x30000, 0x3134A}, {0x31350, 0x33479},
};

bool letterOrNumber(char32_t c) {
  const Range* end = std::end(lettersAndNumbers);
  const Range* r = std::upper_bound(std::begin(lettersAndNumbers), end, c, [](char32_t v, const Range& x) { return v < x.lo; });
  return r != std::begin(lettersAndNumbers) && c <= (r - 1)->hi;
}

}  // namespace

}  // namespace mv
