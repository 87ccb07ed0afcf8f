#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "web.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string content(const svc::WebReply& r) {
  if (r.file.empty()) return r.body;
  std::ifstream in(r.file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Answers are remembered, yet every change to the file shows at once.
TEST(Web, RememberedAnswersFollowTheFiles) {
  fs::path root = fs::temp_directory_path() / ("web-test-" + std::to_string(::getpid()));
  fs::create_directories(root / "pc");
  write(root / "pc" / "m.json", "{\"v\":1}\n");
  std::string r = root.string();
  auto get = [&] { return svc::serveWeb(r, "/pc/m.json", true); };
  ASSERT_EQ(get().status, 200u);
  EXPECT_EQ(content(get()), "{\"v\":1}\n");

  // Replaced by a rename, as updates are published.
  write(root / "pc" / "m.json.new", "{\"v\":2}\n");
  fs::rename(root / "pc" / "m.json.new", root / "pc" / "m.json");
  EXPECT_EQ(content(get()), "{\"v\":2}\n");

  // Rewritten in place with another length.
  write(root / "pc" / "m.json", "{\"v\":30}\n");
  EXPECT_EQ(content(get()), "{\"v\":30}\n");

  // Gone.
  fs::remove(root / "pc" / "m.json");
  EXPECT_EQ(get().status, 404u);

  // A big file is sent from disk, never held in memory.
  write(root / "pc" / "big.bin", std::string(100 * 1024, 'x'));
  auto big = svc::serveWeb(r, "/pc/big.bin", true);
  EXPECT_EQ(big.status, 200u);
  EXPECT_FALSE(big.file.empty());
  EXPECT_EQ(big.size, 100u * 1024);
  fs::remove_all(root);
}
