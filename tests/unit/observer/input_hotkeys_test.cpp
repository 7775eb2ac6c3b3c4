// Reading NORV_OBSERVER_SHORTCUTS into hotkey bindings.
#include <gtest/gtest.h>

#include "observer/norv_observer.h"

namespace norv {
namespace {

using Binding = NorvObserver::HotkeyBinding;

Binding bind(std::string trigger, std::string key, bool control, bool shift, bool option, bool command) {
  return Binding{std::move(trigger), std::move(key), control, shift, option, command};
}

TEST(HotkeyParsing, SourceWordsAndBindings) {
  struct Case {
    std::optional<std::string> raw;
    std::string source;
    std::vector<Binding> bindings;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "none", {}},
      {"", "none", {}},
      {" \n\t", "none", {}},
      {R"(["cmd+e"])", "invalid", {}},
      {"cmd+e", "invalid", {}},
      {R"({"a":"cmd+e","b":1})", "invalid", {}},
      {R"({"a":null})", "invalid", {}},
      {R"("cmd+e")", "invalid", {}},
      {"{}", "empty", {}},
      {R"({"a":"E"})", "empty", {}},
      {R"({"proofread":"cmd+shift+E"})", "env", {bind("proofread", "E", false, true, false, true)}},
      // Lower case, blanks and doubled "+" read as the plain upper-case form.
      {R"({"p":" cmd + shift ++ e "})", "env", {bind("p", "E", false, true, false, true)}},
      {R"({"p":"+ctrl+alt+space+"})", "env", {bind("p", "SPACE", true, false, true, false)}},
      {R"({"p":"control+option+command+meta+1"})", "env", {bind("p", "1", true, false, true, true)}},
      {R"({"p":"shift+shift+0"})", "env", {bind("p", "0", false, true, false, false)}},
      // Padded triggers are trimmed, blank ones dropped; the others still work.
      {R"({"  explain \n":"cmd+x","   ":"cmd+y"})", "env", {bind("explain", "X", false, false, false, true)}},
      // Rejected combinations: function key, modifiers only, key without modifier, unknown word, two keys.
      {R"({"a":"cmd+F5","b":"cmd+shift","c":"e+","d":"hyper+e","e":"cmd+e+r","f":"fn+e"})", "empty", {}},
      // Sorted by trigger whatever the order in the text.
      {R"({"zeta":"cmd+z","Alpha":"cmd+a","beta":"ctrl+b"})", "env",
       {bind("Alpha", "A", false, false, false, true), bind("beta", "B", true, false, false, false),
        bind("zeta", "Z", false, false, false, true)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw ? *c.raw : "<unset>");
    auto [bindings, source] = NorvObserver::parseHotkeyBindings(c.raw);
    EXPECT_EQ(source, c.source);
    EXPECT_EQ(bindings, c.bindings);
  }
}

TEST(HotkeyParsing, KeyTokensNameAnsiKeyPositions) {
  const std::pair<std::int64_t, const char*> known[] = {
      {0, "A"}, {1, "S"}, {14, "E"}, {11, "B"}, {31, "O"}, {18, "1"}, {23, "5"}, {22, "6"},
      {25, "9"}, {29, "0"}, {46, "M"}, {49, "SPACE"}};
  for (auto [code, token] : known) EXPECT_STREQ(NorvObserver::keyTokenForCode(code), token) << code;
  for (std::int64_t code : {-1, 10, 24, 36, 48, 50, 53, 96, 1000}) EXPECT_EQ(NorvObserver::keyTokenForCode(code), nullptr) << code;
  int tokens = 0;
  for (std::int64_t code = 0; code < 128; ++code) {
    if (const char* t = NorvObserver::keyTokenForCode(code)) {
      ++tokens;
      EXPECT_TRUE(NorvObserver::isValidHotkeyKeyToken(t));
    }
  }
  EXPECT_EQ(tokens, 37);
  EXPECT_FALSE(NorvObserver::isValidHotkeyKeyToken("F5"));
  EXPECT_FALSE(NorvObserver::isValidHotkeyKeyToken("a"));
}

}  // namespace
}  // namespace norv
