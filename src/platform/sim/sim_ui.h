#pragma once
// The simulated desktop's window system: the application object of this process, its panels, and
// one window server that stacks the simulated applications' windows and our panels together (by
// level, then by ordering), answers hit queries and describes windows. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "platform/events.h"
#include "platform/screen_scene.h"
#include "platform/ui.h"

namespace norv {

class SimDesktop;
class SimUI;
struct SimElement;

class SimPanel final : public Panel {
 public:
  ~SimPanel() override;
  std::int64_t windowNumber() const override { return number_; }
  Rect frame() const override { return frame_; }
  void setFrame(Rect frame, bool display) override;
  bool isVisible() const override { return visible_; }
  void orderFrontRegardless() override;
  void orderOut() override;
  void close() override;
  bool isOnActiveSpace() const override { return onActiveSpace; }
  bool occlusionVisible() const override { return visible_ && !occluded; }

  // Switches and counts for tests.
  bool onActiveSpace = true;
  bool occluded = false;
  int setFrameCalls = 0;
  int orderFrontCalls = 0;
  int orderOutCalls = 0;
  bool closed = false;

 private:
  friend class SimUI;
  struct Stack;
  SimPanel(std::weak_ptr<Stack> stack, std::int64_t number, Rect frame)
      : stack_(std::move(stack)), number_(number), frame_(frame) {}
  std::weak_ptr<Stack> stack_;
  std::int64_t number_;
  Rect frame_;
  bool visible_ = false;
};

class SimUI final : public UserInterface, public WindowServer {
 public:
  explicit SimUI(SimDesktop& desktop);
  ~SimUI() override;

  // UserInterface
  void setActivationPolicy(int policy) override;
  void finishLaunching() override { ++finishLaunchingCalls; }
  bool appearanceIsDark() override { return dark; }
  std::vector<ScreenInfo> screens() override;
  std::optional<ScreenInfo> mainScreen() override;
  std::shared_ptr<Panel> makePanel(Rect contentRect, std::uint64_t styleMask, int backing, bool defer) override;
  void beginTransaction(bool disableActions) override;
  void commitTransaction() override;
  Point mouseLocation() override;
  WindowServer& windowServer() override { return *this; }

  // WindowServer
  std::int64_t windowNumberAt(Point point, std::int64_t below) override;
  std::optional<std::vector<WindowInfo>> windowList(std::uint32_t option, std::uint32_t windowID) override;

  // ---- The window stack ----
  struct WindowEntry {
    std::int64_t number = 0;
    std::int32_t pid = 0;
    std::string owner, title;
    Rect frame;  // top-left screen points
    int level = 0;
    bool onScreen = true;
    std::shared_ptr<SimPanel> panel;  // ours
  };
  // Every window, front to back.
  std::vector<WindowEntry> windows();
  // Brings one window, or every window of an application, in front of the others of its level.
  bool raiseWindow(std::int64_t number);
  void raiseApp(std::int32_t pid);
  // Moves and resizes an application window (its elements move with it).
  bool moveWindow(std::int64_t number, Rect frame);
  // Our live panels, in creation order.
  std::vector<std::shared_ptr<SimPanel>> panels();

  // Bottom-left frame of the primary screen's height, for conversions.
  double primaryHeight() const;
  // What screen `index` shows, with `background` under everything.
  ScreenScene scene(std::size_t index, std::shared_ptr<const Image> background = nullptr);

  // Control ops of the window system ("snapshot", "raise", "moveWindow", "appearance"); absent when
  // `op` is none of them. Throws std::invalid_argument with the message for bad fields.
  std::optional<Json> controlOp(const std::string& op, const Json& command);
  // Adds "windows", "panels" and "appearance" to the desktop's state.
  void addState(Json& state);
  // Draws screen `index` to a PNG at an absolute path; empty on success, else why not.
  std::string snapshot(std::size_t index, const std::string& path);
  // The picture a screen shows under its windows (a file, a drawing); set by whoever builds the desktop.
  std::function<std::shared_ptr<const Image>(std::size_t index)> screenBackground;
  // Draws a scene, or says why it cannot; set by whoever builds the desktop (the binary loads its
  // renderer on first use).
  std::function<std::variant<Image, std::string>(const ScreenScene&)> drawScreen;

  // ---- Mouse routing (sim_mouse.cpp) ----
  // A left-button or pointer-move event of the user. True when it goes to one of our panels (it then
  // reaches the panel's views as an application event, and the application below does not get it).
  bool routeMouse(const InputEvent& event);
  // The topmost panel of ours at a top-left point that takes mouse events; none when an application's
  // window or nothing is on top there.
  std::shared_ptr<SimPanel> mousePanelAt(Point topLeft);
  // The views of a panel that take a click, in tree order: the texts of their labels and their
  // frames in top-left screen points (state key "clickable"), so a user can aim at a card's row.
  Json clickableViews(const SimPanel& panel);

  // ---- Switches and counts for tests ----
  bool dark = false;
  int mouseDownsDispatched = 0;
  int activationPolicy = ActivationPolicy::Regular;
  int activationPolicyCalls = 0;
  int finishLaunchingCalls = 0;
  int transactionsBegun = 0;
  int transactionsCommitted = 0;
  int transactionDepth = 0;
  int hitQueries = 0;
  int describeCalls = 0;
  // Description tweaks: a key set to a value, or removed (nullopt).
  std::map<std::int64_t, std::map<std::string, std::optional<WindowInfoValue>>> infoOverrides;
  std::set<std::int64_t> describesAsNothing;  // the window list is absent
  std::set<std::int64_t> describesAsEmpty;    // the window list is empty

 private:
  void sync();
  std::optional<WindowEntry> entry(std::int64_t number);
  // The stack for hit queries, rebuilt only when windows were added, removed or reordered.
  struct Slot {
    std::int64_t number = 0;
    SimElement* element = nullptr;  // kept alive by `keep`
    SimPanel* panel = nullptr;      // a panel leaves the stack before it goes away
    std::shared_ptr<SimElement> keep;
  };
  void refreshSlots();
  static int slotLevel(const Slot& s) { return s.panel ? s.panel->level : WindowLevel::Normal; }
  void panelMouseDown(const std::shared_ptr<SimPanel>& panel, Point bottomLeft, int clicks);
  void panelMouseUp(const std::shared_ptr<SimPanel>& panel, Point bottomLeft, int clicks);
  void trackPointer(Point bottomLeft);

  SimDesktop& d_;
  std::shared_ptr<SimPanel::Stack> stack_;
  std::vector<Slot> slots_;
  std::vector<const Slot*> scratch_;  // the slots by level, front to back; the stack order within a level
  std::vector<int> scratchLevels_;    // each one's level when sorted
  std::uint64_t slotsGeneration_ = ~0ull;
  std::uint64_t slotsElements_ = ~0ull;
  // The last press went to one of our panels: its release and drags go there too.
  bool mouseDownOurs_ = false;
  std::weak_ptr<SimPanel> downPanel_;
  std::weak_ptr<View> downView_;
  // Tracking areas (view, index) the pointer is in.
  std::vector<std::pair<std::weak_ptr<View>, std::size_t>> inside_;
};

// The panel stack shared with the panels (they may outlive the desktop).
struct SimPanel::Stack {
  std::vector<std::int64_t> order;  // every window number, front to back before sorting by level
  std::vector<std::weak_ptr<SimPanel>> panels;
  std::int64_t nextNumber = 900001;
  std::uint64_t generation = 0;  // moves with every change of the stack
  void toFront(std::int64_t number);
  void remove(std::int64_t number);
};

}  // namespace norv
