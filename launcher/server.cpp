#include "server.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "endpoints.h"
#include "gzip.h"
#include "messages.h"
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
    if (equalsIgnoringCase(k, name)) return v;
  }
  return {};
}

bool Request::hasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) return true;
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

bool decodePath(std::string_view raw, std::string& out) { return percentDecode(raw, false, out); }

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

Reply notFound() { return Reply::text(404, msg::kNotFound); }

Reply staticFile(const Site& site, const Request& req) {
  bool head = req.method == "HEAD";
  // Names with a backslash or NUL are never files of the tree.
  if (req.path.find('\\') != std::string::npos || req.path.find('\0') != std::string::npos) return notFound();
  std::string rel = cleanSlashPath("/" + req.path).substr(1);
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
    if (!hostAllowed(req.header("Host")) || !req.hasHeader("Host")) return Reply::text(403, msg::kForbidden);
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
    return Reply::text(405, msg::kUnsupported);
  }();
  r.set("Cache-Control", "no-store");
  r.set("X-Content-Type-Options", "nosniff");
  if (req.method == "HEAD") r.sendBody = false;
  return r;
}

// ---------------------------------------------------------------- server
//
// A pool of I/O threads, one per core, runs every connection
// asynchronously: waiting for a request costs no thread, so idle and slow
// connections cannot starve the rest. Each I/O thread runs an event loop of
// its own, and a connection stays on the loop it was accepted onto (the
// next one in turn), so its handlers never hop between threads or contend
// for one queue. Static files are answered on the I/O threads; the
// endpoints, which read bodies, write files and talk to printers, run on
// task threads of their own, a bounded number at once.

namespace {

using Parser = http::request_parser<http::buffer_body>;

constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kDrainLimit = 256 * 1024;
constexpr std::chrono::seconds kDrainTime{1};

// Requests that run on a task thread: the endpoints that read a body.
bool runsAsTask(const Request& req) {
  return req.method == "POST" &&
         (req.path == "/__quelpo/backup" || req.path == "/__quelpo/print" || req.path == "/__quelpo/printer-upload");
}

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

struct ServerCore : std::enable_shared_from_this<ServerCore> {
  // The first I/O thread's loop, which also accepts; the others' loops.
  asio::io_context ioc{1};
  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<WorkGuard> keepRunning;  // loops wait for work until stopped
  std::vector<std::unique_ptr<asio::steady_timer>> ticks;  // one per loop: see tick()
  std::size_t nextLoop = 0;            // used by the accepting loop only
  tcp::acceptor acceptor{ioc};
  asio::steady_timer retry{ioc};
  std::vector<std::thread> threads;
  std::shared_ptr<const Site> site;
  ServerLimits limits;

  std::mutex mu;  // guards the counts below
  std::size_t open = 0;
  std::size_t tasks = 0;
  bool acceptPaused = false;
  bool closed = false;
  std::deque<std::function<void()>> waitingTasks;

  asio::io_context& loopForNext();
  void tick(asio::steady_timer& timer);
  void accept();
  void acceptNext();
  void connectionClosed();
  void runTask(std::function<void()> job);
};

class Connection;

// The request body as the endpoints read it, on their task thread.
class TaskBody : public BodyReader {
 public:
  explicit TaskBody(Connection& c) : conn_(c) {}
  Error read(char* buf, size_t cap, size_t& got) override;

 private:
  Connection& conn_;
  bool continued_ = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<ServerCore> core, tcp::socket socket) : core_(std::move(core)), stream_(std::move(socket)) {}
  ~Connection() { core_->connectionClosed(); }

  void readHeader() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // endpoints set their own
    stream_.expires_after(core_->limits.headerTimeout);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
  }

 private:
  friend class TaskBody;

  std::shared_ptr<ServerCore> core_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  Request req_;
  Reply reply_;
  bool keepAlive_ = false;
  bool headerOnly_ = false;
  std::optional<http::response<http::span_body<const char>>> res_;
  std::optional<http::response_serializer<http::span_body<const char>>> serializer_;
  char drain_[16384];
  size_t drained_ = 0;

  // Every path on from here arms the stream's timer anew (the reply's write,
  // the close), except a task, which reads and writes through its own
  // timed steps: rearming once instead of clearing and arming saves the
  // timer work of a request.
  void onHeader(beast::error_code ec) {
    // A request the parser refuses (a header value with control characters,
    // say) is answered before the connection goes; a timed-out or closed
    // one just goes.
    if (ec) {
      const bool refused = ec.category() == http::make_error_code(http::error::bad_value).category() && ec != http::error::end_of_stream &&
                           ec != http::error::partial_message;
      return refused ? sendRefusal() : lingeringClose();
    }
    const auto& h = parser_->get();
    req_ = Request{};
    req_.method = std::string(h.method_string());
    std::string_view target(h.target().data(), h.target().size());
    bool ok = decodePath(target.substr(0, target.find('?')), req_.path);
    for (const auto& f : h) req_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    if (auto len = parser_->content_length()) req_.contentLength = *len;
    if (!ok) {
      Reply bad = Reply::text(400, msg::kBadRequest);
      bad.set("Cache-Control", "no-store");
      bad.set("X-Content-Type-Options", "nosniff");
      return send(std::move(bad));
    }
    if (!runsAsTask(req_)) return send(handleRequest(*core_->site, req_));
    stream_.expires_never();
    core_->runTask([self = shared_from_this()] {
      TaskBody body(*self);
      self->req_.body = &body;
      Reply r = handleRequest(*self->core_->site, self->req_);
      self->req_.body = nullptr;
      asio::post(self->stream_.get_executor(), [self, r = std::move(r)]() mutable { self->send(std::move(r)); });
    });
  }

  void sendRefusal() {
    Reply bad = Reply::text(400, msg::kBadRequest);
    bad.set("Cache-Control", "no-store");
    bad.set("X-Content-Type-Options", "nosniff");
    keepAlive_ = false;
    reply_ = std::move(bad);
    res_.emplace();
    res_->version(11);
    res_->result(reply_.status);
    for (const auto& [k, v] : reply_.headers) res_->set(k, v);
    res_->content_length(reply_.body.view.size());
    res_->keep_alive(false);
    res_->body() = beast::span<const char>(reply_.body.view.data(), reply_.body.view.size());
    headerOnly_ = false;
    serializer_.emplace(*res_);
    write();
  }

  void send(Reply r) {
    reply_ = std::move(r);
    const auto& h = parser_->get();
    // A body the handler did not read ends the connection after the reply.
    keepAlive_ = h.keep_alive() && parser_->is_done();
    res_.emplace();
    auto& res = *res_;
    res.version(h.version() >= 11 ? 11 : 10);
    res.result(reply_.status);
    for (const auto& [k, v] : reply_.headers) res.set(k, v);
    bool bodyless = reply_.status == 204 || reply_.status == 304 || (reply_.status >= 100 && reply_.status < 200);
    if (!bodyless) {
      if (!reply_.chunked) {
        res.content_length(reply_.contentLength ? *reply_.contentLength : reply_.body.view.size());
      } else if (h.version() >= 11) {
        res.chunked(true);
      } else {
        keepAlive_ = false;  // HTTP/1.0 knows no chunks: the close ends the body
      }
    }
    res.keep_alive(keepAlive_);
    headerOnly_ = !reply_.sendBody || bodyless;
    if (!headerOnly_) res.body() = beast::span<const char>(reply_.body.view.data(), reply_.body.view.size());
    serializer_.emplace(res);
    write();
  }

  // The reply goes out piece by piece; a client that takes nothing for the
  // idle time is dropped.
  void write() {
    stream_.expires_after(core_->limits.idleTimeout);
    auto next = [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->lingeringClose();
      if (self->headerOnly_ ? self->serializer_->is_header_done() : self->serializer_->is_done()) return self->written();
      self->write();
    };
    if (headerOnly_) http::async_write_header(stream_, *serializer_, std::move(next));
    else http::async_write_some(stream_, *serializer_, std::move(next));
  }

  void written() {  // the next header read or the close arms the timer
    serializer_.reset();
    res_.reset();
    reply_ = Reply{};
    if (keepAlive_) return readHeader();
    lingeringClose();
  }

  // A body left unread would otherwise make the close reset the connection
  // before the client has read the reply.
  void lingeringClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->drained_ += n;
      if (!ec && self->drained_ < kDrainLimit) return self->drain();
      beast::error_code ignored;
      self->stream_.socket().close(ignored);
    });
  }
};

// Runs an asynchronous operation of the connection on its own executor and
// waits for it on the calling task thread.
template <typename Start>
beast::error_code await(beast::tcp_stream& stream, Start start) {
  auto done = std::make_shared<std::promise<beast::error_code>>();
  auto result = done->get_future();
  asio::post(stream.get_executor(), [&start, done] { start([done](beast::error_code ec, size_t) { done->set_value(ec); }); });
  return result.get();
}

Error TaskBody::read(char* buf, size_t cap, size_t& got) {
  got = 0;
  Parser& parser = *conn_.parser_;
  if (parser.is_done() || cap == 0) return {};
  if (!continued_) {
    continued_ = true;
    // The client waits for the word before it sends the body.
    if (parser.get().version() >= 11 && equalsIgnoringCase(conn_.req_.header("Expect"), "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      beast::error_code ec = await(conn_.stream_, [&](auto handler) {
        conn_.stream_.expires_after(conn_.core_->limits.idleTimeout);
        asio::async_write(conn_.stream_, asio::buffer(kContinue.data(), kContinue.size()), std::move(handler));
      });
      if (ec) return ec.message();
    }
  }
  // Whatever arrives within the idle time is taken; chunk framing alone
  // counts as no progress for the caller, so reading goes on.
  while (got == 0 && !parser.is_done()) {
    parser.get().body().data = buf;
    parser.get().body().size = cap;
    beast::error_code ec = await(conn_.stream_, [&](auto handler) {
      conn_.stream_.expires_after(conn_.core_->limits.idleTimeout);
      http::async_read_some(conn_.stream_, conn_.buffer_, parser, std::move(handler));
    });
    got = cap - parser.get().body().size;
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return ec.message();
  }
  return {};
}

// Each loop keeps a timer that fires every second, the earliest of its
// timers: arming a connection's time-out (every read and write does) then
// never moves the loop's next wake-up, which would cost a system call.
void ServerCore::tick(asio::steady_timer& timer) {
  timer.expires_after(std::chrono::seconds(1));
  timer.async_wait([this, &timer](beast::error_code ec) {
    if (!ec) tick(timer);
  });
}

// The loop the next connection runs on, in turn.
asio::io_context& ServerCore::loopForNext() {
  if (loops.empty()) return ioc;
  std::size_t k = nextLoop++ % (loops.size() + 1);
  return k == 0 ? ioc : *loops[k - 1];
}

void ServerCore::accept() {
  acceptor.async_accept(loopForNext(), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    {
      std::lock_guard lock(self->mu);
      if (self->closed) return;
      if (!ec) ++self->open;
    }
    if (ec) {  // e.g. out of descriptors: try again shortly
      self->retry.expires_after(std::chrono::milliseconds(5));
      self->retry.async_wait([self](beast::error_code) { self->acceptNext(); });
      return;
    }
    noInherit(socket);
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // replies are written whole; nothing to gather
    std::make_shared<Connection>(self, std::move(socket))->readHeader();
    self->acceptNext();
  });
}

// Accepts the next connection, or waits for one to close when the cap is
// reached: further clients wait in the listen queue.
void ServerCore::acceptNext() {
  std::lock_guard lock(mu);
  if (closed) return;
  if (open >= limits.maxConnections) {
    acceptPaused = true;
    return;
  }
  accept();
}

void ServerCore::connectionClosed() {
  std::lock_guard lock(mu);
  --open;
  if (acceptPaused && !closed && open < limits.maxConnections) {
    acceptPaused = false;
    asio::post(ioc, [self = shared_from_this()] { self->acceptNext(); });
  }
}

// Starts the job on a thread of its own, or queues it while the task
// threads are all busy.
void ServerCore::runTask(std::function<void()> job) {
  std::lock_guard lock(mu);
  if (tasks >= limits.maxTasks) {
    waitingTasks.push_back(std::move(job));
    return;
  }
  ++tasks;
  std::thread([self = shared_from_this(), job = std::move(job)]() mutable {
    for (;;) {
      job();
      job = nullptr;  // may close the connection, which takes the lock
      std::lock_guard lock(self->mu);
      if (self->waitingTasks.empty()) {
        --self->tasks;
        return;
      }
      job = std::move(self->waitingTasks.front());
      self->waitingTasks.pop_front();
    }
  }).detach();
}

// Open connections may not exceed what the process can hold open.
std::size_t connectionCap(std::size_t wanted) {
#ifndef _WIN32
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(files.rlim_max, 65536);
      ::setrlimit(RLIMIT_NOFILE, &files);
      ::getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur != RLIM_INFINITY) {
      const std::size_t room = files.rlim_cur > 128 ? static_cast<std::size_t>(files.rlim_cur) - 128 : 16;
      return std::min(wanted, room);
    }
  }
#endif
  return wanted;
}

}  // namespace

// The processors this process may run on: the machine's, or fewer where
// the process is bound to some (taskset, a container's CPU set).
static unsigned processorCount() {
  unsigned n = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    const unsigned bound = static_cast<unsigned>(CPU_COUNT(&set));
    n = n == 0 ? bound : std::min(n, bound);
  }
#endif
  return std::max(1u, n);
}

unsigned ServerLimits::threadCount() const {
  if (threads > 0) return threads;
  return processorCount();
}

struct Server::Impl {
  std::shared_ptr<ServerCore> core = std::make_shared<ServerCore>();
};

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() {
  close();
  // Connections still open are left as they are: the process is ending.
  auto& core = *impl_->core;
  core.ioc.stop();
  for (auto& loop : core.loops) loop->stop();
  for (auto& t : core.threads) {
    if (t.joinable()) t.join();
  }
}

Error Server::listen(int port, std::unique_ptr<Server>& out) {
  std::unique_ptr<Server> s(new Server());
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  auto& a = s->impl_->core->acceptor;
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
  if (ec) return msg::opFailed("listen tcp", "127.0.0.1:" + std::to_string(port), ec.message());
  out = std::move(s);
  return {};
}

int Server::port() const {
  beast::error_code ec;
  auto ep = impl_->core->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void Server::serve(Site site, ServerLimits limits) {
  auto& core = impl_->core;
  core->site = std::make_shared<const Site>(std::move(site));
  limits.maxConnections = connectionCap(limits.maxConnections);
  core->limits = limits;
  const unsigned count = limits.threadCount();
  for (unsigned k = 1; k < count; ++k) {
    core->loops.push_back(std::make_unique<asio::io_context>(1));
    core->keepRunning.push_back(asio::make_work_guard(*core->loops.back()));
  }
  core->acceptNext();
  core->ticks.push_back(std::make_unique<asio::steady_timer>(core->ioc));
  for (auto& loop : core->loops) core->ticks.push_back(std::make_unique<asio::steady_timer>(*loop));
  for (auto& t : core->ticks) core->tick(*t);
  core->threads.emplace_back([c = core.get()] { c->ioc.run(); });
  for (auto& loop : core->loops) core->threads.emplace_back([l = loop.get()] { l->run(); });
}

void Server::close() {
  auto& core = impl_->core;
  {
    std::lock_guard lock(core->mu);
    if (core->closed) return;
    core->closed = true;
  }
  asio::post(core->ioc, [c = core.get()] {
    beast::error_code ec;
    c->acceptor.close(ec);
    c->retry.cancel();
  });
  if (core->threads.empty()) {
    beast::error_code ec;
    core->acceptor.close(ec);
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
    return msg::kPortTakenBefore + std::to_string(port) + msg::kPortTakenAfter;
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
