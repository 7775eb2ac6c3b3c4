#include "livecheck/assist_steps.h"

#include <algorithm>
#include <cmath>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "core/break_iterators.h"
#include "core/text.h"
#include "livecheck/mark_rects.h"
#include "livecheck/merge_rules.h"

namespace norv::livecheck {

namespace {

Rect unite(const Rect& a, const Rect& b) {
  double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

double midY(const Rect& r) { return r.y + r.height / 2; }

bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

std::u16string contextWindow(std::u16string_view text, NorvTextRange range, std::int64_t radius) {
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t low = std::clamp<std::int64_t>(range.location - radius, 0, length);
  std::int64_t high = std::clamp<std::int64_t>(range.location + range.length + radius, 0, length);
  if (low >= high) return {};
  icu::BreakIterator* characters = threadBreakIterator(BreakKind::Character);
  // ICU addresses text with 32-bit offsets; a field is far shorter, but stay sound either way.
  if (characters && length <= INT32_MAX) {
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUChars(&utext, text.data(), length, &status);
    if (U_SUCCESS(status)) {
      characters->setText(&utext, status);
      if (U_SUCCESS(status)) {
        // ICU moves an offset inside a surrogate pair to the pair's start; do it here first, so
        // that the edges below are asked about the right code point.
        auto whole = wholeCharacterRange(text, static_cast<std::size_t>(low), static_cast<std::size_t>(high));
        low = static_cast<std::int64_t>(whole.first);
        high = static_cast<std::int64_t>(whole.second);
        // A character made of several units is taken whole at either edge, never cut.
        if (!characters->isBoundary(static_cast<int32_t>(low))) low = std::max(0, characters->preceding(static_cast<int32_t>(low)));
        if (!characters->isBoundary(static_cast<int32_t>(high))) {
          int32_t next = characters->following(static_cast<int32_t>(high));
          high = next == icu::BreakIterator::DONE ? length : next;
        }
      }
      detachBreakIterator(*characters);
    }
    utext_close(&utext);
  }
  return std::u16string(text.substr(static_cast<std::size_t>(low), static_cast<std::size_t>(high - low)));
}

std::vector<NorvLiveFinding> sentenceFindings(const SentenceCaches& caches, const std::u16string& sentence,
                                              const std::set<std::string>& ignored) {
  std::vector<NorvLiveFinding> kept;
  for (const FindingCache* cache : {&caches.grammar, &caches.spelling, &caches.suggested, &caches.style}) {
    auto entry = cache->find(sentence);
    if (entry == cache->end()) continue;
    for (const auto& finding : entry->second) {
      std::optional<std::u16string> first;
      if (!finding.suggestions.empty()) first = finding.suggestions.front();
      if (ignored.count(signature(finding.kind, finding.original, first))) continue;
      bool same = std::any_of(kept.begin(), kept.end(), [&](const NorvLiveFinding& k) {
        return k.start == finding.start && k.end == finding.end && k.category == finding.category;
      });
      if (!same) kept.push_back(finding);
    }
  }
  return kept;
}

Json assistIssue(const NorvLiveFinding& finding) {
  Json entry{{"kind", finding.category.value_or(finding.kind)}, {"text", toUtf8(finding.original)}};
  if (!finding.suggestions.empty()) entry["suggestion"] = toUtf8(finding.suggestions.front());
  if (finding.reason && !finding.reason->empty()) entry["reason"] = toUtf8(*finding.reason);
  return entry;
}

std::string assistKind(const std::string& actionID) {
  return "assist:" + (actionID.rfind("pin:", 0) == 0 ? std::string("prompt") : actionID);
}

std::vector<Rect> sentenceLines(std::vector<Rect> words, const Rect& visible) {
  words.erase(std::remove_if(words.begin(), words.end(), [](const Rect& r) { return !finite(r); }), words.end());
  std::stable_sort(words.begin(), words.end(), [](const Rect& a, const Rect& b) {
    if (midY(a) != midY(b)) return midY(a) < midY(b);
    return a.x < b.x;
  });
  std::vector<Rect> lines;
  for (const auto& word : words) {
    if (!lines.empty()) {
      Rect& last = lines.back();
      if (std::min(last.height, word.height) / 2 > std::fabs(midY(last) - midY(word))) {
        last = unite(last, word);
        continue;
      }
    }
    lines.push_back(word);
  }
  return clipToFrame(lines, visible);
}

std::optional<NorvTextRange> findSentence(std::u16string_view text, NorvTextRange range, std::u16string_view sentence) {
  const auto length = static_cast<std::int64_t>(text.size());
  if (range.location >= 0 && range.length >= 0 && range.end() <= length &&
      canonicallyEqual(text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length)),
                       sentence))
    return range;
  auto found = text.find(sentence);
  if (sentence.empty() || found == std::u16string_view::npos) return std::nullopt;
  return NorvTextRange{static_cast<std::int64_t>(found), static_cast<std::int64_t>(sentence.size())};
}

}  // namespace norv::livecheck
