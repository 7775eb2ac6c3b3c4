#pragma once

#include <string>

namespace norv {

// UTC "YYYY-MM-DDTHH:MM:SS.mmmZ", milliseconds floored. Non-finite -> the epoch;
// instants outside years 0001..9999 are clamped to that range.
std::string formatIso8601(double unixSeconds);

}  // namespace norv
