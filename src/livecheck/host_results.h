#pragma once
// Reading the host's suggestion and readability answers into findings. Every entry is checked on its
// own: a malformed one is dropped and the rest are kept in order. Offsets are UTF-16 units inside the
// sentence, checked finite and in range before they become integers.
#include <optional>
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

// The well-formed entries of a list from `objectArray` (null: none), in order.
std::vector<NorvLiveFinding> suggestionFindings(const Json* entries, std::u16string_view sentence);
std::vector<NorvLiveFinding> highlightFindings(const Json* entries, std::u16string_view sentence);

}  // namespace norv::livecheck
