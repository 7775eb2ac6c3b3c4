#include "core/iso8601.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace norv {

std::string formatIso8601(double unixSeconds) {
    using namespace std::chrono;
    constexpr double kMin = -62135596800.0;      // 0001-01-01T00:00:00Z
    constexpr double kEnd = 253402300800.0;      // 10000-01-01T00:00:00Z
    if (!std::isfinite(unixSeconds)) unixSeconds = 0;
    if (unixSeconds < kMin) unixSeconds = kMin;
    if (unixSeconds >= kEnd) return "9999-12-31T23:59:59.999Z";

    // Whole seconds and fraction separately: v - floor(v) is exact, so the floor of the
    // millisecond is not disturbed by rounding of v * 1000.
    const double whole = std::floor(unixSeconds);
    int ms = static_cast<int>(std::floor((unixSeconds - whole) * 1000.0));
    if (ms > 999) ms = 999;

    const sys_seconds t{seconds{static_cast<long long>(whole)}};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{t - day};

    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), ms);
    return buf;
}

}  // namespace norv
