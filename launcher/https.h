// One HTTPS GET for the update channel. Each platform brings its own client
// (https_openssl.cpp on Linux); the rules about which addresses may be
// fetched, redirects, status codes and size limits live in update.cpp.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "common.h"

namespace mv {

// Where to send the request: the host as written in the address (an IPv6
// literal keeps its brackets), the port as text, and the request target.
struct HttpsTarget {
  std::string host;
  std::string port = "443";
  std::string target = "/";
};

struct HttpsReply {
  unsigned status = 0;
  std::string location;   // the Location header of a redirect
  std::string body;       // a 200 reply's body, at most limit + 1 bytes
  bool tooLarge = false;  // the body (or its announced length) exceeds limit
};

// GETs the target over TLS, trusting the system's certificate store (on Linux
// OpenSSL's default locations, which honour SSL_CERT_FILE and SSL_CERT_DIR)
// and checking that the certificate names the host. Follows no redirects.
// Reads a body only for status 200, stopping once more than limit bytes
// arrived. Everything ends by the deadline. Returns "" or the transport error.
Error httpsGet(const HttpsTarget& to, std::uint64_t limit, std::chrono::steady_clock::time_point deadline, HttpsReply& out);

}  // namespace mv
