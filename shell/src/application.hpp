#pragma once
// The desktop application: its start-up sequence and standard commands. The parts of the window
// live beside it: web_context (context and asset scheme), web_view (view, bridge and signals),
// main_window (the window) and shell_services (services, own command and router).

namespace qb {

// Runs the application until it ends and returns the process exit status. Besides what the
// toolkit itself accepts, argv may carry `--automation` (allow WebDriver to drive the window),
// `--devtools` (enable the web inspector), `--log-console` (copy the page's console messages
// to standard output) and `--log-asset-requests` (one line on standard error per request to the
// asset scheme); every other argument is a deep link to open.
int run_application(int argc, char** argv);

}  // namespace qb
