// ML-DSA-65 signature verification (FIPS 204, the pure variant with an empty
// context string). Only SHAKE128/SHAKE256 come from outside (libgcrypt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mv {

inline constexpr std::size_t kMLDSA65PublicKeyBytes = 1952;
inline constexpr std::size_t kMLDSA65SignatureBytes = 3309;

// Why a verification ended; only Valid means the signature holds.
enum class MLDSAResult {
  Valid,
  BadKeyLength,        // the public key is not 1952 bytes
  BadSignatureLength,  // the signature is not 3309 bytes
  BadHint,             // the hint part is not a canonical encoding
  NormTooLarge,        // a coefficient of z reaches gamma1 - beta
  Mismatch,            // well-formed, but the challenge does not match
  HashFailure,         // SHAKE was not available
};

// Full verification with the reason for a refusal.
MLDSAResult checkMLDSA65(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                         std::span<const std::uint8_t> signature);

// True only for a valid ML-DSA-65 signature of message under publicKey.
bool verifyMLDSA65(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature);

}  // namespace mv
