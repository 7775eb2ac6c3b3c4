#pragma once
// The per-sentence result caches of the live check, keyed by the trimmed sentence text. An entry,
// even an empty list, is an answer. A cache is bounded by emptying it whole, never entry by entry.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "livecheck/records.h"

namespace norv {

using FindingCache = std::unordered_map<std::u16string, std::vector<NorvLiveFinding>>;

namespace livecheck {

inline constexpr std::size_t cacheLimit = 600;

// `cache`, or an empty one when it holds more than `cacheLimit` entries.
template <class Cache>
Cache withinCacheLimit(Cache cache) {
  if (cache.size() > cacheLimit) cache.clear();
  return cache;
}

}  // namespace livecheck
}  // namespace norv
