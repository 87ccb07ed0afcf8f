// The bundle reader against archives written by hand here: tar headers built
// byte by byte and compressed with zlib.
#include "tar.h"

#include "paths.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One archive member as the tests describe it; header() turns the fields into bytes without
// checking them, so impossible combinations can be written. Designated initialisers have to follow
// the order of the fields.
struct Entry {
  std::string name{};
  // The tar type flag: '0' is a regular file, '5' a folder, '2' a symbolic link, 'x' a pax header
  // and 'L' a GNU long name for the entry that follows.
  char type = '0';
  std::string content{};
  std::string linkName{};
  std::string prefix{};                    // ustar name prefix
  std::optional<std::string> sizeField{};  // raw 12-byte size field instead of the octal size
  // Writes a sum that is one too high, leaving the rest of the header correct.
  bool badChecksum = false;
  bool gnuMagic = false;
};

// Fills a numeric field with len - 1 octal digits, zero-padded, and a closing zero byte: 0644 in a
// field of 8 becomes "0000644" and the zero. Digits are set from the right, and a value too large
// for the field loses its leading ones.
void putOctal(std::string& blk, std::size_t off, std::size_t len, std::uint64_t v) {
  std::string digits(len - 1, '0');
  for (std::size_t i = len - 1; i-- > 0; v /= 8) digits[i] = static_cast<char>('0' + v % 8);
  blk.replace(off, len - 1, digits);
  blk[off + len - 1] = '\0';
}

// Lays out one 512-byte ustar header at the fixed offsets of the format. Names and link names over
// 100 bytes are cut, which is why longer ones need an 'L' or pax entry in front.
std::string header(const Entry& e) {
  std::string blk(512, '\0');
  blk.replace(0, std::min<std::size_t>(e.name.size(), 100), e.name.substr(0, 100));
  putOctal(blk, 100, 8, 0644);
  putOctal(blk, 108, 8, 1000);
  putOctal(blk, 116, 8, 1000);
  if (e.sizeField) {
    // The raw text is filled up with zero bytes to exactly 12, so "12x" can stand where octal
    // digits belong and the block keeps its length.
    blk.replace(124, 12, (*e.sizeField + std::string(12, '\0')).substr(0, 12));
  } else {
    putOctal(blk, 124, 12, e.content.size());
  }
  putOctal(blk, 136, 12, 1700000000);
  blk[156] = e.type;
  blk.replace(157, std::min<std::size_t>(e.linkName.size(), 100), e.linkName.substr(0, 100));
  if (e.gnuMagic) {
    blk.replace(257, 8, std::string("ustar  \0", 8));
  } else {
    // The zero byte is added separately because "\000" in one literal would be read as a single
    // octal escape. The GNU form above fills the same 8 bytes with two spaces and a zero.
    blk.replace(257, 8, std::string("ustar") + '\0' + "00");
  }
  blk.replace(345, std::min<std::size_t>(e.prefix.size(), 155), e.prefix.substr(0, 155));
  // The checksum is defined over the header with its own field full of spaces, so this and the
  // summing have to come after all other fields are set.
  blk.replace(148, 8, "        ");
  unsigned sum = 0;
  // Bytes are added as unsigned values; with a signed char, names outside ASCII would give a
  // different sum.
  for (unsigned char c : blk) sum += c;
  if (e.badChecksum) sum += 1;
  // Six digits and a zero byte, followed by the space set on the next line, as is customary for
  // this field.
  putOctal(blk, 148, 7, sum);
  blk[155] = ' ';
  return blk;
}

// Rounds up to whole 512-byte blocks: 1300 bytes become 1536, 512 stay 512, and empty content adds
// no block.
std::string padded(std::string data) {
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

// Content is written in full whatever the size field claims, so header and data can disagree.
// Without the end marker, two zero blocks, another archive can be joined on or the end be missing.
std::string tarOf(const std::vector<Entry>& entries, bool endMarker = true) {
  std::string out;
  for (const auto& e : entries) out += header(e) + padded(e.content);
  if (endMarker) out += std::string(1024, '\0');
  return out;
}

// A pax extended header carrying records for the next entry.
Entry pax(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string body;
  for (const auto& [k, v] : records) {
    const std::string rest = " " + k + "=" + v + "\n";
    // A record's length includes its own digits, so it is searched for upwards. For path=/abs the
    // rest is 11 bytes: 12 does not fit, as two digits and 11 make 13, and 13 does, giving "13
    // path=/abs".
    std::size_t len = rest.size() + 1;
    while (std::to_string(len).size() + rest.size() != len) ++len;
    body += std::to_string(len) + rest;
  }
  return {.name = "PaxHeaders/x", .type = 'x', .content = body};
}

// Compresses in one call and checks each step. EXPECT is used because ASSERT cannot return from a
// function that has a result.
Bytes gzip(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&zs, data.size()) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A missing file reads as an empty string, so tests that expect empty content have to check for
// existence as well.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every test works in a fresh folder holding "staging"; afterwards nothing
// may exist in it outside "staging".
class Tar : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name keep parallel runs apart; whatever an earlier run left under the
    // same name is removed next.
    root_ = fs::temp_directory_path() / ("mv-tar-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "staging");
  }
  void TearDown() override {
    // Has to run before the folder is removed, since it looks for files that escaped.
    expectOnlyStaging();
    fs::remove_all(root_);
  }
  // A name such as "../x" would land directly in root_, beside "staging". Tests therefore have to
  // keep their own archives and trees inside "staging" too.
  void expectOnlyStaging() {
    for (const auto& e : fs::directory_iterator(root_)) {
      EXPECT_EQ(e.path().filename(), "staging") << "written outside staging: " << e.path();
    }
    // The iterator does not follow links to folders, so a link is seen as itself and not as its
    // target.
    for (const auto& e : fs::recursive_directory_iterator(root_ / "staging")) {
      EXPECT_FALSE(e.is_symlink()) << e.path();
    }
  }
  // Extracts into a cleared staging folder.
  std::string extract(const Bytes& gz, std::uint64_t cap = mv::kMaxBundleFileBytes) {
    // Clearing first lets one test extract many archives without finding files of the previous
    // one.
    fs::remove_all(staging());
    fs::create_directories(staging());
    return mv::extractTarGz(gz, staging(), cap);
  }
  std::string extract(const std::vector<Entry>& entries) { return extract(gzip(tarOf(entries))); }
  fs::path staging() const { return root_ / "staging"; }
  fs::path root_;
};

TEST_F(Tar, ExtractsFilesAndFolders) {
  // 134 bytes, more than the 100 of the header's name field.
  const std::string longName = std::string(60, 'd') + "/" + std::string(70, 'f') + ".js";
  const std::string big(1300, 'b');  // spans three blocks and ends inside the last
  const std::vector<Entry> entries = {
      {.name = "./", .type = '5'},
      {.name = "./index.html", .content = "<!doctype html>"},
      {.name = "assets/", .type = '5'},
      {.name = "assets/big.bin", .content = big},
      {.name = "deep/er/file.txt", .content = "x"},  // parents created on the way
      {.name = "a/./b/../c.txt", .content = "cleaned"},
      {.name = "old-style", .type = '\0', .content = "v7"},
      {.name = "old-dir/", .type = '\0'},
      {.name = "name.js", .content = "prefixed", .prefix = "pre/fix"},
      {.name = "././L", .type = 'L', .content = longName + std::string(1, '\0')},
      {.name = "truncated-name", .content = "long"},
      pax({{"path", "pax/ünicode name.txt"}, {"mtime", "1700000000.5"}}),
      {.name = "ignored", .content = "pax"},
      {.name = "empty", .content = ""},
      {.name = "index.html", .content = "second copy wins"},
  };
  ASSERT_EQ(extract(entries), "");
  const auto s = staging();
  // "./index.html" and "index.html" are the same file once cleaned, and the later entry replaces
  // the earlier.
  EXPECT_EQ(readFile(s / "index.html"), "second copy wins");
  EXPECT_EQ(readFile(s / "assets" / "big.bin"), big);
  EXPECT_EQ(readFile(s / "deep" / "er" / "file.txt"), "x");
  EXPECT_EQ(readFile(s / "a" / "c.txt"), "cleaned");
  // The name is cleaned before folders are made, so the "b" that ".." cancels never appears.
  EXPECT_FALSE(fs::exists(s / "a" / "b"));
  EXPECT_EQ(readFile(s / "old-style"), "v7");
  // Type zero is the old mark for a regular file; only the trailing slash of the name makes this a
  // folder.
  EXPECT_TRUE(fs::is_directory(s / "old-dir"));
  EXPECT_EQ(readFile(s / "pre" / "fix" / "name.js"), "prefixed");
  EXPECT_EQ(readFile(s / fs::path(longName)), "long");
  // The long name replaces the header's own name and is not written in addition to it. The pax
  // path below works the same way.
  EXPECT_FALSE(fs::exists(s / "truncated-name"));
  EXPECT_EQ(readFile(s / "pax" / fs::path(u8"ünicode name.txt")), "pax");
  EXPECT_FALSE(fs::exists(s / "ignored"));
  // readFile could not tell an empty file from a missing one.
  EXPECT_TRUE(fs::is_regular_file(s / "empty"));

  // A GNU header ignores the ustar prefix field; two concatenated gzip
  // members read as one stream; the archive may also come from a file.
  Entry gnu{.name = "gnu.txt", .content = "g", .prefix = "not/a/prefix", .gnuMagic = true};
  // Without end blocks the tar goes on into the second gzip member; with them, reading would stop
  // after the first.
  Bytes twoMembers = gzip(tarOf({gnu}, false));
  const Bytes second = gzip(tarOf({{.name = "second.txt", .content = "2"}}));
  twoMembers.insert(twoMembers.end(), second.begin(), second.end());
  const auto file = staging() / "bundle.tar.gz";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(twoMembers.data()), static_cast<std::streamsize>(twoMembers.size()));
  // This folder does not exist yet, so the extraction has to create it.
  const auto out = staging() / "out";
  ASSERT_EQ(mv::extractTarGz(file, out), "");
  EXPECT_EQ(readFile(out / "gnu.txt"), "g");
  EXPECT_EQ(readFile(out / "second.txt"), "2");
  EXPECT_NE(mv::extractTarGz(root_ / "missing.tar.gz", out), "");
}

TEST_F(Tar, RefusesNamesThatLeaveTheFolder) {
  const struct {
    std::string name;
    char type;
    std::string want;
  } cases[] = {
      {"a/../../x", '0', R"(nebezpečná položka "a/../../x")"},
      {"../x", '0', R"(nebezpečná položka "../x")"},
      {"./../x", '0', R"(nebezpečná položka "./../x")"},
      {"..", '5', R"(nebezpečná položka "..")"},
      {"/etc/x", '0', R"(nebezpečná položka "/etc/x")"},
      {"//etc/x", '0', R"(nebezpečná položka "//etc/x")"},
      {"a\\b", '0', R"(nebezpečná položka "a\\b")"},
      {"..\\..\\x", '0', R"(nebezpečná položka "..\\..\\x")"},
      {"evil\n/../../x", '0', R"(nebezpečná položka "evil\n/../../x")"},
      // The name is judged before the kind.
      {"../link", '2', R"(nebezpečná položka "../link")"},
  };
  // Each bad name stands between two harmless entries, which shows where extraction stops. The
  // expected texts are quoted forms: in the raw strings a backslash appears doubled and a line
  // break as \n.
  for (const auto& c : cases) {
    const std::vector<Entry> entries = {
        {.name = "before.txt", .content = "kept"},
        {.name = c.name, .type = c.type, .content = c.type == '0' ? "escaped" : ""},
        {.name = "after.txt", .content = "never"},
    };
    EXPECT_EQ(extract(entries), c.want) << c.name;
    // What came before stays for the caller to remove; nothing after.
    EXPECT_TRUE(fs::exists(staging() / "before.txt"));
    // Extraction ends at the first refused entry and does not skip it to carry on.
    EXPECT_FALSE(fs::exists(staging() / "after.txt"));
    // Checked after each case as well as in TearDown, so that an escaped file is noticed close to
    // the name that caused it.
    expectOnlyStaging();
  }
  // Names from a GNU long-name record and a pax path are judged the same way.
  EXPECT_EQ(extract({{.name = "L", .type = 'L', .content = "x/../../../up"}, {.name = "safe", .content = "1"}}),
            R"(nebezpečná položka "x/../../../up")");
  // Both safe-looking header names are overridden, so the check has to be made on the final name.
  EXPECT_EQ(extract({pax({{"path", "/abs"}}), {.name = "safe", .content = "1"}}), R"(nebezpečná položka "/abs")");
  // Climbing inside the folder is fine.
  EXPECT_EQ(extract({{.name = "a/b/../../ok.txt", .content = "1"}}), "");
  EXPECT_TRUE(fs::exists(staging() / "ok.txt"));
}

TEST_F(Tar, RefusesLinksDevicesAndOtherKinds) {
  const struct {
    char type;
    const char* what;
  } cases[] = {
      {'2', "symbolic link"},   {'1', "hard link"},         {'3', "character device"}, {'4', "block device"}, {'6', "fifo"},
      {'7', "contiguous file"}, {'g', "pax global header"}, {'S', "GNU sparse file"},  {'V', "volume label"}, {'Z', "unknown kind"},
  };
  for (const auto& c : cases) {
    // The second entry would be written through the first if a link had been created, so the link
    // entry has to stop the extraction before that.
    const std::vector<Entry> entries = {
        {.name = "node", .type = c.type, .linkName = "/etc/passwd"},
        {.name = "node/passwd", .content = "through the link"},
    };
    // The message names the entry and not its kind, hence the description added to each failure.
    EXPECT_EQ(extract(entries), R"(nepodporovaná položka "node")") << c.what;
    EXPECT_FALSE(fs::exists(staging() / "node")) << c.what;
  }
  // The sparse entry has the type of a regular file and only the pax records give it away; stored
  // as it is, the file would hold the sparse map in place of its real content.
  EXPECT_EQ(extract({pax({{"GNU.sparse.major", "1"}, {"GNU.sparse.minor", "0"}}), {.name = "sparse", .content = "map"}}),
            R"(nepodporovaná položka "sparse")");
  // A link named "." names nothing and is passed over, as any such entry.
  EXPECT_EQ(extract({{.name = "./", .type = '2', .linkName = "/"}, {.name = "ok", .content = "1"}}), "");
}

TEST_F(Tar, RefusesBrokenArchives) {
  // The blocks matter for the cuts below: a header at 0, 2000 bytes padded to 2048, the second
  // header at 2560, its content at 3072, and 1024 bytes of end blocks, 4608 in all.
  const std::string good = tarOf({{.name = "index.html", .content = std::string(2000, 'i')}, {.name = "b", .content = "b"}});
  const Bytes gz = gzip(good);
  Bytes cut(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(gz.size() / 2));
  // A gzip stream ends with 4 bytes of checksum and 4 of length; this removes the length.
  Bytes noTrailer(gz.begin(), gz.end() - 4);
  Bytes badCrc = gz;
  // The sixth byte from the end belongs to the checksum, so the length still matches and only the
  // checksum is wrong.
  badCrc[badCrc.size() - 6] ^= 1;
  Bytes notGzip = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  // With no end blocks the reader has to ask for more data and so runs into the bytes that follow.
  Bytes garbageAfter = gzip(tarOf({{.name = "a", .content = "1"}}, false));
  for (char c : std::string("garbage!")) garbageAfter.push_back(static_cast<std::uint8_t>(c));

  // One zero block does not end the archive when more data follows; the next block has to be zero
  // as well.
  std::string zeroThenData = tarOf({{.name = "a", .content = "1"}}, false) + std::string(512, '\0') + header({.name = "b"});
  std::string sizeRefused = header({.name = "a", .sizeField = "12x"});
  // The high bit of the first byte marks a binary number, here 1. The explicit length is needed
  // because the text contains zero bytes.
  std::string base256 = header({.name = "a", .sizeField = std::string("\x80\0\0\0\0\0\0\0\0\0\0\x01", 12)});
  // The record claims 99 bytes, but the content has only 10.
  std::string badPax = tarOf({{.name = "p", .type = 'x', .content = "99 path=x\n"}, {.name = "a"}});

  const struct {
    const char* what;
    Bytes archive;
    std::string want;
  } cases[] = {
      {"gzip stream cut in half", cut, "gzip: unexpected EOF"},
      {"gzip trailer missing", noTrailer, "gzip: unexpected EOF"},
      {"gzip checksum wrong", badCrc, "gzip: incorrect data check"},
      {"not gzip", notGzip, "gzip: incorrect header check"},
      {"empty input", {}, "gzip: unexpected EOF"},
      {"bytes after the gzip stream before the tar ends", garbageAfter, "gzip: incorrect header check"},
      {"tar cut inside the content", gzip(good.substr(0, 1000)), "tar: unexpected EOF"},
      {"tar cut inside a header", gzip(good.substr(0, 2560 + 100)), "tar: unexpected EOF"},
      {"tar without its end blocks", gzip(good.substr(0, good.size() - 1024)), "tar: unexpected EOF"},
      {"zero block followed by a header", gzip(zeroThenData), "tar: invalid header"},
      {"header checksum wrong", gzip(tarOf({{.name = "a", .content = "1", .badChecksum = true}})), "tar: invalid header checksum"},
      {"size field not octal", gzip(sizeRefused + std::string(1024, '\0')), "tar: invalid size field"},
      {"size field with an 8", gzip(header({.name = "a", .sizeField = "00000000008"}) + std::string(1024, '\0')),
       "tar: invalid size field"},
      {"size field in base 256", gzip(base256 + std::string(1024, '\0')), "tar: invalid size field"},
      {"pax record length wrong", gzip(badPax), "tar: invalid pax header"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract(c.archive), c.want) << c.what;
  // A single zero block at the end, or bytes after the end blocks, are fine.
  EXPECT_EQ(extract(gzip(good.substr(0, good.size() - 512))), "");
  Bytes trailing = gz;
  trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
  // The same kind of trailing bytes that fail above are accepted here, because the tar has already
  // ended before them.
  EXPECT_EQ(extract(trailing), "");
}

TEST_F(Tar, CapsTheSizeOfOneFile) {
  // With a cap of 1000 bytes: the rest of a longer file is read past, not
  // written, and the next entry still lands right.
  const std::string content(2500, 'c');
  // Cutting a file at the cap is not an error. The 2500 bytes occupy 2560 in the archive, and all
  // of them have to be passed over for "next" to be found.
  ASSERT_EQ(extract(gzip(tarOf({{.name = "large", .content = content}, {.name = "next", .content = "n"}})), 1000), "");
  EXPECT_EQ(readFile(staging() / "large"), content.substr(0, 1000));
  EXPECT_EQ(readFile(staging() / "next"), "n");
  // A pax "size" record overrides the header's size field.
  Entry sized{.name = "sized", .content = "12345678", .sizeField = "00000000000"};
  // Taken at its header's word, "sized" would have no content and its 8 bytes would be read as the
  // next header.
  ASSERT_EQ(extract({pax({{"size", "8"}}), sized, {.name = "after", .content = "a"}}), "");
  EXPECT_EQ(readFile(staging() / "sized"), "12345678");
  EXPECT_EQ(readFile(staging() / "after"), "a");
}

TEST_F(Tar, ReadsArchivesOfTheTarTool) {
  // Depends on a tar program and a shell that knows /dev/null; without them the test is skipped,
  // not failed.
  if (std::system("tar --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tar program";
  const fs::path tree = root_ / "staging" / "tree";
  const std::string deep = std::string(60, 'd') + "/" + std::string(70, 'f') + ".js";
  fs::create_directories(tree / fs::path(deep).parent_path());
  std::ofstream(tree / "index.html") << "<!doctype html>";
  std::ofstream(tree / fs::path(u8"příloha.txt")) << "č";
  std::ofstream(tree / fs::path(deep)) << std::string(3000, 'x');
  // The formats store the 134-byte path differently: gnu in a long-name entry, pax in a path
  // record, ustar split between prefix and name. All three have to give the same files.
  for (const char* format : {"gnu", "pax", "ustar"}) {
    const fs::path archive = root_ / "staging" / (std::string(format) + ".tar.gz");
    // The archive lies beside the packed tree and not in it, so tar does not try to pack its own
    // output.
    const std::string cmd = "tar -C '" + tree.string() + "' --format=" + format + " -czf '" + archive.string() + "' .";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const fs::path out = root_ / "staging" / format;
    ASSERT_EQ(mv::extractTarGz(archive, out), "") << format;
    EXPECT_EQ(readFile(out / "index.html"), "<!doctype html>") << format;
    EXPECT_EQ(readFile(out / fs::path(u8"příloha.txt")), "č") << format;
    EXPECT_EQ(readFile(out / fs::path(deep)), std::string(3000, 'x')) << format;
  }
}

TEST(TarNames, CleanSlashPathOfEntryNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"a", "a"},
      {"a/", "a"},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b/..", "a"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"a/../../x", "../x"},
      {"../../x", "../../x"},
      {"/..", "/"},
      {"/../x", "/x"},
      {"//a", "/a"},
      {"./a/", "a"},
      {"a/b/../../c/", "c"},
      {"..a/b", "..a/b"},
      {"a/...", "a/..."},
      {"a\\..\\b", "a\\..\\b"},
  };
  // Cleaning works on the text alone. In "a/../../x" the first ".." cancels "a" and the second
  // stays, giving "../x", so a climb remains visible at the front; after a leading "/" it is
  // dropped instead. A backslash is an ordinary character here.
  for (const auto& [in, want] : cases) EXPECT_EQ(mv::cleanSlashPath(in), want) << '"' << in << '"';
}

TEST(TarNames, QuoteText) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", R"("index.html")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"položka čž", R"("položka čž")"},
      {"\xff", R"("\xff")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // a surrogate
      {"a\xe2\x80", R"("a\xe2\x80")"},        // cut short
      {"\xc2\x85", R"("\u0085")"},            // C1 control
      {"\xc2\xa0", R"("\u00a0")"},            // no-break space
      {"\xe2\x80\x8b", R"("\u200b")"},        // zero-width space
      {"\xe2\x80\xae", R"("\u202e")"},        // right-to-left override
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // an emoji prints
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},       // private use
  };
  // A failure prints the expected form, since the input may hold control bytes.
  for (const auto& [in, want] : cases) EXPECT_EQ(mv::quoteText(in), want) << want;
}

TEST(TarNames, WindowsUnsafeComponent) {
  // Device names count in either case and with an extension: "Aux.tar.gz" is judged by the "Aux"
  // before its first dot, and "PRN .x" without the space. A colon is refused anywhere, and the
  // bytes after "com" are a superscript one.
  for (const char* bad :
       {"C:", "c:evil", "file:stream", "CON", "con", "nul.txt", "Aux.tar.gz", "COM1", "lpt9.js", "com\xc2\xb9", "CONIN$", "PRN .x"})
    EXPECT_TRUE(mv::windowsUnsafeComponent(bad)) << bad;
  // Near misses: a longer word, two digits, or no digit at all after "COM" and "lpt" does not name
  // a device.
  for (const char* good : {"index.html", "console.js", "com10", "lpt", "nul-handler.js", "icons", "COM"})
    EXPECT_FALSE(mv::windowsUnsafeComponent(good)) << good;
}

}  // namespace
