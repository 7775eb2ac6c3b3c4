#include "platform/linux/aspell_spell_checker.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <aspell.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "core/break_iterators.h"
#include "core/link_scanner.h"
#include "core/text.h"

namespace norv {

namespace {

// A speller for `language`; null when its dictionary cannot be loaded. Aspell keeps the loaded
// dictionary itself, so a second speller of a language costs a fraction of a millisecond.
AspellSpeller* newSpeller(const std::string& language) {
  AspellConfig* config = new_aspell_config();
  aspell_config_replace(config, "lang", language.c_str());
  aspell_config_replace(config, "encoding", "utf-8");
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

// Dictionaries live for the whole process: loading one costs tens of milliseconds and memory, and
// every checker of the process shares it. Never freed, so no static destructor races a late caller.
class Dictionaries {
 public:
  static Dictionaries& shared() {
    static Dictionaries* dictionaries = new Dictionaries();
    return *dictionaries;
  }

  // The dictionary for `language`, loaded on first use; null when it cannot be loaded.
  Dictionary* get(const std::string& language) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = loaded_.find(language);
    if (it != loaded_.end()) return it->second;
    Dictionary* made = nullptr;
    if (AspellSpeller* speller = newSpeller(language)) {
      made = new Dictionary();
      made->language = language;
      made->speller = speller;
    }
    loaded_.emplace(language, made);
    return made;
  }

  // The language codes of the installed dictionaries, sorted, each once.
  const std::vector<std::string>& installed() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!installed_) {
      std::set<std::string> codes;
      AspellConfig* config = new_aspell_config();
      AspellDictInfoList* list = get_aspell_dict_info_list(config);
      AspellDictInfoEnumeration* entries = aspell_dict_info_list_elements(list);
      while (const AspellDictInfo* info = aspell_dict_info_enumeration_next(entries))
        if (info->code && *info->code) codes.insert(info->code);
      delete_aspell_dict_info_enumeration(entries);
      delete_aspell_config(config);
      installed_.emplace(codes.begin(), codes.end());
    }
    return *installed_;
  }

 private:
  std::mutex lock_;
  std::map<std::string, Dictionary*> loaded_;
  std::optional<std::vector<std::string>> installed_;
};

std::atomic<std::int64_t> nextTag{1};

// The word as the dictionary spells it: the typographic apostrophe becomes "'".
std::u16string folded(std::u16string_view word) {
  std::u16string out(word);
  std::replace(out.begin(), out.end(), u'\u2019', u'\'');
  return out;
}

// The word in UTF-8 as the dictionary looks it up, apostrophe folded, into `out` (reused, so the
// scan does not allocate per word); false for a word holding a digit, which is never looked up.
bool toLookupForm(std::u16string_view word, std::string& out) {
  out.resize(word.size() * 3);
  char* p = out.data();
  for (std::size_t i = 0; i < word.size(); ++i) {
    char32_t c = word[i];
    if (c < 0x80) {
      if (c >= '0' && c <= '9') return false;
      *p++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < word.size() && word[i + 1] >= 0xDC00 && word[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (word[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (u_isdigit(static_cast<UChar32>(c))) return false;
    if (c == 0x2019) {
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
  out.resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

// 0 is misspelled; an error (-1, e.g. a character the dictionary cannot encode) is not reported.
bool check(AspellSpeller* speller, std::string_view utf8) {
  return aspell_speller_check(speller, utf8.data(), static_cast<int>(utf8.size())) != 0;
}

// ICU keeps letters joined across a full stop ("e.g", "U.S"), which the dictionary does not list;
// such a word is known when every piece between the stops is.
bool isKnown(AspellSpeller* speller, std::string_view utf8) {
  if (check(speller, utf8)) return true;
  if (utf8.find('.') == std::string_view::npos) return false;
  for (std::size_t from = 0; from <= utf8.size();) {
    std::size_t stop = std::min(utf8.find('.', from), utf8.size());
    if (stop > from && !check(speller, utf8.substr(from, stop - from))) return false;
    from = stop + 1;
  }
  return true;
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

}  // namespace

struct AspellSpellChecker::State {
  std::string current;
  std::mutex lock;  // guards `ignored`; taken before a dictionary's lock
  std::unordered_map<std::int64_t, std::unordered_set<std::u16string>> ignored;
};

AspellSpellChecker::AspellSpellChecker(const std::string& preferredLanguage) : state_(std::make_unique<State>()) {
  const std::vector<std::string>& installed = Dictionaries::shared().installed();
  auto has = [&](const std::string& l) { return std::find(installed.begin(), installed.end(), l) != installed.end(); };
  if (!preferredLanguage.empty() && has(preferredLanguage)) state_->current = preferredLanguage;
  else if (has("en_US")) state_->current = "en_US";
  else if (!installed.empty()) state_->current = installed.front();
}

AspellSpellChecker::~AspellSpellChecker() = default;

std::int64_t AspellSpellChecker::newDocumentTag() { return nextTag.fetch_add(1); }

std::string AspellSpellChecker::currentLanguage() const { return state_->current; }

std::vector<std::string> AspellSpellChecker::availableLanguages() const { return Dictionaries::shared().installed(); }

bool AspellSpellChecker::checkWord(const std::string& utf8Word, const std::string& language) {
  Dictionary* dictionary = Dictionaries::shared().get(language);
  if (!dictionary) return true;
  std::lock_guard<std::mutex> guard(dictionary->lock);
  return check(dictionary->speller, utf8Word);
}

std::vector<std::string> AspellSpellChecker::suggestWord(const std::string& utf8Word, const std::string& language) {
  std::vector<std::string> out;
  Dictionary* dictionary = Dictionaries::shared().get(language);
  if (!dictionary) return out;
  std::lock_guard<std::mutex> guard(dictionary->lock);
  const AspellWordList* list =
      aspell_speller_suggest(dictionary->speller, utf8Word.data(), static_cast<int>(utf8Word.size()));
  if (!list) return out;
  AspellStringEnumeration* words = aspell_word_list_elements(list);
  while (const char* word = aspell_string_enumeration_next(words)) {
    out.emplace_back(word);
    if (out.size() == maxGuesses) break;
  }
  delete_aspell_string_enumeration(words);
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
  // ICU's iterators address a text with 32-bit offsets.
  if (offset < 0 || offset >= static_cast<std::int64_t>(text.size()) || text.size() > INT32_MAX) return std::nullopt;
  Dictionary* dictionary = Dictionaries::shared().get(language);
  icu::BreakIterator* words = threadBreakIterator(BreakKind::Word);
  if (!dictionary || !words) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;  // on the stack: no allocation per call
  utext_openUChars(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    utext_close(&utext);
    return std::nullopt;
  }
  words->setText(&utext, status);
  // Both locks for the whole scan rather than per word: a sentence's words cost little each.
  std::lock_guard<std::mutex> ignoredGuard(state_->lock);
  std::lock_guard<std::mutex> dictionaryGuard(dictionary->lock);
  auto ignoredHere = state_->ignored.find(tag);
  const std::unordered_set<std::u16string>* ignored =
      ignoredHere == state_->ignored.end() || ignoredHere->second.empty() ? nullptr : &ignoredHere->second;
  std::string utf8;
  std::optional<SpellRange> found;
  std::int32_t start = words->isBoundary(static_cast<std::int32_t>(offset))
                           ? static_cast<std::int32_t>(offset)
                           : words->following(static_cast<std::int32_t>(offset));
  for (std::int32_t end = start == icu::BreakIterator::DONE ? start : words->next(); end != icu::BreakIterator::DONE;
       start = end, end = words->next()) {
    // Letters only: numbers, punctuation, spaces, kana and ideographs are not looked up.
    const std::int32_t rule = words->getRuleStatus();
    if (rule < UBRK_WORD_LETTER || rule >= UBRK_WORD_LETTER_LIMIT) continue;
    const std::u16string_view word = text.substr(start, end - start);
    if (!toLookupForm(word, utf8)) continue;
    if (ignored && ignored->count(folded(word))) continue;
    if (isKnown(dictionary->speller, utf8)) continue;
    if (inLink(text, start, end)) continue;
    found = SpellRange{start, end - start};
    break;
  }
  detachBreakIterator(*words);
  utext_close(&utext);
  return found;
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
