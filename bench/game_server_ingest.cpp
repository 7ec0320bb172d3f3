// game-server under load, on the database that WHERE names (an SQLite file or a PostgreSQL
// address): analytics events and statistics posts ingested per second over real HTTP connections
// (each client a kept connection, one request at a time, as players' downloaders are), then the
// dashboard's answer time once the release has a million runs.
//   game_server_ingest WHERE [RUNS [CLIENTS]]   RUNS runs of 20 events (default 5000), 32 clients
//   game_server_ingest WHERE RUNS CLIENTS --servers PORT[,PORT...] [--first-run N]
//       only the events, sent to game-server processes already serving WHERE on those ports (the
//       clients spread evenly over them), runs numbered from N so that no event repeats another
//       measurement's
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "publisher/game_requests.h"
#include "publisher/game_store.h"
#include "telemetry/track_request.h"
#include "tests/service/api_client.h"
#include "web/http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using publisher::Database;
using publisher::SqlValue;

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// One run's twenty events, encoded by the downloader's own tracker code.
std::vector<std::string> runEvents(int run) {
  const std::wstring user = L"bench-player-" + std::to_wstring(run);
  const int64_t start = 1765000000 + run;
  auto common = [&](int64_t at) {
    return PropertyList{{L"user_guid", user}, {L"mp_name_tag", user}, {L"distinct_id", user},
                        {L"token", L"5d0c2a9e7b41f6038e2d9c1a4b7f3e60"}, {L"time", std::to_wstring(at)},
                        {L"game_id", L"bench"}, {L"build_ver", L"671"}, {L"lang", L"en"},
                        {L"system_os", L"Windows 11"}, {L"system_ie", L"11"}, {L"system_screen", L"1920x1080"},
                        {L"system_language", L"en"}, {L"service_guid", L"4c1f3a52-7d5e-4a0b-9f1e-2b6c8d0e1a37"}};
  };
  std::vector<std::string> targets;
  auto add = [&](const wchar_t* name, PropertyList own, int64_t at) {
    own.AppendAll(common(at));
    targets.push_back(narrow(TrackRequestPath(name, own)));
  };
  add(L"start", {}, start);
  add(L"download_init", {}, start + 2);
  add(L"stats", {{L"system_graphics_card", L"NVIDIA GeForce RTX 3060"}, {L"system_ram", L"16384"}}, start + 3);
  for (int piece = 1; piece <= 14; ++piece) {
    add(L"download_partial_complete",
        {{L"file_piece", std::to_wstring(piece)}, {L"elapsed_time", L"1.5"}, {L"approx_speed", L"9000"}},
        start + 3 + piece * 60);
  }
  add(L"minimize_window", {}, start + 100);
  add(L"restore_window", {}, start + 200);
  add(L"download_complete", {{L"elapsed_time", L"15"}, {L"approx_speed", L"9000"}}, start + 900);
  return targets;
}

// Sends every request of the list over `clients` kept connections, spread over the ports; the
// requests per second, or -1 when an answer was not 200.
double sendAll(const std::vector<uint16_t>& ports, const std::vector<std::string>& requests, int clients) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto began = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      testbedtest::KeptConnection connection(ports[static_cast<size_t>(c) % ports.size()]);
      for (size_t i; (i = next++) < requests.size();) {
        const testbedtest::Reply reply = connection.send(requests[i]);
        if (reply.status != 200) failed = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  return failed ? -1 : static_cast<double>(requests.size()) / seconds;
}

std::string getRequest(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: game-server\r\nX-Forwarded-For: 203.0.113.5\r\n" + extra + "\r\n";
}

// Runs that the events would have made, written straight into the table, to total `total`.
bool fillRuns(publisher::GameStore& store, int64_t total) {
  constexpr int kPerStatement = 500;
  const char* columns =
      "(game, user_guid, started_at, release_number, outcome, auto_start, initialised_at, ended_at, seconds, "
      "speed_kib, failure, failure_code, os, screen, language, graphics)";
  std::string sql = std::string("INSERT INTO runs ") + columns + " VALUES ";
  for (int i = 0; i < kPerStatement; ++i) sql += std::string(i ? "," : "") + "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  static const char* const kOutcomes[] = {"completed", "completed", "completed", "completed", "completed",
                                          "completed", "completed", "failed",    "cancelled", "declined"};
  static const char* const kSystems[] = {"Windows 10", "Windows 11", "Windows 11"};
  static const char* const kScreens[] = {"1920x1080", "2560x1440", "1366x768", "3840x2160"};
  static const char* const kLanguages[] = {"en", "de", "fr", "pl", "es", "pt-BR"};
  static const char* const kCards[] = {"NVIDIA GeForce RTX 3060", "AMD Radeon RX 6600", "Intel(R) UHD Graphics 620"};
  for (int64_t done = 0; done < total;) {
    std::string error;
    const bool ok = store.transact(
        [&](Database& db, std::string* why) {
          for (int statement = 0; statement < 20 && done < total; ++statement) {
            std::vector<SqlValue> values;
            for (int i = 0; i < kPerStatement; ++i, ++done) {
              const int64_t n = done;
              const std::string outcome = kOutcomes[n % 10];
              const bool complete = outcome == "completed";
              values.insert(values.end(),
                            {SqlValue("bench"), SqlValue("filler-" + std::to_string(n)), SqlValue(int64_t{1700000000} + n),
                             SqlValue(int64_t{1}), SqlValue(outcome), SqlValue(int64_t{0}), SqlValue(int64_t{1700000002} + n),
                             SqlValue(int64_t{1700000600} + n), complete ? SqlValue(int64_t{300 + n % 3000}) : SqlValue(nullptr),
                             complete ? SqlValue(int64_t{2000 + n % 30000}) : SqlValue(nullptr),
                             outcome == "failed" ? SqlValue(std::string(n % 20 == 7 ? "Not enough disk space" : "Connection problems"))
                                                 : SqlValue(nullptr),
                             SqlValue(int64_t{0}), SqlValue(std::string(kSystems[n % 3])), SqlValue(std::string(kScreens[n % 4])),
                             SqlValue(std::string(kLanguages[n % 6])), SqlValue(std::string(kCards[n % 3]))});
            }
            if (static_cast<int64_t>(values.size()) < 16 * kPerStatement) return true;  // the rest is below one statement
            if (!db.run(sql, values, why)) return false;
          }
          return true;
        },
        &error);
    if (!ok) {
      fprintf(stderr, "game_server_ingest: cannot fill the runs: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

// The events of runs first .. first + count - 1, as requests.
std::vector<std::string> eventRequests(int first, int count) {
  std::vector<std::string> events;
  for (int run = first; run < first + count; ++run) {
    for (const std::string& target : runEvents(run)) events.push_back(getRequest(target));
  }
  return events;
}

// Events into game-server processes of their own: the figure of several processes on one database.
int ingestIntoServers(int runs, int clients, const char* portList, int firstRun) {
  std::vector<uint16_t> ports;
  for (const char* at = portList; *at != '\0';) {
    char* end = nullptr;
    ports.push_back(static_cast<uint16_t>(strtoul(at, &end, 10)));
    at = *end == ',' ? end + 1 : end;
  }
  const std::vector<std::string> events = eventRequests(firstRun, runs);
  const double rate = sendAll(ports, events, clients);
  printf("analytics events into %zu game-server process%s: %zu in all, %.0f per second\n", ports.size(),
         ports.size() == 1 ? "" : "es", events.size(), rate);
  return rate > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: game_server_ingest WHERE [RUNS [CLIENTS]] [--servers PORT[,PORT...] [--first-run N]]\n");
    return 2;
  }
  const int runs = argc > 2 ? atoi(argv[2]) : 5000;
  const int clients = argc > 3 ? atoi(argv[3]) : 32;
  std::string error;
  std::unique_ptr<publisher::GameStore> store = publisher::GameStore::open(argv[1], &error);
  if (!store || !store->publish("bench", "https://cdn.example/bench/1", {{"setup.exe", 1, std::string(64, 'a')}}, &error)) {
    fprintf(stderr, "game_server_ingest: %s\n", error.c_str());
    return 1;
  }
  if (argc > 5 && std::string(argv[4]) == "--servers") {
    store.reset();
    return ingestIntoServers(runs, clients, argv[5], argc > 7 ? atoi(argv[7]) : 0);
  }
  publisher::GameRequestLimits limits;
  limits.requestsPerSecond = 0;
  limits.dashboardToken = "bench-dashboard-token";
  publisher::GameRequests requests(*store, limits);
  web::ServerLimits serverLimits;
  serverLimits.maxConnections = 512;
  web::HttpServer server([&](const web::HttpRequest& request, uint64_t) { return requests.handle(request); },
                         serverLimits);
  if (!server.start(0, &error)) {
    fprintf(stderr, "game_server_ingest: %s\n", error.c_str());
    return 1;
  }
  printf("database: %s; %d runs, %d clients\n", store->kind(), runs, clients);

  const std::vector<std::string> events = eventRequests(0, runs);
  const double eventRate = sendAll({server.port()}, events, clients);
  printf("analytics events: %zu in all, %.0f per second\n", events.size(), eventRate);

  std::vector<std::string> sids;
  testbedtest::KeptConnection sidConnection(server.port());
  for (int run = 0; run < runs; ++run) {
    const std::string body = sidConnection.send(getRequest("/downloads/v1/bench")).body;
    sids.push_back(body.substr(body.find("<sid>") + 5, 32));
  }
  std::vector<std::string> posts;
  for (const std::string& sid : sids) {
    for (int piece = 1; piece <= 15; ++piece) {
      const std::string body = piece < 15 ? "event=partial_complete&attr1=" + std::to_string(piece) : "event=complete&attr1=bench-1";
      posts.push_back("POST /downloads/v1/bench/" + sid + "/stats HTTP/1.1\r\nHost: game-server\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
    }
  }
  const double postRate = sendAll({server.port()}, posts, clients);
  printf("statistics posts: %zu in all, %.0f per second\n", posts.size(), postRate);

  constexpr int64_t kMillion = 1000000;
  const auto filling = Clock::now();
  if (!fillRuns(*store, kMillion - runs)) return 1;
  printf("runs added to reach a million: %.1f s\n", std::chrono::duration<double>(Clock::now() - filling).count());
  testbedtest::KeptConnection dashboard(server.port());
  const std::string page = getRequest("/dashboard?game=bench", "Authorization: Basic cHVibGlzaGVyOmJlbmNoLWRhc2hib2FyZC10b2tlbg==\r\n");
  auto timeDashboard = [&](const char* when) {
    std::vector<double> times;
    std::string body;
    for (int i = 0; i < 5; ++i) {
      const auto began = Clock::now();
      const testbedtest::Reply reply = dashboard.send(page);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
      if (reply.status != 200) {
        fprintf(stderr, "game_server_ingest: the dashboard answered %d\n", reply.status);
        return false;
      }
      body = reply.body;
    }
    std::sort(times.begin(), times.end());
    const size_t started = body.find("data-figure=\"started\">");
    printf("dashboard over %s runs, %s: median %.0f ms, slowest %.0f ms (5 loads)\n",
           started == std::string::npos ? "?" : body.substr(started + 22, body.find('<', started) - started - 22).c_str(),
           when, times[2], times[4]);
    return true;
  };
  if (!timeDashboard("right after they were written")) return 1;
  // What the database's own upkeep (autovacuum, or an ANALYZE) does soon after a bulk of writes.
  std::unique_ptr<Database> upkeep = publisher::openDatabase(argv[1], &error);
  const char* statement = std::string(store->kind()) == "PostgreSQL" ? "VACUUM ANALYZE runs" : "ANALYZE";
  if (!upkeep || !upkeep->run(statement, {}, &error)) {
    fprintf(stderr, "game_server_ingest: %s: %s\n", statement, error.c_str());
    return 1;
  }
  if (!timeDashboard((std::string("after ") + statement).c_str())) return 1;
  return eventRate > 0 && postRate > 0 ? 0 : 1;
}
