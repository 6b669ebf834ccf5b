#pragma once
// Time-zone names as the client's date formatter accepts them: the zone and link names of the
// IANA database, matched without regard to case ("europe/london" is accepted as the web view
// accepts it). The names are read once from the system's zone database (/usr/share/zoneinfo).

#include <string_view>

namespace qb::domain {

bool is_time_zone(std::string_view name);

}  // namespace qb::domain
