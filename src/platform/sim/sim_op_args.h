#pragma once
// Reading the arguments of the simulated desktop's control ops. A bad argument throws
// std::runtime_error with the message the op answers with.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norv::simop {

// The largest coordinate a description or an op may give, either way.
constexpr double kCoord = 1e7;

// The member `key` of `obj`; null when absent.
const Json* member(const Json& obj, const char* key);

[[noreturn]] void bad(const std::string& message);

// The number under `key`, finite and within [min, max]; nothing when absent.
std::optional<double> optionalNumber(const Json& cmd, const char* key, double min, double max);
// The same number; `dflt` when absent, and absent without a default is an error.
double number(const Json& cmd, const char* key, double min, double max, std::optional<double> dflt);

// What is wrong with a key of a description object that is none of `known`: "unknown key (did you
// mean focused?)" with the nearest known key, else all of them. Empty when the key is known.
std::string unknownKey(std::string_view key, std::initializer_list<std::string_view> known);

// An op's answer when it could not be done.
Json failure(const std::string& message);

}  // namespace norv::simop
