/*
 * Decompresses gzip data with zlib, either pulled piece by piece from a source or from memory in
 * one call. read() does the work: it refills in_ when zlib has used up its input, inflates
 * straight into the caller's buffer, and restarts zlib when bytes follow a finished member. gunzip
 * and gunzipPrefix wrap a string view as such a source and loop over read(). Progress is kept in
 * the stream's flags, so each call continues where the last one stopped.
 */
#include "gzip.h"

#include "messages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace mv {

namespace {

constexpr std::size_t kInputPiece = 1 << 16;

// A pull over bytes held in memory.
GzipStream::Pull memoryPull(std::string_view& rest) {
  // The lambda moves the start of the caller's own view forward, so that view must outlive the
  // stream; both callers declare it first.
  return [&rest](std::uint8_t* out, std::size_t size, std::string&) {
    const std::size_t n = std::min(size, rest.size());
    if (n > 0) std::memcpy(out, rest.data(), n);
    rest.remove_prefix(n);
    return n;
  };
}

}  // namespace

GzipStream::GzipStream(Pull pull) : pull_(std::move(pull)), in_(kInputPiece, '\0') {
  ok_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;  // the gzip wrapper only
  // zlib keeps the address of head_, so the object must stay where it is.
  if (ok_) inflateGetHeader(&zs_, &head_);
}

GzipStream::~GzipStream() {
  if (ok_) inflateEnd(&zs_);
}

std::size_t GzipStream::read(std::uint8_t* out, std::size_t size, std::string& err) {
  if (!ok_) {
    err = msg::kGzipInitFailed;
    return 0;  // nothing was produced
  }
  zs_.next_out = out;
  zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
  const std::size_t asked = zs_.avail_out;
  while (zs_.avail_out > 0 && !finished_) {
    if (memberDone_ && lastMember_) {
      finished_ = true;
      break;
    }
    if (zs_.avail_in == 0) {
      const std::size_t got = sourceEnded_ ? 0 : pull_(reinterpret_cast<std::uint8_t*>(in_.data()), in_.size(), err);
      if (!err.empty()) return asked - zs_.avail_out;
      // The source may end only between members; inside one it means the data was cut short.
      if (got == 0) {
        sourceEnded_ = true;
        if (memberDone_) {
          finished_ = true;
          break;
        }
        err = msg::kGzipTruncated;
        return asked - zs_.avail_out;
      }
      zs_.next_in = reinterpret_cast<Bytef*>(in_.data());
      zs_.avail_in = static_cast<uInt>(got);
    }
    if (memberDone_) {  // another member follows
      // The reset also detaches head_ from zlib, so headerRead() goes on describing the first
      // member.
      inflateReset(&zs_);
      memberDone_ = false;
    }
    // Z_BUF_ERROR only says that no progress was possible; the next turn fetches more input.
    const int ret = inflate(&zs_, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      memberDone_ = true;
    } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
      err = msg::gzipBadData(zs_.msg);
      return asked - zs_.avail_out;
    }
  }
  return asked - zs_.avail_out;
}

std::string GzipStream::finishMember() {
  lastMember_ = true;
  std::string err;
  std::array<std::uint8_t, 4096> buf;
  while (read(buf.data(), buf.size(), err) == buf.size()) {}
  return err;
}

std::string gunzip(std::string_view data, std::string& out) {
  out.clear();
  std::string_view rest = data;
  GzipStream gz(memoryPull(rest));
  std::string err;
  std::array<std::uint8_t, 1 << 16> buf;
  for (;;) {
    const std::size_t got = gz.read(buf.data(), buf.size(), err);
    out.append(reinterpret_cast<const char*>(buf.data()), got);
    if (!err.empty()) {
      if (!gz.headerRead()) return msg::kGzipBadHeader;
      return err;
    }
    // A short count without an error is the end. Content of exactly 65536 bytes takes a second
    // read, which returns 0.
    if (got < buf.size()) return {};
  }
}

bool gunzipPrefix(std::string_view data, std::size_t max, std::string& out) {
  std::string_view rest = data;
  GzipStream gz(memoryPull(rest));
  out.assign(max, '\0');
  std::string err;
  std::size_t have = 0;
  while (have < max) {
    const std::size_t got = gz.read(reinterpret_cast<std::uint8_t*>(out.data()) + have, max - have, err);
    have += got;
    if (got == 0 || !err.empty()) break;
  }
  out.resize(have);
  return gz.headerRead();
}

}  // namespace mv
