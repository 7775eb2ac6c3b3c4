#pragma once
// Absolute time, held as integer nanoseconds so that multiples of 1/30 s and 0.1 s compare exactly.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace norv {

using TimeNs = std::int64_t;
constexpr TimeNs kNanosPerSecond = 1'000'000'000;
// "Never": far enough that adding a day of delays does not overflow.
constexpr TimeNs kNeverNs = std::numeric_limits<TimeNs>::max() / 4;

// Seconds to nanoseconds without undefined conversions: NaN and negative become 0, +inf and huge become kNeverNs.
inline TimeNs durationToNs(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  double ns = std::round(seconds * 1e9);
  if (!(ns < static_cast<double>(kNeverNs))) return kNeverNs;
  return static_cast<TimeNs>(ns);
}
inline double nsToSeconds(TimeNs ns) { return static_cast<double>(ns) / 1e9; }

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic absolute time.
  virtual TimeNs nowNs() const = 0;
  // Wall-clock seconds since the Unix epoch, for timestamps.
  virtual double unixSeconds() const = 0;
  double now() const { return nsToSeconds(nowNs()); }
};

class RealClock final : public Clock {
 public:
  TimeNs nowNs() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  double unixSeconds() const override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
};

// Test time. Starts far from zero because several fields start at 0 and are compared with "now".
class VirtualClock final : public Clock {
 public:
  static constexpr TimeNs kStartNs = 1'000'000 * kNanosPerSecond;
  static constexpr double kStartUnixSeconds = 1'700'000'000.0;
  TimeNs nowNs() const override { return now_; }
  double unixSeconds() const override { return kStartUnixSeconds + nsToSeconds(now_ - kStartNs); }
  void advanceTo(TimeNs t) {
    if (t > now_) now_ = t;
  }

 private:
  TimeNs now_ = kStartNs;
};

}  // namespace norv
