#pragma once
// The subscription plans and what each includes, as far as stored documents can use it:
//
//   plan      agents     own (custom) voices   iMessage, WhatsApp, Gmail connections
//   Free      1          no                    no
//   Personal  3          yes                   no (calendar only)
//   Plus      unlimited  yes                   yes
//   Business  unlimited  yes                   yes
//
// Browser and Calendar connections are part of every plan. A write is refused only when it
// adds use beyond the plan: a document that already holds more (written on a larger plan)
// can still be edited, and shrunk.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qb::domain {

enum class Plan { Free, Personal, Plus, Business };

std::optional<Plan> plan_from_name(std::string_view name);
const char* plan_name(Plan plan);

struct PlanLimits {
  std::optional<std::size_t> agents;  // none: unlimited
  bool custom_voices;
  bool messaging_connectors;  // iMessage, WhatsApp, Gmail
};

PlanLimits plan_limits(Plan plan);

struct PlanRefusal {
  std::string feature;  // named to the user as "Your Free plan does not include {feature}."
  std::string message;
};

// Whether writing `next` over `stored` (both valid documents of `key`, or null) uses more than
// `plan` includes.
std::optional<PlanRefusal> check_plan(Plan plan, std::string_view key, const nlohmann::json& stored,
                                      const nlohmann::json& next);
// Whether any plan limits writes of `key` (`check_plan` never refuses the others).
bool limited_by_plan(std::string_view key);

}  // namespace qb::domain
