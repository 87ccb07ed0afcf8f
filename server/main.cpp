// morvanel-services: the sync API and the web host of Morvanel.
//
//   morvanel-services [options]                    serve
//   morvanel-services moderate list|approve ID|hide ID [store options]
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "api.h"
#include "http.h"
#include "options.h"
#include "store.h"

namespace {

void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Any store name but "postgres" ends up with SQLite, which relies on parseOptions letting only the
// two names through. A data folder that already exists is no error for create_directories.
std::unique_ptr<svc::Store> openStore(const svc::Options& o, std::string& err) {
  if (o.store == "postgres") return svc::openPostgresStore(o.postgres, err);
  std::error_code ec;
  std::filesystem::create_directories(o.dataDir, ec);
  if (ec) {
    err = "složku " + o.dataDir + " nejde vytvořit (" + ec.message() + ")";
    return nullptr;
  }
  return svc::openSqliteStore(o.dataDir + "/services.sqlite3", err);
}

// words[0] is the command itself, so the action sits in words[1] and the ID in words[2]. The
// result becomes the exit code: 0 done, 1 unknown ID, 2 wrong usage.
int moderate(svc::Store& store, const std::vector<std::string>& words) {
  const std::string& what = words.size() > 1 ? words[1] : "";
  if (what == "list" && words.size() == 2) {
    for (auto& it : store.listStatus("")) {
      std::printf("%s\t%s\t%lld nahlášení\t%s\t%s\n", it.id.c_str(), it.status.c_str(),
                  static_cast<long long>(it.reports), it.author.c_str(), it.title.c_str());
    }
    return 0;
  }
  // The exact word count sends a missing ID or a surplus word to the usage text before the store
  // is touched.
  if ((what == "approve" || what == "hide") && words.size() == 3) {
    if (!store.setStatus(words[2], what == "approve" ? "public" : "hidden")) {
      say("Model " + words[2] + " v galerii není.");
      return 1;
    }
    say(what == "approve" ? "Model " + words[2] + " je zveřejněný." : "Model " + words[2] + " je skrytý.");
    return 0;
  }
  say("Použití: morvanel-services moderate list|approve ID|hide ID");
  return 2;
}

svc::HttpServer* running = nullptr;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  svc::Options options;
  std::string err;
  if (!svc::parseOptions(args, options, err)) {
    say(err);
    return 2;
  }
  bool moderation = !options.words.empty() && options.words[0] == "moderate";
  // Checked before the store opens, so a mistyped command creates no data folder.
  if (!options.words.empty() && !moderation) {
    say("Neznámý příkaz " + options.words[0] + ".");
    return 2;
  }
  auto store = openStore(options, err);
  if (!store) {
    say("Úložiště nejde otevřít: " + err + ".");
    return 1;
  }
  if (moderation) return moderate(*store, options.words);

  // Writing to a connection the client has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Every thread started from here leaves the stop signals to one waiter.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  svc::Rates rates(svc::systemNowMs);
  svc::ApiOptions apiOptions;
  apiOptions.pairTtlMs = options.pairTtlSeconds * 1000;
  apiOptions.autoApprove = options.autoApprove;
  svc::Api api(*store, rates, svc::systemNowMs, apiOptions);
  svc::HttpServer server(options, api);
  // Comes before the threads start: returning with a joinable std::thread still alive would
  // terminate the process.
  if (!server.listen(err)) {
    say(err);
    return 1;
  }
  running = &server;

  // Expired pairings and old share links go at least every min(60 s, TTL).
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu, like each check of it in the sweeper.
  bool done = false;
  std::thread sweeper([&] {
    auto every = std::chrono::seconds(std::min<long>(60, options.pairTtlSeconds));
    std::unique_lock<std::mutex> lock(mu);
    // wait_for returns the predicate's value: false after a timeout, which runs a sweep, and true
    // once done is set, which ends the loop.
    while (!cv.wait_for(lock, every, [&] { return done; })) {
      // An exception leaving the thread function would terminate the whole server.
      try {
        std::int64_t now = svc::systemNowMs();
        // The second cutoff lies 60 days back, 5184000000 ms; the LL keeps the product from
        // overflowing a 32-bit int.
        store->sweep(now, now - 60LL * 24 * 3600 * 1000);
      } catch (const std::exception&) {
        // the next round tries again
      }
    }
  });
  std::thread signals([&] {
    int sig = 0;
    // sigwait needs the signals blocked, which the mask set above ensures.
    sigwait(&stopSignals, &sig);
    say("Služby Morvanel končí: nové spojení nepřijímají, běžící požadavky dokončí.");
    server.stop();
  });
  // Not joined, because sigwait would block forever if run() returned without a signal.
  signals.detach();

  say("Služby Morvanel běží na " + server.origin() + " (úložiště: " +
      (options.store == "postgres" ? std::string("PostgreSQL") : options.dataDir + "/services.sqlite3") + ").");
  server.run();
  {
    // Setting done under the lock keeps the sweeper from missing the wake-up between its check and
    // its sleep.
    std::lock_guard<std::mutex> lock(mu);
    done = true;
  }
  cv.notify_all();
  // The sweeper uses store, mu and cv by reference, so it must end before main destroys them.
  sweeper.join();
  say("Služby Morvanel skončily.");
  return 0;
}
