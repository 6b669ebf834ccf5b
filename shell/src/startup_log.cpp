#include "startup_log.hpp"

#include <glib.h>

namespace qb {

namespace {
bool enabled = false;  // set once in main() before any thread starts
}  // namespace

void enable_startup_log() { enabled = true; }

bool startup_log_enabled() { return enabled; }

void startup_mark(const char* what, const char* detail) {
  if (!enabled) return;
  const double ms = static_cast<double>(g_get_real_time()) / 1000.0;
  if (detail != nullptr) {
    g_printerr("QB-T %.1f %s %s\n", ms, what, detail);
  } else {
    g_printerr("QB-T %.1f %s\n", ms, what);
  }
}

}  // namespace qb
