/*
 * Formats instants as RFC 3339 text. rfc3339Local splits the instant into whole seconds and a
 * nanosecond remainder, formats the seconds in local time with strftime, then adds the trimmed
 * fraction and the zone offset taken from tm_gmtoff.
 */
#include "util/time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace vd {

std::string rfc3339Local(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto secs = time_point_cast<seconds>(t);
  if (secs > t) secs -= seconds(1);  // floor, so the fraction is never negative
  auto nanos = duration_cast<nanoseconds>(t - secs).count();
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm local{};
  localtime_r(&tt, &local);

  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = base;
  if (nanos > 0) {
    std::string frac = fmt::format("{:09d}", nanos);
    // Trailing zeros go: 120000000 ns prints with nine digits and leaves ".12".
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  long offset = local.tm_gmtoff;
  if (offset == 0) return out + 'Z';
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  // The offset in seconds splits into hours and minutes: -19800 becomes -05:30.
  return out + fmt::format("{}{:02d}:{:02d}", sign, offset / 3600, (offset % 3600) / 60);
}

std::string rfc3339UtcSeconds(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm utc{};
  gmtime_r(&tt, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace vd
