#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace norv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar at p[0..n). Returns the bytes consumed; on an ill-formed sequence sets
// ok=false and consumes its maximal subpart (at least one byte), per Unicode table 3-7.
size_t decodeUtf8(const unsigned char* p, size_t n, char32_t& cp, bool& ok) {
    const unsigned char b0 = p[0];
    ok = false;
    if (b0 < 0x80) {
        cp = b0;
        ok = true;
        return 1;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 1;  // continuation byte, C0, C1, F5..FF
    }
    for (size_t i = 1; i < len; ++i) {
        if (i >= n) return i;
        const unsigned char b = p[i];
        if (b < lo || b > hi) return i;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    ok = true;
    return len;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Calls f(codepoint, byteOffset, byteLength) for each scalar; invalid parts arrive as U+FFFD.
template <class F>
void forEachScalar(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        bool ok;
        const size_t len = decodeUtf8(p + i, n - i, cp, ok);
        f(ok ? cp : kReplacement, i, len);
        i += len;
    }
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

icu::UnicodeString toIcu(std::string_view utf8) {
    const std::u16string u = toUtf16(utf8);
    return icu::UnicodeString(u.data(), static_cast<int32_t>(u.size()));
}

std::string fromIcu(const icu::UnicodeString& s) {
    return toUtf8(std::u16string_view(s.getBuffer(), static_cast<size_t>(s.length())));
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // ASCII runs are the common case: test eight bytes at once.
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        bool ok;
        i += decodeUtf8(p + i, n - i, cp, ok);
        if (!ok) return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    forEachScalar(bytes, [&](char32_t c, size_t off, size_t len) {
        if (c == kReplacement) appendUtf8(out, c);
        else out.append(bytes.data() + off, len);
    });
    return out;
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    forEachScalar(utf8, [&](char32_t c, size_t, size_t) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    });
    return out;
}

std::pair<std::size_t, std::size_t> wholeCharacterRange(std::u16string_view text, std::size_t start,
                                                        std::size_t end) {
  auto insidePair = [&](std::size_t i) {
    return i > 0 && i < text.size() && U16_IS_TRAIL(text[i]) && U16_IS_LEAD(text[i - 1]);
  };
  if (insidePair(start)) --start;
  if (insidePair(end)) ++end;
  return {start, end};
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

bool isWhitespaceOrNewline(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isWhitespace(char32_t c) { return !isNewline(c) && isWhitespaceOrNewline(c); }

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
    size_t begin = utf8.size(), end = 0;
    forEachScalar(utf8, [&](char32_t c, size_t off, size_t len) {
        if (isWhitespaceOrNewline(c)) return;
        if (begin == utf8.size()) begin = off;
        end = off + len;
    });
    if (begin >= end) return {};
    return std::string(utf8.substr(begin, end - begin));
}

std::u16string trimWhitespaceAndNewlines(std::u16string_view s) {
    // Scalars by hand so a surrogate pair is tested as one code point.
    auto isPair = [&](size_t hi) {
        return hi + 1 < s.size() && s[hi] >= 0xD800 && s[hi] <= 0xDBFF && s[hi + 1] >= 0xDC00 && s[hi + 1] <= 0xDFFF;
    };
    size_t begin = 0;
    while (begin < s.size()) {
        // Every White_Space code point is in the BMP, so a pair is never trimmed.
        if (isPair(begin) || !isWhitespaceOrNewline(s[begin])) break;
        ++begin;
    }
    size_t end = s.size();
    while (end > begin) {
        const char16_t c = s[end - 1];
        if (c >= 0xD800 && c <= 0xDFFF) break;
        if (!isWhitespaceOrNewline(c)) break;
        --end;
    }
    return std::u16string(s.substr(begin, end - begin));
}

std::string toLowerUnicode(std::string_view utf8) {
    icu::UnicodeString u = toIcu(utf8);
    u.toLower(icu::Locale::getRoot());
    return fromIcu(u);
}

std::string toUpperUnicode(std::string_view utf8) {
    icu::UnicodeString u = toIcu(utf8);
    u.toUpper(icu::Locale::getRoot());
    return fromIcu(u);
}

bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

namespace {

// Whether a normalization segment starts at `i` of `s` (the end counts as one).
bool segmentBoundaryAt(const icu::Normalizer2& nfd, std::u16string_view s, std::size_t i) {
    if (i == 0 || i >= s.size()) return true;
    if (U16_IS_TRAIL(s[i]) && U16_IS_LEAD(s[i - 1])) return false;  // inside a pair
    UChar32 c;
    U16_GET(s.data(), 0, i, s.size(), c);
    return nfd.hasBoundaryBefore(c);
}

}  // namespace

// Fields hold up to 20,000 units, where normalizing both texts whole would cost many times the read:
// only the stretch between the common prefix and suffix is normalized, widened to segment boundaries.
bool canonicallyEqual(std::u16string_view a, std::u16string_view b) {
    if (a == b) return true;
    const std::size_t n = std::min(a.size(), b.size());
    const std::size_t prefix = static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
    std::size_t suffix = 0;
    while (suffix < n - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
    std::size_t endA = a.size() - suffix, endB = b.size() - suffix;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfd) return false;
    // Widen to segment boundaries: before the stretch in both texts, after it in the shared suffix.
    std::size_t from = prefix;
    while (from > 0 && !(segmentBoundaryAt(*nfd, a, from) && segmentBoundaryAt(*nfd, b, from))) --from;
    while (endA < a.size() && !segmentBoundaryAt(*nfd, a, endA)) ++endA, ++endB;
    const icu::UnicodeString ua(a.data() + from, static_cast<int32_t>(endA - from));
    const icu::UnicodeString ub(b.data() + from, static_cast<int32_t>(endB - from));
    const icu::UnicodeString na = nfd->normalize(ua, status);
    const icu::UnicodeString nb = nfd->normalize(ub, status);
    return U_SUCCESS(status) && na == nb;
}

std::u16string toNormalForm(std::u16string_view text, NormalForm form) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n =
        form == NormalForm::C ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !n) return std::u16string(text);
    const icu::UnicodeString out = n->normalize(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())), status);
    if (U_FAILURE(status)) return std::u16string(text);
    return std::u16string(out.getBuffer(), static_cast<std::size_t>(out.length()));
}

std::string formatShortestDouble(double v) {
    if (!std::isfinite(v)) return "0";  // callers refuse non-finite values before this
    if (v == 0) return "0";             // -0 as well
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const double mag = std::fabs(v);
    if (mag < 1e-6 || mag >= 1e21) return std::string(sci);

    // Split "-d.ddde±XX" into sign, digits and exponent, then lay the digits out plainly.
    const bool neg = sci.front() == '-';
    if (neg) sci.remove_prefix(1);
    const size_t epos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, epos))
        if (ch != '.') digits.push_back(ch);
    int exp = 0;
    std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);

    std::string out;
    if (neg) out.push_back('-');
    const int nd = static_cast<int>(digits.size());
    if (exp < 0) {
        out.append("0.");
        out.append(static_cast<size_t>(-exp - 1), '0');
        out.append(digits);
    } else if (exp + 1 >= nd) {
        out.append(digits);
        out.append(static_cast<size_t>(exp + 1 - nd), '0');
    } else {
        out.append(digits, 0, static_cast<size_t>(exp + 1));
        out.push_back('.');
        out.append(digits, static_cast<size_t>(exp + 1));
    }
    return out;
}

std::string shortHash(std::string_view data) {
    uint32_t h = 2166136261u;
    for (unsigned char c : data) {
        h ^= c;
        h *= 16777619u;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, h >>= 4) out[static_cast<size_t>(i)] = hex[h & 0xF];
    return out;
}

std::u16string oneLine(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') continue;  // the LF that follows stands for both
        out.push_back(c == u'\t' || isNewline(c) ? u' ' : c);
    }
    return out;
}

std::string escapeControlChars(std::string_view utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    forEachScalar(utf8, [&](char32_t c, size_t off, size_t len) {
        if (c == '\n') out.append("\\n");
        else if (c == '\r') out.append("\\r");
        else if (c == '\t') out.append("\\t");
        else if (c < 0x20 || c == 0x7F) {
            out.append("\\x");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        } else if (c == 0x85) out.append("\\u0085");
        else if (c == 0x2028) out.append("\\u2028");
        else if (c == 0x2029) out.append("\\u2029");
        else if (c == kReplacement) appendUtf8(out, c);
        else out.append(utf8.data() + off, len);
    });
    return out;
}

std::string nearestWord(std::string_view word, std::initializer_list<std::string_view> candidates) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Levenshtein distance over two rows; keys are short.
    auto distance = [&](std::string_view a, std::string_view b) {
        std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            cur[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j)
                cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (lower(a[i - 1]) != lower(b[j - 1]))});
            std::swap(prev, cur);
        }
        return prev[b.size()];
    };
    std::string best;
    std::size_t bestDistance = 3;
    for (auto candidate : candidates) {
        const std::size_t d = distance(word, candidate);
        if (d < bestDistance && 2 * d < word.size()) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace norv
