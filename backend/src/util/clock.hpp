#pragma once
// The service's notion of now. Everything that expires reads it here, so tests can move time.

#include <atomic>
#include <cstdint>
#include <string>

namespace qb {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
};

// A clock that can be moved forward while it is shared read-only: the development controls
// move the running service's clock this way, so that tests need not sleep.
class MovableClock : public Clock {
 public:
  virtual void advance_ms(std::int64_t ms) const = 0;
};

class ManualClock final : public MovableClock {
 public:
  explicit ManualClock(std::int64_t start_ms) : now_(start_ms) {}
  std::int64_t now_ms() const override { return now_.load(); }
  void advance_ms(std::int64_t ms) const override { now_ += ms; }

 private:
  mutable std::atomic<std::int64_t> now_;
};

// The system's time plus however far it has been moved forward.
class ShiftedSystemClock final : public MovableClock {
 public:
  std::int64_t now_ms() const override { return system_.now_ms() + shift_.load(); }
  void advance_ms(std::int64_t ms) const override { shift_ += ms; }

 private:
  SystemClock system_;
  mutable std::atomic<std::int64_t> shift_{0};
};

inline constexpr std::int64_t kSecond = 1000;
inline constexpr std::int64_t kMinute = 60 * kSecond;
inline constexpr std::int64_t kHour = 60 * kMinute;
inline constexpr std::int64_t kDay = 24 * kHour;

// "2025-06-01T12:00:00.000Z"
std::string iso8601(std::int64_t ms);
// "Sun, 01 Jun 2025 12:00:00 +0000" (e-mail Date header)
std::string rfc2822(std::int64_t ms);
// "20250601-120000"
std::string compact_timestamp(std::int64_t ms);
// Start of the calendar month (UTC) that contains `ms`, moved by `month_offset` months.
std::int64_t month_start(std::int64_t ms, int month_offset = 0);

}  // namespace qb
