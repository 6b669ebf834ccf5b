#pragma once
// Start-up milestones on standard error (`--log-startup`): one line `QB-T <epoch ms> <what>` per
// step, so that a caller who knows when it spawned the process can tell where the time went.
// Nothing is written unless enabled.

namespace qb {

void enable_startup_log();
bool startup_log_enabled();
// Writes the milestone `what` (and `detail`, when given) with the current wall-clock time.
void startup_mark(const char* what, const char* detail = nullptr);

}  // namespace qb
