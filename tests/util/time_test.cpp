/*
 * Tests the RFC 3339 formatting in util/time: local time with a trimmed fraction and a zone
 * offset, and whole-second UTC time. ScopedTz sets TZ to a POSIX rule string for one scope and
 * restores the previous value afterwards.
 */
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vd {
namespace {

using namespace std::chrono;

// Sets TZ (POSIX rule strings, so no zone database is needed) for one scope.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library reread TZ, so the conversions below use the new zone.
    tzset();
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(Rfc3339Local, FractionOffsetAndRounding) {
  struct Case {
    const char* tz;
    system_clock::time_point at;
    const char* want;
  };
  const auto base = system_clock::time_point(seconds(1700000000));  // 2023-11-14T22:13:20Z
  // POSIX offsets are reversed, so "XST-5:30" is five and a half hours east of UTC (+05:30) and
  // "YST3" gives -03:00. Trailing zeros are dropped from the fraction, as in 120 ms becoming .12,
  // and UTC is written as Z.
  const Case cases[] = {
      {"UTC0", base, "2023-11-14T22:13:20Z"},
      {"UTC0", base + milliseconds(120), "2023-11-14T22:13:20.12Z"},
      {"UTC0", base + microseconds(123400), "2023-11-14T22:13:20.1234Z"},
      {"UTC0", base + nanoseconds(1), "2023-11-14T22:13:20.000000001Z"},
      {"XST-5:30", base + milliseconds(500), "2023-11-15T03:43:20.5+05:30"},
      {"YST3", base, "2023-11-14T19:13:20-03:00"},
      // Before 1970 the fraction counts up from the second below.
      {"UTC0", system_clock::time_point(milliseconds(-250)), "1969-12-31T23:59:59.75Z"},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(rfc3339Local(c.at), c.want) << c.tz;
  }
}

TEST(Rfc3339UtcSeconds, WholeSecondsInUtcWhateverTheZone) {
  ScopedTz tz("XST-5:30");
  const auto base = system_clock::time_point(seconds(1700000000));
  EXPECT_EQ(rfc3339UtcSeconds(base), "2023-11-14T22:13:20Z");
  EXPECT_EQ(rfc3339UtcSeconds(base + milliseconds(999)), "2023-11-14T22:13:20Z");
  // The time 250 ms before the epoch rounds down to 23:59:59, not up to midnight, and 999 ms is
  // dropped entirely.
  EXPECT_EQ(rfc3339UtcSeconds(system_clock::time_point(milliseconds(-250))), "1969-12-31T23:59:59Z");
}

}  // namespace
}  // namespace vd
