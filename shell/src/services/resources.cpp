/*
 * Keeps shared native objects under numeric ids and answers the page's request to close one,
 * failing for an id that is not in the table.
 */
#include "services/resources.hpp"

#include <utility>

#include "bridge/args.hpp"
#include "bridge/router.hpp"

namespace qb::services {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  // The counter only goes up: after adding 1 and 2 and closing 2, the next id is 3.
  const std::uint32_t rid = next_++;
  items_.emplace(rid, std::move(resource));
  return rid;
}

void register_resources(bridge::Router& router, ResourceTable& resources) {
  using bridge::Outcome;
  router.add("plugin:resources|close", [&resources](const bridge::Call& call, bridge::Reply reply) {
    bridge::Args in(call);
    const auto rid = in.unsigned_integer("rid");
    if (!in) return reply(Outcome::failure(in.error()));
    if (!resources.close(rid))
      return reply(Outcome::failure("unknown resource id " + std::to_string(rid)));
    reply(Outcome::success());
  });
}

}  // namespace qb::services
