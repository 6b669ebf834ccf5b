#pragma once
// Listening sockets handed over by the service manager (systemd's socket activation): the
// manager opens them, starts the service on the first connection, and passes them from
// descriptor 3 on, with LISTEN_FDS giving their count and LISTEN_PID the process they are meant
// for. The variables are removed once read, so that helper processes do not take the sockets
// for theirs.

#include <optional>

namespace qb::http {

// The first handed-over socket when it is a listening TCP socket meant for this process, marked
// close-on-exec. Nothing when none was handed over. Throws when one was handed over but is not
// a listening TCP socket, or more than one was (the service serves one address).
std::optional<int> activation_socket();

}  // namespace qb::http
