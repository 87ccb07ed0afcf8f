/*
 * Splits http addresses, judges from the written host alone whether one lies on the home network,
 * and sends a form by POST within one time limit. Both entry points go through parseAddress and
 * ipLiteral, so they read a host the same way. postForm takes its endpoints from the IP literal or
 * else from resolve, then hands the header text and the three body parts to an Exchange. One
 * deadline, fixed on entry, covers lookup, connecting and the exchange. Failures come back as
 * text, and an empty Error means success.
 */
#include "printer_client.h"

#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "messages.h"
#include "text.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace mv {

namespace {

// ---------------------------------------------------------------- addresses

// An absolute http(s) address, split as written.
struct Address {
  std::string scheme;  // lowercase
  bool userInfo = false;
  std::string host;  // without brackets
  // Set for an IPv6 literal; postForm uses it to put the brackets back in the Host header and in
  // the name shown in dial errors.
  bool bracketed = false;
  std::string port;  // digits, or "" for the scheme's own
  std::string rest;  // path and query as written
};

bool unreservedHostChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
         c >= 0x80;
}

// Fills a from text and returns false on the first part that breaks the syntax, in which case a
// may be half filled. With printer.local:8080/api?x=1 after the scheme and slashes, host is
// "printer.local", port "8080" and rest "/api?x=1". Any scheme name of valid form passes; the
// callers check which one it is.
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
  // npos is the largest size_t, so min picks whichever mark comes first and yields npos only when
  // both are missing.
  size_t end = std::min(rest.find('/'), rest.find('?'));
  if (end == std::string_view::npos) end = rest.size();
  std::string_view authority = rest.substr(0, end);
  a.rest = std::string(rest.substr(end));
  // The last "@" ends the user info, so an earlier one cannot pass for the start of the host.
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
    // Without a colon pc is npos, and substr(0, npos) keeps the whole authority as the host.
    size_t pc = authority.rfind(':');
    a.host = std::string(authority.substr(0, pc));
    if (pc != std::string_view::npos) port = authority.substr(pc + 1);
    for (char c : a.host) {
      if (!unreservedHostChar(static_cast<unsigned char>(c))) return false;
    }
  }
  // At most five characters, then digits only: after these two checks std::stoul can neither throw
  // nor overflow, here or in postForm.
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
    // The loop above takes up to four digits so that a part that is too long shows up as n > 3.
    // "256" fails on its value and "07" on its leading zero, while a single "0" passes.
    if (n == 0 || n > 3 || v > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    b[k] = static_cast<unsigned char>(v);
    s.remove_prefix(n);
    if (k < 3) {
      if (s.empty() || s[0] != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  // Anything after the fourth part, such as a fifth one, makes the text a name and not an address.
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
    // The mask keeps the upper four bits of the second byte, so 172.16 to 172.31 match (31 & 0xF0
    // is 16) and 172.32 does not (32 & 0xF0 is 32).
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) || b[0] == 127 ||
           (b[0] == 169 && b[1] == 254);
  }
  auto v6 = ip.to_v6();
  auto b = v6.to_bytes();
  // Unique local addresses fc00::/7, loopback, and link-local fe80::/10: 0xFD & 0xFE gives 0xFC,
  // and a second byte of 0xBF & 0xC0 gives 0x80.
  return (b[0] & 0xFE) == 0xFC || v6.is_loopback() || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
}

// The request target of an address: its path (at least "/") and query,
// with every character that may not stand in a request line escaped.
std::string requestTarget(std::string_view rest) {
  // "%" is allowed through, so escapes already in the address are not escaped twice. A space
  // becomes "%20", and "?x=1" without a path becomes "/?x=1".
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?%";
  std::string out = rest.starts_with("/") ? "" : "/";
  for (char ch : rest) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kAllowed.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

// Header values may not break the request: no control characters but tab.
bool validHeaderValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    // As a signed char, a byte from 0x80 up would be negative and count as a control character.
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

// Whole seconds are shown as such: 5000 ms gives "5 s", 1500 ms gives "1500 ms".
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
  // The buffers only point at the caller's memory, which must stay alive and unchanged until run
  // returns. An object serves for one run.
  Exchange(std::array<asio::const_buffer, 4> request, Clock::time_point deadline) : request_(request), timer_(ioc_, deadline) {}

  // Runs the exchange; the printer's status or an error text.
  Error run(const std::vector<tcp::endpoint>& endpoints, const std::string& dialName, unsigned& status, std::chrono::milliseconds limit) {
    timer_.async_wait([this](boost::system::error_code ec) {
      // A timer that expired just before finish cancelled it still arrives without an error, so
      // finished_ has to be checked as well.
      if (ec || finished_) return;
      timedOut_ = true;
      finish();
    });
    // The endpoints are tried in turn until one connects; an error here means that none did.
    asio::async_connect(socket_, endpoints, [this](boost::system::error_code ec, const tcp::endpoint&) {
      if (finished_) return;
      if (ec) {
        connectError_ = ec.message();
        finish();
        return;
      }
      // A completed write ends nothing: only a final status, a failed connect or read, or the
      // timer calls finish.
      asio::async_write(socket_, request_, [this](boost::system::error_code ec2, size_t) {
        if (finished_ || !ec2) return;
        writeError_ = ec2.message();  // the printer may still be answering
      });
      readHeader();
    });
    // Returns once no operation is pending, which finish brings about by cancelling the timer and
    // closing the socket.
    ioc_.run();
    if (gotStatus_) {
      status = status_;
      return {};
    }
    // A status wins over everything, even a failed write. A write error comes before the timeout
    // and the read error, as it is the earlier cause of both.
    if (!connectError_.empty()) return msg::dialFailed(dialName, connectError_);
    if (!writeError_.empty()) return msg::writeFailed(writeError_);
    if (timedOut_) return msg::noAnswerWithin(limitText(limit));
    return msg::readFailed(readError_);
  }

 private:
  // Declared first because the socket and the timer are built on it and must be destroyed before
  // it.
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
    // A parser handles a single message, so each interim answer needs a new one; buffer_ stays, as
    // it may already hold the start of the next answer.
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
      // A 100 followed by a 200 therefore reports 200. 101 counts as final, since no further HTTP
      // answer follows it.
      if (s >= 100 && s < 200 && s != 101) {  // interim answers come before the real one
        readHeader();
        return;
      }
      status_ = s;
      gotStatus_ = true;
      finish();
    });
  }

  // The handlers of the cancelled operations still run afterwards; finished_ makes them return
  // without changing the recorded outcome.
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
  // Shared with the detached thread, which may outlive this call after a timeout; for the same
  // reason it captures host and port by value. A late result is then simply dropped.
  auto promise = std::make_shared<std::promise<Lookup>>();
  auto future = promise->get_future();
  std::thread([promise, host, port] {
    Lookup found;
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    boost::system::error_code ec;
    // The port is already a number, so no service name is looked up.
    auto results = resolver.resolve(host, port, tcp::resolver::numeric_service, ec);
    if (ec) found.error = ec.message();
    else
      for (const auto& r : results) found.endpoints.push_back(r.endpoint());
    promise->set_value(std::move(found));
  }).detach();
  if (future.wait_until(deadline) != std::future_status::ready) return msg::noAnswerWithin(limitText(limit));
  Lookup found = future.get();
  if (!found.error.empty()) return "lookup " + host + ": " + found.error;
  if (found.endpoints.empty()) return "lookup " + host + ": no address";
  out = std::move(found.endpoints);
  return {};
}

}  // namespace

// status is written only when the returned Error is empty. An HTTP refusal such as 403 is no
// Error: the caller has to look at status.
Error postForm(const std::string& url, const std::string& contentType, const std::string& key, std::string_view head, std::string_view data,
               std::string_view tail, std::chrono::milliseconds limit, unsigned& status) {
  Clock::time_point deadline = Clock::now() + limit;
  Address a;
  if (!parseAddress(url, a)) return "invalid address";
  if (a.scheme == "https") return "https: this build has no TLS client";
  if (!validHeaderValue(key)) return "invalid header field value for X-Api-Key";

  std::string port = a.port.empty() ? "80" : a.port;
  std::string hostHeader = a.bracketed ? "[" + a.host + "]" : a.host;
  // The port appears in the Host header only when the address names one, while the connection and
  // the dial error text use the default 80.
  if (!a.port.empty()) hostHeader += ":" + a.port;

  std::vector<tcp::endpoint> endpoints;
  // A literal needs no lookup and gives exactly one endpoint.
  if (auto ip = ipLiteral(a)) {
    endpoints.emplace_back(*ip, static_cast<unsigned short>(std::stoul(port)));
  } else if (Error err = resolve(a.host, port, deadline, limit, endpoints); !err.empty()) {
    return err;
  }

  std::string request = "POST " + requestTarget(a.rest) + " HTTP/1.1\r\n";
  request += "Host: " + hostHeader + "\r\n";
  request += std::string("User-Agent: Morvanel/") + version + "\r\n";
  request += "Content-Type: " + contentType + "\r\n";
  // Must equal the bytes of the three body buffers below: parts of 300, 5000 and 40 bytes give
  // 5340. A larger number would leave the printer waiting for more, a smaller one would cut the
  // form short.
  request += "Content-Length: " + std::to_string(head.size() + data.size() + tail.size()) + "\r\n";
  if (!key.empty()) request += "X-Api-Key: " + key + "\r\n";
  request += "Connection: close\r\n\r\n";

  // Header and body parts go out in this order as one message, without being copied together.
  Exchange exchange({asio::buffer(request), asio::buffer(head), asio::buffer(data), asio::buffer(tail)}, deadline);
  return exchange.run(endpoints, (a.bracketed ? "[" + a.host + "]" : a.host) + ":" + port, status, limit);
}

bool lanURL(std::string_view address) {
  Address a;
  if (!parseAddress(address, a)) return false;
  if (a.scheme != "http" && a.scheme != "https") return false;
  if (a.userInfo || a.host.empty()) return false;
  if (!a.bracketed && (a.host == "localhost" || a.host.ends_with(".local"))) return true;
  auto ip = ipLiteral(a);
  return ip && homeNetworkIP(*ip);
}

}  // namespace mv
