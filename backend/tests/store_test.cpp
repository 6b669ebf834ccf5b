#include <gtest/gtest.h>

#include "store/database.hpp"
#include "store/migrations.hpp"
#include "test_support.hpp"

namespace qb::store {
namespace {

TEST(Store, KeepsDataAcrossReopeningAndRollsBackFailedWrites) {
  test::TempDir dir;
  auto file = dir.path() / "q.db";
  {
    Store store(file);
    store.write([](Database& db) {
      db.prepare("INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)")
          .bind_all("u1", "a@example.com", "A")
          .run();
    });
    EXPECT_THROW(store.write([](Database& db) {
      db.prepare("INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)")
          .bind_all("u2", "b@example.com", "B")
          .run();
      throw std::runtime_error("abort");
    }),
                 std::runtime_error);
    // A duplicate address violates the case-insensitive unique index.
    try {
      store.write([](Database& db) {
        db.prepare("INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)")
            .bind_all("u3", "A@EXAMPLE.COM", "A again")
            .run();
      });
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
  EXPECT_EQ(ids, std::vector<std::string>{"u1"});
  reopened.read([](Database& db) {
    EXPECT_EQ(db.user_version(), schema_version());
    auto st = db.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "wal");
  });
}

TEST(Store, BindsHostileTextAsData) {
  test::TempDir dir;
  Store store(dir.path() / "q.db");
  std::string hostile = "x'); DROP TABLE users; --";
  store.write([&](Database& db) {
    db.prepare("INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)")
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

}  // namespace
}  // namespace qb::store
