/*
 * Reads and writes the users and linked_accounts tables with bound parameters, and turns a user
 * into client JSON. Both user lookups share one column list and one row reader, so a row becomes a
 * User in a single place. The setters are single statements that also stamp updated_at with the
 * caller's time. They return nothing, so an id without a row changes nothing and goes unreported.
 */
#include "account/users.hpp"

#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace qb::account {

using store::Database;

// Leaves out password_hash, so the hash does not reach the client; a missing image is sent as null
// rather than dropped.
nlohmann::json user_json(const User& u) {
  return {{"id", u.id},
          {"email", u.email},
          {"name", u.name},
          {"image", u.image ? nlohmann::json(*u.image) : nlohmann::json(nullptr)},
          {"emailVerified", u.email_verified},
          {"createdAt", iso8601(u.created_at)},
          {"updatedAt", iso8601(u.updated_at)}};
}

// read_user fetches these columns by position, so a column added or moved here must be changed
// there too.
static constexpr const char* kColumns =
    "SELECT id, email, name, image, email_verified, password_hash, created_at, updated_at "
    "FROM users ";

static User read_user(const store::Statement& st) {
  User u;
  u.id = st.text(0);
  u.email = st.text(1);
  u.name = st.text(2);
  u.image = st.optional_text(3);
  // The flag is stored as an integer; any value other than 0 counts as verified.
  u.email_verified = st.integer(4) != 0;
  u.password_hash = st.optional_text(5);
  u.created_at = st.integer(6);
  u.updated_at = st.integer(7);
  return u;
}

std::optional<User> find_user(Database& db, const std::string& id) {
  auto st = db.prepare(std::string(kColumns) + "WHERE id = ?1");
  st.bind_all(id);
  if (!st.step()) return std::nullopt;
  return read_user(st);
}

std::optional<User> find_user_by_email(Database& db, const std::string& email) {
  auto st = db.prepare(std::string(kColumns) + "WHERE email = ?1");
  st.bind_all(email);
  if (!st.step()) return std::nullopt;
  return read_user(st);
}

// Does no lookup first, so whether the address is already taken is for the caller or the table's
// constraints to settle.
User create_user(Database& db, const std::string& email, const std::string& name,
                 std::optional<std::string> password_hash, bool email_verified,
                 std::optional<std::string> image, std::int64_t now) {
  User u;
  u.id = "usr_" + crypto::random_token(16);
  u.email = email;
  u.name = name;
  u.image = std::move(image);
  u.email_verified = email_verified;
  u.password_hash = std::move(password_hash);
  // Both times start equal, which is why the insert binds ?7 once and uses it for two columns.
  u.created_at = u.updated_at = now;
  db.prepare(
        "INSERT INTO users (id, email, name, image, email_verified, password_hash, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)")
      .bind_all(u.id, u.email, u.name, u.image, u.email_verified, u.password_hash, now)
      .run();
  return u;
}

void set_user_name(Database& db, const std::string& id, const std::string& name, std::int64_t now) {
  db.prepare("UPDATE users SET name = ?2, updated_at = ?3 WHERE id = ?1")
      .bind_all(id, name, now)
      .run();
}

void set_user_password(Database& db, const std::string& id, const std::string& hash,
                       std::int64_t now) {
  db.prepare("UPDATE users SET password_hash = ?2, updated_at = ?3 WHERE id = ?1")
      .bind_all(id, hash, now)
      .run();
}

// Repeating this on a verified user leaves the flag at 1 but still moves updated_at.
void set_email_verified(Database& db, const std::string& id, std::int64_t now) {
  db.prepare("UPDATE users SET email_verified = 1, updated_at = ?2 WHERE id = ?1")
      .bind_all(id, now)
      .run();
}

// The IS NULL test sits in the UPDATE itself, so check and write are one step and an existing
// picture is kept, with updated_at untouched.
void set_user_image_if_missing(Database& db, const std::string& id, const std::string& image,
                               std::int64_t now) {
  db.prepare("UPDATE users SET image = ?2, updated_at = ?3 WHERE id = ?1 AND image IS NULL")
      .bind_all(id, image, now)
      .run();
}

// An unknown id also answers "Free", so the result cannot tell a missing account from one on that
// plan.
std::string user_plan(Database& db, const std::string& id) {
  auto st = db.prepare("SELECT plan FROM users WHERE id = ?1");
  st.bind_all(id);
  return st.step() ? st.text(0) : std::string("Free");
}

void set_user_plan(Database& db, const std::string& id, const std::string& plan, std::int64_t now) {
  db.prepare("UPDATE users SET plan = ?2, updated_at = ?3 WHERE id = ?1")
      .bind_all(id, plan, now)
      .run();
}

void delete_user(Database& db, const std::string& id) {
  db.prepare("DELETE FROM users WHERE id = ?1").bind_all(id).run();
}

std::optional<std::string> find_linked_user(Database& db, const std::string& provider,
                                            const std::string& provider_account_id) {
  auto st = db.prepare(
      "SELECT user_id FROM linked_accounts WHERE provider = ?1 AND provider_account_id = ?2");
  st.bind_all(provider, provider_account_id);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

// Only the existence of a row matters, so the query selects a constant and the result of the first
// step is the answer.
bool has_linked_provider(Database& db, const std::string& user_id, const std::string& provider) {
  auto st = db.prepare("SELECT 1 FROM linked_accounts WHERE user_id = ?1 AND provider = ?2");
  st.bind_all(user_id, provider);
  return st.step();
}

// A plain insert with no conflict clause: it does not replace or move an existing link, so callers
// look for one first with find_linked_user.
void link_provider(Database& db, const std::string& user_id, const std::string& provider,
                   const std::string& provider_account_id, const std::string& email,
                   std::int64_t now) {
  db.prepare(
        "INSERT INTO linked_accounts (provider, provider_account_id, user_id, email, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind_all(provider, provider_account_id, user_id, email, now)
      .run();
}

}  // namespace qb::account
