// The word diff: tokens, the shortest edit script, hunks, grammar findings and web patches.
#include "livecheck/live_diff.h"

#include "core/break_iterators.h"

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

// A token list as spans of its text: token i is [offsets[i], offsets[i+1]), so the offsets are the
// offset table too. `space` marks the whitespace runs, exactly the whitespace-only tokens.
struct Tokenized {
  std::u16string_view text;
  std::vector<std::int64_t> offsets{0};
  std::vector<char> space;
  std::int64_t count() const { return static_cast<std::int64_t>(space.size()); }
  std::u16string_view span(std::int64_t from, std::int64_t to) const {
    auto a = static_cast<std::size_t>(offsets[static_cast<std::size_t>(from)]);
    auto b = static_cast<std::size_t>(offsets[static_cast<std::size_t>(to)]);
    return text.substr(a, b - a);
  }
  std::u16string_view at(std::int64_t i) const { return span(i, i + 1); }
};

Tokenized tokenize(std::u16string_view text) {
  Tokenized t;
  t.text = text;
  auto bounds = characterBounds(text);
  bool open = false;    // a token has begun
  bool isWord = false;  // undecided while no token has begun: the first character always starts one
  bool isSpace = false;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    std::u16string_view c = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
    bool word = isWordChar(c), space = !word && isWhitespaceChar(c);
    if (open && ((word && isWord) || (space && isSpace))) continue;
    if (open) t.offsets.push_back(static_cast<std::int64_t>(bounds[i]));
    t.space.push_back(space);
    open = true;
    isWord = word;
    isSpace = space;
  }
  if (open) t.offsets.push_back(static_cast<std::int64_t>(text.size()));
  return t;
}

std::u16string joined(const Tokenized& t, std::int64_t from, std::int64_t to) { return std::u16string(t.span(from, to)); }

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

// Greedy forward search for the shortest edit script, keeping each round's furthest-x values for
// the walk back. Rows are stored at their 2d+1 width, every other diagonal: d+1 values for round d.
Flags diff(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
  const auto n = static_cast<std::int64_t>(a.size());
  const auto m = static_cast<std::int64_t>(b.size());
  Flags flags{std::vector<char>(static_cast<std::size_t>(n), 0), std::vector<char>(static_cast<std::size_t>(m), 0)};
  auto whole = [&] {
    std::fill(flags.removed.begin(), flags.removed.end(), 1);
    std::fill(flags.inserted.begin(), flags.inserted.end(), 1);
    return flags;
  };
  if (n + m >= std::numeric_limits<std::int32_t>::max() / 2) return whole();

  const std::int64_t maxD = std::min(n + m, maxEditDistance);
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

Flags diff(const Tokenized& oldTokens, const Tokenized& newTokens) {
  Interner interner;
  std::vector<std::int32_t> a, b;
  a.reserve(static_cast<std::size_t>(oldTokens.count()));
  b.reserve(static_cast<std::size_t>(newTokens.count()));
  for (std::int64_t i = 0; i < oldTokens.count(); ++i) a.push_back(interner.id(oldTokens.at(i)));
  for (std::int64_t j = 0; j < newTokens.count(); ++j) b.push_back(interner.id(newTokens.at(j)));
  return diff(a, b);
}

std::vector<Hunk> hunksOf(const Flags& f) {
  const auto n = static_cast<std::int64_t>(f.removed.size());
  const auto m = static_cast<std::int64_t>(f.inserted.size());
  auto removed = [&](std::int64_t i) { return f.removed[static_cast<std::size_t>(i)] != 0; };
  auto inserted = [&](std::int64_t j) { return f.inserted[static_cast<std::size_t>(j)] != 0; };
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

std::vector<std::u16string> tokens(std::u16string_view text) {
  Tokenized t = tokenize(text);
  std::vector<std::u16string> out;
  out.reserve(static_cast<std::size_t>(t.count()));
  for (std::int64_t i = 0; i < t.count(); ++i) out.emplace_back(t.at(i));
  return out;
}

Changes changes(const std::vector<std::u16string>& oldTokens, const std::vector<std::u16string>& newTokens) {
  Interner interner;
  std::vector<std::int32_t> a, b;
  for (const auto& t : oldTokens) a.push_back(interner.id(t));
  for (const auto& t : newTokens) b.push_back(interner.id(t));
  Flags f = diff(a, b);
  Changes c;
  for (std::size_t i = 0; i < f.removed.size(); ++i)
    if (f.removed[i]) c.removed.insert(static_cast<std::int64_t>(i));
  for (std::size_t j = 0; j < f.inserted.size(); ++j)
    if (f.inserted[j]) c.inserted.insert(static_cast<std::int64_t>(j));
  return c;
}

std::vector<Hunk> hunks(const Changes& changes, std::int64_t oldCount, std::int64_t newCount) {
  Flags f{std::vector<char>(static_cast<std::size_t>(std::max<std::int64_t>(oldCount, 0)), 0),
          std::vector<char>(static_cast<std::size_t>(std::max<std::int64_t>(newCount, 0)), 0)};
  for (auto i : changes.removed)
    if (i >= 0 && i < oldCount) f.removed[static_cast<std::size_t>(i)] = 1;
  for (auto j : changes.inserted)
    if (j >= 0 && j < newCount) f.inserted[static_cast<std::size_t>(j)] = 1;
  return hunksOf(f);
}

std::vector<NorvLiveFinding> findings(std::u16string_view original, std::u16string_view corrected) {
  const std::u16string answer = trimWhitespaceAndNewlines(corrected);
  if (answer.empty() || canonicallyEqual(answer, original)) return {};
  const auto l0 = static_cast<std::int64_t>(original.size());
  const auto l1 = static_cast<std::int64_t>(answer.size());
  if (l1 < l0 / 2 || l1 > (3 * l0) / 2 + 8) return {};

  const Tokenized oldTokens = tokenize(original);
  const Tokenized newTokens = tokenize(answer);
  const Flags f = diff(oldTokens, newTokens);
  std::int64_t words = 0, removedWords = 0, insertedWords = 0;
  for (std::int64_t i = 0; i < oldTokens.count(); ++i)
    if (!oldTokens.space[static_cast<std::size_t>(i)]) words += 1, removedWords += f.removed[static_cast<std::size_t>(i)];
  for (std::int64_t j = 0; j < newTokens.count(); ++j)
    if (!newTokens.space[static_cast<std::size_t>(j)]) insertedWords += f.inserted[static_cast<std::size_t>(j)];
  const auto changed = static_cast<double>(std::max(removedWords, insertedWords));
  if (words <= 0 || changed > std::max(3.0, static_cast<double>(words) * maxChangedFraction)) return {};

  const auto hs = hunksOf(f);
  if (static_cast<std::int64_t>(hs.size()) > maxHunks) return {};

  auto space = [&](std::int64_t i) { return oldTokens.space[static_cast<std::size_t>(i)] != 0; };
  const std::int64_t n = oldTokens.count();
  std::vector<NorvLiveFinding> out;
  for (const Hunk& h : hs) {
    std::u16string r = joined(newTokens, h.newStart, h.newEnd);
    if (isHorizontalWhitespaceOnly(oldTokens.span(h.oldStart, h.oldEnd)) && isHorizontalWhitespaceOnly(r)) continue;
    std::int64_t start = h.oldStart, end = h.oldEnd;
    if (h.oldStart == h.oldEnd) {
      std::int64_t k = h.oldStart - 1;
      while (k >= 0 && space(k)) --k;
      if (k >= 0) {
        r = joined(oldTokens, k, h.oldStart) + r;
        start = k;
      } else {
        std::int64_t d = h.oldEnd;
        while (d < n && space(d)) ++d;
        if (d >= n) continue;
        r += oldTokens.span(h.oldEnd, d + 1);
        end = d + 1;
      }
    }
    while (start < end && space(start) && !r.empty() && isWhitespaceOrNewline(firstScalar(r))) {
      r.erase(0, characterBounds(r)[1]);
      ++start;
    }
    if (start >= end) continue;
    std::u16string o = joined(oldTokens, start, end);
    if (canonicallyEqual(o, r)) continue;
    NorvLiveFinding finding;
    finding.start = oldTokens.offsets[static_cast<std::size_t>(start)];
    finding.end = oldTokens.offsets[static_cast<std::size_t>(end)];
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
  const Tokenized oldTokens = tokenize(original);
  const Tokenized newTokens = tokenize(corrected);
  std::vector<NorvTextEdit> out;
  for (const Hunk& h : hunksOf(diff(oldTokens, newTokens)))
    out.push_back({oldTokens.offsets[static_cast<std::size_t>(h.oldStart)],
                   oldTokens.offsets[static_cast<std::size_t>(h.oldEnd)], joined(newTokens, h.newStart, h.newEnd)});
  return out;
}

std::vector<NorvTextRange> changedRanges(std::u16string_view original, std::u16string_view corrected) {
  const Tokenized oldTokens = tokenize(original);
  const Tokenized newTokens = tokenize(corrected);
  const Flags f = diff(oldTokens, newTokens);
  std::vector<NorvTextRange> out;
  for (std::int64_t j = 0; j < newTokens.count(); ++j) {
    if (!f.inserted[static_cast<std::size_t>(j)] || newTokens.space[static_cast<std::size_t>(j)]) continue;
    const std::int64_t from = newTokens.offsets[static_cast<std::size_t>(j)];
    const std::int64_t to = newTokens.offsets[static_cast<std::size_t>(j + 1)];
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
