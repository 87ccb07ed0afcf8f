// Command line of the services server.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace svc {

struct Options {
  std::string host = "127.0.0.1";
  unsigned short port = 18791;
  std::string dataDir;  // default: <localAppData>/Morvanel/services
  std::string webDir;   // default: <data>/web
  std::string store = "sqlite";
  std::string postgres;
  std::string tlsCert, tlsKey;
  long pairTtlSeconds = 300;
  bool autoApprove = false;
  std::string limitsFile;
  std::vector<std::string> trustProxy;
  std::vector<std::string> allowOrigin;
  // From --limits (JSON: headerTimeoutMs, idleTimeoutMs, maxConnections).
  std::chrono::milliseconds headerTimeout{10000};
  std::chrono::milliseconds idleTimeout{30000};
  std::size_t maxConnections = 20000;
  unsigned threads = 0;  // 0: one per processor
  std::vector<std::string> words;  // what is not an option ("moderate", …)
};

// Parses the arguments (without the program name); false with a Czech text.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& err);

// The default data folder: <localAppData>/Morvanel/services.
std::string defaultDataDir();

}  // namespace svc
