#pragma once
// Outgoing e-mail stays on this machine: each message is written as an .eml file (readable by
// the user only) into the outbox folder of the data directory.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace qb::sim {

struct MailMessage {
  std::string to_email;
  std::string to_name;
  std::string subject;
  std::string kind;       // "verify-email", "reset-password"
  std::string deep_link;  // opens the desktop client
  std::string web_link;   // opens a page of this service in a browser
  std::string body;       // plain text
};

class Outbox {
 public:
  explicit Outbox(std::filesystem::path dir);

  // Writes the message and answers its file.
  std::filesystem::path write(const MailMessage& message, std::int64_t now);

  // The messages (newest last), optionally only those to one address, with their links.
  nlohmann::json list(const std::string& to_filter = "") const;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::atomic<unsigned> sequence_{0};
};

}  // namespace qb::sim
