// /app/telephony: an agent's telephony summary (its line and whether the business number is
// locked), and the choice of what happens to the phone settings an account held before each
// agent had its own. A forwarded line is reported as it stands; an agent whose number was ported
// has a ready line once the carrier completed the port.

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "data/forwarding_lines.hpp"
#include "data/porting_orders.hpp"
#include "data/telephony_setup.hpp"
#include "http/errors.hpp"

namespace qb::api {

namespace {

constexpr http::RouteOptions kSmall{.max_body = 16 * 1024};

std::string required_agent_id(const std::optional<std::string>& value) {
  if (!value || value->empty()) {
    throw http::HttpError(400, "VALIDATION_ERROR", "agentId is required.");
  }
  return *value;
}

http::HttpError no_agent() {
  return http::HttpError(404, "NOT_FOUND", "There is no agent with this id.");
}

// The agent's line as the summary reports it: `connection` (a forwarded line as it stands now,
// else the ready line of a completed port, else null) and `numberLocked` (while a line exists
// the business number cannot change).
void add_line(nlohmann::json& summary, store::Database& db, const std::string& user_id,
              const std::string& agent_id, std::int64_t now) {
  if (auto line = data::current_line(db, user_id, agent_id, now)) {
    summary["connection"] = data::connection_json(*line, now);
    summary["numberLocked"] = true;
  } else if (auto ported = data::porting_connection(db, user_id, agent_id, now)) {
    summary["connection"] = *ported;
    summary["numberLocked"] = true;
  } else {
    summary["connection"] = nullptr;
    summary["numberLocked"] = false;
  }
}

}  // namespace

void add_telephony_routes(http::Router& router, const Services& s) {
  router.get("/app/telephony", [&s](const http::Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto agent_id = required_agent_id(req.query_value("agentId"));
      const auto& user_id = caller.session.user_id;
      auto now = s.clock.now_ms();
      auto summary = s.store.read([&](store::Database& db) {
        if (!data::has_agent(db, user_id, agent_id)) throw no_agent();
        nlohmann::json summary = {{"agentId", agent_id}};
        add_line(summary, db, user_id, agent_id, now);
        if (data::assignment_required(db, user_id))
          summary["migration"] = {{"status", "assignment-required"}};
        return summary;
      });
      return http::Response::json(summary);
    });
  });

  router.post(
      "/app/telephony",
      [&s](const http::Request& req) {
        auto body = http::json_body(req);
        return signed_in(s, req, [&](const Caller& caller) {
          auto action = http::string_field(body, "action");
          auto agent_id = required_agent_id(http::optional_string_field(body, "agentId"));
          data::Decision decision;
          if (action == "keep-current") {
            decision = data::Decision::KeepCurrent;
          } else if (action == "assign-legacy") {
            decision = data::Decision::AssignPrevious;
          } else {
            throw http::HttpError(400, "VALIDATION_ERROR",
                                  "action must be keep-current or assign-legacy.");
          }
          auto outcome = s.store.write([&](store::Database& db) {
            return data::decide_previous_phone(db, caller.session.user_id, agent_id, decision,
                                               s.clock.now_ms());
          });
          switch (outcome) {
            case data::DecisionOutcome::Done:
              return http::Response::json({{"status", true}});
            case data::DecisionOutcome::NoAgent:
              throw no_agent();
            case data::DecisionOutcome::NothingPending:
              throw http::HttpError(409, "NOTHING_TO_ASSIGN",
                                    "There are no previous phone settings to assign.");
            case data::DecisionOutcome::Invalid:
              break;
          }
          throw http::HttpError(422, "INVALID_PREVIOUS_SETTINGS",
                                "The previous phone settings could not be given to this agent.");
        });
      },
      kSmall);
}

}  // namespace qb::api
