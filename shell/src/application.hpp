#pragma once
// The desktop application: start-up sequence, the `main` window with its web view, the private
// scheme answered from the asset table, the bridge and the native services.

namespace qb {

// Runs the application until it ends and returns the process exit status. Besides what the
// toolkit itself accepts, argv may carry `--automation` (allow WebDriver to drive the window)
// `--devtools` (enable the web inspector) and `--log-console` (copy the page's console messages
// to standard output); every other argument is a deep link to open.
int run_application(int argc, char** argv);

}  // namespace qb
