// Tables for the pure rules of text transfer: bundle patterns, menu search, key codes, engines.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "observer/norv_observer.h"
#include "platform/sim/sim_desktop.h"
#include "transfer/app_engine.h"
#include "transfer/key_layout.h"
#include "transfer/menu_command.h"

namespace norv {
namespace {

TEST(ClipboardBundlePatterns, MatchTable) {
  struct Case {
    const char* id;
    bool keystroke, untrusted;
  };
  const Case cases[] = {
      {"com.jetbrains.intellij", true, false},
      {"com.jetbrains", false, false},
      {"com.softwareambience.Unclutter", true, false},
      {"com.softwareambience.Unclutter2", true, false},
      {"com.1password.1password", true, false},
      {"COM.1PASSWORD.1PASSWORD", false, false},
      {"com.apple.Spotlight", false, true},
      {"com.apple.Spotlight2", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(NorvObserver::bundleIDMatchesAny(c.id, NorvObserver::keystrokeCopyBundleIDs()), c.keystroke);
    EXPECT_EQ(NorvObserver::bundleIDMatchesAny(c.id, NorvObserver::untrustedCopyMenuBundleIDs()), c.untrusted);
  }
}

TEST(MenuCommand, SearchOrderByMenuCount) {
  using V = std::vector<int>;
  EXPECT_EQ(NorvMenuCommand::searchOrder(12), (V{3, 2, 4, 1, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(NorvMenuCommand::searchOrder(5), (V{3, 2, 4, 1}));
  EXPECT_EQ(NorvMenuCommand::searchOrder(4), (V{3, 2, 1}));
  EXPECT_EQ(NorvMenuCommand::searchOrder(3), (V{2, 1}));
  EXPECT_EQ(NorvMenuCommand::searchOrder(2), (V{1}));
  EXPECT_EQ(NorvMenuCommand::searchOrder(1), (V{}));
}

class MenuCommandTest : public ::testing::Test {
 protected:
  MenuCommandTest() : loop(clock, true), desktop(SimDesktop::create(loop)), p(desktop->platform()) {
    NorvMenuCommand::clearCache();
  }
  ~MenuCommandTest() override { NorvMenuCommand::clearCache(); }
  // An app whose menus are "Apple" (index 0), then the titles given, each with the items given.
  SimApp& appWith(std::int32_t pid, const std::vector<std::vector<std::pair<std::string, std::int64_t>>>& menus) {
    SimApp& app = desktop->addApp(pid, "com.example.app" + std::to_string(pid), "App");
    desktop->addMenu(app, "Apple");
    for (const auto& items : menus) {
      auto menu = desktop->addMenu(app, "Menu");
      for (const auto& [ch, mods] : items) desktop->addMenuItem(app, menu, "Item " + ch, ch, mods, "copy");
    }
    return app;
  }
  std::u16string titleOf(const std::optional<AXElement>& item) {
    AXValue v;
    if (!item || p.accessibility->copyAttribute(*item, "AXTitle", v) != AXErr::Success) return u"";
    return v.text().value_or(u"");
  }
  VirtualClock clock;
  EventLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  Platform p;
};

TEST_F(MenuCommandTest, MatchingTable) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::pair<std::string, std::int64_t>>> menus;
    bool found;
  };
  const Case cases[] = {
      {"plain Command-C", {{{"C", 0}}}, true},
      {"lower-case char", {{{"c", 0}}}, true},
      {"Command-Shift-C", {{{"C", 1}}}, false},
      {"other char", {{{"V", 0}}}, false},
  };
  std::int32_t pid = 800;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    appWith(pid, c.menus);
    EXPECT_EQ(NorvMenuCommand::menuItem(*p.accessibility, pid, "c").has_value(), c.found);
    ++pid;
  }
}

TEST_F(MenuCommandTest, FirstMenuSubmenusAndFarMenusAreNotSearched) {
  SimApp& app = desktop->addApp(810, "com.example.a", "A");
  auto first = desktop->addMenu(app, "Apple");
  desktop->addMenuItem(app, first, "Copy in first", "C", 0, "copy");
  auto edit = desktop->addMenu(app, "Edit");
  auto sub = desktop->addMenuItem(app, edit, "More", "", 0, "");
  auto subMenu = desktop->newElement(app, "AXMenu", sub);
  desktop->addMenuItem(app, subMenu, "Copy in submenu", "C", 0, "copy");
  for (int i = 2; i < 12; ++i) desktop->addMenu(app, "Empty");
  auto far = desktop->addMenu(app, "Far");  // index 12
  desktop->addMenuItem(app, far, "Copy far", "C", 0, "copy");
  EXPECT_FALSE(NorvMenuCommand::menuItem(*p.accessibility, 810, "C"));
}

TEST_F(MenuCommandTest, PreferredMenuWins) {
  SimApp& app = desktop->addApp(820, "com.example.b", "B");
  desktop->addMenu(app, "Apple");
  for (int i = 1; i <= 4; ++i) {
    auto menu = desktop->addMenu(app, "M");
    desktop->addMenuItem(app, menu, "Copy " + std::to_string(i), "C", 0, "copy");
  }
  EXPECT_EQ(titleOf(NorvMenuCommand::menuItem(*p.accessibility, 820, "C")), u"Copy 3");
}

TEST_F(MenuCommandTest, CacheRevalidatesSamePidAndRescansOthers) {
  appWith(830, {{{"C", 0}}});
  appWith(831, {{{"C", 0}}});
  ASSERT_TRUE(NorvMenuCommand::menuItem(*p.accessibility, 830, "C"));
  int scans = desktop->axCalls["AXMenuBar"];
  ASSERT_TRUE(NorvMenuCommand::menuItem(*p.accessibility, 830, "C"));
  EXPECT_EQ(desktop->axCalls["AXMenuBar"], scans);  // revalidated, not scanned
  ASSERT_TRUE(NorvMenuCommand::menuItem(*p.accessibility, 831, "C"));
  EXPECT_EQ(desktop->axCalls["AXMenuBar"], scans + 1);
  // Nothing found leaves no entry: the next lookup scans again.
  appWith(832, {{{"V", 0}}});
  EXPECT_FALSE(NorvMenuCommand::menuItem(*p.accessibility, 832, "C"));
  EXPECT_FALSE(NorvMenuCommand::menuItem(*p.accessibility, 832, "C"));
  EXPECT_EQ(desktop->axCalls["AXMenuBar"], scans + 3);
}

TEST_F(MenuCommandTest, EnabledStateAndPress) {
  SimApp& app = desktop->addApp(840, "com.example.c", "C");
  desktop->addMenu(app, "Apple");
  auto menu = desktop->addMenu(app, "Edit");
  auto item = desktop->addMenuItem(app, menu, "Copy", "C", 0, "copy", false);
  auto found = NorvMenuCommand::menuItem(*p.accessibility, 840, "C");
  ASSERT_TRUE(found);
  EXPECT_EQ(NorvMenuCommand::isEnabled(*p.accessibility, *found), false);
  item->attributes["AXEnabled"] = std::int64_t{1};
  EXPECT_EQ(NorvMenuCommand::isEnabled(*p.accessibility, *found), true);
  item->readErrors["AXEnabled"] = AXErr::CannotComplete;
  EXPECT_EQ(NorvMenuCommand::isEnabled(*p.accessibility, *found), std::nullopt);
  EXPECT_TRUE(NorvMenuCommand::press(*p.accessibility, *found));
}

// A layout given as a table of key code -> output under Command.
class TableLayout final : public KeyLayout {
 public:
  explicit TableLayout(std::map<std::uint16_t, std::u16string> keys) : keys_(std::move(keys)) {}
  std::optional<std::u16string> translate(std::uint16_t code, std::uint32_t, std::uint32_t, std::uint32_t&,
                                          std::size_t) override {
    auto it = keys_.find(code);
    if (it == keys_.end()) return std::u16string();
    return it->second;
  }

 private:
  std::map<std::uint16_t, std::u16string> keys_;
};
class FixedLayouts final : public KeyboardLayouts {
 public:
  std::shared_ptr<KeyLayout> currentAsciiCapableLayout() override { return layout; }
  std::uint32_t keyboardType() override { return 40; }
  std::shared_ptr<KeyLayout> layout;
};

TEST(KeyLayout, CommandKeyCodeTable) {
  struct Case {
    const char* name;
    std::shared_ptr<KeyLayout> layout;
    std::uint16_t c, v;
  };
  const Case cases[] = {
      {"us", SimKeyLayout::named("us"), 8, 9},
      {"dvorak", SimKeyLayout::named("dvorak"), 34, 47},
      {"dvorak, qwerty under command", SimKeyLayout::named("dvorak-qwerty"), 8, 9},
      {"none", nullptr, 8, 9},
      {"two keys type c: lowest wins", std::make_shared<TableLayout>(std::map<std::uint16_t, std::u16string>{
                                           {40, u"c"}, {20, u"C"}, {9, u"v"}}), 20, 9},
      {"dead key types nothing", std::make_shared<TableLayout>(std::map<std::uint16_t, std::u16string>{
                                     {3, u""}, {9, u"v"}}), 8, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixedLayouts layouts;
    layouts.layout = c.layout;
    EXPECT_EQ(NorvKeyLayout::commandKeyCode(&layouts, "c", 8), c.c);
    EXPECT_EQ(NorvKeyLayout::commandKeyCode(&layouts, "v", 9), c.v);
  }
  EXPECT_EQ(NorvKeyLayout::commandKeyCode(nullptr, "c", 8), 8);
}

TEST(EngineDetection, BundleTable) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    NorvAppEngine engine;
  };
  const Case cases[] = {
      {"electron beats renderer helper",
       {"/A.app/Contents/Frameworks/Electron Framework.framework/",
        "/A.app/Contents/Frameworks/X.framework/Helpers/X Helper (Renderer).app"},
       NorvAppEngine::electron},
      {"renderer helper", {"/A.app/Contents/Frameworks/X.framework/Helpers/X Helper (Renderer).app"},
       NorvAppEngine::chromium},
      {"other helpers only", {"/A.app/Contents/Frameworks/X.framework/Helpers/X Helper.app"}, NorvAppEngine::native},
      {"framework that is a file", {"/A.app/Contents/Frameworks/X.framework"}, NorvAppEngine::native},
      {"helpers directly under frameworks", {"/A.app/Contents/Frameworks/Helpers/X Helper (Renderer).app"},
       NorvAppEngine::native},
      {"no frameworks folder", {"/A.app/Contents/MacOS/A"}, NorvAppEngine::native},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimFileSystem files;
    for (const auto& f : c.files) files.add(f);
    EXPECT_EQ(NorvAppEngineInfo::detect(&files, std::string("/A.app")), c.engine);
  }
  SimFileSystem empty;
  EXPECT_EQ(NorvAppEngineInfo::detect(&empty, std::nullopt), NorvAppEngine::native);
}

}  // namespace
}  // namespace norv
