#include "web.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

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

namespace {

// Which file a path names and the reply for it; source is the real path of
// the file read ("" when none).
WebReply resolve(const std::string& root, const std::string& path, bool acceptsGzip, std::string& source) {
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
    source = gz;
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
  source = plain;
  r.file = plain;
  r.size = size;
  return r;
}

constexpr std::uint64_t kCachedBody = 64 * 1024;
constexpr std::size_t kCacheEntries = 512;
constexpr std::size_t kCacheBytes = 8 * 1024 * 1024;  // of bodies, per thread
constexpr auto kCacheLife = std::chrono::seconds(1);

// What identifies a file's content without reading it.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const Identity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

bool identify(const std::string& file, Identity& out) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

struct Cached {
  WebReply reply;
  std::string source;
  Identity id;
  std::chrono::steady_clock::time_point resolved;
};

}  // namespace

// The same answers, remembered per serving thread: a path is looked up
// again after a second at most, and its file's identity (inode, size,
// times) is checked on every request, so a replaced or changed file goes
// out as it now is. Small files are kept in memory with their reply.
WebReply serveWeb(const std::string& root, const std::string& path, bool acceptsGzip) {
  thread_local std::unordered_map<std::string, Cached> cache;
  thread_local std::size_t cachedBytes = 0;
  std::string key = root;
  key += '\0';
  key += acceptsGzip ? '1' : '0';
  key += path;
  auto now = std::chrono::steady_clock::now();
  if (auto it = cache.find(key); it != cache.end()) {
    Identity id;
    if (now - it->second.resolved < kCacheLife && identify(it->second.source, id) && id == it->second.id) {
      return it->second.reply;
    }
    cachedBytes -= it->second.reply.body.size();
    cache.erase(it);
  }
  std::string source;
  WebReply r = resolve(root, path, acceptsGzip, source);
  if (r.status != 200 || source.empty()) return r;
  Cached c;
  if (!identify(source, c.id)) return r;
  if (!r.file.empty()) {
    if (r.size > kCachedBody) {
      if (static_cast<std::uint64_t>(c.id.size) != r.size) return r;
    } else {
      std::ifstream in(r.file, std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      Identity after;
      if (!in.good() && !in.eof()) return r;
      // Changed while it was read: send it as read, remember nothing.
      if (!identify(source, after) || !(after == c.id) || data.size() != r.size) {
        r.body = std::move(data);
        r.file.clear();
        r.size = 0;
        return r;
      }
      r.body = std::move(data);
      r.file.clear();
      r.size = 0;
    }
  }
  if (cache.size() >= kCacheEntries || cachedBytes + r.body.size() > kCacheBytes) {
    cache.clear();
    cachedBytes = 0;
  }
  cachedBytes += r.body.size();
  c.reply = r;
  c.source = std::move(source);
  c.resolved = now;
  cache.emplace(std::move(key), std::move(c));
  return r;
}

}  // namespace svc
