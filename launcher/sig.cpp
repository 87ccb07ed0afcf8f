/*
 * Checks update signatures and computes SHA-256 digests. A manifest check runs in two steps: the
 * signature file's text goes through decodeBase64, and the raw bytes then go to the Ed25519 or
 * ML-DSA-65 verifier together with the untouched manifest bytes. Failures come back as false,
 * nullopt or an error text, with "" for success. The functions keep no state between calls except
 * the one-time start of libgcrypt, which has to come before the hash and Ed25519 calls.
 */
#include "sig.h"

#include <gcrypt.h>

#include <array>
#include <fstream>
#include <mutex>

#include "messages.h"
#include "mldsa.h"

namespace mv {

void initCrypto() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libgcrypt wants the version check as its first call, since that sets up its internals; only
    // then may initialisation be declared finished.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

namespace {

// Each byte becomes two digits, high half first, so 0x0a gives "0a" and leading zeros are kept.
std::string toHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 15];
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The fill character '=' also gives -1, so a '=' anywhere but in the counted fill makes
// decodeBase64 fail.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The group order L of Ed25519, little-endian.
constexpr std::array<std::uint8_t, 32> kEd25519Order = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// S < L, compared as little-endian numbers.
bool scalarReduced(std::span<const std::uint8_t> s) {
  // Byte 31 is the most significant, so the first difference found from the top decides. Equality
  // falls through to false, because S = L is not reduced. The span must hold 32 bytes.
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kEd25519Order[i]) return s[i] < kEd25519Order[i];
  }
  return false;
}

std::string_view asText(std::span<const std::uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  if (text.size() % 4 != 0) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int fill = 0;
    // Only the last group may be filled. "TQ==" has fill 2 and yields one byte; "TWE=" has fill 1
    // and yields two.
    if (last) fill = text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
    int v[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 - fill; ++k) {
      v[k] = base64Value(text[i + k]);
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (fill == 2) {
      // "TQ==" gives group 0x4D0000 and passes as 0x4D. "TR==" gives 0x4D1000 and is refused, so
      // one byte string has a single accepted spelling.
      if (group & 0xFFFF) return std::nullopt;  // bits beyond the data must be zero
      break;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (fill == 1) {
      if (group & 0xFF) return std::nullopt;
      break;
    }
    out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
  // These lengths must be settled first: the code below takes the halves of the signature at fixed
  // offsets.
  if (publicKey.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes) return false;
  // RFC 8032 refuses an S that is not reduced modulo L: S and S + L would
  // otherwise both pass for the same message.
  if (!scalarReduced(signature.subspan(32))) return false;

  // libgcrypt reads a zero-length %b as a missing value; give it one byte.
  static const std::uint8_t kNothing = 0;
  const void* msgData = message.empty() ? &kNothing : message.data();
  // All three start as null so that they can be released below however far the building got.
  gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
  bool good = false;
  if (gcry_sexp_build(&key, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))", static_cast<int>(publicKey.size()),
                      publicKey.data()) == 0 &&
      gcry_sexp_build(&data, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))", static_cast<int>(message.size()), msgData) == 0 &&
      gcry_sexp_build(&sig, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32, signature.data() + 32) == 0) {
    // Zero means the signature holds; any other result, including a library error, leaves good
    // false.
    good = gcry_pk_verify(sig, data, key) == 0;
  }
  gcry_sexp_release(key);
  gcry_sexp_release(data);
  gcry_sexp_release(sig);
  return good;
}

std::string sha256Hex(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest;
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), data.data(), data.size());
  return toHex(digest.data(), digest.size());
}

std::string sha256FileHex(const std::filesystem::path& file, std::string& hex) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return msg::kChecksumOpenFailed;
  gcry_md_hd_t md = nullptr;
  if (gcry_md_open(&md, GCRY_MD_SHA256, 0) != 0) return msg::kNoSHA256;
  std::vector<char> buf(1 << 16);
  // The final short read sets the stream's fail state but gcount still reports its bytes, so they
  // are hashed before the loop ends. A file of 100000 bytes arrives as 65536 and then 34464.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) gcry_md_write(md, buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  std::string err;
  // Reaching the end also sets fail, so only bad() tells a real read error apart. In that case hex
  // stays unchanged.
  if (in.bad()) {
    err = msg::kChecksumReadFailed;
  } else {
    // The digest belongs to the handle, so it is turned into text before the handle is closed.
    hex = toHex(gcry_md_read(md, GCRY_MD_SHA256), 32);
  }
  gcry_md_close(md);
  return err;
}

std::string verifyManifest(std::span<const std::uint8_t> manifest, std::span<const std::uint8_t> signatureFile,
                           std::span<const std::uint8_t> publicKey) {
  const std::string invalid = msg::kSignatureInvalid;
  const auto sig = decodeBase64(asText(signatureFile));
  if (!sig) return invalid;
  // A decoded signature of the wrong length is refused inside verifyEd25519, so it needs no test
  // here.
  return verifyEd25519(publicKey, manifest, *sig) ? "" : invalid;
}

std::string verifyManifestMLDSA(std::span<const std::uint8_t> manifest, std::span<const std::uint8_t> signatureFile,
                                std::span<const std::uint8_t> publicKey) {
  const std::string invalid = msg::kPostQuantumSignatureInvalid;
  const auto sig = decodeBase64(asText(signatureFile));
  // Both lengths are checked before the verifier is called, and a mismatch gives the same text as
  // a failed signature.
  if (!sig || sig->size() != kMLDSA65SignatureBytes || publicKey.size() != kMLDSA65PublicKeyBytes) return invalid;
  return verifyMLDSA65(publicKey, manifest, *sig) ? "" : invalid;
}

}  // namespace mv
