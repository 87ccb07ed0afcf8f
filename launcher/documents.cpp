// The user's documents folders.
#include <filesystem>
#include <system_error>

#include "paths.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace mv {

std::string documentsDir() {
  std::string home = platform::homeDir();
  // The first folder that exists wins; without either, the home folder itself serves.
  for (const char* name : {"Documents", "Dokumenty"}) {
    std::error_code ec;
    std::string p = join(home, name);
    if (fs::is_directory(toPath(p), ec)) return p;
  }
  return home;
}

std::string migrateDocFolder(const std::string& folder) {
  std::string base = baseName(folder);
  size_t at = base.find("Morvanel");
  if (at == std::string::npos) return folder;
  // replace() changes base in place, and 8 is the length of "Morvanel": "Morvanel 3D" becomes
  // "Plaxitor 3D" beside it.
  std::string former = join(dirName(folder), base.replace(at, 8, "Plaxitor"));
  std::error_code ec;
  // Renames only while the new name is free, so two existing folders are never merged.
  if (!fs::exists(toPath(folder), ec) && fs::is_directory(toPath(former), ec)) {
    fs::rename(toPath(former), toPath(folder), ec);  // failure ignored
  }
  return folder;
}

}  // namespace mv
