#pragma once
// The JSON-RPC 2.0 side of the MCP server: lifecycle (`initialize` with version negotiation,
// `notifications/initialized`, `ping`) and tools (`tools/list`, `tools/call`). The server keeps
// no session: every request stands alone, so any message may arrive on any connection.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qb::mcp {

// Newest first; an `initialize` asking for another version is answered with the first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};
bool supports_version(std::string_view version);

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

// Thrown by a tool for arguments it cannot use; answered as a JSON-RPC error.
class InvalidParams : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ToolSource {
 public:
  virtual ~ToolSource() = default;
  // The `tools` array of `tools/list`.
  virtual nlohmann::json list() const = 0;
  // The result of `tools/call` ({content, structuredContent, isError}); nullopt for an unknown
  // tool.
  virtual std::optional<nlohmann::json> call(const std::string& name,
                                             const nlohmann::json& arguments) const = 0;
};

nlohmann::json error_reply(const nlohmann::json& id, int code, const std::string& message);

// Answers one message (a request, a notification or a response): nullopt when no reply is due.
std::optional<nlohmann::json> handle_message(const nlohmann::json& message,
                                             const ToolSource& tools);

// Answers a request body: one message or a batch. nullopt when nothing needs an answer (only
// notifications and responses).
std::optional<nlohmann::json> handle_body(const nlohmann::json& body, const ToolSource& tools);

}  // namespace qb::mcp
