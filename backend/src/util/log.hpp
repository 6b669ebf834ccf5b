#pragma once
// Service log on standard error. Callers pass only what is safe to show: never a password, a
// token, a link that carries one, or a request's query string.

#include <string_view>

namespace qb::log {

void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);
// Tests silence the log.
void set_enabled(bool enabled);

}  // namespace qb::log
