// The update channel's own logic: version codes of client trees, the choice
// of the served tree with the promotion of a waiting bundle, the address
// rules of downloads, the manifest, the log, and the order of the update
// check with a stand-in for the network (the real one is tested end to end
// in test/http/update.test.js).
#include "update.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <utility>
#include <string>
#include <vector>

#include "sig.h"

namespace {

namespace fs = std::filesystem;
using mv::Tree;

// A client tree held in memory.
class MapTree : public Tree {
 public:
  MapTree(std::map<std::string, std::string> files = {}) : files_(std::move(files)) {}
  // Keys match exactly and the empty path is the root folder. Folders in between are not derived:
  // with a file "a/b", asking for "a" gives none.
  Kind kind(std::string_view rel) const override {
    if (files_.count(std::string(rel))) return Kind::file;
    return rel.empty() ? Kind::folder : Kind::none;
  }
  std::optional<mv::Blob> read(std::string_view rel) const override {
    auto it = files_.find(std::string(rel));
    if (it == files_.end()) return std::nullopt;
    return mv::Blob::of(it->second);
  }

 private:
  std::map<std::string, std::string> files_;
};

// Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
// deflateBound is asked after the init so that it counts that wrapper, and its size lets a single
// Z_FINISH call take the whole input. The real length has to be read from total_out before
// deflateEnd releases the stream.
std::string gzip(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string updater(int code) { return "export const APP_VERSION_CODE = " + std::to_string(code) + ";\n"; }

// ---------------------------------------------------------------- version codes

TEST(UpdateBundleCode, PatternMatchesLikeTheRegularExpression) {
  // The same pattern text is compiled by std::regex and serves as an oracle for versionCodeIn, so
  // the two ways of reading it cannot drift apart unnoticed.
  const std::regex re(mv::versionCodeRe);
  // White space is what JavaScript's \s holds among ASCII: the vertical tab
  // too (RE2 leaves it out; std::regex and the client's language keep it).
  const std::vector<std::pair<std::string, std::int64_t>> pinned = {
      {"APP_VERSION_CODE\v=\v5", 5},
      {"APP_VERSION_CODE \t\r\n\f\v= 6", 6},
      {"APP_VERSION_CODE\x1c= 7", 0},      // a separator, not white space
      {"APP_VERSION_CODE\xc2\xa0= 8", 0},  // no-break space: ASCII only
  };
  // Here the oracle is checked as well: both must give the pinned number, and a text without a
  // match counts as 0.
  for (const auto& [t, code] : pinned) {
    EXPECT_EQ(mv::versionCodeIn(t), code) << t;
    std::smatch m;
    EXPECT_EQ(std::regex_search(t, m, re) ? std::stoll(m[1]) : 0, code) << "the oracle: " << t;
  }
  const std::vector<std::string> texts = {
      "export const APP_VERSION_CODE = 55;",
      "APP_VERSION_CODE=7",
      "APP_VERSION_CODE \t\r\n= \f 12",
      "APP_VERSION_CODE = x; APP_VERSION_CODE = 9",
      "window.MY_APP_VERSION_CODE = 3",
      "APP_VERSION_CODE = ",
      "APP_VERSION_CODE == 4",
      "APP_VERSION_CODE: 4",
      "app_version_code = 4",
      "APP_VERSION_CODE = 0012",
      "",
  };
  // These texts carry no number of their own; whatever the oracle finds is expected. std::stoll
  // reads decimal, so a captured "0012" means 12, not an octal value.
  for (const auto& t : texts) {
    std::smatch m;
    std::int64_t want = std::regex_search(t, m, re) ? std::stoll(m[1]) : 0;
    EXPECT_EQ(mv::versionCodeIn(t), want) << t;
  }
  // Twenty digits exceed the largest 64-bit number, 9223372036854775807, and must give 0. The text
  // stays out of the oracle's loop because std::stoll would throw on it.
  EXPECT_EQ(mv::versionCodeIn("APP_VERSION_CODE = 99999999999999999999"), 0);
  // A long run of white space costs nothing.
  EXPECT_EQ(mv::versionCodeIn("APP_VERSION_CODE" + std::string(2'000'000, ' ') + "= 8"), 8);
}

TEST(UpdateBundleCode, SourcesInOrder) {
  // The filler is exactly as long as the scanned part, so the version line begins on the first
  // byte that is no longer looked at and the code comes out as 0.
  std::string pastFirstMiB = std::string(mv::kVersionScanBytes, '/') + updater(70);
  std::string noise;  // compresses badly, so a cut falls well after the line
  // A fixed generator, so each run gets the same bytes. The 32-bit product wraps, and the upper
  // bits choose the letter: x = 1 gives 'a', the next x is 1103527590, whose upper half 16838
  // leaves 16 modulo 26, so 'q'.
  for (std::uint32_t x = 1; noise.size() < 20000; x = x * 1103515245 + 12345) noise += static_cast<char>('a' + (x >> 16) % 26);
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::int64_t code;
  };
  // A whole, positive versionCode in version.json wins; anything else there falls through to
  // updater.js and then to updater.js.gz, and 0 means that no code was found. In the damaged case,
  // 20000 letters drawn from 26 need roughly 11,750 bytes even when packed well, so a cut at 4000
  // loses the end of the stream but leaves the version line readable.
  const std::vector<Case> cases = {
      {"version.json first", {{"version.json", R"({"versionCode": 60})"}, {"updater.js", updater(57)}}, 60},
      {"versionCode 0 falls back", {{"version.json", R"({"versionCode": 0})"}, {"updater.js", updater(57)}}, 57},
      {"versionCode as text", {{"version.json", R"({"versionCode": "60"})"}, {"updater.js", updater(57)}}, 57},
      {"versionCode not whole", {{"version.json", R"({"versionCode": 60.5})"}, {"updater.js", updater(57)}}, 57},
      {"negative versionCode", {{"version.json", R"({"versionCode": -3})"}, {"updater.js", updater(57)}}, 57},
      {"broken version.json", {{"version.json", "{versionCode: 60"}, {"updater.js", updater(57)}}, 57},
      {"version.json not an object", {{"version.json", "[60]"}, {"updater.js", updater(57)}}, 57},
      {"updater.js without the line", {{"updater.js", "export {}"}, {"updater.js.gz", gzip(updater(58))}}, 58},
      {"compressed updater", {{"updater.js.gz", gzip("// x\n" + updater(58))}}, 58},
      {"line past the first MiB", {{"updater.js.gz", gzip(pastFirstMiB)}}, 0},
      {"not gzip: read as stored", {{"updater.js.gz", updater(59)}}, 59},
      {"damaged after the line", {{"updater.js.gz", gzip(updater(61) + noise).substr(0, 4000)}}, 61},
      {"nothing", {{"index.html", "<!doctype html>"}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(mv::bundleCode(MapTree(c.files)), c.code) << c.what;
  // Pins the code of the client that is built in, so this number has to move together with that
  // client.
  EXPECT_EQ(mv::bundleCode(mv::embeddedTree()), 55);
}

// ---------------------------------------------------------------- pickWWW

class UpdatePick : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    base = fs::temp_directory_path() /
           ("morvanel-update-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder of the same name may remain from an earlier run. It is
    // removed first, because create_directories returns false for a folder that already exists and
    // the assertion would fail.
    fs::remove_all(base);
    ASSERT_TRUE(fs::create_directories(base));
#else
    char tmpl[] = "/tmp/morvanel-update-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base = tmpl;
#endif
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  // Writes a slot's page and, unless the code is 0, its updater.js. The page holds the slot's
  // name, so its text still tells where a bundle came from after the folder was renamed. Files
  // already in the slot stay, which is why tests remove the slot before they write one that must
  // lack a file.
  void bundle(const std::string& slot, int code, const std::string& index = "index.html") {
    fs::create_directories(base / slot);
    std::ofstream(base / slot / index) << "<!doctype html>" << slot;
    if (code) std::ofstream(base / slot / "updater.js") << updater(code);
  }
  std::string readIndex(const std::string& slot) {
    std::ifstream in(base / slot / "index.html");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Which tree pickWWW chose: "embedded" or the folder of a disk tree.
  std::string pick() {
    auto tree = mv::pickWWW(embedded, base.string());
    // Compared by address: serving the embedded tree means getting back the very object that was
    // passed in, not an equal one.
    if (tree.get() == &embedded) return "embedded";
    // A tree of any other kind makes the cast null and gives "?", so the test fails with a
    // readable value instead of a crash.
    auto disk = dynamic_cast<const mv::DiskTree*>(tree.get());
    return disk ? fs::path(disk->root()).filename().string() : "?";
  }
  fs::path base;
  // Code 55 is the mark the tests of pickWWW measure against: a downloaded bundle of 54 or 55
  // loses to it and one of 56 wins.
  MapTree embedded{{{"index.html", "embedded"}, {"updater.js", updater(55)}}};
};

TEST_F(UpdatePick, NothingDownloadedServesTheEmbeddedTree) { EXPECT_EQ(pick(), "embedded"); }

TEST_F(UpdatePick, NewerNextIsPromotedAndServed) {
  bundle("next", 56);
  EXPECT_EQ(pick(), "current");
  // The page still says "next", which shows that the waiting bundle itself now sits in the current
  // folder.
  EXPECT_EQ(readIndex("current"), "<!doctype html>next");
  EXPECT_FALSE(fs::exists(base / "next"));
  EXPECT_FALSE(fs::exists(base / "current.old"));

  // A later bundle replaces it; a leftover of an interrupted promotion goes.
  bundle("next", 57);
  // A filled current.old would be in the way of moving the present bundle aside, so the promotion
  // has to cope with it and leave none behind.
  bundle("current.old", 40);
  EXPECT_EQ(pick(), "current");
  EXPECT_EQ(mv::bundleCode(mv::DiskTree((base / "current").string())), 57);
  EXPECT_FALSE(fs::exists(base / "next"));
  EXPECT_FALSE(fs::exists(base / "current.old"));
}

TEST_F(UpdatePick, NextNotNewerOrWithoutPageStaysWaiting) {
  // On a tie of 57 with 57 nothing moves. The current bundle is still served, as 57 is above the
  // embedded 55.
  bundle("current", 57);
  bundle("next", 57);
  EXPECT_EQ(pick(), "current");
  EXPECT_EQ(readIndex("current"), "<!doctype html>current");
  EXPECT_TRUE(fs::exists(base / "next"));

  // Without this removal the index.html written above would remain, and the bundle of code 60
  // would have a page after all.
  fs::remove_all(base / "next");
  bundle("next", 60, "start.html");
  EXPECT_EQ(pick(), "current");
  EXPECT_EQ(readIndex("current"), "<!doctype html>current");
}

TEST_F(UpdatePick, CurrentServedOnlyWhenNewerThanEmbedded) {
  // A tie with the embedded tree goes to the embedded one.
  bundle("current", 55);
  EXPECT_EQ(pick(), "embedded");
  EXPECT_TRUE(fs::exists(base / "current"));  // kept, not served

  bundle("current", 54);
  EXPECT_EQ(pick(), "embedded");

  // A bundle with code 0 writes no updater.js, so the one with 54 has to go first or it would
  // still supply a code.
  fs::remove_all(base / "current");
  bundle("current", 0);  // no code at all
  EXPECT_EQ(pick(), "embedded");

  fs::remove_all(base / "current");
  fs::create_directories(base / "current");
  // Even the highest code does not count when the folder has no page to serve.
  std::ofstream(base / "current" / "updater.js") << updater(90);  // no page
  EXPECT_EQ(pick(), "embedded");
}

TEST_F(UpdatePick, CompressedPageCounts) {
  // Bundles may store any file compressed, the page included.
  bundle("next", 56, "index.html.gz");
  EXPECT_EQ(pick(), "current");
  // The file keeps its compressed name through the promotion. Its content is plain text here, so
  // the choice rests on the file being there, not on unpacking it.
  EXPECT_TRUE(fs::exists(base / "current" / "index.html.gz"));
}

// ---------------------------------------------------------------- downloads

TEST(UpdateFetch, AllowedAddresses) {
  const std::vector<std::string> prefixes = {"https://web.example.invalid/", "https://10-0-0-1.example.invalid:8443/"};
  struct Case {
    const char* address;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://web.example.invalid/pc/web-latest.json", true},
      {"https://10-0-0-1.example.invalid:8443/b.tar.gz", true},
      {"https://web.example.invalid/", true},
      {"https://web.example.invalid", false},
      {"https://web.example.invalid.evil.test/x", false},
      {"https://web.example.invalid:444/x", false},
      {"https://web.example.invalid@evil.test/x", false},
      {"http://web.example.invalid/x", false},
      {"HTTPS://web.example.invalid/x", false},
      {"https://10-0-0-1.example.invalid/x", false},
      {" https://web.example.invalid/x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mv::allowedAddress(c.address, prefixes), c.allowed) << c.address;

  // A prefix that is not "https://" host "/" lets nothing through.
  for (const char* bad : {"", "https://", "https:///", "http://web.example.invalid/", "https://web.example.invalid",
                          "https://user@web.example.invalid/", "https://web.example.invalid/pc/"}) {
    EXPECT_FALSE(mv::validPrefix(bad)) << bad;
    EXPECT_FALSE(mv::allowedAddress("https://web.example.invalid/pc/x", {bad})) << bad;
  }
}

TEST(UpdateFetch, RefusedBeforeAnyConnection) {
  const std::vector<std::string> prefixes = {"https://web.example.invalid/"};
  // Starts filled, to show that a refused fetch clears the output and no earlier content can be
  // taken for the answer.
  std::string out = "old";
  EXPECT_EQ(mv::fetchLimited("https://other.example.invalid/x", 10, prefixes, out), "cizí adresa");
  EXPECT_EQ(out, "");
  // An empty list of prefixes allows no address at all.
  EXPECT_EQ(mv::fetchLimited("https://web.example.invalid/x", 10, {}, out), "cizí adresa");
  // The beginning fits the prefix, so the different message shows a separate check: a line break
  // in the address could otherwise add a header to the request.
  EXPECT_EQ(mv::fetchLimited("https://web.example.invalid/a\r\nHost: evil", 10, prefixes, out), "neplatná adresa");
  // The build's own prefixes name hosts under .invalid by default.
  EXPECT_EQ(mv::fetchLimited("https://example.com/x", 10, out), "cizí adresa");
}

TEST(UpdateFetch, RedirectTargets) {
  // Has both a path and a query, so the cases can show which part of it each kind of target keeps.
  const std::string from = "https://web.example.invalid/pc/web-latest.json?x=1";
  struct Case {
    const char* location;
    const char* resolved;
  };
  // A full address is returned as it is, even with http: resolving does not judge, that is left to
  // the address rules. "//" keeps only the scheme, "/b/c" keeps the host too, "web-2.json"
  // replaces what follows the last slash of the path, and "?y=2" keeps the whole path but drops
  // "x=1".
  const std::vector<Case> cases = {
      {"https://ip.example.invalid/b", "https://ip.example.invalid/b"}, {"http://web.example.invalid/b", "http://web.example.invalid/b"},
      {"//ip.example.invalid/b", "https://ip.example.invalid/b"},       {"/b/c", "https://web.example.invalid/b/c"},
      {"web-2.json", "https://web.example.invalid/pc/web-2.json"},      {"?y=2", "https://web.example.invalid/pc/web-latest.json?y=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(mv::resolveLocation(from, c.location), c.resolved) << c.location;
}

// ---------------------------------------------------------------- manifest and log

TEST(UpdateManifest, Members) {
  mv::WebManifest m;
  // An empty result means success. The unknown member "x" is passed over, so a manifest may gain
  // members without breaking this reader.
  ASSERT_EQ(mv::parseManifest(R"({"version":"2.41.0","versionCode":56,"url":"https://h/b.tar.gz","sha256":"ab","x":[1]})", m), "");
  EXPECT_EQ(m.version, "2.41.0");
  EXPECT_EQ(m.versionCode, 56);
  EXPECT_EQ(m.url, "https://h/b.tar.gz");
  EXPECT_EQ(m.sha256, "ab");

  // The same m is used again on purpose: the 56 of the first manifest must not survive into one
  // that has no versionCode.
  ASSERT_EQ(mv::parseManifest(R"({"version":"x"})", m), "");
  EXPECT_EQ(m.versionCode, 0);  // absent: nothing is newer than that

  // Broken JSON, a top level that is no object, members of the wrong type and text after the end
  // are all errors. 18446744073709551615 is 2^64 - 1, which is valid JSON but does not fit a
  // signed 64-bit code.
  for (const char* bad : {"", "{", "[]", "56", R"({"versionCode":"56"})", R"({"versionCode":56.5})",
                          R"({"versionCode":18446744073709551615})", R"({"url":5})", R"({"sha256":true})", R"({"version":"a"} x)"}) {
    EXPECT_NE(mv::parseManifest(bad, m), "") << bad;
  }
}

TEST(UpdateLog, LineFormat) {
  // The time differs on each run, so only its shape is checked. The line break is part of the
  // returned line.
  const std::string line = mv::logLine("kontrola aktualizace: HTTP 404");
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} kontrola aktualizace: HTTP 404\n)"))) << line;
}

// ---------------------------------------------------------------- the check

std::string base64(const std::vector<std::uint8_t>& b) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each step packs three bytes into 24 bits and writes four letters of 6 bits. Bytes past the end
  // count as 0 and their letters become "=". A single byte 0x4D gives v = 0x4D0000, hence the
  // indexes 19 and 16 and the text "TQ==".
  for (std::size_t i = 0; i < b.size(); i += 3) {
    std::uint32_t v = b[i] << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < b.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < b.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Two digits make one byte, so "0aff" becomes 10 and 255. The length is halved rounding down,
// which drops an odd last digit, and std::stoi throws when a pair does not begin like a number.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// The manifest of the signature vectors (test/support/make-sig-vectors.mjs),
// signed with Ed25519 key 0 and ML-DSA-65 key 0; it announces code 56.
struct Signed {
  // The signatures are the texts a host would serve, the keys are base64 as the channel takes
  // them, and otherSig is an Ed25519 signature of a different message.
  std::string manifest, sig, mldsa, edKey, dsaKey, otherSig;
};

// The environment variable goes before the folder set at build time. When either vector file
// cannot be opened the result stays empty, and UpdateCheck's SetUp turns the empty manifest into a
// failure.
Signed signedManifest() {
  std::string dir = std::getenv("MORVANEL_SIG_VECTORS") ? std::getenv("MORVANEL_SIG_VECTORS") : "";
#ifdef MORVANEL_SIG_VECTORS
  if (dir.empty()) dir = MORVANEL_SIG_VECTORS;
#endif
  Signed s;
  auto load = [&](const char* file) {
    std::ifstream in(dir + "/" + file);
    // A file that cannot be opened becomes a null value, while one that opens but does not parse
    // throws.
    return in ? nlohmann::json::parse(in) : nlohmann::json();
  };
  auto ed = load("ed25519.json"), dsa = load("mldsa65.json");
  if (ed.is_null() || dsa.is_null()) return s;
  for (const auto& v : ed["valid"]) {
    if (v["name"] == "key 0, manifest") {
      // A signature covers exact bytes, so the manifest is taken from the vector's hex and never
      // written out again from parsed JSON.
      auto msg = fromHex(v["msg"]);
      s.manifest.assign(msg.begin(), msg.end());
      s.sig = v["sigFile"];
      s.edKey = base64(fromHex(v["pk"]));
    }
    if (v["name"] == "key 0, one byte") s.otherSig = v["sigFile"];
  }
  for (const auto& v : dsa["valid"]) {
    if (v["name"] == "key 0, manifest") {
      s.mldsa = v["sigFile"];
      s.dsaKey = base64(fromHex(v["pk"]));
    }
  }
  return s;
}

// Runs the whole check without a network. The channel keeps its files in the "web" folder under
// the temporary base, and its fetch function answers from the files map while noting each path and
// limit. A test alters the map or the channel, calls checkForUpdate, and then looks at the
// returned line, the fetches made and what lies on disk.
class UpdateCheck : public UpdatePick {
 protected:
  void SetUp() override {
    // Has to come first: reset() builds the channel's folder from the base that this call creates.
    UpdatePick::SetUp();
    s = signedManifest();
    ASSERT_FALSE(s.manifest.empty()) << "no signature vectors (node test/support/make-sig-vectors.mjs <folder>)";
    reset();
  }
  // The host serves a manifest with both signatures; nothing downloaded yet.
  void reset() {
    std::error_code ec;
    fs::remove_all(base / "web", ec);
    // The limits are left alone here, so they gather over all the cases of a table and can be
    // checked once at its end.
    fetched.clear();
    // The bundle is not among the files, so fetching it ends in HTTP 404 until a case adds it.
    files = {{"/pc/web-latest.json", s.manifest}, {"/pc/web-latest.json.sig", s.sig}, {"/pc/web-latest.json.mldsa", s.mldsa}};
    channel.base = (base / "web").string();
    channel.host = "https://web.morvanel.invalid";
    channel.ed25519Key = s.edKey;
    channel.mldsaKey = s.dsaKey;
    // The function holds this object and not a copy of the map, so files changed after reset() are
    // what the check gets.
    channel.fetch = [this](const std::string& address, std::uint64_t limit, std::string& out) -> mv::Error {
      std::string path = address.substr(address.find('/', 8));
      // Noted before the lookup, so a fetch that ends in 404 is counted too.
      fetched.push_back(path);
      limits[path] = limit;
      auto it = files.find(path);
      if (it == files.end()) return "HTTP 404";
      out = it->second;
      return {};
    };
  }
  std::string logText() {
    std::ifstream in(base / "web" / "update.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 public:  // the cases of a table change these
  // Public because the functions in a test's table take an UpdateCheck&. The test's own class is
  // derived from it, and C++ does not let a derived class reach protected members through a
  // reference to its base.
  Signed s;
  std::map<std::string, std::string> files;
  std::vector<std::string> fetched;
  std::map<std::string, std::uint64_t> limits;
  mv::UpdateChannel channel;
};

TEST_F(UpdateCheck, RefusalsInOrder) {
  struct Case {
    const char* what;
    std::function<void(UpdateCheck&)> change;
    const char* line;
    // The number of fetches shows where the check stopped: 1 at the manifest, 2 at the Ed25519
    // signature, 3 at the ML-DSA signature, 4 at the bundle. A refused signature must end the
    // check before anything further is downloaded.
    std::size_t fetches;
  };
  const std::vector<Case> cases = {
      {"no manifest", [](UpdateCheck& t) { t.files.erase("/pc/web-latest.json"); }, "kontrola aktualizace: HTTP 404", 1},
      {"no Ed25519 signature", [](UpdateCheck& t) { t.files.erase("/pc/web-latest.json.sig"); }, "kontrola aktualizace: HTTP 404", 2},
      {"Ed25519 signature of other bytes", [](UpdateCheck& t) { t.files["/pc/web-latest.json.sig"] = t.s.otherSig; },
       "kontrola aktualizace: podpis aktualizace NEPLATÍ", 2},
      {"no Ed25519 key built in", [](UpdateCheck& t) { t.channel.ed25519Key = ""; }, "kontrola aktualizace: podpis aktualizace NEPLATÍ", 2},
      {"manifest changed after signing", [](UpdateCheck& t) { t.files["/pc/web-latest.json"] += " "; },
       "kontrola aktualizace: podpis aktualizace NEPLATÍ", 2},
      {"no ML-DSA signature", [](UpdateCheck& t) { t.files.erase("/pc/web-latest.json.mldsa"); }, "kontrola aktualizace: HTTP 404", 3},
      {"ML-DSA signature damaged",
       [](UpdateCheck& t) {
         auto& f = t.files["/pc/web-latest.json.mldsa"];
         // Picks a letter that differs from the present one, so the signature really changes while
         // its length stays the same.
         f[100] = f[100] == 'A' ? 'B' : 'A';
       },
       "kontrola aktualizace: postkvantový podpis aktualizace NEPLATÍ", 3},
      {"ML-DSA key of the wrong length", [](UpdateCheck& t) { t.channel.mldsaKey = t.s.edKey; },
       "kontrola aktualizace: postkvantový podpis aktualizace NEPLATÍ", 3},
      {"bundle differs from its checksum", [](UpdateCheck& t) { t.files["/pc/web-2.41.0.tar.gz"] = "not the bundle"; },
       "kontrola aktualizace: kontrolní součet nesedí", 4},
  };
  for (const auto& c : cases) {
    // Each case starts from a complete, correctly signed host and an empty folder, so its single
    // change is the only cause of the refusal.
    reset();
    c.change(*this);
    EXPECT_EQ(mv::checkForUpdate(embedded, channel), c.line) << c.what;
    EXPECT_EQ(fetched.size(), c.fetches) << c.what;
    // A refusal must leave neither a half-unpacked bundle nor a waiting one, since the next choice
    // of the served tree could promote the latter.
    EXPECT_FALSE(fs::exists(base / "web" / "staging")) << c.what;
    EXPECT_FALSE(fs::exists(base / "web" / "next")) << c.what;
  }
  // Each file has its own limit, so a host cannot send an endless answer in place of a small one.
  // The bundle's is 400 * 1024 * 1024 = 419430400, and it is known here only because the last case
  // got as far as fetching the bundle.
  EXPECT_EQ(limits["/pc/web-latest.json"], 8192u);
  EXPECT_EQ(limits["/pc/web-latest.json.sig"], 1024u);
  EXPECT_EQ(limits["/pc/web-latest.json.mldsa"], 8192u);
  EXPECT_EQ(limits["/pc/web-2.41.0.tar.gz"], 419430400u);
}

TEST(UpdateSwitch, OnlyExactlyOneSwitchesTheCheckOff) {
  // A null pointer stands for a variable that is not set. The comparison is with the exact text,
  // so "01" or a "1" with a space beside it leaves the check on.
  const std::vector<std::pair<const char*, bool>> cases = {
      {nullptr, true}, {"1", false}, {"", true}, {"true", true}, {"0", true}, {"01", true}, {"1 ", true}, {" 1", true}, {"yes", true},
  };
  for (const auto& [value, wanted] : cases) EXPECT_EQ(mv::updateCheckWanted(value), wanted) << (value ? value : "(unset)");
}

TEST_F(UpdateCheck, NothingNewerFetchesNoBundleAndLogsNothing) {
  // The manifest announces 56: a served tree or a waiting bundle of 56 wins.
  EXPECT_EQ(mv::checkForUpdate(MapTree({{"updater.js", updater(56)}}), channel), "");
  // This time the served tree has only 55, below the announced 56, so it is the waiting bundle
  // alone that makes the download needless.
  bundle("web/next", 56);
  EXPECT_EQ(mv::checkForUpdate(embedded, channel), "");
  // Two runs of three fetches each: the manifest and its two signatures. Fetching a bundle would
  // have added a fourth to a run.
  EXPECT_EQ(fetched.size(), 6u);
  EXPECT_FALSE(fs::exists(base / "web" / "update.log"));
}

TEST_F(UpdateCheck, EachStopAppendsOneLine) {
  files.erase("/pc/web-latest.json.mldsa");
  mv::checkForUpdate(embedded, channel);
  mv::checkForUpdate(embedded, channel);
  // The pattern has to match the whole log, so the second run must add its line after the first
  // and write nothing else. reset() removed the folder, so the check also has to create it for the
  // log.
  EXPECT_TRUE(std::regex_match(logText(), std::regex(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d kontrola aktualizace: HTTP 404\n){2})")))
      << logText();
}

}  // namespace
