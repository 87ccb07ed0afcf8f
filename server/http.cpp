/*
 * Serves HTTP/1.1, over TLS when a certificate is configured: paths below /api go to Api::handle,
 * the others to serveWeb. listen must succeed before run, since it opens the port and settles the
 * scheme, port and origins that sessions later read without a lock. run starts the accept loop on
 * the first io_context and a thread for each further one; the loop deals out connections in turn,
 * and each becomes a session coroutine that answers its requests one after another. Sessions share
 * atomic counters, used for the connection limit and by stop to wait for running requests, and a
 * log buffer behind a mutex.
 */
#include "http.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "text.h"
#include "web.h"

namespace svc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr std::size_t kHeaderLimit = 16 * 1024;
// Together with kDrainTime this bounds how much and how long a session goes on reading after it
// has refused a body as too large.
constexpr std::size_t kDrainLimit = 8 * 1024 * 1024;
constexpr std::chrono::seconds kDrainTime{2};
// Files up to this size go out with their header in one write.
constexpr std::uint64_t kInMemoryFile = 64 * 1024;

// Control characters become question marks, so a line break in a path cannot start a log line of
// its own.
std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out;
}

}  // namespace

struct HttpServer::Impl {
  // A copy, because listen writes the port actually bound back into it.
  Options options;
  Api& api;
  asio::io_context ioc;
  // One context per serving thread beyond the first, each run by its own
  // thread: connections are dealt out to them and never share a queue.
  std::vector<std::unique_ptr<asio::io_context>> more;
  // Runs on without a reset; acceptLoop takes it modulo the number of contexts.
  std::atomic<std::size_t> nextContext{0};
  asio::thread_pool workers;
  // Bound to ioc, which therefore has to be declared above it: members are built in that order and
  // destroyed in reverse.
  tcp::acceptor acceptor{ioc};
  std::optional<ssl::context> tls;
  std::set<std::string> trusted;
  std::set<std::string> origins;
  // Raised by acceptLoop and lowered when a session ends, so it includes connections that sit idle
  // between requests.
  std::atomic<std::size_t> connections{0};
  // Counts requests from a complete header to the end of their answer; stop waits for this one, so
  // idle connections do not hold it up.
  std::atomic<std::size_t> running{0};
  std::atomic<bool> stopping{false};
  std::mutex logMu;
  std::string logBuffer;
  std::string scheme;

  Impl(const Options& o, Api& a)
      : options(o),
        api(a),
        // API calls mostly wait on the database: at least as many workers
        // as a store has connections, so that none sits idle.
        workers(std::max(8u, o.threads ? o.threads : std::thread::hardware_concurrency())) {
    for (auto& p : o.trustProxy) trusted.insert(p);
    origins = {"http://127.0.0.1:18790", "http://localhost:18790"};
    for (auto& p : o.allowOrigin) origins.insert(p);
  }

  void log(const std::string& method, const std::string& path, unsigned status,
           std::chrono::steady_clock::time_point start) {
    // Measured from the end of the header, so the wait for a request on an open connection does
    // not count.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char line[64];
    std::snprintf(line, sizeof line, " %u %.1f ms\n", status, ms);
    std::string text = printable(method) + " " + printable(path) + line;
    // The text is built before the lock is taken, which keeps the locked part short. From here
    // flushLogLocked has to be used: flushLog would lock the same mutex again, which std::mutex
    // does not allow.
    std::lock_guard<std::mutex> lock(logMu);
    logBuffer += text;
    if (logBuffer.size() > 32 * 1024) flushLogLocked();
  }

  // Log lines go out in batches: when many gather, and every 50 ms.
  void flushLogLocked() {
    if (logBuffer.empty()) return;
    std::fwrite(logBuffer.data(), 1, logBuffer.size(), stdout);
    std::fflush(stdout);
    logBuffer.clear();
  }
  void flushLog() {
    std::lock_guard<std::mutex> lock(logMu);
    flushLogLocked();
  }
  awaitable<void> logFlusher() {
    asio::steady_timer t(ioc);
    for (;;) {
      t.expires_after(std::chrono::milliseconds(50));
      beast::error_code ec;
      co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
      flushLog();
      // After stop it goes on until no request is running, so their lines still go out; run writes
      // whatever remains.
      if (stopping && running == 0) co_return;
    }
  }

  // The client: the peer, or behind a configured proxy the right-most
  // address of X-Forwarded-For that is not one of the proxies.
  std::string clientAddress(const std::string& peer, std::string_view forwarded) {
    // The header is believed only when the peer itself is a configured proxy, since a client could
    // write anything into it.
    if (!trusted.count(peer) || forwarded.empty()) return peer;
    std::vector<std::string> hops;
    std::size_t i = 0;
    // The bound includes the end of the text: the last round sets i to size + 1, which ends the
    // loop. Empty entries are skipped.
    while (i <= forwarded.size()) {
      std::size_t j = forwarded.find(',', i);
      if (j == std::string_view::npos) j = forwarded.size();
      std::string hop = std::string(forwarded.substr(i, j - i));
      while (!hop.empty() && hop.front() == ' ') hop.erase(0, 1);
      while (!hop.empty() && hop.back() == ' ') hop.pop_back();
      if (!hop.empty()) hops.push_back(hop);
      i = j + 1;
    }
    // Proxies append on the right, so the search starts there. With p as a proxy, a, b, p gives b:
    // p is skipped, and a is merely what b claimed. If all hops are proxies, the left-most one is
    // taken.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
      if (!trusted.count(*it)) return *it;
    }
    return hops.empty() ? peer : hops.front();
  }

  bool originAllowed(const std::string& origin, const std::string& host) {
    if (origin.empty()) return false;
    if (origins.count(origin)) return true;
    // A page served by this server itself counts as allowed: its origin is the scheme followed by
    // the Host of the request.
    return !host.empty() && origin == scheme + "://" + host;
  }

  template <class Stream>
  awaitable<void> session(Stream stream, std::string peer);

  // A file over plain TCP goes out with sendfile(2); false when it cannot
  // (TLS, or the file went away), so the caller sends it the usual way.
  template <class Stream>
  awaitable<bool> sendFile(Stream& stream, const WebReply& w,
                           const std::vector<std::pair<std::string, std::string>>& cors, bool keepAlive) {
    // The kernel would send the file unencrypted, so a TLS stream is turned away at compile time.
    // false is returned only before the first byte is written, which lets the caller still send a
    // complete answer.
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
      co_return false;
    } else {
      int fd = ::open(w.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) co_return false;
      // Closes the descriptor on every way out, including an exception thrown while the coroutine
      // waits.
      struct Close {
        int fd;
        ~Close() { ::close(fd); }
      } closer{fd};
      http::response<http::empty_body> res{http::status::ok, 11};
      for (auto& [k, v] : w.headers) res.set(k, v);
      for (auto& [k, v] : cors) res.set(k, v);
      res.keep_alive(keepAlive);
      // The body is empty as far as Beast knows, so the length of the file has to be set by hand.
      res.set(http::field::content_length, std::to_string(w.size));
      http::response_serializer<http::empty_body> sr{res};
      stream.expires_after(options.idleTimeout);
      co_await http::async_write_header(stream, sr, use_awaitable);
      auto& sock = stream.socket();
      // With a full send buffer sendfile then returns EAGAIN instead of blocking the thread, which
      // other connections share.
      sock.non_blocking(true);
      off_t offset = 0;
      const off_t size = static_cast<off_t>(w.size);
      asio::steady_timer idle(sock.get_executor());
      while (offset < size) {
        // The kernel moves offset forward by what it sent, so the next round continues from there.
        ssize_t n = ::sendfile(sock.native_handle(), fd, &offset, static_cast<std::size_t>(size - offset));
        if (n > 0) continue;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
          // Wait for room, at most the idle time.
          idle.expires_after(options.idleTimeout);
          // The timeout of the Beast stream does not cover a wait made on the socket directly, so
          // this timer does. When it runs out it cancels the wait, which then ends with an error
          // and drops the connection.
          idle.async_wait([&sock](const beast::error_code& ec) {
            if (!ec) {
              beast::error_code ignored;
              sock.cancel(ignored);
            }
          });
          beast::error_code wec;
          co_await sock.async_wait(tcp::socket::wait_write, asio::redirect_error(use_awaitable, wec));
          idle.cancel();
          if (wec) throw beast::system_error(wec);
          continue;
        }
        // The header with its Content-Length is already out, so no other answer is possible; the
        // exception makes session close the connection.
        throw beast::system_error(beast::error_code(errno, beast::system_category()));
      }
      co_return true;
    }
  }

  awaitable<void> acceptLoop();
};

namespace {

// The layer that holds the socket and its timeouts, whether or not TLS lies on top of it.
template <class Stream>
beast::tcp_stream& lowest(Stream& s) {
  if constexpr (std::is_same_v<Stream, beast::tcp_stream>) return s;
  else return beast::get_lowest_layer(s);
}

}  // namespace

// Runs one connection from the handshake to the close. Each round of the loop reads a header,
// settles limits and origin from it, reads the body and writes one answer. A break leads to the
// orderly shutdown at the end, an exception skips it and lets the stream's destructor close the
// socket.
template <class Stream>
awaitable<void> HttpServer::Impl::session(Stream stream, std::string peer) {
  // acceptLoop has already counted this connection; the destructor takes it off again however the
  // coroutine ends.
  struct Count {
    std::atomic<std::size_t>& n;
    ~Count() { --n; }
  } count{connections};
  // Lives as long as the connection, not the request: a read may already bring in the start of the
  // next request, which must be kept for the next round.
  beast::flat_buffer buffer;
  // Reads go as far as the free room of the buffer: leave room for big ones.
  buffer.reserve(64 * 1024);
  auto& tcpStream = lowest(stream);
  try {
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
      tcpStream.expires_after(options.headerTimeout);
      co_await stream.async_handshake(ssl::stream_base::server, use_awaitable);
    }
    for (;;) {
      // A parser handles a single message, so each request gets a new one.
      http::request_parser<http::string_body> parser;
      parser.header_limit(kHeaderLimit);
      // Without a limit at first, because the cap depends on the path. With a lower one the parser
      // would fail on a large Content-Length while still in the header, before the path could be
      // looked at.
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      // On a connection kept open this also limits the wait for the next request.
      tcpStream.expires_after(options.headerTimeout);
      beast::error_code ec;
      co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
      auto start = std::chrono::steady_clock::now();
      bool closeAfter = false;

      // Writes a short answer; on errors the connection is closed after it.
      auto simple = [&](unsigned status, std::string body, std::string type, bool close,
                        std::vector<std::pair<std::string, std::string>> extra = {}) -> awaitable<void> {
        http::response<http::string_body> res{static_cast<http::status>(status), 11};
        if (!type.empty()) res.set(http::field::content_type, type);
        for (auto& [k, v] : extra) res.set(k, v);
        res.body() = std::move(body);
        res.keep_alive(!close);
        res.prepare_payload();
        tcpStream.expires_after(options.idleTimeout);
        co_await http::async_write(stream, res, use_awaitable);
      };

      // The client has closed, reset or fallen silent, so there is nobody to answer.
      if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
          ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
        break;
      }
      if (ec == http::error::header_limit) {
        co_await simple(431, errorJson(text::kHeadersTooLarge), "application/json; charset=utf-8", true);
        log("-", "-", 431, start);
        break;
      }
      if (ec) {
        // A request line or header the parser refuses.
        if (!parser.got_some() && buffer.size() == 0) break;
        // After a refused header the start of the next request cannot be found, so the connection
        // closes. Method and path are unknown too, hence the dashes in the log.
        co_await simple(400, errorJson(text::kBadRequest), "application/json; charset=utf-8", true);
        log("-", "-", 400, start);
        break;
      }
      ++running;
      struct Running {
        std::atomic<std::size_t>& n;
        ~Running() { --n; }
      } runningGuard{running};

      auto& req = parser.get();
      std::string method(req.method_string());
      std::string target(req.target());
      // /api/records?since=5 splits into the path /api/records and the query since=5; the log gets
      // the path alone.
      std::string path = target.substr(0, target.find('?'));
      std::string query = target.size() > path.size() ? target.substr(path.size() + 1) : "";
      std::string host(req[http::field::host]);
      std::string origin(req[http::field::origin]);
      bool corsOk = originAllowed(origin, host);
      std::vector<std::pair<std::string, std::string>> cors;
      if (corsOk) {
        cors = {{"Access-Control-Allow-Origin", origin}, {"Vary", "Origin"}};
      }
      // Once the server is stopping, each answer also announces the end of the connection.
      bool keepAlive = req.keep_alive() && !stopping;
      // A mere prefix is not enough: /apix is a path of the web files.
      bool isApi = path == "/api" || path.rfind("/api/", 0) == 0;
      bool hasBody = parser.content_length().value_or(0) > 0 || parser.chunked();

      if (method == "OPTIONS") {
        auto extra = cors;
        if (corsOk) {
          extra.emplace_back("Access-Control-Allow-Methods", "GET, POST, DELETE");
          extra.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
          extra.emplace_back("Access-Control-Max-Age", "600");
        }
        unsigned st = corsOk ? 204 : 403;
        co_await simple(st, "", "", hasBody || !keepAlive, extra);
        log(method, path, st, start);
        // The body of an OPTIONS request is not read. If there is one the connection has to close,
        // or its bytes would be taken for the next request.
        if (hasBody || !keepAlive) break;
        continue;
      }

      // Cutting four characters removes /api, the form bodyCap and Api expect. Outside the API the
      // cap is 0, so a request that declares a body is refused.
      std::size_t cap = isApi ? bodyCap(method, path.substr(4)) : 0;
      auto tooLarge = [&]() -> awaitable<void> {
        auto extra = cors;
        extra.emplace_back("Cache-Control", "no-store");
        co_await simple(413, errorJson(text::kTooLarge), "application/json; charset=utf-8", true, extra);
        log(method, path, 413, start);
        // Read what the client is still sending for a moment, so that it
        // sees the answer instead of a reset connection.
        tcpStream.expires_after(kDrainTime);
        std::size_t drained = 0;
        std::vector<char> sink(65536);
        beast::error_code dec;
        while (drained < kDrainLimit) {
          std::size_t n = co_await tcpStream.async_read_some(asio::buffer(sink), asio::redirect_error(use_awaitable, dec));
          if (dec) break;
          drained += n;
        }
      };
      // The connection closes after this answer, because a body may follow that has not been read.
      if (!isApi && method != "GET" && method != "HEAD") {
        std::vector<std::pair<std::string, std::string>> allow{{"Allow", "GET, HEAD"}};
        co_await simple(405, "Metoda není povolená.\n", "text/plain; charset=utf-8", true, allow);
        log(method, path, 405, start);
        break;
      }
      // A declared length is judged before any more of the body is read. A chunked body declares
      // none; for the API it is stopped below when it passes the cap.
      if (auto len = parser.content_length(); len && *len > cap) {
        co_await tooLarge();
        break;
      }
      if (!isApi && parser.chunked()) {
        co_await tooLarge();
        break;
      }
      // The real cap replaces the open limit before the rest of the body is read.
      parser.body_limit(cap);
      // The body, each read making progress within the idle time.
      while (!parser.is_done()) {
        // The deadline is renewed before each read, so a long upload may go on as long as bytes
        // keep coming.
        tcpStream.expires_after(options.idleTimeout);
        co_await http::async_read_some(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (ec) break;
      }
      if (ec == http::error::body_limit) {
        co_await tooLarge();
        break;
      }
      // Errors of the HTTP parser are told from those of the network by their category. An end in
      // the middle of a message is left out, as the client has gone and cannot be answered.
      if (ec && ec.category() == http::make_error_code(http::error::bad_chunk).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        // A body the parser refuses (a bad chunk and the like).
        co_await simple(400, errorJson(text::kBadRequest), "application/json; charset=utf-8", true);
        log(method, path, 400, start);
        break;
      }
      if (ec) break;

      if (isApi) {
        ApiRequest ar;
        ar.method = method;
        ar.path = path.substr(4);
        ar.query = query;
        ar.authorization = std::string(req[http::field::authorization]);
        ar.body = std::move(req.body());
        ar.address = clientAddress(peer, std::string(req["X-Forwarded-For"]));
        auto ex = co_await asio::this_coro::executor;
        co_await asio::post(workers, use_awaitable);
        ApiReply r = api.handle(ar);
        // Returns to the executor of this connection before the stream is used again.
        co_await asio::post(ex, use_awaitable);
        http::response<http::string_body> res{static_cast<http::status>(r.status), 11};
        // A reply without a content type, such as the 204 for telemetry, gets no such header.
        if (!r.contentType.empty()) {
          res.set(http::field::content_type,
                  r.contentType == "application/json" ? "application/json; charset=utf-8" : r.contentType);
        }
        // Replies depend on the token and on data that changes, so no cache may keep them.
        res.set(http::field::cache_control, "no-store");
        for (auto& [k, v] : cors) res.set(k, v);
        for (auto& [k, v] : r.headers) res.set(k, v);
        res.body() = std::move(r.body);
        res.keep_alive(keepAlive);
        res.prepare_payload();
        tcpStream.expires_after(options.idleTimeout);
        co_await http::async_write(stream, res, use_awaitable);
        log(method, path, r.status, start);
      } else if (method != "GET" && method != "HEAD") {
        std::vector<std::pair<std::string, std::string>> allow{{"Allow", "GET, HEAD"}};
        co_await simple(405, "Metoda není povolená.\n", "text/plain; charset=utf-8", closeAfter || !keepAlive, allow);
        log(method, path, 405, start);
      } else {
        std::string decoded;
        bool ok = mv::percentDecode(path, false, decoded);
        std::string accept(req[http::field::accept_encoding]);
        WebReply w = ok ? serveWeb(options.webDir, decoded, accept.find("gzip") != std::string::npos)
                        : serveWeb(options.webDir, "", false);
        bool head = method == "HEAD";
        tcpStream.expires_after(options.idleTimeout);
        // serveWeb names either a file to send or a body held in memory.
        if (!w.file.empty()) {
          http::response<http::file_body> res{http::status::ok, 11};
          for (auto& [k, v] : w.headers) res.set(k, v);
          for (auto& [k, v] : cors) res.set(k, v);
          res.keep_alive(keepAlive);
          if (head) {
            // HEAD gets the headers of the file and its size, but no body. The serializer writes
            // the header alone, so Content-Length can differ from the empty body.
            http::response<http::empty_body> hres{http::status::ok, 11};
            for (auto& [k, v] : w.headers) hres.set(k, v);
            for (auto& [k, v] : cors) hres.set(k, v);
            hres.keep_alive(keepAlive);
            hres.set(http::field::content_length, std::to_string(w.size));
            http::response_serializer<http::empty_body> sr{hres};
            co_await http::async_write_header(stream, sr, use_awaitable);
          } else if (w.size > kInMemoryFile && co_await sendFile(stream, w, cors, keepAlive)) {
            // sent by the kernel
          } else {
            beast::error_code fec;
            res.body().open(w.file.c_str(), beast::file_mode::scan, fec);
            if (fec) {
              // The file was there when serveWeb looked but cannot be opened now. This answer is
              // logged here, because the line after the branches would record the status of w.
              co_await simple(404, "Nenalezeno.\n", "text/plain; charset=utf-8", !keepAlive);
              log(method, path, 404, start);
              if (!keepAlive) break;
              continue;
            }
            res.prepare_payload();
            co_await http::async_write(stream, res, use_awaitable);
          }
        } else {
          http::response<http::string_body> res{static_cast<http::status>(w.status), 11};
          for (auto& [k, v] : w.headers) res.set(k, v);
          for (auto& [k, v] : cors) res.set(k, v);
          res.keep_alive(keepAlive);
          // Taken before the body is moved away or left out; for HEAD it then replaces the 0 that
          // prepare_payload sets for an empty body.
          std::size_t size = w.body.size();
          if (!head) res.body() = std::move(w.body);
          res.prepare_payload();
          if (head) {
            res.set(http::field::content_length, std::to_string(size));
            http::response_serializer<http::string_body> sr{res};
            co_await http::async_write_header(stream, sr, use_awaitable);
          } else {
            co_await http::async_write(stream, res, use_awaitable);
          }
        }
        log(method, path, w.status, start);
      }
      if (!keepAlive) break;
    }
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      beast::error_code ignored;
      // Ends the sending side first, so the client sees the end of the data after the last answer.
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    } else {
      // TLS says goodbye with a message of its own; a client that does not respond holds the
      // connection for one more second at most.
      tcpStream.expires_after(std::chrono::seconds(1));
      beast::error_code ignored;
      co_await stream.async_shutdown(asio::redirect_error(use_awaitable, ignored));
    }
  } catch (const std::exception&) {
    // The peer went away or timed out; the socket closes with the stream.
  }
}

awaitable<void> HttpServer::Impl::acceptLoop() {
  asio::steady_timer pause(ioc);
  while (!stopping) {
    beast::error_code ec;
    // With four contexts the picks run 0, 1, 2, 3 and start again; 0 is ioc itself and 1 is
    // more[0].
    std::size_t pick = nextContext++ % (more.size() + 1);
    asio::io_context& ctx = pick == 0 ? ioc : *more[pick - 1];
    // The socket is created on the chosen context, so its later work runs on that context's
    // thread.
    tcp::socket socket = co_await acceptor.async_accept(ctx, asio::redirect_error(use_awaitable, ec));
    // Closing the acceptor in stop ends a pending accept with an error; this test comes first so
    // that the loop leaves instead of retrying.
    if (stopping) break;
    if (ec) {
      // Out of descriptors and the like: wait a little and go on.
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    if (connections >= options.maxConnections) continue;  // closed as it goes
    // Raised before the session is started, and nowhere else, so the limit above already sees
    // connections whose coroutine has not begun to run.
    ++connections;
    beast::error_code pec;
    // Fails when the client has already gone; the peer is then empty and the session finds the
    // closed socket itself.
    auto ep = socket.remote_endpoint(pec);
    std::string peer = pec ? "" : ep.address().to_string();
    // Sends small answers at once instead of holding them back to be joined with later data. A
    // failure is ignored.
    socket.set_option(tcp::no_delay(true), pec);
    if (tls) {
      beast::ssl_stream<beast::tcp_stream> s(beast::tcp_stream(std::move(socket)), *tls);
      asio::co_spawn(ctx, session(std::move(s), peer), asio::detached);
    } else {
      asio::co_spawn(ctx, session(beast::tcp_stream(std::move(socket)), peer), asio::detached);
    }
  }
}

HttpServer::HttpServer(const Options& options, Api& api) : impl_(std::make_unique<Impl>(options, api)) {}
// Defined here, where Impl is complete: unique_ptr needs the full type to delete it.
HttpServer::~HttpServer() = default;

bool HttpServer::listen(std::string& err) {
  auto& d = *impl_;
  // Many connections need many descriptors: raise the soft limit to the hard one.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
  if (!d.options.tlsCert.empty()) {
    d.tls.emplace(ssl::context::tls_server);
    beast::error_code ec;
    // With these versions switched off, TLS 1.2 is the oldest one a client can use.
    d.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    d.tls->use_certificate_chain_file(d.options.tlsCert, ec);
    if (!ec) d.tls->use_private_key_file(d.options.tlsKey, ssl::context::pem, ec);
    if (ec) {
      err = "Certifikát nebo klíč TLS nejde načíst: " + ec.message() + ".";
      return false;
    }
  }
  // Has to be set before the origins below are put together, and originAllowed uses it as well.
  d.scheme = d.tls ? "https" : "http";
  beast::error_code ec;
  auto address = asio::ip::make_address(d.options.host, ec);
  if (ec) {
    err = "Neplatná adresa " + d.options.host + ".";
    return false;
  }
  tcp::endpoint ep(address, d.options.port);
  // Each step from here runs only if the ones before it succeeded, so ec keeps the first failure
  // for the message.
  d.acceptor.open(ep.protocol(), ec);
  // A restarted server may take the port over from connections in
  // TIME_WAIT, never from a process that still listens on it.
  if (!ec) d.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) d.acceptor.bind(ep, ec);
  if (!ec) d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    err = "Port " + std::to_string(d.options.port) + " na adrese " + d.options.host +
          " je obsazený nebo nedostupný (" + ec.message() + ").";
    return false;
  }
  // With port 0 the system picks a free one, so the real number is read back for the origins and
  // for origin().
  d.options.port = d.acceptor.local_endpoint().port();
  // A host with a colon is an IPv6 address and needs brackets in an origin, or its colons would
  // run into the port.
  std::string host = d.options.host.find(':') != std::string::npos ? "[" + d.options.host + "]" : d.options.host;
  d.origins.insert(d.scheme + "://" + host + ":" + std::to_string(d.options.port));
  if (d.options.host == "127.0.0.1") d.origins.insert(d.scheme + "://localhost:" + std::to_string(d.options.port));
  return true;
}

// Meaningful after listen, which sets the scheme and the port really used.
std::string HttpServer::origin() const {
  const auto& d = *impl_;
  std::string host = d.options.host.find(':') != std::string::npos ? "[" + d.options.host + "]" : d.options.host;
  return d.scheme + "://" + host + ":" + std::to_string(d.options.port);
}

void HttpServer::run() {
  auto& d = *impl_;
  // Both coroutines are merely queued here and begin with ioc.run below. By then more is complete,
  // which acceptLoop relies on when it picks a context without a lock.
  asio::co_spawn(d.ioc, d.acceptLoop(), asio::detached);
  asio::co_spawn(d.ioc, d.logFlusher(), asio::detached);
  // Includes the calling thread, which runs ioc: 4 gives three further contexts, each with one
  // thread.
  unsigned n = d.options.threads ? d.options.threads : std::max(2u, std::thread::hardware_concurrency());
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep;
  for (unsigned i = 1; i < n; ++i) {
    d.more.push_back(std::make_unique<asio::io_context>(1));
    // Without a guard the run of a context would return at once, as it has no connection yet.
    keep.push_back(asio::make_work_guard(*d.more.back()));
  }
  std::vector<std::thread> threads;
  for (auto& c : d.more) threads.emplace_back([&c] { c->run(); });
  // Blocks the caller until stop ends this context.
  d.ioc.run();
  // Ioc is done, so no new connections are dealt out. The other contexts are stopped and their
  // threads joined before the workers, and the log is written last, when nothing can add to it any
  // more.
  for (auto& c : d.more) c->stop();
  for (auto& t : threads) t.join();
  d.workers.join();
  d.flushLog();
}

void HttpServer::stop() {
  auto& d = *impl_;
  // Posted rather than done directly, so that the acceptor is touched on the thread that runs ioc,
  // whichever thread calls stop.
  asio::post(d.ioc, [&d] {
    d.stopping = true;
    beast::error_code ec;
    d.acceptor.close(ec);
    // Wait for the requests that are running, then end.
    auto timer = std::make_shared<asio::steady_timer>(d.ioc);
    // The longest wait for running requests. The count is looked at every 20 ms until it reaches 0
    // or the minute is over; either way ioc then stops and run goes on to its end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&d, timer, deadline, poll] {
      if (d.running == 0 || std::chrono::steady_clock::now() > deadline) {
        d.ioc.stop();
        return;
      }
      timer->expires_after(std::chrono::milliseconds(20));
      timer->async_wait([poll](const beast::error_code&) { (*poll)(); });
    };
    (*poll)();
  });
}

}  // namespace svc
