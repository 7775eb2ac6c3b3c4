#pragma once
// Cutting a field's text into sentences, and counting words. Pure functions over UTF-16 text.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "livecheck/records.h"

namespace norv::livecheck {

// The trimmed, non-empty sentences of `text` in order, by ICU's sentence breaks, none of which falls
// inside a link or an e-mail address of the text; each range covers exactly the trimmed text.
std::vector<NorvLiveSentence> sentenceRanges(std::u16string_view text);

// The step for one enumerated piece: `piece` (none: nothing) found at `pieceLocation` of the text.
// Appends the trimmed piece with its range, unless nothing is left after trimming.
void appendSentence(std::optional<std::u16string_view> piece, std::int64_t pieceLocation,
                    std::vector<NorvLiveSentence>& sentences);

// The number of non-empty pieces between runs of white space.
std::size_t wordCount(std::u16string_view text);

}  // namespace norv::livecheck
