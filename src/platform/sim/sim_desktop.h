#pragma once
// The simulated desktop: applications with windows and Accessibility trees, a pasteboard, a keyboard
// and mouse delivering events through the session tap, screens and keyboard layouts. It implements
// every interface of `Platform` (processes through SimProcessRunner over a real runner).
//
// Single-threaded: every member runs on the main loop's thread (the desktop's schedule or the
// observer's calls). Other threads reach it only through `loop.postWorld`.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/platform.h"
#include "platform/sim/sim_text_layout.h"

namespace norv {

class SimDesktop;
class SimAXObserver;

// The last `Capacity` entries of a record the desktop keeps for tests: an older entry is dropped as a
// new one comes, so a long session's memory does not grow with its input.
template <typename T, std::size_t Capacity>
class SimRecent {
 public:
  static constexpr std::size_t capacity = Capacity;
  void push_back(T entry) {
    if (entries_.size() == Capacity) entries_.pop_front();
    entries_.push_back(std::move(entry));
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  const T& operator[](std::size_t i) const { return entries_[i]; }
  const T& front() const { return entries_.front(); }
  const T& back() const { return entries_.back(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::deque<T> entries_;
};
class SimLanguageModel;
class SimUI;

// ---- Accessibility tree ----

// How a text element answers "AXBoundsForRange": from its text layout, with a zero-size rectangle,
// with a failure (-25200), or not at all (the attribute is missing from its parameterized names).
enum class SimBoundsAnswer { Layout, Zero, Fail, Missing };

// Web text (sim_web_text.cpp): a text element of web content whose text lives in "AXStaticText"
// leaves below it: one group per paragraph, and in it one leaf per laid-out line (`leafPerNode`
// false) or one per text node, as web engines expose them (the paragraph's text, its lines measured
// through the leaf); either way split at read-only stretches and at `spans`, each of which stands
// for a text node of its own (formatted text, a link). A change of the text re-creates the leaves it
// touches, as web engines do: a leaf whose text, place and kind are unchanged stays (its start moves
// with the edit), other older leaf elements die; `recreateAll` makes every leaf anew instead. Text
// markers die at every change. Every member has an initializer, so that callers may name only the
// settings they want.
struct SimWebText {
  std::vector<std::u16string> locked{};   // read-only stretches: their leaves' "AXValue" is not settable
  bool leafBounds = true;                 // leaves answer "AXBoundsForRange" themselves
  bool recreateAll = false;               // every change makes every leaf anew
  bool leafPerNode = false;               // one leaf per text node, not per line
  std::vector<std::u16string> spans{};    // texts each occurrence of which is a text node of its own
  std::int64_t generation = 0;            // counts changes; a marker of another generation is stale
  std::vector<SimTextLine> lines{};       // the text's lines when the leaves were made
  std::u16string shown{};                 // the text the leaves were made for
};

struct SimElement {
  std::uint64_t id = 0;
  std::int32_t pid = 0;
  std::string role;
  std::map<std::string, AXValue> attributes;   // plain stored attributes
  std::set<std::string> settable;
  std::map<std::string, AXError> readErrors;   // a read of this attribute fails with this number
  std::map<std::string, AXError> writeErrors;  // a write of this attribute fails with this number
  std::vector<std::string> actions;
  std::vector<std::shared_ptr<SimElement>> children;
  std::weak_ptr<SimElement> parent;
  double latency = 0;                          // seconds every call on this element takes
  std::optional<double> messagingTimeout;      // absent: the global one
  Rect frame;                                  // top-left origin
  // Text content (text areas, fields, web text).
  bool isText = false;
  std::u16string text;
  AXRange selection;
  // Window.
  std::int64_t windowNumber = 0;
  // Menu item command run by AXPress: "copy", "paste" or empty.
  std::string command;
  // The name by which descriptions and control lines refer to this element (empty: none).
  std::string ref;
  // Parameterized attributes it answers; absent: those of its kind (text: AXStringForRange,
  // AXBoundsForRange, AXLineForIndex).
  std::optional<std::vector<std::string>> parameterizedNames;
  // An intermediate value a page shows for a while after an insertion (sim_web_field.cpp).
  std::optional<std::u16string> shownValue;
  TimeNs shownUntil = 0;
  // Text layout (sim_text_layout.h): how "AXBoundsForRange" answers, and how far the content is scrolled up
  // in points (text elements, scroll areas).
  SimBoundsAnswer boundsAnswer = SimBoundsAnswer::Layout;
  double scrollY = 0;
  // Web text: set on the field (its leaves' configuration) ...
  std::shared_ptr<SimWebText> web;
  // ... and on each of its leaves: the field and where the leaf's text starts in the field's text.
  std::weak_ptr<SimElement> webOwner;
  std::int64_t webStart = 0;
};

// How an app reacts to one kind of request.
struct SimReaction {
  double latency = 0;    // the effect happens this much later on the desktop schedule
  bool ignore = false;   // no effect at all
  bool twice = false;    // inserted text lands twice
  std::vector<std::pair<std::u16string, std::u16string>> autocorrect;  // applied to inserted text
  // Inserted text is stored in this normalization form (an editor that keeps text decomposed).
  std::optional<NormalForm> normalize;
  // Web pages (sim_web_field.cpp): for this long after an insertion "AXValue" still reads the text with
  // the selection only removed, then the whole edit shows; spaces of inserted text (or, for "select",
  // of the selected text as read) appear as no-break spaces.
  double intermediate = 0;
  bool nbsp = false;

  // Text as the app takes it in: autocorrected, normalized, doubled.
  std::u16string taken(std::u16string text) const;
};

struct SimApp {
  std::int32_t pid = 0;
  std::string bundleID, name, bundlePath;
  std::shared_ptr<SimElement> root;     // the AXApplication element
  std::weak_ptr<SimElement> focused;    // the focused UI element
  std::map<std::string, SimReaction> reactions;  // "copy", "paste", "delete", "type", "setSelectedText", "select"
  bool copiesHtml = false;              // a copy also writes "public.html"
  bool activationAccepted = true;
  double activationDelay = 0;           // seconds until an accepted activation brings it to front
  bool openSucceeds = true;
  bool openBringsToFront = true;
  double openDelay = 0;
  std::string openError = "the application could not be opened";
  AXError observerError = AXErr::Success;  // createObserver fails with this when not 0
  // Focus not reported: reading the app's "AXFocusedUIElement" fails with this number.
  std::optional<AXError> focusError;
  // Web content is shown only while this attribute of the app element is true (empty: always shown).
  std::string webSwitch;
  double latency = 0;  // seconds every call on any element of this app takes (a hung app)

  const SimReaction& reaction(const std::string& kind) const;
  std::shared_ptr<SimElement> focusedText() const;
  std::shared_ptr<SimElement> menuBar() const;
  std::vector<std::shared_ptr<SimElement>> windows() const;
};

struct SimScreen {
  Rect frame;             // bottom-left origin, primary first
  std::string imagePath;  // PNG shown on this screen, for screen capture
  std::optional<Rect> visibleFrame;  // without menu bar and Dock; absent: the whole frame
};

// ---- Keyboard layouts ----

class SimKeyLayout final : public KeyLayout {
 public:
  struct Key {
    std::u16string plain, shifted, command;
  };
  SimKeyLayout(std::string name, std::map<std::uint16_t, Key> keys) : name_(std::move(name)), keys_(std::move(keys)) {}
  static std::shared_ptr<SimKeyLayout> named(const std::string& name);  // "us", "dvorak", "dvorak-qwerty"
  const std::string& name() const { return name_; }
  // Output under event flags (Command, Shift); empty when the key types nothing.
  std::u16string output(std::uint16_t keyCode, std::uint64_t flags) const;
  // First key code typing `c` without Command (lower case, or upper case with Shift).
  std::optional<std::pair<std::uint16_t, bool>> keyFor(char16_t c) const;
  std::optional<std::u16string> translate(std::uint16_t keyCode, std::uint32_t modifierState,
                                          std::uint32_t keyboardType, std::uint32_t& deadKeyState,
                                          std::size_t maxLength) override;

 private:
  std::string name_;
  std::map<std::uint16_t, Key> keys_;
};

// ---- Interface implementations (members of SimDesktop; they live as long as it) ----

class SimTap final : public EventTap {
 public:
  SimTap(std::weak_ptr<SimDesktop> desktop, std::uint64_t mask, bool listenOnly, EventServices::TapCallback callback)
      : desktop_(std::move(desktop)), mask_(mask), listenOnly_(listenOnly), callback_(std::move(callback)) {}
  void setEnabled(bool enabled) override { enabled_ = enabled && !invalid_; }
  bool isEnabled() const override { return enabled_; }
  void addToMainLoop() override { added_ = !invalid_; }
  void removeFromMainLoop() override { added_ = false; }
  void invalidate() override { invalid_ = true; enabled_ = false; added_ = false; }

  bool wants(std::uint32_t type) const { return (mask_ & eventMaskBit(type)) != 0; }
  bool listenOnly() const { return listenOnly_; }
  bool added() const { return added_; }
  bool invalid() const { return invalid_; }
  // Runs the callback; only an active tap may drop or change the event.
  TapVerdict call(InputEvent& event);
  int callbacks = 0;  // how many times the callback ran, for tests

 private:
  std::weak_ptr<SimDesktop> desktop_;
  std::uint64_t mask_;
  bool listenOnly_;
  EventServices::TapCallback callback_;
  bool enabled_ = true;
  bool added_ = false;
  bool invalid_ = false;
};

class SimEvents final : public EventServices {
 public:
  explicit SimEvents(SimDesktop& d) : d_(d) {}
  std::shared_ptr<EventTap> createSessionTap(std::uint64_t eventMask, bool listenOnly, TapCallback callback) override;
  bool postKeyEvent(std::uint16_t keyCode, bool keyDown, std::uint64_t flags) override;
  double secondsSinceLastEvent(std::uint32_t type) override;

 private:
  SimDesktop& d_;
};

class SimAccessibility final : public Accessibility {
 public:
  explicit SimAccessibility(SimDesktop& d) : d_(d) {}
  bool isProcessTrusted() override;
  AXElement systemWide() override;
  AXElement application(std::int32_t pid) override;
  AXError copyAttribute(const AXElement& element, const std::string& name, AXValue& out) override;
  AXError copyParameterizedAttribute(const AXElement& element, const std::string& name, const AXValue& parameter,
                                     AXValue& out) override;
  AXError setAttribute(const AXElement& element, const std::string& name, const AXValue& value) override;
  AXError isAttributeSettable(const AXElement& element, const std::string& name, bool& out) override;
  AXError copyAttributeNames(const AXElement& element, std::vector<std::string>& out) override;
  AXError copyParameterizedAttributeNames(const AXElement& element, std::vector<std::string>& out) override;
  AXError performAction(const AXElement& element, const std::string& action) override;
  AXError pid(const AXElement& element, std::int32_t& out) override;
  AXError setMessagingTimeout(const AXElement& element, float seconds) override;
  AXError createObserver(std::int32_t pid, AXObserverCallback callback, std::shared_ptr<AXObserver>& out) override;

 private:
  struct Target;
  // Checks the handle and spends the element's latency (or its time-out).
  AXError enter(const AXElement& element, Target& target);
  AXError read(SimElement& e, const std::string& name, AXValue& out);
  AXError readSystemWide(const std::string& name, AXValue& out);
  AXError write(SimElement& e, const std::string& name, const AXValue& value);
  std::vector<std::string> names(SimElement& e);
  SimDesktop& d_;
};

class SimWorkspace final : public Workspace {
 public:
  explicit SimWorkspace(SimDesktop& d) : d_(d) {}
  std::optional<RunningApp> frontmostApplication() override;
  std::optional<RunningApp> runningApplication(std::int32_t pid) override;
  void addActivationObserver(ActivationHandler handler) override;
  bool activate(std::int32_t pid) override;
  void openApplication(const std::string& bundlePath, bool activates, OpenCompletion completion) override;
  std::int32_t currentPID() override;
  std::int32_t parentPID() override;
  ActivationToken observeActivation(ActivationHandler handler) override;
  void removeActivationObserver(ActivationToken token) override;

 private:
  SimDesktop& d_;
};

// Paths and directory listings; every added path also lists under its parent folders.
class SimFileSystem final : public FileSystem {
 public:
  void add(const std::string& path);
  bool exists(const std::string& path) override;
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;

 private:
  std::set<std::string> paths_;
  std::map<std::string, std::vector<std::string>> listings_;
};

class SimPasteboard final : public Pasteboard {
 public:
  std::int64_t changeCount() override { return changeCount_; }
  std::size_t itemCount() override { return items_.size(); }
  std::vector<std::string> types(std::size_t item) override;
  std::optional<std::string> data(std::size_t item, const std::string& type) override;
  std::optional<std::string> dataForType(const std::string& type) override;
  std::int64_t clearContents() override;
  bool writeItems(const std::vector<PasteboardItem>& items) override;
  std::optional<int> accessBehavior() override { return accessBehavior_; }

  // Switches and helpers for the desktop.
  std::set<std::string> failingTypes;  // reading these types fails
  void setAccessBehavior(std::optional<int> v) { accessBehavior_ = v; }
  const std::vector<PasteboardItem>& items() const { return items_; }
  // What another app's copy does: clear, then one item with these entries.
  void replaceWith(std::vector<std::pair<std::string, std::string>> entries);
  std::optional<std::string> plainText();

 private:
  std::vector<PasteboardItem> items_;
  std::int64_t changeCount_ = 0;
  std::optional<int> accessBehavior_;
};

class SimScreens final : public Screens {
 public:
  explicit SimScreens(SimDesktop& d) : d_(d) {}
  std::vector<Rect> screenFrames() override;
  std::optional<Rect> mainScreenFrame() override;
  Point pointerLocation() override;

 private:
  SimDesktop& d_;
};

class SimKeyboards final : public KeyboardLayouts {
 public:
  std::shared_ptr<KeyLayout> currentAsciiCapableLayout() override { return current; }
  std::uint32_t keyboardType() override { return type; }
  std::shared_ptr<SimKeyLayout> current = SimKeyLayout::named("us");  // null: "none"
  std::uint32_t type = 40;
};

class SimScreenCapture final : public ScreenCaptureAccess {
 public:
  bool preflight() override { return granted; }
  bool request() override {
    if (grantOnRequest) granted = true;
    return granted;
  }
  bool granted = false;
  bool grantOnRequest = false;
};

// Runs "/usr/bin/osascript" as the desktop would (bring the app with the script's pid to the front);
// every other program goes to the inner runner.
class SimProcessRunner final : public ProcessRunner {
 public:
  SimProcessRunner(std::weak_ptr<SimDesktop> desktop, ProcessRunner* inner)
      : desktop_(std::move(desktop)), inner_(inner) {}
  ProcessResult run(const std::string& path, const std::vector<std::string>& args, double timeoutSeconds) override;
  // The pid of "... unix id is <pid> ..."; absent when missing or out of range.
  static std::optional<std::int32_t> scriptPID(const std::string& script);
  void setInner(ProcessRunner* inner) { inner_ = inner; }
  std::vector<std::string> osascriptRuns;  // scripts seen, for tests

 private:
  std::weak_ptr<SimDesktop> desktop_;
  ProcessRunner* inner_;
};

// ---- Input as the desktop handles it ----

struct SimInput {
  InputEvent event;
  std::u16string typed;                // characters a user keystroke types (beyond the layout)
  std::optional<AXRange> selects;      // a mouse-up that leaves this selection in the focused text
};

// ---- The desktop ----

class SimDesktop : public std::enable_shared_from_this<SimDesktop> {
 public:
  static std::shared_ptr<SimDesktop> create(EventLoop& loop);
  // The built-in demo desktop (see README, "Simulated desktop").
  static std::shared_ptr<SimDesktop> demo(EventLoop& loop);
  // Null with `error` naming the offending key when the description is wrong. Relative screen image
  // paths are resolved against `imageDir` (empty: the working directory), and every screen image is
  // checked to be a readable PNG of a bounded size.
  static std::shared_ptr<SimDesktop> fromJson(EventLoop& loop, const Json& description, std::string& error,
                                              const std::string& imageDir = {});
  static std::shared_ptr<SimDesktop> fromFile(EventLoop& loop, const std::string& path, std::string& error);
  // A description held in memory; `name` stands for it in error messages, as a path does for a file.
  static std::shared_ptr<SimDesktop> fromText(EventLoop& loop, std::string_view text, const std::string& name,
                                              std::string& error, const std::string& imageDir = {});
  // The file named by NORV_OBSERVER_DESKTOP, or the demo when it is unset or empty.
  static std::shared_ptr<SimDesktop> fromEnvironment(EventLoop& loop, std::string& error);
  static Json demoDescription();
  // desktops/demo.json as compiled into the binary.
  static std::string_view demoDescriptionText();

  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;
  ~SimDesktop();

  // The filled platform; `processRunner` may be null (then only osascript runs). Every call returns the
  // same objects; the latest runner given is the one used.
  Platform platform(ProcessRunner* processRunner = nullptr);

  EventLoop& loop() { return loop_; }
  double now() const { return loop_.now(); }

  // Runs `fn` on the desktop's schedule `delaySeconds` from now (scripted timelines in tests).
  WorkHandle at(double delaySeconds, std::function<void()> fn);

  // In-process control entry (socket and tests). Ops that take time are scheduled; the answer comes
  // at once. See README for the ops.
  Json control(const Json& command);
  // Same, but `done` gets the answer when the op has finished (after a drag, a wait, ...).
  void control(const Json& command, std::function<void(Json)> done);

  // ---- The world ----
  SimApp& addApp(std::int32_t pid, std::string bundleID, std::string name, std::string bundlePath = "");
  SimApp* app(std::int32_t pid);
  std::vector<std::int32_t> appPIDs() const;
  std::shared_ptr<SimElement> newElement(SimApp& app, std::string role, const std::shared_ptr<SimElement>& parent);
  std::shared_ptr<SimElement> addWindow(SimApp& app, std::string title, Rect frame, bool main = true);
  std::shared_ptr<SimElement> addTextArea(SimApp& app, const std::shared_ptr<SimElement>& parent, std::u16string text,
                                          Rect frame, std::string role = "AXTextArea");
  // A top-level menu of the app's menu bar, and an item in it.
  std::shared_ptr<SimElement> addMenu(SimApp& app, std::string title);
  std::shared_ptr<SimElement> addMenuItem(SimApp& app, const std::shared_ptr<SimElement>& menu, std::string title,
                                          std::string cmdChar, std::int64_t modifiers, std::string command,
                                          bool enabled = true);
  void setFocus(SimApp& app, const std::shared_ptr<SimElement>& element);
  std::int32_t frontPID() const { return frontPID_; }
  // Brings the app to the front now and tells the activation observers.
  void bringToFront(std::int32_t pid);

  // Text edits as the app makes them (fire AXValueChanged / AXSelectedTextChanged).
  void replaceSelection(SimElement& element, const std::u16string& text);
  void setSelection(SimElement& element, AXRange range);
  // A selection someone set through Accessibility, applied now and recorded in `selectionsApplied`.
  void applySelection(SimElement& element, AXRange range, double sentAt);
  void setValue(SimElement& element, const std::u16string& text);
  // An insertion as the app's reaction makes it: no-break spaces and an intermediate value when the
  // reaction asks for them (sim_web_field.cpp).
  void insertAsReacted(SimElement& element, std::u16string text, const SimReaction& reaction);
  // "AXValue" as read now: the intermediate value while it shows.
  std::u16string shownValue(const SimElement& element) const;
  // Text that arrives at `location` without going through the selection (a page script, another
  // writer of a shared document): the selection keeps its place in the text around it.
  void insertAt(SimElement& element, std::int64_t location, const std::u16string& text);
  // Brings the app to the front after `delaySeconds` on the desktop's schedule.
  void bringToFrontLater(std::int32_t pid, double delaySeconds);
  void notify(const SimElement& element, const std::string& notification);

  // ---- What the live check follows (sim_live.cpp) ----
  std::shared_ptr<SimElement> findRef(std::int32_t pid, const std::string& ref) const;
  // Focuses the element and its window, as a click into it does: "AXFocusedWindowChanged" when the
  // window changes, then "AXFocusedUIElementChanged".
  void focusElement(SimApp& app, const std::shared_ptr<SimElement>& element);
  // Moves and resizes a window with everything in it: "AXWindowMoved" / "AXWindowResized".
  void moveWindow(SimElement& window, Rect frame);
  // Sets the app's web switch attribute, as the app itself drops or takes it.
  void setWebAccessibility(SimApp& app, bool on);
  // The element lies in web content that the app does not show now.
  bool webContentHidden(const SimElement& element);
  // The user pastes or commits text into the focused text at once (one "AXValueChanged").
  bool userInsert(std::int32_t pid, const std::u16string& text);
  // The browser extension's marker element ("norv-integration" as description) as the last child.
  std::shared_ptr<SimElement> addExtensionMarker(SimApp& app, const std::shared_ptr<SimElement>& parent);
  // ---- Web text (sim_web_text.cpp) ----
  // Makes a text element web text with this configuration and builds its leaves; its own
  // "AXBoundsForRange" then fails (set `boundsAnswer` afterwards to change that).
  void makeWebText(const std::shared_ptr<SimElement>& element, SimWebText config);
  // Builds the leaves of a web text element anew (the text changes do this by themselves).
  void rebuildWebText(SimElement& element);
  // Makes `text`, a text node of its own (in `locked` or `spans`), read-only or editable in place: its
  // leaves stay the same elements and only their "AXValue" turns settable or not, with no
  // notification, as a page that changes a node's editability does; the text moves to the other list,
  // so later edits keep it so. The leaves changed; absent when the text is in neither list.
  std::optional<int> setWebTextLocked(SimElement& element, const std::u16string& text, bool locked);
  // The web text side of Accessibility: leaves, text markers and the marker selection. Absent when
  // `name` is not one of theirs for this element.
  std::optional<AXError> webRead(SimElement& element, const std::string& name, AXValue& out);
  std::optional<AXError> webParameterized(SimElement& element, const std::string& name, const AXValue& parameter,
                                          const std::shared_ptr<SimElement>& parameterElement, AXValue& out);
  std::optional<AXError> webWrite(SimElement& element, const std::string& name, const AXValue& value);
  // The parameterized attribute names of a web text element or leaf; absent for other elements.
  std::optional<std::vector<std::string>> webParameterizedNames(const SimElement& element);

  // The last 256 successful attribute writes, in order, for tests (a written value may be a whole
  // field's text).
  struct AttributeWrite {
    std::int32_t pid;
    std::uint64_t element;
    std::string name;
    AXValue value;
  };
  SimRecent<AttributeWrite, 256> attributeWrites;
  // Selections set through Accessibility, as the application applies them (after its "select" latency).
  struct SelectionApplied {
    double at;      // desktop time
    double sentAt;  // when it was set
    std::uint64_t element;
    AXRange range;
  };
  SimRecent<SelectionApplied, 256> selectionsApplied;

  // ---- Switches ----
  bool trusted = true;
  bool tapCreatable = true;
  double globalMessagingTimeout = 6.0;
  std::int32_t observerPID = 400;
  std::int32_t hostPID = 300;
  std::vector<SimScreen> screens;
  std::size_t mainScreenIndex = 0;
  SimPasteboard pasteboard;
  SimKeyboards keyboards;
  SimFileSystem files;
  SimScreenCapture screenCapture;
  // The scripted system language model (sim_language_model.h); null when the description has none.
  std::shared_ptr<SimLanguageModel> languageModel;
  // The window system: our panels and every application window in one stack (sim_ui.h).
  SimUI& ui() { return *ui_; }
  // Counts of Accessibility calls by attribute or action name, for tests.
  std::map<std::string, int> axCalls;

  // ---- The user (each acts now; schedule with at() or control()) ----
  Point pointer() const { return pointer_; }  // top-left origin
  void userMove(Point to);
  void userPress(std::uint64_t flags = 0);
  void userRelease(std::uint64_t flags = 0, std::optional<AXRange> selects = std::nullopt);
  void userFlags(std::uint64_t flags);
  // Press at `from`, drag in steps over `duration`, release at `to`. `heldFlags` are held from before
  // the press until after the release; `releaseFlags` are pressed just before the release.
  void userDrag(Point from, Point to, double duration, std::uint64_t heldFlags = 0, std::uint64_t releaseFlags = 0,
                std::optional<AXRange> selects = std::nullopt);
  // `count` clicks 0.1 s apart at `at`.
  void userClick(Point at, int count, std::uint64_t flags = 0, std::optional<AXRange> selects = std::nullopt);
  void userKey(std::uint16_t keyCode, std::uint64_t flags = 0);
  // A key held long enough to repeat: the down, `repeats` more downs with the autorepeat field set
  // (the first after kKeyRepeatDelay, then every kKeyRepeatInterval), the up half an interval later.
  void userHoldKey(std::uint16_t keyCode, std::uint64_t flags, int repeats);
  static double keyHoldDuration(int repeats);
  static constexpr double kKeyRepeatDelay = 0.25;
  static constexpr double kKeyRepeatInterval = 0.05;
  // Right- and other-button clicks at `at`: the app gets them and the session state records them;
  // the tap sees them only when its mask asks for their types.
  void userRightClick(Point at, std::uint64_t flags = 0);
  void userOtherClick(Point at, std::uint64_t flags = 0);
  // One keystroke per UTF-16 unit (a surrogate pair is one keystroke), 0.05 s apart.
  void userType(const std::u16string& text);
  void userScroll();
  // Scrolls a text element or scroll area to `y` points (a scroll area moves its contents up by the
  // change; a text element's own layout follows scrollY), then one scroll-wheel event (sim_motion.cpp).
  void userScrollTo(SimElement& element, double y);
  // The control op "scroll": see the README.
  Json scrollOp(const Json& command);
  bool userSelect(std::int32_t pid, AXRange range);
  void userCopy(const std::string& text);

  // ---- Event tap ----
  // The system turning the tap off ("by timeout" or "by user input"): the tap is disabled and its
  // callback gets the notification on the observer's schedule.
  void injectTapDisable(std::uint32_t type);
  std::shared_ptr<SimTap> tap() const { return tap_.lock(); }
  // The last 1024 events the apps received, in order, for tests.
  struct Delivered {
    std::int32_t pid;
    InputEvent event;
  };
  SimRecent<Delivered, 1024> deliveries;

  // Keeps a server or other helper alive as long as the desktop.
  void keep(std::shared_ptr<void> object) { kept_.push_back(std::move(object)); }

 private:
  friend class SimEvents;
  friend class SimAccessibility;
  friend class SimWorkspace;
  friend class SimScreens;
  friend class SimTap;
  friend class SimAXObserver;
  friend class SimProcessRunner;
  friend struct SimDescriptionLoader;
  friend class SimUI;

  explicit SimDesktop(EventLoop& loop);
  std::weak_ptr<SimDesktop> weak() { return weak_from_this(); }

  // Events (sim_events.cpp).
  void dispatch(SimInput input);
  void deliverToApp(const SimInput& input);
  void appKeyDown(SimApp& app, const SimInput& input);
  void appMouseUp(SimApp& app, const SimInput& input);
  void stamp(std::uint32_t type);
  void buttonClick(Point at, std::uint64_t flags, std::uint32_t downType, std::uint32_t upType);
  std::int64_t clickStateFor(Point at);

  // Reactions (sim_desktop.cpp).
  void react(SimApp& app, const std::string& kind, std::function<void(SimApp&, const SimReaction&)> effect);
  void appCopy(std::int32_t pid);
  void appPaste(std::int32_t pid);
  void appDelete(std::int32_t pid);
  void appInsert(std::int32_t pid, const std::u16string& text);
  bool runMenuEquivalent(SimApp& app, const std::u16string& key);
  void runCommand(std::int32_t pid, const std::string& command);

  // Accessibility helpers (sim_accessibility.cpp).
  std::shared_ptr<SimElement> findElement(std::uint64_t id) const;
  AXElement handle(const std::shared_ptr<SimElement>& element);

  // Control ops (sim_control.cpp).
  Json controlOp(const Json& command, double& takes);
  // The ops of sim_live.cpp; false when `op` is none of them.
  bool liveControlOp(const std::string& op, const Json& command, Json& answer);
  Json state();

  EventLoop& loop_;
  std::map<std::int32_t, SimApp> apps_;
  std::int32_t frontPID_ = 0;
  std::uint64_t nextElementID_ = 10;
  Point pointer_;
  bool buttonDown_ = false;
  std::uint64_t heldFlags_ = 0;
  TimeNs lastClickAt_ = -kNeverNs;
  Point lastClickPoint_;
  std::int64_t clickCount_ = 0;
  std::map<std::uint32_t, TimeNs> lastEventAt_;
  std::weak_ptr<SimTap> tap_;
  std::vector<std::weak_ptr<SimAXObserver>> observers_;
  std::vector<Workspace::ActivationHandler> activationHandlers_;
  std::map<Workspace::ActivationToken, Workspace::ActivationHandler> tokenActivationHandlers_;
  Workspace::ActivationToken nextActivationToken_ = 1;
  std::vector<std::shared_ptr<void>> kept_;
  std::map<std::uint64_t, std::weak_ptr<SimElement>> webTexts_;  // web text elements by id (markers name them)

  SimEvents events_{*this};
  SimAccessibility accessibility_{*this};
  SimWorkspace workspace_{*this};
  SimScreens screens_{*this};
  std::unique_ptr<SimProcessRunner> processRunner_;
  std::unique_ptr<SimUI> ui_;
};

// Control channel: a Unix stream socket; each line is one JSON command, answered by one JSON line
// after the op ran on the desktop's schedule.
class SimControlServer {
 public:
  SimControlServer(std::weak_ptr<SimDesktop> desktop, EventLoop& loop) : desktop_(std::move(desktop)), loop_(loop) {}
  ~SimControlServer();
  // Empty on success, else why it could not listen.
  std::string start(const std::string& path);
  void stop();
  static constexpr std::size_t kMaxLine = 1 << 20;

 private:
  struct State;
  std::weak_ptr<SimDesktop> desktop_;
  EventLoop& loop_;
  std::shared_ptr<State> state_;
};

// Flags named in control lines: "shift", "control", "option", "command".
std::optional<std::uint64_t> simFlagsFromNames(const Json& names, std::string& error);

}  // namespace norv
