#include "livecheck/sentence_split.h"

#include <climits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "core/break_iterators.h"
#include "core/link_scanner.h"
#include "core/text.h"

namespace norv::livecheck {

void appendSentence(std::optional<std::u16string_view> piece, std::int64_t pieceLocation,
                    std::vector<NorvLiveSentence>& sentences) {
  if (!piece) return;
  std::u16string trimmed = trimWhitespaceAndNewlines(*piece);
  if (trimmed.empty()) return;
  const std::size_t found = piece->find(trimmed);
  const auto offset = static_cast<std::int64_t>(found == std::u16string_view::npos ? 0 : found);
  const auto length = static_cast<std::int64_t>(trimmed.size());
  sentences.push_back({{pieceLocation + offset, length}, std::move(trimmed)});
}

std::vector<NorvLiveSentence> sentenceRanges(std::u16string_view text) {
  std::vector<NorvLiveSentence> sentences;
  if (text.empty()) return sentences;
  icu::BreakIterator* breaks = threadBreakIterator(BreakKind::Sentence);
  // ICU's iterators address a text with 32-bit offsets; no field comes near that.
  if (!breaks || text.size() > INT32_MAX) {
    appendSentence(text, 0, sentences);
    return sentences;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;  // on the stack: no allocation per call
  utext_openUChars(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    utext_close(&utext);
    appendSentence(text, 0, sentences);
    return sentences;
  }
  breaks->setText(&utext, status);
  // Links and e-mail addresses are found in the whole text first: the sentence rules would end a
  // sentence at the "?" or "!" inside one ("faq?q=x", "#!/page"), and each half would be spelled alone.
  const std::vector<LinkSpan> links = findLinks(linkScanBytes(text));
  auto link = links.begin();
  std::int32_t start = breaks->first();
  for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
    while (link != links.end() && link->end <= static_cast<std::size_t>(end)) ++link;
    if (link != links.end() && link->begin < static_cast<std::size_t>(end)) continue;  // inside a link
    appendSentence(text.substr(start, end - start), start, sentences);
    start = end;
  }
  detachBreakIterator(*breaks);
  utext_close(&utext);
  return sentences;
}

std::size_t wordCount(std::u16string_view text) {
  std::size_t words = 0;
  bool inWord = false;
  for (char16_t unit : text) {
    // Every White_Space code point is in the BMP, so a surrogate is never white space.
    const bool space = !(unit >= 0xD800 && unit <= 0xDFFF) && isWhitespaceOrNewline(unit);
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return words;
}

}  // namespace norv::livecheck
