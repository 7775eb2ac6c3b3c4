#pragma once
// The on-screen side of the live check: a click-through marks panel as large as one screen holding
// the ink marks as layers, a card panel while a card is open, the hover timer, and the window-server
// questions about which marks another window covers. Main loop only.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "overlay/ink_random.h"
#include "overlay/live_overlay.h"
#include "platform/ui.h"

namespace norv {

class NorvLiveOverlay final : public LiveOverlay, public std::enable_shared_from_this<NorvLiveOverlay> {
 public:
  // One drawn band: the item, its fragment exactly as the item holds it (top-left space), its layer.
  struct Line {
    std::string itemID;
    Rect rect;
    std::shared_ptr<Layer> layer;
  };
  struct TargetWindow {
    std::int64_t number = 0;
    Rect bounds;  // top-left space, as the window server reported it
  };
  struct Highlight {
    std::string itemID;
    std::vector<Rect> rects;
  };
  struct Assist {
    std::string itemID;
    NorvAssistState state;
  };

  static std::shared_ptr<NorvLiveOverlay> create(EventLoop& loop, UserInterface& ui);
  ~NorvLiveOverlay() override;

  // ---- Process-wide ----
  // The main loop reads this at every step: once marks have been shown, a step waits for and
  // dispatches application events.
  static bool pumpsEvents() { return pumpsEvents_.load(); }
  // Makes the process an application that never activates and dispatches events; acts only the first time.
  static void prepareApp(UserInterface& ui);
  static void resetForTesting() { pumpsEvents_.store(false); }

  static constexpr double hoverInterval = 1.0 / 30;
  static constexpr double openDelay = 0.16;
  static constexpr double closeDelay = 0.28;
  static constexpr double assistCloseDelay = 1.2;
  static constexpr double hitSlopBelow = 4;
  static constexpr double cardWidth = 280;
  static constexpr double assistCardWidth = 300;
  static constexpr double cardGap = 6;
  static constexpr double edgeMargin = 8;
  static constexpr double pointerMoveWindow = 0.6;
  static constexpr double markThickness = 1.5;

  // ---- What the engine drives ----
  void show(const std::vector<NorvLiveOverlayItem>& items, Rect screenFrame, std::int32_t targetPID) override;
  void clear() override;
  void discardWindow() override;
  void showAssist(const NorvAssistState& state, const std::string& itemId) override;
  Rect screenFrame(Rect containing) override { return screenFrame(*ui_, containing); }
  bool windowOnScreen() override;
  bool marksOnScreen() override;
  int coveredMarks() override;
  bool targetWindowMoved() override;
  std::optional<std::string> coverDescription() override;
  std::string diagnosticState() override;

  // ---- Coordinates and placement ----
  static double primaryHeight(UserInterface& ui);
  // Top-left space to bottom-left space through the primary screen's height.
  static Rect cocoaRect(UserInterface& ui, Rect ax);
  static Rect screenFrame(UserInterface& ui, Rect containing);
  // Sizes `panel` to its content and places it below (or above) the fragment `ax`, inside the visible
  // frame of the fragment's screen.
  static void position(UserInterface& ui, Panel& panel, Rect ax);
  // The visible frame (bottom-left) of the screen a card for the fragment `ax` goes on.
  static Rect cardArea(UserInterface& ui, Rect ax);

  // ---- Ink ----
  // `r` in panel coordinates (bottom-left origin). A detached band given as `reuse` is reset and
  // drawn again instead of a new one, which saves a rebuild its allocations.
  static std::shared_ptr<ShapeLayer> highlighter(Rect r, Color fill, NorvInkRandom& random,
                                                 std::shared_ptr<ShapeLayer> reuse = nullptr);
  static std::shared_ptr<ShapeLayer> inkStrike(Rect r, Color stroke, NorvInkRandom& random);
  static Color highlightColor(const NorvLiveOverlayItem& item, bool dark);
  static Color hex(std::uint32_t rgb) { return Color::fromHex(rgb); }

  // ---- Card (its content comes with the card views) ----
  void openCard(const NorvLiveOverlayItem& item);
  void closeCard();
  void setSentenceHighlight(const std::optional<std::string>& itemID);
  // The pointer entered or left an assist action button of the item's card.
  void actionHover(const std::string& itemID, bool hovering);

  // ---- Read-only state, for the state dump and tests ----
  const std::vector<NorvLiveOverlayItem>& items() const { return items_; }
  const std::vector<Line>& lines() const { return lines_; }
  const std::set<std::string>& hiddenItemIDs() const { return hiddenItemIDs_; }
  std::int32_t targetPID() const { return targetPID_; }
  const std::optional<TargetWindow>& targetWindow() const { return targetWindow_; }
  std::size_t windowOwnerCount() const { return windowOwners_.size(); }
  const std::shared_ptr<Panel>& underlineWindow() const { return underlineWindow_; }
  const std::shared_ptr<Panel>& cardPanel() const { return cardPanel_; }
  const std::optional<std::string>& openID() const { return openID_; }
  const std::optional<Assist>& assist() const { return assist_; }
  const std::optional<Highlight>& highlight() const { return highlight_; }
  bool hovering() const { return hoverTimer_ != nullptr; }

  // One hover tick (the timer calls it every `hoverInterval` while marks are shown).
  void pollPointer();
  // The item under a top-left point: of the items not hidden whose grown fragments hold it, the one
  // covering the least area, the first listed on equal areas.
  static std::optional<std::size_t> pick(const std::vector<NorvLiveOverlayItem>& items,
                                         const std::set<std::string>& hidden, Point p);
  // Fills the owner cache, for tests of its purge.
  void cacheOwnerForTesting(std::int64_t number, std::int32_t pid) { windowOwners_[number] = pid; }

 private:
  NorvLiveOverlay(EventLoop& loop, UserInterface& ui) : loop_(loop), ui_(&ui) {}

  bool isDark() { return ui_->appearanceIsDark(); }
  std::shared_ptr<Panel> makeUnderlineWindow();
  std::shared_ptr<Panel> makeCardPanel();
  void startHover();
  void stopHover();
  void positionCard(const NorvLiveOverlayItem& item);
  // The side of its mark a card is on, and its edge nearest the mark (bottom-left y): the top edge of a
  // card below the mark, the bottom edge of one above it.
  struct CardEdge {
    bool above = false;
    double y = 0;
  };
  // As `position`; with `keep`, the card stays on that side with that edge where it is and grows away
  // from the mark (a card below is lifted only as far as the visible frame needs, a card above that no
  // longer fits there is placed as `position` places it). Where the card went.
  static CardEdge place(UserInterface& ui, Panel& panel, Rect ax, std::optional<CardEdge> keep);
  // Builds the card for the item into the open card panel and places the panel.
  void installCard(const NorvLiveOverlayItem& item);

  void drawUnderlines(Panel& panel);
  void applyVisibility(Panel& panel);
  void refreshVisibility();
  struct Hit {
    std::int64_t number = 0;
    std::int32_t pid = 0;
  };
  Hit windowHit(Point bottomLeft, std::int64_t below);
  // The first description of a window; absent when there is none or the number is no window id.
  std::optional<WindowInfo> describe(std::int64_t number);
  std::optional<Rect> bounds(std::int64_t number);
  bool isOnScreen(std::int64_t number);

  EventLoop& loop_;
  UserInterface* ui_;

  static inline std::atomic<bool> pumpsEvents_{false};

  std::shared_ptr<Panel> underlineWindow_;
  std::shared_ptr<Panel> cardPanel_;
  std::vector<NorvLiveOverlayItem> items_;
  std::vector<Line> lines_;
  std::set<std::string> hiddenItemIDs_;
  std::int32_t targetPID_ = 0;
  std::map<std::int64_t, std::int32_t> windowOwners_;
  std::optional<TargetWindow> targetWindow_;
  std::optional<std::string> openID_;
  std::optional<std::pair<std::string, double>> candidate_;
  std::optional<double> leftAt_;
  TimerHandle hoverTimer_;
  std::optional<Assist> assist_;
  std::optional<Highlight> highlight_;
  // Where the open card was last placed: for its item, by the mark's fragment (bottom-left), its side
  // and near edge. A card placed again for the same item keeps its place relative to the mark.
  struct CardPlace {
    std::string itemID;
    Rect mark;
    CardEdge edge;
  };
  std::optional<CardPlace> cardPlace_;
  bool drawnDark_ = false;  // the appearance the marks were last drawn in
  std::optional<Point> lastMouse_;
  double lastMouseMoveAt_ = 0;
};

// Makes the overlay the live check uses, on this loop and user interface.
LiveOverlayFactory makeNorvLiveOverlayFactory(EventLoop& loop, UserInterface& ui);

}  // namespace norv
