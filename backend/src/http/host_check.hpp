#pragma once
// Which Host headers the service answers. A page whose DNS name was rebound to 127.0.0.1 sends
// its own name as Host; refusing every name but the listening address and loopback names keeps
// such pages out even though the browser treats them as same-origin.

#include <string_view>

namespace qb::http {

// `host` is a Host header value ("127.0.0.1:8731", "[::1]", "localhost"); `listen_host` the
// address the server is bound to. Loopback addresses and "localhost" are always accepted, the
// listening address too, and any address literal when the server listens on all addresses.
bool host_allowed(std::string_view host, std::string_view listen_host);

}  // namespace qb::http
