// The built-in link and address scanner. Every loop moves forward; the address matcher looks at most
// a fixed number of tokens ahead of each start, so the whole detection is linear in the text.
#include "transfer/context_detector.h"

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

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != prefix[i]) return false;
  return true;
}

// ---- Links ----

// Characters a link may hold: visible ASCII except the delimiters of RFC 3986 appendix C and quotes.
bool isLinkChar(char c) {
  if (c < 0x21 || c > 0x7E) return false;
  switch (c) {
    case '<': case '>': case '"': case '\'': case '`': case '{': case '}': case '|': case '\\': case '^':
      return false;
    default:
      return true;
  }
}

const std::unordered_set<std::string>& knownTopLevelDomains() {
  static const std::unordered_set<std::string> tlds{
      "com", "org", "net", "edu", "gov", "mil", "int", "info", "biz", "io",   "co",   "ai",   "app",   "dev",
      "me",  "tv",  "fm",  "ly",  "gg",  "sh",  "to",  "so",   "xyz", "tech", "site", "blog", "news",  "shop",
      "store", "cloud", "page", "online", "us", "uk", "de", "fr", "es",  "it",   "nl",   "eu",   "ca",    "au",
      "jp",  "cn",  "in",  "ru",  "br",  "ch",  "se",  "no",   "dk",  "fi",   "pl",   "be",   "at",    "nz",
      "ie",  "kr",  "mx",  "ar",  "za",  "pt",  "cz",  "gr",   "tw",  "hk",   "sg"};
  return tlds;
}

// Labels of letters, digits and inner hyphens, separated by single dots.
bool isHostName(std::string_view host, std::size_t minLabels, bool requireKnownTld) {
  std::size_t labels = 0;
  std::size_t start = 0;
  std::string_view last;
  while (start <= host.size()) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!isAsciiAlnum(c) && c != '-') return false;
    ++labels;
    last = label;
    start = dot + 1;
  }
  if (labels < minLabels) return false;
  if (last.size() < 2 || !std::all_of(last.begin(), last.end(), isAsciiAlpha)) return false;
  return !requireKnownTld || knownTopLevelDomains().count(lowered(last)) > 0;
}

// Drops sentence punctuation and closing brackets that the link does not open.
std::string_view trimLinkEnd(std::string_view link) {
  long parens = 0, brackets = 0;
  for (char c : link) {
    parens += c == '(' ? 1 : c == ')' ? -1 : 0;
    brackets += c == '[' ? 1 : c == ']' ? -1 : 0;
  }
  while (!link.empty()) {
    char c = link.back();
    if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '*') {
      link.remove_suffix(1);
    } else if (c == ')' && parens < 0) {
      ++parens;
      link.remove_suffix(1);
    } else if (c == ']' && brackets < 0) {
      ++brackets;
      link.remove_suffix(1);
    } else {
      break;
    }
  }
  return link;
}

bool isSchemeChar(char c) { return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; }

// A link inside one run of link characters, or nothing.
std::optional<std::string_view> linkInRun(std::string_view run) {
  // scheme://host...
  if (std::size_t sep = run.find("://"); sep != std::string_view::npos) {
    std::size_t start = sep;
    while (start > 0 && isSchemeChar(run[start - 1])) --start;
    while (start < sep && !isAsciiAlpha(run[start])) ++start;
    std::string scheme = lowered(run.substr(start, sep - start));
    if ((scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps") && sep + 3 < run.size() &&
        (isAsciiAlnum(run[sep + 3]) || run[sep + 3] == '[')) {
      std::string_view link = trimLinkEnd(run.substr(start));
      if (link.size() > sep + 3 - start) return link;
    }
    return std::nullopt;
  }
  // Leading brackets and punctuation are not part of a link.
  std::size_t first = 0;
  while (first < run.size() && !isAsciiAlnum(run[first])) ++first;
  std::string_view r = run.substr(first);
  if (r.empty()) return std::nullopt;

  bool mailto = startsWithNoCase(r, "mailto:");
  if (std::size_t at = r.find('@'); at != std::string_view::npos) {
    std::size_t localStart = mailto ? 7 : 0;
    if (at <= localStart) return std::nullopt;
    for (std::size_t i = localStart; i < at; ++i) {
      char c = r[i];
      if (!isAsciiAlnum(c) && c != '.' && c != '_' && c != '%' && c != '+' && c != '-') return std::nullopt;
    }
    std::string_view rest = trimLinkEnd(r.substr(at + 1));
    std::size_t hostEnd = 0;
    while (hostEnd < rest.size() && (isAsciiAlnum(rest[hostEnd]) || rest[hostEnd] == '-' || rest[hostEnd] == '.'))
      ++hostEnd;
    std::string_view host = trimLinkEnd(rest.substr(0, hostEnd));
    if (!isHostName(host, 2, false)) return std::nullopt;
    return r.substr(0, at + 1 + host.size());
  }
  if (mailto) return std::nullopt;

  std::size_t hostEnd = 0;
  while (hostEnd < r.size() && (isAsciiAlnum(r[hostEnd]) || r[hostEnd] == '-' || r[hostEnd] == '.')) ++hostEnd;
  // A sentence may end right after the host: "see example.com."
  std::string_view host = trimLinkEnd(r.substr(0, hostEnd));
  bool www = startsWithNoCase(host, "www.");
  if (!isHostName(host, www ? 3 : 2, !www)) return std::nullopt;
  std::size_t end = host.size();
  if (end < r.size() && end == hostEnd) {
    std::size_t p = end;
    if (r[p] == ':') {
      std::size_t digits = p + 1;
      while (digits < r.size() && isAsciiDigit(r[digits])) ++digits;
      if (digits > p + 1) p = digits;
    }
    if (p < r.size() && (r[p] == '/' || r[p] == '?' || r[p] == '#')) p = r.size();
    end = p;
  }
  return trimLinkEnd(r.substr(0, end));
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
    std::size_t i = 0;
    while (i < text.size()) {
      if (!isLinkChar(text[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < text.size() && isLinkChar(text[j])) ++j;
      if (auto link = linkInRun(text.substr(i, j - i)); link && !link->empty() && seen.insert(*link).second)
        found.links.emplace_back(*link);
      i = j;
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
