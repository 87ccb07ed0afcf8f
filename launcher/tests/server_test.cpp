/*
 * Tests the gzip helpers, path decoding, content types and file trees, first through direct calls
 * to handleRequest and then through a running server on loopback sockets. The direct tests build
 * requests with get() and inspect the Reply, so no network is involved. The socket tests start a
 * Served on a tree, write raw HTTP text and mostly judge the outcome by what arrives before the
 * server closes the connection. In those tests the tree is declared first, then Served, then the
 * io_context and its sockets, so that each is destroyed before what it refers to.
 */
#include <zlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

#include <gtest/gtest.h>

#include "gzip.h"
#include "server.h"
#include "test_home.h"

using namespace mv;
namespace fs = std::filesystem;

namespace {
// Compresses in one call: deflateBound gives the worst-case size, so a single Z_FINISH completes
// the stream, and total_out then trims the buffer to the bytes written. Adding 16 to the window
// bits makes zlib write a gzip header and trailer instead of its own.
std::string gzip(const std::string& plain) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, plain.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = plain.size();
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The path goes in raw, still percent-encoded and with its dot segments, so the cleaning is left
// to handleRequest.
Request get(std::string path, std::string method = "GET", bool gz = false) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.headers = {{"Host", "127.0.0.1:18790"}};
  if (gz) r.headers.emplace_back("Accept-Encoding", "gzip, deflate, br");
  return r;
}
}  // namespace

TEST(Server, PercentDecodingRefusesMalformedEscapes) {
  std::string out;
  // Decoding alone keeps "..": the dot segments come out intact, and refusing them is a matter for
  // later steps.
  EXPECT_TRUE(decodePath("/%2e%2e/a%20b", out));
  EXPECT_EQ(out, "/../a b");
  EXPECT_FALSE(decodePath("/%2", out));
  EXPECT_FALSE(decodePath("/%zz", out));
}

TEST(Server, GunzipReportsDamage) {
  std::string out;
  // An empty string means success; otherwise the returned text is the error.
  EXPECT_EQ(gunzip(gzip("hello world"), out), "");
  EXPECT_EQ(out, "hello world");
  EXPECT_EQ(gunzip("not gzip at all", out), "gzip: invalid header");
  // The long run compresses to very little, and half of that stream lacks its end and trailer.
  // Only some error is demanded, not its wording.
  std::string cut = gzip(std::string(100000, 'a') + "tail");
  EXPECT_NE(gunzip(cut.substr(0, cut.size() / 2), out), "");
}

TEST(Server, GzipMembersAreReadWholeOrRefused) {
  // "cat a.gz b.gz": one stream of both contents.
  std::string two = gzip("first member, ") + gzip("second member");
  std::string out;
  EXPECT_EQ(gunzip(two, out), "");
  EXPECT_EQ(out, "first member, second member");
  EXPECT_TRUE(gunzipPrefix(two, 1 << 20, out));
  EXPECT_EQ(out, "first member, second member");
  // The limit counts decompressed bytes across members: 14 from "first member, " and 6 from the
  // second give exactly 20. Reaching it counts as success.
  EXPECT_TRUE(gunzipPrefix(two, 20, out));
  EXPECT_EQ(out, "first member, second");

  // Bytes after a member that are no member are never silently dropped.
  for (const std::string& tail : {std::string("garbage"), std::string(8, '\0'), gzip("cut").substr(0, 12)}) {
    // The tail's length, 7, 8 or 12, tells in a failure message which case broke. The 12-byte one
    // holds the complete 10-byte gzip header, so it looks like a real member until its data runs
    // out.
    EXPECT_NE(gunzip(gzip("whole") + tail, out), "") << tail.size();
  }
}

TEST(Server, ContentTypesOfTheTable) {
  EXPECT_EQ(mimeType("a/b.js"), "application/javascript");
  EXPECT_EQ(mimeType("x.WASM"), "application/wasm");
  EXPECT_EQ(mimeType("manifest.webmanifest"), "application/manifest+json");
  EXPECT_EQ(mimeType("index.html"), "text/html; charset=utf-8");
  // The dot belongs to the folder, so the name has no extension and no type.
  EXPECT_EQ(mimeType("dir.d/noext"), "");
}

using DiskTreeTest = TempHome;

#ifndef _WIN32
TEST_F(DiskTreeTest, LinksOutOfTheTreeDoNotExist) {
  std::string root = home + "/current";
  write(root + "/index.html", "page");
  write(root + "/sub/a.txt", "a");
  write(home + "/secret.txt", "secret");
  fs::create_symlink(home + "/secret.txt", root + "/leak.txt");
  // A link to a folder: the escape happens in the middle of a path, not at its last component.
  fs::create_symlink(home, root + "/up");
  // Links are not refused as such: this one resolves inside the root and stays readable.
  fs::create_symlink(root + "/sub/a.txt", root + "/inner.txt");
  DiskTree tree(root);
  EXPECT_EQ(tree.kind("index.html"), Tree::Kind::file);
  EXPECT_EQ(tree.kind("sub"), Tree::Kind::folder);
  EXPECT_EQ(tree.kind("leak.txt"), Tree::Kind::none);
  EXPECT_EQ(tree.kind("up/secret.txt"), Tree::Kind::none);
  EXPECT_FALSE(tree.read("leak.txt"));
  EXPECT_FALSE(tree.read("../secret.txt"));
  EXPECT_EQ(tree.read("inner.txt")->view, "a");

  Site site{&tree, ""};
  for (const char* p : {"/leak.txt", "/up/secret.txt", "/../secret.txt", "/..\\secret.txt", "/sub/../../secret.txt"}) {
    Reply r = handleRequest(site, get(p));
    EXPECT_EQ(r.status, 404u) << p;
    // Most of these paths contain the word themselves, so an error body that echoed the path would
    // fail here too.
    EXPECT_EQ(std::string(r.body.view).find("secret"), std::string::npos) << p;
  }
}
#endif

TEST_F(DiskTreeTest, CompressedFilesAndTheirDamage) {
  std::string root = home + "/current";
  write(root + "/app.js.gz", gzip("export const x = 1;\n"));
  write(root + "/broken.js.gz", "this is not gzip");
  DiskTree tree(root);
  Site site{&tree, ""};

  // Only "app.js.gz" exists. Without Accept-Encoding the content is decompressed, and the reply is
  // chunked rather than given the stored size as its length.
  Reply plain = handleRequest(site, get("/app.js"));
  EXPECT_EQ(plain.status, 200u);
  EXPECT_EQ(plain.body.view, "export const x = 1;\n");
  EXPECT_TRUE(plain.chunked);

  Reply gz = handleRequest(site, get("/app.js", "HEAD", true));
  EXPECT_FALSE(gz.sendBody);
  // For a gzip client the length is that of the stored file, and HEAD announces it without sending
  // a body.
  EXPECT_EQ(*gz.contentLength, fs::file_size(root + "/app.js.gz"));

  Reply broken = handleRequest(site, get("/broken.js"));
  EXPECT_EQ(broken.status, 500u);
  EXPECT_EQ(broken.body.view, "gzip: invalid header\n");
  // gzip clients get the bytes as stored
  EXPECT_EQ(handleRequest(site, get("/broken.js", "GET", true)).status, 200u);
}

TEST(EmbeddedTree, HoldsTheClientWithLargeFilesCompressed) {
  const PackTree& t = embeddedTree();
  EXPECT_EQ(t.kind("updater.js"), Tree::Kind::file);
  EXPECT_EQ(t.kind("logo.png"), Tree::Kind::file);
  EXPECT_EQ(t.kind("vendor"), Tree::Kind::folder);
  EXPECT_EQ(t.kind("vendor/three.module.js.gz"), Tree::Kind::file);
  // The tree answers for exact stored names; it does not map a plain name to its ".gz" file.
  EXPECT_EQ(t.kind("vendor/three.module.js"), Tree::Kind::none);
  // Tied to the embedded client: a tree with another version code fails here.
  EXPECT_NE(std::string(t.read("updater.js")->view).find("APP_VERSION_CODE = 55;"), std::string::npos);
}

// ---------------------------------------------------------------- the server on a socket

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A served tree on a port of its own with short, injected time limits.
struct Served {
  std::unique_ptr<Server> server;
  explicit Served(const Tree& t, ServerLimits limits) {
    // Port 0 lets the system pick a free port, which connect() then asks the server for.
    EXPECT_EQ(Server::listen(0, server), "");
    // The site holds only a pointer to the tree, so the tree must outlive this object.
    server->serve(Site{&t, ""}, limits);
  }
  tcp::socket connect(asio::io_context& ioc) const {
    tcp::socket s(ioc);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server->port())));
    return s;
  }
};

// Reads until the server closes the connection; what arrived, and how long
// the close took.
std::pair<std::string, std::chrono::steady_clock::duration> readToClose(tcp::socket& s) {
  auto t0 = std::chrono::steady_clock::now();
  std::string got;
  char buf[65536];
  boost::system::error_code ec;
  for (;;) {
    // With an error code instead of an exception, a reset ends the loop just as an orderly close
    // does, and the bytes received so far are kept.
    size_t n = s.read_some(asio::buffer(buf), ec);
    got.append(buf, n);
    if (ec) break;
  }
  return {got, std::chrono::steady_clock::now() - t0};
}

}  // namespace

TEST_F(DiskTreeTest, SilentAndStalledClientsAreDropped) {
  std::string root = home + "/current";
  write(root + "/index.html", "page");
  // 64 MiB, meant to exceed what the socket buffers absorb, so that the server's writing really
  // stalls.
  write(root + "/big.bin", std::string(64 << 20, 'b'));
  DiskTree tree(root);
  ServerLimits limits;
  limits.headerTimeout = 300ms;
  limits.idleTimeout = 300ms;
  Served served(tree, limits);
  asio::io_context ioc;

  // Half a request line, then nothing: closed at the header time-out.
  tcp::socket half = served.connect(ioc);
  asio::write(half, asio::buffer(std::string("GET /index.ht")));
  auto [nothing, took] = readToClose(half);
  EXPECT_EQ(nothing, "");
  // Below the 300 ms limit because the server may start counting before readToClose does.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 10s);

  // A body that stops arriving: the endpoint gives up after the idle time
  // and the connection goes.
  const std::string post = "POST /__quelpo/backup HTTP/1.1\r\nHost: 127.0.0.1:18790\r\nContent-Length: 1000\r\n\r\n{\"format\"";
  // The request declares 1000 body bytes but carries 9, so the server is left waiting for 991.
  tcp::socket slow = served.connect(ioc);
  asio::write(slow, asio::buffer(post));
  auto tookSlow = readToClose(slow).second;
  EXPECT_LT(tookSlow, 10s);

  // A body cut short by the client: "Čtení" as the answer.
  tcp::socket cut = served.connect(ioc);
  asio::write(cut, asio::buffer(post));
  // Closes the sending side only: the server sees the body end early, and its answer can still be
  // read.
  cut.shutdown(tcp::socket::shutdown_send);
  auto answer = readToClose(cut).first;
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nČtení\n")) << answer;

  // A client that takes no part of a large reply is dropped, not served
  // for ever.
  tcp::socket stalled = served.connect(ioc);
  asio::write(stalled, asio::buffer(std::string("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:18790\r\n\r\n")));
  char first[64];
  asio::read(stalled, asio::buffer(first));  // the reply has begun
  std::this_thread::sleep_for(1500ms);       // the stall itself is what is tested
  // Drains what was already under way when the server gave up; less than the file's size proves
  // that the reply was cut off.
  auto [part, tookRest] = readToClose(stalled);
  EXPECT_LT(part.size(), size_t(64) << 20);
  EXPECT_LT(tookRest, 10s);

  // The server still serves.
  tcp::socket fine = served.connect(ioc);
  asio::write(fine, asio::buffer(std::string("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:18790\r\nConnection: close\r\n\r\n")));
  EXPECT_TRUE(readToClose(fine).first.ends_with("\r\n\r\npage"));
}

TEST_F(DiskTreeTest, ConnectionsBeyondTheCapWaitTheirTurn) {
  std::string root = home + "/current";
  write(root + "/index.html", "page");
  DiskTree tree(root);
  ServerLimits limits;
  limits.maxConnections = 2;
  Served served(tree, limits);
  asio::io_context ioc;
  const std::string get = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:18790\r\n\r\n";
  std::vector<tcp::socket> held;
  for (int k = 0; k < 2; ++k) {
    held.push_back(served.connect(ioc));
    asio::write(held.back(), asio::buffer(get));
    std::string head(200, '\0');
    // Returns at the first bytes of the reply, which show that this connection holds one of the
    // two places before the third connects.
    size_t n = asio::read(held.back(), asio::buffer(head), asio::transfer_at_least(1));
    EXPECT_TRUE(head.substr(0, n).starts_with("HTTP/1.1 200")) << k;
  }
  // The third is queued, not refused: it is served once one of the two
  // closes.
  tcp::socket third = served.connect(ioc);
  // Cuts the final CRLF, the blank line that ends the headers, to fit one more header in.
  asio::write(third, asio::buffer(get.substr(0, get.size() - 2) + "Connection: close\r\n\r\n"));
  held.front().close();
  EXPECT_TRUE(readToClose(third).first.ends_with("\r\n\r\npage"));
}

TEST_F(DiskTreeTest, EveryIoThreadServesItsConnections) {
  write(home + "/current/index.html", "page");
  DiskTree tree(home + "/current");
  // Connections are dealt out to the four loops in turn: twelve of them at
  // once, two requests each on the same connection, all answered.
  Served served(tree, ServerLimits{.threads = 4});
  asio::io_context ioc;
  std::vector<tcp::socket> conns;
  for (int k = 0; k < 12; ++k) conns.push_back(served.connect(ioc));
  // The blocking reads run on another thread so that this one can enforce a time limit.
  auto answers = std::async(std::launch::async, [&] {
    const std::string get = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:18790\r\n\r\n";
    int answered = 0;
    for (int round = 0; round < 2; ++round) {
      // All twelve requests go out before any reply is read, so the connections are busy together.
      for (auto& c : conns) asio::write(c, asio::buffer(get));
      for (auto& c : conns) {
        asio::streambuf reply;
        asio::read_until(c, reply, "page");
        std::string text(asio::buffers_begin(reply.data()), asio::buffers_end(reply.data()));
        if (text.starts_with("HTTP/1.1 200 OK\r\n") && text.ends_with("\r\n\r\npage")) ++answered;
      }
    }
    return answered;
  });
  if (answers.wait_for(20s) != std::future_status::ready) {
    boost::system::error_code ignored;
    // Without this the blocked thread would hang the test, since get() waits for it. The
    // interrupted read throws there, and get() rethrows it below.
    for (auto& c : conns) c.shutdown(tcp::socket::shutdown_both, ignored);  // ends the reads that wait
    ADD_FAILURE() << "a connection was never served";
  }
  try {
    // Twelve connections times two rounds.
    EXPECT_EQ(answers.get(), 24);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}
