// The store on PostgreSQL: many server processes share one database. Every
// statement takes its values as parameters.
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <libpq-fe.h>

#include "store.h"
#include "store_sql.h"

namespace svc {

namespace {

// Carries out the Store interface as SQL over eight libpq connections. openPostgresStore opens
// them in turn, and each brings the schema up to date from the steps in kSchema before it joins
// the pool. PooledStore hands a call to the connection with the fewest calls in progress; the
// PostgresStore there holds its mutex until the call ends, so a connection runs one call at a
// time. Inside a call, query prepares a statement on first use and later runs it by name, Result
// frees libpq's answer, and Txn rolls back whatever was not committed.
const char* const kSchema[] = {
    R"sql(
CREATE TABLE spaces(space TEXT PRIMARY KEY, rev BIGINT NOT NULL DEFAULT 0, created BIGINT NOT NULL);
CREATE TABLE records(space TEXT NOT NULL, id TEXT NOT NULL, blob TEXT, rev BIGINT NOT NULL, PRIMARY KEY(space, id));
CREATE INDEX records_by_rev ON records(space, rev);
CREATE TABLE pairs(id TEXT PRIMARY KEY, expires BIGINT NOT NULL, space TEXT, pk TEXT, blob TEXT);
CREATE TABLE shares(id TEXT PRIMARY KEY, space TEXT NOT NULL, blob TEXT NOT NULL, created BIGINT NOT NULL);
CREATE INDEX shares_by_space ON shares(space);
CREATE TABLE gallery(id TEXT PRIMARY KEY, owner TEXT NOT NULL, title TEXT NOT NULL, author TEXT NOT NULL,
                     description TEXT NOT NULL, tags TEXT NOT NULL, license TEXT NOT NULL, status TEXT NOT NULL,
                     created BIGINT NOT NULL, parts BIGINT NOT NULL, downloads BIGINT NOT NULL DEFAULT 0,
                     search TEXT NOT NULL, project TEXT NOT NULL, thumb BYTEA NOT NULL);
CREATE INDEX gallery_by_owner ON gallery(owner);
CREATE TABLE likes(item TEXT NOT NULL, space TEXT NOT NULL, PRIMARY KEY(item, space));
CREATE INDEX likes_by_space ON likes(space);
CREATE TABLE gallery_reports(item TEXT NOT NULL, address TEXT NOT NULL, PRIMARY KEY(item, address));
CREATE TABLE telemetry(id BIGSERIAL PRIMARY KEY, at BIGINT NOT NULL, batch TEXT NOT NULL);
CREATE TABLE reports(id BIGSERIAL PRIMARY KEY, at BIGINT NOT NULL, report TEXT NOT NULL);
)sql",
};

using Failure = StoreFailure;

// One parameter: text, or bytes sent in binary form, or NULL.
struct Param {
  std::string value;
  // Sends SQL NULL instead of value. The flag is needed because an empty string is a value of its
  // own to PostgreSQL.
  bool null = false;
  bool binary = false;
  // The converting constructors are implicit, so a call can write a mixed list such as {space,
  // now} and get a vector of Param.
  Param(const std::string& v) : value(v) {}
  Param(const char* v) : value(v) {}
  // Numbers travel as decimal text; the server turns them into the type the statement expects at
  // that place.
  Param(std::int64_t v) : value(std::to_string(v)) {}
  // For BYTEA columns. As text, backslashes in the bytes would be read as escapes and the value
  // would end at its first zero byte.
  static Param bytes(const std::string& v) {
    Param p(v);
    p.binary = true;
    return p;
  }
  static Param none() {
    Param p("");
    p.null = true;
    return p;
  }
};

// Owns one PGresult and clears it when it goes out of scope, also when an exception passes.
// Written as a bare temporary around query, it frees an answer nobody reads at the end of that
// statement. Copying is deleted because two owners would clear the same result twice.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  int rows() const { return PQntuples(r_); }
  bool isNull(int row, int col) const { return PQgetisnull(r_, row, col); }
  // Takes the length from libpq instead of looking for a terminator, so binary columns keep their
  // zero bytes. A NULL column comes back as an empty string; where the difference matters, ask
  // isNull first.
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
  }
  // Parses the text form, so the query must have been run with result format 0. A NULL arrives as
  // an empty string, on which stoll throws.
  std::int64_t integer(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }
  std::int64_t affected() const {
    const char* n = PQcmdTuples(r_);
    // libpq gives an empty string for commands that have no row count, which stoll would reject;
    // that case counts as 0.
    return *n ? std::stoll(n) : 0;
  }

 private:
  PGresult* r_;
};

class PostgresStore : public Store {
 public:
  explicit PostgresStore(PGconn* c) : c_(c) {}
  // The store owns the connection it was given and closes it here.
  ~PostgresStore() override { PQfinish(c_); }

  // Must run before the store is shared between threads, as it uses the connection without taking
  // mu_. Everything after the SET is one transaction: if a schema step fails, the tables and the
  // version number both stay as they were.
  void setUp() {
    // Keeps notices out of the server's output, such as the one that CREATE TABLE IF NOT EXISTS
    // gives when the table is already there.
    exec("SET client_min_messages = warning");
    Txn txn(*this);
    // Processes starting together upgrade the schema one at a time.
    query("SELECT pg_advisory_xact_lock(7341)", {});
    exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
    Result r(query("SELECT version FROM schema_version", {}));
    // A new database has no version row and counts as version 0.
    int version = r.rows() ? static_cast<int>(r.integer(0, 0)) : 0;
    const int latest = static_cast<int>(std::size(kSchema));
    // A database upgraded by a newer program is refused before any schema step runs on it.
    if (version > latest) throw Failure("newer schema");
    // The version is the number of steps already done, and so also the index of the next one:
    // version 0 with one step in kSchema runs kSchema[0] and ends at version 1. A step holds
    // several statements, which exec accepts and a prepared statement does not.
    for (int v = version; v < latest; ++v) exec(kSchema[v]);
    // Delete and insert leave exactly one version row, whether or not there was one before.
    exec("DELETE FROM schema_version");
    query("INSERT INTO schema_version(version) VALUES($1)", {std::int64_t{latest}});
    txn.commit();
  }

  bool createSpace(const std::string& space, std::int64_t now) override {
    Lock lock(mu_);
    Result r(query("INSERT INTO spaces(space, rev, created) VALUES($1, 0, $2) ON CONFLICT DO NOTHING", {space, now}));
    // ON CONFLICT DO NOTHING turns an existing space into zero affected rows instead of an error,
    // so the count tells created from existing without a separate lookup.
    return r.affected() == 1;
  }

  bool spaceExists(const std::string& space) override {
    Lock lock(mu_);
    Result r(query("SELECT 1 FROM spaces WHERE space = $1", {space}));
    return r.rows() == 1;
  }

  bool changes(const std::string& space, std::int64_t since, RecordChanges& out) override {
    Lock lock(mu_);
    // Both reads below must see the same snapshot. Otherwise a push committed between them could
    // hand out records newer than the revision returned with them.
    Txn txn(*this, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    Result rev(query("SELECT rev FROM spaces WHERE space = $1", {space}));
    if (rev.rows() == 0) return false;
    out = {};
    out.rev = rev.integer(0, 0);
    // A caller ahead of the stored revision gets that revision with no changes and full left
    // false. Returning without commit only rolls back a read.
    if (since > out.rev) return true;
    // From 0 the caller has nothing yet, so deletions are left out and just the living records are
    // sent. From any later revision the deleted ids must go along: with since 4, rows stamped 5
    // and up are sent, including those whose blob is NULL.
    Result r(since == 0 ? query("SELECT id, blob FROM records WHERE space = $1 AND blob IS NOT NULL", {space})
                        : query("SELECT id, blob FROM records WHERE space = $1 AND rev > $2", {space, since}));
    for (int i = 0; i < r.rows(); ++i) {
      if (r.isNull(i, 1)) out.changes.emplace_back(r.text(i, 0), std::nullopt);
      else out.changes.emplace_back(r.text(i, 0), r.text(i, 1));
    }
    out.full = since == 0;
    txn.commit();
    return true;
  }

  PushResult push(const std::string& space, std::int64_t baseRev,
                  const std::vector<std::pair<std::string, std::string>>& put, const std::vector<std::string>& del,
                  std::int64_t& newRev) override {
    Lock lock(mu_);
    Txn txn(*this);
    // The row lock makes racing pushes wait; after the first commits the
    // others find the revision moved and change nothing.
    Result r(query("UPDATE spaces SET rev = rev + 1 WHERE space = $1 AND rev = $2 RETURNING rev", {space, baseRev}));
    if (r.rows() == 0) {
      // No row was updated either because the revision differs or because the space is missing;
      // this lookup tells the two apart. Nothing was changed, so the rollback on return loses
      // nothing.
      Result e(query("SELECT 1 FROM spaces WHERE space = $1", {space}));
      return e.rows() ? PushResult::conflict : PushResult::noSpace;
    }
    newRev = r.integer(0, 0);
    // Every touched id in one statement: ids and blobs as two arrays
    // (a deletion's blob is NULL).
    if (!put.empty() || !del.empty()) {
      // Both lists are PostgreSQL array literals and must stay in step, since unnest pairs them by
      // position. Putting a with blob x and deleting b gives ids {"a","b"} and blobs {"x",NULL}.
      std::string ids = "{", blobs = "{";
      auto add = [](std::string& list, const std::string& v) {
        // A length above 1 means that an element already follows the opening brace, so a comma is
        // due.
        if (list.size() > 1) list += ',';
        list += '"';
        // Runs without quotes or backslashes go in whole.
        std::size_t i = 0;
        // Each quote or backslash found is written with a backslash before it, and the search goes
        // on behind it: a"b becomes "a\"b". Without this a quote in a blob would end its element
        // early.
        for (std::size_t j; (j = v.find_first_of("\"\\", i)) != std::string::npos; i = j + 1) {
          list.append(v, i, j - i);
          list += '\\';
          list += v[j];
        }
        list.append(v, i, std::string::npos);
        list += '"';
      };
      // Space for the two braces, then each blob with two quotes and a comma, and five characters
      // for each ,NULL. Blobs of 10 and 20 bytes with one deletion reserve 2 + 13 + 23 + 5 = 43.
      // Escapes are not counted, so a blob holding some may still make the string grow.
      std::size_t room = 2;
      for (const auto& [id, blob] : put) room += blob.size() + 3;
      blobs.reserve(room + del.size() * 5);
      for (const auto& [id, blob] : put) {
        add(ids, id);
        add(blobs, blob);
      }
      for (const auto& id : del) {
        add(ids, id);
        // NULL without quotes is the SQL null in an array literal; in quotes it would be the
        // four-letter text and the record would not count as deleted.
        blobs += blobs.size() > 1 ? ",NULL" : "NULL";
      }
      ids += '}';
      blobs += '}';
      // A deleted record keeps its row with a NULL blob and the new revision, which is how changes
      // can report it later. An id may occur only once across put and del: PostgreSQL refuses an
      // upsert that touches the same row twice, and the whole push is then rolled back.
      Result(query("INSERT INTO records(space, id, blob, rev)"
                   " SELECT $1, i, b, $4 FROM unnest($2::text[], $3::text[]) AS t(i, b)"
                   " ON CONFLICT(space, id) DO UPDATE SET blob = excluded.blob, rev = excluded.rev",
                   {space, ids, blobs, newRev}));
    }
    txn.commit();
    return PushResult::ok;
  }

  bool deleteSpace(const std::string& space) override {
    Lock lock(mu_);
    Txn txn(*this);
    // The space's row goes first. Its lock makes a push on the same space either finish before
    // this or find no space afterwards, so no records are left behind without their space.
    Result r(query("DELETE FROM spaces WHERE space = $1", {space}));
    if (r.affected() != 1) return false;
    Result(query("DELETE FROM records WHERE space = $1", {space}));
    Result(query("DELETE FROM shares WHERE space = $1", {space}));
    Result(query("DELETE FROM pairs WHERE space = $1", {space}));
    // Likes and reports on the space's own items are found through the gallery table, so both
    // deletes must come before the gallery rows go. The likes the space gave to others' items go
    // here too.
    Result(query("DELETE FROM likes WHERE space = $1 OR item IN (SELECT id FROM gallery WHERE owner = $1)", {space}));
    Result(query("DELETE FROM gallery_reports WHERE item IN (SELECT id FROM gallery WHERE owner = $1)", {space}));
    Result(query("DELETE FROM gallery WHERE owner = $1", {space}));
    txn.commit();
    return true;
  }

  // The pairing starts with pk NULL, the mark of one not yet answered. An id already in use breaks
  // the primary key and throws.
  void createPair(const std::string& id, std::int64_t expiresAt) override {
    Lock lock(mu_);
    Result(query("INSERT INTO pairs(id, expires) VALUES($1, $2)", {id, expiresAt}));
  }

  PairState readPair(const std::string& id, std::int64_t now, std::string& pk, std::string& blob) override {
    Lock lock(mu_);
    // A pairing ends at the very moment of expires: with expires 1000 it is found at 999 and
    // unknown at 1000, which is also when sweep may remove it.
    Result r(query("SELECT pk, blob FROM pairs WHERE id = $1 AND expires > $2", {id, now}));
    if (r.rows() == 0) return PairState::unknown;
    if (r.isNull(0, 0)) return PairState::pending;
    pk = r.text(0, 0);
    blob = r.text(0, 1);
    return PairState::answered;
  }

  // The conditions sit in the UPDATE itself, so of two racing answers one wins: the other waits
  // for the row, then finds pk set and changes nothing.
  PairAnswer answerPair(const std::string& id, std::int64_t now, const std::string& space, const std::string& pk,
                        const std::string& blob) override {
    Lock lock(mu_);
    Txn txn(*this);
    Result r(query("UPDATE pairs SET space = $2, pk = $3, blob = $4 WHERE id = $1 AND expires > $5 AND pk IS NULL",
                   {id, space, pk, blob, now}));
    if (r.affected() == 1) {
      txn.commit();
      return PairAnswer::ok;
    }
    // Finds out why nothing was updated: a row that is still valid must already have an answer,
    // and no row means unknown or expired.
    Result e(query("SELECT 1 FROM pairs WHERE id = $1 AND expires > $2", {id, now}));
    return e.rows() ? PairAnswer::taken : PairAnswer::unknown;
  }

  // The two deletes commit separately, so the first stays done if the second fails.
  void sweep(std::int64_t now, std::int64_t shareBefore) override {
    Lock lock(mu_);
    Result(query("DELETE FROM pairs WHERE expires <= $1", {now}));
    Result(query("DELETE FROM shares WHERE created < $1", {shareBefore}));
  }

  void createShare(const std::string& id, const std::string& space, const std::string& blob,
                   std::int64_t now) override {
    Lock lock(mu_);
    Result(query("INSERT INTO shares(id, space, blob, created) VALUES($1, $2, $3, $4)", {id, space, blob, now}));
  }

  std::optional<std::string> readShare(const std::string& id, std::int64_t createdAfter) override {
    Lock lock(mu_);
    // The bound is inclusive, the counterpart of created < $1 in sweep: given the same time, a
    // share is either readable or swept, not both.
    Result r(query("SELECT blob FROM shares WHERE id = $1 AND created >= $2", {id, createdAfter}));
    if (r.rows() == 0) return std::nullopt;
    return r.text(0, 0);
  }

  void addItem(const GalleryItem& it, const std::string& search, const std::string& project,
               const std::string& thumb) override {
    Lock lock(mu_);
    // The parameters are matched by position: ten for the columns up to parts, then 11 to 13 after
    // the literal 0 for downloads. A new column means renumbering the list.
    Result(query("INSERT INTO gallery(id, owner, title, author, description, tags, license, status, created, parts,"
                 " downloads, search, project, thumb) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, 0, $11, $12, $13)",
                 {it.id, it.owner, it.title, it.author, it.description, it.tags, it.license, it.status, it.createdAt,
                  it.parts, search, project, Param::bytes(thumb)}));
  }

  std::vector<GalleryItem> listPublic(const GalleryQuery& gq, bool& more) override {
    Lock lock(mu_);
    // Asks for one row more than the page holds, to learn whether another page follows without
    // counting all matches. These two come first, so $1 and $2 keep their meaning whatever the
    // number of words.
    std::vector<Param> params{gq.limit + 1, gq.offset};
    std::string sql = std::string("SELECT ") + kItemColumns + " FROM gallery WHERE status = 'public'";
    // Words start at $3, and only the placeholder enters the SQL. The text therefore depends on
    // the number of words and the sort, and searches of the same shape share one prepared
    // statement.
    for (std::size_t i = 0; i < gq.words.size(); ++i) {
      sql += " AND strpos(search, $" + std::to_string(i + 3) + ") > 0";
      params.emplace_back(gq.words[i]);
    }
    if (gq.sort == "popular") sql += " ORDER BY downloads DESC, created DESC, id";
    else if (gq.sort == "likes") sql += " ORDER BY 12 DESC, created DESC, id";
    else sql += " ORDER BY created DESC, id";
    sql += " LIMIT $1 OFFSET $2";
    auto items = readItems(query(sql, params));
    // With limit 24, 25 rows mean another page and the last row is dropped; 24 or fewer mean the
    // end.
    more = static_cast<std::int64_t>(items.size()) > gq.limit;
    if (more) items.pop_back();
    return items;
  }

  std::vector<GalleryItem> listOwned(const std::string& owner) override {
    Lock lock(mu_);
    return readItems(query(std::string("SELECT ") + kItemColumns + " FROM gallery WHERE owner = $1 ORDER BY created DESC, id",
                           {owner}));
  }

  std::vector<GalleryItem> listStatus(const std::string& status) override {
    Lock lock(mu_);
    // The same parameter decides whether to filter and by what: an empty status makes the first
    // test true for every row. Oldest items come first.
    return readItems(query(std::string("SELECT ") + kItemColumns +
                               " FROM gallery WHERE $1 = '' OR status = $1 ORDER BY created, id",
                           {status}));
  }

  std::optional<GalleryItem> item(const std::string& id) override {
    Lock lock(mu_);
    auto items = readItems(query(std::string("SELECT ") + kItemColumns + " FROM gallery WHERE id = $1", {id}));
    if (items.empty()) return std::nullopt;
    return items.front();
  }

  std::optional<std::string> project(const std::string& id) override {
    Lock lock(mu_);
    Result r(query("SELECT project FROM gallery WHERE id = $1", {id}));
    if (r.rows() == 0) return std::nullopt;
    return r.text(0, 0);
  }

  std::optional<std::string> thumb(const std::string& id) override {
    Lock lock(mu_);
    // Asks for the result in binary form, which gives the thumbnail's bytes as stored; the text
    // form of BYTEA would be an encoded string.
    Result r(query("SELECT thumb FROM gallery WHERE id = $1", {id}, 1));
    if (r.rows() == 0) return std::nullopt;
    return r.text(0, 0);
  }

  void countDownload(const std::string& id) override {
    Lock lock(mu_);
    Result(query("UPDATE gallery SET downloads = downloads + 1 WHERE id = $1", {id}));
  }

  void toggleLike(const std::string& id, const std::string& space, std::int64_t& likes, bool& liked) override {
    Lock lock(mu_);
    Txn txn(*this);
    // The insert doubles as the test whether the space liked the item before. With 3 likes, one of
    // them by this space, it inserts nothing, the delete removes that like, and the answer is 2
    // and not liked.
    Result ins(query("INSERT INTO likes(item, space) VALUES($1, $2) ON CONFLICT DO NOTHING", {id, space}));
    liked = ins.affected() == 1;
    if (!liked) Result(query("DELETE FROM likes WHERE item = $1 AND space = $2", {id, space}));
    Result n(query("SELECT COUNT(*) FROM likes WHERE item = $1", {id}));
    likes = n.integer(0, 0);
    txn.commit();
  }

  void report(const std::string& id, const std::string& address) override {
    Lock lock(mu_);
    // The primary key over item and address makes a second report from the same address do
    // nothing.
    Result(query("INSERT INTO gallery_reports(item, address) VALUES($1, $2) ON CONFLICT DO NOTHING", {id, address}));
  }

  bool deleteItem(const std::string& id, const std::string& owner) override {
    Lock lock(mu_);
    Txn txn(*this);
    // The owner is part of the condition, so someone else's item gives the same false as a missing
    // one, and its likes and reports stay untouched.
    Result r(query("DELETE FROM gallery WHERE id = $1 AND owner = $2", {id, owner}));
    if (r.affected() != 1) return false;
    Result(query("DELETE FROM likes WHERE item = $1", {id}));
    Result(query("DELETE FROM gallery_reports WHERE item = $1", {id}));
    txn.commit();
    return true;
  }

  bool setStatus(const std::string& id, const std::string& status) override {
    Lock lock(mu_);
    Result r(query("UPDATE gallery SET status = $2 WHERE id = $1", {id, status}));
    // PostgreSQL counts matched rows, so setting the status an item already has still returns
    // true.
    return r.affected() == 1;
  }

  void addTelemetry(const std::string& batch, std::int64_t now) override {
    Lock lock(mu_);
    Result(query("INSERT INTO telemetry(at, batch) VALUES($1, $2)", {now, batch}));
  }

  std::int64_t addReport(const std::string& report, std::int64_t now) override {
    Lock lock(mu_);
    Result r(query("INSERT INTO reports(at, report) VALUES($1, $2) RETURNING id", {now, report}));
    return r.integer(0, 0);
  }

 private:
  using Lock = std::lock_guard<std::mutex>;

  // Ties a transaction to a scope. Methods declare it after their Lock, so the rollback runs while
  // the connection is still held. If BEGIN itself fails, the constructor throws and no rollback is
  // sent.
  class Txn {
   public:
    explicit Txn(PostgresStore& s, const char* begin = "BEGIN") : s_(s) { s_.exec(begin); }
    void commit() {
      s_.exec("COMMIT");
      // Set only after COMMIT succeeded; a failed commit throws and leaves the rollback to the
      // destructor.
      done_ = true;
    }
    ~Txn() {
      // Goes around exec, which could throw: a destructor may run while another exception is
      // already on its way.
      if (!done_) PQclear(PQexec(s_.c_, "ROLLBACK"));
    }

   private:
    PostgresStore& s_;
    bool done_ = false;
  };

  // For statements without parameters, and for several in one string. The message is copied before
  // PQclear because it belongs to the result.
  void exec(const char* sql) {
    PGresult* r = PQexec(c_, sql);
    auto st = PQresultStatus(r);
    std::string msg = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw Failure(msg);
  }

  // Expects mu_ to be held, except during setUp. The caller owns the returned result and must hand
  // it to a Result or clear it. Failures are thrown, never returned.
  PGresult* query(const std::string& sql, const std::vector<Param>& params, int resultFormat = 0) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : params) {
      // These pointers lead into params, which outlives the execution below. Text values end at
      // their first zero byte; the lengths count only for binary ones.
      values.push_back(p.null ? nullptr : p.value.c_str());
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(p.binary ? 1 : 0);
    }
    // Each statement is parsed and planned once per connection, then run
    // by its name.
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      // Names follow the size of the cache, s0, s1 and so on. Entries are never removed singly, so
      // a name is not given twice on one connection.
      std::string name = "s" + std::to_string(prepared_.size());
      PGresult* p = PQprepare(c_, name.c_str(), sql.c_str(), static_cast<int>(params.size()), nullptr);
      auto st = PQresultStatus(p);
      std::string msg = PQresultErrorMessage(p);
      PQclear(p);
      if (st != PGRES_COMMAND_OK) {
        lost();
        throw Failure(msg);
      }
      it = prepared_.emplace(sql, std::move(name)).first;
    }
    PGresult* r = PQexecPrepared(c_, it->second.c_str(), static_cast<int>(params.size()), values.data(),
                                 lengths.data(), formats.data(), resultFormat);
    auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      std::string msg = PQresultErrorMessage(r);
      PQclear(r);
      // Reopens the connection for later calls if it broke. The failed statement is not repeated;
      // its caller gets the exception.
      lost();
      throw Failure(msg);
    }
    return r;
  }

  // A broken connection is opened again, without its prepared statements.
  void lost() {
    if (PQstatus(c_) == CONNECTION_BAD) {
      PQreset(c_);
      // The names exist only within a server session. Kept after a reset, they would send
      // statements the new session does not know.
      prepared_.clear();
    }
  }

  // Takes over the raw result and frees it. The indexes follow kItemColumns counting from 0, so
  // likes are 11 here but 12 in ORDER BY.
  static std::vector<GalleryItem> readItems(PGresult* raw) {
    Result r(raw);
    std::vector<GalleryItem> out;
    for (int i = 0; i < r.rows(); ++i) {
      GalleryItem it;
      it.id = r.text(i, 0);
      it.owner = r.text(i, 1);
      it.title = r.text(i, 2);
      it.author = r.text(i, 3);
      it.description = r.text(i, 4);
      it.tags = r.text(i, 5);
      it.license = r.text(i, 6);
      it.status = r.text(i, 7);
      it.createdAt = r.integer(i, 8);
      it.parts = r.integer(i, 9);
      it.downloads = r.integer(i, 10);
      it.likes = r.integer(i, 11);
      it.reports = r.integer(i, 12);
      out.push_back(std::move(it));
    }
    return out;
  }

  PGconn* c_;
  // Held for a whole public call, not for single statements, so another thread cannot slip its
  // statements into an open transaction.
  std::mutex mu_;
  std::unordered_map<std::string, std::string> prepared_;
};

// Calls spread over a few connections, each call on the least busy one, so
// that one slow transaction does not hold up the others.
class PooledStore : public Store {
 public:
  // busy_ takes its size from stores_, not from the moved-from parameter, which works because
  // stores_ is declared first and so initialised first.
  explicit PooledStore(std::vector<std::unique_ptr<PostgresStore>> stores) : stores_(std::move(stores)), busy_(stores_.size()) {}

  // The temporary Use lives until the end of the full expression, so the connection counts as busy
  // until the call has returned or thrown. The other forwarding methods do the same.
  bool createSpace(const std::string& a, std::int64_t b) override { return Use(*this)->createSpace(a, b); }
  bool spaceExists(const std::string& a) override { return Use(*this)->spaceExists(a); }
  bool changes(const std::string& a, std::int64_t b, RecordChanges& c) override { return Use(*this)->changes(a, b, c); }
  PushResult push(const std::string& a, std::int64_t b, const std::vector<std::pair<std::string, std::string>>& c,
                  const std::vector<std::string>& d, std::int64_t& e) override {
    return Use(*this)->push(a, b, c, d, e);
  }
  bool deleteSpace(const std::string& a) override { return Use(*this)->deleteSpace(a); }
  void createPair(const std::string& a, std::int64_t b) override { Use(*this)->createPair(a, b); }
  PairState readPair(const std::string& a, std::int64_t b, std::string& c, std::string& d) override {
    return Use(*this)->readPair(a, b, c, d);
  }
  PairAnswer answerPair(const std::string& a, std::int64_t b, const std::string& c, const std::string& d,
                        const std::string& e) override {
    return Use(*this)->answerPair(a, b, c, d, e);
  }
  void sweep(std::int64_t a, std::int64_t b) override { Use(*this)->sweep(a, b); }
  void createShare(const std::string& a, const std::string& b, const std::string& c, std::int64_t d) override {
    Use(*this)->createShare(a, b, c, d);
  }
  std::optional<std::string> readShare(const std::string& a, std::int64_t b) override { return Use(*this)->readShare(a, b); }
  void addItem(const GalleryItem& a, const std::string& b, const std::string& c, const std::string& d) override {
    Use(*this)->addItem(a, b, c, d);
  }
  std::vector<GalleryItem> listPublic(const GalleryQuery& a, bool& b) override { return Use(*this)->listPublic(a, b); }
  std::vector<GalleryItem> listOwned(const std::string& a) override { return Use(*this)->listOwned(a); }
  std::vector<GalleryItem> listStatus(const std::string& a) override { return Use(*this)->listStatus(a); }
  std::optional<GalleryItem> item(const std::string& a) override { return Use(*this)->item(a); }
  std::optional<std::string> project(const std::string& a) override { return Use(*this)->project(a); }
  std::optional<std::string> thumb(const std::string& a) override { return Use(*this)->thumb(a); }
  void countDownload(const std::string& a) override { Use(*this)->countDownload(a); }
  void toggleLike(const std::string& a, const std::string& b, std::int64_t& c, bool& d) override {
    Use(*this)->toggleLike(a, b, c, d);
  }
  void report(const std::string& a, const std::string& b) override { Use(*this)->report(a, b); }
  bool deleteItem(const std::string& a, const std::string& b) override { return Use(*this)->deleteItem(a, b); }
  bool setStatus(const std::string& a, const std::string& b) override { return Use(*this)->setStatus(a, b); }
  void addTelemetry(const std::string& a, std::int64_t b) override { Use(*this)->addTelemetry(a, b); }
  std::int64_t addReport(const std::string& a, std::int64_t b) override { return Use(*this)->addReport(a, b); }

 private:
  // The least busy connection for the length of one call.
  class Use {
   public:
    // Counts of 1, 0 and 0 pick the second connection, as ties go to the lowest index. Choosing
    // and counting are separate steps, so two threads may take the same connection; one then waits
    // at its mutex.
    explicit Use(PooledStore& p) : p_(p) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < p.busy_.size(); ++i) {
        if (p.busy_[i].load() < p.busy_[best].load()) best = i;
      }
      i_ = best;
      ++p.busy_[i_];
    }
    ~Use() { --p_.busy_[i_]; }
    PostgresStore* operator->() { return p_.stores_[i_].get(); }

   private:
    PooledStore& p_;
    std::size_t i_;
  };
  std::vector<std::unique_ptr<PostgresStore>> stores_;
  std::vector<std::atomic<int>> busy_;
};

// Declared ahead because openPostgresStore uses it before its definition below.
std::unique_ptr<PostgresStore> connect(const std::string& conninfo, std::string& err);

}  // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& conninfo, std::string& err) {
  constexpr int kConnections = 8;
  std::vector<std::unique_ptr<PostgresStore>> stores;
  // Each connection runs setUp. After the first has upgraded the schema, the others find it
  // current and run no steps.
  for (int i = 0; i < kConnections; ++i) {
    auto s = connect(conninfo, err);
    // One failed connection fails the whole store; those already opened are closed as the vector
    // goes.
    if (!s) return nullptr;
    stores.push_back(std::move(s));
  }
  return std::make_unique<PooledStore>(std::move(stores));
}

namespace {

std::unique_ptr<PostgresStore> connect(const std::string& conninfo, std::string& err) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the message. The loop below strips the closing line ends
    // and full stops.
    err = PQerrorMessage(c);
    while (!err.empty() && (err.back() == '\n' || err.back() == '.')) err.pop_back();
    // libpq returns an object even for a failed connection, and it has to be freed too.
    PQfinish(c);
    return nullptr;
  }
  // From here the store owns the connection, so the failure path below returns without closing it
  // itself.
  auto store = std::make_unique<PostgresStore>(c);
  try {
    store->setUp();
  } catch (const std::exception& e) {
    err = e.what();
    while (!err.empty() && (err.back() == '\n' || err.back() == '.')) err.pop_back();
    return nullptr;
  }
  return store;
}

}  // namespace

}  // namespace svc
