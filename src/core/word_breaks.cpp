#include "core/word_breaks.h"

#include <array>
#include <climits>

#include <unicode/brkiter.h>
#include <unicode/ubrk.h>

#include "core/break_iterators.h"
#include "core/text.h"

namespace norv {

namespace {

// The word-break classes of ASCII characters under ICU's root rules. ICU counts "@" among the
// letters ("user@host" is one word) and leaves ":" out of the word-inner marks.
enum class Ascii : std::uint8_t { Other, Letter, Digit, MidNumLet, MidNum, Connector };

constexpr std::array<Ascii, 128> asciiClasses = [] {
  std::array<Ascii, 128> classes{};
  for (char c = 'a'; c <= 'z'; ++c) classes[static_cast<unsigned char>(c)] = Ascii::Letter;
  for (char c = 'A'; c <= 'Z'; ++c) classes[static_cast<unsigned char>(c)] = Ascii::Letter;
  for (char c = '0'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = Ascii::Digit;
  classes['@'] = Ascii::Letter;
  classes['.'] = Ascii::MidNumLet;
  classes['\''] = Ascii::MidNumLet;
  classes[','] = Ascii::MidNum;
  classes[';'] = Ascii::MidNum;
  classes['_'] = Ascii::Connector;
  return classes;
}();

// Any other character counts as Other here: a segment next to one is checked by ICU anyway.
Ascii asciiClass(char16_t c) { return c < 0x80 ? asciiClasses[c] : Ascii::Other; }

// Letters, digits and "_" join one another in any order.
bool joinsAny(char16_t c) {
  if (c >= 0x80) return false;
  const Ascii a = asciiClasses[c];
  return a == Ascii::Letter || a == Ascii::Digit || a == Ascii::Connector;
}

bool isAsciiSpace(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isSpaceUnit(char16_t c) {
  if (c < 0x80) return isAsciiSpace(c);
  // Every White_Space code point is in the BMP, so a surrogate is never white space.
  return !(c >= 0xD800 && c <= 0xDFFF) && isWhitespaceOrNewline(c);
}

// The end of the piece of non-space characters starting at `begin`, and whether it is all ASCII.
std::size_t pieceEnd(std::u16string_view text, std::size_t begin, bool& ascii) {
  ascii = true;
  std::size_t end = begin;
  for (; end < text.size(); ++end) {
    const char16_t c = text[end];
    if (c < 0x80) {
      if (isAsciiSpace(c)) break;
    } else {
      if (isSpaceUnit(c)) break;
      ascii = false;
    }
  }
  return end;
}

// The segment of ASCII text that starts at `begin`: its end, and its kind when it is a word.
// Letters, digits and "_" join in any order; "." and "'" join letters on both sides; ".", "'", ","
// and ";" join digits on both sides.
std::size_t asciiSegment(std::u16string_view text, std::size_t begin, std::optional<WordKind>& kind) {
  const std::size_t end = text.size();
  if (!joinsAny(text[begin])) {
    kind.reset();
    return begin + 1;
  }
  std::size_t i = begin + 1;
  while (true) {
    while (i < end && joinsAny(text[i])) ++i;
    if (i + 1 >= end) break;
    const Ascii mid = asciiClass(text[i]);
    if (mid != Ascii::MidNumLet && mid != Ascii::MidNum) break;
    const Ascii last = asciiClass(text[i - 1]);
    const Ascii after = asciiClass(text[i + 1]);
    if ((last == Ascii::Letter && mid == Ascii::MidNumLet && after == Ascii::Letter) ||
        (last == Ascii::Digit && after == Ascii::Digit)) {
      i += 2;
      continue;
    }
    break;
  }
  // The kind is that of the rule joining the last two characters: a digit last, or a digit and "_",
  // make a number; a single "_" is no word.
  const Ascii last = asciiClass(text[i - 1]);
  if (last == Ascii::Connector && i - begin == 1) kind.reset();
  else if (last == Ascii::Digit || (last == Ascii::Connector && asciiClass(text[i - 2]) == Ascii::Digit))
    kind = WordKind::Number;
  else kind = WordKind::Letters;
  return i;
}

}  // namespace

WordScanner::WordScanner(std::u16string_view text, std::size_t from, Mode mode)
    : text_(text), from_(from), icuOnly_(mode == Mode::IcuOnly) {
  if (from_ >= text_.size()) {
    pos_ = text_.size();
    return;
  }
  skipBefore_ = from_;
  if (icuOnly_) {
    startIcu(0, text_.size());
    pos_ = text_.size();
    return;
  }
  // Back to the start of the piece holding `from`: a piece is always cut from its start.
  pos_ = from_;
  while (pos_ > 0 && !isSpaceUnit(text_[pos_ - 1])) --pos_;
  pieceStart_ = pos_;
}

WordScanner::~WordScanner() {
  if (icu_) stopIcu();
  utext_close(&utext_);
}

bool WordScanner::startIcu(std::size_t begin, std::size_t end) {
  // ICU's iterators address a text with 32-bit offsets; no field comes near that.
  if (end - begin > INT32_MAX) return false;
  icu::BreakIterator* words = threadBreakIterator(BreakKind::Word);
  if (!words) return false;
  UErrorCode status = U_ZERO_ERROR;
  utext_openUChars(&utext_, text_.data() + begin, static_cast<std::int64_t>(end - begin), &status);
  if (U_FAILURE(status)) return false;
  words->setText(&utext_, status);
  if (U_FAILURE(status)) return false;
  icu_ = words;
  spanBegin_ = begin;
  spanEnd_ = end;
  icuStart_ = icu_->first();
  return true;
}

void WordScanner::stopIcu() {
  detachBreakIterator(*icu_);
  icu_ = nullptr;
}

std::optional<WordSpan> WordScanner::nextFromIcu() {
  const std::int32_t end = icu_->next();
  if (end == icu::BreakIterator::DONE) {
    stopIcu();
    return std::nullopt;
  }
  const std::int32_t start = icuStart_;
  icuStart_ = end;
  const std::int32_t rule = icu_->getRuleStatus();
  WordKind kind;
  if (rule >= UBRK_WORD_LETTER && rule < UBRK_WORD_LETTER_LIMIT) kind = WordKind::Letters;
  else if (rule >= UBRK_WORD_NUMBER && rule < UBRK_WORD_NUMBER_LIMIT) kind = WordKind::Number;
  else return std::nullopt;
  const std::size_t begin = spanBegin_ + static_cast<std::size_t>(start);
  if (begin < skipBefore_) return std::nullopt;
  return WordSpan{begin, spanBegin_ + static_cast<std::size_t>(end), kind};
}

std::optional<WordSpan> WordScanner::next() {
  const std::size_t size = text_.size();
  while (true) {
    if (icu_) {
      if (std::optional<WordSpan> word = nextFromIcu()) return word;
      if (!icu_) pos_ = std::max(pos_, spanEnd_);
      continue;
    }
    if (pos_ >= size) return std::nullopt;
    const char16_t c = text_[pos_];
    if (c < 0x80 ? isAsciiSpace(c) : isSpaceUnit(c)) {
      pieceStart_ = ++pos_;
      continue;
    }
    // One pass over ASCII text: a segment is final once the two units after it are ASCII (or white
    // space follows it), since ICU's rules look two characters ahead and a combining mark or a
    // format character would attach to the one before it.
    if (c < 0x80) {
      std::optional<WordKind> kind;
      const std::size_t end = asciiSegment(text_, pos_, kind);
      const bool final = end >= size || isAsciiSpace(text_[end]) ||
                         (text_[end] < 0x80 && (end + 1 >= size || text_[end + 1] < 0x80));
      if (final) {
        const std::size_t begin = pos_;
        pos_ = end;
        if (kind && begin >= from_) return WordSpan{begin, end, *kind};
        continue;
      }
    }
    startIcuAtPiece();
  }
}

// The piece at pos_ holds other characters: ICU cuts it from its start, and the words before pos_,
// already given, are skipped. Pieces with other characters that follow one another across ASCII
// space go to ICU as one span, so that text in another script costs one iterator set-up per run,
// not per word. A break always falls on both sides of ASCII space, so the span's own words are the
// text's.
void WordScanner::startIcuAtPiece() {
  const std::size_t size = text_.size();
  bool ascii = true;
  std::size_t end = pieceEnd(text_, pos_, ascii);
  while (true) {
    std::size_t next = end;
    while (next < size && text_[next] < 0x80 && isAsciiSpace(text_[next])) ++next;
    if (next == end || next >= size || isSpaceUnit(text_[next])) break;
    bool nextAscii = true;
    const std::size_t nextEnd = pieceEnd(text_, next, nextAscii);
    if (nextAscii) break;
    end = nextEnd;
  }
  skipBefore_ = std::max(from_, pos_);
  if (!startIcu(pieceStart_, end)) pos_ = end;
}

std::vector<WordSpan> wordSpans(std::u16string_view text, WordScanner::Mode mode) {
  std::vector<WordSpan> spans;
  WordScanner scanner(text, 0, mode);
  while (std::optional<WordSpan> word = scanner.next()) spans.push_back(*word);
  return spans;
}

}  // namespace norv
