/*
 * Declares the user record and the functions that load, change and link accounts in the database.
 * Lookups answer nullopt when no row matches, and writers take the current time from the caller
 * instead of reading a clock. The subscription plan is not part of the record and has its own
 * getter and setter.
 */
#pragma once
// Accounts and their linked sign-in providers.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace qb::account {

// A copy of one row: the setters below change the database only, so a User read earlier keeps its
// old values.
struct User {
  std::string id;
  std::string email;
  std::string name;
  // Empty means no picture, the one state in which set_user_image_if_missing writes.
  std::optional<std::string> image;
  bool email_verified = false;
  // Empty when the account has no password; user_json leaves it out.
  std::optional<std::string> password_hash;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// The user as the client sees it.
nlohmann::json user_json(const User& user);

std::optional<User> find_user(store::Database& db, const std::string& id);
// The address goes to the query as given, with no trimming or case change on the way.
std::optional<User> find_user_by_email(store::Database& db, const std::string& email);

// Generates the id itself and returns the record it inserted.
User create_user(store::Database& db, const std::string& email, const std::string& name,
                 std::optional<std::string> password_hash, bool email_verified,
                 std::optional<std::string> image, std::int64_t now);

void set_user_name(store::Database& db, const std::string& id, const std::string& name,
                   std::int64_t now);
void set_user_password(store::Database& db, const std::string& id, const std::string& hash,
                       std::int64_t now);
void set_email_verified(store::Database& db, const std::string& id, std::int64_t now);
void set_user_image_if_missing(store::Database& db, const std::string& id, const std::string& image,
                               std::int64_t now);

// Removes the account; every row it owns goes with it (foreign keys cascade).
void delete_user(store::Database& db, const std::string& id);

// The account's subscription plan: "Free" (every new account), "Personal", "Plus" or "Business".
std::string user_plan(store::Database& db, const std::string& id);
// The plan name is stored without being checked against the list above.
void set_user_plan(store::Database& db, const std::string& id, const std::string& plan,
                   std::int64_t now);

// Linked providers ("google").
std::optional<std::string> find_linked_user(store::Database& db, const std::string& provider,
                                            const std::string& provider_account_id);
bool has_linked_provider(store::Database& db, const std::string& user_id,
                         const std::string& provider);
void link_provider(store::Database& db, const std::string& user_id, const std::string& provider,
                   const std::string& provider_account_id, const std::string& email,
                   std::int64_t now);

}  // namespace qb::account
