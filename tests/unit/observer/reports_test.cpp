#include <gtest/gtest.h>

#include <cmath>

#include "support/observer_harness.h"

namespace norv {
namespace {

using testing::ObserverHarness;
using testing::Env;

struct Reports : ::testing::Test {
  ObserverHarness h;
  void SetUp() override {
    h.start();
    h.err.clear();
  }
};

TEST_F(Reports, NormalizeCodeMessageAndLevel) {
  struct Case {
    std::string code, message, level;
    std::string wantCode, wantMessage, wantLevel;
  };
  const std::vector<Case> cases = {
      {"  ", "", "error", "OBSERVER_ERROR_UNKNOWN", "Unknown observer error", "error"},
      {" EVENT_TAP_DISABLED\n", "\u00a0re-enabling (1/6) ", " WARNING ", "EVENT_TAP_DISABLED", "re-enabling (1/6)",
       "warning"},
      {"X", "m", "fatal", "X", "m", "error"},
      {"X", "m", "", "X", "m", "error"},
      {"X", "m", "Info", "X", "m", "info"},
      {"X", "m", "debug", "X", "m", "debug"},
  };
  for (const auto& c : cases) {
    h.err.clear();
    h.observer->reportObserverError(c.code, c.message, c.level);
    auto reports = h.errorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["code"], c.wantCode);
    EXPECT_EQ(reports[0]["message"], c.wantMessage);
    EXPECT_EQ(reports[0]["level"], c.wantLevel);
    EXPECT_EQ(reports[0]["source"], "norv-observer");
    EXPECT_FALSE(reports[0].contains("context"));
  }
}

TEST_F(Reports, WholeLineHasSortedKeysAndContextValues) {
  h.observer->retrieval.sequence = 42;
  Json context = {{"n", 3}, {"flag", true}, {"d", 0.5}, {"list", {1, "a"}}, {"nested", {{"i", 7}}}};
  h.observer->reportObserverError("CODE", "msg", "error", context);
  auto lines = h.errLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "NORV_OBSERVER_ERROR {\"code\":\"CODE\",\"context\":{\"d\":0.5,\"flag\":true,\"list\":[1,\"a\"],\"n\":3,"
            "\"nested\":{\"i\":7}},\"level\":\"error\",\"message\":\"msg\",\"sequence\":42,\"source\":\"norv-observer\","
            "\"timestamp\":\"2023-11-14T22:13:20.000Z\"}");
}

TEST_F(Reports, UnwritableReportFallsBackToFixedLines) {
  h.observer->reportObserverError("CODE", " the message ", "error", {{"bad", std::nan("")}});
  auto lines = h.errLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "NORV_OBSERVER_ERROR {\"source\":\"norv-observer\",\"code\":\"OBSERVER_ERROR_SERIALIZATION_INVALID\","
            "\"level\":\"error\",\"message\":\"failed to serialize observer error payload\"}");
  EXPECT_EQ(lines[1], "the message");
  h.err.clear();
  h.observer->reportObserverError("CODE", "m", "error", {{"bad", std::string("\xc3")}});
  lines = h.errLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"code\":\"OBSERVER_ERROR_ENCODING_FAILED\""), std::string::npos);
  EXPECT_EQ(lines[1], "m");
}

TEST_F(Reports, StderrWriterEndsEveryLineOnce) {
  h.observer->writeStderr("selected is empty");
  h.observer->writeStderr("already ended\n");
  EXPECT_EQ(h.err.text(), "selected is empty\nalready ended\n");
}

TEST(ReportsDebugLog, WrittenOnlyInDebugModeAndNeverSpansLines) {
  ObserverHarness quiet;
  quiet.start();
  quiet.err.clear();
  quiet.observer->log("hello");
  EXPECT_TRUE(quiet.errLines().empty());

  ObserverHarness loud(Env{{"NORV_OBSERVER_DEBUG", "1"}});
  loud.start();
  loud.err.clear();
  loud.observer->retrieval.sequence = 3;
  loud.observer->log("x\nNORV_OBSERVER_ERROR {\"code\":\"FAKE\"}");
  auto lines = loud.errLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[NorvObserver 2023-11-14T22:13:20.000Z seq=3] x", 0), 0u) << lines[0];
  EXPECT_TRUE(loud.errorReports().empty());
}

// ---- health, capture, permission ----

struct Commands : ::testing::Test {
  ObserverHarness h;
  void start() {
    h.start();
    h.err.clear();
  }
  Json onlyAnswer() {
    auto out = h.outJson();
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Json() : out[0];
  }
};

TEST_F(Commands, HealthyObserverAnswersOk) {
  start();
  h.send("{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\" a/b \"}");
  EXPECT_EQ(h.outLines()[0],
            "{\"issues\":[],\"message\":\"observer healthy\",\"requestId\":\"a\\/b\",\"status\":\"ok\","
            "\"timestamp\":\"2023-11-14T22:13:20.000Z\",\"type\":\"NORV_OBSERVER_HEALTH_CHECK_ACK\"}");
}

TEST_F(Commands, HealthRequestIdIsTrimmedOrLeftOut) {
  start();
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"\"\\n id \\t\"", "id"}, {"\"   \"", std::nullopt}, {"5", std::nullopt}, {"null", std::nullopt}};
  for (const auto& [value, want] : cases) {
    h.out.clear();
    h.send("{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":" + value + "}");
    Json a = onlyAnswer();
    if (want) EXPECT_EQ(a["requestId"], *want);
    else EXPECT_FALSE(a.contains("requestId")) << value;
  }
}

TEST_F(Commands, HealthListsEachIssue) {
  h.desktop->tapCreatable = false;
  start();
  h.send("{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\"}");
  Json a = onlyAnswer();
  EXPECT_EQ(a["status"], "error");
  EXPECT_EQ(a["issues"], Json({"event-tap-unavailable"}));
  EXPECT_EQ(a["message"], "observer unhealthy: event-tap-unavailable");
  // Trust lost after start-up shows at the next check.
  h.desktop->trusted = false;
  h.out.clear();
  h.send("{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\"}");
  a = onlyAnswer();
  EXPECT_EQ(a["issues"], Json({"accessibility-permission-missing", "event-tap-unavailable"}));
  EXPECT_EQ(a["message"], "observer unhealthy: accessibility-permission-missing, event-tap-unavailable");
}

TEST_F(Commands, TapFailureIsReportedOnce) {
  h.desktop->tapCreatable = false;
  h.start();
  auto reports = h.errorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["code"], "EVENT_TAP_UNAVAILABLE");
  EXPECT_EQ(reports[0]["message"], "event tap unavailable");
}

TEST_F(Commands, CaptureRegionMustBeFourNumbers) {
  start();
  const std::vector<std::string> bad = {
      "{\"type\":\"NORV_OBSERVER_CAPTURE\"}",
      "{\"type\":\"NORV_OBSERVER_CAPTURE\",\"region\":[0,0,10,10]}",
      "{\"type\":\"NORV_OBSERVER_CAPTURE\",\"region\":{\"x\":\"0\",\"y\":0,\"width\":10,\"height\":10}}",
      "{\"type\":\"NORV_OBSERVER_CAPTURE\",\"region\":{\"x\":0,\"y\":0,\"width\":10}}",
      "{\"type\":\"NORV_OBSERVER_CAPTURE\",\"region\":{\"x\":0,\"y\":null,\"width\":10,\"height\":10}}",
      // Beyond the double range: read as infinite, refused here and never pasted as text.
      "{\"type\":\"NORV_OBSERVER_CAPTURE\",\"region\":{\"x\":1e400,\"y\":0,\"width\":10,\"height\":10}}",
      "{\"type\":\"NORV_OBSERVER_CAPTURE\",\"region\":{\"x\":0,\"y\":0,\"width\":10,\"height\":-2E+999}}",
  };
  const auto changes = h.desktop->pasteboard.changeCount();
  for (const auto& line : bad) {
    h.out.clear();
    h.send(line);
    Json a = onlyAnswer();  // at once, during the handler
    EXPECT_EQ(a["status"], "error") << line;
    EXPECT_EQ(a["code"], "CAPTURE_INVALID_REGION");
    EXPECT_EQ(a["message"], "capture region must provide numeric x/y/width/height");
    EXPECT_EQ(a["requestId"], "");
    EXPECT_EQ(a.size(), 6u);
  }
  EXPECT_TRUE(h.capture.requests.empty());
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), changes);
}

TEST_F(Commands, CaptureAnswersAfterAMainLoopTurn) {
  start();
  h.send("{\"type\":\"NORV_OBSERVER_CAPTURE\",\"requestId\":\" r1 \",\"includeImage\":\"yes\","
         "\"region\":{\"x\":true,\"y\":2,\"width\":0.5,\"height\":40}}");
  ASSERT_EQ(h.capture.requests.size(), 1u);
  EXPECT_EQ(h.capture.requests[0].region, (Rect{1, 2, 0.5, 40}));
  EXPECT_FALSE(h.capture.requests[0].includeImage);
  h.capture.requests[0].completion(CaptureError::invalidRegion("width/height must be >= 1"));
  EXPECT_TRUE(h.outLines().empty());
  h.steps(1);
  Json a = onlyAnswer();
  EXPECT_EQ(a["requestId"], " r1 ");
  EXPECT_EQ(a["code"], "CAPTURE_INVALID_REGION");
  EXPECT_EQ(a["message"], "invalid capture region: width/height must be >= 1");
}

TEST_F(Commands, CaptureSuccessCarriesLinesSizesAndTimings) {
  start();
  h.send("{\"type\":\"NORV_OBSERVER_CAPTURE\",\"requestId\":\"r2\",\"includeImage\":true,"
         "\"region\":{\"x\":0,\"y\":0,\"width\":400,\"height\":100}}");
  h.send("{\"type\":\"NORV_OBSERVER_CAPTURE\",\"requestId\":\"r3\","
         "\"region\":{\"x\":0,\"y\":0,\"width\":40,\"height\":10}}");
  ASSERT_EQ(h.capture.requests.size(), 2u);
  EXPECT_TRUE(h.capture.requests[0].includeImage);
  CaptureResult r;
  r.text = "Hello\nWorld";
  r.lines = {{"Hello", 0.9, {0.1, 0.2, 0.5, 0.25}}, {"World", 0.75, {0.1, 0.5, 0.5, 0.25}}};
  r.imageWidth = 800;
  r.imageHeight = 200;
  r.imageBase64 = "iVBORw==";
  r.captureMs = 12;
  r.ocrMs = 34;
  // Answers may leave in another order than the commands came.
  h.capture.requests[1].completion(CaptureError::permissionMissing());
  h.capture.requests[0].completion(r);
  h.steps(1);
  auto out = h.outJson();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["requestId"], "r3");
  EXPECT_EQ(out[0]["code"], "CAPTURE_PERMISSION_MISSING");
  Json ok = out[1];
  EXPECT_EQ(ok["status"], "ok");
  EXPECT_EQ(ok["text"], "Hello\nWorld");
  EXPECT_EQ(ok["lines"][1], Json::parse(R"({"box":{"height":0.25,"width":0.5,"x":0.1,"y":0.5},"confidence":0.75,"text":"World"})"));
  EXPECT_EQ(ok["imageSize"], Json::parse(R"({"height":200,"width":800})"));
  EXPECT_EQ(ok["timings"], Json::parse(R"({"captureMs":12,"ocrMs":34})"));
  EXPECT_EQ(ok["imageBase64"], "iVBORw==");
}

TEST_F(Commands, PermissionChecksUnlessAskedWithABoolean) {
  start();
  h.capture.permission = false;
  h.send("{\"type\":\"NORV_OBSERVER_CAPTURE_PERMISSION\",\"request\":\"true\"}");
  Json a = onlyAnswer();
  EXPECT_EQ(a, Json::parse(R"({"granted":false,"requestId":"","timestamp":"2023-11-14T22:13:20.000Z","type":"NORV_OBSERVER_CAPTURE_PERMISSION_ACK"})"));
  EXPECT_EQ(h.capture.permissionRequests, 0);
  h.out.clear();
  h.send("{\"type\":\"NORV_OBSERVER_CAPTURE_PERMISSION\",\"request\":true,\"requestId\":\"p\"}");
  a = onlyAnswer();
  EXPECT_EQ(a["granted"], true);
  EXPECT_EQ(a["requestId"], "p");
  EXPECT_EQ(h.capture.permissionRequests, 1);
}

TEST(CommandsWarmUp, OcrReadyIsAnnouncedOnceInDragCaptureMode) {
  ObserverHarness h(Env{{"NORV_OBSERVER_DRAG_CAPTURE_MODE", "1"}});
  h.start();
  ASSERT_TRUE(h.capture.warmUp);
  h.capture.warmUp(std::int64_t{321});
  h.steps(1);
  auto out = h.outJson();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Json::parse(R"({"durationMs":321,"status":"ok","timestamp":"2023-11-14T22:13:20.000Z","type":"NORV_OBSERVER_OCR_READY"})"));

  ObserverHarness failed(Env{{"NORV_OBSERVER_DRAG_CAPTURE_MODE", "1"}});
  failed.start();
  failed.capture.warmUp(CaptureError::ocrFailed("warm-up image could not be created"));
  failed.steps(1);
  auto o = failed.outJson();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0]["code"], "OCR_FAILED");
  EXPECT_EQ(o[0]["message"], "text recognition failed: warm-up image could not be created");
  EXPECT_FALSE(o[0].contains("durationMs"));
}

}  // namespace
}  // namespace norv
