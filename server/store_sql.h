// What the SQL stores share: the gallery item's columns and their error.
#pragma once
#include <stdexcept>

namespace svc {

// The columns of a gallery item in the order the stores read them.
inline constexpr const char* kItemColumns =
    "id, owner, title, author, description, tags, license, status, created, parts, downloads,"
    " (SELECT COUNT(*) FROM likes WHERE item = gallery.id),"
    " (SELECT COUNT(*) FROM gallery_reports WHERE item = gallery.id)";

// A statement the database refused.
struct StoreFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace svc
