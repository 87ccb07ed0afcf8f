// Our own tar reader over zlib's gzip stream. It understands the ustar
// layout with its name prefix, pax extended headers ("path", "size") and GNU
// long names, and extracts regular files and folders only.
#include "tar.h"

#include "gzip.h"
#include "messages.h"
#include "paths.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace mv {
namespace fs = std::filesystem;

// ---- quoting ----

namespace {

// Characters that a terminal or log viewer would not show as themselves:
// separators other than the ASCII space, format characters, private use and
// non-characters.
bool printable(char32_t c) {
  // ASCII controls, DEL and the C1 controls.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  // Among these are the zero-width characters and the direction controls: U+202E, for instance,
  // would make the rest of a name display in reverse.
  if (c == 0xA0 || c == 0xAD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
      (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF)
    return false;
  if ((c >= 0x0600 && c <= 0x0605) || c == 0x061C || c == 0x06DD || c == 0x070F || c == 0x180E || c == 0x08E2 || c == 0x110BD ||
      c == 0x110CD || (c >= 0xE0000 && c <= 0xE007F))
    return false;
  // The mask matches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE, just as
  // for U+FFFE.
  if ((c >= 0xFFF9 && c <= 0xFFFB) || (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return false;  // private use
  return true;
}

// Writes exactly the given number of digits, highest first, so escapes have a fixed width and a
// digit following in the text cannot be mistaken for part of them.
void appendHex(std::string& out, const char* prefix, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  for (int d = digits - 1; d >= 0; --d) out += kDigits[(value >> (4 * d)) & 15];
}

}  // namespace

// Puts names from an archive into messages so that they stay on one line and show odd characters
// as escapes. Quotes and backslashes are escaped too, which keeps the end of the name unambiguous.
std::string quoteText(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const char32_t c = decodeUTF8(text, i, len);
    // Only one byte is consumed for undecodable input, so decoding resumes at the very next byte
    // and valid text after a stray 0xff is kept.
    if (c == kBadRune) {
      appendHex(out, "\\x", static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(c)) {
          out.append(text.substr(i, len));
        } else if (c < 0x80) {
          appendHex(out, "\\x", c, 2);
        } else if (c < 0x10000) {
          appendHex(out, "\\u", c, 4);
        } else {
          appendHex(out, "\\U", c, 8);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// ---- names ----

// ---- the gzip stream ----

namespace {

// Tar headers take one block of this size, and content is padded to a multiple of it.
constexpr std::size_t kBlock = 512;
// The size of such an entry comes from the archive and is allocated in one go, so it needs a
// bound.
constexpr std::uint64_t kMaxMetaBytes = 1 << 20;  // pax headers and GNU long names

// Supplies the compressed bytes, so the same reader works on a file and on memory.
class Source {
 public:
  virtual ~Source() = default;
  // Up to size bytes; 0 at the end. Sets err on a read error.
  virtual std::size_t read(std::uint8_t* out, std::size_t size, std::string& err) = 0;
};

// Holds only a view: the caller's bytes must stay alive until extraction ends.
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
  std::size_t read(std::uint8_t* out, std::size_t size, std::string&) override {
    const std::size_t n = std::min(size, data_.size());
    // An empty span may have a null pointer, which memcpy must not be given.
    if (n > 0) std::memcpy(out, data_.data(), n);
    // Dropping what was copied makes the view itself the read position; once it is empty, reads
    // return 0.
    data_ = data_.subspan(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> data_;
};

class FileSource final : public Source {
 public:
  explicit FileSource(const fs::path& path) : in_(path, std::ios::binary) {}
  bool open() const { return in_.is_open(); }
  std::size_t read(std::uint8_t* out, std::size_t size, std::string& err) override {
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
    // A short read at the end of the file sets fail but not bad, and its bytes are still reported
    // through gcount.
    if (in_.bad()) {
      err = msg::kArchiveReadFailed;
      return 0;
    }
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::ifstream in_;
};

// ---- tar headers ----

std::string_view field(const std::uint8_t* blk, std::size_t off, std::size_t len) {
  const char* p = reinterpret_cast<const char*>(blk + off);
  // A name that fills its field has no closing NUL, so len must bound the scan as well.
  std::size_t n = 0;
  while (n < len && p[n] != '\0') ++n;
  return {p, n};
}

// An octal number, padded with spaces or NULs on either side; "" is 0.
std::optional<std::uint64_t> parseOctal(const std::uint8_t* blk, std::size_t off, std::size_t len) {
  std::string_view s(reinterpret_cast<const char*>(blk + off), len);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  // The longest field read here has 12 octal digits, 36 bits, so v cannot overflow. "0001750"
  // gives 512 + 448 + 40 = 1000.
  std::uint64_t v = 0;
  for (char c : s) {
    // Padding was trimmed from the ends only, so a space between digits is refused.
    if (c < '0' || c > '7') return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

bool checksumValid(const std::uint8_t* blk) {
  const auto stored = parseOctal(blk, 148, 8);
  if (!stored) return false;
  std::uint64_t unsignedSum = 0;
  std::int64_t signedSum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The checksum is defined with its own eight bytes counted as spaces, because its value is not
    // known while the sum is made.
    const std::uint8_t c = (i >= 148 && i < 156) ? ' ' : blk[i];
    unsignedSum += c;
    // The sums differ only for bytes from 0x80 up: 0xE1 adds 225 to one and -31 to the other.
    signedSum += static_cast<std::int8_t>(c);
  }
  // Some old writers summed signed bytes.
  return *stored == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

// Has to be tested before the checksum: an all-zero block stores 0 while its computed sum is 8 *
// 32 = 256, so the end mark would be reported as damage.
bool allZero(const std::uint8_t* blk) {
  for (std::size_t i = 0; i < kBlock; ++i)
    if (blk[i] != 0) return false;
  return true;
}

std::optional<std::uint64_t> parseDecimal(std::string_view s) {
  // Eighteen digits stay below 2^64, so the loop cannot overflow. Unlike parseOctal, an empty text
  // is an error.
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// What a pax extended header says about the next entry.
struct PaxRecords {
  // Takes precedence over a GNU long name and over the name in the header.
  std::optional<std::string> path;
  // Replaces the header's size, which also decides where the next header is looked for.
  std::optional<std::uint64_t> size;
  // Set by any GNU.sparse. key; the stored content is then not the plain file, so run does not
  // treat the entry as a file.
  bool sparse = false;
};

// Records "<length> <key>=<value>\n", the length counting the whole record.
bool parsePax(std::string_view data, PaxRecords& pax) {
  while (!data.empty()) {
    const std::size_t sp = data.find(' ');
    if (sp == std::string_view::npos) return false;
    const auto len = parseDecimal(data.substr(0, sp));
    // The length must cover its own digits, the space and at least one more byte, which keeps
    // record non-empty for back() below, and must not reach past the data.
    if (!len || *len <= sp + 1 || *len > data.size()) return false;
    const std::string_view record = data.substr(sp + 1, *len - sp - 1);
    data.remove_prefix(*len);
    if (record.back() != '\n') return false;
    const std::size_t eq = record.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    const std::string_view key = record.substr(0, eq);
    // Leaves out the '=' and the line break. For "12 path=a/b\n" the record is the 9 bytes after
    // the space, eq is 4, and the value has 9 - 4 - 2 = 3 bytes: "a/b".
    const std::string_view value = record.substr(eq + 1, record.size() - eq - 2);
    if (key == "path") {
      // System calls end a path at a NUL, so such a name would not mean what it says.
      if (value.find('\0') != std::string_view::npos) return false;
      pax.path = std::string(value);
    } else if (key == "size") {
      pax.size = parseDecimal(value);
      if (!pax.size) return false;
    } else if (key.starts_with("GNU.sparse.")) {
      pax.sparse = true;
    }
  }
  return true;
}

// Other covers what is not extracted, such as links and devices.
enum class Kind { File, Folder, Other };

// Walks the unpacked stream from header to header. Nothing can be sought backwards, so every
// branch that goes on must consume an entry's content and padding exactly; otherwise the next
// block read is not a header. One object serves for one run.
class TarReader {
 public:
  // The lambda keeps a reference to src, which must outlive the reader.
  TarReader(Source& src, const fs::path& target, std::uint64_t maxFileBytes)
      : gz_([&src](std::uint8_t* out, std::size_t size, std::string& err) { return src.read(out, size, err); }),
        target_(target),
        maxFileBytes_(maxFileBytes) {}

  // Each turn reads one header. Metadata entries only fill pax or longName and go round again; the
  // next ordinary entry uses them up. Returns an error text at the first problem, leaving what was
  // already extracted in place.
  std::string run() {
    std::string err;
    PaxRecords pax;
    std::optional<std::string> longName;
    std::array<std::uint8_t, kBlock> blk;
    for (;;) {
      if (!readBlock(blk.data(), err)) return err;
      if (allZero(blk.data())) {
        // The end: a second zero block, or the end of the stream.
        const std::size_t got = gz_.read(blk.data(), kBlock, err);
        if (!err.empty()) return err;
        // After one zero block, a second one or the end of the stream is accepted. A full block
        // with data in it is an error, and so is a partial block.
        if (got == kBlock && !allZero(blk.data())) return msg::kTarBadHeader;
        if (got > 0 && got < kBlock) return msg::kTarTruncated;
        return gz_.finishMember();
      }
      if (!checksumValid(blk.data())) return msg::kTarBadChecksum;
      if (blk[124] & 0x80) return msg::kTarBadSize;  // base-256 sizes are beyond any bundle file
      const auto headerSize = parseOctal(blk.data(), 124, 12);
      if (!headerSize) return msg::kTarBadSize;
      const char type = static_cast<char>(blk[156]);

      if (type == 'x' || type == 'L' || type == 'K') {
        // Checked before the string is allocated, since the size is the archive's own claim.
        if (*headerSize > kMaxMetaBytes) return msg::kTarBadHeader;
        std::string data(*headerSize, '\0');
        if (!readContent(reinterpret_cast<std::uint8_t*>(data.data()), data.size(), err)) return err;
        if (type == 'x') {
          // The records are added to pax, so with several such headers in a row a later value
          // replaces an earlier one.
          if (!parsePax(data, pax)) return msg::kTarBadPax;
        } else if (type == 'L') {
          // The stored name normally ends with a NUL. Without one, find gives npos and the whole
          // content is the name.
          longName = data.substr(0, data.find('\0'));
        }  // 'K': the long target of a link, which is refused anyway
        continue;
      }

      std::string name;
      if (pax.path) {
        name = *pax.path;
      } else if (longName) {
        name = *longName;
      } else {
        name = std::string(field(blk.data(), 0, 100));
        // The prefix counts only under the exact POSIX magic; GNU archives have spaces there and
        // use these bytes for other things. Prefix "web/js" and name "app.js" give
        // "web/js/app.js".
        if (std::memcmp(blk.data() + 257, "ustar\0", 6) == 0) {
          const auto prefix = field(blk.data(), 345, 155);
          if (!prefix.empty()) name = std::string(prefix) + "/" + name;
        }
      }
      const std::uint64_t size = pax.size.value_or(*headerSize);
      const bool sparse = pax.sparse;
      // The records describe a single entry, so they are cleared before it is handled; otherwise
      // the next file would inherit its name or size.
      pax = PaxRecords{};
      longName.reset();

      Kind kind = Kind::Other;
      // Type NUL is the old mark of a regular file. Archives of that age show a folder only by a
      // trailing slash, which is why the name is looked at here, before cleaning.
      if (type == '0' || (type == '\0' && !name.ends_with('/'))) {
        kind = sparse ? Kind::Other : Kind::File;
      } else if (type == '5' || type == '\0') {
        kind = Kind::Folder;
      }
      // Success means that entry has consumed content and padding, so the next turn starts at a
      // header.
      if (std::string e = entry(name, kind, size); !e.empty()) return e;
    }
  }

 private:
  // One 512-byte block; a short one means the archive was cut.
  bool readBlock(std::uint8_t* blk, std::string& err) {
    const std::size_t got = gz_.read(blk, kBlock, err);
    if (!err.empty()) return false;
    // A short count is taken as the end of the stream, and inside an archive that means it was
    // cut.
    if (got < kBlock) {
      err = msg::kTarTruncated;
      return false;
    }
    return true;
  }

  // An entry's content of size bytes and the padding to the next block.
  bool readContent(std::uint8_t* out, std::uint64_t size, std::string& err) {
    // The caller provides a buffer of at least size bytes.
    const std::size_t got = gz_.read(out, size, err);
    if (!err.empty()) return false;
    if (got < size) {
      err = msg::kTarTruncated;
      return false;
    }
    return skip(padding(size), err);
  }

  // For 1000 bytes this is 512 - 488 = 24. For 1024 the inner result is 512, which the outer
  // remainder turns into 0.
  static std::uint64_t padding(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

  // Compressed data cannot be jumped over, so the bytes are unpacked into a small buffer and
  // dropped.
  bool skip(std::uint64_t size, std::string& err) {
    std::array<std::uint8_t, 1 << 14> buf;
    while (size > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, buf.size()));
      const std::size_t got = gz_.read(buf.data(), want, err);
      if (!err.empty()) return false;
      if (got < want) {
        err = msg::kTarTruncated;
        return false;
      }
      size -= got;
    }
    return true;
  }

  std::string entry(const std::string& stored, Kind kind, std::uint64_t size) {
    std::string err;
    std::string_view name = stored;
    if (name.starts_with("./")) name.remove_prefix(2);
    const std::string clean = cleanSlashPath(name);
    // The entry stands for the target folder itself: nothing is created, but any content must
    // still be passed over.
    if (clean == ".") return skip(size + padding(size), err) ? "" : err;
    // The tests run on the cleaned name and dest is built from that same name. A backslash is
    // refused because Windows treats it as a separator; the message shows the name as stored.
    if (clean.starts_with("/") || clean.starts_with("../") || clean == ".." || clean.find('\\') != std::string::npos)
      return msg::unsafeEntry(quoteText(stored));

    fs::path dest = target_;
    // For "a/bc" the parts are at 0 to 1 and 2 to 4; pos then becomes 5, past the size, and the
    // loop ends.
    for (std::size_t pos = 0; pos <= clean.size();) {
      std::size_t end = clean.find('/', pos);
      if (end == std::string::npos) end = clean.size();
      const std::string_view part(clean.data() + pos, end - pos);
#ifdef _WIN32
      // All parts are checked before anything is created, so a refused name leaves no folder
      // behind.
      if (windowsUnsafeComponent(part)) return msg::unsafeEntry(quoteText(stored));
#endif
      // The char8_t string makes the path read the bytes as UTF-8; from plain char, Windows would
      // use the local code page.
      dest /= fs::path(std::u8string(reinterpret_cast<const char8_t*>(part.data()), part.size()));
      pos = end + 1;
    }

    if (kind == Kind::Folder) {
      std::error_code ec;
      // A folder that already exists is not an error.
      fs::create_directories(dest, ec);
      if (ec) return fileError(msg::kCannotMakeFolder, clean, ec);
      return skip(size + padding(size), err) ? "" : err;
    }
    // An unsupported entry ends the whole extraction; it is not skipped.
    if (kind != Kind::File) return msg::unsupportedEntry(quoteText(stored));

    std::error_code ec;
    // An archive may hold a file without an entry for its folder.
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fileError(msg::kCannotMakeFolder, clean, ec);
    // When a name occurs twice, the later entry replaces the content of the earlier one.
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    if (!out) return fileError(msg::kCannotMakeFile, clean, std::error_code(errno, std::generic_category()));

    std::vector<std::uint8_t> buf(1 << 16);
    std::uint64_t left = size;
    std::uint64_t room = maxFileBytes_;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
      const std::size_t got = gz_.read(buf.data(), want, err);
      if (!err.empty()) return err;
      if (got < want) return msg::kTarTruncated;
      // Bytes beyond the cap are read but not written, which keeps the stream in step. With a cap
      // of 100000 and a file of 150000, the pieces of 65536, 65536 and 18928 bytes write 65536,
      // 34464 and 0.
      const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(got, room));
      if (keep > 0) {
        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(keep));
        if (!out) return fileError(msg::kCannotWriteFile, clean, std::error_code(errno, std::generic_category()));
        room -= keep;
      }
      left -= got;
    }
    // Closing flushes buffered data, so a full disk may show up only here; the state is checked
    // again before success is reported.
    out.close();
    if (!out) return fileError(msg::kCannotWriteFile, clean, std::error_code(errno, std::generic_category()));
    return skip(padding(size), err) ? "" : err;
  }

  // The name is quoted because it comes from the archive and may hold control characters.
  static std::string fileError(const char* what, const std::string& name, const std::error_code& ec) {
    return msg::opFailed(what, quoteText(name), ec.message());
  }

  GzipStream gz_;
  fs::path target_;
  std::uint64_t maxFileBytes_;
};

// Turns exceptions, such as a failed allocation or path conversion, into an error text, so callers
// have one way to see failure.
std::string extract(Source& src, const fs::path& target, std::uint64_t maxFileBytes) {
  try {
    TarReader reader(src, target, maxFileBytes);
    return reader.run();
  } catch (const std::exception& e) {
    return msg::unpackFailed(e.what());
  }
}

}  // namespace

std::string extractTarGz(const fs::path& archive, const fs::path& target, std::uint64_t maxFileBytes) {
  // Opening the source and converting its path happen outside extract, so they need their own
  // handler.
  try {
    FileSource src(archive);
    if (!src.open()) return msg::archiveOpenFailed(quoteText(archive.string()));
    return extract(src, target, maxFileBytes);
  } catch (const std::exception& e) {
    return msg::unpackFailed(e.what());
  }
}

std::string extractTarGz(std::span<const std::uint8_t> archive, const fs::path& target, std::uint64_t maxFileBytes) {
  // Creating the source only stores the view, and src lives until extract returns.
  MemorySource src(archive);
  return extract(src, target, maxFileBytes);
}

}  // namespace mv
