/*
 * Checks the text, Base64, random id and JSON depth helpers against fixed inputs; the tests share
 * no state.
 */
#include <gtest/gtest.h>

#include "util.h"

using namespace svc;

TEST(Text, FoldsCaseAndCzechDiacritics) {
  EXPECT_EQ(foldText("Žluťoučký KŮŇ úpěl ďábelské ódy"), "zlutoucky kun upel dabelske ody");
  EXPECT_EQ(foldText("ŘEŘICHA Ěšč"), "rericha esc");
  EXPECT_EQ(foldText("100% 'x'_"), "100% 'x'_");
}

TEST(Text, Utf8ValidityAndLengths) {
  struct Case {
    std::string text;
    bool valid;
  };
  // A lead byte with nothing after it (C3) and a continuation byte with no lead (80) must fail
  // too.
  const Case cases[] = {
      {"plain", true},       {"čeština", true},   {"\xC3", false},        {"\xC0\xAF", false},  // overlong
      {"\xED\xA0\x80", false},  // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", true},   {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validUtf8(c.text), c.valid) << c.text;
}

TEST(Text, Base64FormsAndIds) {
  EXPECT_TRUE(isBase64("aGVsbG8="));
  EXPECT_FALSE(isBase64("aGVsbG8"));
  EXPECT_FALSE(isBase64("aGV-bG8="));
  EXPECT_TRUE(isBase64Url("aGV-bG8_"));
  EXPECT_FALSE(isBase64Url("aGVsbG8="));
  std::string out;
  ASSERT_TRUE(decodeBase64("/9j/", out));
  EXPECT_EQ(out, "\xFF\xD8\xFF");
  std::string id = randomId(16);
  // 16 bytes are 128 bits: 21 characters of 6 bits, and one more for the last 2.
  EXPECT_EQ(id.size(), 22u);
  EXPECT_TRUE(isBase64Url(id));
  EXPECT_NE(id, randomId(16));
  // Three levels: the brackets inside the string don't count.
  EXPECT_EQ(jsonDepth(R"({"a":[{"b":"[[[["}]})"), 3);
}
