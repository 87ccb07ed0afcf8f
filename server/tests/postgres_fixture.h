// A real PostgreSQL for the tests, in a temporary folder: initdb, pg_ctl,
// its socket in that folder and no TCP. As root the server runs as the
// postgres user.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <libpq-fe.h>

// Starts a private PostgreSQL server on the first call of shared() and gives every caller of
// freshDatabase() its own empty database on it. The constructor does not throw but leaves a text
// in error(), which must be checked to be empty before a database is asked for. The static
// instance is destroyed at program exit, which stops the server and deletes its folder.
class PostgresFixture {
 public:
  static PostgresFixture* shared() {
    static PostgresFixture instance;
    return &instance;
  }
  const std::string& error() const { return error_; }

  // Connection text of a new, empty database.
  std::string freshDatabase() {
    std::string name = "t" + std::to_string(++count_);
    PGconn* c = PQconnectdb(conninfo("postgres").c_str());
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    PQclear(r);
    PQfinish(c);
    return conninfo(name);
  }

  ~PostgresFixture() {
    if (!dir_.empty()) {
      run(bin("pg_ctl") + " -D " + dir_ + "/data -m immediate -w stop >/dev/null 2>&1");
      std::filesystem::remove_all(dir_);
    }
  }

 private:
  PostgresFixture() {
    std::string binDir = findBin();
    if (binDir.empty()) {
      error_ = "PostgreSQL is not installed";
      return;
    }
    bin_ = binDir;
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/pg-test-XXXXXX";
    if (!::mkdtemp(tmpl)) {
      error_ = "no temporary folder";
      return;
    }
    dir_ = tmpl;
    // PostgreSQL refuses to run as root, so the folder changes owner and bin() puts runuser before
    // each command.
    if (::geteuid() == 0) {
      run("chown postgres " + dir_);
      as_ = "runuser -u postgres -- ";
    }
    std::string data = dir_ + "/data";
    if (run(bin("initdb") + " -D " + data + " -A trust -U postgres --no-sync >" + dir_ + "/initdb.log 2>&1") != 0) {
      error_ = "initdb failed (see " + dir_ + "/initdb.log)";
      return;
    }
    std::string opts = "-k " + dir_ + " -c listen_addresses='' -c fsync=off -c max_connections=200";
    if (run(bin("pg_ctl") + " -D " + data + " -o \"" + opts + "\" -l " + dir_ + "/server.log -w start >/dev/null") != 0) {
      error_ = "pg_ctl start failed (see " + dir_ + "/server.log)";
    }
  }
  // libpq takes a host that begins with a slash as a socket folder.
  std::string conninfo(const std::string& db) const { return "host=" + dir_ + " user=postgres dbname=" + db; }
  std::string bin(const std::string& name) const { return as_ + bin_ + "/" + name; }
  static int run(const std::string& cmd) { return std::system(cmd.c_str()); }
  static std::string findBin() {
    // The newest installed version wins.
    for (const char* v : {"17", "16", "15", "14", "13"}) {
      std::string d = std::string("/usr/lib/postgresql/") + v + "/bin";
      if (std::filesystem::exists(d + "/initdb")) return d;
    }
    return {};
  }

  std::string error_, dir_, bin_, as_;
  int count_ = 0;
};
