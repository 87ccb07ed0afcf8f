// What the services keep: sync spaces with their records, pairing answers,
// share links, the gallery, telemetry and problem reports. One interface,
// over SQLite (one machine) or PostgreSQL (many processes sharing one
// database). Spaces are known only by the SHA-256 of their token; times are
// milliseconds given by the caller, so tests drive the clock.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace svc {

struct RecordChanges {
  std::int64_t rev = 0;
  // record id → blob, or nothing for a deletion
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  bool full = false;
};

enum class PushResult { ok, conflict, noSpace };
enum class PairState { unknown, pending, answered };
enum class PairAnswer { ok, unknown, taken };

struct GalleryItem {
  std::string id;
  std::string owner;  // SHA-256 of the publishing token
  std::string title;
  std::string author;
  std::string description;
  std::string tags;  // JSON list text
  std::string license;
  std::string status;  // "pending", "public", "hidden"
  std::int64_t createdAt = 0;
  std::int64_t parts = 0;
  std::int64_t likes = 0;
  std::int64_t downloads = 0;
  std::int64_t reports = 0;
};

struct GalleryQuery {
  std::vector<std::string> words;  // folded; each must occur
  std::string sort = "new";        // "new", "popular", "likes"
  std::int64_t offset = 0;
  std::int64_t limit = 24;
};

class Store {
 public:
  virtual ~Store() = default;

  // Spaces and records.
  // true: created; false: it existed.
  virtual bool createSpace(const std::string& space, std::int64_t now) = 0;
  virtual bool spaceExists(const std::string& space) = 0;
  // false when there is no such space.
  virtual bool changes(const std::string& space, std::int64_t since, RecordChanges& out) = 0;
  // One transaction: refused unless the space is at baseRev; then rev + 1
  // and every touched id stamped with it.
  virtual PushResult push(const std::string& space, std::int64_t baseRev,
                          const std::vector<std::pair<std::string, std::string>>& put,
                          const std::vector<std::string>& del, std::int64_t& newRev) = 0;
  // Removes the space and everything it owns; false when it did not exist.
  virtual bool deleteSpace(const std::string& space) = 0;

  // Pairing.
  virtual void createPair(const std::string& id, std::int64_t expiresAt) = 0;
  virtual PairState readPair(const std::string& id, std::int64_t now, std::string& pk, std::string& blob) = 0;
  virtual PairAnswer answerPair(const std::string& id, std::int64_t now, const std::string& space,
                                const std::string& pk, const std::string& blob) = 0;
  // Removes expired pairings and share links created before shareBefore.
  virtual void sweep(std::int64_t now, std::int64_t shareBefore) = 0;

  // Share links.
  virtual void createShare(const std::string& id, const std::string& space, const std::string& blob,
                           std::int64_t now) = 0;
  virtual std::optional<std::string> readShare(const std::string& id, std::int64_t createdAfter) = 0;

  // Gallery.
  virtual void addItem(const GalleryItem& item, const std::string& search, const std::string& project,
                       const std::string& thumb) = 0;
  // Public items of a search; more is set when another page follows.
  virtual std::vector<GalleryItem> listPublic(const GalleryQuery& q, bool& more) = 0;
  virtual std::vector<GalleryItem> listOwned(const std::string& owner) = 0;
  // Every item of a status ("" for all), for moderation.
  virtual std::vector<GalleryItem> listStatus(const std::string& status) = 0;
  virtual std::optional<GalleryItem> item(const std::string& id) = 0;
  virtual std::optional<std::string> project(const std::string& id) = 0;
  virtual std::optional<std::string> thumb(const std::string& id) = 0;
  virtual void countDownload(const std::string& id) = 0;
  // Toggles the like of a space; gives the new count and state.
  virtual void toggleLike(const std::string& id, const std::string& space, std::int64_t& likes, bool& liked) = 0;
  // Counts a report once per address.
  virtual void report(const std::string& id, const std::string& address) = 0;
  // false when no item of that owner has the id.
  virtual bool deleteItem(const std::string& id, const std::string& owner) = 0;
  virtual bool setStatus(const std::string& id, const std::string& status) = 0;

  // Telemetry and problem reports.
  virtual void addTelemetry(const std::string& batch, std::int64_t now) = 0;
  virtual std::int64_t addReport(const std::string& report, std::int64_t now) = 0;
};

// Opens (creating or upgrading) the SQLite store at path; nullptr with err.
std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& err);
// Connects to PostgreSQL and creates or upgrades the schema.
std::unique_ptr<Store> openPostgresStore(const std::string& conninfo, std::string& err);

}  // namespace svc
