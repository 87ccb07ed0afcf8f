#include "web.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "gzip.h"
#include "mime.h"

namespace svc {

namespace {

WebReply missing() {
  WebReply r;
  r.status = 404;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = "Nenalezeno.\n";
  return r;
}

// The real path of a regular file under root, or "".
std::string confined(const std::string& realRoot, const std::string& candidate, std::uint64_t& size) {
  char buf[PATH_MAX];
  if (!::realpath(candidate.c_str(), buf)) return {};
  std::string real = buf;
  if (real.compare(0, realRoot.size() + 1, realRoot + "/") != 0) return {};
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  size = static_cast<std::uint64_t>(st.st_size);
  return real;
}

bool isFolder(const std::string& realRoot, const std::string& candidate) {
  char buf[PATH_MAX];
  if (!::realpath(candidate.c_str(), buf)) return false;
  std::string real = buf;
  if (real != realRoot && real.compare(0, realRoot.size() + 1, realRoot + "/") != 0) return false;
  struct stat st {};
  return ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string contentType(const std::string& name) {
  std::string t = mv::mimeType(name);
  return t.empty() ? "application/octet-stream" : t;
}

}  // namespace

WebReply serveWeb(const std::string& root, const std::string& path, bool acceptsGzip) {
  if (path.empty() || path[0] != '/') return missing();
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return missing();
  // Every segment must be a plain name: no "..", ".", dot-files or empty
  // names between slashes.
  std::string rel;
  std::size_t i = 1;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    if (seg.empty()) {
      if (j != path.size()) return missing();
    } else {
      if (seg[0] == '.') return missing();
      rel += (rel.empty() ? "" : "/") + seg;
    }
    i = j + 1;
  }
  // The root's real path, looked up once per thread and root.
  thread_local std::string cachedRoot, realRoot;
  if (cachedRoot != root || realRoot.empty()) {
    char buf[PATH_MAX];
    if (!::realpath(root.c_str(), buf)) return missing();
    cachedRoot = root;
    realRoot = buf;
  }

  std::string name = rel;
  if (name.empty() || isFolder(realRoot, realRoot + "/" + name)) name += (name.empty() ? "" : "/") + std::string("index.html");
  std::uint64_t size = 0;
  std::string gz = confined(realRoot, realRoot + "/" + name + ".gz", size);
  std::string plain = gz.empty() ? confined(realRoot, realRoot + "/" + name, size) : "";
  if (gz.empty() && plain.empty() && name.find('.') == std::string::npos) {
    // "/prihlasit" may be a page "prihlasit.html".
    name += ".html";
    gz = confined(realRoot, realRoot + "/" + name + ".gz", size);
    if (gz.empty()) plain = confined(realRoot, realRoot + "/" + name, size);
  }
  if (gz.empty() && plain.empty()) return missing();

  WebReply r;
  r.headers.emplace_back("Content-Type", contentType(name));
  if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
    r.headers.emplace_back("Cache-Control", "no-store");
  }
  if (plain.empty()) {
    r.headers.emplace_back("Vary", "Accept-Encoding");
    if (acceptsGzip) {
      r.headers.emplace_back("Content-Encoding", "gzip");
      r.file = gz;
      r.size = size;
      return r;
    }
    std::ifstream in(gz, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    std::string out;
    if (std::string err = mv::gunzip(data.str(), out); !err.empty()) {
      WebReply e;
      e.status = 500;
      e.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
      e.body = err + "\n";
      return e;
    }
    r.body = std::move(out);
    return r;
  }
  r.file = plain;
  r.size = size;
  return r;
}

}  // namespace svc
