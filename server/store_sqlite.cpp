// The store on SQLite: one file in the data folder, write-ahead log,
// deleted content overwritten, every statement with bound parameters.
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <unordered_map>

#include <sqlite3.h>

#include "store.h"
#include "store_sql.h"

namespace svc {

namespace {

// The schema, one step per version; a store is upgraded in place.
const char* const kSchema[] = {
    R"sql(
CREATE TABLE spaces(space TEXT PRIMARY KEY, rev INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE records(space TEXT NOT NULL, id TEXT NOT NULL, blob TEXT, rev INTEGER NOT NULL,
                     PRIMARY KEY(space, id)) WITHOUT ROWID;
CREATE INDEX records_by_rev ON records(space, rev);
CREATE TABLE pairs(id TEXT PRIMARY KEY, expires INTEGER NOT NULL, space TEXT, pk TEXT, blob TEXT) WITHOUT ROWID;
CREATE TABLE shares(id TEXT PRIMARY KEY, space TEXT NOT NULL, blob TEXT NOT NULL, created INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX shares_by_space ON shares(space);
CREATE TABLE gallery(id TEXT PRIMARY KEY, owner TEXT NOT NULL, title TEXT NOT NULL, author TEXT NOT NULL,
                     description TEXT NOT NULL, tags TEXT NOT NULL, license TEXT NOT NULL, status TEXT NOT NULL,
                     created INTEGER NOT NULL, parts INTEGER NOT NULL, downloads INTEGER NOT NULL DEFAULT 0,
                     search TEXT NOT NULL, project TEXT NOT NULL, thumb BLOB NOT NULL) WITHOUT ROWID;
CREATE INDEX gallery_by_owner ON gallery(owner);
CREATE TABLE likes(item TEXT NOT NULL, space TEXT NOT NULL, PRIMARY KEY(item, space)) WITHOUT ROWID;
CREATE INDEX likes_by_space ON likes(space);
CREATE TABLE gallery_reports(item TEXT NOT NULL, address TEXT NOT NULL, PRIMARY KEY(item, address)) WITHOUT ROWID;
CREATE TABLE telemetry(id INTEGER PRIMARY KEY, at INTEGER NOT NULL, batch TEXT NOT NULL);
CREATE TABLE reports(id INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL, report TEXT NOT NULL);
)sql",
};

using Failure = StoreFailure;

// Runs the Store interface on one SQLite connection that its methods share under mu_. Pushes and
// space lookups come through inTurn, which lines them up and takes mu_ for each; the other calls
// lock it directly. Query borrows a prepared statement from cache_ and hands it back reset, and
// Txn rolls back on early returns and exceptions. The private helpers rev and readItems expect the
// lock to be held already, while column takes it itself.
class SqliteStore : public Store {
 public:
  explicit SqliteStore(sqlite3* db) : db_(db) {}
  ~SqliteStore() override {
    // Statements go before the connection: sqlite3_close refuses to close while prepared
    // statements are left.
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  // Must run before the store is shared, as it works without mu_. The upgrade is one transaction,
  // so tables and version number change together or not at all.
  void setUp() {
    // First of all: another process (one that is ending) may still be
    // writing, and even the pragmas wait for it.
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode=WAL");
    // With a write-ahead log, FULL syncs the log at each commit, so a committed change survives a
    // power cut.
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA secure_delete=ON");
    exec("PRAGMA foreign_keys=ON");
    // Takes the write lock before the version is read. A second process starting at the same time
    // waits here and then reads the version the first one left.
    exec("BEGIN IMMEDIATE");
    try {
      int version = 0;
      {
        // The inner scope ends this query before the schema steps and the COMMIT, so it is no
        // longer reading by then. A new database reports version 0.
        Query q(*this, "PRAGMA user_version");
        if (q.step()) version = q.integer(0);
      }
      const int latest = static_cast<int>(std::size(kSchema));
      if (version > latest) throw Failure("newer schema");
      // The version counts the steps done and is the index of the next: from version 0 to latest 1
      // only kSchema[0] runs.
      for (int v = version; v < latest; ++v) exec(kSchema[v]);
      exec("PRAGMA user_version=" + std::to_string(latest));
      exec("COMMIT");
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
  }

  bool createSpace(const std::string& space, std::int64_t now) override {
    Lock lock(mu_);
    Query q(*this, "INSERT INTO spaces(space, rev, created) VALUES(?1, 0, ?2) ON CONFLICT DO NOTHING");
    q.bind(1, space).bind(2, now).run();
    // An existing space makes the insert do nothing and the count 0. The count belongs to the
    // connection's latest write, so it must be read before mu_ is released.
    return sqlite3_changes(db_) == 1;
  }

  bool spaceExists(const std::string& space) override {
    bool found = false;
    // The lambda may run on another thread, yet can refer to found because inTurn returns only
    // after it has run.
    inTurn([&] { found = rev(space).has_value(); });
    return found;
  }

  bool changes(const std::string& space, std::int64_t since, RecordChanges& out) override {
    Lock lock(mu_);
    // One read transaction around both queries, so that the revision and the records come from the
    // same state even if another process writes in between.
    Txn txn(*this, "BEGIN");
    auto current = rev(space);
    if (!current) return false;
    out = {};
    out.rev = *current;
    // A caller ahead of the store gets the current revision, no changes and full false.
    if (since > *current) return true;
    // A first sync from 0 leaves deletions out; a later one needs them. With since 4, rows stamped
    // 5 and up are returned, a NULL blob marking a deleted id.
    Query q(*this, since == 0 ? "SELECT id, blob FROM records WHERE space = ?1 AND blob IS NOT NULL"
                              : "SELECT id, blob FROM records WHERE space = ?1 AND rev > ?2");
    q.bind(1, space);
    // The statement for 0 has no second parameter, and binding one would fail with a range error.
    if (since > 0) q.bind(2, since);
    while (q.step()) {
      if (q.isNull(1)) out.changes.emplace_back(q.text(0), std::nullopt);
      else out.changes.emplace_back(q.text(0), q.text(1));
    }
    out.full = since == 0;
    txn.commit();
    return true;
  }

  PushResult push(const std::string& space, std::int64_t baseRev,
                  const std::vector<std::pair<std::string, std::string>>& put, const std::vector<std::string>& del,
                  std::int64_t& newRev) override {
    PushResult result = PushResult::noSpace;
    inTurn([&] { result = pushNow(space, baseRev, put, del, newRev); });
    return result;
  }

  // Does the work of push and must be called with mu_ held, which inTurn sees to. Locking here
  // again would deadlock, as the mutex is not recursive.
  PushResult pushNow(const std::string& space, std::int64_t baseRev,
                     const std::vector<std::pair<std::string, std::string>>& put, const std::vector<std::string>& del,
                     std::int64_t& newRev) {
    // The write lock is taken before the revision is read, so no other process can move it between
    // the check and the update. Of two pushes from revision 5, the first makes it 6 and the second
    // gets conflict.
    Txn txn(*this, "BEGIN IMMEDIATE");
    auto current = rev(space);
    if (!current) return PushResult::noSpace;
    if (*current != baseRev) return PushResult::conflict;
    newRev = *current + 1;
    const char* upsert =
        "INSERT INTO records(space, id, blob, rev) VALUES(?1, ?2, ?3, ?4)"
        " ON CONFLICT(space, id) DO UPDATE SET blob = excluded.blob, rev = excluded.rev";
    // Each round borrows the same cached statement, and the end of the round resets it for the
    // next.
    for (const auto& [id, blob] : put) {
      Query q(*this, upsert);
      q.bind(1, space).bind(2, id).bind(3, blob).bind(4, newRev).run();
    }
    // Deletions follow the puts, so an id in both lists ends up deleted. The row stays with a NULL
    // blob and the new revision, for changes to report.
    for (const auto& id : del) {
      Query q(*this, upsert);
      q.bind(1, space).bind(2, id).bindNull(3).bind(4, newRev).run();
    }
    // Also runs when both lists are empty, so an accepted push raises the revision in any case.
    Query(*this, "UPDATE spaces SET rev = ?2 WHERE space = ?1").bind(1, space).bind(2, newRev).run();
    txn.commit();
    return PushResult::ok;
  }

  bool deleteSpace(const std::string& space) override {
    Lock lock(mu_);
    {
      // The block ends the transaction before the checkpoint below, which cannot run inside one. A
      // missing space returns from within and skips the checkpoint.
      Txn txn(*this, "BEGIN IMMEDIATE");
      if (!rev(space)) return false;
      Query(*this, "DELETE FROM records WHERE space = ?1").bind(1, space).run();
      Query(*this, "DELETE FROM shares WHERE space = ?1").bind(1, space).run();
      Query(*this, "DELETE FROM pairs WHERE space = ?1").bind(1, space).run();
      // Finds the space's items through the gallery table, so this and the reports must be deleted
      // before the gallery rows.
      Query(*this, "DELETE FROM likes WHERE space = ?1 OR item IN (SELECT id FROM gallery WHERE owner = ?1)")
          .bind(1, space)
          .run();
      Query(*this, "DELETE FROM gallery_reports WHERE item IN (SELECT id FROM gallery WHERE owner = ?1)")
          .bind(1, space)
          .run();
      Query(*this, "DELETE FROM gallery WHERE owner = ?1").bind(1, space).run();
      Query(*this, "DELETE FROM spaces WHERE space = ?1").bind(1, space).run();
      txn.commit();
    }
    // The log still holds the pages as they were: fold them into the
    // database (where the deleted content is already overwritten) and cut
    // the log to nothing.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
  }

  void createPair(const std::string& id, std::int64_t expiresAt) override {
    Lock lock(mu_);
    Query(*this, "INSERT INTO pairs(id, expires) VALUES(?1, ?2)").bind(1, id).bind(2, expiresAt).run();
  }

  PairState readPair(const std::string& id, std::int64_t now, std::string& pk, std::string& blob) override {
    Lock lock(mu_);
    // The comparison is strict: a pairing with expires 1000 is found at 999 and gone at 1000, the
    // same moment from which sweep deletes it.
    Query q(*this, "SELECT pk, blob FROM pairs WHERE id = ?1 AND expires > ?2");
    q.bind(1, id).bind(2, now);
    if (!q.step()) return PairState::unknown;
    // pk stays NULL until answerPair fills it, so NULL means that the pairing still waits.
    if (q.isNull(0)) return PairState::pending;
    pk = q.text(0);
    blob = q.text(1);
    return PairState::answered;
  }

  PairAnswer answerPair(const std::string& id, std::int64_t now, const std::string& space, const std::string& pk,
                        const std::string& blob) override {
    Lock lock(mu_);
    // Holding the write lock from the start keeps other processes from answering between the check
    // and the update, so the UPDATE can go by id alone.
    Txn txn(*this, "BEGIN IMMEDIATE");
    Query q(*this, "SELECT pk IS NOT NULL FROM pairs WHERE id = ?1 AND expires > ?2");
    q.bind(1, id).bind(2, now);
    if (!q.step()) return PairAnswer::unknown;
    if (q.integer(0)) return PairAnswer::taken;
    // The query still stands on its row; ending it here keeps a read from staying open across the
    // COMMIT. On the early returns its destructor does this before the rollback.
    q.reset();
    Query(*this, "UPDATE pairs SET space = ?2, pk = ?3, blob = ?4 WHERE id = ?1")
        .bind(1, id)
        .bind(2, space)
        .bind(3, pk)
        .bind(4, blob)
        .run();
    txn.commit();
    return PairAnswer::ok;
  }

  // Without a transaction around them, each delete commits on its own.
  void sweep(std::int64_t now, std::int64_t shareBefore) override {
    Lock lock(mu_);
    Query(*this, "DELETE FROM pairs WHERE expires <= ?1").bind(1, now).run();
    Query(*this, "DELETE FROM shares WHERE created < ?1").bind(1, shareBefore).run();
  }

  void createShare(const std::string& id, const std::string& space, const std::string& blob,
                   std::int64_t now) override {
    Lock lock(mu_);
    Query(*this, "INSERT INTO shares(id, space, blob, created) VALUES(?1, ?2, ?3, ?4)")
        .bind(1, id)
        .bind(2, space)
        .bind(3, blob)
        .bind(4, now)
        .run();
  }

  std::optional<std::string> readShare(const std::string& id, std::int64_t createdAfter) override {
    Lock lock(mu_);
    // The bound is inclusive and matches created < ?1 in sweep: for the same time a share is
    // either readable or removed.
    Query q(*this, "SELECT blob FROM shares WHERE id = ?1 AND created >= ?2");
    q.bind(1, id).bind(2, createdAfter);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  }

  void addItem(const GalleryItem& it, const std::string& search, const std::string& project,
               const std::string& thumb) override {
    Lock lock(mu_);
    // The numbers follow the VALUES list: ten columns up to parts, a literal 0 for downloads, then
    // 11 to 13. The temporary Query lives until the chain ends.
    Query(*this,
          "INSERT INTO gallery(id, owner, title, author, description, tags, license, status, created, parts,"
          " downloads, search, project, thumb) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12, ?13)")
        .bind(1, it.id)
        .bind(2, it.owner)
        .bind(3, it.title)
        .bind(4, it.author)
        .bind(5, it.description)
        .bind(6, it.tags)
        .bind(7, it.license)
        .bind(8, it.status)
        .bind(9, it.createdAt)
        .bind(10, it.parts)
        .bind(11, search)
        .bind(12, project)
        .bindBlob(13, thumb)
        .run();
  }

  std::vector<GalleryItem> listPublic(const GalleryQuery& gq, bool& more) override {
    Lock lock(mu_);
    std::string sql = std::string("SELECT ") + kItemColumns + " FROM gallery WHERE status = 'public'";
    for (std::size_t i = 0; i < gq.words.size(); ++i) {
      // Only the placeholder number enters the SQL, starting at ?3 after limit and offset; the
      // words are bound below. Searches with the same sort and number of words thus share a cached
      // statement.
      sql += " AND instr(search, ?" + std::to_string(i + 3) + ") > 0";
    }
    if (gq.sort == "popular") sql += " ORDER BY downloads DESC, created DESC, id";
    else if (gq.sort == "likes") sql += " ORDER BY 12 DESC, created DESC, id";
    else sql += " ORDER BY created DESC, id";
    sql += " LIMIT ?1 OFFSET ?2";
    Query q(*this, sql);
    // One row more than the page: with limit 24, a 25th row sets more and is dropped, while 24 or
    // fewer leave it false.
    q.bind(1, gq.limit + 1).bind(2, gq.offset);
    for (std::size_t i = 0; i < gq.words.size(); ++i) q.bind(static_cast<int>(i + 3), gq.words[i]);
    auto items = readItems(q);
    more = static_cast<std::int64_t>(items.size()) > gq.limit;
    if (more) items.pop_back();
    return items;
  }

  std::vector<GalleryItem> listOwned(const std::string& owner) override {
    Lock lock(mu_);
    Query q(*this, std::string("SELECT ") + kItemColumns + " FROM gallery WHERE owner = ?1 ORDER BY created DESC, id");
    q.bind(1, owner);
    return readItems(q);
  }

  std::vector<GalleryItem> listStatus(const std::string& status) override {
    Lock lock(mu_);
    Query q(*this, std::string("SELECT ") + kItemColumns +
                       " FROM gallery WHERE ?1 = '' OR status = ?1 ORDER BY created, id");
    q.bind(1, status);
    return readItems(q);
  }

  std::optional<GalleryItem> item(const std::string& id) override {
    Lock lock(mu_);
    Query q(*this, std::string("SELECT ") + kItemColumns + " FROM gallery WHERE id = ?1");
    q.bind(1, id);
    auto items = readItems(q);
    if (items.empty()) return std::nullopt;
    return items.front();
  }

  std::optional<std::string> project(const std::string& id) override { return column(id, "project"); }
  std::optional<std::string> thumb(const std::string& id) override { return column(id, "thumb"); }

  void countDownload(const std::string& id) override {
    Lock lock(mu_);
    Query(*this, "UPDATE gallery SET downloads = downloads + 1 WHERE id = ?1").bind(1, id).run();
  }

  void toggleLike(const std::string& id, const std::string& space, std::int64_t& likes, bool& liked) override {
    Lock lock(mu_);
    Txn txn(*this, "BEGIN IMMEDIATE");
    Query(*this, "INSERT INTO likes(item, space) VALUES(?1, ?2) ON CONFLICT DO NOTHING").bind(1, id).bind(2, space).run();
    // Read before the delete below, which would replace the count. One new row means the like is
    // new; zero means it was there and is now taken back.
    liked = sqlite3_changes(db_) == 1;
    if (!liked) Query(*this, "DELETE FROM likes WHERE item = ?1 AND space = ?2").bind(1, id).bind(2, space).run();
    Query q(*this, "SELECT COUNT(*) FROM likes WHERE item = ?1");
    q.bind(1, id);
    likes = q.step() ? q.integer(0) : 0;
    // COUNT(*) gave its one row, but the statement has not finished; the reset ends it before the
    // COMMIT.
    q.reset();
    txn.commit();
  }

  void report(const std::string& id, const std::string& address) override {
    Lock lock(mu_);
    // Item and address form the primary key, so a repeated report from one address is ignored.
    Query(*this, "INSERT INTO gallery_reports(item, address) VALUES(?1, ?2) ON CONFLICT DO NOTHING")
        .bind(1, id)
        .bind(2, address)
        .run();
  }

  bool deleteItem(const std::string& id, const std::string& owner) override {
    Lock lock(mu_);
    Txn txn(*this, "BEGIN IMMEDIATE");
    Query(*this, "DELETE FROM gallery WHERE id = ?1 AND owner = ?2").bind(1, id).bind(2, owner).run();
    // Zero rows means the id is missing or belongs to another owner. Leaving here keeps that
    // item's likes and reports.
    if (sqlite3_changes(db_) != 1) return false;
    Query(*this, "DELETE FROM likes WHERE item = ?1").bind(1, id).run();
    Query(*this, "DELETE FROM gallery_reports WHERE item = ?1").bind(1, id).run();
    txn.commit();
    return true;
  }

  bool setStatus(const std::string& id, const std::string& status) override {
    Lock lock(mu_);
    Query(*this, "UPDATE gallery SET status = ?2 WHERE id = ?1").bind(1, id).bind(2, status).run();
    // SQLite counts matched rows, so an unchanged status still gives true.
    return sqlite3_changes(db_) == 1;
  }

  void addTelemetry(const std::string& batch, std::int64_t now) override {
    Lock lock(mu_);
    Query(*this, "INSERT INTO telemetry(at, batch) VALUES(?1, ?2)").bind(1, now).bind(2, batch).run();
  }

  std::int64_t addReport(const std::string& report, std::int64_t now) override {
    Lock lock(mu_);
    Query(*this, "INSERT INTO reports(at, report) VALUES(?1, ?2)").bind(1, now).bind(2, report).run();
    // The id column is the table's rowid. mu_ is still held, so no other insert on this connection
    // can have replaced the value.
    return sqlite3_last_insert_rowid(db_);
  }

 private:
  using Lock = std::lock_guard<std::mutex>;

  // Pushes (and the token lookups before them) waiting for the database are
  // run one after another by the thread that got there first, each push in
  // its own transaction: the database goes from one to the next without
  // waiting for a sleeping thread to wake.
  struct Turn {
    std::function<void()> run;
    // Carries an exception from the thread that ran the work to the one that asked for it, so a
    // failed push does not upset the others in the queue.
    std::exception_ptr error;
    std::binary_semaphore done{0};
  };
  // If A arrives first and B and C queue up while it works, A's thread runs all three, and B and C
  // wake when their own part is done. queueMu_ is never held while mu_ is taken, so the two cannot
  // deadlock.
  void inTurn(std::function<void()> run) {
    Turn turn;
    turn.run = std::move(run);
    std::unique_lock<std::mutex> q(queueMu_);
    // The queue holds a pointer to this caller's stack, valid because the caller does not leave
    // before its turn has run.
    queue_.push_back(&turn);
    if (running_) {
      q.unlock();
      turn.done.acquire();
    } else {
      running_ = true;
      while (!queue_.empty()) {
        Turn* t = queue_.front();
        queue_.pop_front();
        // Let go while the work runs, so that other threads can join the queue in the meantime.
        q.unlock();
        {
          // Taken anew for each turn, which lets calls outside the queue get in between two
          // pushes.
          Lock lock(mu_);
          try {
            t->run();
          } catch (...) {
            t->error = std::current_exception();
          }
        }
        // Once released, the waiting thread may return and its Turn vanish, so t must not be
        // touched afterwards. The runner's own turn has nobody waiting on it.
        if (t != &turn) t->done.release();
        q.lock();
      }
      // Cleared under the same hold of queueMu_ that saw the queue empty. A newcomer is thus
      // either seen by the loop or finds running_ false and runs itself; none is left waiting.
      running_ = false;
    }
    if (turn.error) std::rethrow_exception(turn.error);
  }
  std::mutex queueMu_;
  std::deque<Turn*> queue_;
  bool running_ = false;

  // A cached prepared statement, reset when the query ends.
  class Query {
   public:
    // The same SQL text gives the same statement, so two Query objects with equal text must not be
    // alive at once: they would share position and bindings.
    Query(SqliteStore& s, const std::string& sql) : s_(s) {
      auto it = s.cache_.find(sql);
      if (it != s.cache_.end()) {
        st_ = it->second;
      } else {
        // The flag tells SQLite that the statement will be kept for long. Only the first statement
        // of the text is compiled, so scripts go through exec.
        if (sqlite3_prepare_v3(s.db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK) {
          throw Failure(sqlite3_errmsg(s.db_));
        }
        s.cache_.emplace(sql, st_);
      }
    }
    ~Query() { reset(); }
    Query& bind(int i, const std::string& v) {
      // SQLITE_TRANSIENT makes SQLite copy the value at once, so the string need not outlive this
      // call.
      check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
      return *this;
    }
    Query& bindBlob(int i, const std::string& v) {
      check(sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
      return *this;
    }
    Query& bind(int i, std::int64_t v) {
      check(sqlite3_bind_int64(st_, i, v));
      return *this;
    }
    Query& bindNull(int i) {
      check(sqlite3_bind_null(st_, i));
      return *this;
    }
    bool step() {
      int rc = sqlite3_step(st_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      // Busy and constraint errors end here as exceptions; false means only that there are no more
      // rows.
      throw Failure(sqlite3_errmsg(s_.db_));
    }
    void run() {
      while (step()) {
      }
      reset();
    }
    void reset() {
      // The result is ignored because reset merely repeats the error of the last step, which step
      // has already thrown.
      sqlite3_reset(st_);
      // Clearing drops the copied values and keeps them from leaking into the next use of the
      // cached statement.
      sqlite3_clear_bindings(st_);
    }
    bool isNull(int c) { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
    std::int64_t integer(int c) { return sqlite3_column_int64(st_, c); }
    std::string text(int c) {
      // Reads text and blobs alike by length, so zero bytes survive. SQLite gives a null pointer
      // for NULL and for an empty blob, and both become an empty string.
      const void* p = sqlite3_column_blob(st_, c);
      int n = sqlite3_column_bytes(st_, c);
      return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }

   private:
    void check(int rc) {
      if (rc != SQLITE_OK) throw Failure(sqlite3_errmsg(s_.db_));
    }
    SqliteStore& s_;
    sqlite3_stmt* st_ = nullptr;
  };

  // A transaction rolled back unless committed.
  class Txn {
   public:
    Txn(SqliteStore& s, const char* begin) : s_(s) { s_.exec(begin); }
    void commit() {
      s_.exec("COMMIT");
      done_ = true;
    }
    ~Txn() {
      // Calls SQLite directly, as exec could throw from a destructor. An error here is ignored;
      // SQLite may already have rolled back by itself.
      if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

   private:
    SqliteStore& s_;
    bool done_ = false;
  };

  void exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string text = msg ? msg : "sqlite";
      // SQLite allocated the message, so it is copied first and then freed with SQLite's own
      // function.
      sqlite3_free(msg);
      throw Failure(text);
    }
  }

  // Needs mu_ held. Its query is reset on return, so it leaves no open read in the caller's
  // transaction.
  std::optional<std::int64_t> rev(const std::string& space) {
    Query q(*this, "SELECT rev FROM spaces WHERE space = ?1");
    q.bind(1, space);
    if (!q.step()) return std::nullopt;
    return q.integer(0);
  }

  std::optional<std::string> column(const std::string& id, const char* name) {
    Lock lock(mu_);
    // A column name cannot be bound, so it is pasted into the text; name must stay a literal from
    // this class, as project and thumb pass it.
    Query q(*this, std::string("SELECT ") + name + " FROM gallery WHERE id = ?1");
    q.bind(1, id);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  }

  // Reads an already bound query to its end. The indexes follow kItemColumns from 0, so likes are
  // 11 here and 12 in ORDER BY.
  static std::vector<GalleryItem> readItems(Query& q) {
    std::vector<GalleryItem> out;
    while (q.step()) {
      GalleryItem it;
      it.id = q.text(0);
      it.owner = q.text(1);
      it.title = q.text(2);
      it.author = q.text(3);
      it.description = q.text(4);
      it.tags = q.text(5);
      it.license = q.text(6);
      it.status = q.text(7);
      it.createdAt = q.integer(8);
      it.parts = q.integer(9);
      it.downloads = q.integer(10);
      it.likes = q.integer(11);
      it.reports = q.integer(12);
      out.push_back(std::move(it));
    }
    return out;
  }

  sqlite3* db_;
  std::mutex mu_;
  // Statements by their SQL text, owned here and kept until the store closes.
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& err) {
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so mu_ alone keeps threads apart; a
  // new method must take it before touching db_.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    err = db ? sqlite3_errmsg(db) : "sqlite";
    // SQLite usually returns a handle even when opening failed, and it must be closed. That comes
    // after the message is copied, as the text belongs to the handle.
    sqlite3_close(db);
    return nullptr;
  }
  // The store now owns the handle, so a failed setUp closes it through the destructor.
  auto store = std::make_unique<SqliteStore>(db);
  try {
    store->setUp();
  } catch (const std::exception& e) {
    err = e.what();
    return nullptr;
  }
  return store;
}

}  // namespace svc
