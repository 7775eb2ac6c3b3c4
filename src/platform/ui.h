#pragma once
// The user-interface services the overlay draws with: the application object, screens, panels with
// layer-backed content, layers and shape layers, transactions, and the window server that stacks
// every window of every application. A retained scene: panels and layers are data that a renderer
// or a test reads back; nothing animates.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace norv {

// An sRGB colour with alpha, components 0...1.
struct Color {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
  // 0xRRGGBB, opaque unless `alpha` says otherwise.
  static Color fromHex(std::uint32_t rgb, double alpha = 1);
  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
};

struct PathElement {
  enum class Op { Move, Line, Quad, Close };
  Op op = Op::Move;
  Point to;       // end point (unused by Close)
  Point control;  // Quad only
  bool operator==(const PathElement&) const = default;
};

struct Path {
  std::vector<PathElement> elements;
  void moveTo(Point p) { elements.push_back({PathElement::Op::Move, p, {}}); }
  void lineTo(Point p) { elements.push_back({PathElement::Op::Line, p, {}}); }
  void quadCurveTo(Point to, Point control) { elements.push_back({PathElement::Op::Quad, to, control}); }
  void close() { elements.push_back({PathElement::Op::Close, {}, {}}); }
  bool operator==(const Path&) const = default;
};

// A layer: a rectangle in its superlayer's coordinates (bottom-left origin), drawn before its
// sublayers, sublayers in order (the last on top).
class Layer : public std::enable_shared_from_this<Layer> {
 public:
  virtual ~Layer() = default;
  Rect frame;
  bool hidden = false;
  double cornerRadius = 0;
  std::optional<Color> backgroundColor;
  double borderWidth = 0;
  std::optional<Color> borderColor;
  bool masksToBounds = false;  // sublayers and content are clipped to the rounded bounds
  std::string name;  // free text; the overlay names a band after its item

  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void removeFromSuperlayer();
  // Detaches every sublayer at once; removing them one by one from the front would shift the list
  // each time.
  void removeAllSublayers();

 private:
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<Layer> superlayer_;
};

enum class LineCap { Butt, Round, Square };

// A layer that fills and strokes a path given in its own coordinates (its frame's origin).
class ShapeLayer final : public Layer {
 public:
  Path path;
  std::optional<Color> fillColor = Color{0, 0, 0, 1};  // absent: no fill
  std::optional<Color> strokeColor;                    // absent: no stroke
  double lineWidth = 1;
  LineCap lineCap = LineCap::Butt;
};

// A mouse event as a view receives it: the location in its window's coordinates (bottom-left
// origin of the panel's content).
struct MouseEvent {
  Point locationInWindow;
  int clickCount = 1;
};

// A rectangle of a view that reports the pointer entering and leaving it; the window system
// delivers the events to `owner`'s mouseEntered/mouseExited.
namespace TrackingOption {
inline constexpr std::uint32_t MouseEnteredAndExited = 0x01;
inline constexpr std::uint32_t ActiveAlways = 0x80;
inline constexpr std::uint32_t InVisibleRect = 0x200;
}  // namespace TrackingOption
class View;
struct TrackingArea {
  Rect rect;  // in the owner's coordinates; the owner's bounds when InVisibleRect
  std::uint32_t options = 0;
  View* owner = nullptr;  // the view that holds the area
};

// A view that can be backed by a layer; the panels' content. Views lay out top-down: a frame is in
// its superview's coordinates with the origin at the top-left corner, y growing downwards (the
// content view's frame starts at (0, 0) of its panel). Superviews own their subviews.
class View {
 public:
  explicit View(Rect frame = {}) : frame(frame) {}
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  Rect frame;
  // Asking for a layer makes one; the layer stays as long as the view.
  void setWantsLayer(bool wants);
  bool wantsLayer() const { return wantsLayer_; }
  const std::shared_ptr<Layer>& layer() const { return layer_; }
  virtual Size fittingSize() const { return {frame.width, frame.height}; }

  // ---- Tree ----
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  View* superview() const { return superview_; }
  void addSubview(std::shared_ptr<View> view);
  void removeFromSuperview();
  Rect bounds() const { return {0, 0, frame.width, frame.height}; }
  // A point of the window (bottom-left origin of the root view) in this view's coordinates.
  Point convertFromWindow(Point window) const;
  // This view's frame in the root view's (top-left) coordinates.
  Rect frameInRoot() const;

  // ---- Layout: fixed sizes, how much a view resists growing, and the size it asks for ----
  std::optional<double> fixedWidth, fixedHeight;
  float horizontalHugging = 750;  // 250 or less without a fixed width: takes the free width of a row
  bool compressible = false;      // may be made narrower than it asks (labels: truncated)
  // The size this view asks for when given `width` (absent: its own width).
  virtual Size measure(std::optional<double> width) const;
  // Places the subviews inside the bounds; the base class leaves them where they are.
  virtual void layout() {}
  // Sets the frame (and the layer's size) without laying out.
  void setFrame(Rect rect);
  // Sets the size, then lays the subtree out.
  void setFrameSize(Size size);
  void layoutSubtreeIfNeeded();

  // ---- Mouse (routing is the window system's) ----
  virtual bool acceptsFirstMouse() const { return false; }
  virtual void mouseDown(const MouseEvent&) {}
  virtual void mouseUp(const MouseEvent&) {}
  virtual void mouseEntered(const MouseEvent&) {}
  virtual void mouseExited(const MouseEvent&) {}
  const std::vector<TrackingArea>& trackingAreas() const { return trackingAreas_; }
  void addTrackingArea(TrackingArea area) { trackingAreas_.push_back(area); }

 private:
  bool wantsLayer_ = false;
  std::shared_ptr<Layer> layer_;
  std::vector<std::shared_ptr<View>> subviews_;
  View* superview_ = nullptr;
  std::vector<TrackingArea> trackingAreas_;
};

// Window settings as numbers, in the window system's own vocabulary.
namespace WindowStyle {
inline constexpr std::uint64_t Borderless = 0;
inline constexpr std::uint64_t NonactivatingPanel = 128;
}  // namespace WindowStyle
namespace WindowBacking {
inline constexpr int Buffered = 2;
}
namespace WindowAnimation {
inline constexpr int None = 2;
}
namespace WindowLevel {
inline constexpr int Normal = 0;
inline constexpr int Floating = 3;
inline constexpr int TornOffMenu = 4;
}  // namespace WindowLevel
namespace WindowCollection {
inline constexpr std::uint64_t CanJoinAllSpaces = 1;
inline constexpr std::uint64_t Transient = 8;
inline constexpr std::uint64_t IgnoresCycle = 64;
inline constexpr std::uint64_t FullScreenAuxiliary = 256;
}  // namespace WindowCollection
namespace ActivationPolicy {
inline constexpr int Regular = 0;
inline constexpr int Accessory = 1;
inline constexpr int Prohibited = 2;
}  // namespace ActivationPolicy

// A panel of this process. The settings are plain data the window system honours: `level` stacks
// it, `ignoresMouseEvents` lets clicks through; the rest is kept as set.
class Panel {
 public:
  virtual ~Panel() = default;

  std::uint64_t styleMask = 0;
  int backing = WindowBacking::Buffered;
  bool deferred = false;
  bool opaque = true;
  std::optional<Color> backgroundColor;  // absent: the clear colour
  bool hasShadow = true;
  bool ignoresMouseEvents = false;
  int animationBehavior = 0;
  int level = WindowLevel::Normal;
  bool releasedWhenClosed = true;
  bool hidesOnDeactivate = false;
  bool canHide = true;
  bool becomesKeyOnlyIfNeeded = false;
  std::uint64_t collectionBehavior = 0;
  std::shared_ptr<View> contentView;

  virtual std::int64_t windowNumber() const = 0;
  // Bottom-left-origin screen points.
  virtual Rect frame() const = 0;
  virtual void setFrame(Rect frame, bool display) = 0;
  virtual bool isVisible() const = 0;
  virtual void orderFrontRegardless() = 0;
  virtual void orderOut() = 0;
  virtual void close() = 0;
  virtual bool isOnActiveSpace() const = 0;
  // The occlusion state holds "visible".
  virtual bool occlusionVisible() const = 0;
};

struct ScreenInfo {
  Rect frame;         // bottom-left origin; the primary screen's frame starts at (0, 0)
  Rect visibleFrame;  // without menu bar and Dock
  bool operator==(const ScreenInfo&) const = default;
};

// A value in a window description: numbers keep integer and double apart, bounds are a dictionary
// of "X", "Y", "Width", "Height".
using WindowInfoValue = std::variant<std::int64_t, double, bool, std::string, std::map<std::string, double>>;
using WindowInfo = std::map<std::string, WindowInfoValue>;

namespace WindowInfoKey {
inline constexpr const char* Number = "kCGWindowNumber";
inline constexpr const char* OwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* OwnerName = "kCGWindowOwnerName";
inline constexpr const char* Name = "kCGWindowName";
inline constexpr const char* Bounds = "kCGWindowBounds";
inline constexpr const char* Layer = "kCGWindowLayer";
inline constexpr const char* Alpha = "kCGWindowAlpha";
inline constexpr const char* IsOnscreen = "kCGWindowIsOnscreen";
}  // namespace WindowInfoKey

inline constexpr std::uint32_t kWindowListOptionIncludingWindow = 8;

// Every window of every application, front to back by level and then by ordering.
class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // The topmost window at `point` (bottom-left origin) beneath the window `below`; 0 when none.
  virtual std::int64_t windowNumberAt(Point point, std::int64_t below) = 0;
  // Descriptions of the windows the option names; absent when the server answers nothing.
  virtual std::optional<std::vector<WindowInfo>> windowList(std::uint32_t option, std::uint32_t windowID) = 0;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  virtual void setActivationPolicy(int policy) = 0;
  virtual void finishLaunching() = 0;
  // The effective appearance, best matched against the light and dark ones, is the dark one.
  virtual bool appearanceIsDark() = 0;
  // Primary first.
  virtual std::vector<ScreenInfo> screens() = 0;
  // The screen with the keyboard focus; absent without screens.
  virtual std::optional<ScreenInfo> mainScreen() = 0;
  virtual std::shared_ptr<Panel> makePanel(Rect contentRect, std::uint64_t styleMask, int backing, bool defer) = 0;
  // Layer changes between begin and commit reach the screen together.
  virtual void beginTransaction(bool disableActions) = 0;
  virtual void commitTransaction() = 0;
  // The pointer, bottom-left origin.
  virtual Point mouseLocation() = 0;
  virtual WindowServer& windowServer() = 0;
};

}  // namespace norv
