// Key codes for Command shortcuts under the user's ASCII-capable layout.
#include "transfer/key_layout.h"

#include "core/text.h"

namespace norv::NorvKeyLayout {

std::uint16_t commandKeyCode(KeyboardLayouts* layouts, const std::string& character, std::uint16_t fallback) {
  if (!layouts) return fallback;
  auto layout = layouts->currentAsciiCapableLayout();
  if (!layout) return fallback;
  std::string target = toLowerUnicode(character);
  std::uint32_t keyboardType = layouts->keyboardType();
  for (std::uint16_t code = 0; code < 128; ++code) {
    std::uint32_t deadState = 0;
    auto out = layout->translate(code, 1, keyboardType, deadState, 4);
    if (!out || out->empty()) continue;
    if (toLowerUnicode(toUtf8(*out)) == target) return code;
  }
  return fallback;
}

}  // namespace norv::NorvKeyLayout
