#pragma once
// HTML to RTF through libxml2's HTML parser: text, paragraphs and line breaks, bold, italic, underline.
#include <optional>
#include <string>
#include <string_view>

namespace norv {

// Absent when the HTML cannot be parsed into a document.
std::optional<std::string> htmlToRtf(std::string_view html);

}  // namespace norv
