/*
 * Runs the store against a real SQLite file in a temporary directory and checks what writing,
 * reading and reopening promise to callers. Work is handed over as callbacks that receive a
 * Database: a write callback that returns is committed, one that throws leaves nothing behind and
 * its exception reaches the caller. The user_ids and add_user helpers are the shared callback
 * bodies, so the later tests mostly compare sorted id lists. The optional second constructor
 * argument sets how many readers the pool holds, and the concurrency tests depend on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "store/database.hpp"
#include "store/migrations.hpp"
#include "test_support.hpp"

namespace qb::store {
namespace {

TEST(Store, KeepsDataAcrossReopeningAndRollsBackFailedWrites) {
  test::TempDir dir;
  auto file = dir.path() / "q.db";
  {
    // The inner scope closes this store before the file is opened again, so the checks below see
    // what reached the disk and not the state of a live connection.
    Store store(file);
    store.write([](Database& db) {
      db.prepare(
            "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)")
          .bind_all("u1", "a@example.com", "A")
          .run();
    });
    // The insert of u2 has already run when the callback throws, so only a rollback can keep it
    // out of the final list.
    EXPECT_THROW(store.write([](Database& db) {
      db.prepare(
            "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)")
          .bind_all("u2", "b@example.com", "B")
          .run();
      throw std::runtime_error("abort");
    }),
                 std::runtime_error);
    // A duplicate address violates the case-insensitive unique index.
    try {
      store.write([](Database& db) {
        db.prepare(
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, "
              "1)")
            .bind_all("u3", "A@EXAMPLE.COM", "A again")
            .run();
      });
      // FAIL returns from the test function by default and does not throw, so the catch below
      // cannot swallow this report.
      FAIL() << "duplicate address accepted";
    } catch (const DatabaseError& e) {
      EXPECT_TRUE(e.is_constraint());
    }
  }
  Store reopened(file);  // migrations run again without harm
  auto ids = reopened.read([](Database& db) {
    std::vector<std::string> out;
    auto st = db.prepare("SELECT id FROM users ORDER BY id");
    while (st.step()) out.push_back(st.text(0));
    return out;
  });
  // Only u1 is left: u2 was rolled back, and u3 was refused because its address equals u1's once
  // case is ignored.
  EXPECT_EQ(ids, std::vector<std::string>{"u1"});
  reopened.read([](Database& db) {
    EXPECT_EQ(db.user_version(), schema_version());
    auto st = db.prepare("PRAGMA journal_mode");
    // ASSERT_TRUE leaves only this lambda when it fails, and it compiles here because the lambda
    // returns nothing. The row has to be there before its text is read.
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "wal");
  });
}

TEST(Store, BindsHostileTextAsData) {
  test::TempDir dir;
  Store store(dir.path() / "q.db");
  // Spliced into the statement, the quote would close the literal and the DROP would run. Bound as
  // ?3, the whole string has to come back unchanged.
  std::string hostile = "x'); DROP TABLE users; --";
  store.write([&](Database& db) {
    db.prepare(
          "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)")
        .bind_all("u1", "a@example.com", hostile)
        .run();
  });
  auto name = store.read([](Database& db) {
    auto st = db.prepare("SELECT name FROM users WHERE id = ?1");
    st.bind_all("u1");
    return st.step() ? st.text(0) : std::string();
  });
  EXPECT_EQ(name, hostile);
}

// The concurrent test compares this order with std::sort on strings, so both must place "u0-10"
// before "u0-2".
std::vector<std::string> user_ids(Database& db) {
  std::vector<std::string> out;
  auto st = db.prepare("SELECT id FROM users ORDER BY id");
  while (st.step()) out.push_back(st.text(0));
  return out;
}

void add_user(Database& db, const std::string& id) {
  db.prepare(
        "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)")
      .bind_all(id, id + "@example.com", id)
      .run();
}

TEST(Store, ReadsRunBesideAnOpenWriteTransaction) {
  test::TempDir dir;
  Store store(dir.path() / "q.db", 2);
  store.write([](Database& db) { add_user(db, "u1"); });

  // The writer sets opened once its insert has run, then stays inside the transaction until
  // released is set, which fixes the order of the two threads without sleeps.
  std::promise<void> opened, released;
  std::vector<std::string> seen_inside;
  std::thread writer([&] {
    store.write([&](Database& db) {
      add_user(db, "u2");
      // A read nested in the write uses the write's own connection and sees its change.
      seen_inside = store.read(user_ids);
      opened.set_value();
      // The wait is bounded, so reads that block on the write make the test fail and not hang. 20
      // seconds covers the two 10-second waits below.
      released.get_future().wait_for(std::chrono::seconds(20));
    });
  });
  opened.get_future().wait();
  // Two reads at once, as many as there are readers, while the write holds its lock.
  auto first = std::async(std::launch::async, [&] { return store.read(user_ids); });
  auto second = std::async(std::launch::async, [&] { return store.read(user_ids); });
  // The outcome is kept and asserted only after the join: returning earlier would destroy a
  // joinable std::thread, which ends the process.
  bool answered = first.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                  second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  released.set_value();
  writer.join();
  ASSERT_TRUE(answered) << "a read waited for the open write transaction";
  EXPECT_EQ(first.get(), std::vector<std::string>{"u1"}) << "a read saw an uncommitted write";
  EXPECT_EQ(second.get(), std::vector<std::string>{"u1"});
  EXPECT_EQ(seen_inside, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(store.read(user_ids), (std::vector<std::string>{"u1", "u2"}));
}

TEST(Store, ReadsCannotChangeTheDatabase) {
  test::TempDir dir;
  Store store(dir.path() / "q.db", 1);
  EXPECT_THROW(store.read([](Database& db) { add_user(db, "u1"); }), DatabaseError);
  EXPECT_THROW(
      store.read([&](Database&) { store.write([](Database& db) { add_user(db, "u1"); }); }),
      DatabaseError);
  // The one reader went back to the pool after each failure.
  EXPECT_TRUE(store.read(user_ids).empty());
}

// Writes from many threads at once are committed in groups: each one's changes land or not by
// what its own callback did, and each thread gets its own result or exception.
TEST(Store, ConcurrentWritesKeepTheirOwnOutcomes) {
  test::TempDir dir;
  Store store(dir.path() / "q.db", 2);
  constexpr int kThreads = 12;
  constexpr int kWrites = 40;
  // Each thread changes only index t, and the vectors keep their size while the threads run, so no
  // lock is needed.
  std::vector<std::vector<std::string>> kept(kThreads);
  std::vector<int> refused(kThreads, 0), wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kWrites; ++n) {
        std::string id = "u" + std::to_string(t) + "-" + std::to_string(n);
        // Thread 1 fails at n = 1, 5, ... 37, which is 10 of its 40 writes. kWrites must stay a
        // multiple of four for the refused count below to hold.
        bool fails = n % 4 == t % 4;  // after its insert, so that there is something to undo
        try {
          auto answered = store.write([&](Database& db) {
            add_user(db, id);
            if (fails) throw std::runtime_error(id);
            return id;
          });
          if (fails || answered != id) ++wrong[t];
          kept[t].push_back(id);
        } catch (const std::runtime_error& e) {
          // The message carries the id, so an exception meant for another write is counted as
          // wrong.
          if (!fails || e.what() != id) ++wrong[t];
          ++refused[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t << " got another write's outcome";
    EXPECT_EQ(refused[t], kWrites / 4);
    expected.insert(expected.end(), kept[t].begin(), kept[t].end());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(store.read(user_ids), expected);
  // A write that failed in SQLite itself is refused alone too.
  EXPECT_THROW(store.write([](Database& db) { add_user(db, "u0-1"); }), DatabaseError);
  // Thread 0 fails only where n % 4 is 0, so u0-1 was kept and the insert above is a duplicate.
  // This write shows that the store still takes work afterwards.
  store.write([](Database& db) { add_user(db, "after"); });
  EXPECT_EQ(store.read(user_ids).size(), expected.size() + 1);
}

}  // namespace
}  // namespace qb::store
