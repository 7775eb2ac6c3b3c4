// The host's retrieval and apply-edits commands against the demo's text area.
#include <gtest/gtest.h>

#include "core/text.h"
#include "scenarios/selection_scenario.h"
#include "transfer/in_place_edit.h"

namespace norv {
namespace {

using testing::kTextEdit;
using testing::SelectionScenario;

const char* kRetrieve = R"({"type":"NORV_OBSERVER_RETRIEVE_SELECTION","requestId":"r1"})";

Json lastAnswer(const SelectionScenario& s, const char* type) {
  Json found;
  for (const auto& j : s.h.outJson())
    if (j.value("type", "") == type) found = j;
  return found;
}

std::string applyEdits(const std::string& pid, const std::string& original = "meeting",
                       const std::string& edits = R"([{"start":0,"end":7,"text":"session"}])",
                       const std::string& text = "session") {
  return R"({"type":"NORV_OBSERVER_APPLY_EDITS","requestId":"e1")" + (pid.empty() ? "" : ",\"pid\":" + pid) +
         ",\"original\":" + original + ",\"text\":\"" + text + "\",\"edits\":" + edits + "}";
}

TEST(SelectionCommands, RetrievalWithNothingSelectedAnswersOkAndEmpty) {
  SelectionScenario s;
  s.start();
  s.h.send(kRetrieve);
  Json a = lastAnswer(s, "NORV_OBSERVER_RETRIEVE_SELECTION_ACK");
  EXPECT_EQ(a["requestId"], "r1");
  EXPECT_EQ(a["status"], "ok");
  EXPECT_EQ(a["text"], "");
  EXPECT_EQ(a["bundleID"], "");
  EXPECT_FALSE(a.contains("isEditable"));
  EXPECT_EQ(a["position"], (Json{{"x", 400}, {"y", 300}}));
  EXPECT_TRUE(a["timestamp"].is_string());
  EXPECT_EQ(a["window"]["appPID"], kTextEdit);
  EXPECT_FALSE(s.observer().payloads.selectionTarget);
  // The forced copy found nothing and left the user's clipboard alone.
  EXPECT_EQ(s.desktop().pasteboard.plainText(), "earlier clipboard");
}

TEST(SelectionCommands, RetrievalRecordsTheTargetThatApplyEditsChanges) {
  SelectionScenario s;
  s.start();
  s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting"));
  s.h.send(kRetrieve);
  Json a = lastAnswer(s, "NORV_OBSERVER_RETRIEVE_SELECTION_ACK");
  EXPECT_EQ(a["text"], "meeting");
  EXPECT_EQ(a["isEditable"], true);
  EXPECT_EQ(a["bundleID"], "com.example.TextEdit");
  ASSERT_TRUE(s.observer().payloads.selectionTarget);

  std::size_t before = s.h.outLines().size();
  s.h.send(applyEdits("0", "\"meeting\""));
  auto lines = s.h.outLines();
  ASSERT_EQ(lines.size(), before + 2);
  // The clear comes first, then the answer.
  EXPECT_EQ(parseJsonLine(lines[before])->value("clearReason", ""), "paste");
  Json ack = *parseJsonLine(lines[before + 1]);
  EXPECT_EQ(ack["type"], "NORV_OBSERVER_APPLY_EDITS_ACK");
  EXPECT_EQ(ack["requestId"], "e1");
  EXPECT_EQ(ack["status"], "ok");
  EXPECT_EQ(ack["code"], "IN_PLACE_OK");
  EXPECT_EQ(ack["changed"], true);
  EXPECT_EQ(ack["applied"], 1);
  EXPECT_EQ(ack["repaired"], false);
  EXPECT_TRUE(ack["durationMs"].is_number_integer());
  EXPECT_EQ(toUtf8(s.field()->text).rfind("The session is on Tuesday.", 0), 0u);
  EXPECT_EQ(s.observer().pasting.tapSuspendDepth, 0);
  // The target survives the edit.
  EXPECT_TRUE(s.observer().payloads.selectionTarget);
}

TEST(SelectionCommands, ApplyEditsRefusals) {
  // The answer carries no message (its keys are fixed); the debug line says which field is wrong.
  struct Case {
    const char* name;
    bool recordTarget;
    std::string command;
    const char* code;
    const char* invalidField;
  };
  const Case cases[] = {
      {"no edits, no target", false,
       R"({"type":"NORV_OBSERVER_APPLY_EDITS","original":"meeting","text":"session"})", "IN_PLACE_INVALID_REQUEST",
       "edits must be an array of {start, end, text}"},
      {"original not a string", true, applyEdits("0", "7"), "IN_PLACE_INVALID_REQUEST", "original must be a string"},
      {"text missing", true, R"({"type":"NORV_OBSERVER_APPLY_EDITS","requestId":"e1","original":"meeting","edits":[]})",
       "IN_PLACE_INVALID_REQUEST", "text must be a string"},
      {"edit without text", true, applyEdits("0", "\"meeting\"", R"([{"start":0,"end":7}])"), "IN_PLACE_INVALID_REQUEST",
       "edits[0].text is missing"},
      {"second edit not an object", true, applyEdits("0", "\"meeting\"", R"([{"start":0,"end":7,"text":"x"},3])"),
       "IN_PLACE_INVALID_REQUEST", "edits[1] must be an object"},
      {"end not a number", true, applyEdits("0", "\"meeting\"", R"([{"start":0,"end":"7","text":"x"}])"),
       "IN_PLACE_INVALID_REQUEST", "edits[0].end must be a finite number below 2^53"},
      {"no target recorded", false, applyEdits("0", "\"meeting\""), "IN_PLACE_NO_TARGET", nullptr},
      {"target of another process", true, applyEdits("777", "\"meeting\""), "IN_PLACE_NO_TARGET", nullptr},
      {"original not in the field", true,
       applyEdits("0", "\"absent\"", R"([{"start":0,"end":6,"text":"session"}])"), "IN_PLACE_SELECTION_MOVED", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionScenario s;
    s.start();
    if (c.recordTarget) {
      s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting"));
      s.h.send(kRetrieve);
    }
    std::u16string text = s.field()->text;
    s.h.send(c.command);
    Json ack = lastAnswer(s, "NORV_OBSERVER_APPLY_EDITS_ACK");
    EXPECT_EQ(ack["status"], "error");
    EXPECT_EQ(ack["code"], c.code);
    EXPECT_FALSE(ack.contains("message"));
    auto lines = s.debug("apply edits code=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("apply edits code=") + c.code + " applied=0" +
                            (c.invalidField ? std::string(": ") + c.invalidField : ""));
    EXPECT_EQ(ack["changed"], false);
    EXPECT_EQ(ack["applied"], 0);
    EXPECT_EQ(ack["requestId"], c.command.find("e1") != std::string::npos ? "e1" : "");
    EXPECT_TRUE(s.clears().empty());
    EXPECT_EQ(s.field()->text, text);
  }
}

// "pid" is a JSON number cut to 32 bits; anything else, or a value that does not fit, means any target.
TEST(SelectionCommands, ApplyEditsPidForms) {
  struct Case {
    const char* pid;
    const char* code;
  };
  const Case cases[] = {{"501", "IN_PLACE_OK"},         {"501.9", "IN_PLACE_OK"},       {"\"123\"", "IN_PLACE_OK"},
                        {"true", "IN_PLACE_OK"},        {"1e12", "IN_PLACE_OK"},        {"-4294966795", "IN_PLACE_OK"},
                        {"502", "IN_PLACE_NO_TARGET"}, {"500.5", "IN_PLACE_NO_TARGET"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid);
    SelectionScenario s;
    s.start();
    s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting"));
    s.h.send(kRetrieve);
    s.h.send(applyEdits(c.pid, "\"meeting\""));
    EXPECT_EQ(lastAnswer(s, "NORV_OBSERVER_APPLY_EDITS_ACK")["code"], c.code);
  }
}

TEST(SelectionCommands, ReadOnlySelectionKeepsTheEarlierTarget) {
  SelectionScenario s;
  s.start();
  s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting"));
  s.h.send(kRetrieve);
  auto target = s.observer().payloads.selectionTarget;
  ASSERT_TRUE(target);
  // The text area turns read-only: a role that is not a text area and a value that cannot be set.
  s.field()->role = "AXStaticText";
  s.field()->settable.erase("AXValue");
  s.desktop().userSelect(kTextEdit, s.rangeOf(u"Tuesday"));
  s.h.send(kRetrieve);
  Json a = lastAnswer(s, "NORV_OBSERVER_RETRIEVE_SELECTION_ACK");
  EXPECT_EQ(a["text"], "Tuesday");
  EXPECT_EQ(a["isEditable"], false);
  EXPECT_EQ(s.observer().payloads.selectionTarget, target);
}

}  // namespace
}  // namespace norv
