// What a person sees: the demo editor drawn with the marks over its words, probed pixel by pixel.
// With NORV_KEEP_PICTURES=1 the pictures stay in the temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "overlay/norv_live_overlay.h"
#include "platform/linux/png_codec.h"
#include "platform/linux/scene_renderer.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_ui.h"

namespace norv::testing {
namespace {

class OverlayPicture : public ::testing::Test {
 protected:
  OverlayPicture() : loop(clock, true), desktop(SimDesktop::demo(loop)) {
    NorvLiveOverlay::resetForTesting();
    overlay = NorvLiveOverlay::create(loop, desktop->ui());
    desktop->ui().drawScreen = drawScreen;
    dir = std::filesystem::temp_directory_path() / ("norv-picture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  ~OverlayPicture() override {
    NorvLiveOverlay::resetForTesting();
    std::error_code ignored;
    if (!std::getenv("NORV_KEEP_PICTURES")) std::filesystem::remove_all(dir, ignored);
  }

  // Demo text area at (210, 150), 8x16 cells: "Their" at column 27 of line 0, "tomorow" at 64 of line 1.
  static std::vector<NorvLiveOverlayItem> demoItems() {
    return {
        {"grammar:27:Their", "grammar", u"Their", {u"They're"}, {{210 + 27 * 8, 150, 5 * 8, 16}}, u"Did you mean", {}},
        {"spelling:123:tomorow", "spelling", u"tomorow", {u"tomorrow"}, {{210 + 64 * 8, 166, 7 * 8, 16}}, {}, {}},
        {"style:4:meeting is on", "style", u"meeting is on", {}, {{210 + 4 * 8, 150, 13 * 8, 16}}, {}, "simpler-phrase"},
    };
  }
  Image snapshot(const std::string& name) {
    std::string path = (dir / name).string();
    Json answer = desktop->control(Json{{"op", "snapshot"}, {"screen", 0}, {"path", path}});
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    auto image = readPngFile(path);
    EXPECT_TRUE(std::holds_alternative<Image>(image));
    return std::holds_alternative<Image>(image) ? std::get<Image>(image) : Image{};
  }
  static void expectNear(const std::uint8_t* p, int r, int g, int b, int tolerance = 12) {
    EXPECT_NEAR(p[0], r, tolerance);
    EXPECT_NEAR(p[1], g, tolerance);
    EXPECT_NEAR(p[2], b, tolerance);
  }

  VirtualClock clock;
  EventLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<NorvLiveOverlay> overlay;
  std::filesystem::path dir;
};

TEST_F(OverlayPicture, BandUnderTheWordAndGoneWhenCovered) {
  overlay->show(demoItems(), {0, 0, 1440, 900}, 501);
  Image shown = snapshot("marks.png");
  ASSERT_EQ(shown.width, 1440);
  ASSERT_EQ(shown.height, 900);
  // The band of "Their" lies on the lower edge of its cells (y 164.5 to 166), pink at 72% over white.
  const int x = 210 + 27 * 8 + 20;
  expectNear(shown.pixel(x, 165), 229, 99, 157);
  // The word itself is dark ink inside its cells; the line above the word is the text area's white.
  bool ink = false;
  for (int y = 150; y < 164; ++y) ink = ink || shown.pixel(x - 18, y)[0] < 100 || shown.pixel(x - 14, y)[0] < 100;
  EXPECT_TRUE(ink);
  expectNear(shown.pixel(x, 146), 255, 255, 255, 2);
  // The style band is purple (0x9333EA at 72% over white).
  expectNear(shown.pixel(210 + 4 * 8 + 50, 165), 177, 108, 240);

  // The browser's window comes over the editor: the visibility pass hides the bands.
  ASSERT_EQ(desktop->control(Json{{"op", "front"}, {"pid", 502}})["ok"], true);
  overlay->pollPointer();
  Image covered = snapshot("covered.png");
  const std::uint8_t* p = covered.pixel(x, 165);
  EXPECT_FALSE(p[0] > 200 && p[1] < 140) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
  EXPECT_EQ(overlay->coveredMarks(), 3);
}

TEST_F(OverlayPicture, SnapshotRefusesARelativePath) {
  Json answer = desktop->control(Json{{"op", "snapshot"}, {"screen", 0}, {"path", "marks.png"}});
  EXPECT_EQ(answer["ok"], false);
  EXPECT_NE(answer["error"].get<std::string>().find("absolute"), std::string::npos);
  answer = desktop->control(Json{{"op", "snapshot"}, {"screen", 3}, {"path", "/tmp/x.png"}});
  EXPECT_EQ(answer["ok"], false);
  answer = desktop->control(Json{{"op", "snapshot"}, {"screen", -1}, {"path", "/tmp/x.png"}});
  EXPECT_EQ(answer["ok"], false);
}

}  // namespace
}  // namespace norv::testing
