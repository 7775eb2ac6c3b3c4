#pragma once
// A small bounded RTF reader that gives HTML: groups nest at most `maxGroupDepth` deep, \binN skips are
// clamped to the data, \uN and \'hh are decoded (code pages through ICU), destinations are skipped.
#include <optional>
#include <string>
#include <string_view>

namespace norv {

inline constexpr int kRtfMaxGroupDepth = 256;

// Absent when the data is not RTF or nests too deep.
std::optional<std::string> rtfToHtml(std::string_view rtf);

}  // namespace norv
