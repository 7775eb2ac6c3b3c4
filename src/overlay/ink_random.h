#pragma once
// The wobble of the ink marks: a small deterministic generator seeded by an item's id and a fragment's
// index, so that redrawing an unchanged mark gives exactly the same shape.
#include <cstdint>
#include <string_view>

namespace norv {

class NorvInkRandom {
 public:
  NorvInkRandom(std::string_view seed, std::uint64_t index) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // 64-bit FNV-1a
    for (unsigned char byte : seed) {
      h ^= byte;
      h *= 0x100000001b3ull;
    }
    state_ = h ^ (index * 0x9e3779b9ull);
    if (state_ == 0) state_ = 0x9e3779b97f4a7c15ull;  // xorshift never leaves 0
  }

  // One xorshift64 step; a value from lo up to, never reaching, hi.
  double next(double lo, double hi) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return lo + (hi - lo) * (static_cast<double>(state_ % 10000) / 10000.0);
  }

  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

}  // namespace norv
