// Dates, the process clock and local-time formatting.
#include "core/date.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace core {
namespace {

// Reads either the system clock or a virtual one, and turns moments into text and back.
// g_clockLock guards the mode flag and the virtual time, so a reader never sees one without the
// other. Once useVirtualTime() has run, Date::now() and Clock::monotonic() answer the same number
// until advance() or useRealTime() is called. The formatting and parsing functions use none of
// this state.
std::mutex g_clockLock;
bool g_virtual = false;
double g_virtualNow = 0;

double realNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string formatTm(const std::tm& tm, const char* fmt) {
  // A result that does not fit in 256 bytes makes strftime return 0, which gives an empty string.
  char buf[256];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

Date Date::now() {
  std::lock_guard lock(g_clockLock);
  return Date{g_virtual ? g_virtualNow : realNow()};
}

std::string Date::formatLocal(const char* fmt) const {
  // floor keeps moments before 1970 in their own second: -0.5 becomes -1, where the cast alone
  // would give 0.
  std::time_t t = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  return formatTm(tm, fmt);
}

std::string Date::formatUTC(const char* fmt) const {
  std::time_t t = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return {};
  return formatTm(tm, fmt);
}

bool Date::parseLocal(const std::string& text, Date& out) {
  std::tm tm{};
  int sec = 0;
  char tail = 0;
  int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                      &tm.tm_min, &sec, &tail);
  // 5 means no seconds were read and 6 means they were; a character straight after the seconds
  // fills tail, makes it 7 and is refused.
  if (n != 5 && n != 6) return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_sec = sec;
  // -1 lets mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  out = Date{static_cast<double>(t)};
  return true;
}

namespace Clock {

void useVirtualTime(Date start) {
  std::lock_guard lock(g_clockLock);
  g_virtual = true;
  g_virtualNow = start.secondsSince1970;
}

void useRealTime() {
  std::lock_guard lock(g_clockLock);
  g_virtual = false;
}

bool isVirtual() {
  std::lock_guard lock(g_clockLock);
  return g_virtual;
}

void advance(double seconds) {
  std::lock_guard lock(g_clockLock);
  if (g_virtual && seconds > 0) g_virtualNow += seconds;
}

double monotonic() {
  std::lock_guard lock(g_clockLock);
  if (g_virtual) return g_virtualNow;
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace Clock
}  // namespace core
