#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/iso8601.h"
#include "core/json.h"

namespace norv {
namespace {

std::string written(const Json& v) {
    auto r = writeJson(v);
    EXPECT_TRUE(r.ok()) << r.description;
    return r.text;
}

TEST(WireWrite, SortsKeysAtEveryDepthIncludingInsideArrays) {
    Json v = Json::parse(R"({"zeta":1,"alpha":[{"b":true,"a":null,"B":false}],"mid":{"y":{"d":1,"c":2},"x":"s"}})");
    EXPECT_EQ(written(v), R"({"alpha":[{"B":false,"a":null,"b":true}],"mid":{"x":"s","y":{"c":2,"d":1}},"zeta":1})");
}

TEST(WireWrite, StringEscapes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a/b", R"("a\/b")"},
        {"https://x.test/p?q=1", R"("https:\/\/x.test\/p?q=1")"},
        {"quote\" back\\", R"("quote\" back\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(written(Json(c.in)), c.out) << c.in;
    // Keys go through the same escaping.
    EXPECT_EQ(written(Json{{"a/b", 1}}), R"({"a\/b":1})");
}

TEST(WireWrite, NumbersKeepTheirKind) {
    struct Case {
        Json in;
        std::string out;
    };
    const Case cases[] = {
        {Json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Json(true), "true"},
        {Json(false), "false"},
        {Json(1.5), "1.5"},
        {Json(3.0), "3"},
        {Json(-0.0), "0"},
        {Json(-12.0), "-12"},
        {Json(0.1), "0.1"},
        {Json(100000.0), "100000"},
        {Json(123456.789), "123456.789"},
        {Json(1e15), "1000000000000000"},
        {Json(1e20), "100000000000000000000"},
        {Json(1e21), "1e+21"},
        {Json(1.5e300), "1.5e+300"},
        {Json(0.000001), "0.000001"},
        {Json(1e-7), "1e-07"},
        {Json(-0.00012), "-0.00012"},
        {Json(5e-324), "5e-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.in), c.out);
        // Every double form reads back to the same value.
        if (c.in.is_number_float()) {
            EXPECT_EQ(std::strtod(c.out.c_str(), nullptr), c.in.get<double>()) << c.out;
        }
    }
}

TEST(WireWrite, NonFiniteAnywhereRefusesTheWholeValue) {
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double d : bad) {
        const Json nested = {{"ok", "fine"}, {"deep", {{"list", Json::array({1, Json::object({{"x", d}})})}}}};
        const auto r = writeJson(nested);
        EXPECT_EQ(r.error, JsonWriteError::Invalid);
        EXPECT_TRUE(r.text.empty());
        EXPECT_FALSE(jsonIsFinite(nested));
    }
    EXPECT_TRUE(jsonIsFinite(Json{{"a", {1.5, -2, "x"}}}));
}

TEST(WireWrite, NonFiniteOutranksABadStringSortedBeforeIt) {
    const Json v = {{"a", std::string("\xFF")}, {"b", std::nan("")}};
    EXPECT_EQ(writeJson(v).error, JsonWriteError::Invalid);
}

TEST(WireWrite, InvalidUtf8IsAnEncodingFailure) {
    const std::string bad[] = {"\xFF", "ok \xC3", "\xED\xA0\x80" /* surrogate */, "\xC0\xAF" /* overlong "/" */};
    for (const auto& s : bad) {
        const auto asValue = writeJson(Json{{"text", s}});
        EXPECT_EQ(asValue.error, JsonWriteError::EncodingFailed);
        EXPECT_TRUE(asValue.text.empty());
        EXPECT_EQ(writeJson(Json{{s, 1}}).error, JsonWriteError::EncodingFailed);
    }
}

TEST(WireWrite, DeepValueBuiltInCodeDoesNotExhaustTheStack) {
    Json v = Json::array();
    for (int i = 0; i < 100000; ++i) v = Json::array({std::move(v)});
    const auto r = writeJson(v);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.text.size(), 2u * 100001u);
}

TEST(WireParse, TopLevelMustBeObjectOrArray) {
    EXPECT_TRUE(parseJsonLine(R"({"type":"x"})"));
    EXPECT_TRUE(parseJsonLine("  [1,2]\t"));
    EXPECT_TRUE(parseJsonLine("{}"));
    for (const char* bare : {"\"text\"", "12", "true", "null", "", "   "}) {
        EXPECT_FALSE(parseJsonLine(bare)) << bare;
    }
    EXPECT_EQ(*parseJsonDocument("\"text\""), Json("text"));
    EXPECT_EQ(*parseJsonDocument("12"), Json(12));
}

TEST(WireParse, RefusesMalformedInput) {
    const char* bad[] = {
        R"({"a":1} x)", R"({"a":1}{})", R"([1,])", R"({"a":1,})", R"({'a':1})", R"(["\ud8"])", R"(["\ud800)",
        "[1] // note", "[NaN]", "[\"\xFF\"]",
    };
    for (const char* s : bad) {
        EXPECT_FALSE(parseJsonLine(s)) << s;
        EXPECT_FALSE(parseJsonDocument(s)) << s;
    }
}

// Beyond the double range a number is still a number: infinite, so that the command reaches its handler,
// which refuses what is not finite. Malformed numbers stay errors, however large.
TEST(WireParse, NumbersBeyondTheDoubleRangeAreInfinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const auto v = parseJsonLine(
        R"({"x":1e400,"s":"1e400 \" 2e999","a":[-1E+400,1.5,)" + std::string(400, '9') + R"(,3,1e-400,-0.5e999]})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["x"].get<double>(), inf);
    EXPECT_EQ((*v)["s"], "1e400 \" 2e999");
    EXPECT_EQ((*v)["a"][0].get<double>(), -inf);
    EXPECT_EQ((*v)["a"][1].get<double>(), 1.5);
    EXPECT_EQ((*v)["a"][2].get<double>(), inf);
    EXPECT_EQ((*v)["a"][3], 3);
    EXPECT_EQ((*v)["a"][4].get<double>(), 0.0);
    EXPECT_EQ((*v)["a"][5].get<double>(), -inf);
    EXPECT_EQ(*parseJsonDocument("1e400"), Json(inf));
    for (const char* bad : {"[01e400]", "[1.e400]", "[-.5e400]", "[1e400e5]", "[1e400,]", "[1e400 x]", "[+1e400]"}) {
        EXPECT_FALSE(parseJsonLine(bad)) << bad;
    }
}

// A host that cuts a string inside a character leaves half of a surrogate pair: it reads as U+FFFD,
// so the line stays the command it is. Whole pairs and escaped backslashes are left alone.
TEST(WireParse, LoneSurrogateEscapesReadAsReplacement) {
    const std::string fffd = "\xEF\xBF\xBD", grin = "\xF0\x9F\x98\x80";
    const std::vector<std::pair<std::string, Json>> cases = {
        {R"(["cut \ud83d"])", Json::array({"cut " + fffd})},
        {R"(["\ude00x","\uDBFF\u0041"])", Json::array({fffd + "x", fffd + "A"})},
        {R"(["\ud83d\ud83d\ude00"])", Json::array({fffd + grin})},
        {R"({"\ud800":1e400})", Json{{fffd, std::numeric_limits<double>::infinity()}}},
        {R"(["\\ud800","\ud83d\ude00"])", Json::array({"\\ud800", grin})},
    };
    for (const auto& [line, want] : cases) {
        auto v = parseJsonLine(line);
        ASSERT_TRUE(v) << line;
        EXPECT_EQ(*v, want) << line;
    }
    EXPECT_EQ(*parseJsonDocument(R"("\udfff")"), Json(fffd));
}

TEST(WireParse, KeepsNumberKinds) {
    const auto v = parseJsonLine(R"([18446744073709551615,-9223372036854775808,1.5,3,"7"])");
    ASSERT_TRUE(v);
    EXPECT_TRUE((*v)[0].is_number_unsigned());
    EXPECT_EQ((*v)[0].get<uint64_t>(), std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE((*v)[1].is_number_integer());
    EXPECT_EQ((*v)[1].get<int64_t>(), std::numeric_limits<int64_t>::min());
    EXPECT_TRUE((*v)[2].is_number_float());
    EXPECT_TRUE((*v)[4].is_string());
}

std::string nested(int depth, const char* open, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(WireParse, NestingBound) {
    EXPECT_TRUE(parseJsonLine(nested(kMaxJsonDepth, "[", "]")));
    EXPECT_FALSE(parseJsonLine(nested(kMaxJsonDepth + 1, "[", "]")));
    // Objects and arrays count alike.
    std::string mixed = "{\"a\":" + nested(kMaxJsonDepth - 1, "[", "]") + "}";
    EXPECT_TRUE(parseJsonLine(mixed));
    mixed = "{\"a\":" + nested(kMaxJsonDepth, "[", "]") + "}";
    EXPECT_FALSE(parseJsonLine(mixed));
    // Unterminated and very deep: refused early, no crash.
    EXPECT_FALSE(parseJsonLine(std::string(100000, '[')));
    EXPECT_FALSE(parseJsonDocument(nested(100000, "[", "]")));
}

// A well-formed line too deep to take still tells whether it is a command: the top-level object's
// string "type", wherever it stands among the members.
TEST(WireParse, TooDeepLinesKeepTheirCommandType) {
    const std::string deep = nested(kMaxJsonDepth, "[", "]");
    struct Case {
        std::string line;
        bool tooDeep;
        std::optional<std::string> type;
    };
    const std::vector<Case> cases = {
        {R"({"type":"T","a":)" + deep + "}", true, "T"},
        {R"({"a":)" + deep + R"(,"type":"T"})", true, "T"},
        {R"({"type":"T","type":5,"a":)" + deep + "}", true, std::nullopt},
        {R"({"type":)" + deep + "}", true, std::nullopt},
        {R"({"a":{"type":"T","b":)" + deep + "}}", true, std::nullopt},
        {"[" + deep + "]", true, std::nullopt},
        {R"({"type":"T","a":)" + deep, false, std::nullopt},
        {R"({"type":"T","a":)" + nested(kMaxJsonDepth - 1, "[", "]") + "}", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const JsonLineRead read = readJsonLine(c.line);
        EXPECT_EQ(read.tooDeep, c.tooDeep) << c.line.substr(0, 40);
        EXPECT_EQ(read.commandType, c.type) << c.line.substr(0, 40);
        EXPECT_EQ(read.value.has_value(), !c.tooDeep && c.line.back() == '}') << c.line.substr(0, 40);
    }
}

// Cut lists keep their first elements; the rest are read but not built. A dropped element of another
// type leaves one null behind it, a too-deep or malformed one still fails the line, and lists
// elsewhere, or past a number beyond the double range, are untouched.
TEST(WireParse, CutListsKeepTheirFirstElements) {
    const std::vector<JsonListCut> cuts = {{{"r", "*", "s"}, 2, Json::value_t::object},
                                           {{"o"}, 1, Json::value_t::string}};
    const std::string deep = nested(kMaxJsonDepth, "[", "]");
    struct Case {
        std::string line;
        std::optional<std::string> value;  // the value read, written; none: no value
        bool cut;
        bool tooDeep = false;
    };
    const std::vector<Case> cases = {
        {R"({"r":[{"s":[{"a":1},{"b":[2]},{"c":{"d":3}},{}]},{"s":[{}]}],"t":"x"})",
         R"({"r":[{"s":[{"a":1},{"b":[2]}]},{"s":[{}]}],"t":"x"})", true},
        {R"({"o":["a","b",{"x":["c"]},"d"],"n":[1,2,3]})", R"({"n":[1,2,3],"o":["a",null]})", true},
        {R"({"o":["a","b","c"]})", R"({"o":["a"]})", true},
        {R"({"o":["a"],"s":[{},{},{}],"r":{"s":[1,2,3]},"x":{"o":[1,2]}})",
         R"({"o":["a"],"r":{"s":[1,2,3]},"s":[{},{},{}],"x":{"o":[1,2]}})", false},
        {R"({"r":[{"s":[{},{},{},1e999,{"n":-1e999}]}],"n":1e999})", R"({"n":1e999,"r":[{"s":[{},{},null]}]})", true},
        {R"({"r":[{"s":[{},{},{"v":1e999}]}],"m":[-1e999,2]})", R"({"m":[-1e999,2],"r":[{"s":[{},{}]}]})", true},
        {R"({"o":["a","b",)" + deep + R"(],"type":"T"})", std::nullopt, true, true},
        {R"({"o":["a","b",{"x":}]})", std::nullopt, true},
        {R"([{"o":["a","b"]}])", R"([{"o":["a","b"]}])", false},
    };
    for (const auto& c : cases) {
        const JsonLineRead read = readJsonLine(c.line, cuts);
        const std::string shown = c.line.substr(0, 60);
        EXPECT_EQ(read.cut, c.cut) << shown;
        EXPECT_EQ(read.tooDeep, c.tooDeep) << shown;
        ASSERT_EQ(read.value.has_value(), c.value.has_value()) << shown;
        if (!c.value) continue;
        EXPECT_EQ(*read.value, *parseJsonLine(*c.value)) << shown;  // infinities compare equal by sign
    }
}

TEST(WireRoundTrip, WrittenTextParsesBackEqual) {
    const Json v = {{"text", "a/b \"q\" \xE2\x80\xA8\n\x01"},
                    {"n", {0.1, 3.0, -7, std::numeric_limits<uint64_t>::max(), 1e21, 1e-7}},
                    {"o", {{"k", Json::array()}, {"e", Json::object()}}}};
    const auto back = parseJsonDocument(written(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
}

TEST(Iso8601, Formats) {
    struct Case {
        double in;
        const char* out;
    };
    const Case cases[] = {
        {1700000000.25, "2023-11-14T22:13:20.250Z"},
        {0, "1970-01-01T00:00:00.000Z"},
        {-0.25, "1969-12-31T23:59:59.750Z"},   // floor, not toward zero
        {-86400.5, "1969-12-30T23:59:59.500Z"},
        {951782400.0, "2000-02-29T00:00:00.000Z"},
        {1700000000.9999, "2023-11-14T22:13:20.999Z"},
        {std::nan(""), "1970-01-01T00:00:00.000Z"},
        {std::numeric_limits<double>::infinity(), "1970-01-01T00:00:00.000Z"},
        {1e300, "9999-12-31T23:59:59.999Z"},
        {-1e300, "0001-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatIso8601(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace norv
