// Ed25519 against vectors made by an independent implementation
// (test/support/make-sig-vectors.mjs), Base64, SHA-256 and the manifest
// checks over signature files.
#include "sig.h"

#include <gtest/gtest.h>

#include "sig_vectors.h"
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using namespace sigvectors;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Falls back to the first vector when the name is missing. An empty list makes at(0) throw, hence
// the callers' check beforehand. The result refers into vs, which has to stay alive.
const Vector& byName(const std::vector<Vector>& vs, const std::string& name) {
  for (const auto& v : vs)
    if (v.name == name) return v;
  return vs.at(0);
}

// ---- Ed25519 ----

TEST(Ed25519, VectorsVerify) {
  const auto valid = loadVectors("ed25519.json", "valid");
  // loadVectors returns an empty list on failure, and a loop over nothing would pass; the minimum
  // also catches a vector file that has shrunk.
  ASSERT_GE(valid.size(), 10u);
  for (const auto& v : valid) EXPECT_TRUE(mv::verifyEd25519(v.pk, v.msg, v.sig)) << v.name;
}

TEST(Ed25519, OtherSchemesKeysAndUnreducedSFail) {
  // Ed25519ctx, Ed25519ph, another key's signature, and S + L in place of S.
  const auto invalid = loadVectors("ed25519.json", "invalid");
  ASSERT_GE(invalid.size(), 4u);
  // S + L satisfies the same curve equation as S, because L times the base point is the identity.
  // Only an explicit check that S is below L refuses it.
  for (const auto& v : invalid) EXPECT_FALSE(mv::verifyEd25519(v.pk, v.msg, v.sig)) << v.name;
}

TEST(Ed25519, FlippedBitsAndWrongLengthsFail) {
  const auto valid = loadVectors("ed25519.json", "valid");
  ASSERT_FALSE(valid.empty());
  const auto& v = byName(valid, "key 0, manifest");
  // Without this, the refusals below could come from a vector that never verified at all.
  ASSERT_TRUE(mv::verifyEd25519(v.pk, v.msg, v.sig));
  for (std::size_t bit = 0; bit < v.sig.size() * 8; ++bit) {
    Bytes sig = v.sig;
    // Bit 10, for example, is byte 1 with mask 4.
    sig[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(mv::verifyEd25519(v.pk, v.msg, sig)) << "signature bit " << bit;
  }
  for (std::size_t bit = 0; bit < v.pk.size() * 8; ++bit) {
    Bytes pk = v.pk;
    pk[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(mv::verifyEd25519(pk, v.msg, v.sig)) << "key bit " << bit;
  }
  // Steps of 3 keep the run short yet still touch every byte, and within 24 bits each of the eight
  // bit positions is hit once.
  for (std::size_t bit = 0; bit < v.msg.size() * 8; bit += 3) {
    Bytes msg = v.msg;
    msg[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(mv::verifyEd25519(v.pk, msg, v.sig)) << "message bit " << bit;
  }
  // Each is one byte too short or too long, with the rest genuine, so only a length check
  // separates the long forms from valid input.
  Bytes shortSig(v.sig.begin(), v.sig.end() - 1), longSig = v.sig, shortKey(v.pk.begin(), v.pk.end() - 1), longKey = v.pk;
  longSig.push_back(0);
  longKey.push_back(0);
  EXPECT_FALSE(mv::verifyEd25519(v.pk, v.msg, shortSig));
  EXPECT_FALSE(mv::verifyEd25519(v.pk, v.msg, longSig));
  EXPECT_FALSE(mv::verifyEd25519(shortKey, v.msg, v.sig));
  EXPECT_FALSE(mv::verifyEd25519(longKey, v.msg, v.sig));
  EXPECT_FALSE(mv::verifyEd25519({}, v.msg, {}));
}

// ---- Base64 ----

TEST(Base64, DecodesCanonicalTextWithSurroundingSpace) {
  const struct {
    const char* text;
    const char* want;
  } good[] = {
      {"", ""},          {"Zg==", "f"},       {"Zm8=", "fo"},         {"Zm9v", "foo"}, {"Zm9vYg==", "foob"},     {"Zm9vYmFy", "foobar"},
      {"Zm9v\n", "foo"}, {"Zm9v\r\n", "foo"}, {"  Zm9v \t\n", "foo"}, {"\n", ""},      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : good) {
    const auto out = mv::decodeBase64(c.text);
    // An empty text decodes to an empty value, which is not the same as a refusal. The check stops
    // the test, since the next line dereferences the result.
    ASSERT_TRUE(out.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(std::string(out->begin(), out->end()), c.want) << '"' << c.text << '"';
  }
  // Refused are missing or surplus padding, data after padding, space inside the text and the URL
  // alphabet's "-" and "_". The last two differ in unused bits: "Zg==" is "f" with four zero bits
  // over, while "h" leaves 0001; in "Zm9=" the two spare bits are 01.
  const char* bad[] = {
      "Zm9",  "Zm9vY", "Zg", "Zg=", "Zm9v=", "Z===", "====", "Zg==Zm9v", "Zm=v", "Zm9v\nZm9v", "Zm 9v", "Zm-v", "Zm_v", "Zm9\xc3\xa9",
      "Zh==",  // bits beyond the data must be zero
      "Zm9=",
  };
  for (const char* text : bad) EXPECT_FALSE(mv::decodeBase64(text).has_value()) << '"' << text << '"';
  // The explicit length keeps the zero byte in the view; read as a C string, this would be the
  // valid "Zm9v".
  EXPECT_FALSE(mv::decodeBase64(std::string_view("Zm9v\0", 5)).has_value());
}

// ---- SHA-256 ----

TEST(Sig, Sha256Hex) {
  EXPECT_EQ(mv::sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(mv::sha256Hex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // The process id keeps simultaneous runs from sharing the file.
  const auto file = std::filesystem::temp_directory_path() / ("mv-sha-" + std::to_string(::getpid()));
  Bytes big(200000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is hashed.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
  std::string hex;
  // The return value is the error text, empty on success; the digest comes back through hex.
  EXPECT_EQ(mv::sha256FileHex(file, hex), "");
  EXPECT_EQ(hex, mv::sha256Hex(big));
  std::filesystem::remove(file);
  // The file is gone by now, and that has to be reported, not hashed as empty input.
  EXPECT_NE(mv::sha256FileHex(file, hex), "");
}

// ---- the manifest's two signatures ----

TEST(Sig, ManifestEd25519SignatureFile) {
  const auto valid = loadVectors("ed25519.json", "valid");
  ASSERT_FALSE(valid.empty());
  const auto& v = byName(valid, "key 0, manifest");
  // All refusals below are expected to give this one text, whatever the cause, so the tests cannot
  // tell from it which check refused.
  const std::string invalid = "podpis aktualizace NEPLATÍ";
  const std::string text = v.sigFile;  // Base64 and a final line break
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(mv::verifyManifest(v.msg, bytesOf(text), v.pk), "");
  // The final line break is replaced by Windows line ends and a leading space: outer space is
  // tolerated.
  EXPECT_EQ(mv::verifyManifest(v.msg, bytesOf(" \r\n" + text.substr(0, text.size() - 1) + "\r\n"), v.pk), "");

  std::string wrapped = text;
  // A break after 40 characters leaves the same Base64 digits, but space within the text is not
  // accepted.
  wrapped.insert(40, "\n");
  Bytes other = v.msg;
  other.back() ^= 1;
  EXPECT_EQ(mv::verifyManifest(other, bytesOf(text), v.pk), invalid);
  EXPECT_EQ(mv::verifyManifest(v.msg, bytesOf(wrapped), v.pk), invalid);
  EXPECT_EQ(mv::verifyManifest(v.msg, bytesOf("!" + text), v.pk), invalid);
  EXPECT_EQ(mv::verifyManifest(v.msg, bytesOf(""), v.pk), invalid);
  // Valid Base64, but it decodes to three zero bytes and not to a 64-byte signature.
  EXPECT_EQ(mv::verifyManifest(v.msg, bytesOf("AAAA"), v.pk), invalid);
  EXPECT_EQ(mv::verifyManifest(v.msg, bytesOf(text), Bytes(v.pk.begin(), v.pk.end() - 1)), invalid);
  // The raw 64 bytes are not a signature file.
  EXPECT_EQ(mv::verifyManifest(v.msg, v.sig, v.pk), invalid);
}

TEST(Sig, ManifestMLDSASignatureFile) {
  const auto valid = loadVectors("mldsa65.json", "valid");
  ASSERT_FALSE(valid.empty());
  const auto& v = byName(valid, "key 0, manifest");
  const std::string invalid = "postkvantový podpis aktualizace NEPLATÍ";
  const std::string text = v.sigFile;
  EXPECT_EQ(mv::verifyManifestMLDSA(v.msg, bytesOf(text), v.pk), "");
  EXPECT_EQ(mv::verifyManifestMLDSA(v.msg, bytesOf("\t" + text + " \n"), v.pk), "");

  Bytes other = v.msg;
  // Changes a single bit of the first byte; the signature file itself stays intact.
  other.front() ^= 0x20;
  EXPECT_EQ(mv::verifyManifestMLDSA(other, bytesOf(text), v.pk), invalid);
  // 3306 bytes: valid Base64 of the wrong length.
  EXPECT_EQ(mv::verifyManifestMLDSA(v.msg, bytesOf(text.substr(0, text.size() - 5) + "\n"), v.pk), invalid);
  // The file's own line break now lies inside the text, with more Base64 after it.
  EXPECT_EQ(mv::verifyManifestMLDSA(v.msg, bytesOf(text + "AAAA"), v.pk), invalid);
  EXPECT_EQ(mv::verifyManifestMLDSA(v.msg, bytesOf("@" + text), v.pk), invalid);
  EXPECT_EQ(mv::verifyManifestMLDSA(v.msg, bytesOf(text), Bytes(v.pk.begin(), v.pk.end() - 1)), invalid);
  EXPECT_EQ(mv::verifyManifestMLDSA(v.msg, v.sig, v.pk), invalid);
  // Another key's valid signature file.
  const auto& k1 = byName(valid, "key 1, manifest");
  // Well-formed and of the right length, so it gets past the decoding and length checks and has to
  // fail in the verification itself.
  EXPECT_EQ(mv::verifyManifestMLDSA(v.msg, bytesOf(k1.sigFile), v.pk), invalid);
}

}  // namespace
