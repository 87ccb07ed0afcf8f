// A read-only file tree to serve: the client tree linked into the
// executable, or a client bundle on disk.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mv {

// File content: a view into data the tree keeps alive, or owned bytes.
struct Blob {
  std::string owned;
  std::string_view view;
  static Blob of(std::string bytes) {
    Blob b;
    b.owned = std::move(bytes);
    b.view = b.owned;
    return b;
  }
  Blob() = default;
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;
  Blob(Blob&& o) noexcept { *this = std::move(o); }
  Blob& operator=(Blob&& o) noexcept {
    bool ownsView = o.view.data() == o.owned.data();
    owned = std::move(o.owned);
    view = ownsView ? std::string_view(owned) : o.view;
    return *this;
  }
};

class Tree {
 public:
  enum class Kind { none, file, folder };
  virtual ~Tree() = default;
  // rel is a cleaned slash-separated path without a leading "/" ("" = root).
  virtual Kind kind(std::string_view rel) const = 0;
  virtual std::optional<Blob> read(std::string_view rel) const = 0;
};

// The tree linked into the executable: the sub-tree under prefix ("www/").
class PackTree : public Tree {
 public:
  // Parses a pack (see tools/assemble.mjs); throws std::runtime_error if damaged.
  PackTree(std::string_view pack, std::string_view prefix);
  Kind kind(std::string_view rel) const override;
  std::optional<Blob> read(std::string_view rel) const override;
  size_t size() const { return files_.size(); }

 private:
  std::unordered_map<std::string, std::string_view> files_;
  std::unordered_map<std::string, bool> folders_;
};

// The embedded client tree (sub-tree "www").
const PackTree& embeddedTree();

// A folder on disk. Paths that resolve (through links) outside the folder
// do not exist.
class DiskTree : public Tree {
 public:
  explicit DiskTree(std::string root);
  Kind kind(std::string_view rel) const override;
  std::optional<Blob> read(std::string_view rel) const override;
  const std::string& root() const { return root_; }

 private:
  std::optional<std::string> inside(std::string_view rel) const;
  std::string root_;
};

}  // namespace mv
