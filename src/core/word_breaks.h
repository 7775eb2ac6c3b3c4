#pragma once
// The words of UTF-16 text, cut by ICU's word rules (root locale), with a fast path for ASCII.
// White space (every Unicode White_Space character) always separates words: the text is cut into
// pieces between runs of it; a piece of ASCII only is cut by the same rules as ICU's in a few
// comparisons per character, and consecutive pieces holding other characters go to ICU together.
// ICU itself keeps a word across U+202F (its rules count that space as a connector), so a word here
// never crosses a narrow no-break space where ICU's own iterator would.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace norv {

enum class WordKind { Letters, Number };

struct WordSpan {
  std::size_t begin = 0;
  std::size_t end = 0;  // exclusive
  WordKind kind = WordKind::Letters;
  bool operator==(const WordSpan&) const = default;
};

// Walks the words of `text` that begin at or after `from`, in order: the segments ICU gives the
// status of letters or of a number (kana and ideographs are left out, as are punctuation and space).
// Uses this thread's ICU word iterator while it lives, so a thread runs one scanner at a time.
class WordScanner {
 public:
  enum class Mode {
    Mixed,    // the ASCII fast path where it applies, ICU for the rest
    IcuOnly,  // ICU over the whole text, as a reference for the fast path
  };
  explicit WordScanner(std::u16string_view text, std::size_t from = 0, Mode mode = Mode::Mixed);
  ~WordScanner();
  WordScanner(const WordScanner&) = delete;
  WordScanner& operator=(const WordScanner&) = delete;

  std::optional<WordSpan> next();

 private:
  std::optional<WordSpan> nextFromIcu();
  void startIcuAtPiece();
  bool startIcu(std::size_t begin, std::size_t end);
  void stopIcu();

  std::u16string_view text_;
  std::size_t from_;
  std::size_t pos_ = 0;         // where the scan goes on outside an ICU span
  std::size_t pieceStart_ = 0;  // start of the piece (text between white space) holding pos_
  std::size_t skipBefore_ = 0;  // words that begin before this were given already, or before `from`
  bool icuOnly_;
  icu::BreakIterator* icu_ = nullptr;  // set while an ICU span is walked
  UText utext_ = UTEXT_INITIALIZER;
  std::size_t spanBegin_ = 0;
  std::size_t spanEnd_ = 0;
  std::int32_t icuStart_ = 0;
};

// Every word of `text`, for tests and callers that want them all.
std::vector<WordSpan> wordSpans(std::u16string_view text, WordScanner::Mode mode = WordScanner::Mode::Mixed);

}  // namespace norv
