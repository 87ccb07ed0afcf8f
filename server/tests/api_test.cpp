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

// Sends requests straight into Api::handle, backed by a new SQLite file for each test, and checks
// the status, headers and JSON of the replies. Api and Rates share one clock that reads the field
// now, in milliseconds, so a test lets time pass by adding to it. Tests that use kToken first POST
// it to /link, because the calls that follow carry it as their bearer token. Requests within a
// test share one store and one set of rate counts, so their order matters.
struct ApiFixture : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("api-test-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id and test name may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string err;
    store = openSqliteStore((dir / "s.sqlite3").string(), err);
    ASSERT_TRUE(store) << err;
    api = std::make_unique<Api>(*store, rates, clock, ApiOptions{60 * 1000, false});
  }
  void TearDown() override {
    // Api works on *store, so it goes first; the store then closes its file before the folder is
    // removed.
    api.reset();
    store.reset();
    fs::remove_all(dir);
  }
  ApiReply call(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& token = "", const std::string& address = "10.0.0.1") {
    ApiRequest r;
    r.method = method;
    // Without a '?' the position is npos, so substr keeps the whole path and the query stays
    // empty. "/records?since=0" splits into "/records" and "since=0".
    std::size_t q = path.find('?');
    r.path = path.substr(0, q);
    if (q != std::string::npos) r.query = path.substr(q + 1);
    r.body = body;
    r.address = address;
    if (!token.empty()) r.authorization = "Bearer " + token;
    return api->handle(r);
  }

  std::int64_t now = 1'000'000'000'000;
  // Members are built in the order they are declared, so clock must stay above rates, which is
  // made from it.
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
  // The lifetime is 60,000 ms and its end is exclusive: after 59,999 ms the pairing is still
  // pending (202), one more millisecond makes it unknown (404).
  now += 59'999;
  EXPECT_EQ(call("GET", "/pair/" + id).status, 202u);
  now += 1;
  EXPECT_EQ(call("GET", "/pair/" + id).status, 404u);
  // Linking the token first makes sure that the 404 below is about the expired pairing and not
  // about an unknown token.
  ASSERT_EQ(call("POST", "/link", R"({"token":")" + kToken + "\"}").status, 201u);
  EXPECT_EQ(call("POST", "/pair/" + id, R"({"pk":"AAAA","blob":"BBBB"})", kToken).status, 404u);
}

TEST_F(ApiFixture, ShareLinksLastSixtyDays) {
  ASSERT_EQ(call("POST", "/link", R"({"token":")" + kToken + "\"}").status, 201u);
  auto made = call("POST", "/share", R"({"blob":"eA=="})", kToken);
  ASSERT_EQ(made.status, 201u);
  std::string id = json::parse(made.body)["id"];
  // The LL suffix is needed: the product is 5,184,000,000, too large for a 32-bit int. Unlike a
  // pairing, a link still opens at exactly this age and ends one millisecond later.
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
    // The limit itself is still allowed: 20 calls to /pair pass and the 21st gets 429.
    for (int i = 0; i < c.limit; ++i) ASSERT_NE(call(c.method, c.path, c.body).status, 429u) << c.path << " " << i;
    auto over = call(c.method, c.path, c.body);
    EXPECT_EQ(over.status, 429u) << c.path;
    EXPECT_EQ(json::parse(over.body)["error"], "Příliš mnoho požadavků, zkus to za chvíli.");
    ASSERT_FALSE(over.headers.empty());
    EXPECT_EQ(over.headers[0].first, "Retry-After");
    // The clock stood still during the calls, so the whole window is left. For /telemetry that is
    // 60 seconds; windows cut at round minutes would leave 20 here, so a window starts with its
    // first call.
    EXPECT_EQ(std::stoll(over.headers[0].second), c.window / 1000) << c.path;
    EXPECT_NE(call(c.method, c.path, c.body, "", "10.0.0.2").status, 429u) << "another address counts apart";
    now += c.window;
    EXPECT_NE(call(c.method, c.path, c.body).status, 429u) << "a new window: " << c.path;
  }
}

TEST_F(ApiFixture, CallsWithATokenCountPerToken) {
  ASSERT_EQ(call("POST", "/link", R"({"token":")" + kToken + "\"}").status, 201u);
  // The 1200 calls come from 200 addresses, 6 from each, and still use up one shared count, so the
  // next call is refused even from a new address.
  for (int i = 0; i < 1200; ++i) ASSERT_EQ(call("GET", "/gallery/mine", "", kToken, "10.0.0." + std::to_string(i % 200)).status, 200u);
  EXPECT_EQ(call("GET", "/gallery/mine", "", kToken, "10.9.9.9").status, 429u);
  // The same address without a token passes, as the refused call was counted against the token.
  EXPECT_EQ(call("GET", "/gallery", "", "", "10.9.9.9").status, 200u);
}

}  // namespace

// Pushes read the quick way (plain bodies) and the general way (any other
// JSON) give the same answers, errors and stored records.
TEST_F(ApiFixture, PushBodiesInEveryFormAnswerAlike) {
  const std::string a(32, 'a'), b(32, 'b');
  struct Case {
    const char* name;
    std::string body;
    unsigned status;
    std::string answer;  // a part of the reply's body
  };
  // The rows run in order on one space. Each accepted push raises the revision by one, so the
  // first five rows need baseRev 0 to 4, and the refused rows after them must leave it at 5.
  // Inserting an accepted row shifts the numbers of all that follow.
  const std::vector<Case> cases = {
      {"plain", R"({"baseRev":0,"put":{")" + b + R"(":"Yg==",")" + a + R"(":"YQ=="}})", 200, R"("rev":1)"},
      {"spaced, keys reordered", " {\n \"put\" : { \"" + a + "\" : \"YWE=\" } , \"del\":[\"" + b + "\"], \"baseRev\" : 1 }\n", 200,
       R"("rev":2)"},
      {"escaped texts", R"({"baseRev":2,"put":{")" + a + R"(":"Y\u0051=="}})", 200, R"("rev":3)"},
      {"a float revision", R"({"baseRev":3.0,"put":{}})", 200, R"("rev":4)"},
      {"an id twice", R"({"baseRev":4,"put":{")" + a + R"(":"eA==",")" + a + R"(":"YQ=="}})", 200, R"("rev":5)"},
      {"stale revision", R"({"baseRev":1,"put":{}})", 409, "mezitím"},
      {"bad blob", R"({"baseRev":5,"put":{")" + a + R"(":"!!"}})", 400, "Neplatný záznam"},
      {"blob not a text", R"({"baseRev":5,"put":{")" + a + R"(":1}})", 400, "Neplatný záznam"},
      {"short id", R"({"baseRev":5,"put":{"abc":"YQ=="}})", 400, "Neplatný záznam"},
      {"deleted and put", R"({"baseRev":5,"put":{")" + a + R"(":"YQ=="},"del":[")" + a + R"("]})", 400,
       "Neplatný identifikátor"},
      {"deleted twice", R"({"baseRev":5,"del":[")" + b + R"(",")" + b + R"("]})", 400, "Neplatný identifikátor"},
      {"unknown key", R"({"baseRev":5,"x":1})", 400, "Neznámá položka požadavku: x."},
      {"no revision", R"({"put":{}})", 400, "baseRev"},
      {"negative revision", R"({"baseRev":-1})", 400, "baseRev"},
      {"leading zero", R"({"baseRev":05})", 400, "JSON"},
      {"trailing bytes", R"({"baseRev":5} x)", 400, "JSON"},
      {"not an object", R"([1])", 400, "JSON"},
  };
  ASSERT_EQ(call("POST", "/link", R"({"token":")" + kToken + R"("})").status, 201u);
  for (const auto& c : cases) {
    auto r = call("POST", "/records", c.body, kToken);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_NE(r.body.find(c.answer), std::string::npos) << c.name << ": " << r.body;
  }
  // Only a is left: row two deleted b, and in row five the later of the two values for a won.
  auto all = json::parse(call("GET", "/records?since=0", "", kToken).body);
  EXPECT_EQ(all["rev"], 5);
  EXPECT_EQ(all["changes"], json({{a, "YQ=="}}));
}
