// Kept apart from instrumented code: a file with instrumented functions declares these section
// bounds itself, and a second declaration there would leave its counters unregistered.
#include "coverage_counters.h"

extern "C" __attribute__((visibility("hidden"), weak)) std::uint8_t __start___sancov_cntrs[];
extern "C" __attribute__((visibility("hidden"), weak)) std::uint8_t __stop___sancov_cntrs[];

namespace norv::fuzzing {

__attribute__((no_sanitize("coverage"))) std::uint8_t* coverageCountersBegin() { return __start___sancov_cntrs; }
__attribute__((no_sanitize("coverage"))) std::uint8_t* coverageCountersEnd() { return __stop___sancov_cntrs; }

}  // namespace norv::fuzzing
