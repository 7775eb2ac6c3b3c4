// The real binary with live checking switched on: a held field that the user grows past the limit
// reaches the host as a "diagnostic" line naming the application.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "process/process_support.h"

namespace norv::testing {
namespace {

// A private folder with a desktop description and room for the control socket.
struct DesktopFolder {
  explicit DesktopFolder(const std::string& fieldValue) {
    char tmpl[] = "/tmp/norv-live-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    Json desktop{{"front", 601},
                 {"apps", Json::array({Json{
                              {"pid", 601},
                              {"bundleId", "com.example.Writer"},
                              {"name", "Writer"},
                              {"windows", Json::array({Json{
                                              {"title", "Draft"},
                                              {"frame", {{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}},
                                              {"elements", Json::array({Json{
                                                               {"role", "AXTextArea"},
                                                               {"focused", true},
                                                               {"value", fieldValue},
                                                               {"frame", {{"x", 10}, {"y", 30}, {"width", 700}, {"height", 500}}},
                                                           }})},
                                          }})},
                          }})}};
    std::ofstream(description()) << desktop.dump();
  }
  ~DesktopFolder() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  std::string description() const { return dir + "/desktop.json"; }
  std::string socket() const { return dir + "/control.sock"; }
  std::string dir;
};

constexpr const char* kEnable = R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})";
constexpr const char* kTooLong =
    R"({"liveCheck":{"bundleID":"com.example.Writer","code":"LIVE_CHECK_FIELD_TOO_LONG","event":"diagnostic"}})";

bool isTooLongLine(const std::string& line) { return line.find("LIVE_CHECK_FIELD_TOO_LONG") != std::string::npos; }

// The host's line, exactly: the engine's envelope written unchanged.
void expectTooLongLine(const std::string& line) { EXPECT_EQ(line, kTooLong); }

TEST(LiveCheckFieldProcess, HeldFieldThatGrowsOverTheLimitIsReportedWithTheApplication) {
  DesktopFolder folder("A short note.");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_DESKTOP=" + folder.description(), "NORV_OBSERVER_CONTROL=" + folder.socket()});
  ASSERT_TRUE(observer.started());
  observer.send(kEnable);
  // 20,001 units once the paste lands; the field was taken when checking started.
  ASSERT_TRUE(controlRequest(folder.socket(), R"({"op":"wait","seconds":0.5})"));
  auto insert = controlRequest(folder.socket(), Json{{"op", "insert"}, {"text", std::string(19988, 'b')}}.dump());
  ASSERT_TRUE(insert);
  EXPECT_NE(insert->find(R"("ok":true)"), std::string::npos) << *insert;
  auto line = observer.waitForLine(isTooLongLine, 15);
  ASSERT_TRUE(line) << observer.err();
  expectTooLongLine(*line);
  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing
