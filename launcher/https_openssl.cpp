// The HTTPS client of the update channel on Linux: Boost.Beast over
// Boost.Asio's TLS stream with OpenSSL.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <limits>
#include <utility>  // before Boost.Asio, which uses std::exchange
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "https.h"
#include "messages.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace mv {

namespace {

// Runs the queued operation to its end (each one carries the deadline).
void runIo(asio::io_context& ioc) {
  // A context that has run out of work stays stopped, and without the restart the next run() would
  // return at once with its operation not done.
  ioc.restart();
  ioc.run();
}

std::string describe(const beast::error_code& ec) {
  if (ec == beast::error::timeout) return msg::kTimedOut;
  return ec.message();
}

}  // namespace

// Goes through resolve, connect, handshake, write and read in turn. Each step queues one
// asynchronous operation and runIo() waits for it, so the handlers can store their result in the
// local ec by reference, and ec must be checked before the next step starts.
Error httpsGet(const HttpsTarget& to, std::uint64_t limit, std::chrono::steady_clock::time_point deadline, HttpsReply& out) {
  out = HttpsReply{};
  std::string host = to.host;
  // "[::1]" becomes "::1" for the address parser, the resolver and the certificate check; the Host
  // header below still uses to.host with its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  beast::error_code ec;
  ssl::context ctx(ssl::context::tls_client);
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                  ssl::context::no_tlsv1_1);
  // The system's trust store; OpenSSL reads SSL_CERT_FILE / SSL_CERT_DIR here.
  ctx.set_default_verify_paths(ec);
  if (ec) return msg::trustStoreFailed(ec.message());
  ctx.set_verify_mode(ssl::verify_peer);

  asio::io_context ioc;
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  SSL* s = stream.native_handle();
  // The parse serves only to tell a name from an address: notIP is set when host is not an IP
  // literal.
  beast::error_code notIP;
  asio::ip::make_address(host, notIP);
  if (notIP) {
    // A name: sent for virtual hosting and matched against the certificate.
    if (!SSL_set_tlsext_host_name(s, host.c_str()) || SSL_set1_host(s, host.c_str()) != 1) return msg::kBadHostName;
  } else if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), host.c_str()) != 1) {
    // An address literal is matched against the addresses in the certificate, and no server name
    // is sent for it.
    return msg::kBadHostAddress;
  }

  // Name resolution, bounded by the same deadline.
  tcp::resolver resolver(ioc);
  tcp::resolver::results_type endpoints;
  asio::steady_timer timer(ioc);
  timer.expires_at(deadline);
  bool resolved = false;
  // Whichever of timer and resolver finishes first cancels the other. Without timer.cancel()
  // below, run() would wait until the deadline even after a quick answer. The resolved flag covers
  // a timer that had already fired when it was cancelled.
  timer.async_wait([&](const beast::error_code& e) {
    if (!e && !resolved) resolver.cancel();
  });
  resolver.async_resolve(host, to.port, [&](const beast::error_code& e, tcp::resolver::results_type r) {
    resolved = true;
    ec = e;
    endpoints = std::move(r);
    timer.cancel();
  });
  runIo(ioc);
  // Only the timer cancels the resolver, so an aborted lookup means the deadline passed.
  if (ec == asio::error::operation_aborted) return msg::kTimedOut;
  if (ec) return describe(ec);

  auto& tcpStream = beast::get_lowest_layer(stream);
  // Set once, this deadline also covers the handshake, the write and all the reads that follow on
  // the stream.
  tcpStream.expires_at(deadline);
  tcpStream.async_connect(endpoints, [&](const beast::error_code& e, const tcp::endpoint&) { ec = e; });
  runIo(ioc);
  if (ec) return describe(ec);

  stream.async_handshake(ssl::stream_base::client, [&](const beast::error_code& e) { ec = e; });
  runIo(ioc);
  if (ec) return describe(ec);

  http::request<http::empty_body> req{http::verb::get, to.target, 11};
  // The port is named only when it is not 443, for example "[::1]:8443".
  req.set(http::field::host, to.port == "443" ? to.host : to.host + ":" + to.port);
  req.set(http::field::user_agent, std::string(msg::kAppName) + "/" + version);
  req.set(http::field::connection, "close");
  http::async_write(stream, req, [&](const beast::error_code& e, std::size_t) { ec = e; });
  runIo(ioc);
  if (ec) return describe(ec);

  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  // The limit is ours, below. Beast's own is set to the largest value: an
  // empty one counts every announced Content-Length as too large.
  parser.body_limit((std::numeric_limits<std::uint64_t>::max)());
  http::async_read_header(stream, buffer, parser, [&](const beast::error_code& e, std::size_t) { ec = e; });
  runIo(ioc);
  if (ec) return describe(ec);

  const auto& res = parser.get();
  out.status = res.result_int();
  if (out.status != 200) {
    if (auto it = res.find(http::field::location); it != res.end()) out.location = std::string(it->value());
    return {};
  }
  // An announced length above the limit is refused before any of the body is stored, so tooLarge
  // can come with an empty body.
  if (auto len = parser.content_length(); len && *len > limit) {
    out.tooLarge = true;
    return {};
  }
  // The length is at most limit here, which bounds the reservation.
  if (auto len = parser.content_length()) out.body.reserve(static_cast<std::size_t>(*len));

  static constexpr std::size_t kPiece = 1 << 16;
  std::string piece(kPiece, '\0');
  while (!parser.is_done()) {
    // The parser moves data and lowers size as it writes, so both must be set anew before each
    // read.
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    http::async_read(stream, buffer, parser, [&](const beast::error_code& e, std::size_t) { ec = e; });
    runIo(ioc);
    // need_buffer means the piece is full while the body goes on; it is not a failure.
    if (ec == http::error::need_buffer) ec = {};
    // What is left in size is the unused part: with 1536 left of 65536, 64000 bytes are appended.
    // This happens before ec is checked, so going over the limit is reported ahead of a read
    // error.
    out.body.append(piece.data(), piece.size() - parser.get().body().size);
    if (out.body.size() > limit) {
      out.tooLarge = true;
      out.body.resize(static_cast<std::size_t>(limit) + 1);
      return {};
    }
    if (ec) return describe(ec);
  }
  return {};
}

}  // namespace mv
