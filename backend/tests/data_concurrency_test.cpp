// Many writers of one document over real loopback sockets: each reads, changes and writes back,
// and retries after a conflict. No accepted write may be lost and each raises the version once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "document_support.hpp"
#include "http/server.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

TEST(DataConcurrency, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 25;
  Harness h;
  std::string token = h.verified_account("many@example.com");
  http::Server server({.network_threads = 2, .worker_threads = 4});
  auto endpoint = server.listen("127.0.0.1", 0);
  server.start(h.app().router());

  std::mutex mutex;
  std::vector<std::int64_t> accepted;  // every version answered to a successful write
  std::vector<std::string> problems;
  int conflicts = 0;
  auto writer = [&](int w) {
    WireClient client(endpoint.port(), token);
    std::int64_t last = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (int attempt = 0;; ++attempt) {
        auto current = client.get("/app/data/recurring");
        json tasks = current.body["value"].is_null() ? json::array() : current.body["value"];
        tasks.push_back(
            recurring_task("w" + std::to_string(w) + "-" + std::to_string(round), "a1"));
        auto put = client.put("/app/data/recurring",
                              {{"value", tasks}, {"version", current.body["version"]}});
        std::lock_guard lock(mutex);
        if (put.status == 200) {
          std::int64_t version = put.body["version"];
          if (version <= last)
            problems.push_back("versions went back for writer " + std::to_string(w));
          last = version;
          accepted.push_back(version);
          break;
        }
        if (put.status != 409 || attempt > 1000) {
          problems.push_back("writer " + std::to_string(w) + " got " + std::to_string(put.status));
          return;
        }
        ++conflicts;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) threads.emplace_back(writer, w);
  for (auto& t : threads) t.join();
  server.stop();

  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_GT(conflicts, 0) << "the writers never overlapped";
  // Each accepted write got its own version, 1 to N with no gap: none counted twice or lost.
  std::sort(accepted.begin(), accepted.end());
  ASSERT_EQ(accepted.size(), static_cast<std::size_t>(kWriters * kRounds));
  for (std::size_t i = 0; i < accepted.size(); ++i)
    ASSERT_EQ(accepted[i], static_cast<std::int64_t>(i + 1));

  auto final = h.get("/app/data/recurring", token);
  EXPECT_EQ(final.body["version"], kWriters * kRounds);
  std::set<std::string> ids;
  for (const auto& task : final.body["value"]) ids.insert(task["id"].get<std::string>());
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kWriters * kRounds));
  for (int w = 0; w < kWriters; ++w)
    for (int r = 0; r < kRounds; ++r)
      EXPECT_TRUE(ids.count("w" + std::to_string(w) + "-" + std::to_string(r)));
}

// Reading a document signs the caller in and reads the document: neither may wait for a write
// that is in progress.
TEST(DataConcurrency, ReadsDoNotWaitForAnOpenWrite) {
  Harness h;
  std::string token = h.verified_account("reader@example.com");
  ASSERT_EQ(h.put("/app/data/recurring",
                  {{"value", json::array({recurring_task("t1", "a1")})}, {"version", 0}}, token)
                .status,
            200);

  std::promise<void> opened, released;
  std::thread writer([&] {
    h.app().store().write([&](store::Database& db) {
      db.exec("UPDATE documents SET version = version + 100");
      opened.set_value();
      released.get_future().wait_for(std::chrono::seconds(20));
    });
  });
  opened.get_future().wait();
  auto read = std::async(std::launch::async, [&] { return h.get("/app/data/recurring", token); });
  bool answered = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  released.set_value();
  writer.join();
  ASSERT_TRUE(answered) << "the read waited for the write transaction";
  auto answer = read.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body["version"], 1) << "the read saw a write that was not committed";
  EXPECT_EQ(h.get("/app/data/recurring", token).body["version"], 101);
}

}  // namespace
}  // namespace qb::test
