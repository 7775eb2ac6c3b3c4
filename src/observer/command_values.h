#pragma once
// Reading the members of a host command: strings and flags only as their own JSON types, numbers
// checked finite and in range before they become integers.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/json.h"

namespace norv::cmd {

inline const Json* member(const Json& command, const char* key) {
  auto it = command.find(key);
  return it == command.end() ? nullptr : &*it;
}

// The member when it is a string, else `fallback`.
inline std::string stringOr(const Json& command, const char* key, std::string fallback = {}) {
  const Json* v = member(command, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

// The member when it is a string, else none (absent or of another type).
inline std::optional<std::string> stringOf(const Json& command, const char* key) {
  const Json* v = member(command, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// True only for a JSON boolean true.
inline bool flag(const Json& command, const char* key) {
  const Json* v = member(command, key);
  return v && v->is_boolean() && v->get<bool>();
}

// A JSON number as a signed 32-bit integer: whole values only, or cut toward zero when `truncate`;
// absent for anything else or out of range.
inline std::optional<std::int32_t> int32Of(const Json* v, bool truncate) {
  if (!v) return std::nullopt;
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(hi)) return static_cast<std::int32_t>(u);
    return std::nullopt;
  }
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    if (i >= lo && i <= hi) return static_cast<std::int32_t>(i);
    return std::nullopt;
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    if (truncate) d = std::trunc(d);
    if (std::floor(d) == d && d >= lo && d <= hi) return static_cast<std::int32_t>(d);
  }
  return std::nullopt;
}

}  // namespace norv::cmd
