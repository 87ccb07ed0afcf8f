// The web host: files of one folder, nothing outside it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace svc {

struct WebReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;      // the content, unless file is set
  std::string file;      // a file to send as it is
  std::uint64_t size = 0;  // of the file
};

// Answers GET or HEAD of a decoded path from the root folder. A stored
// "name.gz" is sent compressed when the client accepts gzip, unpacked when
// not. Paths with "..", ".", dot-files, backslashes or NUL, and files whose
// real path lies outside the root, are not found.
WebReply serveWeb(const std::string& root, const std::string& path, bool acceptsGzip);

}  // namespace svc
