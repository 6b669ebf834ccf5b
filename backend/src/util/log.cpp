#include "util/log.hpp"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

#include "util/clock.hpp"

namespace qb::log {

static std::atomic<bool> g_enabled{true};
static std::mutex g_mutex;

// The line is put together first and written in one piece; the lock covers only the write, so
// that lines of several threads never interleave.
static void write(std::string_view level, std::string_view message) {
  if (!g_enabled) return;
  SystemClock clock;
  std::string line = iso8601(clock.now_ms());
  line.reserve(line.size() + level.size() + message.size() + 3);
  line.append(" ").append(level).append(" ").append(message).append("\n");
  std::lock_guard lock(g_mutex);
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void info(std::string_view message) { write("info ", message); }
void warn(std::string_view message) { write("warn ", message); }
void error(std::string_view message) { write("error", message); }
void set_enabled(bool enabled) { g_enabled = enabled; }

}  // namespace qb::log
