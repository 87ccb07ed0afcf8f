/*
 * Serves read-only files by relative path from two sources. PackTree indexes a pack in memory once
 * and then answers from its maps with views into the pack, so the pack must outlive the tree.
 * DiskTree keeps no index: kind and read first pass the path through inside, which resolves it on
 * disk and refuses what lies outside the root.
 */
#include "tree.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "common.h"

extern "C" const char morvanel_tree_start[];
extern "C" const char morvanel_tree_end[];

namespace fs = std::filesystem;

namespace mv {

namespace {
template <typename T>
T readLE(std::string_view s, size_t at) {
  if (at + sizeof(T) > s.size()) throw std::runtime_error("damaged client tree");
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}
}  // namespace

PackTree::PackTree(std::string_view pack, std::string_view prefix) {
  // Layout: 8 bytes of mark, a 4-byte count, then entries of name length (4), data offset (8),
  // data size (8) and the name. Offsets count from the start of the pack.
  if (pack.size() < 12 || pack.substr(0, 8) != std::string_view("MVTREE1\0", 8)) throw std::runtime_error("damaged client tree");
  uint32_t count = readLE<uint32_t>(pack, 8);
  size_t p = 12;
  folders_[""] = true;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len = readLE<uint32_t>(pack, p);
    uint64_t off = readLE<uint64_t>(pack, p + 4);
    uint64_t size = readLE<uint64_t>(pack, p + 12);
    // Subtracting off, by then known to be in range, avoids the overflow that off + size could
    // have.
    if (p + 20 + len > pack.size() || off > pack.size() || size > pack.size() - off) throw std::runtime_error("damaged client tree");
    std::string name(pack.substr(p + 20, len));
    p += 20 + len;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    name.erase(0, prefix.size());
    files_[name] = pack.substr(off, size);
    // Folders are derived from the file names: a/b/c.js registers a and a/b.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      folders_[name.substr(0, slash)] = true;
  }
}

Tree::Kind PackTree::kind(std::string_view rel) const {
  std::string key(rel);
  if (files_.count(key)) return Kind::file;
  if (folders_.count(key)) return Kind::folder;
  return Kind::none;
}

std::optional<Blob> PackTree::read(std::string_view rel) const {
  auto it = files_.find(std::string(rel));
  if (it == files_.end()) return std::nullopt;
  Blob b;
  b.view = it->second;
  return b;
}

const PackTree& embeddedTree() {
  static const PackTree tree(std::string_view(morvanel_tree_start, static_cast<size_t>(morvanel_tree_end - morvanel_tree_start)), "www/");
  return tree;
}

DiskTree::DiskTree(std::string root) {
  std::error_code ec;
  fs::path r = fs::canonical(toPath(root), ec);
  // A root that cannot be resolved is kept as given; inside finds nothing while it is missing.
  root_ = ec ? root : fromPath(r);
}

std::optional<std::string> DiskTree::inside(std::string_view rel) const {
  if (rel.find('\0') != std::string_view::npos || rel.find('\\') != std::string_view::npos) return std::nullopt;
  std::string clean = cleanSlashPath(std::string("/") + std::string(rel));
  std::error_code ec;
  // canonical follows links and fails for a path that does not exist, so the comparison below sees
  // the real place.
  fs::path full = fs::canonical(toPath(root_) / toPath(clean.substr(1)), ec);
  if (ec) return std::nullopt;
  fs::path base = toPath(root_);
  auto rit = base.begin();
  auto fit = full.begin();
  // Compared part by part, not as text, so that a root "web" does not take in its sibling "web2".
  for (; rit != base.end(); ++rit, ++fit) {
    if (fit == full.end() || *rit != *fit) return std::nullopt;
  }
  return fromPath(full);
}

Tree::Kind DiskTree::kind(std::string_view rel) const {
  auto p = inside(rel);
  if (!p) return Kind::none;
  std::error_code ec;
  auto st = fs::status(toPath(*p), ec);
  if (ec) return Kind::none;
  if (fs::is_directory(st)) return Kind::folder;
  if (fs::is_regular_file(st)) return Kind::file;
  return Kind::none;
}

std::optional<Blob> DiskTree::read(std::string_view rel) const {
  auto p = inside(rel);
  if (!p) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(toPath(*p), ec)) return std::nullopt;
  std::ifstream in(toPath(*p), std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return Blob::of(std::move(data));
}

}  // namespace mv
