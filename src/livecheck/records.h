#pragma once
// The live check's value records: a checker's finding inside one sentence, an issue in the whole
// field text, a card action configured by the host, and a sentence of the field text. Offsets are
// UTF-16 code units.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norv {

struct NorvLiveFinding {
  std::int64_t start = 0;  // inside the trimmed sentence text
  std::int64_t end = 0;    // exclusive
  std::u16string original;
  std::vector<std::u16string> suggestions;
  std::string kind;  // "spelling", "grammar", "suggestion" or "style"
  std::optional<std::u16string> reason;
  std::optional<std::string> category;
  std::optional<std::string> source;  // "spellchecker", "apple", "ai" or "readability"
  bool operator==(const NorvLiveFinding&) const = default;
};

struct NorvLiveIssue {
  std::string id;  // kind ":" start-at-creation ":" original; fixed when typing shifts the issue
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::u16string original;
  std::vector<std::u16string> suggestions;
  std::string kind;
  std::optional<std::u16string> reason;
  std::optional<std::string> category;
  std::optional<std::string> source;
  bool operator==(const NorvLiveIssue&) const = default;
};

// The issue with `id`; null when there is none.
inline const NorvLiveIssue* findIssue(const std::vector<NorvLiveIssue>& issues, const std::string& id) {
  for (auto& issue : issues)
    if (issue.id == id) return &issue;
  return nullptr;
}

struct NorvLiveCardAction {
  std::string id;
  std::string label;
  std::optional<std::string> symbol;
  std::optional<std::int64_t> number;  // shown instead of the symbol when present
  bool operator==(const NorvLiveCardAction&) const = default;
};

struct NorvTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  std::int64_t end() const { return location + length; }
  bool operator==(const NorvTextRange&) const = default;
};

struct NorvLiveSentence {
  NorvTextRange range;  // where the trimmed sentence lies in the field text
  std::u16string text;  // trimmed, never empty; the key of the per-sentence caches
  bool operator==(const NorvLiveSentence&) const = default;
};

}  // namespace norv
