#include "platform/linux/aspell_spell_checker.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <aspell.h>
#include <unicode/uchar.h>

#include "core/link_scanner.h"
#include "core/text.h"
#include "core/word_breaks.h"

namespace norv {

namespace {

std::string trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

// The dictionary folder named by an ASPELL_CONF value ("key value" pairs between semicolons; the
// last one counts), if any.
std::optional<std::string> dictDirOf(const char* aspellConf) {
  std::optional<std::string> found;
  if (!aspellConf) return found;
  const std::string_view conf(aspellConf);
  for (std::size_t from = 0; from <= conf.size();) {
    const std::size_t stop = std::min(conf.find(';', from), conf.size());
    const std::string entry = trimmed(conf.substr(from, stop - from));
    const std::size_t space = entry.find_first_of(" \t");
    if (space != std::string::npos && entry.compare(0, space, "dict-dir") == 0) found = trimmed(entry.substr(space));
    from = stop + 1;
  }
  return found;
}

}  // namespace

std::vector<std::string> installedAspellLanguages(const char* aspellConf) {
  std::set<std::string> codes;
  AspellConfig* config = new_aspell_config();
  // A speller reads ASPELL_CONF itself; the list of dictionaries does not, so its folder is set here.
  if (std::optional<std::string> dir = dictDirOf(aspellConf)) aspell_config_replace(config, "dict-dir", dir->c_str());
  AspellDictInfoList* list = get_aspell_dict_info_list(config);
  AspellDictInfoEnumeration* entries = aspell_dict_info_list_elements(list);
  while (const AspellDictInfo* info = aspell_dict_info_enumeration_next(entries))
    if (info->code && *info->code) codes.insert(info->code);
  delete_aspell_dict_info_enumeration(entries);
  delete_aspell_config(config);
  return {codes.begin(), codes.end()};
}

void applySuggestionSettings(AspellConfig* config, const AspellSuggestionSettings& settings) {
  aspell_config_replace(config, "sug-mode", settings.sugMode);
  if (!settings.splits) aspell_config_replace(config, "clear-sug-split-char", "");
}

namespace {

// A piece of a split guess is offered only when it is a real word of at least 3 letters.
bool isWholeWord(AspellSpeller* speller, std::string_view piece) {
  std::size_t letters = 0;
  for (char32_t c : toUtf16(piece)) letters += isLetter(c) ? 1 : 0;
  return letters >= 3 && aspell_speller_check(speller, piece.data(), static_cast<int>(piece.size())) == 1;
}

// Whether a guess splits the word ("cam pain", "spread-ed" for "spreaded") into pieces that are not
// all real words of at least 3 letters.
bool isPoorSplit(AspellSpeller* speller, std::string_view word, std::string_view guess) {
  if (word.find_first_of(" -") != std::string_view::npos || guess.find_first_of(" -") == std::string_view::npos)
    return false;
  for (std::size_t from = 0; from <= guess.size();) {
    const std::size_t stop = std::min(guess.find_first_of(" -", from), guess.size());
    if (!isWholeWord(speller, guess.substr(from, stop - from))) return true;
    from = stop + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> aspellGuesses(AspellSpeller* speller, std::string_view utf8Word, std::size_t max) {
  std::vector<std::string> out;
  const AspellWordList* list = aspell_speller_suggest(speller, utf8Word.data(), static_cast<int>(utf8Word.size()));
  if (!list) return out;
  AspellStringEnumeration* words = aspell_word_list_elements(list);
  while (out.size() < max) {
    const char* word = aspell_string_enumeration_next(words);
    if (!word) break;
    if (!isPoorSplit(speller, utf8Word, word)) out.emplace_back(word);
  }
  delete_aspell_string_enumeration(words);
  return out;
}

namespace {

// A speller for `language`; null when its dictionary cannot be loaded. Aspell keeps the loaded
// dictionary itself, so a second speller of a language costs a fraction of a millisecond.
AspellSpeller* newSpeller(const std::string& language) {
  AspellConfig* config = new_aspell_config();
  aspell_config_replace(config, "lang", language.c_str());
  aspell_config_replace(config, "encoding", "utf-8");
  applySuggestionSettings(config, chosenSuggestionSettings);
  AspellCanHaveError* result = new_aspell_speller(config);
  delete_aspell_config(config);
  if (aspell_error_number(result) != 0) {
    delete_aspell_can_have_error(result);
    return nullptr;
  }
  return to_aspell_speller(result);
}

// One loaded dictionary. Aspell's speller is not safe to share between threads, so each call holds
// its lock.
struct Dictionary {
  std::mutex lock;
  std::string language;
  AspellSpeller* speller = nullptr;
  // A speller keeps memory for every word it was asked to suggest for (a few KB each) and never gives
  // it back, so after this many suggestions it is replaced by a fresh one. The ignored words are ours,
  // not the speller's, and stay.
  static constexpr int suggestionsPerSpeller = 600;
  int suggestions = 0;
};

// Dictionaries live for the whole process: loading one costs milliseconds and memory, and every
// checker of the process shares it. Never freed, so no static destructor races a late caller.
class Dictionaries {
 public:
  static Dictionaries& shared() {
    static Dictionaries* dictionaries = new Dictionaries();
    return *dictionaries;
  }

  // The dictionary for `language`, loaded on first use; null when it cannot be loaded. A caller
  // waits only for the language it asks for: the list and the other languages stay readable.
  Dictionary* get(const std::string& language) {
    Entry* entry = entryFor(language);
    std::call_once(entry->once, [&] {
      std::lock_guard<std::mutex> setup(setup_);
      if (AspellSpeller* speller = newSpeller(language)) {
        entry->dictionary = new Dictionary();
        entry->dictionary->language = language;
        entry->dictionary->speller = speller;
      }
    });
    return entry->dictionary;
  }

  // The language codes of the installed dictionaries, sorted, each once.
  const std::vector<std::string>& installed() {
    std::call_once(installedOnce_, [this] {
      std::lock_guard<std::mutex> setup(setup_);
      installed_ = installedAspellLanguages(std::getenv("ASPELL_CONF"));
    });
    return installed_;
  }

 private:
  struct Entry {
    std::once_flag once;
    Dictionary* dictionary = nullptr;
  };

  Entry* entryFor(const std::string& language) {
    std::lock_guard<std::mutex> guard(lock_);
    Entry*& entry = entries_[language];
    if (!entry) entry = new Entry();
    return entry;
  }

  std::mutex lock_;   // the table
  std::mutex setup_;  // Aspell's listing and loading, one at a time
  std::map<std::string, Entry*> entries_;
  std::once_flag installedOnce_;
  std::vector<std::string> installed_;
};

// The language a checker starts with: `preferred` when a dictionary for it is installed, else
// "en_US" when installed, else the first installed one ("" with none).
std::string startingLanguage(const std::string& preferred) {
  const std::vector<std::string>& installed = Dictionaries::shared().installed();
  auto has = [&](const std::string& l) { return std::find(installed.begin(), installed.end(), l) != installed.end(); };
  if (!preferred.empty() && has(preferred)) return preferred;
  if (has("en_US")) return "en_US";
  return installed.empty() ? "" : installed.front();
}

std::atomic<std::int64_t> nextTag{1};

bool isApostrophe(char32_t c) { return c == 0x2019 || c == 0x2018 || c == 0x02BC; }
constexpr char16_t softHyphen = 0x00AD;

// The word as the dictionary spells it: the typographic apostrophes (U+2019, U+2018, U+02BC)
// become "'", soft hyphens are dropped.
std::u16string folded(std::u16string_view word) {
  std::u16string out;
  out.reserve(word.size());
  for (char16_t c : word)
    if (c != softHyphen) out.push_back(isApostrophe(c) ? u'\'' : c);
  return out;
}

// The word in UTF-8 as the dictionary looks it up, folded as above, written into `buffer` (reused,
// so the scan does not allocate per word); none for a word that is never looked up: one holding a
// digit, or letters joined by "_", "." or "@" (identifiers, file and host names, "@everyone").
std::optional<std::string_view> toLookupForm(std::u16string_view word, std::string& buffer) {
  if (buffer.size() < word.size() * 3) buffer.resize(word.size() * 3);  // at most 3 bytes per unit
  char* const start = buffer.data();
  char* p = start;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char32_t c = word[i];
    if (c < 0x80) {
      if ((c >= '0' && c <= '9') || c == '_' || c == '.' || c == '@') return std::nullopt;
      *p++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < word.size() && word[i + 1] >= 0xDC00 && word[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (word[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c == softHyphen) continue;
    if (u_isdigit(static_cast<UChar32>(c))) return std::nullopt;
    if (isApostrophe(c)) {
      *p++ = '\'';
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {  // two units in, four bytes out: still within 3 bytes per unit
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  if (p == start) return std::nullopt;
  return std::string_view(start, static_cast<std::size_t>(p - start));
}

// 0 is misspelled; an error (-1, e.g. a character the dictionary cannot encode) is not reported.
bool check(AspellSpeller* speller, std::string_view utf8) {
  return aspell_speller_check(speller, utf8.data(), static_cast<int>(utf8.size())) != 0;
}

bool isAsciiLinkUnit(char16_t c) { return c < 0x80 && isLinkChar(static_cast<char>(c)); }

// Whether [begin, end) of `text` touches a link or an e-mail address. Only the runs of link
// characters around the word are scanned, which gives what a scan of the whole text would.
bool inLink(std::u16string_view text, std::size_t begin, std::size_t end) {
  std::size_t from = begin;
  while (from > 0 && isAsciiLinkUnit(text[from - 1])) --from;
  std::size_t to = end;
  while (to < text.size() && isAsciiLinkUnit(text[to])) ++to;
  for (const LinkSpan& link : findLinks(linkScanBytes(text.substr(from, to - from))))
    if (from + link.begin < end && begin < from + link.end) return true;
  return false;
}

bool isSpaceUnit(char16_t c) { return !(c >= 0xD800 && c <= 0xDFFF) && isWhitespaceOrNewline(c); }

bool isLetterOrDigitUnit(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return !(c >= 0xD800 && c <= 0xDFFF) && (isLetter(c) || u_isdigit(c));
}

// Whether the word at [begin, end) is part of a path: the piece of text between white space around
// it holds a "/" with a letter or digit on each side ("/usr/lib", "./doc/hooks.md", "[JSON](./doc)").
bool inPath(std::u16string_view text, std::size_t begin, std::size_t end) {
  std::size_t from = begin;
  while (from > 0 && !isSpaceUnit(text[from - 1])) --from;
  std::size_t to = end;
  while (to < text.size() && !isSpaceUnit(text[to])) ++to;
  for (std::size_t i = from + 1; i + 1 < to; ++i)
    if (text[i] == u'/' && isLetterOrDigitUnit(text[i - 1]) && isLetterOrDigitUnit(text[i + 1])) return true;
  return false;
}

}  // namespace

struct AspellSpellChecker::State {
  // The starting language needs the list of dictionaries, which is read on the first question, so
  // that making a checker waits for nothing.
  std::string preferred;
  std::once_flag currentOnce;
  std::string current;
  std::mutex lock;  // guards the members below; taken before a dictionary's lock
  std::unordered_map<std::int64_t, std::unordered_set<std::u16string>> ignored;
  // The dictionary of the last scan: a check run scans sentence after sentence in one language, and
  // the shared table takes a lock of its own.
  std::string lastLanguage;
  Dictionary* lastDictionary = nullptr;
};

AspellSpellChecker::AspellSpellChecker(const std::string& preferredLanguage) : state_(std::make_unique<State>()) {
  state_->preferred = preferredLanguage;
}

void AspellSpellChecker::prepare(const std::string& preferredLanguage) {
  const std::string language = startingLanguage(preferredLanguage);
  if (!language.empty()) Dictionaries::shared().get(language);
}

AspellSpellChecker::~AspellSpellChecker() = default;

std::int64_t AspellSpellChecker::newDocumentTag() { return nextTag.fetch_add(1); }

std::string AspellSpellChecker::currentLanguage() const {
  std::call_once(state_->currentOnce, [this] { state_->current = startingLanguage(state_->preferred); });
  return state_->current;
}

std::vector<std::string> AspellSpellChecker::availableLanguages() const { return Dictionaries::shared().installed(); }

bool AspellSpellChecker::checkWord(const std::string& utf8Word, const std::string& language) {
  Dictionary* dictionary = Dictionaries::shared().get(language);
  if (!dictionary) return true;
  std::lock_guard<std::mutex> guard(dictionary->lock);
  return check(dictionary->speller, utf8Word);
}

std::vector<std::string> AspellSpellChecker::suggestWord(const std::string& utf8Word, const std::string& language) {
  Dictionary* dictionary = Dictionaries::shared().get(language);
  if (!dictionary) return {};
  std::lock_guard<std::mutex> guard(dictionary->lock);
  std::vector<std::string> out = aspellGuesses(dictionary->speller, utf8Word, maxGuesses);
  if (++dictionary->suggestions >= Dictionary::suggestionsPerSpeller) {
    dictionary->suggestions = 0;
    if (AspellSpeller* fresh = newSpeller(dictionary->language)) {
      delete_aspell_speller(dictionary->speller);
      dictionary->speller = fresh;
    }
  }
  return out;
}

std::optional<SpellRange> AspellSpellChecker::nextMisspelling(std::u16string_view text, std::int64_t offset,
                                                              const std::string& language, std::int64_t tag) {
  if (offset < 0 || offset >= static_cast<std::int64_t>(text.size())) return std::nullopt;
  // Both locks for the whole scan rather than per word: a sentence's words cost little each.
  std::lock_guard<std::mutex> stateGuard(state_->lock);
  if (!state_->lastDictionary || state_->lastLanguage != language) {
    state_->lastDictionary = Dictionaries::shared().get(language);
    state_->lastLanguage = language;
  }
  Dictionary* dictionary = state_->lastDictionary;
  if (!dictionary) return std::nullopt;
  std::lock_guard<std::mutex> dictionaryGuard(dictionary->lock);
  auto ignoredHere = state_->ignored.find(tag);
  const std::unordered_set<std::u16string>* ignored =
      ignoredHere == state_->ignored.end() || ignoredHere->second.empty() ? nullptr : &ignoredHere->second;
  std::string buffer;
  WordScanner words(text, static_cast<std::size_t>(offset));
  while (std::optional<WordSpan> span = words.next()) {
    // Letters only: numbers, punctuation, spaces, kana and ideographs are not looked up.
    if (span->kind != WordKind::Letters) continue;
    const std::u16string_view word = text.substr(span->begin, span->end - span->begin);
    const std::optional<std::string_view> utf8 = toLookupForm(word, buffer);
    if (!utf8) continue;
    if (ignored && ignored->count(folded(word))) continue;
    if (check(dictionary->speller, *utf8)) continue;
    if (inLink(text, span->begin, span->end) || inPath(text, span->begin, span->end)) continue;
    return SpellRange{static_cast<std::int64_t>(span->begin), static_cast<std::int64_t>(span->end - span->begin)};
  }
  return std::nullopt;
}

std::vector<std::u16string> AspellSpellChecker::guesses(std::u16string_view text, SpellRange range,
                                                         const std::string& language, std::int64_t) {
  std::vector<std::u16string> out;
  const auto size = static_cast<std::int64_t>(text.size());
  // Compared without adding, so that no range can overflow.
  if (range.location < 0 || range.length < 1 || range.location > size || range.length > size - range.location)
    return out;
  for (const std::string& guess : suggestWord(toUtf8(folded(text.substr(range.location, range.length))), language))
    out.push_back(toUtf16(guess));
  return out;
}

void AspellSpellChecker::ignoreWord(std::u16string_view word, std::int64_t tag) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->ignored[tag].insert(folded(word));
}

}  // namespace norv
