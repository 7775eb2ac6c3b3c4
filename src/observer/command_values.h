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

// A JSON number as the signed integer type `Int`: whole values only, or cut toward zero when
// `truncate`; absent for anything else or out of range.
template <class Int>
std::optional<Int> integerOf(const Json* v, bool truncate) {
  if (!v) return std::nullopt;
  constexpr auto lo = std::numeric_limits<Int>::min();
  constexpr auto hi = std::numeric_limits<Int>::max();
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(hi)) return static_cast<Int>(u);
    return std::nullopt;
  }
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    if (i >= lo && i <= hi) return static_cast<Int>(i);
    return std::nullopt;
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    if (truncate) d = std::trunc(d);
    // -lo is a power of two, so exact as a double, where hi may round up past the range.
    if (std::floor(d) == d && d >= static_cast<double>(lo) && d < -static_cast<double>(lo)) return static_cast<Int>(d);
  }
  return std::nullopt;
}

inline std::optional<std::int32_t> int32Of(const Json* v, bool truncate) { return integerOf<std::int32_t>(v, truncate); }
inline std::optional<std::int64_t> int64Of(const Json* v, bool truncate) { return integerOf<std::int64_t>(v, truncate); }

}  // namespace norv::cmd
