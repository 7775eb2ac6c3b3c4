#pragma once
// Word-level difference between a sentence and a rewritten version of it: the grammar model's answer
// becomes "grammar" findings, and a fix for web content becomes a few small patches. Pure functions,
// no state; offsets are UTF-16 code units.
#include <cstddef>
#include <cstdint>
#include <optional>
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
// Replacements and rewrites from the host are unbounded, and the search keeps one row per edit step
// (memory grows with the square of the edits): `edits` and `changedRanges`, which take them, give
// past this many token edits one whole replacement instead. `findings` needs no bound: the grammar
// queue sends it sentences of at most 600 units, and its length test keeps answers to 908.
inline constexpr std::int64_t maxEditDistance = 1000;

struct Changes {
  std::vector<std::int64_t> removed;   // indices into the old tokens, ascending
  std::vector<std::int64_t> inserted;  // indices into the new tokens, ascending
  bool operator==(const Changes&) const = default;
};

// A token list: views into the text it was cut from, which must outlive it.
using Tokens = std::vector<std::u16string_view>;

// Word runs, whitespace runs and single other characters, in text order; empty for empty text.
Tokens tokens(std::u16string_view text);
// The shortest edit script between two token lists (tokens compare by canonical equivalence); with
// `maxEdits`, a script longer than that is every token removed and every token inserted.
Changes changes(const Tokens& oldTokens, const Tokens& newTokens, std::optional<std::int64_t> maxEdits = std::nullopt);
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
