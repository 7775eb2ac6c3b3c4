// The built-in link and address scanner. Links come from core/link_scanner; every loop moves
// forward and the address matcher looks at most a fixed number of tokens ahead of each start, so
// the whole detection is linear in the text.
#include "transfer/context_detector.h"

#include "core/link_scanner.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <unordered_set>

namespace norv {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
char lower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// ---- Addresses ----

enum class TokenKind { Word, Comma, Period, Hash, Hyphen, Newline, Other };

struct Token {
  TokenKind kind;
  std::size_t begin, end;  // bytes
};

// Tokens made on demand, keeping only the last `kWindow`: the address matcher looks a bounded number
// of tokens ahead, and a window keeps memory flat however long the text.
class TokenWindow {
 public:
  static constexpr std::size_t kWindow = 64;
  explicit TokenWindow(std::string_view text) : text_(text) {}

  // Token number `i`, or null past the end. `i` must lie within the window of the furthest token made.
  const Token* at(std::size_t i) {
    while (made_ <= i && makeNext()) {
    }
    return i < made_ ? &ring_[i % kWindow] : nullptr;
  }

 private:
  bool makeNext() {
    while (pos_ < text_.size()) {
      std::size_t i = pos_;
      char c = text_[i];
      if (isAsciiAlnum(c)) {
        std::size_t j = i;
        while (j < text_.size() && isAsciiAlnum(text_[j])) ++j;
        return push({TokenKind::Word, i, j});
      }
      TokenKind kind = TokenKind::Other;
      switch (c) {
        case ' ': case '\t': ++pos_; continue;
        case ',': kind = TokenKind::Comma; break;
        case '.': kind = TokenKind::Period; break;
        case '#': kind = TokenKind::Hash; break;
        case '-': kind = TokenKind::Hyphen; break;
        case '\n': case '\r': kind = TokenKind::Newline; break;
        default: break;
      }
      std::size_t j = i + 1;
      // One token per UTF-8 sequence keeps non-ASCII letters from gluing onto a word.
      while (kind == TokenKind::Other && j < text_.size() && (static_cast<unsigned char>(text_[j]) & 0xC0) == 0x80) ++j;
      return push({kind, i, j});
    }
    return false;
  }
  bool push(Token t) {
    ring_[made_++ % kWindow] = t;
    pos_ = t.end;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t made_ = 0;
  Token ring_[kWindow];
};

const std::set<std::string>& streetTypes() {
  static const std::set<std::string> types{
      "street", "st",   "avenue", "ave",   "road",  "rd",   "boulevard", "blvd",    "lane",   "ln",
      "drive",  "dr",   "court",  "ct",    "place", "pl",   "way",       "terrace", "parkway", "pkwy",
      "highway", "hwy", "circle", "cir",   "square", "sq",  "loop",      "alley",   "plaza",  "trail"};
  return types;
}

const std::set<std::string>& unitWords() {
  static const std::set<std::string> words{"suite", "ste", "apt", "apartment", "unit", "floor", "fl", "room", "rm"};
  return words;
}

const std::set<std::string>& stateCodes() {
  static const std::set<std::string> codes{
      "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS", "KY",
      "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH",
      "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY", "PR"};
  return codes;
}

class AddressMatcher {
 public:
  AddressMatcher(std::string_view text, TokenWindow& tokens) : text_(text), tokens_(tokens) {}

  // The end (exclusive token index) of an address starting at token `t`, or nothing.
  std::optional<std::size_t> matchAt(std::size_t t) const {
    if (!isDigits(t, 1, 6)) return std::nullopt;
    std::size_t p = t + 1;
    // Street name words, then a street type.
    std::size_t names = 0;
    while (names < 5 && isWord(p) && !(names > 0 && isStreetType(p))) {
      ++names;
      ++p;
    }
    if (names == 0 || !isStreetType(p)) return std::nullopt;
    ++p;
    if (is(p, TokenKind::Period)) ++p;
    if (isWord(p) && isDirection(word(p))) ++p;
    // Unit: ", Suite 100", "Apt. 4B", "#12".
    {
      std::size_t q = p;
      if (is(q, TokenKind::Comma)) ++q;
      if (isWord(q) && unitWords().count(lowered(word(q)))) {
        ++q;
        if (is(q, TokenKind::Period)) ++q;
        if (is(q, TokenKind::Hash)) ++q;
        if (isWord(q)) p = q + 1;
      } else if (is(q, TokenKind::Hash) && isWord(q + 1)) {
        p = q + 2;
      }
    }
    // Separator: up to two commas and one line break.
    int commas = 0, breaks = 0;
    while ((is(p, TokenKind::Comma) && commas++ < 2) || (is(p, TokenKind::Newline) && breaks++ == 0)) ++p;
    // City words, then the state (after a comma or as the last capitalized word), then the ZIP code.
    std::size_t cityStart = p;
    while (p - cityStart < 4 && isCapitalizedAlpha(p)) ++p;
    std::size_t state;
    if (is(p, TokenKind::Comma) && p > cityStart) {
      state = p + 1;
      p = p + 2;
    } else {
      if (p < cityStart + 2) return std::nullopt;
      state = p - 1;
    }
    if (!isWord(state) || !stateCodes().count(std::string(word(state)))) return std::nullopt;
    if (!isDigits(p, 5, 5)) return std::nullopt;
    ++p;
    if (is(p, TokenKind::Hyphen) && isDigits(p + 1, 4, 4)) p += 2;
    return p;
  }

 private:
  bool is(std::size_t i, TokenKind k) const {
    const Token* t = tokens_.at(i);
    return t && t->kind == k;
  }
  bool isWord(std::size_t i) const { return is(i, TokenKind::Word); }
  std::string_view word(std::size_t i) const {
    const Token* t = tokens_.at(i);
    return text_.substr(t->begin, t->end - t->begin);
  }
  bool isDigits(std::size_t i, std::size_t min, std::size_t max) const {
    if (!isWord(i)) return false;
    auto w = word(i);
    return w.size() >= min && w.size() <= max && std::all_of(w.begin(), w.end(), isAsciiDigit);
  }
  static bool isDirection(std::string_view w) {
    return w == "N" || w == "S" || w == "E" || w == "W" || w == "NE" || w == "NW" || w == "SE" || w == "SW";
  }
  bool isStreetType(std::size_t i) const { return isWord(i) && streetTypes().count(lowered(word(i))) > 0; }
  bool isCapitalizedAlpha(std::size_t i) const {
    if (!isWord(i)) return false;
    auto w = word(i);
    return isUpper(w.front()) && std::all_of(w.begin(), w.end(), isAsciiAlpha);
  }

  std::string_view text_;
  TokenWindow& tokens_;
};

class ScanningContextDetector final : public ContextDetector {
 public:
  SelectionContext detect(std::string_view text) const override {
    SelectionContext found;
    std::unordered_set<std::string_view> seen;
    for (const LinkSpan& span : findLinks(text)) {
      std::string_view link = text.substr(span.begin, span.end - span.begin);
      if (seen.insert(link).second) found.links.emplace_back(link);
    }

    TokenWindow tokens(text);
    AddressMatcher matcher(text, tokens);
    std::size_t t = 0;
    std::string_view address;
    while (const Token* start = tokens.at(t)) {
      const std::size_t begin = start->begin;
      if (auto end = matcher.matchAt(t)) {
        address = text.substr(begin, tokens.at(*end - 1)->end - begin);
        t = *end;
      } else {
        ++t;
      }
    }
    found.address = std::string(address);
    return found;
  }
};

}  // namespace

const ContextDetector& builtInContextDetector() {
  static const ScanningContextDetector detector;
  return detector;
}

}  // namespace norv
