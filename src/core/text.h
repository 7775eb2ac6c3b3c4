#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace norv {

// Invalid UTF-8 -> one U+FFFD per maximal subpart (the ICU/WHATWG practice).
std::string sanitizeUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

std::u16string toUtf16(std::string_view utf8);   // invalid bytes -> U+FFFD
std::string toUtf8(std::u16string_view utf16);   // lone surrogates -> U+FFFD

// [start, end) with an edge that falls between the two halves of a surrogate pair moved out to take
// the whole character (start down, end up). Edges past the text are left as they are.
std::pair<std::size_t, std::size_t> wholeCharacterRange(std::u16string_view text, std::size_t start, std::size_t end);

// Unicode White_Space.
bool isWhitespaceOrNewline(char32_t c);
// White_Space without the line breaks (LF, VT, FF, CR, U+0085, U+2028, U+2029): Zs plus tab.
bool isWhitespace(char32_t c);

std::string trimWhitespaceAndNewlines(std::string_view utf8);
std::u16string trimWhitespaceAndNewlines(std::u16string_view s);

// Text for one line: each line break (CR LF as one) and each tab becomes one space.
std::u16string oneLine(std::u16string_view s);

// Full Unicode case mapping, root locale. Invalid bytes become U+FFFD.
std::string toLowerUnicode(std::string_view utf8);
std::string toUpperUnicode(std::string_view utf8);

bool isLetter(char32_t c);  // general category L*

bool canonicallyEqual(std::u16string_view a, std::u16string_view b);

// Unicode normalization forms C (composed) and D (decomposed); the text unchanged when the
// normalization data is missing.
enum class NormalForm { C, D };
std::u16string toNormalForm(std::u16string_view text, NormalForm form);

// Shortest round-trip decimal in the wire's notation (see writeJson).
std::string formatShortestDouble(double v);

// 8 lower-case hex digits (FNV-1a 32): names a text in a log line without showing it.
std::string shortHash(std::string_view data);

// C0 controls and DEL -> "\n", "\r", "\t" or "\xNN"; U+0085/2028/2029 -> "\u0085" etc.;
// invalid bytes -> U+FFFD. The result never spans lines.
std::string escapeControlChars(std::string_view utf8);

// The candidate nearest to `word` by edit distance (ASCII letters compared without case), when it is
// near enough to be a slip of the keyboard: at most 2 edits, and fewer than half of `word`'s length.
// Empty when none is.
std::string nearestWord(std::string_view word, std::initializer_list<std::string_view> candidates);

}  // namespace norv
