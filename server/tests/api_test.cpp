// The API's clocks: pairing lifetime, share link age and rate windows, with
// a clock the test moves.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "api.h"

namespace fs = std::filesystem;
using namespace svc;
using json = nlohmann::json;

namespace {

struct ApiFixture : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("api-test-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string err;
    store = openSqliteStore((dir / "s.sqlite3").string(), err);
    ASSERT_TRUE(store) << err;
    api = std::make_unique<Api>(*store, rates, clock, ApiOptions{60 * 1000, false});
  }
  void TearDown() override {
    api.reset();
    store.reset();
    fs::remove_all(dir);
  }
  ApiReply call(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& token = "", const std::string& address = "10.0.0.1") {
    ApiRequest r;
    r.method = method;
    std::size_t q = path.find('?');
    r.path = path.substr(0, q);
    if (q != std::string::npos) r.query = path.substr(q + 1);
    r.body = body;
    r.address = address;
    if (!token.empty()) r.authorization = "Bearer " + token;
    return api->handle(r);
  }

  std::int64_t now = 1'000'000'000'000;
  Clock clock = [this] { return now; };
  Rates rates{clock};
  fs::path dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<Api> api;
};

const std::string kToken = "PX-AAAAAA-BBBBBB-CCCCCC-DDDDDD";

TEST_F(ApiFixture, PairingLivesForItsTimeToLive) {
  auto offer = call("POST", "/pair", "{}");
  ASSERT_EQ(offer.status, 201u);
  std::string id = json::parse(offer.body)["id"];
  EXPECT_EQ(json::parse(offer.body)["expiresIn"], 60);
  now += 59'999;
  EXPECT_EQ(call("GET", "/pair/" + id).status, 202u);
  now += 1;
  EXPECT_EQ(call("GET", "/pair/" + id).status, 404u);
  ASSERT_EQ(call("POST", "/link", R"({"token":")" + kToken + "\"}").status, 201u);
  EXPECT_EQ(call("POST", "/pair/" + id, R"({"pk":"AAAA","blob":"BBBB"})", kToken).status, 404u);
}

TEST_F(ApiFixture, ShareLinksLastSixtyDays) {
  ASSERT_EQ(call("POST", "/link", R"({"token":")" + kToken + "\"}").status, 201u);
  auto made = call("POST", "/share", R"({"blob":"eA=="})", kToken);
  ASSERT_EQ(made.status, 201u);
  std::string id = json::parse(made.body)["id"];
  now += 60LL * 24 * 3600 * 1000;
  EXPECT_EQ(call("GET", "/share/" + id).status, 200u);
  now += 1;
  EXPECT_EQ(call("GET", "/share/" + id).status, 404u);
}

TEST_F(ApiFixture, RatesCountPerWindowAndAddress) {
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int limit;
    std::int64_t window;
  };
  const Case cases[] = {
      {"POST", "/pair", "{}", 20, 10 * 60 * 1000},
      {"POST", "/report", R"({"text":"hotovo a dost"})", 10, 3600 * 1000},
      {"POST", "/telemetry", R"({"events":[]})", 60, 60 * 1000},
      {"GET", "/gallery", "", 300, 60 * 1000},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.limit; ++i) ASSERT_NE(call(c.method, c.path, c.body).status, 429u) << c.path << " " << i;
    auto over = call(c.method, c.path, c.body);
    EXPECT_EQ(over.status, 429u) << c.path;
    EXPECT_EQ(json::parse(over.body)["error"], "Příliš mnoho požadavků, zkus to za chvíli.");
    ASSERT_FALSE(over.headers.empty());
    EXPECT_EQ(over.headers[0].first, "Retry-After");
    EXPECT_EQ(std::stoll(over.headers[0].second), c.window / 1000) << c.path;
    EXPECT_NE(call(c.method, c.path, c.body, "", "10.0.0.2").status, 429u) << "another address counts apart";
    now += c.window;
    EXPECT_NE(call(c.method, c.path, c.body).status, 429u) << "a new window: " << c.path;
  }
}

TEST_F(ApiFixture, CallsWithATokenCountPerToken) {
  ASSERT_EQ(call("POST", "/link", R"({"token":")" + kToken + "\"}").status, 201u);
  for (int i = 0; i < 1200; ++i) ASSERT_EQ(call("GET", "/gallery/mine", "", kToken, "10.0.0." + std::to_string(i % 200)).status, 200u);
  EXPECT_EQ(call("GET", "/gallery/mine", "", kToken, "10.9.9.9").status, 429u);
  EXPECT_EQ(call("GET", "/gallery", "", "", "10.9.9.9").status, 200u);
}

}  // namespace
