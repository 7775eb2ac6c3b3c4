#pragma once
// Reusable ICU break iterators: building one loads its rules, so each thread keeps one per kind.
#include <unicode/brkiter.h>

namespace norv {

enum class BreakKind { Character, Word, Sentence, Line };

// This thread's iterator of that kind (root locale); null when ICU has no break data.
icu::BreakIterator* threadBreakIterator(BreakKind kind);

// Points `iterator` at an empty text, so that it never keeps a pointer into a caller's string.
void detachBreakIterator(icu::BreakIterator& iterator);

}  // namespace norv
