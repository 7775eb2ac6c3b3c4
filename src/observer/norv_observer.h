#pragma once
// The observer: one object that holds all state of the process and does all its work on the main
// loop. Its state is declared here once, in structs grouped by concern; its operations live in the
// files of the rooms named in each section below (docs/architecture.md lists them).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/capture_types.h"
#include "core/event_loop.h"
#include "core/executor.h"
#include "core/io.h"
#include "core/json.h"
#include "livecheck/live_check_service.h"
#include "platform/platform.h"
#include "transfer/in_place_edit.h"

namespace norv {

// Everything the observer is given from outside: the loop, background work, the platform, the
// standard streams, the environment read once, and how the process ends.
struct ObserverDeps {
  EventLoop* loop = nullptr;
  Executor* background = nullptr;  // global user-initiated queue
  Platform platform;
  LineOutput* out = nullptr;
  LineOutput* err = nullptr;
  LineReader* input = nullptr;
  std::map<std::string, std::string> environment;
  std::function<void(int status)> exitProcess;
  // The number of a stop signal (SIGTERM, SIGINT) once one came, else 0; set by a signal handler.
  const std::atomic<int>* stopSignal = nullptr;
  CaptureService* capture = nullptr;
  LiveCheckFactory makeLiveCheck;
  // Starts what the live check's first command will wait for (its dictionary). Called once, on the
  // reader's thread, as soon as a line naming a live-check command is read, before the main loop
  // handles it (a line merely holding the name calls it too). It must not touch the observer, and the
  // reader reads on only once it returns.
  std::function<void()> prepareLiveCheck;
  // HTML to RTF for the copies we write (`htmlToRtf` in transfer/html_rtf.h, or the binary's module
  // holding it); none, or none given, and the copy carries no RTF.
  std::function<std::optional<std::string>(std::string_view html)> htmlToRtf;
};

class NorvObserver : public std::enable_shared_from_this<NorvObserver> {
 public:
  // Builds the observer and runs the whole start-up.
  static std::shared_ptr<NorvObserver> create(ObserverDeps deps);
  // The endless main loop.
  [[noreturn]] void run();
  // One step of the main loop (at most 0.1 s).
  void step();

  // Message types held by the observer.
  static constexpr const char* healthCheckType = "NORV_OBSERVER_HEALTH_CHECK";
  static constexpr const char* healthCheckAckType = "NORV_OBSERVER_HEALTH_CHECK_ACK";
  static constexpr const char* retrieveSelectionType = "NORV_OBSERVER_RETRIEVE_SELECTION";
  static constexpr const char* retrieveSelectionAckType = "NORV_OBSERVER_RETRIEVE_SELECTION_ACK";
  static constexpr const char* watchInputType = "NORV_OBSERVER_WATCH_INPUT";
  static constexpr const char* ocrReadyType = "NORV_OBSERVER_OCR_READY";
  static constexpr const char* applyEditsType = "NORV_OBSERVER_APPLY_EDITS";
  static constexpr const char* applyEditsAckType = "NORV_OBSERVER_APPLY_EDITS_ACK";
  static constexpr const char* errorPrefix = "NORV_OBSERVER_ERROR";
  // The fixed source name of every error report.
  static constexpr const char* errorSource = "norv-observer";
  static constexpr double selfTapDisableGrace = 1.0;
  static constexpr int tapDisableMaxRetries = 6;
  static constexpr double tapDisableWindow = 60.0;

  struct PassList {
    std::vector<double> values;
    bool usedDefault = false;
  };
  static PassList parsePasses(const std::optional<std::string>& raw);
  // The pass list as the start-up debug line writes it: [0.0], [0.05, 0.3].
  static std::string describePasses(const std::vector<double>& values);

  // Dispatcher of one standard-input line.
  void handleIncomingText(const std::string& line);
  // A standard-input line longer than the reader takes: reported, never pasted.
  void refuseLongInputLine(std::uint64_t bytes);
  void refuseDeepInputLine(const std::string& type, std::uint64_t bytes);
  void emitProtocolPayload(const Json& payload, const std::string& operation);

  // Error reports and the debug log.
  void reportObserverError(const std::string& code, const std::string& message,
                           const std::string& level = "error", const Json& context = Json::object());
  static Json sanitizeObserverContext(const Json& context);
  void writeStderr(const std::string& text);
  void log(const std::string& message);
  std::string timestamp() const;

  // Health check, capture and permission commands.
  struct HealthState {
    std::string status;
    std::string message;
    std::vector<std::string> issues;
  };
  HealthState currentHealthCheck();
  void acknowledgeHealthCheck(const std::optional<std::string>& requestId);
  void handleCaptureCommand(const Json& command);
  void handleCapturePermissionCommand(const Json& command);
  static std::optional<double> doubleValue(const Json* value);
  void emitCaptureSuccessAck(const std::string& requestId, const CaptureResult& capture);
  void emitCaptureErrorAck(const std::string& requestId, const std::string& code, const std::string& message);
  void warmUpRecognizer();

  // The live-check engine, created on first use; null where none is built (the commands are dropped).
  LiveCheckCommands* liveCheck();

 private:
  explicit NorvObserver(ObserverDeps deps);
  void start();
  void setupAXObserver();
  void listenForProcessedText();
  void handleAppActivation(const std::optional<RunningApp>& app);
  // Writes one payload as a line, reporting failures with the given codes and messages.
  struct WriteFailureReports {
    const char* invalidCode;
    const char* invalidMessage;
    const char* serializationCode;
    const char* serializationMessage;
    const char* encodingCode;
    const char* encodingMessage;
  };
  bool writePayloadLine(const Json& payload, const WriteFailureReports& reports, const Json& context);

  ObserverDeps deps_;
  EventLoop& loop_;
  Platform& platform_;
  std::shared_ptr<AXObserver> startupAXObserver_;
  void finishExit(int status);
  bool exiting_ = false;
  std::optional<std::string> env(const std::string& name) const;
  bool envFlag(const std::string& name) const;

 public:
  // ---- Types the state and the operations below share ----

  static constexpr const char* defaultMouseTrigger = "MOUSE_UP";

  // Mouse clicks as the selection gestures count them (gestures.cpp).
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

  // One hotkey of NORV_OBSERVER_SHORTCUTS (hotkeys.cpp).
  struct HotkeyBinding {
    std::string trigger;
    std::string key;
    bool control = false;
    bool shift = false;
    bool option = false;
    bool command = false;
    bool operator==(const HotkeyBinding&) const = default;
  };

  using PasteboardSnapshot = std::vector<PasteboardItem>;

  // The user's clipboard held aside by our own writes: one snapshot for pastes, copies and live-check
  // inserts alike, restored once, and only while the board still holds our last write. Its holder
  // restores it: the paste's delayed restore, or the live check's restore callback.
  enum class ClipboardHolder { paste, liveCheck };
  struct HeldClipboard {
    PasteboardSnapshot snapshot;
    std::int64_t changeCount = 0;  // the board's count right after our last write
    ClipboardHolder holder = ClipboardHolder::paste;
    TimeNs restoreDueNs = 0;  // from then on the target has had its time to read our write
    // The live check gave up its paste: the board holds nothing until restoreDueNs, then the user's
    // clipboard comes back.
    bool withdrawn = false;
  };

  // ---- State, grouped by concern. Public so that scenario tests can look; touched on the main loop only ----

  // Read once at start-up from the environment (observer_shell.cpp).
  struct Settings {
    bool debugEnabled = false;
    bool traceAXEnabled = false;
    bool dragCaptureMode = false;
    bool dragCaptureSuppressNative = false;
    std::vector<double> passes;  // delays of the retrieval passes
  };

  // The process around the commands: permissions found at start, the live-check engine, the way out
  // (observer_shell.cpp, protocol.cpp, exit_paths.cpp).
  struct Shell {
    bool accessibilityTrusted = false;
    std::shared_ptr<LiveCheckCommands> liveCheckEngine;  // created on first use
    // Capture answers still to come; the exit at the end of input waits for them.
    std::size_t pendingCaptureAnswers = 0;
    bool exitRequested = false;
    // The reader of standard output is gone: nothing more can be answered, so the process ends.
    bool outputGone = false;
    // The stop signal seen; the exit waits for a live-check paste still on its way.
    int stopSignal = 0;
  };

  // The session event tap and what it follows of the input (event_tap.cpp). The tap's suspension
  // depth and last resume time belong to Pasting.
  struct TapState {
    std::shared_ptr<EventTap> eventTap;  // absent when it could not be made or was torn down
    bool runLoopSource = false;          // the tap's source is on the main loop; false without a tap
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
    std::set<std::string> currentModifiers;  // held now: "shift", "control", "option", "command"
  };

  // Selection gestures and drag capture (gestures.cpp); the shown selection is written by the payloads.
  struct Gestures {
    MouseEventState mouseEventState;
    double lastDragMoveEmit = 0;
    TimerHandle mouseUpTimer;
    std::optional<Point> mouseUpPosition;
    std::vector<std::string> selectionModifiers;
    bool lastHadSelection = false;
    std::optional<Point> selectionAnchor;
    double selectionTimestamp = 0;
    double lastMovementCheckTime = 0;
  };

  // Hotkeys (hotkeys.cpp).
  struct Hotkeys {
    std::vector<HotkeyBinding> bindings;
  };

  // The input-activity watch (input_watch.cpp).
  struct InputWatch {
    TimerHandle timer;
    double startedAt = 0;
    // Loop time of the last key event we posted ourselves, by event type: not the user's input.
    std::map<std::uint32_t, double> ownEventAt;
  };

  // Retrieval passes (retrieval.cpp).
  struct Retrieval {
    // The retrieval's sequence number; stamps error reports and debug lines.
    std::uint64_t sequence = 0;
    bool emitOnCapture = false;
    std::uint64_t emitOnCaptureSequence = 0;
    std::string selectionTrigger = defaultMouseTrigger;
    std::vector<WorkHandle> retrievalTimers;
  };

  // Selection capture (selection_capture.cpp): this retrieval's clipboard and rich-text attempts, and
  // the context of the last selection.
  struct SelectionCapture {
    std::uint64_t clipboardAttemptedSequence = 0;
    bool clipboardAttemptSucceeded = false;
    std::uint64_t richContentAttemptedSequence = 0;
    bool richContentAttemptSucceeded = false;
    std::optional<std::string> richContentCachedHTML;
    std::optional<std::string> richContentCachedText;
    std::string lastContextBundleID;
    std::vector<std::string> lastContextURLs;
    std::string lastContextAddress;
  };

  // Selection, capture-miss and clear payloads (selection_payload.cpp).
  struct Payloads {
    std::optional<std::string> lastSentJSON;
    std::uint64_t lastSentSequence = 0;
    std::string lastEmittedTrigger;
    std::optional<std::int32_t> lastEmittedPID;
    // The element later edit commands work on; none until an editable selection or retrieval.
    std::optional<NorvSelectionTarget> selectionTarget;
    WorkHandle pendingFallbackClearWork;
    std::uint64_t fallbackClearToken = 0;
  };

  // The pasteboard (clipboard.cpp, paste.cpp, live_check_transfer.cpp).
  struct Clipboard {
    std::optional<HeldClipboard> heldClipboard;
    // Bumped whenever the hold changes hands, so a superseded delayed restore does nothing.
    std::uint64_t heldClipboardGeneration = 0;
  };

  // Pastes and copies hold the event tap off meanwhile (paste.cpp, event_tap.cpp).
  struct Pasting {
    int tapSuspendDepth = 0;
    double lastTapResumeAt = 0;
  };

  // The application of a selection (app_context.cpp); written by the selection capture and payloads.
  struct AppContext {
    std::map<std::int32_t, double> chromiumAccessibilityRequestedAt;
    std::optional<std::int32_t> selectionAppPID;
    std::optional<Json> lastWindowInfo;
    std::string retrievalTrigger;
  };

  Settings settings;
  Shell shell;
  TapState tapState;
  Gestures gestures;
  Hotkeys hotkeys;
  InputWatch inputWatch;
  Retrieval retrieval;
  SelectionCapture selectionCapture;
  Payloads payloads;
  Clipboard clipboard;
  Pasting pasting;
  AppContext appContext;

  // ---- The way out (exit_paths.cpp) ----

  // End of input: exits once every answer owed for the lines read has been written.
  void requestExit();
  void noteOutputGone();
  // Exits (status 0) once the end of input or of output came and nothing it waits for is left: the
  // answers owed (while they can still be read) and the restore of the user's clipboard, at its time.
  void maybeExit();
  // A stop signal came: the user's clipboard back at once, then the exit.
  void checkStopSignal();

  // ---- Event tap and its recovery (event_tap.cpp) ----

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

  static constexpr double dragMoveEmitInterval = 0.016;
  static constexpr double cancelDistanceX = 130;
  static constexpr double cancelDistanceY = 80;
  static constexpr double minLifetimeBeforeCancel = 0.25;
  static constexpr double movementCheckInterval = 0.04;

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
  void handleWatchInputCommand(const Json& command);
  void pollInputActivity();
  // Every key event the observer synthesizes goes through here, so the watch can tell it from the user's.
  bool postOwnKeyEvent(std::uint16_t keyCode, bool keyDown, std::uint64_t flags);

  // ---- Retrieval passes (retrieval.cpp) ----

  void startRetrieval(bool emit, const std::string& trigger);
  void emitEmptyIfNeeded(const std::string& reason, const std::string& confidence);
  // True when the current retrieval reports what it finds.
  bool currentRetrievalReports() const {
    return retrieval.emitOnCapture && retrieval.emitOnCaptureSequence == retrieval.sequence;
  }
  void cancelPendingFallbackClear();
  void attempt(std::size_t passIndex);

  // ---- Selection capture (selection_capture.cpp) ----

  struct CapturedSelection {
    std::string text;
    std::optional<bool> isEditable;
  };
  struct RichSelection {
    std::string text;
    std::string html;
  };
  struct FocusedApp {
    std::optional<std::int32_t> pid;
    std::optional<std::string> bundleID;
  };
  static inline const std::set<std::string> forceEditableBundleIDs{
      "com.microsoft.onenote.mac", "com.microsoft.Powerpoint", "com.microsoft.Word", "dev.warp.Warp-Stable",
      "dev.zed.Zed"};
  static constexpr const char* iBooksBundleID = "com.apple.iBooksX";

  std::optional<CapturedSelection> captureSelectedText(bool allowClipboardFallback, bool forceClipboardFallback = false);
  std::optional<RichSelection> enrichedHTML(const std::string& baseline);
  FocusedApp focusedAppInfo();
  std::optional<bool> isFocusedElementEditable(std::optional<std::int32_t> pid);
  std::optional<std::string> getSelectedTextByAXSimple();
  static bool isBrowser(const std::string& id) { return isChrome(id) || isSafari(id); }
  static bool containsRTLCharacters(const std::string& text);
  static std::string stripIBooksExcerpt(const std::string& text);
  struct LinksAndAddress {
    std::vector<std::string> urls;
    std::string address;
  };
  static LinksAndAddress extractURLsAndAddress(const std::string& text);
  static std::string lettersOnly(const std::string& text);
  static std::string collapsedBlankLines(const std::string& text);

  // ---- Selection, capture-miss and clear payloads (selection_payload.cpp) ----

  enum class ClearReason { movement, paste, fallbackConfirmed };
  enum class ClearConfidence { medium, high };
  static std::optional<ClearReason> clearReason(std::string_view raw);
  static std::optional<ClearConfidence> clearConfidence(std::string_view raw);
  static const char* rawValue(ClearReason reason);
  static const char* rawValue(ClearConfidence confidence);

  static constexpr double fallbackClearConfirmDelay = 0.15;
  static constexpr double fallbackClearMaxAge = 2.0;
  static constexpr double fallbackClearMaxDistanceX = 10;
  static constexpr double fallbackClearMaxDistanceY = 10;

  void emit(const std::string& text, std::optional<bool> isEditable, const std::optional<std::string>& html);
  void emitCaptureMiss();
  static bool isActionTrigger(const std::string& trigger);
  void scheduleConfirmedFallbackClear();
  void runConfirmedFallbackClear(std::uint64_t token, std::uint64_t scheduledSequence);
  bool shouldEmitConfirmedFallbackClear();
  void emitEmptyIfNeeded(ClearReason reason, ClearConfidence confidence);
  // Where the release or hotkey press happened, else the pointer now; top-left global points.
  Point eventPosition();

  // ---- Retrieval and apply-edits commands (commands.cpp) ----

  void handleRetrieveSelectionCommand(const Json& command);
  void handleApplyEditsCommand(const Json& command);

  // ---- Pasteboard (clipboard.cpp) ----

  struct PendingCopy {
    PasteboardSnapshot snapshot;
    std::int64_t beforeChangeCount = 0;
    std::string method;  // "menu" or "keystroke"
    bool tapSuspended = false;
    bool heldClipboardWasCurrent = false;  // the board held our own last write, the user's clipboard held aside
  };
  struct CopiedString {
    bool changed = false;
    std::optional<std::string> text;
    std::int64_t waitedMs = 0;
  };
  static constexpr double clipboardCopyTimeout = 0.5;
  static constexpr std::uint32_t clipboardPollInterval = 10000;  // microseconds
  static constexpr const char* transientPasteboardType = "org.nspasteboard.TransientType";
  static const std::vector<std::string>& keystrokeCopyBundleIDs();
  static const std::vector<std::string>& untrustedCopyMenuBundleIDs();
  static bool bundleIDMatchesAny(const std::string& bundleID, const std::vector<std::string>& patterns);
  static bool hasContent(const std::string& text);
  static std::string cleaned(const std::string& text);

  std::optional<PendingCopy> beginCopy(const std::string& app, std::optional<std::int32_t> pid);
  void issueCopyKeystroke();
  CopiedString waitForCopiedString(std::int64_t since);
  void finishCopy(PendingCopy& copy);
  std::string pasteboardAccessDescription();
  std::optional<std::string> getClipboardSelectionText(const std::string& app, std::optional<std::int32_t> pid,
                                                       bool forced);
  struct ClipboardHTML {
    std::string text;
    std::string html;
  };
  std::optional<ClipboardHTML> getClipboardSelectionHTML();
  PasteboardSnapshot snapshotClipboard();
  void copyToClipboard(const std::string& text, const std::optional<std::string>& html);
  std::optional<std::string> rtfData(const std::string& html) const;
  void restoreClipboard(const PasteboardSnapshot& snapshot, std::optional<std::int64_t> ifChangeCountIs);
  // The board still holds our last write, so the held snapshot is the user's clipboard.
  bool heldClipboardIsCurrent();
  // The user's clipboard: the held snapshot while it is current, else a fresh one. Ends the hold.
  PasteboardSnapshot takeUserClipboardSnapshot();
  // The exit path: gives the held clipboard back now, while the board still holds our last write.
  void restoreHeldClipboardNow();

  // ---- Paste and activation (paste.cpp) ----

  static constexpr double clipboardRestoreDelay = 1.5;
  static constexpr double reopenTimeout = 1.0;
  static constexpr double reopenSettle = 0.5;
  // Longest wait for the activation script; past it the child is killed and reaped.
  static constexpr double osascriptTimeout = 3.0;
  static constexpr const char* osascriptPath = "/usr/bin/osascript";
  static std::string activationScript(std::int32_t pid);

  // Pastes `text` into the target process (else the front application) through the clipboard.
  void copyAndPaste(const std::string& text, const std::optional<std::string>& html,
                    std::optional<std::int32_t> targetAppPID);
  // `goOn`, when given, is asked right before the keystroke; false sends nothing. True when it went out.
  bool performPaste(std::optional<std::int32_t> targetAppPID, std::optional<PasteboardSnapshot> restore,
                    const std::function<bool()>& goOn = nullptr);
  void issuePasteKeystroke();
  void focusMainWindow(std::int32_t pid);
  void waitForFrontmostApp(std::int32_t pid);
  std::optional<std::int32_t> currentFrontmostPID();
  void activateApplication(std::int32_t pid);
  bool reopenApplication(const RunningApp& app);
  Json activationContext(const RunningApp& app);
  void suspendEventTap();
  void resumeEventTap();
  void scheduleTapResume();
  // The clear payload (reason "paste", confidence "high") written before a targeted paste.
  void emitPasteClear();

  // ---- Live-check transfer (live_check_transfer.cpp) ----

  // The emit, paste, insert, restore and log callbacks given to the live-check engine.
  LiveCheckCallbacks makeLiveCheckCallbacks();
  // The user's clipboard kept aside and `text` put on it, held for the live check until it restores it.
  void holdClipboardForLiveCheck(const std::u16string& text);
  bool pasteLiveCheckReplacement(const std::u16string& text, std::int32_t pid, const std::function<bool()>& goOn);
  void insertLiveCheckText(const std::u16string& text);
  void restoreLiveCheckClipboard();
  void withdrawLiveCheckPaste();
  bool stopSignalled() const;
  void postBackspace();

  // ---- Accessibility context (app_context.cpp) ----

  // Switches web accessibility on for a process of a web engine.
  void requestChromiumAccessibility(std::int32_t pid, int retries = 0);
  std::optional<Json> currentWindowInfo();
  Point legacyTopLeftPoint(Point point);
  static std::optional<std::u16string> stringValue(const AXValue& value);
  std::optional<std::u16string> stringAttribute(const AXElement& element, const std::string& name);
  static inline const std::set<std::string> chromeBundleIDs{"com.google.Chrome", "com.microsoft.edgemac",
                                                            "company.thebrowser.Browser"};
  static bool isChrome(const std::string& id) { return chromeBundleIDs.count(id) > 0; }
  static bool isSafari(const std::string& id) { return id == "com.apple.Safari"; }
  void logAX(const std::string& text);
};

}  // namespace norv
