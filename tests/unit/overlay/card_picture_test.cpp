// What a person sees of the card: an open card over the demo editor, drawn with the fonts it was
// measured with, probed at a few pixels. With NORV_KEEP_PICTURES=1 the pictures stay in the
// temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "overlay/card_rows.h"
#include "overlay/live_card.h"
#include "overlay/norv_live_overlay.h"
#include "platform/linux/freetype_text_metrics.h"
#include "platform/linux/png_codec.h"
#include "platform/linux/scene_renderer.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_ui.h"

namespace norv::testing {
namespace {

class CardPicture : public ::testing::Test {
 protected:
  CardPicture() : loop(clock, true), desktop(SimDesktop::demo(loop)), saved(textMetricsShared()) {
    NorvLiveOverlay::resetForTesting();
    setTextMetrics(makeFreeTypeTextMetrics());
    desktop->ui().drawScreen = drawScreen;
    overlay = NorvLiveOverlay::create(loop, desktop->ui());
    dir = std::filesystem::temp_directory_path() / ("norv-card-picture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  ~CardPicture() override {
    setTextMetrics(saved);
    NorvLiveOverlay::resetForTesting();
    std::error_code ignored;
    if (!std::getenv("NORV_KEEP_PICTURES")) std::filesystem::remove_all(dir, ignored);
  }

  // "tomorow" in the demo text area: column 64 of line 1, 8 x 16 cells from (210, 150).
  static NorvLiveOverlayItem misspelling() {
    return {"spelling:123:tomorow", "spelling", u"tomorow", {u"tomorrow", u"tomorrows"}, {{210 + 64 * 8, 166, 7 * 8, 16}},
            {}, {}};
  }
  // Opens a card for `item` and puts `card` into its panel, placed below the mark.
  void openWith(const NorvLiveOverlayItem& item, std::shared_ptr<NorvLiveCard> card) {
    overlay->show({item}, {0, 0, 1440, 900}, 501);
    overlay->openCard(item);
    ASSERT_NE(overlay->cardPanel(), nullptr);
    overlay->cardPanel()->contentView = std::move(card);
    NorvLiveOverlay::position(desktop->ui(), *overlay->cardPanel(), item.rects.front());
  }
  Image snapshot(const std::string& name) {
    std::string path = (dir / name).string();
    Json answer = desktop->control(Json{{"op", "snapshot"}, {"screen", 0}, {"path", path}});
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    auto image = readPngFile(path);
    EXPECT_TRUE(std::holds_alternative<Image>(image));
    return std::holds_alternative<Image>(image) ? std::get<Image>(image) : Image{};
  }
  // Top-left screen frame of the card panel.
  Rect cardFrame() {
    Rect f = overlay->cardPanel()->frame();
    return {f.x, 900 - f.maxY(), f.width, f.height};
  }
  static bool dark(const std::uint8_t* p) { return p[0] < 110 && p[1] < 110 && p[2] < 110; }

  VirtualClock clock;
  EventLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<const TextMetrics> saved;
  std::shared_ptr<NorvLiveOverlay> overlay;
  std::filesystem::path dir;
};

TEST_F(CardPicture, CardBelowTheMarkWithItsRows) {
  const auto item = misspelling();
  auto card = std::make_shared<NorvLiveCard>(item, false, std::nullopt,
                                             std::vector<NorvLiveCardAction>{{"alternatives", "Alternatives", "list.bullet", {}},
                                                                             {"shorter", "Shorter", {}, 2}},
                                             u"Checking pauses in long documents", 280);
  auto row = card->stack->arrangedSubviews()[1];
  openWith(item, card);
  // The first suggestion row under the pointer shows its hover colour.
  row->mouseEntered(MouseEvent{});
  Image shot = snapshot("card.png");
  ASSERT_EQ(shot.width, 1440);
  const Rect f = cardFrame();
  EXPECT_EQ(f.width, 280);
  EXPECT_EQ(f.y, 166 + 16 + 6);  // 6 pt below the mark
  const int x0 = static_cast<int>(f.x), y0 = static_cast<int>(f.y);

  // The card's body is white, its border a faint grey line; the header dot is the mark's pink.
  const std::uint8_t* body = shot.pixel(x0 + 270, y0 + 20);
  EXPECT_GT(body[0], 245);
  EXPECT_GT(body[2], 245);
  const std::uint8_t* dot = shot.pixel(x0 + 6 + 8 + 3, y0 + 6 + 15);
  EXPECT_NEAR(dot[0], 0xDB, 30);
  EXPECT_NEAR(dot[1], 0x27, 40);
  // The amber header mark at the trailing end of the header.
  const std::uint8_t* mark = shot.pixel(x0 + 280 - 6 - 8 - 12, y0 + 6 + 10);
  EXPECT_NEAR(mark[0], 0xED, 20);
  EXPECT_NEAR(mark[1], 0xA2, 20);
  // The hovered row is tinted amber, and its title "tomorrow" is dark ink on it.
  const Rect r = row->frameInRoot();
  const std::uint8_t* tint = shot.pixel(x0 + static_cast<int>(r.maxX()) - 10, y0 + static_cast<int>(r.y) + 4);
  EXPECT_GT(tint[0], 240);
  EXPECT_LT(tint[2], 235);
  bool ink = false;
  for (int x = 0; x < 40 && !ink; ++x)
    for (int y = 8; y < 22 && !ink; ++y)
      ink = dark(shot.pixel(x0 + static_cast<int>(r.x) + 8 + x, y0 + static_cast<int>(r.y) + y));
  EXPECT_TRUE(ink);
}

TEST_F(CardPicture, RewriteOptionsInTheDarkAppearance) {
  desktop->ui().dark = true;
  const auto item = misspelling();
  auto card = std::make_shared<NorvLiveCard>(
      item, true,
      NorvAssistResults{u"Alternatives",
                        {u"We will meet tomorrow morning to talk about the plan.", u"See you tomorrow."},
                        {{{13, 8}}, {}}},
      std::vector<NorvLiveCardAction>{}, std::nullopt, 300);
  openWith(item, card);
  Image shot = snapshot("card-dark.png");
  const Rect f = cardFrame();
  EXPECT_EQ(f.width, 300);
  const std::uint8_t* body = shot.pixel(static_cast<int>(f.x) + 150, static_cast<int>(f.maxY()) - 3);
  EXPECT_NEAR(body[0], 0x1F, 6);
  EXPECT_NEAR(body[1], 0x1F, 6);
}

// Text is drawn with the advances it was measured with: the emphasised run's ink (kerned pairs, a
// semibold face) ends where its measured width ends, so the regular run after it keeps its space.
TEST_F(CardPicture, EmphasisedWordsEndWhereTheyWereMeasured) {
  const auto item = misspelling();
  const std::u16string bold = u"AVAVAVAVAVAV To";
  auto card = std::make_shared<NorvLiveCard>(item, false,
                                             NorvAssistResults{u"Alternatives", {bold + u" meeting"}, {{{0, 15}}}},
                                             std::vector<NorvLiveCardAction>{}, std::nullopt, 300);
  std::shared_ptr<NorvCardOptionRow> row;
  for (auto& v : card->stack->arrangedSubviews())
    if (auto r = std::dynamic_pointer_cast<NorvCardOptionRow>(v)) row = r;
  ASSERT_TRUE(row);
  openWith(item, card);
  Image shot = snapshot("card-emphasis.png");
  const Rect f = cardFrame();
  const Rect label = row->label()->frameInRoot();
  const double left = f.x + label.x;
  const double boldEnd = left + textMetrics().width(bold, {13, FontWeight::Semibold});
  const double space = textMetrics().width(u" ", {13, FontWeight::Regular});
  // The accent's amber (B7791F) and the text's near-black, along the first line.
  int amberRight = -1, darkLeft = 100000;
  for (int y = static_cast<int>(f.y + label.y); y < static_cast<int>(f.y + label.y) + 16; ++y)
    for (int x = static_cast<int>(left); x < static_cast<int>(f.maxX()); ++x) {
      const std::uint8_t* p = shot.pixel(x, y);
      if (p[0] - p[2] > 60 && p[0] < 235) amberRight = std::max(amberRight, x);
      if (dark(p) && std::abs(p[0] - p[2]) < 20) darkLeft = std::min(darkLeft, x);
    }
  ASSERT_GT(amberRight, left);
  EXPECT_LE(amberRight, boldEnd + 1);
  EXPECT_GE(darkLeft, boldEnd + space - 1);
}

TEST_F(CardPicture, LoadingRowShowsItsSpinner) {
  const auto item = misspelling();
  auto card = std::make_shared<NorvLiveCard>(item, false, NorvAssistLoading{u"Alternatives"},
                                             std::vector<NorvLiveCardAction>{}, std::nullopt, 300);
  openWith(item, card);
  Image shot = snapshot("card-loading.png");
  // The loading row is the fifth: header, two suggestions, divider, section label, loading row.
  const auto& rows = card->stack->arrangedSubviews();
  ASSERT_GE(rows.size(), 6u);
  const Rect spinner = static_cast<NorvCardLoadingRow&>(*rows[5]).spinner()->frameInRoot();
  const Rect f = cardFrame();
  int grey = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 14; ++x) {
      const std::uint8_t* p = shot.pixel(static_cast<int>(f.x + spinner.x) + x, static_cast<int>(f.y + spinner.y) + y);
      grey += p[0] < 200;
    }
  EXPECT_GT(grey, 10);
}

}  // namespace
}  // namespace norv::testing
