#pragma once
// Process ids of the demo desktop's applications, as desktops/demo.json gives them.
#include <cstdint>

namespace norv::testing {

constexpr std::int32_t kTextEdit = 501;
constexpr std::int32_t kBrowser = 502;

}  // namespace norv::testing
