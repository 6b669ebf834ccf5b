#include "util/log.hpp"

#include <atomic>
#include <iostream>
#include <mutex>

#include "util/clock.hpp"

namespace qb::log {

static std::atomic<bool> g_enabled{true};
static std::mutex g_mutex;

static void write(std::string_view level, std::string_view message) {
  if (!g_enabled) return;
  SystemClock clock;
  std::lock_guard lock(g_mutex);
  std::cerr << iso8601(clock.now_ms()) << ' ' << level << ' ' << message << '\n';
}

void info(std::string_view message) { write("info ", message); }
void warn(std::string_view message) { write("warn ", message); }
void error(std::string_view message) { write("error", message); }
void set_enabled(bool enabled) { g_enabled = enabled; }

}  // namespace qb::log
