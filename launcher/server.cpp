#include "server.h"

#include <zlib.h>
#ifndef _WIN32
#include <fcntl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "endpoints.h"
#include "platform.h"
#include "update.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace mv {

// ---------------------------------------------------------------- requests

std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); })) return v;
  }
  return {};
}

bool Request::hasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); })) return true;
  }
  return false;
}

void Reply::set(std::string name, std::string value) {
  for (auto& [k, v] : headers) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

Reply Reply::text(unsigned status, std::string_view message) {
  Reply r;
  r.status = status;
  r.set("Content-Type", "text/plain; charset=utf-8");
  r.body = Blob::of(std::string(message) + "\n");
  return r;
}

Reply Reply::json(unsigned status, const std::string& jsonText) {
  Reply r;
  r.status = status;
  r.set("Content-Type", "application/json");
  r.body = Blob::of(jsonText);
  return r;
}

// ---------------------------------------------------------------- helpers

std::string mimeType(std::string_view name) {
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(name.substr(dot));
  for (auto& c : ext) c = static_cast<char>(std::tolower((unsigned char)c));
  static const std::pair<const char*, const char*> table[] = {
      // ours, ahead of the platform's usual types
      {".js", "application/javascript"},
      {".mjs", "application/javascript"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".mp4", "video/mp4"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      // the usual ones
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".pdf", "application/pdf"},
      {".woff", "font/woff"},
      {".otf", "font/otf"},
      {".gz", "application/gzip"},
      {".zip", "application/zip"},
      {".webm", "video/webm"},
  };
  for (const auto& [e, t] : table) {
    if (ext == e) return t;
  }
  return {};
}

Error gunzip(std::string_view data, std::string& out) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "gzip: cannot start the decompressor";
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  out.clear();
  char buf[1 << 16];
  int rc = Z_OK;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END && (zs.avail_in > 0 || zs.avail_out == 0));
  std::string why = zs.msg ? zs.msg : "";
  bool headerRead = zs.total_in >= 10;
  inflateEnd(&zs);
  if (rc == Z_STREAM_END) return {};
  if (!headerRead || why == "incorrect header check" || why == "unknown compression method") return "gzip: invalid header";
  if (rc == Z_OK || rc == Z_BUF_ERROR) return "unexpected EOF";
  return "gzip: " + (why.empty() ? std::string("invalid data") : why);
}

bool decodePath(std::string_view raw, std::string& out) {
  out.clear();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%') {
      if (i + 2 >= raw.size()) return false;
      int a = hex(raw[i + 1]), b = hex(raw[i + 2]);
      if (a < 0 || b < 0) return false;
      out += static_cast<char>(a * 16 + b);
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return true;
}

// Sockets never pass to the programs the launcher starts (a browser that
// inherited the listener would hold the port after the launcher ends).
template <typename Socket>
void noInherit([[maybe_unused]] Socket& s) {
#ifdef _WIN32
  ::SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(s.native_handle())), HANDLE_FLAG_INHERIT, 0);
#else
  ::fcntl(s.native_handle(), F_SETFD, FD_CLOEXEC);
#endif
}

// ---------------------------------------------------------------- handler

namespace {

bool acceptsGzip(const Request& req) { return req.header("Accept-Encoding").find("gzip") != std::string::npos; }

Reply notFound() { return Reply::text(404, "404 page not found"); }

Reply staticFile(const Site& site, const Request& req) {
  bool head = req.method == "HEAD";
  // Names with a backslash or NUL are never files of the tree.
  if (req.path.find('\\') != std::string::npos || req.path.find('\0') != std::string::npos) return notFound();
  std::string rel = cleanSlashPath(req.path).substr(1);
  if (rel.empty()) rel = "index.html";
  const Tree& tree = *site.tree;

  if (tree.kind(rel + ".gz") == Tree::Kind::file) {
    auto data = tree.read(rel + ".gz");
    if (!data) return notFound();
    Reply r;
    if (std::string type = mimeType(rel); !type.empty()) r.set("Content-Type", type);
    r.set("Vary", "Accept-Encoding");
    if (acceptsGzip(req)) {
      r.set("Content-Encoding", "gzip");
      r.contentLength = data->view.size();
      r.body = std::move(*data);
    } else {
      std::string plain;
      if (Error err = gunzip(data->view, plain); !err.empty()) {
        Reply e = Reply::text(500, err);
        e.sendBody = !head;
        return e;
      }
      r.chunked = true;
      r.body = Blob::of(std::move(plain));
    }
    r.sendBody = !head;
    return r;
  }

  Tree::Kind kind = tree.kind(rel);
  if (kind == Tree::Kind::folder) {
    rel = rel.empty() ? "index.html" : rel + "/index.html";
    kind = tree.kind(rel);
  }
  if (kind != Tree::Kind::file) return notFound();
  auto data = tree.read(rel);
  if (!data) return notFound();
  Reply r;
  std::string type = mimeType(rel);
  r.set("Content-Type", type.empty() ? "application/octet-stream" : type);
  r.contentLength = data->view.size();
  r.body = std::move(*data);
  r.sendBody = !head;
  return r;
}

}  // namespace

namespace {
std::atomic<bool> pageAsked{false};
}

bool pageRequested() { return pageAsked.load(); }

Reply handleRequest(const Site& site, const Request& req) {
  Reply r = [&]() -> Reply {
    if (!hostAllowed(req.header("Host")) || !req.hasHeader("Host")) return Reply::text(403, "Zakázáno");
    const std::string& p = req.path;
    if (p == "/__quelpo/ping") {
      Reply ping;
      ping.set("Content-Type", "text/plain");
      ping.body = Blob::of("plaxitor-pc");
      return ping;
    }
    if (p == "/__quelpo/device-id") return Reply::json(200, jsonText({{"id", platform::deviceFingerprint()}}));
    bool post = req.method == "POST";
    if (post && p == "/__quelpo/backup") return saveBackup(req, site.backupDir);
    if (post && p == "/__quelpo/print") return savePrint(req);
    if (post && p == "/__quelpo/printer-upload") return printerUpload(req);
    if (post && p == "/__quelpo/sync-key") {
      Reply none;
      none.status = 204;
      return none;
    }
    if (req.method == "GET" || req.method == "HEAD") {
      if (p == "/" || p == "/index.html") pageAsked = true;
      return staticFile(site, req);
    }
    return Reply::text(405, "Nepodporováno");
  }();
  r.set("Cache-Control", "no-store");
  r.set("X-Content-Type-Options", "nosniff");
  if (req.method == "HEAD") r.sendBody = false;
  return r;
}

// ---------------------------------------------------------------- server

namespace {

using Parser = http::request_parser<http::buffer_body>;

class StreamBody : public BodyReader {
 public:
  StreamBody(beast::tcp_stream& s, beast::flat_buffer& b, Parser& p) : stream_(s), buffer_(b), parser_(p) {}
  Error read(char* buf, size_t cap, size_t& got) override {
    got = 0;
    if (parser_.is_done() || cap == 0) return {};
    parser_.get().body().data = buf;
    parser_.get().body().size = cap;
    beast::error_code ec;
    http::read(stream_, buffer_, parser_, ec);
    got = cap - parser_.get().body().size;
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return ec.message();
    return {};
  }

 private:
  beast::tcp_stream& stream_;
  beast::flat_buffer& buffer_;
  Parser& parser_;
};

void writeReply(beast::tcp_stream& stream, const Reply& r, unsigned version, bool keepAlive, beast::error_code& ec) {
  http::response<http::span_body<const char>> res;
  res.version(version);
  res.result(r.status);
  for (const auto& [k, v] : r.headers) res.set(k, v);
  res.keep_alive(keepAlive);
  bool bodyless = r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
  if (!bodyless) {
    if (r.chunked) res.chunked(true);
    else res.content_length(r.contentLength ? *r.contentLength : r.body.view.size());
  }
  if (r.sendBody && !bodyless) res.body() = beast::span<const char>(r.body.view.data(), r.body.view.size());
  http::response_serializer<http::span_body<const char>> sr(res);
  if (!r.sendBody || bodyless) {
    http::write_header(stream, sr, ec);
    return;
  }
  http::write(stream, sr, ec);
}

void serveConnection(std::shared_ptr<asio::io_context> ioc, tcp::socket socket, std::shared_ptr<const Site> site) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    Parser parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // endpoints set their own
    beast::error_code ec;
    stream.expires_after(std::chrono::seconds(10));
    http::async_read_header(stream, buffer, parser, [&](beast::error_code e, size_t) { ec = e; });
    ioc->restart();
    ioc->run();
    stream.expires_never();
    if (ec) break;

    const auto& h = parser.get();
    Request req;
    req.method = std::string(h.method_string());
    std::string_view target(h.target().data(), h.target().size());
    std::string_view rawPath = target.substr(0, target.find('?'));
    bool ok = decodePath(rawPath, req.path);
    for (const auto& f : h) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    if (auto len = parser.content_length()) req.contentLength = *len;
    StreamBody body(stream, buffer, parser);
    req.body = &body;
    Reply reply = ok ? handleRequest(*site, req) : Reply::text(400, "400 Bad Request");
    if (!ok) {
      reply.set("Cache-Control", "no-store");
      reply.set("X-Content-Type-Options", "nosniff");
    }
    // A body the handler did not read ends the connection after the reply.
    bool keepAlive = h.keep_alive() && parser.is_done();
    writeReply(stream, reply, h.version(), keepAlive, ec);
    if (ec || !keepAlive) break;
  }
  // Lingering close: a body left unread would otherwise make the close
  // reset the connection before the client has read the reply.
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  char sink[16384];
  size_t drained = 0;
  stream.expires_after(std::chrono::seconds(1));
  std::function<void(beast::error_code, size_t)> onRead = [&](beast::error_code e, size_t n) {
    drained += n;
    if (!e && drained < 256 * 1024) stream.async_read_some(asio::buffer(sink), onRead);
  };
  stream.async_read_some(asio::buffer(sink), onRead);
  ioc->restart();
  ioc->run();
  stream.socket().close(ignored);
}

}  // namespace

struct Server::Impl {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  std::shared_ptr<const Site> site;
  std::atomic<bool> closed{false};

  void accept() {
    auto conn = std::make_shared<asio::io_context>();
    acceptor.async_accept(*conn, [this, conn](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) {
        noInherit(socket);
        // The closure holds the connection's io_context longer than the
        // socket: every socket made on it, a moved-from one included, must be
        // gone before it (on Windows a socket's destructor uses its service).
        std::thread([conn, socket = std::move(socket), site = site]() mutable { serveConnection(conn, std::move(socket), site); })
            .detach();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // e.g. out of descriptors
      }
      accept();
    });
  }
};

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() {
  close();
  if (impl_->thread.joinable()) impl_->thread.join();
}

Error Server::listen(int port, std::unique_ptr<Server>& out) {
  std::unique_ptr<Server> s(new Server());
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  auto& a = s->impl_->acceptor;
  a.open(ep.protocol(), ec);
  if (!ec) noInherit(a);
#ifdef _WIN32
  // Another process may never share the port.
  if (!ec) {
    BOOL on = TRUE;
    ::setsockopt(a.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  }
#else
  // Restarting right after a close reuses the port; a port that another
  // socket listens on is still refused (no SO_REUSEPORT).
  if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "listen tcp 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
  out = std::move(s);
  return {};
}

void Server::serve(Site site) {
  impl_->site = std::make_shared<const Site>(std::move(site));
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

void Server::close() {
  if (impl_->closed.exchange(true)) return;
  asio::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  if (!impl_->thread.joinable()) {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  }
}

// ---------------------------------------------------------------- instance probe

bool portIsMorvanel() {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  http::response_parser<http::string_body> parser;
  parser.body_limit(64);
  beast::flat_buffer buffer;
  http::request<http::empty_body> req{http::verb::get, "/__quelpo/ping", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  bool yes = false;
  stream.expires_after(std::chrono::seconds(2));
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  stream.async_connect(ep, [&](beast::error_code ec) {
    if (ec) return;
    http::async_write(stream, req, [&](beast::error_code ec2, size_t) {
      if (ec2) return;
      http::async_read(stream, buffer, parser, [&](beast::error_code ec3, size_t) {
        if (!ec3) yes = parser.get().body() == "plaxitor-pc";
      });
    });
  });
  ioc.run();
  return yes;
}

Error startServer(const std::string& backupDir, std::unique_ptr<Server>& out) {
  std::unique_ptr<Server> server;
  if (Error err = Server::listen(port, server); !err.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (portIsMorvanel()) {
      out.reset();
      return {};
    }
    return "port " + std::to_string(port) +
           " používá jiný program. Morvanel potřebuje právě tento port (jinak by nenašel uložené projekty). Ukonči ten program a spusť Morvanel znovu";
  }
  // The tree to serve, fixed for the life of the process; it is never freed,
  // as connections and the update check may outlast the listener.
  auto* chosen = new std::shared_ptr<const Tree>(pickWWW(embeddedTree()));
  Site site;
  site.tree = chosen->get();
  site.backupDir = backupDir;
  server->serve(std::move(site));
  startUpdateCheck(*chosen);
  out = std::move(server);
  return {};
}

}  // namespace mv
