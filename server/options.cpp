/*
 * Turns the command line into an Options value, reading the arguments from left to right so that a
 * later single-valued option overrides an earlier one. A limits file is applied at the point where
 * its option appears. Defaults that depend on other fields and checks across options wait until
 * the loop is over, so argument order does not affect them. On failure the output may already be
 * partly filled, and the caller should use only the error text.
 */
#include "options.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace svc {

// The first variable that is set and not empty wins. With only HOME=/home/u the result is
// /home/u/.local/share/Morvanel/services.
std::string defaultDataDir() {
  std::string base;
  if (const char* v = std::getenv("LOCALAPPDATA"); v && *v) {
    base = v;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : ".") + "/.local/share";
  }
  return base + "/Morvanel/services";
}

namespace {

bool readLimits(const std::string& file, Options& out, std::string& err) {
  std::ifstream in(file);
  if (!in) {
    err = "Soubor limitů " + file + " nejde přečíst.";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object and so
  // fails the check below.
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    err = "Soubor limitů " + file + " není platný JSON objekt.";
    return false;
  }
  for (auto& [k, v] : j.items()) {
    // Refuses negative numbers, fractions and strings as well as zero, so "threads" can keep its 0
    // default only by being left out.
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0) {
      err = "Limit " + k + " musí být kladné celé číslo.";
      return false;
    }
    auto n = v.get<std::uint64_t>();
    if (k == "headerTimeoutMs") out.headerTimeout = std::chrono::milliseconds(n);
    else if (k == "idleTimeoutMs") out.idleTimeout = std::chrono::milliseconds(n);
    else if (k == "maxConnections") out.maxConnections = n;
    else if (k == "threads") out.threads = static_cast<unsigned>(n);
    else {
      // Unknown keys are errors, so a misspelt limit does not go unnoticed.
      err = "Neznámý limit " + k + ".";
      return false;
    }
  }
  return true;
}

}  // namespace

bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i past the value, so the loop does not read it as an option. The next argument is
    // taken as it stands, even if it starts with "--".
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        err = "Volbě " + a + " chybí hodnota.";
        return false;
      }
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--listen") {
      if (!value(v)) return false;
      // The last colon splits off the port, since an IPv6 address has colons of its own:
      // "[::1]:8080" splits at index 5 into "[::1]" and 8080, and the brackets are then dropped to
      // leave "::1".
      std::size_t colon = v.rfind(':');
      char* end = nullptr;
      long port = colon == std::string::npos ? -1 : std::strtol(v.c_str() + colon + 1, &end, 10);
      // end stays null when there is no colon, so it is tested before *end, which catches trailing
      // characters as in "80x".
      if (colon == std::string::npos || colon == 0 || !end || *end || port < 0 || port > 65535) {
        err = "--listen čeká ADRESA:PORT, ne " + v + ".";
        return false;
      }
      out.host = v.substr(0, colon);
      if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') {
        out.host = out.host.substr(1, out.host.size() - 2);
      }
      out.port = static_cast<unsigned short>(port);
    } else if (a == "--data") {
      if (!value(out.dataDir)) return false;
    } else if (a == "--web") {
      if (!value(out.webDir)) return false;
    } else if (a == "--store") {
      if (!value(out.store)) return false;
      if (out.store != "sqlite" && out.store != "postgres") {
        err = "--store je sqlite nebo postgres.";
        return false;
      }
    } else if (a == "--postgres") {
      if (!value(out.postgres)) return false;
    } else if (a == "--tls-cert") {
      if (!value(out.tlsCert)) return false;
    } else if (a == "--tls-key") {
      if (!value(out.tlsKey)) return false;
    } else if (a == "--pair-ttl") {
      if (!value(v)) return false;
      char* end = nullptr;
      out.pairTtlSeconds = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || out.pairTtlSeconds < 1 || out.pairTtlSeconds > 86400) {
        err = "--pair-ttl čeká počet sekund od 1 do 86400.";
        return false;
      }
    } else if (a == "--auto-approve") {
      out.autoApprove = true;
    } else if (a == "--limits") {
      // The file is read only if the option has a value; either failure has already set err.
      if (!value(out.limitsFile) || !readLimits(out.limitsFile, out, err)) return false;
    } else if (a == "--trust-proxy") {
      if (!value(v)) return false;
      out.trustProxy.push_back(v);
    } else if (a == "--allow-origin") {
      if (!value(v)) return false;
      // Repeating the option adds to the list, as with --trust-proxy.
      out.allowOrigin.push_back(v);
    } else if (a.rfind("--", 0) == 0) {
      err = "Neznámá volba " + a + ".";
      return false;
    } else {
      out.words.push_back(a);
    }
  }
  // Must precede the webDir default, which is built from dataDir.
  if (out.dataDir.empty()) out.dataDir = defaultDataDir();
  if (out.webDir.empty()) out.webDir = out.dataDir + "/web";
  if (out.store == "postgres" && out.postgres.empty()) {
    err = "--store postgres potřebuje --postgres CONNINFO.";
    return false;
  }
  // The two differ only when exactly one is given; both or neither pass.
  if (out.tlsCert.empty() != out.tlsKey.empty()) {
    err = "--tls-cert a --tls-key patří k sobě.";
    return false;
  }
  return true;
}

}  // namespace svc
