#pragma once
// Common prefix and suffix of two UTF-16 texts, compared in large blocks first (the library's
// vectorized memcmp), then small ones, then unit by unit: the value-change road runs them on fields
// of up to 20,000 units at every keystroke.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace norv::livecheck {

inline std::size_t commonPrefix(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (std::size_t block : {std::size_t{256}, std::size_t{16}})
    while (i + block <= n && std::memcmp(a.data() + i, b.data() + i, block * sizeof(char16_t)) == 0) i += block;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The length of the common suffix that leaves at least `keep` units in front of it in both texts.
inline std::size_t commonSuffix(std::u16string_view a, std::u16string_view b, std::size_t keep) {
  const std::size_t shorter = std::min(a.size(), b.size());
  const std::size_t n = shorter > keep ? shorter - keep : 0;
  const char16_t* endA = a.data() + a.size();
  const char16_t* endB = b.data() + b.size();
  std::size_t k = 0;
  for (std::size_t block : {std::size_t{256}, std::size_t{16}})
    while (k + block <= n && std::memcmp(endA - k - block, endB - k - block, block * sizeof(char16_t)) == 0) k += block;
  while (k < n && endA[-1 - static_cast<std::ptrdiff_t>(k)] == endB[-1 - static_cast<std::ptrdiff_t>(k)]) ++k;
  return k;
}

// Where `value` is `text` with one insertion: the places in `text` where it can stand, every one from
// `first` to `last` ("meetmeet" is a word inserted twice, wherever the second one is counted); none
// when `value` is not that.
struct InsertionPlaces {
  std::size_t first;
  std::size_t last;
};
inline std::optional<InsertionPlaces> insertionPlaces(std::u16string_view value, std::u16string_view text) {
  if (value.size() <= text.size()) return std::nullopt;
  const std::size_t prefix = commonPrefix(value, text);
  const std::size_t earliest = text.size() - commonSuffix(value, text, 0);
  if (earliest > prefix) return std::nullopt;
  return InsertionPlaces{earliest, prefix};
}

// Where `value` is `text` with one insertion that can be read as standing away from [from, to) of
// `text`, not touching it: a place in `text` where it can stand; none when it cannot.
inline std::optional<std::size_t> insertionAway(std::u16string_view value, std::u16string_view text,
                                                std::size_t from, std::size_t to) {
  const auto places = insertionPlaces(value, text);
  if (!places) return std::nullopt;
  if (places->first < from) return places->first;
  if (places->last > to) return places->last;
  return std::nullopt;
}

// `value` is `text` with text inserted anywhere, in any number of places: nothing of `text` was
// removed or replaced.
inline bool onlyInserted(std::u16string_view text, std::u16string_view value) {
  if (value.size() < text.size()) return false;
  std::size_t at = 0;
  for (const char16_t c : value)
    if (at < text.size() && text[at] == c) ++at;
  return at == text.size();
}

}  // namespace norv::livecheck
