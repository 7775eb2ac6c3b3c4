#include <string>

#include <gtest/gtest.h>

#include "core/text.h"

namespace norv {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(TextUtf8, SanitizeReplacesMaximalSubparts) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xFF", kFFFD},
        {"a\xFE\xFF" "b", "a" + kFFFD + kFFFD + "b"},
        {"\xC0\xAF", kFFFD + kFFFD},                           // overlong "/": C0 never starts a sequence
        {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},               // overlong 3-byte
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},               // encoded surrogate D800
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},   // above U+10FFFF
        {"\xE2\x82", kFFFD},                                   // truncated at end: one subpart
        {"\xE2\x82" "x", kFFFD + "x"},
        {"\xF0\x9F\x98" "\xC3\xA9", kFFFD + "\xC3\xA9"},       // truncated 4-byte then a valid char
        {"\x80\x80", kFFFD + kFFFD},                           // lone continuations
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeUtf8(c.in), c.out) << c.in;
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out) << c.in;
        EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.in)));
        EXPECT_EQ(toUtf8(toUtf16(c.in)), c.out) << c.in;
    }
    // Long ASCII prefix so the word-at-a-time path meets the bad byte.
    EXPECT_FALSE(isValidUtf8(std::string(37, 'a') + "\xC3"));
}

TEST(TextUtf8, Utf16Conversions) {
    EXPECT_EQ(toUtf16("a\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xD83D, 0xDE00}));
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"caf\u00e9", "caf\xC3\xA9"},
        {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {std::u16string{u'a', 0xD800, u'b'}, "a" + kFFFD + "b"},    // lone high
        {std::u16string{0xDC00, 0xD800}, kFFFD + kFFFD},            // reversed pair
        {std::u16string{u'x', 0xD83D}, "x" + kFFFD},                // high at end
    };
    for (const auto& c : cases) EXPECT_EQ(toUtf8(c.in), c.out);
}

TEST(TextWhitespace, Sets) {
    for (char32_t c : {U' ', U'\t', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(isWhitespace(c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'}) {
        EXPECT_FALSE(isWhitespace(c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E', U'\0'}) EXPECT_FALSE(isWhitespaceOrNewline(c));
}

TEST(TextWhitespace, Trim) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"  hi  ", "hi"},
        {"\xC2\xA0\xE3\x80\x80x y\xE3\x80\x80\r\n", "x y"},
        {"\n\t\xE2\x80\xA8", ""},
        {"", ""},
        {"\xC2\x85" "a\xC2\x85", "a"},
        {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},   // zero-width space is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhitespaceAndNewlines(c.in), c.out) << c.in;
        EXPECT_EQ(trimWhitespaceAndNewlines(toUtf16(c.in)), toUtf16(c.out)) << c.in;
    }
    // A surrogate pair next to the edge stays whole.
    const std::u16string pair{u' ', 0xD83D, 0xDE00, u'\u3000'};
    EXPECT_EQ(trimWhitespaceAndNewlines(pair), (std::u16string{0xD83D, 0xDE00}));
}

TEST(TextWhitespace, OneLine) {
    // Each line break (CR LF as one) and tab becomes one space; other white space stays.
    EXPECT_EQ(oneLine(u"Word\nchoice\tand\r\nmore\r\u2028\u2029\u0085\v\f\u00A0."),
              u"Word choice and more      \u00A0.");
    EXPECT_EQ(oneLine(u""), u"");
}

TEST(TextCase, FullMappingAndLetters) {
    EXPECT_EQ(toLowerUnicode("ÀÉÎ ERROR"), "àéî error");
    EXPECT_EQ(toUpperUnicode("straße"), "STRASSE");   // full mapping grows the string
    EXPECT_EQ(toLowerUnicode("I\xC4\xB0"), "ii\xCC\x87");  // root locale, not Turkish
    EXPECT_TRUE(isLetter(U'a'));
    EXPECT_TRUE(isLetter(U'\u00E9'));
    EXPECT_TRUE(isLetter(U'\u4E2D'));
    EXPECT_TRUE(isLetter(U'\U0001D400'));
    EXPECT_FALSE(isLetter(U'1'));
    EXPECT_FALSE(isLetter(U'\u0301'));  // combining mark
    EXPECT_FALSE(isLetter(U'_'));
}

TEST(TextCompare, CanonicalEquivalence) {
    EXPECT_TRUE(canonicallyEqual(u"caf\u00e9", u"cafe\u0301"));
    EXPECT_TRUE(canonicallyEqual(u"\u1E0B\u0323", u"d\u0323\u0307"));  // marks reordered
    EXPECT_FALSE(canonicallyEqual(u"cafe", u"caf\u00e9"));
    EXPECT_FALSE(canonicallyEqual(u"\uFB01", u"fi"));  // compatibility only
    EXPECT_EQ(toNormalForm(u"caf\u00e9 \u212B", NormalForm::D), u"cafe\u0301 A\u030A");
    EXPECT_EQ(toNormalForm(u"cafe\u0301 \u212B", NormalForm::C), u"caf\u00e9 \u00C5");
}


TEST(TextEscape, ControlCharsNeverBreakALine) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("\0\x1b\x7f", 3), "\\x00\\x1b\\x7f"},
        {"x\xE2\x80\xA8y\xE2\x80\xA9z\xC2\x85", "x\\u2028y\\u2029z\\u0085"},
        {"caf\xC3\xA9 \\ /", "caf\xC3\xA9 \\ /"},
        {"\xFF", kFFFD},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeControlChars(c.in), c.out);
}

TEST(TextHash, ShortHashIsStableHex) {
    EXPECT_EQ(shortHash(""), "811c9dc5");
    EXPECT_EQ(shortHash("a"), "e40c292c");
    EXPECT_NE(shortHash("secret one"), shortHash("secret two"));
}

}  // namespace
}  // namespace norv
