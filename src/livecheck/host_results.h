#pragma once
// Reading the host's suggestion and readability answers into findings. Every entry is checked on its
// own: a malformed one is dropped and the rest are kept in order. Offsets are UTF-16 units inside the
// sentence, checked finite and in range before they become integers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "livecheck/records.h"

namespace norv::livecheck {

// The finding kind for the host's "kind": "spelling"; "grammar" and "punctuation" -> "grammar";
// anything else, or none -> "suggestion". Exact, case-sensitive.
std::string findingKind(const std::optional<std::string>& hostKind);

// `object[key]` when it is an array whose elements are all objects; else null (counts as missing).
const Json* objectArray(const Json& object, const char* key);

// One suggestion {start, end, replacement, reason?, kind?} against its sentence; none when malformed.
std::optional<NorvLiveFinding> suggestionFinding(const Json& entry, std::u16string_view sentence);
// One readability highlight {start, end, suggestion?, reason?, kind?}; none when malformed.
std::optional<NorvLiveFinding> highlightFinding(const Json& entry, std::u16string_view sentence);

// The well-formed entries among the first `limit` of a list from `objectArray` (null: none), in order.
std::vector<NorvLiveFinding> suggestionFindings(const Json* entries, std::u16string_view sentence,
                                                std::size_t limit = SIZE_MAX);
std::vector<NorvLiveFinding> highlightFindings(const Json* entries, std::u16string_view sentence,
                                               std::size_t limit = SIZE_MAX);

// The results of an answer (an array) that are read: the first NorvLiveCheckLimits::answerSentences.
std::span<const Json> firstSentences(const Json& results);

// What one answer lost to the limits, for its one debug line.
struct AnswerCuts {
  bool sentences = false;  // results past the limit
  int lists = 0;           // sentences whose entries passed the limit
  void count(const Json* list, std::size_t limit);
  explicit operator bool() const { return sentences || lists > 0; }
  std::string describe(const char* entries) const;  // `entries`: "suggestions" or "highlights"
};

}  // namespace norv::livecheck
