// The live check through the real binary: a host switches checking on and hears why the front
// editor's field is not checked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "platform/sim/sim_desktop.h"
#include "process/process_support.h"

namespace norv::testing {
namespace {

// The demo desktop with the editor's text grown to `length` units, in a private folder.
struct LongFieldDesktop {
  explicit LongFieldDesktop(std::size_t length) {
    char tmpl[] = "/tmp/norv-livecheck-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    Json description = SimDesktop::demoDescription();
    std::string value;
    while (value.size() < length) value += "word ";
    value.resize(length);
    description["apps"][0]["windows"][0]["elements"][0]["children"][0]["value"] = value;
    std::ofstream(path()) << description.dump();
  }
  ~LongFieldDesktop() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  std::string path() const { return dir + "/desktop.json"; }
  std::string dir;
};

// The event object of a live-check line.
Json liveCheckEvent(const std::string& line) {
  auto value = parseJsonLine(line);
  if (!value || !value->contains("liveCheck")) return Json();
  return (*value)["liveCheck"];
}

TEST(LiveCheckProcess, ATooLongFieldGivesADiagnosticWithTheApplication) {
  LongFieldDesktop desktop(20001);
  ASSERT_FALSE(desktop.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_DESKTOP=" + desktop.path()});
  ASSERT_TRUE(observer.started());
  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
  auto line = observer.waitForLine([](const std::string& l) { return contains(l, "LIVE_CHECK_FIELD_TOO_LONG"); }, 15);
  ASSERT_TRUE(line) << observer.err();
  EXPECT_EQ(liveCheckEvent(*line), (Json{{"event", "diagnostic"},
                                         {"code", "LIVE_CHECK_FIELD_TOO_LONG"},
                                         {"bundleID", "com.example.TextEdit"}}))
      << *line;
  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing
