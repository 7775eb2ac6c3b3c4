// The word diff: tokens, the shortest edit script, hunks, grammar findings and web patches.
#include "livecheck/live_diff.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_map>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include "core/break_iterators.h"
#include "core/text.h"

namespace norv::NorvLiveDiff {

namespace {

char32_t firstScalar(std::u16string_view s) {
  if (s.empty()) return 0;
  std::size_t i = 0;
  UChar32 c;
  U16_NEXT(s.data(), i, s.size(), c);
  return static_cast<char32_t>(c);
}

// Boundaries of the user-perceived characters of `text`: 0, ..., text.size().
std::vector<std::size_t> characterBounds(std::u16string_view text) {
  std::vector<std::size_t> bounds;
  // At most one boundary per code unit; reserving avoids copies, and untouched pages cost nothing.
  bounds.reserve(text.size() + 1);
  bounds.push_back(0);
  if (text.empty()) return bounds;
  icu::BreakIterator* iterator = threadBreakIterator(BreakKind::Character);
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = iterator ? utext_openUChars(nullptr, text.data(), static_cast<int64_t>(text.size()), &status) : nullptr;
  if (ut && U_SUCCESS(status)) iterator->setText(ut, status);
  if (ut && U_SUCCESS(status)) {
    for (int32_t p = iterator->next(); p != icu::BreakIterator::DONE; p = iterator->next())
      bounds.push_back(static_cast<std::size_t>(p));
    utext_close(ut);
  } else {
    if (ut) utext_close(ut);
    // No break data: one code point per character.
    for (std::size_t i = 0; i < text.size();) {
      U16_FWD_1(text.data(), i, text.size());
      bounds.push_back(i);
    }
  }
  if (bounds.back() != text.size()) bounds.push_back(text.size());
  return bounds;
}

bool isWhitespaceChar(std::u16string_view character) { return isWhitespaceOrNewline(firstScalar(character)); }

bool isWordChar(std::u16string_view character) {
  char32_t c = firstScalar(character);
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE) return true;
  return character == u"'" || character == u"\u2019";
}

// Every character of `s` starts with a horizontal white-space scalar (Zs or tab); combining marks
// after a space keep it a space character.
bool isHorizontalWhitespaceOnly(std::u16string_view s) {
  auto bounds = characterBounds(s);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
    if (!isWhitespace(firstScalar(s.substr(bounds[i], bounds[i + 1] - bounds[i])))) return false;
  return true;
}

// Tokens as ids of their canonical (NFD) forms, so the search compares integers.
class Interner {
 public:
  Interner() {
    UErrorCode status = U_ZERO_ERROR;
    nfd_ = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd_ = nullptr;
  }
  std::int32_t id(std::u16string_view token) {
    std::u16string_view key = token;
    // Below U+00C0 nothing decomposes.
    if (nfd_ && !std::all_of(token.begin(), token.end(), [](char16_t c) { return c < 0xC0; })) {
      UErrorCode st = U_ZERO_ERROR;
      icu::UnicodeString normal =
          nfd_->normalize(icu::UnicodeString(false, token.data(), static_cast<int32_t>(token.size())), st);
      if (U_SUCCESS(st)) {
        normalized_.emplace_back(normal.getBuffer(), static_cast<std::size_t>(normal.length()));
        key = normalized_.back();
      }
    }
    return ids_.emplace(key, static_cast<std::int32_t>(ids_.size())).first->second;
  }

 private:
  const icu::Normalizer2* nfd_ = nullptr;
  std::deque<std::u16string> normalized_;  // keys that are not views of the caller's text
  std::unordered_map<std::u16string_view, std::int32_t> ids_;
};

struct Flags {
  std::vector<char> removed, inserted;
};

// Half-open index ranges: old tokens [oldStart, oldEnd) become new tokens [newStart, newEnd).
struct Hunk {
  std::int64_t oldStart = 0, oldEnd = 0, newStart = 0, newEnd = 0;
};

// Greedy forward search for the shortest edit script, keeping each round's furthest-x values for
// the walk back. Rows are stored at their 2d+1 width, every other diagonal: d+1 values for round d.
// Past `maxEdits` edit steps every token counts as replaced.
Flags diff(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
           std::optional<std::int64_t> maxEdits) {
  const auto n = static_cast<std::int64_t>(a.size());
  const auto m = static_cast<std::int64_t>(b.size());
  Flags flags{std::vector<char>(static_cast<std::size_t>(n), 0), std::vector<char>(static_cast<std::size_t>(m), 0)};
  auto whole = [&] {
    std::fill(flags.removed.begin(), flags.removed.end(), 1);
    std::fill(flags.inserted.begin(), flags.inserted.end(), 1);
    return flags;
  };
  if (n + m >= std::numeric_limits<std::int32_t>::max() / 2) return whole();

  const std::int64_t maxD = maxEdits ? std::clamp<std::int64_t>(*maxEdits, 0, n + m) : n + m;
  const std::int64_t off = maxD + 1;
  std::vector<std::int32_t> v(static_cast<std::size_t>(2 * maxD + 3), 0);
  // Row d starts at d*(d+1)/2. Reserved whole: untouched pages cost nothing, and growing by copies
  // would touch twice the memory.
  std::vector<std::int32_t> trace;
  trace.reserve(static_cast<std::size_t>((maxD + 1) * (maxD + 2) / 2));
  auto V = [&](std::int64_t k) -> std::int32_t& { return v[static_cast<std::size_t>(k + off)]; };
  std::int64_t found = -1;
  for (std::int64_t d = 0; d <= maxD && found < 0; ++d) {
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x = (k == -d || (k != d && V(k - 1) < V(k + 1))) ? V(k + 1) : V(k - 1) + 1;
      std::int64_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
      V(k) = static_cast<std::int32_t>(x);
      if (x >= n && y >= m) found = d;
    }
    for (std::int64_t k = -d; k <= d; k += 2) trace.push_back(V(k));
  }
  if (found < 0) return whole();

  auto row = [&](std::int64_t d, std::int64_t k) {
    return static_cast<std::int64_t>(trace[static_cast<std::size_t>(d * (d + 1) / 2 + (k + d) / 2)]);
  };
  std::int64_t x = n, y = m;
  for (std::int64_t d = found; d >= 1; --d) {
    std::int64_t k = x - y;
    bool down = k == -d || (k != d && row(d - 1, k - 1) < row(d - 1, k + 1));
    std::int64_t prevK = down ? k + 1 : k - 1;
    std::int64_t prevX = row(d - 1, prevK);
    std::int64_t prevY = prevX - prevK;
    if (down) flags.inserted[static_cast<std::size_t>(prevY)] = 1;
    else flags.removed[static_cast<std::size_t>(prevX)] = 1;
    x = prevX;
    y = prevY;
  }
  return flags;
}

// Whether ascending queries are in an ascending index list, in one pass over it.
class Member {
 public:
  explicit Member(const std::vector<std::int64_t>& list) : list_(list) {}
  bool operator()(std::int64_t index) {
    while (next_ < list_.size() && list_[next_] < index) ++next_;
    return next_ < list_.size() && list_[next_] == index;
  }

 private:
  const std::vector<std::int64_t>& list_;
  std::size_t next_ = 0;
};

// The replaced runs of a difference, in order.
std::vector<Hunk> hunks(const Changes& c, std::int64_t n, std::int64_t m) {
  Member removed(c.removed), inserted(c.inserted);
  std::vector<Hunk> out;
  std::int64_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && !removed(i) && !inserted(j)) {
      ++i, ++j;
      continue;
    }
    const std::int64_t si = i, sj = j;
    for (bool moved = true; moved;) {
      moved = false;
      while (i < n && removed(i)) ++i, moved = true;
      while (j < m && inserted(j)) ++j, moved = true;
    }
    if (i == si && j == sj) break;
    out.push_back({si, i, sj, j});
  }
  return out;
}

std::int64_t count(const Tokens& tokens) { return static_cast<std::int64_t>(tokens.size()); }

// The offset table: where each token starts, then the total length.
std::vector<std::int64_t> offsets(const Tokens& tokens) {
  std::vector<std::int64_t> out{0};
  out.reserve(tokens.size() + 1);
  for (const auto& t : tokens) out.push_back(out.back() + static_cast<std::int64_t>(t.size()));
  return out;
}

// Tokens [from, to) are adjacent in their text: one view over them.
std::u16string_view span(const Tokens& tokens, std::int64_t from, std::int64_t to) {
  if (from >= to) return {};
  const std::u16string_view first = tokens[static_cast<std::size_t>(from)];
  const std::u16string_view last = tokens[static_cast<std::size_t>(to - 1)];
  return {first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data())};
}

std::u16string joined(const Tokens& tokens, std::int64_t from, std::int64_t to) {
  return std::u16string(span(tokens, from, to));
}

}  // namespace

bool isWhitespaceOnly(std::u16string_view token) {
  if (token.empty()) return true;
  if (!isWhitespaceOrNewline(firstScalar(token))) return false;
  if (std::all_of(token.begin(), token.end(), [](char16_t c) { return isWhitespaceOrNewline(c); })) return true;
  auto bounds = characterBounds(token);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
    if (!isWhitespaceChar(token.substr(bounds[i], bounds[i + 1] - bounds[i]))) return false;
  return true;
}

Tokens tokens(std::u16string_view text) {
  Tokens out;
  const auto bounds = characterBounds(text);
  std::size_t from = 0;
  bool isWord = false;  // undecided while no token has begun: the first character always starts one
  bool isSpace = false;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    std::u16string_view c = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
    bool word = isWordChar(c), space = !word && isWhitespaceChar(c);
    if (i > 0 && ((word && isWord) || (space && isSpace))) continue;
    if (i > 0) out.emplace_back(text.substr(from, bounds[i] - from));
    from = bounds[i];
    isWord = word;
    isSpace = space;
  }
  if (!text.empty()) out.emplace_back(text.substr(from));
  return out;
}

Changes changes(const Tokens& oldTokens, const Tokens& newTokens, std::optional<std::int64_t> maxEdits) {
  Interner interner;
  std::vector<std::int32_t> a, b;
  a.reserve(oldTokens.size());
  b.reserve(newTokens.size());
  for (const auto& t : oldTokens) a.push_back(interner.id(t));
  for (const auto& t : newTokens) b.push_back(interner.id(t));
  Flags f = diff(a, b, maxEdits);
  Changes c;
  for (std::size_t i = 0; i < f.removed.size(); ++i)
    if (f.removed[i]) c.removed.push_back(static_cast<std::int64_t>(i));
  for (std::size_t j = 0; j < f.inserted.size(); ++j)
    if (f.inserted[j]) c.inserted.push_back(static_cast<std::int64_t>(j));
  return c;
}

std::vector<NorvLiveFinding> findings(std::u16string_view original, std::u16string_view corrected) {
  const std::u16string answer = trimWhitespaceAndNewlines(corrected);
  if (answer.empty() || canonicallyEqual(answer, original)) return {};
  const auto l0 = static_cast<std::int64_t>(original.size());
  const auto l1 = static_cast<std::int64_t>(answer.size());
  if (l1 < l0 / 2 || l1 > (3 * l0) / 2 + 8) return {};

  const auto oldTokens = tokens(original);
  const auto newTokens = tokens(answer);
  // Exact, without the edit bound: a sentence sent to the model is at most 600 units and its answer
  // at most 908 after the length test above, so the search stays small; a bound would turn an answer
  // that the limits below accept into no finding at all.
  const Changes c = changes(oldTokens, newTokens);
  const std::int64_t n = count(oldTokens);
  std::vector<char> space(static_cast<std::size_t>(n));
  std::int64_t words = 0, removedWords = 0, insertedWords = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    space[static_cast<std::size_t>(i)] = isWhitespaceOnly(oldTokens[static_cast<std::size_t>(i)]);
    if (!space[static_cast<std::size_t>(i)]) words += 1;
  }
  for (std::int64_t i : c.removed)
    if (!space[static_cast<std::size_t>(i)]) removedWords += 1;
  for (std::int64_t j : c.inserted)
    if (!isWhitespaceOnly(newTokens[static_cast<std::size_t>(j)])) insertedWords += 1;
  const auto changed = static_cast<double>(std::max(removedWords, insertedWords));
  if (words <= 0 || changed > std::max(3.0, static_cast<double>(words) * maxChangedFraction)) return {};

  const auto hs = hunks(c, n, count(newTokens));
  if (static_cast<std::int64_t>(hs.size()) > maxHunks) return {};

  const auto offset = offsets(oldTokens);
  auto isSpace = [&](std::int64_t i) { return space[static_cast<std::size_t>(i)] != 0; };
  std::vector<NorvLiveFinding> out;
  for (const Hunk& h : hs) {
    std::u16string r = joined(newTokens, h.newStart, h.newEnd);
    if (isHorizontalWhitespaceOnly(span(oldTokens, h.oldStart, h.oldEnd)) && isHorizontalWhitespaceOnly(r)) continue;
    std::int64_t start = h.oldStart, end = h.oldEnd;
    if (h.oldStart == h.oldEnd) {
      std::int64_t k = h.oldStart - 1;
      while (k >= 0 && isSpace(k)) --k;
      if (k >= 0) {
        r = joined(oldTokens, k, h.oldStart) + r;
        start = k;
      } else {
        std::int64_t d = h.oldEnd;
        while (d < n && isSpace(d)) ++d;
        if (d >= n) continue;
        r += span(oldTokens, h.oldEnd, d + 1);
        end = d + 1;
      }
    }
    while (start < end && isSpace(start) && !r.empty() && isWhitespaceOrNewline(firstScalar(r))) {
      r.erase(0, characterBounds(r)[1]);
      ++start;
    }
    if (start >= end) continue;
    std::u16string o = joined(oldTokens, start, end);
    if (canonicallyEqual(o, r)) continue;
    NorvLiveFinding finding;
    finding.start = offset[static_cast<std::size_t>(start)];
    finding.end = offset[static_cast<std::size_t>(end)];
    finding.original = std::move(o);
    finding.suggestions = {std::move(r)};
    finding.kind = "grammar";
    out.push_back(std::move(finding));
  }
  return out;
}

std::vector<NorvTextEdit> patches(std::u16string_view original, std::u16string_view corrected,
                                  const std::vector<NorvTextEdit>& edits) {
  const auto length = static_cast<std::int64_t>(original.size());
  if (length < 1) return {};
  const std::vector<NorvTextEdit> whole{{0, length, std::u16string(corrected)}};
  if (edits.empty() || static_cast<std::int64_t>(edits.size()) > maxPatches) return whole;
  // Edits come from the host too: a range outside the original falls back before anything is
  // applied. Ranges inside it apply safely from the end, whatever their order.
  for (const auto& e : edits)
    if (e.start < 0 || e.end < e.start || e.end > length) return whole;
  if (NorvInPlaceEdit::apply(edits, original) != corrected) return whole;

  std::vector<NorvTextEdit> sorted = edits;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x.start > y.start; });
  const auto bounds = characterBounds(original);
  // The character holding code unit `unit`: [bounds[i], bounds[i+1]).
  auto characterAt = [&](std::int64_t unit) {
    auto it = std::upper_bound(bounds.begin(), bounds.end(), static_cast<std::size_t>(unit));
    std::size_t i = static_cast<std::size_t>(it - bounds.begin()) - 1;
    return std::pair<std::int64_t, std::int64_t>(static_cast<std::int64_t>(bounds[i]),
                                                 static_cast<std::int64_t>(bounds[i + 1]));
  };
  std::vector<NorvTextEdit> out;
  std::int64_t previousStart = std::numeric_limits<std::int64_t>::max();
  for (auto& e : sorted) {
    NorvTextEdit patch = e;
    if (e.start == e.end) {
      const std::int64_t p = e.start;
      if (p >= 1) {
        auto [from, to] = characterAt(p - 1);
        // Only the part of the character before p is retyped: p may fall inside a character when the
        // host's edits split one, and the part after p stays in the field.
        patch = {from, p, std::u16string(original.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(p - from))) + e.text};
        (void)to;
      } else {
        auto [from, to] = characterAt(0);
        patch = {0, to, e.text + std::u16string(original.substr(0, static_cast<std::size_t>(to)))};
        (void)from;
      }
    }
    if (patch.end > previousStart) return whole;
    previousStart = patch.start;
    out.push_back(std::move(patch));
  }
  return out;
}

std::vector<NorvTextEdit> edits(std::u16string_view original, std::u16string_view corrected) {
  const auto oldTokens = tokens(original);
  const auto newTokens = tokens(corrected);
  const auto offset = offsets(oldTokens);
  std::vector<NorvTextEdit> out;
  for (const Hunk& h : hunks(changes(oldTokens, newTokens, maxEditDistance), count(oldTokens), count(newTokens)))
    out.push_back({offset[static_cast<std::size_t>(h.oldStart)], offset[static_cast<std::size_t>(h.oldEnd)],
                   joined(newTokens, h.newStart, h.newEnd)});
  return out;
}

std::vector<NorvTextRange> changedRanges(std::u16string_view original, std::u16string_view corrected) {
  const auto newTokens = tokens(corrected);
  const auto offset = offsets(newTokens);
  std::vector<NorvTextRange> out;
  for (std::int64_t j : changes(tokens(original), newTokens, maxEditDistance).inserted) {
    if (isWhitespaceOnly(newTokens[static_cast<std::size_t>(j)])) continue;
    const std::int64_t from = offset[static_cast<std::size_t>(j)];
    const std::int64_t to = offset[static_cast<std::size_t>(j + 1)];
    if (!out.empty() && isWhitespaceOnly(corrected.substr(static_cast<std::size_t>(out.back().end()),
                                                          static_cast<std::size_t>(from - out.back().end())))) {
      out.back().length = to - out.back().location;
    } else {
      out.push_back({from, to - from});
    }
  }
  return out;
}

}  // namespace norv::NorvLiveDiff
