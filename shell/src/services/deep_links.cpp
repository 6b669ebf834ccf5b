/*
 * Filters incoming URLs down to the application's own scheme, keeps the starting ones for later
 * queries and emits the ones that arrive while running as one hub event.
 */
#include "services/deep_links.hpp"

#include <utility>

#include "bridge/router.hpp"
#include "services/encoding.hpp"

namespace qb::services {

DeepLinks::DeepLinks(EventHub& hub, std::string scheme) : hub_(hub), scheme_(std::move(scheme)) {
  for (char& c : scheme_) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

std::vector<std::string> DeepLinks::own(const std::vector<std::string>& urls) const {
  std::vector<std::string> kept;
  for (const auto& url : urls) {
    // uri_scheme() returns lower case, which is why the constructor lowers `scheme_`; text without
    // a scheme gives nullopt and never matches.
    if (uri_scheme(url) == scheme_) kept.push_back(url);
  }
  return kept;
}

void DeepLinks::set_initial(const std::vector<std::string>& urls) {
  auto kept = own(urls);
  if (kept.empty()) {
    initial_.reset();
  } else {
    initial_ = std::move(kept);
  }
}

void DeepLinks::deliver(const std::vector<std::string>& urls) {
  auto kept = own(urls);
  // No URL of the own scheme means no event; `initial_` stays untouched either way.
  if (kept.empty()) return;
  hub_.emit(kDeepLinkEvent, nlohmann::json(kept));
}

void register_deep_link(bridge::Router& router, DeepLinks& links) {
  router.add("plugin:deep-link|get_current", [&links](const bridge::Call&, bridge::Reply reply) {
    const auto& current = links.current();
    reply(bridge::Outcome::success(current ? nlohmann::json(*current) : nlohmann::json()));
  });
}

}  // namespace qb::services
