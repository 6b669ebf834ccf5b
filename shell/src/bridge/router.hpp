#pragma once
// Routes a bridge call to its handler after the allowed-command table has accepted it.

#include <string>
#include <unordered_map>

#include "bridge/call.hpp"

namespace qb::bridge {

class Router {
 public:
  // Registers the handler of a table operation or of the shell's own command.
  void add(std::string command, Handler handler);

  // Applies the table and the window binding, then runs the handler. Refusals are answered
  // through `reply` with the exact texts the interface relies on.
  void dispatch(const Call& call, const Reply& reply) const;

 private:
  std::unordered_map<std::string, Handler> handlers_;
};

}  // namespace qb::bridge
