#pragma once
// Porting orders, one per agent: the form, passcodes sealed under the data directory's key,
// the simulated carrier review, and private documents (bytes under <data>/porting/, each under
// a random name). Every user write raises the order's version; a write based on another version
// is refused. The carrier's own progress (driven by the service clock) does not raise it.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "data/porting_keys.hpp"
#include "sim/carrier/porting_review.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::data {

inline constexpr std::int64_t kDocumentLinkMs = 10 * 60 * 1000;
inline constexpr std::size_t kMaxPortingDocumentBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kMaxPortingDocuments = 20;

// A refusal with its HTTP status, code and sentence for the user: the carrier review's own, so
// that its refusals pass through the orders unchanged.
using PortingError = sim::carrier::ReviewRefusal;

struct PortingDocument {
  std::string id;
  std::string name;
  std::string content_type;
  std::int64_t size = 0;
  std::int64_t created_at = 0;
  std::string storage_name;
};

struct PortingOrder {
  std::string id;
  std::string agent_id;
  std::int64_t version = 0;
  nlohmann::json form;
  std::string sealed_secrets;  // empty: none saved
  nlohmann::json provider;     // the carrier state; null until the order is saved
  std::vector<PortingDocument> documents;
  std::int64_t created_at = 0;
};

// What the order needs from the agent's saved phone settings.
struct AgentLine {
  std::string business_number;
  std::string number_type;
  std::string method;
};
// The agent's saved line, or nothing when the workspace has no such agent.
std::optional<AgentLine> agent_line(store::Database& db, const std::string& user_id,
                                    const std::string& agent_id);

// "application/pdf", "image/jpeg" or "image/png" by the bytes' signature, else "".
std::string sniff_document_type(std::string_view bytes);

// {status: "ready"} when the agent ports its number and the carrier completed the port.
std::optional<nlohmann::json> porting_connection(store::Database& db, const std::string& user_id,
                                                 const std::string& agent_id, std::int64_t now);

// The stored names of every porting document of the account (for removing the account), and
// their removal from <data>/porting/.
std::vector<std::string> porting_storage_names(store::Database& db, const std::string& user_id);
void discard_porting_files(const std::filesystem::path& data_dir,
                           const std::vector<std::string>& storage_names);

class PortingOrders {
 public:
  PortingOrders(store::Store& store, const Clock& clock, const std::filesystem::path& data_dir);

  // The agent's order brought up to the clock, or nothing before the first save.
  std::optional<PortingOrder> find(const std::string& user_id, const std::string& agent_id);

  // The order as the client reads it, with fresh document links.
  nlohmann::json to_json(const std::string& user_id, const std::optional<PortingOrder>& order);

  // Creates (id empty, version 0) or updates the order. `secrets`, when given, replaces the
  // stored passcodes. Answers the stored order.
  PortingOrder save(const std::string& user_id, const std::string& agent_id,
                    const std::optional<std::string>& id, std::int64_t version,
                    const nlohmann::json& form, const std::optional<nlohmann::json>& secrets);

  void add_document(const std::string& user_id, const std::string& agent_id,
                    const std::string& order_id, const std::string& document_id,
                    const std::string& name, const std::string& bytes);
  bool remove_document(const std::string& user_id, const std::string& agent_id,
                       const std::string& document_id);
  // The document and its bytes when the link's signature holds and it has not expired.
  std::pair<PortingDocument, std::string> linked_document(
      const std::string& user_id, const std::string& agent_id, const std::string& order_id,
      const std::string& document_id, const std::string& expires, const std::string& signature);
  std::optional<std::string> document_bytes(const PortingDocument& document);

  // One carrier review action (`body` holds its members).
  void act(const std::string& user_id, const std::string& agent_id, const std::string& id,
           std::int64_t version, const std::string& action, const nlohmann::json& body);

  // The stored passcode "pin" or "pac", empty when none.
  std::string passcode(const PortingOrder& order, const char* which);

  // The order of `order_id` for the agent, or a 404 refusal.
  PortingOrder require(const std::string& user_id, const std::string& agent_id,
                       const std::string& order_id);

 private:
  std::string link(const std::string& user_id, const std::string& agent_id,
                   const std::string& order_id, const std::string& document_id);

  store::Store& store_;
  const Clock& clock_;
  std::filesystem::path dir_;
  PortingKeys keys_;
};

}  // namespace qb::data
