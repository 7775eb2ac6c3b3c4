#pragma once
// Word-level difference between a sentence and a rewritten version of it: the grammar model's answer
// becomes "grammar" findings, and a fix for web content becomes a few small patches. Pure functions,
// no state; offsets are UTF-16 code units.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "livecheck/records.h"
#include "transfer/in_place_edit.h"

namespace norv {

namespace NorvLiveDiff {

inline constexpr int maxHunks = 4;
inline constexpr int maxPatches = 3;
inline constexpr double maxChangedFraction = 0.6;
// Replacements and rewrites from the host are unbounded, and the difference keeps one vector per edit
// step; past this many token edits the change is one whole replacement instead.
inline constexpr std::int64_t maxEditDistance = 1000;

struct Changes {
  std::set<std::int64_t> removed;   // indices into the old tokens
  std::set<std::int64_t> inserted;  // indices into the new tokens
  bool operator==(const Changes&) const = default;
};

// Half-open index ranges: old tokens [oldStart, oldEnd) become new tokens [newStart, newEnd).
struct Hunk {
  std::int64_t oldStart = 0, oldEnd = 0, newStart = 0, newEnd = 0;
  bool operator==(const Hunk&) const = default;
};

// Word runs, whitespace runs and single other characters, in text order; empty for empty text.
std::vector<std::u16string> tokens(std::u16string_view text);
// The shortest edit script between two token lists (tokens compare by canonical equivalence).
Changes changes(const std::vector<std::u16string>& oldTokens, const std::vector<std::u16string>& newTokens);
// The replaced runs of a difference, in order.
std::vector<Hunk> hunks(const Changes& changes, std::int64_t oldCount, std::int64_t newCount);
bool isWhitespaceOnly(std::u16string_view token);

// The model's answer for a trimmed sentence as "grammar" findings; empty when the answer is unusable.
std::vector<NorvLiveFinding> findings(std::u16string_view original, std::u16string_view corrected);
// At most `maxPatches` edits, start descending, none with an empty range; otherwise one edit over the
// whole original. Empty only for an empty original.
std::vector<NorvTextEdit> patches(std::u16string_view original, std::u16string_view corrected,
                                  const std::vector<NorvTextEdit>& edits);
// One edit per hunk of the word diff; empty when the texts have the same tokens.
std::vector<NorvTextEdit> edits(std::u16string_view original, std::u16string_view corrected);
// The ranges, in the corrected text, of its inserted tokens that are not whitespace-only; neighbours
// separated only by whitespace are joined into one range.
std::vector<NorvTextRange> changedRanges(std::u16string_view original, std::u16string_view corrected);

}  // namespace NorvLiveDiff

}  // namespace norv
