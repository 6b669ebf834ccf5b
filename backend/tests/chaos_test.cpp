// Fault injection: the pick is repeatable and hits about the configured share with every kind
// of fault; the state exempts the controls; over a real socket faults happen and stop when
// switched off at run time.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>

#include "http/chaos.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

using http::chaos::Fault;

// Makes n picks spread over two methods and three paths. The fourth argument is the request's
// number within its path, so no combination comes twice: i = 7 gives GET, /app/data/workspace and
// number 2.
std::vector<http::chaos::Pick> run(std::uint64_t seed, double share, int n) {
  std::vector<http::chaos::Pick> out;
  const char* paths[] = {"/app/bootstrap", "/app/data/workspace", "/app/chat/abc"};
  for (int i = 0; i < n; ++i) {
    out.push_back(http::chaos::pick(seed, i % 2 ? "GET" : "PUT", paths[i % 3], i / 3, share));
  }
  return out;
}

TEST(Chaos, SameSeedSameFaultsAndTheShareIsKept) {
  auto a = run(42, 0.2, 20000), b = run(42, 0.2, 20000), c = run(43, 0.2, 20000);
  int faults = 0, differ = 0;
  std::map<Fault, int> kinds;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].fault, b[i].fault) << i;
    ASSERT_EQ(a[i].wait, b[i].wait) << i;
    // The comparison adds 1 for each position where the other seed gives a different fault.
    differ += a[i].fault != c[i].fault;
    if (a[i].fault == Fault::None) continue;
    ++faults;
    ++kinds[a[i].fault];
    if (a[i].fault == Fault::Delay) {
      // The ranges are half open: a delay waits from 2500 up to 4999 ms, and a cut comes after 300
      // up to 1999 ms.
      EXPECT_GE(a[i].wait.count(), 2500);
      EXPECT_LT(a[i].wait.count(), 5000);
    }
    if (a[i].fault == Fault::Cut) {
      EXPECT_GE(a[i].wait.count(), 300);
      EXPECT_LT(a[i].wait.count(), 2000);
    }
  }
  // With 20000 picks this allows 3700 to 4300 faults. The seeds are fixed, so the count is the
  // same on each run and the margin does not make the test flaky.
  EXPECT_NEAR(faults / 20000.0, 0.2, 0.015);
  EXPECT_GT(differ, 1000);  // another seed, other faults
  // The five kinds should come about equally often. With 4000 faults each is expected 800 times,
  // give or take 266. A kind that never came up reads as 0 from the map and fails here.
  for (auto kind : http::chaos::kFaults) EXPECT_NEAR(kinds[kind], faults / 5.0, faults / 15.0);

  // The ends of the range are exact: a share of 0 gives no fault at all and a share of 1 gives one
  // on each request.
  for (double share : {0.0, 1.0}) {
    int hit = 0;
    for (const auto& p : run(1, share, 500)) hit += p.fault != Fault::None;
    EXPECT_EQ(hit, share == 0 ? 0 : 500) << share;
  }
}

TEST(Chaos, StateCountsPerPathExemptsTheControlsAndRestartsWithANewSeed) {
  // A default-constructed state is switched off; it answers no fault and does not even count the
  // request.
  http::chaos::Chaos off;
  EXPECT_EQ(off.next("GET", "/api/health").fault, Fault::None);
  EXPECT_EQ(off.status().requests, 0u);

  // A share of 1.0 would give any ordinary request a fault, so getting none here proves the
  // exemption. Exempt requests are left out of the count too.
  http::chaos::Chaos chaos(9, 1.0);
  for (const char* path : {"/dev/chaos", "/dev/outbox", "/dev"})
    EXPECT_EQ(chaos.next("POST", path).fault, Fault::None) << path;
  EXPECT_EQ(chaos.next("OPTIONS", "/app/bootstrap").fault, Fault::None);
  EXPECT_EQ(chaos.status().requests, 0u);

  // The n-th request of one method and path gets the n-th pick, whatever comes between.
  chaos.configure(std::nullopt, std::nullopt, 0.5);
  std::vector<Fault> first;
  for (int i = 0; i < 40; ++i) {
    first.push_back(chaos.next("GET", "/app/x").fault);
    chaos.next("GET", "/app/y");
    // The expected pick still uses seed 9, because a nullopt passed to configure leaves that
    // setting as it was. Its number is i and not 2 * i, since /app/y in between has a count of its
    // own.
    EXPECT_EQ(first.back(), http::chaos::pick(9, "GET", "/app/x", i, 0.5).fault) << i;
  }
  auto st = chaos.status();
  // Forty rounds with two paths each. The limits on the injected faults are wide around the
  // expected 40.
  EXPECT_EQ(st.requests, 80u);
  EXPECT_GT(st.injected, 20u);
  EXPECT_LT(st.injected, 60u);
  std::uint64_t summed = 0;
  for (const auto& [name, n] : st.by_fault) summed += n;
  EXPECT_EQ(summed, st.injected);

  // Passing a seed restarts the counts even when the value is unchanged. Without that, /app/x
  // would go on with its 41st pick and not match the recorded run.
  chaos.configure(std::nullopt, 9, std::nullopt);  // the same seed again: the same run
  for (int i = 0; i < 40; ++i) EXPECT_EQ(chaos.next("GET", "/app/x").fault, first[i]) << i;
  chaos.configure(false, std::nullopt, std::nullopt);
  EXPECT_EQ(chaos.next("GET", "/app/x").fault, Fault::None);
}

TEST(Chaos, FaultAnswersAreWhatTheyClaim) {
  // The variant chooses between forms of one fault: an HTML page comes as 502 or as 200, and a
  // body that is not JSON is labelled as JSON or as plain text. Only the server error carries a
  // body that parses.
  struct Case {
    Fault fault;
    std::uint32_t variant;
    int status;
    const char* type;
    bool json;
  } cases[] = {
      {Fault::ServerError, 0, 500, "application/json", true},
      {Fault::HtmlBody, 0, 502, "text/html", false},
      {Fault::HtmlBody, 1, 200, "text/html", false},
      {Fault::NotJson, 0, 200, "application/json", false},
      {Fault::NotJson, 1, 200, "text/plain", false},
  };
  for (const auto& c : cases) {
    auto res = http::chaos::fault_response({c.fault, {}, c.variant});
    EXPECT_EQ(res.status, c.status) << http::chaos::fault_name(c.fault);
    // Compares only the beginning, which leaves room for a parameter such as a charset.
    EXPECT_TRUE(res.headers.get("content-type").value_or("").starts_with(c.type)) << c.type;
    // With exceptions turned off, the parser marks bad input as discarded instead of throwing.
    EXPECT_EQ(!json::parse(res.body, nullptr, false).is_discarded(), c.json) << res.body;
  }
}

// Over a real socket: about half the answers are faults, the log names each, and switching
// chaos off at run time through /dev/chaos stops them.
TEST(Chaos, ProcessInjectsFaultsUntilSwitchedOff) {
  TempDir dir;
  auto log = dir.path() / "log";
  Process p(dir.path() / "data", {.log = log, .extra = {"--chaos", "11"}});
  ASSERT_NE(p.port(), 0) << p.first_line();
  // Only the share is sent; the seed 11 from the command line stays in force, as the checks below
  // confirm.
  auto on = call(p.port(), bhttp::verb::post, "/dev/chaos", json{{"share", 0.5}}.dump());
  ASSERT_EQ(on.status, 200) << on.raw.body();
  EXPECT_EQ(on.body["enabled"], true);
  EXPECT_EQ(on.body["seed"], 11);

  // Answers that are not {"status":"ok"}, by kind; fetched in parallel since some are delayed.
  std::atomic<int> bad{0};
  // Guards the set, which the six threads fill together; the counter is atomic and needs no lock.
  std::mutex mutex;
  std::set<std::string> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      WireClient client(p.port());
      for (int i = 0; i < 10; ++i) {
        auto a = client.get("/api/health");
        // A status of 0 means that no whole answer arrived. A delayed answer arrives intact, gets
        // the empty kind and is not counted as bad.
        std::string kind = a.status == 0                        ? "cut"
                           : a.status != 200                    ? std::to_string(a.status)
                           : a.body.is_discarded()              ? "not json"
                           : a.body.value("status", "") != "ok" ? "other"
                                                                : "";
        if (kind.empty()) continue;
        ++bad;
        std::lock_guard lock(mutex);
        seen.insert(kind);
      }
    });
  }
  for (auto& t : threads) t.join();
  auto status = call(p.port(), bhttp::verb::get, "/dev/chaos");
  ASSERT_EQ(status.status, 200);
  auto injected = status.body["injected"].get<int>();
  auto delayed = status.body["byFault"].value("delay", 0);
  // Six threads with ten requests each. The calls to /dev/chaos are exempt and do not show up
  // here.
  EXPECT_EQ(status.body["requests"], 60);
  // The service counts a delay as a fault but the client sees a good answer, so delays are taken
  // off first: 30 injected with 6 delays must leave 24 bad answers.
  EXPECT_EQ(injected - delayed, bad.load());
  EXPECT_GT(bad.load(), 10);
  EXPECT_GE(seen.size(), 3u);
  EXPECT_FALSE(seen.contains("other"));

  auto off = call(p.port(), bhttp::verb::post, "/dev/chaos", json{{"enabled", false}}.dump());
  EXPECT_EQ(off.body["enabled"], false);
  WireClient client(p.port());
  for (int i = 0; i < 30; ++i) {
    auto a = client.get("/api/health");
    ASSERT_EQ(a.status, 200) << i;
    EXPECT_EQ(a.body["status"], "ok");
  }
  // The count is kept when chaos is switched off, and the 30 requests since then have not raised
  // it.
  EXPECT_EQ(call(p.port(), bhttp::verb::get, "/dev/chaos").body["injected"], injected);
  EXPECT_EQ(p.stop(SIGTERM), 0);

  // Read after the service has stopped, when the log is complete. Each fault has one line, delays
  // included, so the number of lines equals the injected count and not the number of bad answers.
  std::ifstream in(log);
  std::string line;
  int logged = 0;
  while (std::getline(in, line))
    logged += line.find("chaos: GET /api/health -> ") != std::string::npos;
  EXPECT_EQ(logged, injected);
}

TEST(Chaos, DevControlsRefuseBadValues) {
  TempDir dir;
  Process p(dir.path() / "data");
  ASSERT_NE(p.port(), 0) << p.first_line();
  EXPECT_EQ(call(p.port(), bhttp::verb::get, "/dev/chaos").body["enabled"], false);
  // One bad value each: a share above 1, a negative seed, a fractional seed and a string in place
  // of a boolean.
  for (const char* body :
       {R"({"share":2})", R"({"seed":-1})", R"({"seed":1.5})", R"({"enabled":"yes"})"}) {
    EXPECT_EQ(call(p.port(), bhttp::verb::post, "/dev/chaos", body).status, 400) << body;
  }
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace qb::test
