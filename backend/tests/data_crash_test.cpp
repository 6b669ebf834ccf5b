// The real executable killed with SIGKILL while writers are busy: after a restart the database
// is intact, every acknowledged write is there, and each document is exactly one of the
// versions that were sent, never a mixture.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "document_support.hpp"
#include "domain/documents.hpp"
#include "store/database.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

// One writer of one document. Each write is based on the last acknowledged version; what was
// sent for a version is kept, acknowledged or not, since a write may commit just before the kill.
struct Writer {
  std::string key;
  std::function<json(int)> document;  // the document for write number n (n >= 1)

  std::mutex mutex;
  std::map<std::int64_t, json> sent;
  std::int64_t acknowledged = 0;
  int next = 1;  // the next write number

  void run(unsigned short port, const std::string& token, std::atomic<bool>& stop) {
    WireClient client(port, token);
    while (!stop) {
      json value = document(next);
      {
        std::lock_guard lock(mutex);
        sent[acknowledged + 1] = value;
      }
      auto put = client.put("/app/data/" + key, {{"value", value}, {"version", acknowledged}});
      if (put.status != 200) return;  // the service is gone
      std::lock_guard lock(mutex);
      acknowledged = put.body["version"];
      ++next;
    }
  }
};

std::vector<json> agents_named(int n) {
  std::vector<json> agents = {agent("a1", "Desk " + std::to_string(n))};
  return agents;
}

TEST(DataCrash, KilledDuringWritesKeepsEveryAcknowledgedWrite) {
  TempDir dir;
  auto data = dir.path() / "data";
  std::vector<std::unique_ptr<Writer>> writers;
  auto add = [&](std::string key, std::function<json(int)> doc) {
    writers.push_back(std::make_unique<Writer>());
    writers.back()->key = std::move(key);
    writers.back()->document = std::move(doc);
  };
  add("recurring", [](int n) {
    json tasks = json::array();
    for (int i = 0; i < n; ++i) tasks.push_back(recurring_task("r" + std::to_string(i), "a1"));
    return tasks;
  });
  add("contacts", [](int n) {
    json contacts = json::array();
    for (int i = 0; i < n % 200 + 1; ++i)
      contacts.push_back(contact("c" + std::to_string(i), "+1415555" + std::to_string(1000 + i)));
    return contacts;
  });
  add("workspace", [](int n) { return workspace(agents_named(n)); });

  std::string token;
  constexpr int kKills = 3;
  for (int run = 0; run <= kKills; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Process p(data);
    ASSERT_NE(p.port(), 0) << p.first_line();
    if (token.empty()) token = wire_account(p.port(), "crash@example.com");
    ASSERT_FALSE(token.empty());

    // After a restart the service holds the last acknowledged write or the one after it.
    WireClient reader(p.port(), token);
    for (auto& w : writers) {
      auto stored = reader.get("/app/data/" + w->key);
      ASSERT_EQ(stored.status, 200);
      std::int64_t version = stored.body["version"];
      ASSERT_GE(version, w->acknowledged) << w->key;
      ASSERT_LE(version, w->acknowledged + 1) << w->key;
      if (version > 0) {
        EXPECT_EQ(stored.body["value"], w->sent[version]) << w->key << " version " << version;
      }
      EXPECT_TRUE(domain::check_document(w->key, stored.body["value"]).ok()) << w->key;
      if (version > w->acknowledged) {  // committed, but the answer was lost in the kill
        w->acknowledged = version;
        ++w->next;
      }
    }

    if (run == kKills) break;  // the last start only checks

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::vector<std::int64_t> started;
    for (auto& w : writers) {
      started.push_back(w->acknowledged);
      threads.emplace_back([&, writer = w.get()] { writer->run(p.port(), token, stop); });
    }
    // Kill while every writer is in its stride.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto busy = [&] {
      for (std::size_t i = 0; i < writers.size(); ++i) {
        std::lock_guard lock(writers[i]->mutex);
        if (writers[i]->acknowledged < started[i] + 150) return false;
      }
      return true;
    };
    while (!busy() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(p.stop(SIGKILL), 128 + SIGKILL);
    stop = true;
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < writers.size(); ++i)
      EXPECT_GE(writers[i]->acknowledged, started[i] + 150);

    // The database file after the crash, before the service opens it again.
    auto db = store::Database::open(data / "quorbell.db");
    auto check = db.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
  }
}

}  // namespace
}  // namespace qb::test
