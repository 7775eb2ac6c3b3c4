// The link scanner: every loop moves forward, so finding links is linear in the text. Rules:
// README, "Links and addresses in selections".
#include "core/link_scanner.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace norv {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

bool isKnownScheme(std::string_view lowerScheme) {
  return lowerScheme == "http" || lowerScheme == "https" || lowerScheme == "ftp" || lowerScheme == "ftps";
}

// Where the scheme ending at the colon `colon` of `run` starts: back over scheme characters, then
// forward to the first letter.
std::size_t schemeStart(std::string_view run, std::size_t colon) {
  std::size_t start = colon;
  while (start > 0 && isSchemeChar(run[start - 1])) --start;
  while (start < colon && !isAsciiAlpha(run[start])) ++start;
  return start;
}

// The link inside one run of link characters, as a view into the run, or nothing.
std::optional<std::string_view> linkViewInRun(std::string_view run) {
  // scheme://host...
  if (std::size_t sep = run.find("://"); sep != std::string_view::npos) {
    std::size_t start = schemeStart(run, sep);
    if (isKnownScheme(lowered(run.substr(start, sep - start))) && sep + 3 < run.size() &&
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
    // A scheme written right before the address belongs to the link, also when the run starts
    // earlier: "[the list](mailto:list@example.org)".
    std::size_t linkStart = 0;
    std::size_t localStart = 0;
    if (std::size_t colon = r.rfind(':', at); colon != std::string_view::npos) {
      linkStart = schemeStart(r, colon);
      std::string scheme = lowered(r.substr(linkStart, colon - linkStart));
      if (scheme != "mailto" && !isKnownScheme(scheme)) return std::nullopt;
      localStart = colon + 1;
    }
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
    return r.substr(linkStart, at + 1 + host.size() - linkStart);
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


}  // namespace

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

std::optional<LinkSpan> linkInRun(std::string_view run) {
  auto link = linkViewInRun(run);
  if (!link || link->empty()) return std::nullopt;
  const auto begin = static_cast<std::size_t>(link->data() - run.data());
  return LinkSpan{begin, begin + link->size()};
}

std::vector<LinkSpan> findLinks(std::string_view text) {
  std::vector<LinkSpan> found;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isLinkChar(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && isLinkChar(text[j])) ++j;
    if (auto link = linkInRun(text.substr(i, j - i))) found.push_back({i + link->begin, i + link->end});
    i = j;
  }
  return found;
}

std::string linkScanBytes(std::u16string_view text) {
  std::string bytes(text.size(), '\x7f');
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] < 0x80) bytes[i] = static_cast<char>(text[i]);
  return bytes;
}

}  // namespace norv
