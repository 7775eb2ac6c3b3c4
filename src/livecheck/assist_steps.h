#pragma once
// The value steps of assist requests: the surrounding text sent with a sentence, the findings of one
// sentence, the entries of the "assist" event, the kind a rewrite is reported under, and the
// sentence's words joined into screen lines.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "livecheck/caches.h"
#include "livecheck/records.h"
#include "platform/geometry.h"

namespace norv::livecheck {

// The text from up to `radius` units before `range` to up to `radius` after it, widened to whole
// user-perceived characters at both edges; empty when nothing is left.
std::u16string contextWindow(std::u16string_view text, NorvTextRange range, std::int64_t radius);

struct SentenceCaches {
  const FindingCache& grammar;
  const FindingCache& spelling;
  const FindingCache& suggested;
  const FindingCache& style;
};

// The findings of one sentence for an assist request: grammar, spelling, suggestions, readability in
// that order, without ignored ones; of findings with the same range and category the first is kept.
std::vector<NorvLiveFinding> sentenceFindings(const SentenceCaches& caches, const std::u16string& sentence,
                                              const std::set<std::string>& ignored);

// One entry of the event's "issues": kind (the category when there is one), text, and the first
// suggestion and a non-empty reason when present.
Json assistIssue(const NorvLiveFinding& finding);

// "assist:prompt" for pinned prompts ("pin:..."), else "assist:" and the action id.
std::string assistKind(const std::string& actionID);

// Word rectangles joined into lines (by vertical centre, then left edge), each clipped to `visible`;
// empty lines are dropped.
std::vector<Rect> sentenceLines(std::vector<Rect> words, const Rect& visible);

// Where `sentence` stands in `text` now: at `range` when it still holds it there, else at its first
// literal occurrence; none when it is gone.
std::optional<NorvTextRange> findSentence(std::u16string_view text, NorvTextRange range, std::u16string_view sentence);

}  // namespace norv::livecheck
