#include "platform/linux/cld2_language_identifier.h"

#include <climits>
#include <string>

#include <cld2/public/compact_lang_det.h>

#include "core/text.h"

namespace norv {

std::string Cld2LanguageIdentifier::dominantLanguage(std::u16string_view text) const {
  // toUtf8 repairs lone surrogates, so CLD2 gets valid UTF-8 as it requires.
  const std::string utf8 = toUtf8(text);
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return "und";
  bool reliable = false;
  const CLD2::Language language =
      CLD2::DetectLanguage(utf8.data(), static_cast<int>(utf8.size()), /*is_plain_text=*/true, &reliable);
  if (!reliable || language == CLD2::UNKNOWN_LANGUAGE) return "und";
  const char* code = CLD2::LanguageCode(language);
  return code && *code ? code : "und";
}

}  // namespace norv
