// The word diff on arbitrary UTF-16 (lone surrogates included), as host replacements and field texts
// reach it: no crash, and the results describe the two texts. The input is two texts separated by
// the first zero code unit, read as little-endian UTF-16.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.h"
#include "livecheck/live_diff.h"
#include "transfer/in_place_edit.h"

namespace {

using namespace norv;

void check(bool ok) {
  if (!ok) std::abort();
}

std::u16string joined(const NorvLiveDiff::Tokens& tokens) {
  std::u16string out;
  for (const auto& t : tokens) out += t;
  return out;
}

// Length of the longest common subsequence, tokens compared as the diff compares them.
std::size_t lcs(const NorvLiveDiff::Tokens& a, const NorvLiveDiff::Tokens& b) {
  std::vector<std::size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;)
      next[j] = canonicallyEqual(a[i], b[j]) ? row[j + 1] + 1 : std::max(row[j], next[j + 1]);
    std::swap(row, next);
  }
  return row[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  auto cut = units.find(u'\0');
  std::u16string original = units.substr(0, cut);
  std::u16string corrected = cut == std::u16string::npos ? std::u16string() : units.substr(cut + 1);

  auto oldTokens = NorvLiveDiff::tokens(original);
  auto newTokens = NorvLiveDiff::tokens(corrected);
  check(joined(oldTokens) == original && joined(newTokens) == corrected);
  for (const auto& t : oldTokens) check(!t.empty());

  auto changes = NorvLiveDiff::changes(oldTokens, newTokens);
  check(std::is_sorted(changes.removed.begin(), changes.removed.end()) &&
        std::adjacent_find(changes.removed.begin(), changes.removed.end()) == changes.removed.end());
  check(std::is_sorted(changes.inserted.begin(), changes.inserted.end()) &&
        std::adjacent_find(changes.inserted.begin(), changes.inserted.end()) == changes.inserted.end());
  check(changes.removed.empty() || changes.removed.back() < static_cast<std::int64_t>(oldTokens.size()));
  check(changes.inserted.empty() || changes.inserted.back() < static_cast<std::int64_t>(newTokens.size()));
  check(oldTokens.size() - changes.removed.size() == newTokens.size() - changes.inserted.size());
  // Kept tokens pair up in order and are equal.
  for (std::size_t i = 0, j = 0;; ++i, ++j) {
    auto in = [](const std::vector<std::int64_t>& list, std::size_t k) {
      return std::binary_search(list.begin(), list.end(), static_cast<std::int64_t>(k));
    };
    while (i < oldTokens.size() && in(changes.removed, i)) ++i;
    while (j < newTokens.size() && in(changes.inserted, j)) ++j;
    if (i >= oldTokens.size() || j >= newTokens.size()) break;
    check(canonicallyEqual(oldTokens[i], newTokens[j]));
  }
  // Shortest; with the bound, the same within it and a whole replacement beyond it.
  const std::size_t edits = changes.removed.size() + changes.inserted.size();
  if (oldTokens.size() * newTokens.size() <= 40000)
    check(edits == oldTokens.size() + newTokens.size() - 2 * lcs(oldTokens, newTokens));
  auto bounded = NorvLiveDiff::changes(oldTokens, newTokens, NorvLiveDiff::maxEditDistance);
  if (static_cast<std::int64_t>(edits) <= NorvLiveDiff::maxEditDistance) check(bounded == changes);
  else check(bounded.removed.size() == oldTokens.size() && bounded.inserted.size() == newTokens.size());

  auto wordEdits = NorvLiveDiff::edits(original, corrected);
  check(NorvInPlaceEdit::editsAreValid(wordEdits, static_cast<std::int64_t>(original.size())));
  // Kept tokens are only canonically equal, so the rebuilt text is too.
  check(canonicallyEqual(NorvInPlaceEdit::apply(wordEdits, original), corrected));

  for (const auto& given : {wordEdits, std::vector<NorvTextEdit>{{0, 1, u"x"}, {3, 2, u""}}}) {
    auto patches = NorvLiveDiff::patches(original, corrected, given);
    check(original.empty() == patches.empty());
    check(patches.size() <= static_cast<std::size_t>(NorvLiveDiff::maxPatches));
    std::u16string text = original;
    std::int64_t previousStart = static_cast<std::int64_t>(original.size()) + 1;
    for (const auto& p : patches) {
      check(p.start < p.end && p.end <= previousStart && p.end <= static_cast<std::int64_t>(text.size()));
      previousStart = p.start;
      text.replace(static_cast<std::size_t>(p.start), static_cast<std::size_t>(p.end - p.start), p.text);
    }
    if (!original.empty()) check(text == corrected);
  }

  for (const auto& f : NorvLiveDiff::findings(original, corrected)) {
    check(0 <= f.start && f.start < f.end && f.end <= static_cast<std::int64_t>(original.size()));
    check(original.compare(static_cast<std::size_t>(f.start), static_cast<std::size_t>(f.end - f.start), f.original) == 0);
    check(f.suggestions.size() == 1 && f.kind == "grammar");
  }
  for (const auto& r : NorvLiveDiff::changedRanges(original, corrected))
    check(0 <= r.location && 0 < r.length && r.end() <= static_cast<std::int64_t>(corrected.size()));
  return 0;
}
