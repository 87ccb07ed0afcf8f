// Fuzzes Base64 and the signature checks. The first byte chooses the mode:
//   0  Base64 text; whatever decodes must encode back to the same text
//   1  Ed25519 key (32) | u16 length | ".sig" text | manifest
//   2  ML-DSA-65 key (1952) | u16 length | ".mldsa" text | manifest
//   3  ML-DSA-65 key (1952) | signature (3309) | message; a signature that
//      holds must also hold through its signature file
// Short inputs are filled up with zero bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mldsa.h"
#include "sig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes three bytes at a time and turns each group into four characters; bytes missing from the
// last group count as zero and their characters become '='. For the single byte 0x4D, v is
// 0x4D0000, its top two six-bit groups are 19 and 16, and the result is "TQ==".
std::string encodeBase64(const Bytes& in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::uint32_t v = (in[i] << 16) | (i + 1 < in.size() ? in[i + 1] << 8 : 0) | (i + 2 < in.size() ? in[i + 2] : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Used only to trim the two ends of the text before the round trip is compared, so white space
// accepted in the middle would still count as a mismatch.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A cursor over the fuzzer's bytes. Fields are taken in order and pos_ never passes size_, so a
// short input still yields fields of full length.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  Bytes take(std::size_t n) {
    // The result has n bytes even when fewer are left; the tail keeps the zeros it was created
    // with.
    Bytes out(n, 0);
    for (std::size_t i = 0; i < n && pos_ < size_; ++i) out[i] = data_[pos_++];
    return out;
  }
  std::size_t length() {
    const Bytes b = take(2);
    // Low byte first: the bytes 0x02 0x01 give 2 + 256 = 258. The largest length is 65535.
    return b[0] | (b[1] << 8);
  }
  Bytes rest() {
    Bytes out(data_ + pos_, data_ + size_);
    pos_ = size_;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mv::initCrypto();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Input in(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      const Bytes raw = in.rest();
      std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
      const auto decoded = mv::decodeBase64(text);
      // Refusing the text is a valid outcome; only accepted text has to survive the round trip.
      if (!decoded) break;
      while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
      while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
      if (encodeBase64(*decoded) != text) {
        std::fprintf(stderr, "fuzz_sig: Base64 accepted a text that is not canonical\n");
        std::abort();
      }
      break;
    }
    case 1: {
      const Bytes key = in.take(32);
      const Bytes sigFile = in.take(in.length());
      const Bytes manifest = in.rest();
      const std::string err = mv::verifyManifest(manifest, sigFile, key);
      // Two outcomes are allowed: success or exactly this message. The key is filled up to 32
      // bytes, so a different error text means an unexpected path was taken and stops the run.
      if (!err.empty() && err != "podpis aktualizace NEPLATÍ") std::abort();
      break;
    }
    case 2: {
      const Bytes key = in.take(mv::kMLDSA65PublicKeyBytes);
      const Bytes sigFile = in.take(in.length());
      const Bytes manifest = in.rest();
      const std::string err = mv::verifyManifestMLDSA(manifest, sigFile, key);
      if (!err.empty() && err != "postkvantový podpis aktualizace NEPLATÍ") std::abort();
      break;
    }
    case 3: {
      const Bytes key = in.take(mv::kMLDSA65PublicKeyBytes);
      const Bytes sig = in.take(mv::kMLDSA65SignatureBytes);
      const Bytes msg = in.rest();
      // Checked in one direction only: a signature that holds directly must also hold as Base64
      // text with a line end, while other results are not compared.
      if (mv::checkMLDSA65(key, msg, sig) == mv::MLDSAResult::Valid) {
        const std::string text = encodeBase64(sig) + "\n";
        const Bytes sigFile(text.begin(), text.end());
        if (!mv::verifyManifestMLDSA(msg, sigFile, key).empty()) {
          std::fprintf(stderr, "fuzz_sig: a valid signature fails through its signature file\n");
          std::abort();
        }
      }
      break;
    }
  }
  return 0;
}
