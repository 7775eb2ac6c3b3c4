#pragma once
// The key code that types a character with Command held under the current ASCII-capable layout.
#include <cstdint>
#include <string>

#include "platform/keyboard.h"

namespace norv::NorvKeyLayout {

inline constexpr std::uint16_t copyFallback = 8;   // ANSI C
inline constexpr std::uint16_t pasteFallback = 9;  // ANSI V

std::uint16_t commandKeyCode(KeyboardLayouts* layouts, const std::string& character, std::uint16_t fallback);

}  // namespace norv::NorvKeyLayout
