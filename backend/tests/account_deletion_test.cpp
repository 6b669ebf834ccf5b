// Deleting an account from the data controls: it needs the typed confirmation, removes every row
// and stored file of the account, ends its sessions, and leaves other accounts alone.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat_support.hpp"

namespace qb::test {
namespace {

// Rows of the account in every table that has a user_id column.
int rows_of(Harness& h, const std::string& user_id) {
  // Finding the tables through the schema means a new table with a user_id column is counted
  // without a change here. A table that reaches the account by some other column is not.
  return h.app().store().read([&](store::Database& db) {
    std::vector<std::string> tables;
    auto list = db.prepare(
        "SELECT m.name FROM sqlite_master m JOIN pragma_table_info(m.name) c "
        "WHERE m.type = 'table' AND c.name = 'user_id'");
    while (list.step()) tables.push_back(list.text(0));
    int rows = 0;
    for (const auto& table : tables) {
      // Table names come from the schema itself, never from outside.
      auto count = db.prepare("SELECT count(*) FROM \"" + table + "\" WHERE user_id = ?1");
      count.bind_all(user_id);
      if (count.step()) rows += static_cast<int>(count.integer(0));
    }
    // The users table names the account by id, not user_id, so its row is added separately.
    auto users = db.prepare("SELECT count(*) FROM users WHERE id = ?1");
    users.bind_all(user_id);
    if (users.step()) rows += static_cast<int>(users.integer(0));
    return rows;
  });
}

int stored_files(Harness& h) {
  // Counts the files of all accounts together, directly in the folder and not in subfolders.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(h.tmp() / "data" / "files"))
    count += entry.is_regular_file();
  return count;
}

// Builds the request by hand because the body is the raw file and its name and agent travel in
// headers.
Answer upload(Harness& h, const std::string& token, const std::string& id) {
  http::Request req;
  req.method = "PUT";
  req.target = "/app/files/" + id;
  req.headers.set("Authorization", "Bearer " + token);
  req.headers.set("Content-Type", "application/octet-stream");
  req.headers.set("x-file-name", "notes.txt");
  req.headers.set("x-agent-id", "a1");
  req.body = "Opening hours: 9 to 5\n";
  return h.send(std::move(req));
}

TEST(AccountDeletion, RemovesEveryRowAndFileOfTheAccountAndEndsItsSessions) {
  Harness h;
  ChatAccount gone(h, "gone@example.com");
  ChatAccount kept(h, "kept@example.com");
  ASSERT_EQ(upload(h, gone.token, "f1").status, 200);
  ASSERT_EQ(upload(h, kept.token, "f2").status, 200);
  gone.ask("r1", "Hello there");
  // A session that does not ask for the deletion, to show below that it ends too.
  auto second_session = h.sign_in("gone@example.com");
  // The id must be fetched now: after the deletion this token no longer opens bootstrap.
  auto user_id = h.get("/app/bootstrap", gone.token).body["user"]["id"].get<std::string>();
  // Shows that the counter finds rows at all; without this the 0 after the deletion would prove
  // nothing.
  ASSERT_GT(rows_of(h, user_id), 3);
  ASSERT_EQ(stored_files(h), 2);

  // Near misses: the wrong case, a trailing space and nothing. The confirmation must match
  // exactly.
  for (const char* typed : {"delete", "DELETE ", ""}) {
    auto refused = h.post("/app/data-controls",
                          {{"action", "delete-account"}, {"confirmation", typed}}, gone.token);
    EXPECT_EQ(refused.status, 400) << typed;
    EXPECT_TRUE(refused.body.contains("message"));
  }
  // The right word without a token is still refused, and with 401 rather than 400.
  EXPECT_EQ(h.post("/app/data-controls", {{"action", "delete-account"}, {"confirmation", "DELETE"}})
                .status,
            401);

  auto deleted = h.post("/app/data-controls",
                        {{"action", "delete-account"}, {"confirmation", "DELETE"}}, gone.token);
  ASSERT_EQ(deleted.status, 200) << deleted.raw;
  EXPECT_EQ(rows_of(h, user_id), 0);
  // The file left is f2 of the other account, which is fetched below.
  EXPECT_EQ(stored_files(h), 1);
  EXPECT_EQ(h.get("/app/bootstrap", gone.token).status, 401);
  EXPECT_EQ(h.get("/app/bootstrap", second_session).status, 401);
  auto again = h.post("/api/auth/sign-in/email",
                      {{"email", "gone@example.com"}, {"password", "correct horse"}});
  // The old password now gets 401, as the account it belonged to is gone.
  EXPECT_EQ(again.status, 401);

  // The other account keeps both its session and its file.
  EXPECT_EQ(h.get("/app/bootstrap", kept.token).status, 200);
  EXPECT_EQ(h.get("/app/files/f2", kept.token).status, 200);
  // The address can be used for a new account.
  h.clock().advance_ms(120000);
  // verified_account goes through sign-up again, which would be refused as taken if the old user
  // row were still there.
  EXPECT_FALSE(h.verified_account("gone@example.com").empty());
}

TEST(AccountDeletion, UnknownActionsAreRefused) {
  Harness h;
  auto token = h.verified_account("ann@example.com");
  // The token is valid, so the 400 comes from the action and not from a missing session.
  auto a = h.post("/app/data-controls", {{"action", "format-disk"}}, token);
  EXPECT_EQ(a.status, 400);
  EXPECT_TRUE(a.body.contains("message"));
}

}  // namespace
}  // namespace qb::test
