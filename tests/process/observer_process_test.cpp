#include <gtest/gtest.h>

#include "core/json.h"
#include "process/process_support.h"

namespace norv {
namespace {

using testing::runObserver;
using testing::splitLines;

const std::string kHealth = "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\" a/b \"}\n";

TEST(ObserverProcess, AnswersAHealthCheckThenExitsWhenInputCloses) {
  auto run = runObserver(kHealth);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0].rfind("{\"issues\":[],\"message\":\"observer healthy\",\"requestId\":\"a\\/b\",\"status\":\"ok\","
                           "\"timestamp\":\"",
                           0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find("Z\",\"type\":\"NORV_OBSERVER_HEALTH_CHECK_ACK\"}"), std::string::npos);
  EXPECT_EQ(run.out.back(), '\n');
}

TEST(ObserverProcess, ClosedInputExitsAtOnce) {
  auto run = runObserver("");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.out.empty());
}

TEST(ObserverProcess, CrlfAndInvalidUtf8LinesAreServed) {
  std::string input = "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"crlf\"}\r\n"
                      "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"x\xff\xfey\"}\n"
                      "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"last\"}";
  auto run = runObserver(input);
  EXPECT_EQ(run.exitStatus, 0);
  auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(parseJsonLine(lines[0])->at("requestId"), "crlf");
  EXPECT_EQ(parseJsonLine(lines[1])->at("requestId"), "x\xEF\xBF\xBD\xEF\xBF\xBDy");
  EXPECT_EQ(parseJsonLine(lines[2])->at("requestId"), "last");
}

TEST(ObserverProcess, HugeAndDeeplyNestedLinesNeitherCrashNorStall) {
  std::string huge = "{\"type\":\"NOPE\",\"pad\":\"" + std::string(10 * 1024 * 1024, 'a') + "\"}\n";
  std::string deep = std::string(100000, '[') + "\n";
  auto run = runObserver(huge + deep + kHealth, {}, 120);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("NORV_OBSERVER_HEALTH_CHECK_ACK"), std::string::npos);
}

// A line over the 64 MiB limit is refused with an error report; the lines after it are served.
TEST(ObserverProcess, LineOverTheLimitIsRefusedWithAReport) {
  const std::size_t length = (std::size_t{64} << 20) + 10;
  auto run = runObserver(std::string(length, 'a') + "\n" + kHealth, {}, 120);
  EXPECT_EQ(run.exitStatus, 0);
  auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("NORV_OBSERVER_HEALTH_CHECK_ACK"), std::string::npos);
  auto reportAt = run.err.find("NORV_OBSERVER_ERROR ");
  ASSERT_NE(reportAt, std::string::npos) << run.err;
  auto report = parseJsonLine(run.err.substr(reportAt + 20, run.err.find('\n', reportAt) - reportAt - 20));
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["code"], "INPUT_LINE_TOO_LONG");
  EXPECT_EQ((*report)["context"]["bytes"], length);
}

// A number beyond the double range is read as infinite: the capture command gets its invalid-region
// answer instead of being pasted as text.
TEST(ObserverProcess, NumberBeyondTheDoubleRangeGetsTheCommandsOwnAnswer) {
  auto run = runObserver(
      "{\"type\":\"NORV_OBSERVER_CAPTURE\",\"requestId\":\"r\",\"region\":{\"x\":1e400,\"y\":0,\"width\":10,"
      "\"height\":10}}\n");
  EXPECT_EQ(run.exitStatus, 0);
  auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  auto answer = parseJsonLine(lines[0]);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["requestId"], "r");
  EXPECT_EQ((*answer)["code"], "CAPTURE_INVALID_REGION");
}

TEST(ObserverProcess, ManyHealthChecksAreAllAnswered) {
  std::string input;
  for (int i = 0; i < 2000; ++i)
    input += "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"" + std::to_string(i) + "\"}\n";
  auto run = runObserver(input);
  EXPECT_EQ(run.exitStatus, 0);
  auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(parseJsonLine(lines[1999])->at("requestId"), "1999");
}

}  // namespace
}  // namespace norv

namespace norv {
namespace {

TEST(ObserverProcess, CaptureRecognizesTheDemoScreenEvenWhenInputClosesAtOnce) {
  auto run = testing::runObserver(
      "{\"type\":\"NORV_OBSERVER_CAPTURE\",\"requestId\":\"r1\",\"region\":{\"x\":0,\"y\":0,\"width\":400,"
      "\"height\":100},\"includeImage\":true}\n",
      {}, 120);
  EXPECT_EQ(run.exitStatus, 0);
  auto lines = testing::splitLines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  auto answer = parseJsonLine(lines[0]);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["status"], "ok") << lines[0];
  EXPECT_NE((*answer)["text"].get<std::string>().find("Quarterly"), std::string::npos);
  EXPECT_EQ((*answer)["imageSize"], Json::parse(R"({"height":100,"width":400})"));
  EXPECT_EQ((*answer)["imageBase64"].get<std::string>().rfind("iVBORw0KGgo", 0), 0u);  // a PNG
  for (const auto& line : (*answer)["lines"]) {
    EXPECT_GE(line["confidence"].get<double>(), 0.0);
    EXPECT_LE(line["confidence"].get<double>(), 1.0);
  }
}

TEST(ObserverProcess, DragCaptureModeAnnouncesOcrReadyOnce) {
  auto run = testing::runObserver("{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\"}\n",
                                  {"NORV_OBSERVER_DRAG_CAPTURE_MODE=1"}, 120, 5.0);
  EXPECT_EQ(run.exitStatus, 0);
  int ready = 0;
  for (const auto& line : testing::splitLines(run.out))
    if (line.find("NORV_OBSERVER_OCR_READY") != std::string::npos) ++ready;
  EXPECT_EQ(ready, 1) << run.out;
}

}  // namespace
}  // namespace norv
