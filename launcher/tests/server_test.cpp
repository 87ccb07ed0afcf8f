#include <zlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "server.h"
#include "test_home.h"

using namespace mv;
namespace fs = std::filesystem;

namespace {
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
  EXPECT_TRUE(decodePath("/%2e%2e/a%20b", out));
  EXPECT_EQ(out, "/../a b");
  EXPECT_FALSE(decodePath("/%2", out));
  EXPECT_FALSE(decodePath("/%zz", out));
}

TEST(Server, GunzipReportsDamage) {
  std::string out;
  EXPECT_EQ(gunzip(gzip("hello world"), out), "");
  EXPECT_EQ(out, "hello world");
  EXPECT_EQ(gunzip("not gzip at all", out), "gzip: invalid header");
  std::string cut = gzip(std::string(100000, 'a') + "tail");
  EXPECT_NE(gunzip(cut.substr(0, cut.size() / 2), out), "");
}

TEST(Server, ContentTypesOfTheTable) {
  EXPECT_EQ(mimeType("a/b.js"), "application/javascript");
  EXPECT_EQ(mimeType("x.WASM"), "application/wasm");
  EXPECT_EQ(mimeType("manifest.webmanifest"), "application/manifest+json");
  EXPECT_EQ(mimeType("index.html"), "text/html; charset=utf-8");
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
  fs::create_symlink(home, root + "/up");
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

  Reply plain = handleRequest(site, get("/app.js"));
  EXPECT_EQ(plain.status, 200u);
  EXPECT_EQ(plain.body.view, "export const x = 1;\n");
  EXPECT_TRUE(plain.chunked);

  Reply gz = handleRequest(site, get("/app.js", "HEAD", true));
  EXPECT_FALSE(gz.sendBody);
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
  EXPECT_EQ(t.kind("vendor/three.module.js"), Tree::Kind::none);
  EXPECT_NE(std::string(t.read("updater.js")->view).find("APP_VERSION_CODE = 55;"), std::string::npos);
}
