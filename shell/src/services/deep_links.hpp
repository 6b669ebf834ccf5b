#pragma once
// Deep links of the application's own URL scheme: the ones the process was started with, and
// the ones a later launch hands over while it runs.

#include <optional>
#include <string>
#include <vector>

#include "services/events.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

class DeepLinks {
 public:
  // Only URLs of `scheme` (compared case-insensitively) are kept; anything else a launcher
  // passes along (a file, another scheme) is ignored.
  DeepLinks(EventHub& hub, std::string scheme);

  // The URLs on the command line of this process.
  void set_initial(const std::vector<std::string>& urls);
  // URLs opened while running: emitted as "deep-link://new-url" with the list as payload.
  void deliver(const std::vector<std::string>& urls);
  // What get_current answers: the starting URLs, or nullopt when there were none.
  const std::optional<std::vector<std::string>>& current() const { return initial_; }

 private:
  std::vector<std::string> own(const std::vector<std::string>& urls) const;

  EventHub& hub_;
  std::string scheme_;
  std::optional<std::vector<std::string>> initial_;
};

// plugin:deep-link|get_current
void register_deep_link(bridge::Router& router, DeepLinks& links);

}  // namespace qb::services
