/*
 * Matches a Host header against the names and addresses of this server. `host_part` first strips
 * port and brackets, with "" standing for a malformed value; `host_allowed` then compares the rest
 * as a name and, failing that, as an address.
 */
#include "http/host_check.hpp"

#include <boost/asio/ip/address.hpp>
#include <string>

#include "util/text.hpp"

namespace qb::http {

namespace {

bool digits(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The name or address of a Host value without its port; "" when the value is malformed.
std::string host_part(std::string_view host) {
  // An IPv6 literal has colons of its own, so the brackets mark its end: "[::1]:8731" gives "::1".
  // Without brackets, "::1" is split at its first colon and refused.
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return "";
    auto rest = host.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !digits(rest.substr(1)))) return "";
    return std::string(host.substr(1, close - 1));
  }
  auto colon = host.find(':');
  if (colon != std::string_view::npos) {
    if (!digits(host.substr(colon + 1))) return "";
    host = host.substr(0, colon);
  }
  return text::to_lower(std::string(host));
}

}  // namespace

bool host_allowed(std::string_view host, std::string_view listen_host) {
  auto name = host_part(text::trim(std::string(host)));
  if (name.empty()) return false;
  if (name == "localhost" || name == text::to_lower(std::string(listen_host))) return true;
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(name, ec);
  // Other DNS names end here, even when the server listens on all addresses.
  if (ec) return false;
  if (address.is_loopback()) return true;
  // Comparing parsed addresses lets different spellings of one IPv6 address match. If
  // `listen_host` is a name, parsing fails and nothing more is accepted.
  auto listening = boost::asio::ip::make_address(std::string(listen_host), ec);
  return !ec && (listening.is_unspecified() || listening == address);
}

}  // namespace qb::http
