#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "endpoints.h"
#include "test_home.h"

using namespace mv;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

class StringBody : public BodyReader {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  Error read(char* buf, size_t cap, size_t& got) override {
    got = std::min(cap, data_.size() - at_);
    std::copy_n(data_.data() + at_, got, buf);
    at_ += got;
    return {};
  }

 private:
  std::string data_;
  size_t at_ = 0;
};

// A printer on loopback that takes one connection and then follows its
// script: with no answer it reads nothing at all; otherwise it reads the
// request header, sends the answer and then stops reading, holding the
// connection open until the test ends.
class ScriptedPrinter {
 public:
  explicit ScriptedPrinter(std::optional<std::string> answer) : answer_(std::move(answer)) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen();
    acceptor_.async_accept(socket_, [this](boost::system::error_code ec) {
      if (ec || !answer_) return;
      asio::async_read_until(socket_, asio::dynamic_buffer(received_), "\r\n\r\n", [this](boost::system::error_code ec2, size_t) {
        if (!ec2) asio::async_write(socket_, asio::buffer(*answer_), [](boost::system::error_code, size_t) {});
      });
    });
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~ScriptedPrinter() {
    ioc_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  std::optional<std::string> answer_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  tcp::socket socket_{ioc_};
  std::string received_;
  std::thread thread_;
};

struct Upload {
  Request req;
  StringBody body;
  Upload(const std::string& url, std::string data) : body(data) {
    req.method = "POST";
    req.path = "/__quelpo/printer-upload";
    req.headers = {{"Host", "127.0.0.1:18790"}, {"X-Printer-Kind", "octoprint"}, {"X-Printer-Url", url}, {"X-File-Name", "a.gcode"}};
    req.contentLength = data.size();
    req.body = &body;
  }
};

std::string errorOf(const Reply& r) { return nlohmann::json::parse(r.body.view).at("error").get<std::string>(); }

}  // namespace

TEST(Endpoints, HomeNetworkAddresses) {
  const std::pair<const char*, bool> rows[] = {
      {"http://192.168.1.50", true},
      {"https://192.168.1.50:8443/octoprint", true},
      {"HTTP://10.0.0.1", true},
      {"hTTpS://172.16.0.1", true},
      {"http://172.31.255.255", true},
      {"http://127.0.0.1:7125", true},
      {"http://127.200.1.1", true},
      {"http://169.254.10.20", true},
      {"http://printer.local", true},
      {"http://voron.local:7125/", true},
      {"http://localhost:7125", true},
      {"http://[fe80::1]", true},
      {"http://[febf::1]:7125", true},
      {"http://[::1]", true},
      {"http://[fd12:3456::1]", true},
      {"http://[fc00::1]", true},
      {"http://[::ffff:192.168.1.1]", true},
      // public addresses
      {"http://8.8.8.8", false},
      {"http://172.32.0.1", false},
      {"http://172.15.255.255", false},
      {"http://192.169.0.1", false},
      {"http://169.255.0.1", false},
      {"http://11.0.0.1", false},
      {"http://0.0.0.0", false},
      {"http://224.0.0.1", false},
      {"http://255.255.255.255", false},
      {"http://[2001:4860:4860::8888]", false},
      {"http://[fec0::1]", false},
      {"http://[ff02::1]", false},
      {"http://[::]", false},
      {"http://[::ffff:8.8.8.8]", false},
      // user info, even on a private address
      {"http://user:pass@192.168.1.50", false},
      {"http://user@192.168.1.50", false},
      {"http://@192.168.1.50", false},
      {"http://evil.com\\@192.168.1.50", false},
      {"http://192.168.1.50\\@evil.com", false},
      // names that only look local
      {"http://192.168.1.50.evil.com", false},
      {"http://localhost.evil.com", false},
      {"http://printer.local.evil.com", false},
      {"http://evil.com/printer.local", false},
      {"http://evil.com#@192.168.1.50", false},
      {"http://evil.com?@192.168.1.50", false},
      {"http://printer.LOCAL", false},
      {"http://LOCALHOST", false},
      {"http://printer.local.", false},
      // numbers that are not dotted quads, and broken literals
      {"http://192.168.1", false},
      {"http://010.0.0.1", false},
      {"http://0x7f.0.0.1", false},
      {"http://2130706433", false},
      {"http://192.168.1.256", false},
      {"http://192.168.1.50:99999", false},
      {"http://192.168.1.50:80a", false},
      {"http://fe80::1", false},
      {"http://[fe80::1%25eth0]", false},
      {"http://[fe80::1]x", false},
      {"http://[]", false},
      // no host, other schemes, no URL
      {"http://", false},
      {"http://:80", false},
      {"http:///x", false},
      {"http:192.168.1.50", false},
      {"ftp://192.168.1.50", false},
      {"file:///etc/passwd", false},
      {"192.168.1.50", false},
      {"//192.168.1.50", false},
      {"", false},
      {"http://192.168.1.50\n.evil.com", false},
  };
  for (const auto& [address, want] : rows) EXPECT_EQ(lanURL(address), want) << address;
}

TEST(Endpoints, FullBackupBodies) {
  const std::pair<const char*, bool> rows[] = {
      {R"({"format":"plaxitor-full-backup","records":{}})", true},
      {R"( {"records":{"p:1":{"a":[1,2.5e-3,-0,true,null,"x\"y"]},"s:2":"[{"} , "format" : "plaxitor-full-backup", "x":[[[]]]} )", true},
      {R"({"format":"plaxitor\u002dfull-backup","rec\u006frds":{}})", true},
      {R"({"format":"plaxitor-full-backup","records":{"a":"\ud83d lone \udc00 surrogates"}})", true},
      {R"({"format":"other","format":"plaxitor-full-backup","records":{}})", true},
      {R"({"format":"plaxitor-full-backup","records":null})", false},
      {R"({"format":"plaxitor-full-backup","records":[]})", false},
      {R"({"format":"plaxitor-full-backup","records":"{}"})", false},
      {R"({"format":"plaxitor-full-backup"})", false},
      {R"({"format":"plaxitor-full-backup","records":{},"records":null})", false},
      {R"({"format":"plaxitor-full-backup ","records":{}})", false},
      {R"({"format":["plaxitor-full-backup"],"records":{}})", false},
      {R"({"records":{}})", false},
      {R"([{"format":"plaxitor-full-backup","records":{}}])", false},
      {R"({"format":"plaxitor-full-backup","records":{}} x)", false},
      {R"({"format":"plaxitor-full-backup","records":{"a":01}})", false},
      {R"({"format":"plaxitor-full-backup","records":{"a":[1,]}})", false},
      {R"({"format":"plaxitor-full-backup","records":{"a":"\x"}})", false},
      {R"({"format":"plaxitor-full-backup","records":{"a":tru}})", false},
      {R"({"format":"plaxitor-full-backup","records":{"a":[}})", false},
      {R"({"format":"plaxitor-full-backup","records":{})", false},
      {"{\"format\":\"plaxitor-full-backup\",\"records\":{\"a\":\"line\nbreak\"}}", false},
      {"\xEF\xBB\xBF{\"format\":\"plaxitor-full-backup\",\"records\":{}}", false},
      {"", false},
      {"null", false},
  };
  for (const auto& [body, want] : rows) EXPECT_EQ(isFullBackup(body), want) << body;

  // Deep nesting is scanned without recursion.
  std::string deep = R"({"format":"plaxitor-full-backup","records":{"a":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}}";
  EXPECT_TRUE(isFullBackup(deep));
  EXPECT_FALSE(isFullBackup(deep.substr(0, deep.size() - 3) + "}}"));
}

TEST(Endpoints, FileNameCleaning) {
  const std::pair<std::string, std::string> rows[] = {
      {"P%C5%99%C3%ADli%C5%A1+%C5%BElu%C5%A5ou%C4%8Dk%C3%BD", "Příliš žluťoučký"},
      {"%E6%B8%AC%E8%A9%A6%20%D9%A3%C2%BD", "測試 ٣½"},  // letters and numbers of any script
      {"a%E2%80%93b%2Fc%5Cd%22e%0Af", "a_b_c_d_e_f"},    // en dash, slashes, quote, line break
      {"%F0%9F%98%80x", "_x"},                           // an emoji is one character
      {"e%CC%81", "e_"},                                 // a combining mark is no letter
      {"%FF%C3(", "__("},                                // every invalid byte on its own
      {"%ED%A0%80", "___"},                              // an encoded surrogate is invalid UTF-8
      {"+++a+b+++", "a b"},
      {"%20%C2%A0x%C2%A0", "_x_"},  // no-break spaces are replaced, not trimmed
      {"%", ""},
      {"a%2", ""},
      {"a%zz", ""},
      {"..", ".."},
  };
  for (const auto& [header, want] : rows) EXPECT_EQ(cleanFileName(header), want) << header;
}

TEST(Endpoints, PrinterThatNeverAnswersTimesOut) {
  // Small and large uploads: the printer neither reads nor answers.
  for (size_t size : {size_t(100), size_t(16) << 20}) {
    ScriptedPrinter printer(std::nullopt);
    Upload up(printer.url(), std::string(size, 'G'));
    auto t0 = std::chrono::steady_clock::now();
    Reply r = printerUpload(up.req, 400ms);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.status, 502u);
    EXPECT_EQ(errorOf(r), "Tiskárna nepřijala soubor: Post \"" + printer.url() + "/api/files/local\": no answer within 400 ms");
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 5s);
  }
}

TEST(Endpoints, PrinterThatRefusesEarlyIsHeard) {
  // The printer answers 413 after the header and stops reading: the answer
  // arrives while the large body is still being sent.
  ScriptedPrinter printer(std::string("HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\n\r\n"));
  Upload up(printer.url(), std::string(size_t(16) << 20, 'G'));
  auto t0 = std::chrono::steady_clock::now();
  Reply r = printerUpload(up.req, 30s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_EQ(r.status, 502u);
  EXPECT_EQ(errorOf(r), "Tiskárna odpověděla HTTP 413");
}

TEST(Endpoints, InterimAnswersAreSkipped) {
  ScriptedPrinter printer(std::string("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\n{...}"));
  Upload up(printer.url(), "G1 X1\n");
  Reply r = printerUpload(up.req, 10s);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body.view, "{\"ok\":true,\"started\":false}\n");
}

#ifndef _WIN32
// Without xdg-open on PATH there is no opener.
using EndpointsOnDisk = TempHome;

TEST_F(EndpointsOnDisk, SavedEvenWithoutAnOpener) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (home + "/bin").c_str(), 1);  // no xdg-open
  StringBody body("PK\x05\x06");
  Request req;
  req.method = "POST";
  req.headers = {{"Host", "127.0.0.1:18790"}, {"X-File-Name", "bez%20otev%C5%99en%C3%AD"}};
  req.contentLength = 4;
  req.body = &body;
  Reply r = savePrint(req);
  setenv("PATH", path.c_str(), 1);
  std::string saved = home + "/Morvanel tisk/bez otevření.3mf";
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body.view, "{\"opened\":false,\"path\":\"" + saved + "\"}\n");
  EXPECT_EQ(read(saved), "PK\x05\x06");
}
#endif

namespace {

// A body that delivers a few bytes and then ends, whatever length was
// declared for it.
class ShortBody : public BodyReader {
 public:
  Error read(char* buf, size_t cap, size_t& got) override {
    got = sent_ ? 0 : std::min<size_t>(cap, 10);
    std::fill_n(buf, got, 'x');
    sent_ = true;
    return {};
  }

 private:
  bool sent_ = false;
};

}  // namespace

TEST(Endpoints, MemoryGrowsWithTheBodyNotWithTheDeclaredLength) {
  ShortBody body;
  Request req;
  req.contentLength = kMaxBody;  // 300 MiB declared, 10 bytes sent
  req.body = &body;
  std::string out;
  EXPECT_EQ(readBody(req, kMaxBody, out), "");
  EXPECT_EQ(out, std::string(10, 'x'));
  EXPECT_LT(out.capacity(), size_t(1) << 20);
}

TEST(Endpoints, PrinterKeysWithControlCharactersAreRefused) {
  for (const char* key : {"abc\r\nX-Evil: 1", "abc\n", "a\x01z", "a\x7fz"}) {
    Upload up("http://127.0.0.1:9", "G1 X1\n");
    up.req.headers.emplace_back("X-Printer-Key", key);
    Reply r = printerUpload(up.req, 2s);
    EXPECT_EQ(r.status, 502u);
    EXPECT_EQ(errorOf(r),
              "Tiskárna nepřijala soubor: Post \"http://127.0.0.1:9/api/files/local\": invalid header field value for X-Api-Key");
  }
}

#ifndef _WIN32
TEST_F(EndpointsOnDisk, WindowsDeviceNamesAreRefusedEverywhere) {
  for (const char* name : {"COM3", "NUL", "con.gcode", "LPT1", "aux", "PRN.3mf", "nul.tar.gz", "Com1.3MF", "lpt9 .x"}) {
    StringBody body("PK\x05\x06");
    Request req;
    req.method = "POST";
    req.headers = {{"Host", "127.0.0.1:18790"}, {"X-File-Name", name}};
    req.contentLength = 4;
    req.body = &body;
    Reply r = savePrint(req);
    EXPECT_EQ(r.status, 400u) << name;
    EXPECT_EQ(r.body.view, "Tento název souboru Windows nedovolí, zvol jiný.\n") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(home + "/Morvanel tisk/COM3.3mf"));
  // Names that only look alike are files.
  for (const char* name : {"COM", "COM10", "console", "nula", "auxiliary.3mf"}) {
    EXPECT_FALSE(windowsUnsafeComponent(std::string(name) + ".3mf")) << name;
  }
}
#endif
