#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norv {

std::string base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string base64Encode(std::string_view bytes) {
  return base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace norv
