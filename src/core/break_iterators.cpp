#include "core/break_iterators.h"

#include <memory>

#include <unicode/locid.h>
#include <unicode/utext.h>

namespace norv {

icu::BreakIterator* threadBreakIterator(BreakKind kind) {
  thread_local std::unique_ptr<icu::BreakIterator> iterators[4];
  auto& slot = iterators[static_cast<int>(kind)];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale& root = icu::Locale::getRoot();
    switch (kind) {
      case BreakKind::Character: slot.reset(icu::BreakIterator::createCharacterInstance(root, status)); break;
      case BreakKind::Word: slot.reset(icu::BreakIterator::createWordInstance(root, status)); break;
      case BreakKind::Sentence: slot.reset(icu::BreakIterator::createSentenceInstance(root, status)); break;
      case BreakKind::Line: slot.reset(icu::BreakIterator::createLineInstance(root, status)); break;
    }
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

void detachBreakIterator(icu::BreakIterator& iterator) {
  static const char16_t empty[1] = {0};
  UText none = UTEXT_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  utext_openUChars(&none, empty, 0, &status);
  iterator.setText(&none, status);
  utext_close(&none);
}

}  // namespace norv
