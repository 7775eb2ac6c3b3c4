#pragma once
// Finds web addresses and e-mail addresses in text, in one forward pass with no regular
// expressions. Only ASCII bytes can be part of a link, so a UTF-16 text whose other units are each
// replaced by one non-link byte gives the same spans, counted in UTF-16 units.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace norv {

struct LinkSpan {
  std::size_t begin = 0;
  std::size_t end = 0;  // exclusive
  bool operator==(const LinkSpan&) const = default;
};

// Visible ASCII except the delimiters of RFC 3986 appendix C and quotes.
bool isLinkChar(char c);

// The link inside one run of link characters, as a span of `run`; none when the run holds none.
std::optional<LinkSpan> linkInRun(std::string_view run);

// Every link of `text` in order (one per run of link characters at most), duplicates included.
std::vector<LinkSpan> findLinks(std::string_view text);

// `text` as bytes for the scanner: ASCII units kept, every other unit one non-link byte.
std::string linkScanBytes(std::u16string_view text);

}  // namespace norv
