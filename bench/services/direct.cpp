// The benchmark's pushes straight on SQLite, with the services server's
// pragmas and transactions, one connection, as the server runs them.
//
//   direct push DB SPACE... PUSHES   prints the milliseconds taken
//   direct dump DB                   prints every space and record, sorted
//   direct post PORT PUSHES TOKEN... the timed pushes over HTTP to our
//                                    server: one thread and keep-alive
//                                    connection per token, as pgbench runs
//                                    its clients; prints the milliseconds
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Takes one or more statements in a string, which is why the whole schema can go in as one call.
// An error ends the process, so callers go on only after success.
static void run(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, err);
    std::exit(1);
  }
}

static sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  return st;
}

// Drains any rows, then resets the statement, since SQLite refuses new bindings on one still
// running. Clearing them makes a parameter left out next time NULL instead of the previous value.
static void step(sqlite3_stmt* st) {
  while (sqlite3_step(st) == SQLITE_ROW) {
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
}

// The same blob and id as the benchmark's client sends.
std::string blob(int k) { return std::string(4096, static_cast<char>('A' + k)); }
std::string id(int k) { return "record" + std::to_string(k) + std::string(32 - 6 - std::to_string(k).size(), 'x'); }

// The JSON body of push number rev, as the benchmark's client sends it.
std::string pushBody(int rev) {
  // With rev below 10 the body has 41361 bytes: 20 before the records, ten records of 4133 with 9
  // commas between them, and 2 closing braces.
  std::string b = "{\"baseRev\":" + std::to_string(rev) + ",\"put\":{";
  for (int k = 0; k < 10; ++k) b += (k ? ",\"" : "\"") + id(k) + "\":\"" + blob(k) + "\"";
  return b + "}}";
}

// A keep-alive connection to the server, or -1.
int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without TCP_NODELAY the last short segment of a request could wait for an earlier
  // acknowledgement, and that wait would show up in the time measured.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// One client's pushes, each waiting for its answer; false on any other
// answer than 200.
bool pushes(int fd, const std::vector<std::string>& requests) {
  std::string in;
  char buf[65536];
  bool ok = true;
  for (std::size_t p = 0; p < requests.size() && ok; ++p) {
    const std::string& r = requests[p];
    // send may take part of the request, so the loop goes on from off until the whole of it is
    // out. MSG_NOSIGNAL turns a closed connection into an error result; a SIGPIPE would end the
    // process.
    for (std::size_t off = 0; off < r.size();) {
      ssize_t n = ::send(fd, r.data() + off, r.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    // Reads until in holds one whole answer: the head up to the blank line, then as many body
    // bytes as Content-Length gives. Bytes already there are examined before recv is called.
    for (;;) {
      std::size_t end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string head = in.substr(0, end);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t cl = head.find("\r\ncontent-length:");
        // The 17 skips the line break and "content-length:", and strtoul passes over the space
        // after it. An answer without the header counts as one with no body.
        std::size_t length = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 17, nullptr, 10);
        if (in.size() >= end + 4 + length) {
          ok = head.compare(0, 12, "http/1.1 200") == 0;
          if (!ok) std::fprintf(stderr, "%s\n", in.substr(0, end + 4 + length).c_str());
          in.erase(0, end + 4 + length);
          break;
        }
      }
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return ok;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  if (mode == "post") {
    int port = std::atoi(argv[2]);
    int count = std::atoi(argv[3]);
    std::vector<std::thread> clients;
    // One char for each token, as the threads write their results at the same time; vector<bool>
    // would pack several into one byte and make those writes collide.
    std::vector<char> ok(static_cast<std::size_t>(argc - 4), 0);
    std::vector<int> fds;
    std::vector<std::vector<std::string>> requests;
    for (int t = 4; t < argc; ++t) {
      fds.push_back(connectTo(port));
      if (fds.back() < 0) return 1;
      requests.emplace_back();
      // Connections and requests are ready before the clock starts, so building them is not timed.
      // Push p carries p as its baseRev, so the order of the requests matters.
      for (int p = 0; p < count; ++p) {
        std::string body = pushBody(p);
        requests.back().push_back("POST /api/records HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                  "Content-Length: " + std::to_string(body.size()) + "\r\nAuthorization: Bearer " +
                                  argv[t] + "\r\n\r\n" + body);
      }
    }
    auto start = std::chrono::steady_clock::now();
    for (std::size_t c = 0; c < fds.size(); ++c) {
      clients.emplace_back([&, c] { ok[c] = pushes(fds[c], requests[c]); });
    }
    for (auto& c : clients) c.join();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (char o : ok) {
      if (!o) return 1;
    }
    std::printf("%.3f\n", ms);
    return 0;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[2], &db) != SQLITE_OK) return 1;
  if (mode == "dump") {
    // Both queries name their order, so equal contents print equal text however they were written.
    // The created column is left out.
    sqlite3_stmt* s = prepare(db, "SELECT space, rev FROM spaces ORDER BY space");
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::printf("space %s %lld\n", sqlite3_column_text(s, 0), static_cast<long long>(sqlite3_column_int64(s, 1)));
    }
    sqlite3_stmt* r = prepare(db, "SELECT space, id, rev, blob FROM records ORDER BY space, id");
    while (sqlite3_step(r) == SQLITE_ROW) {
      std::printf("record %s %s %lld %s\n", sqlite3_column_text(r, 0), sqlite3_column_text(r, 1),
                  static_cast<long long>(sqlite3_column_int64(r, 2)), sqlite3_column_text(r, 3));
    }
    return 0;
  }
  // The spaces lie between the database and the final count: in "push db a b 100" argc is 6, so
  // argv[3] and argv[4] are spaces and argv[5] is the count.
  std::vector<std::string> spaces(argv + 3, argv + argc - 1);
  int pushes = std::atoi(argv[argc - 1]);
  run(db, "PRAGMA journal_mode=WAL");
  run(db, "PRAGMA synchronous=FULL");
  run(db, "PRAGMA secure_delete=ON");
  run(db, "PRAGMA foreign_keys=ON");
  // There is no IF NOT EXISTS, so the database must be a new one; with the tables already there,
  // run ends the process.
  run(db,
      "CREATE TABLE spaces(space TEXT PRIMARY KEY, rev INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL) WITHOUT ROWID;"
      "CREATE TABLE records(space TEXT NOT NULL, id TEXT NOT NULL, blob TEXT, rev INTEGER NOT NULL,"
      " PRIMARY KEY(space, id)) WITHOUT ROWID;"
      "CREATE INDEX records_by_rev ON records(space, rev);");
  sqlite3_stmt* create = prepare(db, "INSERT INTO spaces(space, rev, created) VALUES(?1, 0, 0)");
  for (auto& s : spaces) {
    sqlite3_bind_text(create, 1, s.c_str(), -1, SQLITE_TRANSIENT);
    step(create);
  }
  sqlite3_stmt* rev = prepare(db, "SELECT rev FROM spaces WHERE space = ?1");
  sqlite3_stmt* upsert = prepare(db,
                                 "INSERT INTO records(space, id, blob, rev) VALUES(?1, ?2, ?3, ?4)"
                                 " ON CONFLICT(space, id) DO UPDATE SET blob = excluded.blob, rev = excluded.rev");
  sqlite3_stmt* bump = prepare(db, "UPDATE spaces SET rev = ?2 WHERE space = ?1");
  auto start = std::chrono::steady_clock::now();
  // The server takes the clients' pushes one transaction at a time; here
  // the spaces take turns the same way.
  for (int p = 0; p < pushes; ++p) {
    for (auto& s : spaces) {
      // Takes the write lock before rev is read, so no other writer can change it between the read
      // and the update.
      run(db, "BEGIN IMMEDIATE");
      sqlite3_bind_text(rev, 1, s.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(rev);
      // A new space starts at 0, so its first push gets revision 1. The column is read before the
      // reset, which discards the row.
      long long next = sqlite3_column_int64(rev, 0) + 1;
      sqlite3_reset(rev);
      // The first round inserts ten records, later rounds overwrite the same ten. After 3 pushes
      // each space has ten records, and they and the space itself stand at revision 3.
      for (int k = 0; k < 10; ++k) {
        std::string b = blob(k), i = id(k);
        sqlite3_bind_text(upsert, 1, s.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(upsert, 2, i.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(upsert, 3, b.c_str(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(upsert, 4, next);
        step(upsert);
      }
      sqlite3_bind_text(bump, 1, s.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(bump, 2, next);
      step(bump);
      run(db, "COMMIT");
    }
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", ms);
  sqlite3_close(db);
  return 0;
}
