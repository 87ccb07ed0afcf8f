// The HTTP(S) front of the services: connections, limits, CORS, the log,
// and the hand-off of /api calls to the API on worker threads.
#pragma once
#include <memory>
#include <string>

#include "api.h"
#include "options.h"

namespace svc {

class HttpServer {
 public:
  HttpServer(const Options& options, Api& api);
  ~HttpServer();
  // Binds the listening socket; false with a Czech text.
  bool listen(std::string& err);
  // The address clients reach, e.g. "http://127.0.0.1:18791".
  std::string origin() const;
  // Serves until stop(); then waits for running requests to finish.
  void run();
  // Stops accepting; run() returns once running requests are answered.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace svc
