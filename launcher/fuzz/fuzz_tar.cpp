// Fuzzes the bundle reader. The first byte chooses how the rest is used:
// odd - a tar stream that is gzip-compressed here first (so the fuzzer works
// on tar headers), even - the gzip bytes as they are. Whatever the input,
// nothing may appear beside the target folder, no link inside it, and an
// error must stay on one line.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tar.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> gzip(const std::uint8_t* data, std::size_t size) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::vector<std::uint8_t> out(deflateBound(&zs, size) + 64);
  zs.next_in = const_cast<std::uint8_t*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

const fs::path& root() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("mv-fuzz-tar-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    std::atexit([] { fs::remove_all(root()); });
    return d;
  }();
  return dir;
}

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_tar: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path staging = root() / "staging";
  fs::remove_all(staging);
  fs::create_directories(staging);

  std::vector<std::uint8_t> archive;
  if (data[0] & 1) {
    archive = gzip(data + 1, size - 1);
  } else {
    archive.assign(data + 1, data + size);
  }
  const std::string err = mv::extractTarGz(archive, staging, 1 << 20);

  if (err.find('\n') != std::string::npos || err.find('\r') != std::string::npos) fail("error on more than one line", err);
  for (const auto& e : fs::directory_iterator(root()))
    if (e.path().filename() != "staging") fail("written outside the target", e.path().string());
  for (const auto& e : fs::recursive_directory_iterator(staging))
    if (e.is_symlink()) fail("link created", e.path().string());
  return 0;
}
