// Signature vectors made by independent implementations
// (test/support/make-sig-vectors.mjs), shared by the signature tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sigvectors {

using Bytes = std::vector<std::uint8_t>;

// Reads two digits per byte, so "0aff" gives 10 and 255. An odd last digit is dropped, and a pair
// that does not start as a number makes stoi throw.
inline Bytes fromHex(const std::string& hex) {
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

inline std::string vectorDir() {
  // The environment variable takes precedence over the folder fixed at build time.
  if (const char* dir = std::getenv("MORVANEL_SIG_VECTORS")) return dir;
#ifdef MORVANEL_SIG_VECTORS
  return MORVANEL_SIG_VECTORS;
#else
  return "";
#endif
}

struct Vector {
  std::string name;
  Bytes pk, msg, sig;
  std::string sigFile;  // the signature as a ".sig" / ".mldsa" file holds it
};

inline std::vector<Vector> loadVectors(const std::string& file, const char* group) {
  std::ifstream in(vectorDir() + "/" + file);
  if (!in) {
    // Marks the test as failed but does not stop it, so callers get an empty list and have to
    // check for that.
    ADD_FAILURE() << "no vectors in " << vectorDir() << " (node test/support/make-sig-vectors.mjs <folder>)";
    return {};
  }
  // Malformed JSON throws, as does a missing group or field; only sigFile may be absent and is
  // then empty.
  const auto doc = nlohmann::json::parse(in);
  std::vector<Vector> out;
  for (const auto& v : doc.at(group))
    out.push_back({v.at("name"), fromHex(v.at("pk")), fromHex(v.at("msg")), fromHex(v.at("sig")), v.value("sigFile", "")});
  return out;
}

}  // namespace sigvectors
