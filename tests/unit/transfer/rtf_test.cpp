// RTF to HTML and HTML to RTF converters.
#include <gtest/gtest.h>

#include "transfer/html_rtf.h"
#include "transfer/rtf.h"

namespace norv {
namespace {

std::string body(std::string_view rtf) {
  auto html = rtfToHtml(rtf);
  if (!html) return "<none>";
  auto a = html->find("<body>\n<p>");
  auto b = html->rfind("</p>\n</body>");
  return html->substr(a + 10, b - a - 10);
}

TEST(RtfReader, ToHtmlTable) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string body;
  };
  const Case cases[] = {
      {"plain", R"({\rtf1\ansi Hello world})", "Hello world"},
      {"bold group", R"({\rtf1\ansi {\b bold} plain})", "<b>bold</b> plain"},
      {"toggles", R"({\rtf1 \i a\i0 b\ul c\ulnone })", "<i>a</i>b<u>c</u>"},
      {"paragraphs", "{\\rtf1 one\\par two\\line three}", "one</p>\n<p>two<br>three"},
      {"escapes", R"({\rtf1 \{a\}\\ <&>})", "{a}\\ &lt;&amp;&gt;"},
      {"unicode with fallback", R"({\rtf1\uc1 caf\u233?s})", "caf\xC3\xA9s"},
      {"negative unicode", R"({\rtf1\uc1 \u-3913?})", "\xEF\x82\xB7"},
      {"surrogate pair", R"({\rtf1\uc1 \u-10179?\u-8704?})", "\xF0\x9F\x98\x80"},
      {"uc0", R"({\rtf1\uc0 \u233 x})", "\xC3\xA9x"},
      {"cp1252 hex", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", "caf\xC3\xA9"},
      {"cp1251 hex", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"font charset", R"({\rtf1\ansi{\fonttbl{\f1\fcharset204 Arial;}}\f1 \'cf})", "\xD0\x9F"},
      {"shift-jis pair", R"({\rtf1\ansi\ansicpg932 \'82\'a0})", "\xE3\x81\x82"},
      {"skipped destinations", R"({\rtf1{\fonttbl{\f0 Times;}}{\colortbl;\red0;}{\*\generator x;}{\info{\title T}}ok})", "ok"},
      {"unknown ignorable", R"({\rtf1{\*\whatever hidden}shown})", "shown"},
      {"bin skipped", "{\\rtf1 a{\\*\\blob\\bin3 }}}}b}", "ab"},
      {"bin past end", "{\\rtf1 a\\bin999 xyz", "a"},
      {"unterminated", "{\\rtf1 abc", "abc"},
      {"truncated hex", "{\\rtf1 a\\'e", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body(c.rtf), c.body);
  }
}

// Each \'hh byte is read in the code page of the font it is written in; the document's code page is
// only the fallback. Shapes as Japanese-, Russian- and Greek-locale word processors write them.
TEST(RtfReader, HexBytesFollowTheFontsCodePage) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string body;
  };
  const Case cases[] = {
      {"japanese document, european fonts",
       R"({\rtf1\ansi\ansicpg932\deff0{\fonttbl{\f0\fnil\fcharset128 MS Mincho;}{\f1\froman\fcharset0 Times New Roman;}})"
       R"({\f1 M\'fcnchen, \'a1Hola, Mis\'e9rables} \'93\'fa\'96\'7b})",
       "M\xC3\xBCnchen, \xC2\xA1Hola, Mis\xC3\xA9rables \xE6\x97\xA5\xE6\x9C\xAC"},
      // Trail bytes in the ASCII range come as plain characters or escaped symbols.
      {"lead-byte pairs with ASCII trail bytes",
       R"({\rtf1\ansi\ansicpg932\deff0{\fonttbl{\f0\fcharset128 MS Gothic;}}\'83J\'95\\\'96\{ ok})",
       "\xE3\x82\xAB\xE8\xA1\xA8\xE6\x9C\xAC ok"},
      {"cyrillic font charset",
       R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fswiss\fcharset204 Arial CYR;}})"
       R"(caf\'e9 {\f1 \'cf\'f0\'e8\'e2\'e5\'f2} caf\'e9})",
       "caf\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xC3\xA9"},
      {"greek font charset",
       R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset0 Arial;}{\f2\fcharset161 Arial Greek;}}\f2 \'c3\'e5\'e9\'dc\f0  \'e9})",
       "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xC3\xA9"},
      {"cpg outranks fcharset",
       R"({\rtf1\ansi{\fonttbl{\f3\fcharset0\cpg1251 X;}}\f3 \'cf})", "\xD0\x9F"},
      {"default and symbol charsets fall back to the document",
       R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0\fcharset1 A;}{\f1\fcharset2 B;}}\f0 \'cf\f1 \'cf})", "\xD0\x9F\xD0\x9F"},
      {"undeclared font", R"({\rtf1\ansi\ansicpg1251\f9 \'cf})", "\xD0\x9F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body(c.rtf), c.body);
  }
}

TEST(RtfReader, RefusesNonRtfAndExcessiveNesting) {
  EXPECT_FALSE(rtfToHtml("hello"));
  EXPECT_FALSE(rtfToHtml(""));
  std::string deep = "{\\rtf1 " + std::string(kRtfMaxGroupDepth + 5, '{') + "x";
  EXPECT_FALSE(rtfToHtml(deep));
  std::string fine = "{\\rtf1 " + std::string(kRtfMaxGroupDepth - 2, '{') + "x" +
                     std::string(kRtfMaxGroupDepth - 2, '}') + "}";
  EXPECT_EQ(body(fine), "x");
}

TEST(HtmlToRtf, ConvertsTextStylesAndBreaks) {
  auto rtf = htmlToRtf("<p>Hi <b>bold</b> <i>it</i> <u>u</u></p><p>caf\xC3\xA9 {x}\\ \xF0\x9F\x98\x80<br>n</p>"
                       "<script>evil()</script>");
  ASSERT_TRUE(rtf);
  EXPECT_EQ(rtf->rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(rtf->find("{\\b bold}"), std::string::npos);
  EXPECT_NE(rtf->find("{\\i it}"), std::string::npos);
  EXPECT_NE(rtf->find("{\\ul u}"), std::string::npos);
  EXPECT_NE(rtf->find("caf\\u233?"), std::string::npos);
  EXPECT_NE(rtf->find("\\{x\\}\\\\"), std::string::npos);
  EXPECT_NE(rtf->find("\\u-10179?\\u-8704?"), std::string::npos);
  EXPECT_EQ(rtf->find("evil"), std::string::npos);
  // Round trip through our reader keeps the text.
  auto html = rtfToHtml(*rtf);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<b>bold</b>"), std::string::npos);
  EXPECT_NE(html->find("caf\xC3\xA9 {x}\\ \xF0\x9F\x98\x80<br>n"), std::string::npos);
}

TEST(HtmlToRtf, DeepAndBrokenMarkupConverts) {
  EXPECT_FALSE(htmlToRtf(""));
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "<b>";
  auto rtf = htmlToRtf(deep + "x");
  ASSERT_TRUE(rtf);
  EXPECT_NE(rtf->find('x'), std::string::npos);
  // Far deeper than the parser's own nesting bound: converts what it kept, without recursion.
  for (int i = 0; i < 100000; ++i) deep += "<b>";
  EXPECT_TRUE(htmlToRtf(deep + "x"));
  EXPECT_TRUE(htmlToRtf("<p><b>unclosed <i>tags"));
}

}  // namespace
}  // namespace norv
