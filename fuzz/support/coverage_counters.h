#pragma once
// The inline 8-bit coverage counters of this program (empty range when there are none), so that a
// fuzz target can leave set-up work out of what libFuzzer sees.
#include <cstdint>
#include <cstring>
#include <vector>

namespace norv::fuzzing {

std::uint8_t* coverageCountersBegin();
std::uint8_t* coverageCountersEnd();

// Runs `work` and puts the counters back as they were before it.
template <typename F>
void uncounted(F&& work) {
  static std::vector<std::uint8_t> saved;
  std::uint8_t* begin = coverageCountersBegin();
  std::uint8_t* end = coverageCountersEnd();
  const bool have = begin && end && end > begin;
  if (have) saved.assign(begin, end);
  work();
  if (have) std::memcpy(begin, saved.data(), saved.size());
}

}  // namespace norv::fuzzing
