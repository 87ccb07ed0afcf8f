// Request rates per client address or token, counted in fixed windows.
// Counters live in the process: processes sharing a database each keep
// their own.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "util.h"

namespace svc {

struct RateRule {
  int limit;
  std::int64_t windowMs;
};

class Rates {
 public:
  explicit Rates(Clock clock) : clock_(std::move(clock)) {}
  // Counts one call of the key; false with the seconds until the window
  // ends when the key is over its limit.
  bool take(const std::string& key, RateRule rule, int& retryAfter);

 private:
  struct Window {
    std::int64_t start;
    int count;
  };
  Clock clock_;
  std::mutex mu_;
  std::unordered_map<std::string, Window> windows_;
  std::int64_t lastPrune_ = 0;
};

}  // namespace svc
