// The Aspell spell checker and the CLD2 language identifier, on the installed dictionaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <aspell.h>

#include "core/text.h"
#include "livecheck/sentence_split.h"
#include "livecheck/spelling_steps.h"
#include "platform/linux/aspell_spell_checker.h"
#include "platform/linux/cld2_language_identifier.h"

namespace norv {
namespace {

// Every misspelled word of `text`, scanning as the check run does.
std::vector<std::string> misspellings(AspellSpellChecker& checker, std::u16string_view text, std::int64_t tag,
                                      const std::string& language = "en_US") {
  std::vector<std::string> words;
  std::int64_t offset = 0;
  while (auto range = checker.nextMisspelling(text, offset, language, tag)) {
    words.push_back(toUtf8(text.substr(range->location, range->length)));
    offset = range->end();
  }
  return words;
}

TEST(AspellSpellChecker, Languages) {
  AspellSpellChecker checker;
  EXPECT_EQ(checker.currentLanguage(), "en_US");
  std::vector<std::string> available = checker.availableLanguages();
  EXPECT_NE(std::find(available.begin(), available.end(), "en_US"), available.end());
  EXPECT_NE(std::find(available.begin(), available.end(), "en_GB"), available.end());
  EXPECT_TRUE(std::is_sorted(available.begin(), available.end()));
  EXPECT_EQ(AspellSpellChecker("en_GB").currentLanguage(), "en_GB");
  EXPECT_EQ(AspellSpellChecker("xx_YY").currentLanguage(), "en_US");
}

// The words a check run flags in a field's text: cut into sentences, each sentence spelled.
std::vector<std::string> flagged(AspellSpellChecker& checker, std::u16string_view text, std::int64_t tag,
                                 const std::string& language = "en_US") {
  std::vector<std::string> words;
  for (const NorvLiveSentence& sentence : livecheck::sentenceRanges(text))
    for (const NorvLiveFinding& finding : livecheck::spellingFindings(sentence.text, language, checker, tag))
      words.push_back(toUtf8(finding.original));
  return words;
}

TEST(AspellSpellChecker, TokensAndSeparatorsTable) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"plain words, capitalised too", u"Teh cat sat on teh mat.", {"Teh", "teh"}},
      {"typographic apostrophes are a plain one",
       u"It\u2019s fine, don\u2018t worry, we\u02BCre here. Can\u2019tt.", {"Can\u2019tt"}},
      {"words with digits are no words", u"The 3rd try of abc123 worked.", {}},
      {"a link with a scheme", u"See https://exampel.com/pathh/wrod for it.", {}},
      {"a sentence does not end at a question mark inside a link",
       u"Read https://example.com/faq?q=recieve now. Then stop.", {}},
      {"nor at the #! of a link", u"Open https://example.com/#!/pagge today! Or nott.", {"nott"}},
      {"an e-mail address", u"Mail jhon.doe@exmaple.org or mailto:jhon@exmaple.org now.", {}},
      {"the scheme of an address in a markdown link or after other text",
       u"Write to [the list](mailto:list@exmaple.org) or Mail:mailto:jhon@exmaple.org now.", {}},
      {"a bare domain and a www host", u"Visit exampel.com or www.exampel.net today.", {}},
      {"a misspelling beside a link is still one", u"A misspeled word, then http://exampel.com.", {"misspeled"}},
      {"identifiers joined by underscores",
       u"Set time_t, crypt_gensalt_rn, NON_ROOT_USERNAME and Module_Path.", {}},
      {"names joined by stops", u"Edit sys.path, setup.py, libcrypt.so, config.h and pythonX.Y now.", {}},
      {"abbreviations joined across stops", u"See e.g. this, i.e. that, in the U.S. today.", {}},
      {"a blank of underscores", u"The Original Code is ______. Teh end.", {"Teh"}},
      {"names after @", u"Ping @everyone and @here, then (@sombody).", {}},
      {"paths and a markdown link to a path",
       u"Files in /usr/lib/python2.7/dist and ./doc/hooks.md, see [JSON](./doc/jsonn.md) or "
       u"irc://irc.oftc.net/debian-apt.",
       {}},
      {"a slash without letters on both sides is no path", u"Try javascript://exampel now.", {"javascript", "exampel"}},
      {"every space separator separates words",
       u"Ten\u202Fthousand people, teh\u00A0cat and the\u2007recieve\u3000end.", {"teh", "recieve"}},
      {"soft hyphens are dropped and the whole written word is flagged",
       u"An ex\u00ADam\u00ADple of hy\u00ADphen\u00ADation, a re\u00ADcieve.", {"re\u00ADcieve"}},
      {"text after an emoji keeps its offsets", u"\U0001F600 recieve it", {"recieve"}},
      {"numbers and punctuation only", u"42 -- 3.14 !!", {}},
  };
  AspellSpellChecker checker;
  const std::int64_t tag = checker.newDocumentTag();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flagged(checker, c.text, tag), c.words);
  }
}

// Licence notices copied from Debian's common licences (tests/fixtures/prose/README.md): links,
// fill-in blanks, file names. The check flags no word there that raw Aspell, with its own word
// cutting, does not flag.
TEST(AspellSpellChecker, RealProseFlagsNothingRawAspellDoesNot) {
  std::ifstream in(std::string(NORV_SOURCE_DIR) + "/tests/fixtures/prose/licence_notices.txt", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  AspellConfig* config = new_aspell_config();
  aspell_config_replace(config, "lang", "en_US");
  aspell_config_replace(config, "encoding", "utf-8");
  AspellCanHaveError* made = new_aspell_speller(config);
  delete_aspell_config(config);
  ASSERT_EQ(aspell_error_number(made), 0u);
  AspellSpeller* speller = to_aspell_speller(made);
  AspellDocumentChecker* document = to_aspell_document_checker(new_aspell_document_checker(speller));
  aspell_document_checker_process(document, utf8.data(), static_cast<int>(utf8.size()));
  std::set<std::string> raw;
  for (AspellToken t; (t = aspell_document_checker_next_misspelling(document)).len != 0;)
    raw.insert(utf8.substr(static_cast<std::size_t>(t.offset), static_cast<std::size_t>(t.len)));
  delete_aspell_document_checker(document);
  delete_aspell_speller(speller);

  AspellSpellChecker checker;
  std::vector<std::string> extra;
  for (const std::string& word : flagged(checker, toUtf16(utf8), checker.newDocumentTag()))
    if (!raw.count(word)) extra.push_back(word);
  EXPECT_EQ(extra, std::vector<std::string>{});
  EXPECT_FALSE(raw.empty());  // raw Aspell did check the text
}

// The languages the setup script installs: correct text in each is detected and spelled clean in
// its own language, and a misspelling there is still found.
TEST(AspellSpellChecker, TextInEachInstalledLanguageIsSpelledInIt) {
  struct Case {
    std::string language;  // the detected one begins with this
    std::u16string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"de", u"Das Wetter ist heute sehr sch\u00F6n und wir gehen im Park spaziren.", {"spaziren"}},
      {"fr", u"Il fait tr\u00E8s beau aujourd\u2019hui et nous allons nous promener dans le parc.", {}},
      {"es", u"Hoy hace muy buen tiempo y vamos a dar un paseo por el parque.", {}},
      {"it", u"Oggi il tempo \u00E8 molto bello e andiamo a fare una passeggiata nel parco.", {}},
      {"pt", u"Hoje o tempo est\u00E1 muito bonito e vamos passear no parque da cidade.", {}},
      {"nl", u"Het weer is vandaag erg mooi en we gaan wandelen in het park.", {}},
      {"sv", u"V\u00E4dret \u00E4r mycket fint idag och vi ska g\u00E5 p\u00E5 promenad i parken.", {}},
      {"pl", u"Dzisiaj pogoda jest bardzo \u0142adna i idziemy na spacer do parku.", {}},
      {"ru", u"\u0421\u0435\u0433\u043E\u0434\u043D\u044F \u043E\u0447\u0435\u043D\u044C "
             u"\u0445\u043E\u0440\u043E\u0448\u0430\u044F \u043F\u043E\u0433\u043E\u0434\u0430, "
             u"\u0438 \u043C\u044B \u0438\u0434\u0451\u043C \u0433\u0443\u043B\u044F\u0442\u044C "
             u"\u0432 \u043F\u0430\u0440\u043A.",
       {}},
  };
  AspellSpellChecker checker;
  Cld2LanguageIdentifier identifier;
  const std::int64_t tag = checker.newDocumentTag();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string language = livecheck::detectSpellingLanguage(c.text, checker, identifier);
    EXPECT_EQ(language.substr(0, c.language.size()), c.language);
    EXPECT_EQ(flagged(checker, c.text, tag, language), c.words);
  }
}

// A dictionary in a folder of its own, named by ASPELL_CONF, is listed and used.
TEST(AspellSpellChecker, AspellConfDictDirIsHonoured) {
  const std::string dir = ::testing::TempDir() + "norv-aspell-dict";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(std::system(("printf 'norvish\\nglimberwock\\n' | aspell --lang=en create master " + dir +
                         "/norv.rws && echo 'add " + dir + "/norv.rws' > " + dir + "/en_ZZ.multi")
                            .c_str()),
            0);
  const std::string conf = "lang en_US; dict-dir " + dir + " ;";
  auto listed = [](const std::vector<std::string>& codes, const std::string& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  EXPECT_TRUE(listed(installedAspellLanguages(conf.c_str()), "en_ZZ"));
  EXPECT_TRUE(listed(installedAspellLanguages(conf.c_str()), "en_US"));  // the system's stay
  EXPECT_FALSE(listed(installedAspellLanguages(nullptr), "en_ZZ"));
  EXPECT_FALSE(listed(installedAspellLanguages("dict-directory /nowhere"), "en_ZZ"));

  setenv("ASPELL_CONF", conf.c_str(), 1);
  AspellSpellChecker checker;
  EXPECT_EQ(misspellings(checker, u"norvish glimberwock wocky", 1, "en_ZZ"), std::vector<std::string>{"wocky"});
  unsetenv("ASPELL_CONF");
  std::filesystem::remove_all(dir);
}

TEST(AspellSpellChecker, OffsetsCountUtf16Units) {
  AspellSpellChecker checker;
  const std::u16string text = u"\U0001F600 recieve";
  auto range = checker.nextMisspelling(text, 0, "en_US", checker.newDocumentTag());
  ASSERT_TRUE(range);
  EXPECT_EQ(*range, (SpellRange{3, 7}));
  // A word that begins before the offset is not reported.
  EXPECT_FALSE(checker.nextMisspelling(text, 4, "en_US", 1));
  EXPECT_FALSE(checker.nextMisspelling(text, 99, "en_US", 1));
}

TEST(AspellSpellChecker, GuessesBestFirstAtMostThree) {
  AspellSpellChecker checker;
  const std::u16string text = u"I recieve it and teh end.";
  std::vector<std::u16string> guesses = checker.guesses(text, {2, 7}, "en_US", 1);
  ASSERT_FALSE(guesses.empty());
  EXPECT_LE(guesses.size(), 3u);
  EXPECT_EQ(guesses.front(), u"receive");
  EXPECT_TRUE(checker.guesses(text, {20, 10}, "en_US", 1).empty());  // past the end
  EXPECT_TRUE(checker.guesses(text, {2, INT64_MAX}, "en_US", 1).empty());
}

// A split guess is offered only when both pieces are real words of at least 3 letters; with the
// chosen settings Aspell offers none.
TEST(AspellSpellChecker, SplitGuesses) {
  AspellConfig* config = new_aspell_config();
  aspell_config_replace(config, "lang", "en_US");
  applySuggestionSettings(config, {"normal", true});
  AspellCanHaveError* made = new_aspell_speller(config);
  delete_aspell_config(config);
  ASSERT_EQ(aspell_error_number(made), 0u);
  AspellSpeller* splitting = to_aspell_speller(made);
  // Aspell's own first guesses: spreader, "spread ed", "spread-ed", spreaders; campaign, camping, "cam pain".
  EXPECT_EQ(aspellGuesses(splitting, "spreaded", 3), (std::vector<std::string>{"spreader", "spreaders", "spreads"}));
  EXPECT_EQ(aspellGuesses(splitting, "campain", 3), (std::vector<std::string>{"campaign", "camping", "cam pain"}));
  delete_aspell_speller(splitting);

  AspellSpellChecker checker;
  for (std::u16string_view word : {u"campain", u"spreaded", u"deffined"}) {
    const SpellRange all{0, static_cast<std::int64_t>(word.size())};
    for (const std::u16string& guess : checker.guesses(word, all, "en_US", 1))
      EXPECT_EQ(guess.find_first_of(u" -"), std::u16string::npos) << toUtf8(guess);
  }
}

TEST(AspellSpellChecker, IgnoredWordsArePerTag) {
  AspellSpellChecker checker;
  const std::int64_t a = checker.newDocumentTag();
  const std::int64_t b = checker.newDocumentTag();
  ASSERT_NE(a, b);
  checker.ignoreWord(u"Norvly", a);
  checker.ignoreWord(u"can\u2019tt", a);
  EXPECT_EQ(misspellings(checker, u"Norvly can'tt go.", a), std::vector<std::string>{});
  EXPECT_EQ(misspellings(checker, u"Norvly can'tt go.", b), (std::vector<std::string>{"Norvly", "can'tt"}));
  // Another checker of the same process shares the dictionary but not the ignore lists.
  AspellSpellChecker other;
  EXPECT_EQ(misspellings(other, u"Norvly", other.newDocumentTag()), std::vector<std::string>{"Norvly"});
}

// The speller behind a dictionary is replaced now and then to bound its memory: nothing else changes.
TEST(AspellSpellChecker, AnswersAndIgnoredWordsOutlastManySuggestions) {
  AspellSpellChecker checker;
  const std::int64_t tag = checker.newDocumentTag();
  checker.ignoreWord(u"Norvly", tag);
  for (int i = 0; i < 650; ++i) checker.guesses(u"teh", {0, 3}, "en_US", tag);  // past one replacement
  EXPECT_EQ(misspellings(checker, u"Norvly will recieve it.", tag), std::vector<std::string>{"recieve"});
  std::vector<std::u16string> guesses = checker.guesses(u"recieve", {0, 7}, "en_US", tag);
  ASSERT_FALSE(guesses.empty());
  EXPECT_EQ(guesses.front(), u"receive");
}

TEST(AspellSpellChecker, UnknownLanguageReportsNothing) {
  AspellSpellChecker checker;
  EXPECT_FALSE(checker.nextMisspelling(u"Teh cat", 0, "xx_YY", 1));
  EXPECT_TRUE(checker.guesses(u"Teh cat", {0, 3}, "xx_YY", 1).empty());
}

TEST(AspellSpellChecker, CheckersOnSeveralThreadsAgree) {
  const std::u16string text = u"Teh quick brwn fox jumpd over teh lazy dgo, see exampel.com.";
  AspellSpellChecker reference;
  const std::vector<std::string> expected = misspellings(reference, text, 1);
  ASSERT_EQ(expected.size(), 5u);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      AspellSpellChecker checker;
      for (int i = 0; i < 50; ++i) {
        if (misspellings(checker, text, 1, i % 2 ? "en_US" : "en_GB") != expected) ++wrong[t];
        if (checker.guesses(text, {0, 3}, "en_US", 1).empty()) ++wrong[t];
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Mixed texts from the machine's translated manual pages and message catalogues
// (tests/fixtures/languages/README.md), each spelled in the language holding most of its letters:
// English with two German sentences, a German page mostly left in English, a Russian one whose
// Cyrillic outweighs its English in bytes only; and answers the detector itself calls unreliable,
// which still count: German with `deb` lines, Russian with a hex dump. A text in which the detector
// names no language keeps the current one.
TEST(Cld2LanguageIdentifier, MixedTextsAreSpelledInTheirLargestLanguage) {
  const std::string folder = std::string(NORV_SOURCE_DIR) + "/tests/fixtures/languages/";
  std::ifstream table(folder + "texts.tsv");
  ASSERT_TRUE(table);
  AspellSpellChecker checker;
  Cld2LanguageIdentifier identifier;
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    const std::string file = line.substr(0, tab);
    const std::string expected = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    std::ifstream in(folder + file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string language = livecheck::detectSpellingLanguage(toUtf16(utf8), checker, identifier);
    EXPECT_EQ(language.substr(0, expected.size()), expected) << file << " is spelled in " << language;
    ++rows;
  }
  EXPECT_EQ(rows, 9);  // the table was read
}

TEST(Cld2LanguageIdentifier, Table) {
  struct Case {
    std::u16string text;
    std::string language;
  };
  const Case cases[] = {
      {u"The weather is lovely today and we are going for a long walk in the park.", "en"},
      {u"Das Wetter ist heute sehr sch\u00F6n und wir gehen im Park spazieren.", "de"},
      {u"Il fait tr\u00E8s beau aujourd'hui et nous allons nous promener dans le parc.", "fr"},
      {u"Hoy hace muy buen tiempo y vamos a dar un paseo por el parque.", "es"},
      {u"", "und"},
      {u"12345 67890 !!! ???", "und"},
      // A lone surrogate is repaired before detection.
      {u"The weather is lovely today \xD800 and we are going for a long walk in the park.", "en"},
  };
  Cld2LanguageIdentifier identifier;
  for (const Case& c : cases) EXPECT_EQ(identifier.dominantLanguage(c.text), c.language) << toUtf8(c.text);
}

}  // namespace
}  // namespace norv
