// ML-DSA-65 against vectors made by an independent implementation
// (test/support/make-sig-vectors.mjs), plus hand-made malformed signatures.
#include "mldsa.h"

#include <gtest/gtest.h>

#include "sig_vectors.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using namespace sigvectors;
using mv::MLDSAResult;

constexpr std::size_t kZOffset = 48;
constexpr std::size_t kHintOffset = 48 + 5 * 640;
constexpr int kOmega = 55;
constexpr std::int32_t kGamma1 = 1 << 19;
constexpr std::int32_t kBeta = 196;

// Stores z coefficient j of polynomial s (packed as gamma1 - z in 20 bits).
void setZ(Bytes& sig, int s, int j, std::int32_t z) {
  const std::uint32_t v = static_cast<std::uint32_t>(kGamma1 - z);
  const std::size_t bit = static_cast<std::size_t>(j) * 20;
  std::uint8_t* p = sig.data() + kZOffset + s * 640;
  for (int b = 0; b < 20; ++b) {
    const std::size_t at = bit + b;
    p[at / 8] = static_cast<std::uint8_t>((p[at / 8] & ~(1u << (at % 8))) | (((v >> b) & 1u) << (at % 8)));
  }
}

// Replaces the hint part: positions per polynomial, written as encoded
// (running counts after the position bytes); padding as given.
Bytes withHints(Bytes sig, const std::vector<std::uint8_t>& positions, const std::vector<std::uint8_t>& counts) {
  std::fill(sig.begin() + kHintOffset, sig.end(), 0);
  std::copy(positions.begin(), positions.end(), sig.begin() + kHintOffset);
  std::copy(counts.begin(), counts.end(), sig.begin() + kHintOffset + kOmega);
  return sig;
}

class Mldsa : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    valid_ = loadVectors("mldsa65.json", "valid");
    invalid_ = loadVectors("mldsa65.json", "invalid");
  }
  static const Vector& manifestVector() {
    for (const auto& v : valid_)
      if (v.name == "key 0, manifest") return v;
    return valid_.at(0);
  }
  static std::vector<Vector> valid_, invalid_;
};
std::vector<Vector> Mldsa::valid_, Mldsa::invalid_;

TEST_F(Mldsa, VectorsVerify) {
  ASSERT_GE(valid_.size(), 10u);
  for (const auto& v : valid_) EXPECT_EQ(mv::checkMLDSA65(v.pk, v.msg, v.sig), MLDSAResult::Valid) << v.name;
}

TEST_F(Mldsa, SignaturesOfOtherSchemesAndKeysFail) {
  // A context string, HashML-DSA, the internal interface (no 0x00 0x00
  // prefix) and another key's signature are all well-formed but must not
  // pass as the pure variant with an empty context.
  ASSERT_GE(invalid_.size(), 4u);
  for (const auto& v : invalid_) EXPECT_EQ(mv::checkMLDSA65(v.pk, v.msg, v.sig), MLDSAResult::Mismatch) << v.name;
  // Keys and messages swapped between valid vectors.
  const auto& a = valid_.at(0);
  const auto& b = *std::find_if(valid_.begin(), valid_.end(), [&](const Vector& v) { return v.pk != a.pk && v.msg != a.msg; });
  EXPECT_FALSE(mv::verifyMLDSA65(b.pk, a.msg, a.sig));
  EXPECT_FALSE(mv::verifyMLDSA65(a.pk, b.msg, a.sig));
}

TEST_F(Mldsa, FlippedBitsFail) {
  const auto& v = manifestVector();
  ASSERT_TRUE(mv::verifyMLDSA65(v.pk, v.msg, v.sig));
  // Signature: every byte of the challenge and the hints, and bytes spread
  // over z, each with a different bit.
  for (std::size_t i = 0; i < v.sig.size(); ++i) {
    if (i >= kZOffset && i < kHintOffset && i % 29 != 0) continue;
    Bytes sig = v.sig;
    sig[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
    EXPECT_FALSE(mv::verifyMLDSA65(v.pk, v.msg, sig)) << "signature byte " << i;
  }
  for (std::size_t i = 0; i < v.pk.size(); i += 37) {
    Bytes pk = v.pk;
    pk[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
    EXPECT_FALSE(mv::verifyMLDSA65(pk, v.msg, v.sig)) << "key byte " << i;
  }
  for (std::size_t i = 0; i < v.msg.size(); i += 7) {
    Bytes msg = v.msg;
    msg[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
    EXPECT_FALSE(mv::verifyMLDSA65(v.pk, msg, v.sig)) << "message byte " << i;
  }
  Bytes longer = v.msg;
  longer.push_back(0);
  EXPECT_FALSE(mv::verifyMLDSA65(v.pk, longer, v.sig));
}

TEST_F(Mldsa, WrongLengthsFail) {
  const auto& v = manifestVector();
  for (std::size_t n : {0ul, 1951ul, 1953ul}) {
    Bytes pk = v.pk;
    pk.resize(n);
    EXPECT_EQ(mv::checkMLDSA65(pk, v.msg, v.sig), MLDSAResult::BadKeyLength) << n;
  }
  for (std::size_t n : {0ul, 3308ul, 3310ul}) {
    Bytes sig = v.sig;
    sig.resize(n);
    EXPECT_EQ(mv::checkMLDSA65(v.pk, v.msg, sig), MLDSAResult::BadSignatureLength) << n;
  }
}

TEST_F(Mldsa, ZAtTheNormBoundFails) {
  const auto& v = manifestVector();
  const struct {
    int poly, coeff;
    std::int32_t z;
    MLDSAResult want;
  } cases[] = {
      {0, 0, kGamma1 - kBeta, MLDSAResult::NormTooLarge},
      {4, 255, -(kGamma1 - kBeta), MLDSAResult::NormTooLarge},
      {2, 17, kGamma1, MLDSAResult::NormTooLarge},  // the largest value the encoding holds
      {3, 100, -(kGamma1 - 1), MLDSAResult::NormTooLarge},
      // Just inside the bound: well-formed, so only the challenge fails.
      {0, 0, kGamma1 - kBeta - 1, MLDSAResult::Mismatch},
      {4, 255, -(kGamma1 - kBeta - 1), MLDSAResult::Mismatch},
  };
  for (const auto& c : cases) {
    Bytes sig = v.sig;
    setZ(sig, c.poly, c.coeff, c.z);
    EXPECT_EQ(mv::checkMLDSA65(v.pk, v.msg, sig), c.want) << "z[" << c.poly << "][" << c.coeff << "] = " << c.z;
  }
}

TEST_F(Mldsa, HintEncodingMustBeCanonical) {
  const auto& v = manifestVector();
  const std::vector<std::uint8_t> none(6, 0);
  std::vector<std::uint8_t> full(kOmega);
  for (int i = 0; i < kOmega; ++i) full[i] = static_cast<std::uint8_t>(i);
  const struct {
    const char* what;
    std::vector<std::uint8_t> positions, counts;
    MLDSAResult want;
  } cases[] = {
      {"no hints", {}, none, MLDSAResult::Mismatch},
      {"omega hints in one polynomial", full, {55, 55, 55, 55, 55, 55}, MLDSAResult::Mismatch},
      {"positions restart in the next polynomial", {200, 3}, {1, 2, 2, 2, 2, 2}, MLDSAResult::Mismatch},
      {"count above omega", {}, {0, 0, 0, 0, 0, 56}, MLDSAResult::BadHint},
      {"count 255", {}, {255, 255, 255, 255, 255, 255}, MLDSAResult::BadHint},
      {"counts fall", {1, 2, 3}, {3, 2, 3, 3, 3, 3}, MLDSAResult::BadHint},
      {"repeated position", {5, 5}, {2, 2, 2, 2, 2, 2}, MLDSAResult::BadHint},
      {"falling positions", {7, 5}, {2, 2, 2, 2, 2, 2}, MLDSAResult::BadHint},
      {"falling positions in the last polynomial", {1, 9, 4}, {0, 0, 0, 0, 1, 3}, MLDSAResult::BadHint},
      {"non-zero padding", {5, 0, 0, 9}, {1, 1, 1, 1, 1, 1}, MLDSAResult::BadHint},
      {"non-zero last padding byte",
       {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       {1, 1, 1, 1, 1, 1},
       MLDSAResult::BadHint},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mv::checkMLDSA65(v.pk, v.msg, withHints(v.sig, c.positions, c.counts)), c.want) << c.what;
  }
  // The genuine hints with one padding byte set.
  const int used = v.sig[kHintOffset + kOmega + 5];
  ASSERT_LT(used, kOmega);
  Bytes sig = v.sig;
  sig[kHintOffset + kOmega - 1] = 1;
  EXPECT_EQ(mv::checkMLDSA65(v.pk, v.msg, sig), MLDSAResult::BadHint);
}

}  // namespace
