#include <gtest/gtest.h>

#include "platform/sim/sim_ui.h"
#include "sim_fixture.h"

namespace norv::testing {
namespace {

class SimWindowServer : public SimFixture {
 protected:
  SimUI& ui() { return desktop->ui(); }
  std::vector<std::int64_t> order() {
    std::vector<std::int64_t> out;
    for (auto& w : ui().windows()) out.push_back(w.number);
    return out;
  }
  std::int64_t notesWindow() { return editor().windows()[0]->windowNumber; }
  std::int64_t browserWindow() { return desktop->app(502)->windows()[0]->windowNumber; }
  // Bottom-left point of a top-left one on the 900-point screen.
  static Point bl(double x, double y) { return {x, 900 - y}; }
};

TEST_F(SimWindowServer, StackFollowsTheFrontApplicationAndPanelLevels) {
  EXPECT_EQ(order(), (std::vector<std::int64_t>{notesWindow(), browserWindow()}));
  desktop->bringToFront(502);
  EXPECT_EQ(order(), (std::vector<std::int64_t>{browserWindow(), notesWindow()}));
  EXPECT_TRUE(ui().raiseWindow(notesWindow()));
  EXPECT_EQ(order().front(), notesWindow());
  EXPECT_FALSE(ui().raiseWindow(424242));

  auto card = ui().makePanel({300, 500, 100, 100}, 0, 2, false);
  card->level = 4;
  auto marks = ui().makePanel({0, 0, 1440, 900}, 0, 2, false);
  marks->level = 3;
  card->orderFrontRegardless();
  marks->orderFrontRegardless();  // ordered later, still below the higher level
  EXPECT_EQ(order(), (std::vector<std::int64_t>{card->windowNumber(), marks->windowNumber(), notesWindow(),
                                                browserWindow()}));
  marks->close();
  EXPECT_EQ(order().size(), 3u);
}

TEST_F(SimWindowServer, HitBeneathAWindow) {
  auto marks = ui().makePanel({0, 0, 1440, 900}, 0, 2, false);
  marks->level = 3;
  // Hidden panels take no hits.
  EXPECT_EQ(ui().windowNumberAt(bl(300, 200), 0), notesWindow());
  marks->orderFrontRegardless();
  EXPECT_EQ(ui().windowNumberAt(bl(300, 200), 0), marks->windowNumber());
  EXPECT_EQ(ui().windowNumberAt(bl(300, 200), marks->windowNumber()), notesWindow());
  EXPECT_EQ(ui().windowNumberAt(bl(300, 200), notesWindow()), browserWindow());
  EXPECT_EQ(ui().windowNumberAt(bl(300, 200), browserWindow()), 0);
  EXPECT_EQ(ui().windowNumberAt(bl(1350, 200), marks->windowNumber()), 0);  // right of every window
  EXPECT_EQ(ui().windowNumberAt(bl(150, 100), marks->windowNumber()), browserWindow());
  // A level set after the last query counts at the next one, the stack order kept within a level.
  auto card = ui().makePanel({0, 0, 1440, 900}, 0, 2, false);
  card->orderFrontRegardless();
  EXPECT_EQ(ui().windowNumberAt(bl(300, 200), 0), marks->windowNumber());
  card->level = 4;
  EXPECT_EQ(ui().windowNumberAt(bl(300, 200), 0), card->windowNumber());
  card->level = 3;
  EXPECT_EQ(ui().windowNumberAt(bl(300, 200), 0), card->windowNumber());  // ordered front later
  card->level = 0;
  EXPECT_EQ(ui().windowNumberAt(bl(300, 200), 0), marks->windowNumber());
}

TEST_F(SimWindowServer, Descriptions) {
  auto list = ui().windowList(kWindowListOptionIncludingWindow, static_cast<std::uint32_t>(notesWindow()));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  WindowInfo info = list->front();
  EXPECT_EQ(std::get<std::int64_t>(info.at(WindowInfoKey::OwnerPID)), 501);
  EXPECT_EQ(std::get<std::string>(info.at(WindowInfoKey::OwnerName)), "TextEdit");
  EXPECT_EQ(std::get<std::string>(info.at(WindowInfoKey::Name)), "Notes");
  EXPECT_EQ((std::get<std::map<std::string, double>>(info.at(WindowInfoKey::Bounds))),
            (std::map<std::string, double>{{"X", 200}, {"Y", 120}, {"Width", 800}, {"Height", 500}}));
  EXPECT_EQ(std::get<std::int64_t>(info.at(WindowInfoKey::Layer)), 0);
  EXPECT_EQ(std::get<double>(info.at(WindowInfoKey::Alpha)), 1.0);
  EXPECT_EQ(std::get<bool>(info.at(WindowInfoKey::IsOnscreen)), true);

  EXPECT_TRUE(ui().windowList(kWindowListOptionIncludingWindow, 424242)->empty());
  EXPECT_TRUE(ui().windowList(1, static_cast<std::uint32_t>(notesWindow()))->empty());
  ui().describesAsNothing.insert(notesWindow());
  EXPECT_FALSE(ui().windowList(kWindowListOptionIncludingWindow, static_cast<std::uint32_t>(notesWindow())));
  ui().describesAsNothing.clear();
  ui().infoOverrides[notesWindow()] = {{WindowInfoKey::OwnerPID, std::nullopt}, {WindowInfoKey::Alpha, std::string("1")}};
  info = ui().windowList(kWindowListOptionIncludingWindow, static_cast<std::uint32_t>(notesWindow()))->front();
  EXPECT_FALSE(info.count(WindowInfoKey::OwnerPID));
  EXPECT_TRUE(std::holds_alternative<std::string>(info.at(WindowInfoKey::Alpha)));

  // Our panels: owned by this process, bounds in the top-left space, on screen while visible.
  auto panel = ui().makePanel({10, 20, 300, 100}, 0, 2, false);
  panel->level = 3;
  info = ui().windowList(kWindowListOptionIncludingWindow, static_cast<std::uint32_t>(panel->windowNumber()))->front();
  EXPECT_EQ(std::get<std::int64_t>(info.at(WindowInfoKey::OwnerPID)), desktop->observerPID);
  EXPECT_EQ((std::get<std::map<std::string, double>>(info.at(WindowInfoKey::Bounds))),
            (std::map<std::string, double>{{"X", 10}, {"Y", 780}, {"Width", 300}, {"Height", 100}}));
  EXPECT_EQ(std::get<std::int64_t>(info.at(WindowInfoKey::Layer)), 3);
  EXPECT_EQ(std::get<bool>(info.at(WindowInfoKey::IsOnscreen)), false);
}

TEST_F(SimWindowServer, ControlOps) {
  Json ok = desktop->control(Json{{"op", "moveWindow"}, {"window", notesWindow()}, {"x", 250}, {"y", 100}});
  EXPECT_EQ(ok["ok"], true) << ok.dump();
  EXPECT_EQ(editor().windows()[0]->frame, (Rect{250, 100, 800, 500}));
  EXPECT_EQ(notes().frame, (Rect{260, 130, 780, 460}));  // the text moves with its window

  EXPECT_EQ(desktop->control(Json{{"op", "raise"}, {"window", browserWindow()}})["ok"], true);
  EXPECT_EQ(order().front(), browserWindow());
  EXPECT_EQ(desktop->frontPID(), 501);  // raising does not activate

  EXPECT_EQ(desktop->control(Json{{"op", "appearance"}, {"name", "dark"}})["ok"], true);
  EXPECT_TRUE(ui().appearanceIsDark());

  const std::pair<Json, std::string> bad[] = {
      {Json{{"op", "raise"}, {"window", 424242}}, "no window 424242"},
      {Json{{"op", "raise"}, {"window", 1.5}}, "\"window\" must be a whole number"},
      {Json{{"op", "moveWindow"}, {"window", notesWindow()}, {"x", "left"}, {"y", 1}}, "\"x\" must be a number"},
      {Json{{"op", "moveWindow"}, {"window", 424242}, {"x", 1}}, "no window 424242"},
      {Json{{"op", "appearance"}, {"name", "sepia"}}, "\"name\" must be \"light\" or \"dark\""},
  };
  for (auto& [cmd, message] : bad) {
    Json answer = desktop->control(cmd);
    EXPECT_EQ(answer["ok"], false) << cmd.dump();
    EXPECT_EQ(answer["error"], message) << cmd.dump();
  }
}

TEST_F(SimWindowServer, StateListsWindowsAndPanels) {
  auto marks = ui().makePanel({0, 0, 1440, 900}, 0, 2, false);
  marks->level = 3;
  marks->contentView = std::make_shared<View>();
  marks->contentView->setWantsLayer(true);
  auto band = std::make_shared<ShapeLayer>();
  band->name = "spelling:0:teh";
  band->fillColor = Color::fromHex(0xDB2777, 0.72);
  band->path.moveTo({10, 20});
  band->path.lineTo({50, 21.5});
  marks->contentView->layer()->addSublayer(band);
  marks->orderFrontRegardless();
  Json s = desktop->control(Json{{"op", "state"}});
  ASSERT_EQ(s["windows"].size(), 3u);
  EXPECT_EQ(s["windows"][0]["level"], 3);
  EXPECT_EQ(s["windows"][1]["title"], "Notes");
  EXPECT_EQ(s["windows"][1]["owner"], "TextEdit");
  ASSERT_EQ(s["panels"].size(), 1u);
  EXPECT_EQ(s["panels"][0]["items"], Json::array({"spelling:0:teh"}));
  EXPECT_EQ(s["panels"][0]["bands"][0]["color"], "DB2777");
  EXPECT_EQ(s["panels"][0]["bands"][0]["hidden"], false);
  EXPECT_EQ(s["panels"][0]["bands"][0]["bounds"], Json::parse(R"({"x":10,"y":20,"width":40,"height":1.5})"));
  EXPECT_EQ(s["appearance"], "light");
}

}  // namespace
}  // namespace norv::testing
