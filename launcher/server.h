// The local HTTP server: the client files and the desktop endpoints.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common.h"
#include "mime.h"
#include "tree.h"

namespace mv {

// Streams a request body to its handler.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to cap bytes into buf; got = 0 at the end of the body.
  virtual Error read(char* buf, size_t cap, size_t& got) = 0;
};

struct Request {
  std::string method;
  std::string path;  // decoded path of the target, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::uint64_t> contentLength;  // declared length, when given
  BodyReader* body = nullptr;

  // Value of the first header called name (case-insensitive), or "".
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Blob body;
  bool sendBody = true;                        // false for HEAD
  std::optional<std::uint64_t> contentLength;  // set when not the body's size
  bool chunked = false;                        // length not announced

  void set(std::string name, std::string value);
  static Reply text(unsigned status, std::string_view message);  // message + "\n"
  static Reply json(unsigned status, const std::string& jsonText);
};

// What the request handler serves from.
struct Site {
  const Tree* tree = nullptr;
  std::string backupDir;
};

// Percent-decodes a URL path; false when an escape is malformed.
bool decodePath(std::string_view raw, std::string& out);

// The request handler.
Reply handleRequest(const Site& site, const Request& req);

// How much the server takes on at once, and how long it waits.
struct ServerLimits {
  // For the request line and headers of each request.
  std::chrono::milliseconds headerTimeout{10000};
  // For each step of a body read or a reply write to make progress.
  std::chrono::milliseconds idleTimeout{30000};
  // Open connections; further clients wait in the listen queue.
  std::size_t maxConnections = 4096;
  // Endpoint requests running at once; further ones wait their turn.
  std::size_t maxTasks = 16;
  // I/O threads serving the connections; 0: one per processor.
  unsigned threads = 0;

  unsigned threadCount() const;
};

// Has a browser asked for the page ("/" or "/index.html") since start-up.
bool pageRequested();

// The listening server.
class Server {
 public:
  ~Server();
  // Listens on 127.0.0.1:port; an error when the port cannot be had.
  static Error listen(int port, std::unique_ptr<Server>& out);
  // The port listened on (the one the system chose for port 0).
  int port() const;
  // Serves the site on background threads.
  void serve(Site site, ServerLimits limits = {});
  // Stops accepting; open connections finish on their own.
  void close();

 private:
  Server();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// startServer: listens, chooses the tree to serve and serves it on a
// background task. A null server with no error means another launcher
// instance already serves the port.
Error startServer(const std::string& backupDir, std::unique_ptr<Server>& out);

}  // namespace mv
