// The sync API under /api: sync, pairing, share links, the gallery,
// telemetry and problem reports. Plain requests in, replies out; the HTTP
// layer reads the bodies (within their caps) and writes the answers.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rates.h"
#include "store.h"
#include "util.h"

namespace svc {

struct ApiRequest {
  std::string method;
  std::string path;   // below /api, e.g. "/records"
  std::string query;  // the raw query, without "?"
  std::string authorization;
  std::string body;
  std::string address;  // the client's address
};

struct ApiReply {
  unsigned status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ApiOptions {
  std::int64_t pairTtlMs = 300 * 1000;
  bool autoApprove = false;
};

// Largest body of a call, by method and path below /api.
std::size_t bodyCap(const std::string& method, const std::string& path);

class Api {
 public:
  Api(Store& store, Rates& rates, Clock clock, ApiOptions options)
      : store_(store), rates_(rates), clock_(std::move(clock)), options_(options) {}
  ApiReply handle(const ApiRequest& req);

 private:
  ApiReply route(const ApiRequest& req);
  Store& store_;
  Rates& rates_;
  Clock clock_;
  ApiOptions options_;
};

// Czech texts of the replies.
namespace text {
inline constexpr const char* kTooMany = "Příliš mnoho požadavků, zkus to za chvíli.";
inline constexpr const char* kTooLarge = "Požadavek je příliš velký.";
inline constexpr const char* kBadRequest = "Neplatný požadavek.";
inline constexpr const char* kBadJson = "Neplatná data požadavku (JSON).";
inline constexpr const char* kNotFound = "Nenalezeno.";
inline constexpr const char* kMethod = "Tahle metoda tu není povolená.";
inline constexpr const char* kUnauthorized = "Synchronizační klíč na serveru neexistuje.";
inline constexpr const char* kServerError = "Chyba serveru, zkus to později.";
inline constexpr const char* kHeadersTooLarge = "Hlavičky požadavku jsou příliš velké.";
}  // namespace text

// {"error": message} as JSON text.
std::string errorJson(const std::string& message);

}  // namespace svc
