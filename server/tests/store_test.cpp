// One table of store cases, run on SQLite and on a real PostgreSQL that the
// test starts in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "store.h"
#include "tests/postgres_fixture.h"

namespace fs = std::filesystem;
using namespace svc;

namespace {

// Holds both Store backends to the same behaviour: each StoreTest case runs once for "sqlite" and
// once for "postgres", on an empty store opened by SetUp, and two separate tests look at SQLite's
// own files. A test may call open() again to get a second connection to the same data, which shows
// what was really stored and how writers on different connections meet. Times and cutoffs are
// plain numbers passed into the store, so expiry is tested without waiting. If PostgreSQL cannot
// be started, its cases are skipped.
const std::string kA(64, 'a');
const std::string kB(64, 'b');
std::string rid(char c) { return std::string(32, c); }

struct Backend {
  std::string name;
  // Opens a fresh, empty store; a second call gives another connection to
  // the same data (another process, as far as the store can tell).
  std::function<std::unique_ptr<Store>(bool again)> open;
};

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres") {
      pg_ = PostgresFixture::shared();
      // The skip returns from SetUp at once, so store_ stays null and dir_ empty; TearDown still
      // runs and has to cope with both.
      if (!pg_->error().empty()) GTEST_SKIP() << pg_->error();
      db_ = pg_->freshDatabase();
    } else {
      dir_ = fs::temp_directory_path() / ("store-test-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
      fs::remove_all(dir_);
      // The name of a parameterised test ends in a slash and the parameter, as in
      // "PairingAnswersOnceAndExpires/sqlite", so there are two folder levels to make.
      fs::create_directories(dir_);
    }
    store_ = open();
  }
  void TearDown() override {
    store_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::unique_ptr<Store> open() {
    std::string err;
    auto s = GetParam() == "postgres" ? openPostgresStore(db_, err) : openSqliteStore((dir_ / "s.sqlite3").string(), err);
    // ASSERT_TRUE works only in functions that return void, so a failed open is recorded here and
    // the null pointer is still returned.
    EXPECT_TRUE(s) << err;
    return s;
  }
  static GalleryItem item(const std::string& id, const std::string& owner, const std::string& title,
                          const std::string& status, std::int64_t created) {
    GalleryItem it;
    it.id = id;
    it.owner = owner;
    it.title = title;
    it.author = "Anonym";
    it.tags = "[]";
    it.license = "CC0-1.0";
    it.status = status;
    it.createdAt = created;
    it.parts = 1;
    return it;
  }

  PostgresFixture* pg_ = nullptr;
  std::string db_;
  fs::path dir_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, RecordsCarryRevisionsAndDeletions) {
  Store& s = *store_;
  EXPECT_TRUE(s.createSpace(kA, 1));
  EXPECT_FALSE(s.createSpace(kA, 2));
  EXPECT_TRUE(s.spaceExists(kA));
  EXPECT_FALSE(s.spaceExists(kB));
  std::int64_t rev = 0;
  EXPECT_EQ(s.push(kB, 0, {}, {}, rev), PushResult::noSpace);
  ASSERT_EQ(s.push(kA, 0, {{rid('1'), "b1"}, {rid('2'), "b2"}}, {}, rev), PushResult::ok);
  EXPECT_EQ(rev, 1);
  ASSERT_EQ(s.push(kA, 1, {{rid('3'), "b3"}}, {rid('1')}, rev), PushResult::ok);
  EXPECT_EQ(rev, 2);
  // The space is already at revision 2, so a push based on 1 is refused whole: "late" must not
  // show up in any list below.
  EXPECT_EQ(s.push(kA, 1, {{rid('4'), "late"}}, {}, rev), PushResult::conflict);

  struct Case {
    std::int64_t since;
    std::vector<std::pair<std::string, std::optional<std::string>>> want;
    bool full;
  };
  // Asking from 0 gives a full list, where a deleted record is simply absent. Asking from a later
  // revision gives only the differences, so a deletion has to appear as a null value for the
  // reader to drop its copy.
  const Case cases[] = {
      {0, {{rid('2'), "b2"}, {rid('3'), "b3"}}, true},           // live records only
      {1, {{rid('1'), std::nullopt}, {rid('3'), "b3"}}, false},  // stamped after 1, deletion as null
      {2, {}, false},
      {7, {}, false},  // past the revision
  };
  for (const auto& c : cases) {
    RecordChanges ch;
    ASSERT_TRUE(s.changes(kA, c.since, ch));
    // The order of the changes is not part of what is tested, so they are sorted before the
    // comparison.
    std::sort(ch.changes.begin(), ch.changes.end());
    EXPECT_EQ(ch.rev, 2) << c.since;
    EXPECT_EQ(ch.changes, c.want) << c.since;
    EXPECT_EQ(ch.full, c.full) << c.since;
  }
  RecordChanges none;
  EXPECT_FALSE(s.changes(kB, 0, none));
}

TEST_P(StoreTest, ExactlyOneOfRacingPushesWinsAcrossConnections) {
  ASSERT_TRUE(store_->createSpace(kA, 1));
  auto second = open();
  std::atomic<int> wins{0}, conflicts{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&, i] {
      // Ten threads share each connection, so a store must cope with several threads at once as
      // well as with a second connection.
      Store& s = i % 2 ? *second : *store_;
      std::int64_t rev = 0;
      // The ids 'A' to 'T' all differ, so the pushes clash only over the revision: all claim base
      // 0, the first to land makes it 1, and the other 19 are too late.
      auto r = s.push(kA, 0, {{rid(static_cast<char>('A' + i)), "x"}}, {}, rev);
      (r == PushResult::ok ? wins : conflicts)++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(conflicts, 19);
  RecordChanges ch;
  ASSERT_TRUE(second->changes(kA, 0, ch));
  EXPECT_EQ(ch.rev, 1);
  EXPECT_EQ(ch.changes.size(), 1u);
}

TEST_P(StoreTest, PairingAnswersOnceAndExpires) {
  Store& s = *store_;
  s.createSpace(kA, 0);
  s.createPair("p1", 1000);
  s.createPair("p2", 1000);
  std::string pk, blob;
  EXPECT_EQ(s.readPair("p1", 10, pk, blob), PairState::pending);
  EXPECT_EQ(s.readPair("nope", 10, pk, blob), PairState::unknown);
  EXPECT_EQ(s.answerPair("p1", 10, kA, "pk", "blob"), PairAnswer::ok);
  // A second answer is refused and must not overwrite the first, which the read below still
  // returns.
  EXPECT_EQ(s.answerPair("p1", 11, kA, "pk2", "blob2"), PairAnswer::taken);
  ASSERT_EQ(s.readPair("p1", 12, pk, blob), PairState::answered);
  EXPECT_EQ(pk, "pk");
  EXPECT_EQ(blob, "blob");
  // The pair was made with expiry 1000, and at exactly that time it already counts as unknown,
  // answered or not.
  EXPECT_EQ(s.readPair("p1", 1000, pk, blob), PairState::unknown);  // expired
  EXPECT_EQ(s.answerPair("p2", 1000, kA, "pk", "blob"), PairAnswer::unknown);
  s.sweep(1000, 0);
  auto again = open();  // the rows are gone, not only hidden
  // Time 0 lies before the expiry, so a row that was still there would be found. Unknown therefore
  // means that sweep deleted it.
  EXPECT_EQ(again->readPair("p1", 0, pk, blob), PairState::unknown);
}

TEST_P(StoreTest, ShareLinksLastSixtyDays) {
  Store& s = *store_;
  s.createSpace(kA, 0);
  s.createShare("s1", kA, "blob", 100);
  // The second argument is the oldest creation time still accepted, not the present time. The link
  // was made at 100, so a cutoff of 100 finds it and 101 does not.
  EXPECT_EQ(s.readShare("s1", 100), std::optional<std::string>("blob"));
  EXPECT_EQ(s.readShare("s1", 101), std::nullopt);
  s.sweep(0, 101);
  // A cutoff of 0 would accept the link if its row still existed, so this checks the deletion by
  // sweep.
  EXPECT_EQ(s.readShare("s1", 0), std::nullopt);
}

TEST_P(StoreTest, GallerySearchPagingSortingAndModeration) {
  Store& s = *store_;
  s.createSpace(kA, 0);
  s.createSpace(kB, 0);
  for (int i = 0; i < 30; ++i) {
    s.addItem(item("g" + std::to_string(100 + i), kA, "Box " + std::to_string(i), "public", 1000 + i),
              "box " + std::to_string(i), "{}", "jpg");
  }
  // The search text holds %, _ and a quote, which have a meaning of their own in SQL. With the 30
  // boxes this makes 31 public items, hence pages of 24 and 7.
  s.addItem(item("pct", kB, "100% krabicka", "public", 5), "100% krabicka zluta's_x", "{}", "jpg");
  s.addItem(item("pend", kB, "Tajna krabicka", "pending", 6), "tajna krabicka", "{}", "jpg");

  bool more = false;
  GalleryQuery q;
  auto page0 = s.listPublic(q, more);
  EXPECT_EQ(page0.size(), 24u);
  EXPECT_TRUE(more);
  EXPECT_EQ(page0.front().id, "g129");  // newest first
  q.offset = 24;
  auto page1 = s.listPublic(q, more);
  EXPECT_EQ(page1.size(), 7u);
  EXPECT_FALSE(more);

  struct Search {
    std::vector<std::string> words;
    std::vector<std::string> ids;
  };
  // Words are matched literally. If % or _ acted as LIKE wildcards, "%", "_" and "%%" would match
  // every public item instead of one, one and none.
  const Search searches[] = {
      {{"krabicka"}, {"pct"}},  // the pending one stays hidden
      {{"%"}, {"pct"}},
      {{"_"}, {"pct"}},
      {{"'"}, {"pct"}},
      {{"100%", "zluta"}, {"pct"}},
      {{"box", "zluta"}, {}},  // every word must occur
      {{"%%"}, {}},
  };
  for (const auto& c : searches) {
    GalleryQuery sq;
    sq.words = c.words;
    std::vector<std::string> got;
    for (auto& it : s.listPublic(sq, more)) got.push_back(it.id);
    EXPECT_EQ(got, c.ids) << c.words.front();
  }

  std::int64_t likes = 0;
  bool liked = false;
  s.toggleLike("g100", kA, likes, liked);
  EXPECT_TRUE(liked);
  s.toggleLike("g100", kB, likes, liked);
  EXPECT_EQ(likes, 2);
  // The same space liking again takes its like back; the flag tells the state after the call, and
  // the count falls from 2 to 1.
  s.toggleLike("g100", kB, likes, liked);
  EXPECT_FALSE(liked);
  EXPECT_EQ(likes, 1);
  s.countDownload("g101");
  s.countDownload("g101");
  GalleryQuery byLikes;
  byLikes.sort = "likes";
  EXPECT_EQ(s.listPublic(byLikes, more).front().id, "g100");
  GalleryQuery popular;
  popular.sort = "popular";
  // Two downloads must rank g101 above g100, which has one like and no downloads.
  EXPECT_EQ(s.listPublic(popular, more).front().id, "g101");
  EXPECT_EQ(s.item("g101")->downloads, 2);

  s.report("pct", "10.0.0.1");
  s.report("pct", "10.0.0.1");
  s.report("pct", "10.0.0.2");
  // Reports count once per address: three calls from two addresses give 2.
  EXPECT_EQ(s.item("pct")->reports, 2);

  // An owner's list includes the pending item, which the public list hides.
  EXPECT_EQ(s.listOwned(kB).size(), 2u);
  EXPECT_EQ(s.listStatus("pending").size(), 1u);
  EXPECT_TRUE(s.setStatus("pend", "public"));
  EXPECT_FALSE(s.setStatus("nope", "public"));
  EXPECT_EQ(s.item("pend")->status, "public");
  EXPECT_FALSE(s.deleteItem("pend", kA));  // not the owner
  EXPECT_TRUE(s.deleteItem("pend", kB));
  EXPECT_FALSE(s.item("pend"));
  EXPECT_EQ(s.thumb("pct"), std::optional<std::string>("jpg"));
}

TEST_P(StoreTest, DeletingASpaceTakesEverythingItOwns) {
  Store& s = *store_;
  s.createSpace(kA, 0);
  s.createSpace(kB, 0);
  std::int64_t rev = 0;
  s.push(kA, 0, {{rid('1'), "mine"}}, {}, rev);
  // The same record id is used in both spaces, so a deletion that looked only at the id would also
  // take this one.
  s.push(kB, 0, {{rid('1'), "theirs"}}, {}, rev);
  s.createShare("sa", kA, "blob", 0);
  s.createPair("pa", 1000);
  s.answerPair("pa", 0, kA, "pk", "blob");
  s.addItem(item("ga", kA, "Mine", "public", 1), "mine", "{}", "jpg");
  s.addItem(item("gb", kB, "Theirs", "public", 1), "theirs", "{}", "jpg");
  std::int64_t likes = 0;
  bool liked = false;
  // Likes go both ways: kA's like on a foreign item must vanish with kA, and kB's like must not
  // keep kA's item from being deleted.
  s.toggleLike("gb", kA, likes, liked);
  s.toggleLike("ga", kB, likes, liked);

  EXPECT_TRUE(s.deleteSpace(kA));
  EXPECT_FALSE(s.deleteSpace(kA));
  EXPECT_FALSE(s.spaceExists(kA));
  EXPECT_EQ(s.readShare("sa", 0), std::nullopt);
  std::string pk, blob;
  EXPECT_EQ(s.readPair("pa", 0, pk, blob), PairState::unknown);
  EXPECT_FALSE(s.item("ga"));
  EXPECT_EQ(s.item("gb")->likes, 0);
  RecordChanges ch;
  ASSERT_TRUE(s.changes(kB, 0, ch));
  EXPECT_EQ(ch.changes.size(), 1u);
  EXPECT_TRUE(s.createSpace(kA, 5));  // a new, empty space
  // ch still holds kB's record from the call above, so the list is empty only if changes()
  // replaces the old content.
  ASSERT_TRUE(s.changes(kA, 0, ch));
  EXPECT_TRUE(ch.changes.empty());
}

TEST_P(StoreTest, TelemetryAndReportsAreKept) {
  store_->addTelemetry("{\"events\":[]}", 1);
  std::int64_t a = store_->addReport("{\"text\":\"one\"}", 1);
  std::int64_t b = store_->addReport("{\"text\":\"two\"}", 2);
  EXPECT_GT(a, 0);
  // Report ids are positive and follow one another without a gap.
  EXPECT_EQ(b, a + 1);
}

// The parameter is also the test's name suffix, where GoogleTest allows only letters, digits and
// underscores. SetUp and open() compare it with "postgres" and take any other value as SQLite.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// SQLite only: the files of the data folder keep no byte of a deleted space.
TEST(SqliteStore, DeletedSpaceLeavesNoBytesInAnyFile) {
  fs::path dir = fs::temp_directory_path() / ("store-bytes-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string marker = "Zk4uQ2VjcmV0TWFya2VyT2ZUaGVTcGFjZQ";  // Base64-looking, unique
  std::string err;
  auto s = openSqliteStore((dir / "s.sqlite3").string(), err);
  ASSERT_TRUE(s) << err;
  s->createSpace(kA, 0);
  std::int64_t rev = 0;
  std::string big;
  // 300 copies of 34 characters make a value of 10,200 bytes.
  for (int i = 0; i < 300; ++i) big += marker;  // spills into overflow pages
  s->push(kA, 0, {{rid('1'), big}, {rid('2'), marker}}, {}, rev);
  s->createShare("share-marker", kA, marker + "share", 0);
  GalleryItem it;
  it.id = "gal-marker";
  it.owner = kA;
  it.title = marker + "title";
  it.author = "a";
  it.tags = "[]";
  it.license = "CC0-1.0";
  it.status = "public";
  s->addItem(it, marker + "search", marker + "project", marker + "thumb");
  // Reads every file in the folder, so a journal or write-ahead log beside the database counts
  // too, and looks for the id of the space as well as the marker.
  auto scan = [&]() {
    std::vector<std::string> hits;
    for (auto& f : fs::directory_iterator(dir)) {
      std::ifstream in(f.path(), std::ios::binary);
      std::stringstream data;
      data << in.rdbuf();
      if (data.str().find(marker) != std::string::npos || data.str().find(kA) != std::string::npos) {
        hits.push_back(f.path().filename().string());
      }
    }
    return hits;
  };
  // Shows that the scan does find the data while it exists; without this an empty result after the
  // deletion would prove nothing.
  EXPECT_FALSE(scan().empty());
  ASSERT_TRUE(s->deleteSpace(kA));
  // The store is still open here, so the bytes must be gone when deleteSpace returns, not only
  // after closing.
  EXPECT_EQ(scan(), std::vector<std::string>{});
  s.reset();
  fs::remove_all(dir);
}

TEST(SqliteStore, ReopensAnExistingFileWithItsData) {
  fs::path dir = fs::temp_directory_path() / ("store-reopen-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string err;
  {
    // The inner block closes the first store, so the second open reads what is on disk.
    auto s = openSqliteStore((dir / "s.sqlite3").string(), err);
    ASSERT_TRUE(s) << err;
    s->createSpace(kA, 0);
  }
  auto s = openSqliteStore((dir / "s.sqlite3").string(), err);
  ASSERT_TRUE(s) << err;
  EXPECT_TRUE(s->spaceExists(kA));
  s.reset();
  {
    // The block ends the stream, so the text is written out before SQLite opens the file.
    std::ofstream bad(dir / "bad.sqlite3");
    bad << "not a database, just text that is long enough to be read as a header of some kind";
  }
  // A file that is not a database gives a null store and a reason in err.
  EXPECT_FALSE(openSqliteStore((dir / "bad.sqlite3").string(), err));
  EXPECT_FALSE(err.empty());
  fs::remove_all(dir);
}

}  // namespace
