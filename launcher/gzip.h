// The one gzip reader of the launcher, over zlib. A gzip file may hold
// several members one after another (as "cat a.gz b.gz" makes); they are
// read as one stream, and bytes after a member that are not another member
// are an error, never silently dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <zlib.h>

namespace mv {

// Decompressed bytes of a gzip stream, pulled from a source in pieces.
class GzipStream {
 public:
  // Fills out with up to size bytes of compressed input; 0 at its end. Sets
  // err on a read error.
  using Pull = std::function<std::size_t(std::uint8_t* out, std::size_t size, std::string& err)>;

  explicit GzipStream(Pull pull);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Fills out as far as the stream goes; fewer bytes only at its end. Errors
  // ("gzip: unexpected EOF", "gzip: " + zlib's text) go to err.
  std::size_t read(std::uint8_t* out, std::size_t size, std::string& err);

  // Reads the rest of the current member, so that its length and CRC are
  // checked; whatever follows it is left unread.
  std::string finishMember();

  // Was the first member's gzip header read whole and valid.
  bool headerRead() const { return head_.done == 1; }

 private:
  Pull pull_;
  std::string in_;
  z_stream zs_{};
  gz_header head_{};
  bool ok_ = false;
  bool memberDone_ = false;
  bool lastMember_ = false;
  bool finished_ = false;
  bool sourceEnded_ = false;
};

// The whole content of a gzip stream (every member). An unreadable header
// gives "gzip: invalid header"; damage or a cut stream gives its error.
std::string gunzip(std::string_view data, std::string& out);

// At most max bytes of a gzip stream's content, across members; false when
// the stream does not start with a valid gzip header. A damaged stream
// yields what came out before the damage.
bool gunzipPrefix(std::string_view data, std::size_t max, std::string& out);

}  // namespace mv
