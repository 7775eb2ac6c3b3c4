#include "livecheck/text_compare.h"

#include <unicode/normalizer2.h>
#include <unicode/utf16.h>

namespace norv::livecheck {

namespace {

// Whether a normalization segment starts at `i` of `s` (the end counts as one).
bool boundaryAt(const icu::Normalizer2& nfd, std::u16string_view s, std::size_t i) {
  if (i == 0 || i >= s.size()) return true;
  if (U16_IS_TRAIL(s[i]) && U16_IS_LEAD(s[i - 1])) return false;  // inside a pair
  UChar32 c;
  U16_GET(s.data(), 0, i, s.size(), c);
  return nfd.hasBoundaryBefore(c);
}

}  // namespace

// Fields hold up to 20,000 units, where normalizing both texts whole would cost many times the read.
bool canonicallySame(std::u16string_view a, std::u16string_view b) {
  std::size_t prefix = commonPrefix(a, b);
  if (prefix == a.size() && prefix == b.size()) return true;
  std::size_t suffix = commonSuffix(a, b, prefix);
  std::size_t endA = a.size() - suffix, endB = b.size() - suffix;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !nfd) return false;
  // Widen the stretch to segment boundaries: before it in both texts, after it in the shared suffix.
  std::size_t from = prefix;
  while (from > 0 && !(boundaryAt(*nfd, a, from) && boundaryAt(*nfd, b, from))) --from;
  while (endA < a.size() && !boundaryAt(*nfd, a, endA)) ++endA, ++endB;
  icu::UnicodeString sa(a.data() + from, static_cast<int32_t>(endA - from));
  icu::UnicodeString sb(b.data() + from, static_cast<int32_t>(endB - from));
  icu::UnicodeString na = nfd->normalize(sa, status);
  icu::UnicodeString nb = nfd->normalize(sb, status);
  return U_SUCCESS(status) && na == nb;
}

}  // namespace norv::livecheck
