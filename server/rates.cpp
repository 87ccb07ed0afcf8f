/*
 * Counts requests per key in fixed time windows, with the map and the prune time shared under one
 * mutex.
 */
#include "rates.h"

namespace svc {

namespace {
// Rules must not use longer windows, or pruning could drop a running count.
constexpr std::int64_t kLongestWindow = 3600 * 1000;
}

bool Rates::take(const std::string& key, RateRule rule, int& retryAfter) {
  std::int64_t now = clock_();
  std::lock_guard<std::mutex> lock(mu_);
  if (now - lastPrune_ > 60000) {
    // Windows that ended long ago only cost memory.
    for (auto it = windows_.begin(); it != windows_.end();) {
      it = now - it->second.start > kLongestWindow ? windows_.erase(it) : std::next(it);
    }
    lastPrune_ = now;
  }
  Window& w = windows_.try_emplace(key, Window{now, 0}).first->second;
  if (now - w.start >= rule.windowMs) w = {now, 0};
  if (w.count >= rule.limit) {
    // Rounds up to whole seconds: 1500 ms left gives 2499 / 1000 = 2.
    retryAfter = static_cast<int>((w.start + rule.windowMs - now + 999) / 1000);
    if (retryAfter < 1) retryAfter = 1;
    return false;
  }
  ++w.count;
  return true;
}

}  // namespace svc
