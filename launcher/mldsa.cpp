// ML-DSA-65 verification, written from FIPS 204 (ML-DSA.Verify with an empty
// context string, so M' = 0x00 || 0x00 || M). Everything here works on public
// data, so nothing needs to run in constant time.
#include "mldsa.h"

#include <gcrypt.h>

#include <array>
#include <cstring>
#include <vector>

namespace mv {
namespace {

constexpr std::int32_t kQ = 8380417;
constexpr int kN = 256;
constexpr int kK = 6;  // rows of A
constexpr int kL = 5;  // columns of A
constexpr int kD = 13;
constexpr int kTau = 49;
constexpr int kEta = 4;
constexpr int kOmega = 55;
constexpr std::int32_t kGamma1 = 1 << 19;
constexpr std::int32_t kGamma2 = (kQ - 1) / 32;
constexpr std::int32_t kBeta = kTau * kEta;

constexpr std::size_t kRhoBytes = 32;
constexpr std::size_t kCTildeBytes = 48;   // lambda / 4
constexpr std::size_t kT1PolyBytes = 320;  // 256 coefficients of 10 bits
constexpr std::size_t kZPolyBytes = 640;   // 256 coefficients of 20 bits
constexpr std::size_t kW1PolyBytes = 128;  // 256 coefficients of 4 bits
constexpr std::size_t kHintOffset = kCTildeBytes + kL * kZPolyBytes;

static_assert(kRhoBytes + kK * kT1PolyBytes == kMLDSA65PublicKeyBytes);
static_assert(kHintOffset + kOmega + kK == kMLDSA65SignatureBytes);

using Poly = std::array<std::int32_t, kN>;  // coefficients in [0, q)

// ---- SHAKE through libgcrypt ----

// An extendable-output hash: absorb everything, then read output in any
// number of pieces.
class Shake {
 public:
  explicit Shake(int algo) : algo_(algo) { ok_ = gcry_md_open(&handle_, algo, 0) == 0; }
  ~Shake() {
    if (ok_) gcry_md_close(handle_);
  }
  Shake(const Shake&) = delete;
  Shake& operator=(const Shake&) = delete;

  bool ok() const { return ok_; }
  void absorb(const std::uint8_t* data, std::size_t size) {
    if (ok_ && size > 0) gcry_md_write(handle_, data, size);
  }
  void absorb(std::span<const std::uint8_t> data) { absorb(data.data(), data.size()); }
  void squeeze(std::uint8_t* out, std::size_t size) {
    if (!ok_ || gcry_md_extract(handle_, algo_, out, size) != 0) {
      ok_ = false;
      std::memset(out, 0, size);
    }
  }

 private:
  int algo_;
  gcry_md_hd_t handle_ = nullptr;
  bool ok_ = false;
};

// Reads SHAKE output one byte at a time, a block at a time underneath.
template <std::size_t Block>
class ShakeReader {
 public:
  explicit ShakeReader(Shake& shake) : shake_(shake) {}
  std::uint8_t next() {
    if (pos_ == Block) {
      shake_.squeeze(buf_.data(), Block);
      pos_ = 0;
    }
    return buf_[pos_++];
  }

 private:
  Shake& shake_;
  std::array<std::uint8_t, Block> buf_{};
  std::size_t pos_ = Block;
};

constexpr std::size_t kShake128Rate = 168;
constexpr std::size_t kShake256Rate = 136;

// ---- arithmetic modulo q ----

constexpr std::int32_t mulMod(std::int64_t a, std::int64_t b) { return static_cast<std::int32_t>((a * b) % kQ); }
constexpr std::int32_t addMod(std::int32_t a, std::int32_t b) {
  std::int32_t r = a + b;
  return r >= kQ ? r - kQ : r;
}
constexpr std::int32_t subMod(std::int32_t a, std::int32_t b) {
  std::int32_t r = a - b;
  return r < 0 ? r + kQ : r;
}

// zetas[k] = 1753^bitrev8(k) mod q, the twiddle factors of the NTT.
constexpr std::array<std::int32_t, kN> makeZetas() {
  std::array<std::int32_t, kN> z{};
  for (int k = 0; k < kN; ++k) {
    int rev = 0;
    for (int b = 0; b < 8; ++b) rev |= ((k >> b) & 1) << (7 - b);
    std::int32_t v = 1;
    for (int e = 0; e < rev; ++e) v = mulMod(v, 1753);
    z[k] = v;
  }
  return z;
}
constexpr std::array<std::int32_t, kN> kZetas = makeZetas();

void ntt(Poly& w) {
  int m = 0;
  for (int len = 128; len >= 1; len /= 2) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int32_t z = kZetas[++m];
      for (int j = start; j < start + len; ++j) {
        const std::int32_t t = mulMod(z, w[j + len]);
        w[j + len] = subMod(w[j], t);
        w[j] = addMod(w[j], t);
      }
    }
  }
}

void inverseNtt(Poly& w) {
  int m = kN;
  for (int len = 1; len < kN; len *= 2) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int32_t z = kQ - kZetas[--m];
      for (int j = start; j < start + len; ++j) {
        const std::int32_t t = w[j];
        w[j] = addMod(t, w[j + len]);
        w[j + len] = mulMod(z, subMod(t, w[j + len]));
      }
    }
  }
  constexpr std::int32_t kInvN = 8347681;  // 256^-1 mod q
  for (auto& c : w) c = mulMod(c, kInvN);
}

// ---- sampling ----

// Entry A[r][s] of the matrix, already in the NTT domain (RejNTTPoly).
Poly expandA(const std::uint8_t* rho, int r, int s, bool& ok) {
  Shake g(GCRY_MD_SHAKE128);
  const std::uint8_t idx[2] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(r)};
  g.absorb(rho, kRhoBytes);
  g.absorb(idx, 2);
  ShakeReader<kShake128Rate> in(g);
  Poly a{};
  int j = 0;
  while (j < kN) {
    const std::int32_t b0 = in.next(), b1 = in.next(), b2 = in.next() & 0x7F;
    const std::int32_t v = b0 | (b1 << 8) | (b2 << 16);
    if (v < kQ) a[j++] = v;
  }
  ok = ok && g.ok();
  return a;
}

// The challenge polynomial c with tau coefficients of +-1 (SampleInBall).
Poly sampleInBall(std::span<const std::uint8_t> cTilde, bool& ok) {
  Shake h(GCRY_MD_SHAKE256);
  h.absorb(cTilde);
  ShakeReader<kShake256Rate> in(h);
  std::uint64_t signs = 0;
  for (int i = 0; i < 8; ++i) signs |= static_cast<std::uint64_t>(in.next()) << (8 * i);
  Poly c{};
  for (int i = kN - kTau; i < kN; ++i) {
    int j;
    do {
      j = in.next();
    } while (j > i);
    c[i] = c[j];
    c[j] = (signs & 1) ? kQ - 1 : 1;
    signs >>= 1;
  }
  ok = ok && h.ok();
  return c;
}

// ---- encodings ----

// t1: 10-bit coefficients, four in five bytes.
void unpackT1(const std::uint8_t* in, Poly& t) {
  for (int i = 0; i < kN / 4; ++i, in += 5) {
    t[4 * i + 0] = (in[0] | (in[1] << 8)) & 0x3FF;
    t[4 * i + 1] = ((in[1] >> 2) | (in[2] << 6)) & 0x3FF;
    t[4 * i + 2] = ((in[2] >> 4) | (in[3] << 4)) & 0x3FF;
    t[4 * i + 3] = ((in[3] >> 6) | (in[4] << 2)) & 0x3FF;
  }
}

// z: each coefficient stored as gamma1 - z in 20 bits, two in five bytes.
// Gives the centred values, in (-gamma1, gamma1].
void unpackZ(const std::uint8_t* in, std::array<std::int32_t, kN>& z) {
  for (int i = 0; i < kN / 2; ++i, in += 5) {
    const std::int32_t v0 = in[0] | (in[1] << 8) | ((in[2] & 0x0F) << 16);
    const std::int32_t v1 = (in[2] >> 4) | (in[3] << 4) | (in[4] << 12);
    z[2 * i] = kGamma1 - v0;
    z[2 * i + 1] = kGamma1 - v1;
  }
}

// Hints: omega positions, then for each polynomial the running count. Only
// the canonical encoding is accepted: counts that never fall and never
// exceed omega, positions strictly increasing within a polynomial, and zero
// bytes after the last position.
bool unpackHints(const std::uint8_t* y, std::array<std::array<std::uint8_t, kN>, kK>& h) {
  for (auto& row : h) row.fill(0);
  int index = 0;
  for (int i = 0; i < kK; ++i) {
    const int end = y[kOmega + i];
    if (end < index || end > kOmega) return false;
    const int first = index;
    for (; index < end; ++index) {
      if (index > first && y[index - 1] >= y[index]) return false;
      h[i][y[index]] = 1;
    }
  }
  for (int i = index; i < kOmega; ++i)
    if (y[i] != 0) return false;
  return true;
}

// UseHint for gamma2 = (q-1)/32: the high bits of r, moved by one when the
// hint says so. Results lie in [0, 16).
std::int32_t useHint(bool hint, std::int32_t r) {
  std::int32_t r0 = r % (2 * kGamma2);
  if (r0 > kGamma2) r0 -= 2 * kGamma2;
  std::int32_t r1;
  if (r - r0 == kQ - 1) {
    r1 = 0;
    r0 -= 1;
  } else {
    r1 = (r - r0) / (2 * kGamma2);
  }
  if (!hint) return r1;
  return r0 > 0 ? (r1 + 1) & 15 : (r1 + 15) & 15;
}

}  // namespace

MLDSAResult checkMLDSA65(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                         std::span<const std::uint8_t> signature) {
  if (publicKey.size() != kMLDSA65PublicKeyBytes) return MLDSAResult::BadKeyLength;
  if (signature.size() != kMLDSA65SignatureBytes) return MLDSAResult::BadSignatureLength;

  const std::uint8_t* rho = publicKey.data();
  const auto cTilde = signature.first(kCTildeBytes);

  // Decode the signature; a non-canonical hint or a long z ends it early.
  std::array<std::array<std::uint8_t, kN>, kK> hints;
  if (!unpackHints(signature.data() + kHintOffset, hints)) return MLDSAResult::BadHint;
  std::array<Poly, kL> zHat;
  for (int s = 0; s < kL; ++s) {
    std::array<std::int32_t, kN> z;
    unpackZ(signature.data() + kCTildeBytes + s * kZPolyBytes, z);
    for (int j = 0; j < kN; ++j) {
      if (z[j] >= kGamma1 - kBeta || z[j] <= -(kGamma1 - kBeta)) return MLDSAResult::NormTooLarge;
      zHat[s][j] = z[j] < 0 ? z[j] + kQ : z[j];
    }
    ntt(zHat[s]);
  }

  bool ok = true;

  // mu = H(H(pk, 64) || 0x00 || 0x00 || M, 64)
  std::uint8_t tr[64];
  {
    Shake h(GCRY_MD_SHAKE256);
    h.absorb(publicKey);
    h.squeeze(tr, sizeof tr);
    ok = ok && h.ok();
  }
  std::uint8_t mu[64];
  {
    Shake h(GCRY_MD_SHAKE256);
    const std::uint8_t prefix[2] = {0x00, 0x00};  // pure ML-DSA, context of length 0
    h.absorb(tr, sizeof tr);
    h.absorb(prefix, sizeof prefix);
    h.absorb(message);
    h.squeeze(mu, sizeof mu);
    ok = ok && h.ok();
  }

  Poly cHat = sampleInBall(cTilde, ok);
  ntt(cHat);

  // w'_approx = NTT^-1(A * NTT(z) - NTT(c) * NTT(t1 * 2^d)), row by row, and
  // its high bits w1' after the hints.
  std::vector<std::uint8_t> w1Encoded(kK * kW1PolyBytes);
  for (int r = 0; r < kK; ++r) {
    Poly t1;
    unpackT1(publicKey.data() + kRhoBytes + r * kT1PolyBytes, t1);
    for (auto& c : t1) c <<= kD;  // below q: (2^10 - 1) * 2^13 = q - 1
    ntt(t1);

    Poly acc{};
    for (int s = 0; s < kL; ++s) {
      const Poly a = expandA(rho, r, s, ok);
      for (int j = 0; j < kN; ++j) acc[j] = addMod(acc[j], mulMod(a[j], zHat[s][j]));
    }
    for (int j = 0; j < kN; ++j) acc[j] = subMod(acc[j], mulMod(cHat[j], t1[j]));
    inverseNtt(acc);

    std::uint8_t* out = w1Encoded.data() + r * kW1PolyBytes;
    for (int j = 0; j < kN; j += 2) {
      const std::int32_t lo = useHint(hints[r][j] != 0, acc[j]);
      const std::int32_t hi = useHint(hints[r][j + 1] != 0, acc[j + 1]);
      out[j / 2] = static_cast<std::uint8_t>(lo | (hi << 4));
    }
  }

  std::uint8_t cTildeAgain[kCTildeBytes];
  {
    Shake h(GCRY_MD_SHAKE256);
    h.absorb(mu, sizeof mu);
    h.absorb(w1Encoded);
    h.squeeze(cTildeAgain, sizeof cTildeAgain);
    ok = ok && h.ok();
  }
  if (!ok) return MLDSAResult::HashFailure;
  return std::memcmp(cTildeAgain, cTilde.data(), kCTildeBytes) == 0 ? MLDSAResult::Valid : MLDSAResult::Mismatch;
}

bool verifyMLDSA65(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
  return checkMLDSA65(publicKey, message, signature) == MLDSAResult::Valid;
}

}  // namespace mv
