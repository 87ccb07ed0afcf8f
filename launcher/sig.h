// Signature checks of the update channel: Ed25519 and SHA-256 through
// libgcrypt, ML-DSA-65 through mldsa.h, and the Base64 text of signature
// files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// Initialises libgcrypt. Called once at start-up, before any thread starts
// (the entry point, and the main of every test program); later calls do
// nothing.
void initCrypto();

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// Standard Base64 ("A-Z a-z 0-9 + /", "=" fill to a multiple of four). White
// space around the text is ignored (a signature file usually ends with a line
// break); anything else that is not canonical Base64 gives nullopt.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

// Plain Ed25519 (RFC 8032: no pre-hashing, no context) over the exact bytes.
bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature);

// SHA-256 as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> data);

// SHA-256 of a file's content, read in pieces, into hex; returns an error text.
std::string sha256FileHex(const std::filesystem::path& file, std::string& hex);

// The manifest's Ed25519 signature: signatureFile is the content of
// "web-latest.json.sig" (Base64 of 64 bytes), publicKey the 32-byte key.
// Returns "" when the signature holds, else "podpis aktualizace NEPLATÍ".
std::string verifyManifest(std::span<const std::uint8_t> manifest, std::span<const std::uint8_t> signatureFile,
                           std::span<const std::uint8_t> publicKey);

// The manifest's ML-DSA-65 signature: signatureFile is the content of
// "web-latest.json.mldsa" (Base64 of 3309 bytes), publicKey the 1952-byte key.
// Returns "" when the signature holds, else
// "postkvantový podpis aktualizace NEPLATÍ".
std::string verifyManifestMLDSA(std::span<const std::uint8_t> manifest, std::span<const std::uint8_t> signatureFile,
                                std::span<const std::uint8_t> publicKey);

}  // namespace mv
