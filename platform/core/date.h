// Dates as seconds since 1970 with a fraction, the clock (real or virtual) and local-time formatting.
#pragma once

#include <string>

namespace core {

// A moment in time: seconds since 1970-01-01 00:00:00 UTC, with fraction.
struct Date {
  double secondsSince1970 = 0;

  // The current moment of the process clock (virtual when a test drives it).
  static Date now();
  static Date withSeconds(double s) { return Date{s}; }

  double timeIntervalSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }
  Date addingSeconds(double s) const { return Date{secondsSince1970 + s}; }
  bool operator==(const Date&) const = default;
  auto operator<=>(const Date&) const = default;

  // strftime-style formatting of the whole second in the local time zone (TZ).
  std::string formatLocal(const char* strftimeFormat) const;
  // The same in UTC.
  std::string formatUTC(const char* strftimeFormat) const;
  // Reads "%Y-%m-%d %H:%M" (seconds optional) in the local time zone; false when it does not parse.
  static bool parseLocal(const std::string& text, Date& out);
};

// The process clock: real time unless a test switches it to virtual time, which moves only by advance().
namespace Clock {
void useVirtualTime(Date start);
void useRealTime();
bool isVirtual();
// Moves virtual time forward (ignored on the real clock).
void advance(double seconds);
// Seconds of a monotonic clock (virtual time when virtual), for timers.
double monotonic();
}  // namespace Clock

}  // namespace core
