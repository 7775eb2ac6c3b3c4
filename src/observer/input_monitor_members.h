// Members of NorvObserver for global input: the event tap, gestures, hotkeys, input watch.
// Included inside the class body of NorvObserver.

  // ---- Event tap and its recovery (event_tap.cpp) ----

  // The session event tap; absent when it could not be made or was torn down. The suspension
  // depth and last resume time it reads belong to the paste room, with suspendEventTap()/resumeEventTap().
  std::shared_ptr<EventTap> eventTap;
  // The tap's source is on the main loop; false with the tap absent.
  bool runLoopSource = false;
  int tapDisableCount = 0;
  double tapDisableWindowStart = 0;
  bool optionDown = false;
  bool mouseIsDown = false;
  bool optionSeenDuringMouse = false;
  bool dragTrackingActive = false;
  bool dragTrackingCancelled = false;
  bool suppressingMouseEvents = false;
  bool wasSuppressingAtMouseUp = false;
  std::optional<Point> mouseDownPosition;
  // Modifier words held now: "shift", "control", "option", "command".
  std::set<std::string> currentModifiers;

  void setupEventTap();
  TapVerdict tapCallback(std::uint32_t type, InputEvent& event);
  void handleTapDisabled(std::uint32_t type);
  void handle(std::uint32_t type, InputEvent& event);
  void neutralizeSuppressedMouseUp(InputEvent& event);
  bool shouldSwallow(std::uint32_t type) const;
  void cancelDragAfterTapDisable();
  void updateCurrentModifiers(std::uint64_t flags);
  // Seconds from `then` to `now`, snapped to whole nanoseconds so that bounds compare exactly.
  static double secondsBetween(double then, double now);
  double elapsedSince(double then) const { return secondsBetween(then, loop_.now()); }

  // ---- Selection gestures and drag capture (gestures.cpp) ----

  static constexpr const char* defaultMouseTrigger = "MOUSE_UP";
  static constexpr double dragMoveEmitInterval = 0.016;
  static constexpr double cancelDistanceX = 130;
  static constexpr double cancelDistanceY = 80;
  static constexpr double minLifetimeBeforeCancel = 0.25;
  static constexpr double movementCheckInterval = 0.04;

  struct MouseEventState {
    static constexpr double multiClickMaxInterval = 0.5;
    static constexpr double multiClickMaxDistance = 6.0;
    double lastLeftMouseUpTime = 0;
    std::optional<Point> lastLeftMouseUpPosition;
    std::int64_t consecutiveClickCount = 0;
    bool sawDragSinceMouseDown = false;

    void record(std::uint32_t eventType);
    // (is a trigger, clicks).
    std::pair<bool, std::int64_t> isSelectionTrigger(double now, std::int64_t clickState, Point location);
  };
  MouseEventState mouseEventState;

  double lastDragMoveEmit = 0;
  TimerHandle mouseUpTimer;
  std::optional<Point> mouseUpPosition;
  std::vector<std::string> selectionModifiers;
  // The shown selection; written by the selection payload.
  bool lastHadSelection = false;
  std::optional<Point> selectionAnchor;
  double selectionTimestamp = 0;
  double lastMovementCheckTime = 0;

  void mousePressed(const InputEvent& event);
  void mouseReleased(const InputEvent& event);
  void trackMovement(const InputEvent& event);
  void handleDragTracking(const InputEvent& event);
  void cancelDragTracking();
  void emitDragEvent(const char* name, const std::optional<Point>& position, const std::optional<Rect>& rect);
  Point legacyMouseTopLeftPoint();
  std::optional<std::int32_t> pidFromEvent(const InputEvent& event) const;
  std::optional<std::int32_t> frontmostPID();

  // ---- Hotkeys (hotkeys.cpp) ----

  struct HotkeyBinding {
    std::string trigger;
    std::string key;
    bool control = false;
    bool shift = false;
    bool option = false;
    bool command = false;
    bool operator==(const HotkeyBinding&) const = default;
  };
  std::vector<HotkeyBinding> hotkeyBindings;
  // The bindings, sorted by trigger, and a source word: "none", "invalid", "empty" or "env".
  static std::pair<std::vector<HotkeyBinding>, std::string> parseHotkeyBindings(
      const std::optional<std::string>& raw);
  static std::optional<HotkeyBinding> parseHotkeyBinding(const std::string& trigger, const std::string& combo);
  // Virtual key code of the ANSI keyboard to key token; null for keys outside the table.
  static const char* keyTokenForCode(std::int64_t keyCode);
  static bool isValidHotkeyKeyToken(const std::string& token);
  void handleKeyDown(const InputEvent& event);
  const HotkeyBinding* matchingHotkeyBinding(const InputEvent& event) const;
  static const char* eventKeyToken(const InputEvent& event);

  // ---- Input-activity watch (input_watch.cpp) ----

  static constexpr double inputWatchInterval = 0.1;
  TimerHandle inputWatchTimer;
  double inputWatchStartedAt = 0;
  void handleWatchInputCommand(const Json& command);
  void pollInputActivity();

  // ---- Retrieval (retrieval.cpp) ----

  void startRetrieval(bool emitOnCapture, const std::string& trigger);
  void emitEmptyIfNeeded(const std::string& reason, const std::string& confidence);
