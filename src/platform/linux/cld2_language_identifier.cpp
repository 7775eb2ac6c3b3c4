#include "platform/linux/cld2_language_identifier.h"

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/text.h"

namespace norv {

namespace {

bool namesLanguage(CLD2::Language language) {
  return language != CLD2::UNKNOWN_LANGUAGE && language != CLD2::TG_UNKNOWN_LANGUAGE;
}

std::string codeOf(CLD2::Language language) {
  const char* code = CLD2::LanguageCode(language);
  return code && *code ? code : "und";
}

std::size_t lettersIn(const std::string& utf8, int offset, int bytes) {
  const auto size = static_cast<std::int32_t>(utf8.size());
  if (offset < 0 || bytes <= 0 || offset >= size) return 0;
  std::int32_t at = offset;
  const std::int32_t end = bytes > size - offset ? size : offset + bytes;
  std::size_t letters = 0;
  while (at < end) {
    UChar32 c;
    U8_NEXT(utf8.data(), at, end, c);
    if (c >= 0 && u_isalpha(c)) ++letters;
  }
  return letters;
}

}  // namespace

std::string Cld2LanguageIdentifier::dominantLanguage(std::u16string_view text) const {
  // toUtf8 repairs lone surrogates, so CLD2 gets valid UTF-8 as it requires.
  const std::string utf8 = toUtf8(text);
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return "und";
  const CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
  CLD2::Language language3[3];
  int percent3[3];
  double scores3[3];
  CLD2::ResultChunkVector chunks;
  int textBytes = 0;
  bool reliable = false;
  CLD2::ExtDetectLanguageSummary(utf8.data(), static_cast<int>(utf8.size()), /*is_plain_text=*/true, &hints, 0,
                                 language3, percent3, scores3, &chunks, &textBytes, &reliable);
  // The summary answer is not the largest share: it prefers another language over English that has
  // far fewer letters, and its percentages count bytes (two a Cyrillic letter) including the guesses
  // for parts too unsure to name. The chunks name only what the detector is sure of; their letters
  // decide, the earliest language winning a tie.
  std::vector<std::pair<CLD2::Language, std::size_t>> letters;
  for (const CLD2::ResultChunk& chunk : chunks) {
    const auto language = static_cast<CLD2::Language>(chunk.lang1);
    if (!namesLanguage(language)) continue;
    const std::size_t count = lettersIn(utf8, chunk.offset, chunk.bytes);
    auto it = letters.begin();
    while (it != letters.end() && it->first != language) ++it;
    if (it == letters.end()) letters.emplace_back(language, count);
    else it->second += count;
  }
  const std::pair<CLD2::Language, std::size_t>* best = nullptr;
  for (const auto& entry : letters)
    if (entry.second > 0 && (!best || entry.second > best->second)) best = &entry;
  if (best) return codeOf(best->first);
  // A short text is one piece that no chunk names; the top language of its percentages stands.
  // The overall reliability flag is not consulted: it is false whenever enough of the text is
  // no language (a hex dump, lines of addresses), and measured on translated manual pages and
  // message catalogues, taking the answer then still marked fewer correct words at every share.
  if (namesLanguage(language3[0]) && percent3[0] > 0) return codeOf(language3[0]);
  return "und";
}

}  // namespace norv
