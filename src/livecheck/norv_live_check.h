#pragma once
// The live-check engine: follows the focused text field of the front application, checks its text
// and hands the issues to the overlay. One object per process, owned by a shared_ptr; everything it
// schedules and every callback it installs holds it weakly. All of it runs on the main loop.
//
// The state is declared here once, grouped by concern. The operations live in files named after
// their jobs (see the section headings below); docs/architecture.md lists them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/event_loop.h"
#include "core/json.h"
#include "livecheck/caches.h"
#include "livecheck/grammar_model.h"
#include "livecheck/live_check_service.h"
#include "livecheck/records.h"
#include "overlay/live_overlay.h"
#include "overlay/overlay_items.h"
#include "platform/accessibility.h"
#include "platform/geometry.h"
#include "platform/platform.h"
#include "platform/workspace.h"
#include "transfer/app_engine.h"
#include "transfer/in_place_edit.h"

namespace norv {

class SpellChecker;
class LanguageIdentifier;
class NorvTextGeometry;

// What the engine is given besides the observer's callbacks.
struct NorvLiveCheckDeps {
  EventLoop* loop = nullptr;
  Platform platform;
  SpellChecker* spellChecker = nullptr;
  LanguageIdentifier* languages = nullptr;
  LiveOverlayFactory makeOverlay;              // empty or null result: marks go nowhere
  std::function<std::string()> makeRequestID;  // upper-case UUID strings
  // The system language model of the grammar queue (null: none) and the background work it runs on.
  std::shared_ptr<LanguageModel> languageModel;
  Executor* background = nullptr;
};

class NorvLiveCheck final : public LiveCheckCommands, public std::enable_shared_from_this<NorvLiveCheck> {
 public:
  static std::shared_ptr<NorvLiveCheck> create(NorvLiveCheckDeps deps, LiveCheckCallbacks callbacks);
  ~NorvLiveCheck() override;

  // ---- Fixed numbers, names and lists ----
  static inline const NorvLiveCardAction defaultAction{"alternatives", "Alternatives", "list.bullet", std::nullopt};
  static constexpr int readabilityBatch = 40;
  static constexpr int suggestBatch = 8;
  static constexpr int assistContextRadius = 1500;
  static constexpr int minSuggestWords = 4;
  static constexpr int minCheckWords = 2;
  static constexpr int maxSuggestSentenceLength = 600;
  static constexpr int maxFieldLength = 20000;
  static constexpr int maxGrammarSentenceLength = 600;
  static constexpr int minGrammarWords = 3;
  static constexpr int minLanguageDetectionWords = 6;
  static constexpr std::size_t cacheLimit = 600;
  static constexpr int maxGuesses = 3;
  static constexpr char16_t terminalPunctuation[] = u".!?\u2026\u061F";

  static constexpr double tickInterval = 0.1;
  static constexpr int fieldRefreshTicks = 3;
  static constexpr int marksWatchTicks = 10;
  static constexpr double typingPause = 0.6;
  static constexpr double idleCheckDelay = 2.0;
  static constexpr double layoutThrottle = 0.05;
  static constexpr double moveQuiet = 0.3;
  static constexpr double scrollQuiet = 0.45;
  static constexpr double suggestRetryDelay = 30.0;
  static constexpr float messagingTimeout = 0.15f;

  static constexpr double grammarTimeout = 10.0;
  static constexpr int grammarMaxAttempts = 3;
  static constexpr double grammarBackoffBase = 2.0;
  static constexpr double grammarBackoffMax = 60.0;

  static constexpr double diagnosticInterval = 300.0;
  static constexpr double marksMissingDelay = 3.0;
  static constexpr int unreadableReadsBeforeDiagnostic = 10;

  static constexpr const char* manualAccessibilityAttribute = "AXManualAccessibility";
  static constexpr const char* enhancedUserInterfaceAttribute = "AXEnhancedUserInterface";
  static constexpr const char* highestEditableAncestorAttribute = "AXHighestEditableAncestor";
  static constexpr const char* editableAncestorAttribute = "AXEditableAncestor";
  static inline const std::set<std::string> textRoles{"AXTextArea", "AXTextField", "AXComboBox"};
  static constexpr double focusSearchInterval = 0.5;
  static constexpr int focusSearchNodeBudget = 3000;
  static constexpr double focusSearchTimeBudget = 0.12;
  static constexpr double webAccessibilityRetryInterval = 5.0;
  // The Accessibility notifications registered on an observed application, in this order.
  static inline const std::vector<std::string> observedNotifications{
      "AXFocusedUIElementChanged", "AXValueChanged", "AXWindowMoved", "AXWindowResized", "AXFocusedWindowChanged"};

  static inline const std::set<std::string> extensionBrowsers{
      "com.google.Chrome",     "com.google.Chrome.beta",     "com.google.Chrome.dev",
      "com.google.Chrome.canary", "com.microsoft.edgemac",   "com.microsoft.edgemac.Beta",
      "com.microsoft.edgemac.Dev", "com.microsoft.edgemac.Canary", "company.thebrowser.Browser",
      "com.brave.Browser"};
  static constexpr const char* extensionMarkerName = "norv-integration";
  static constexpr int extensionMarkerTail = 20;
  static constexpr int extensionMarkerDepth = 64;

  // Code editors and terminals: never observed. The last three are further terminal emulators.
  static inline const std::set<std::string> defaultBlockedBundleIDs{
      "com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.vscodium", "com.todesktop.230313mzl4w4u92",
      "com.exafunction.windsurf", "dev.zed.Zed", "com.apple.dt.Xcode", "com.sublimetext.4", "com.panic.Nova",
      "com.apple.Terminal", "com.googlecode.iterm2", "dev.warp.Warp-Stable", "io.alacritty",
      "net.kovidgoyal.kitty", "com.github.wez.wezterm", "co.zeit.hyper"};
  static inline const std::vector<std::string> blockedBundlePrefixes{"com.jetbrains.", "com.google.android.studio"};

  static constexpr double webSelectionWait = 0.4;
  static constexpr double pasteWait = 0.5;
  static constexpr double verifyTimeout = 1.0;
  static constexpr double verifyPoll = 0.03;
  // A fix's paste keeps our text on the clipboard until the field shows it landed, or this long after
  // its keystroke went out, whichever comes first (and only while the clipboard still holds it): for a
  // page or editor that is slow to paste.
  static constexpr double pasteGuard = 2.0;

  // ---- State, grouped by concern. Public so that scenario tests can look; only the engine writes it. ----

  // Given at creation, never changed.
  struct Fixed {
    LiveCheckCallbacks callbacks;  // emit, paste, insert, restoreClipboard, log
    NorvLiveCheckDeps deps;
    std::int32_t hostPID = 0;     // the parent process: never observed
    std::int32_t ownPID = 0;      // this process: never observed
    std::int64_t spellTag = 0;    // this engine's spell document: checks and ignored words
    std::shared_ptr<NorvTextGeometry> geometry;  // measures text on screen; made at creation, never replaced
  };

  // The host's configuration from the last command; survives stop().
  struct Settings {
    bool enabled = false;
    std::set<std::string> blockedBundleIDs;
    std::vector<NorvLiveCardAction> cardActions{defaultAction};
    bool localCheck = true;          // local spell check and grammar model
    bool serverCheck = false;        // the host checks the text
    bool suggestionsEnabled = false;  // ask the host for suggestions
    bool extensionHandoff = false;   // leave fields the browser extension marks to it
  };

  // The recurring work while enabled.
  struct Ticking {
    TimerHandle tickTimer;
    std::int64_t tickCount = 0;
    // Registration for application activations while enabled.
    std::optional<Workspace::ActivationToken> activationObserver;
  };

  // The application being followed.
  struct Attachment {
    std::shared_ptr<AXObserver> observer;
    std::map<std::int32_t, NorvAppEngine> engines;  // detected once per process until stop()
    std::int32_t observedPID = 0;                   // 0: none
    std::optional<std::string> observedBundleID;
    std::int32_t frontPID = 0;                      // as last seen by the tick or an activation
    double webAccessibilityRetryAt = 0;
    int webAccessibilityAttempts = 0;
  };

  // Finding the focused field.
  struct Discovery {
    AXElement searchedFocus;     // last find of the window search, reused while it stays focused
    double lastFocusSearchAt = 0;
    std::optional<bool> searchFoundWebArea;  // none before any search
    AXElement deferredField;     // last field left to the browser extension
  };

  // The held field and what is known of its text.
  struct HeldField {
    AXElement field;             // null: no field held
    std::u16string text;         // the value at the last accepted read
    std::vector<NorvLiveIssue> issues;  // sorted by start
    std::optional<std::int64_t> lastCaret;
    int unreadableReads = 0;     // consecutive
    std::optional<bool> fieldIsWeb;
  };

  // Debounced check and typing idle.
  struct Pending {
    WorkHandle checkWork;        // present: a check is pending
    WorkHandle idleWork;
    bool typingIdle = false;
  };

  // What the overlay shows and the motion that hides it.
  struct Marks {
    bool shown = false;
    std::vector<NorvLiveOverlayItem> lastItems;
    std::shared_ptr<LiveOverlay> overlay;  // created on first use, with the callbacks installed
    double motionUntil = 0;
    WorkHandle motionWork;
    WorkHandle layoutWork;
    double lastLayoutAt = 0;
    double lastShowAt = 0;
    std::string lastClearCause = "none";  // none, field, heal, window-notification, window-bounds, scroll
    std::optional<Rect> lastProbe;
    // The last layout measured issues but none lay in the field's visible part (scrolled away): no
    // marks are missing, and the probe and the wheel watch go on so that they come back with the text.
    bool outOfView = false;
  };

  // The marks watchdog.
  struct Watchdog {
    std::optional<double> marksMissingSince;
    bool marksHiddenReported = false;
    double marksHiddenReportedAt = 0;
    bool marksHealed = false;
  };

  // Per-sentence results, keyed by the trimmed sentence text; survive stop().
  struct Caches {
    FindingCache spelling;
    std::optional<std::string> spellingLanguage;
    FindingCache grammar;     // an empty list: checked, nothing found
    FindingCache suggested;   // the host's suggestions
    FindingCache style;       // the host's readability results
  };

  // The on-device grammar model's queue (at most one request in flight).
  struct GrammarQueue {
    bool grammarRunning = false;
    std::int64_t grammarGeneration = 0;
    std::unordered_map<std::u16string, int> grammarAttempts;
    double grammarBackoff = 0;
    double grammarRetryAt = 0;
    WorkHandle grammarRetryWork;
  };

  // Requests to the host.
  struct HostRequests {
    std::map<std::string, std::vector<std::u16string>> pendingSuggest;  // request id -> sentences
    std::set<std::u16string> suggestRequested;
    std::set<std::u16string> styleRequested;
    std::optional<std::u16string> headsUp;
  };

  // The one open assist request.
  struct PendingAssist {
    std::string requestID;
    std::string actionID;
    std::string issueID;
    NorvTextRange sentenceRange;
    std::u16string sentenceText;
    std::vector<std::u16string> options;
  };

  // Where the patches of one run were selected, in offsets of the text before patching.
  struct PatchSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const PatchSpan&) const = default;
  };

  // One fix on the web road (web_patches.cpp), from its first selection to its report: the steps are
  // main-loop items that hold the engine weakly and this run strongly.
  struct PatchRun {
    AXElement field;
    std::int32_t pid = 0;               // its application: the observed one when the fix started
    NorvLiveIssue issue;
    std::u16string replacement;
    std::u16string before;              // the field's text when the fix started
    std::u16string expected;            // it with the fix
    std::optional<AXRange> caret;       // the user's selection then
    std::vector<NorvTextEdit> patches;  // from the end of the issue to its start
    std::size_t next = 0;               // the patch under way, or the next one
    std::u16string current;             // the field's text as the last patch left it
    std::optional<PatchSpan> span;
    std::vector<AXRange> asked;         // every selection set, which a slow page may still apply
    double ownKeysUntil = 0;            // a key or click after this is the user's
    // The patch under way: its range of `current`, its text, and the wait for its paste.
    NorvTextRange range;
    std::u16string text;
    double sentAt = 0;
    double deadline = 0;                // sentAt + pasteGuard, later once the page shows `staged`
    std::u16string staged;              // `current` with the range removed: the paste's first stage
    bool stagedSeen = false;
    bool pasteOut = false;              // the paste went out and has not shown at its place
    bool caretMoved = false;            // the selection moved away from ours with no key or click
  };

  // What the user chose on cards, and fixes in flight.
  struct UserChoices {
    std::set<std::string> ignored;             // signatures; never emptied
    std::set<std::string> cardOpenedReported;  // signatures already reported
    std::optional<PendingAssist> pendingAssist;
    bool applying = false;                     // a fix is being typed into a web field, or a paste confirmed
    std::shared_ptr<PatchRun> patchRun;        // the web fix under way
  };

  // The engine's own work on the field's application, held while a fix applies (each of its calls
  // takes the application's time, and the fix's next look at the field would wait behind them): what
  // runs once the fix reported. The marks stay as they were meanwhile.
  struct HeldWork {
    bool field = false;    // the field search and the text refresh
    bool check = false;    // a check run
    bool merge = false;    // an answer merged into the issues
    bool layout = false;   // the marks laid out
    bool probe = false;    // the marks' probe measured (text that moved on screen)
    bool suggest = false;  // suggestions asked for
    bool grammar = false;  // the grammar queue pumped
    bool any() const { return field || check || merge || layout || probe || suggest || grammar; }
  };

  struct Diagnostics {
    std::map<std::string, double> diagnosedAt;  // "code|reason" -> time last sent
  };

  Fixed fixed;
  Settings settings;
  Ticking ticking;
  Attachment attachment;
  Discovery discovery;
  HeldField held;
  Pending pending;
  Marks marks;
  Watchdog watchdog;
  Caches caches;
  GrammarQueue grammarQueue;
  HostRequests requests;
  UserChoices choices;
  HeldWork heldWork;
  Diagnostics diagnostics;

  // ---- Host commands (command.cpp, host_commands.cpp, host_results.cpp) ----
  void handleCommand(const Json& command) override;
  void handleApply(const Json& command) override;
  void handleIgnore(const Json& command) override;
  void handleAssistResult(const Json& command) override;
  void handleReadabilityResult(const Json& command) override;
  void handleSuggestResult(const Json& command) override;
  // A debug line for a host command whose body (or a part) is dropped: the command and the field, never text.
  void logDropped(const char* type, const std::string& why);
  void logWrongFieldTypes(const Json& command);
  // An answer past the limits of NorvLiveCheckLimits: one line says what of it was not read.
  void logCut(const char* type, const std::string& what);
  // The card actions of an "actions" array of objects; invalid entries skipped.
  static std::vector<NorvLiveCardAction> parseCardActions(const Json& actions);
  // The host's answers (host_results.cpp): the finding kind of a host "kind", and the merge and
  // layout of a new answer unless a pending check will do it.
  static std::string findingKind(const std::optional<std::string>& hostKind);
  void mergeHostAnswer();

  // ---- Lifecycle (lifecycle.cpp) ----
  void start();
  void stop();
  void scheduleCheck();
  void scheduleIdleCheck();
  void resetResults();

  // ---- Attachment and the tick (attachment.cpp) ----
  void tick();
  void handleActivation(const std::optional<RunningApp>& app);
  void attach(std::int32_t pid, const std::optional<std::string>& bundleID);
  bool isBlocked(const std::optional<std::string>& bundleID) const;
  void detachObserver();
  void handleNotification(const std::string& notification, const AXElement& element);
  NorvAppEngine engine(std::int32_t pid);
  bool isWebEngine(std::int32_t pid) const;
  std::optional<std::string> webAccessibilityAttribute(std::int32_t pid);
  void enableWebAccessibility(std::int32_t pid, const AXElement& app);
  void reviveWebAccessibility(std::int32_t pid, const AXElement& app);

  // ---- Focused field discovery and eligibility (field_discovery.cpp) ----
  void refreshField();
  AXElement editableRoot(const AXElement& element);
  AXElement searchFocusedField(const AXElement& app);
  bool isEligible(const AXElement& candidate);
  bool handledByBrowserExtension(const AXElement& candidate);
  bool hasExtensionMarkerChild(const AXElement& element);
  std::optional<bool> boolAttribute(const AXElement& element, const std::string& name);

  // ---- Field state (field_state.cpp) ----
  // Holds `candidate` as the new field and checks it at once.
  void takeField(const AXElement& candidate);
  void resetField();
  void dropField();
  void emitClear();
  // The Accessibility element or string value of an attribute; null / none on any error or type.
  AXElement elementAttribute(const AXElement& element, const std::string& name);
  std::optional<std::u16string> stringAttribute(const AXElement& element, const std::string& name);
  bool isWebField(const AXElement& element);

  // ---- Text refresh (text_refresh.cpp) ----
  void refreshText(bool immediate = false);

  // ---- Change tracking (change_tracking.cpp) ----
  void shiftIssues(const std::u16string& oldText, const std::u16string& newText);
  void recheckIfCaretMoved(const AXElement& field);
  void typingIdleStep();

  // ---- Check run (check_run.cpp) ----
  void runCheck();
  std::vector<NorvLiveSentence> sentenceRanges(const std::u16string& text) const;
  std::string detectSpellingLanguage(const std::u16string& text) const;
  std::vector<NorvLiveFinding> spellingFindings(const std::u16string& sentence, const std::string& language) const;
  void rebuildIssues(const std::vector<NorvLiveSentence>& sentences);
  // The read-only stretches of a web field; the editability of the leaves under `holding` is read
  // again where an edit kept it.
  std::vector<NorvTextRange> lockedRanges(const std::vector<NorvLiveIssue>& holding = {});
  static std::string signature(const std::string& kind, const std::u16string& original,
                               const std::optional<std::u16string>& suggestion);

  // ---- Diagnostics (diagnostics.cpp) ----
  void diagnose(const std::string& code, const std::optional<std::string>& reason = std::nullopt);
  // Hands {"liveCheck": event} to the emit callback.
  void emitEvent(Json event);

  // ---- Marks (marks.cpp) ----
  // The overlay, created on first use with the engine's callbacks installed.
  LiveOverlay& overlay();
  void layout();
  void scheduleLayout();
  void probeLayout();
  std::optional<Rect> visibleFrame(const AXElement& element);
  std::vector<NorvTextRange> wordRanges(const NorvLiveIssue& issue) const;
  std::optional<Rect> probeRect();
  // Screen rectangles of a range of the held field's text, from the text geometry.
  std::vector<Rect> measure(const NorvTextRange& range);
  void beginMotion(double quiet, const std::string& cause);
  void scheduleMotionEnd();
  void watchScroll();
  void watchMotionFast();
  std::vector<Rect> sentenceLineRects(const std::string& issueID);

  // ---- Watchdog, host requests, grammar queue, card actions and fixes ----
  // Marks watchdog.
  void watchMarks();
  std::string marksState(double now);
  // Measures and shows the marks afresh in a new marks panel (marks_watchdog.cpp).
  void healMarks();
  // Host requests and results.
  void requestSuggestions(const std::vector<NorvLiveSentence>& sentences);
  void requestReadability(const std::vector<NorvLiveSentence>& sentences);
  void cancelStaleSuggestions();
  Json appContext();
  // Grammar queue (grammar_queue.cpp).
  void pumpGrammar();
  void resetGrammarQueue();
  void scheduleGrammarRetry();
  NorvGrammarModel::Services grammarModel() const;
  // Due for the model: not answered yet, short enough, three words or more, and not being typed.
  bool grammarSendable(const NorvLiveSentence& sentence, std::optional<std::int64_t> caret) const;
  // The model's answer for `sentence`, asked under `generation`.
  void grammarAnswered(std::int64_t generation, const std::u16string& sentence, NorvGrammarOutcome outcome);
  // Card actions and fixes.
  void apply(const std::string& issueID, const std::u16string& replacement);
  void ignore(const std::string& issueID);
  void requestAssist(const std::string& issueID, const std::string& actionID);
  void applyAssist(std::size_t optionIndex);
  // Assist requests (assist.cpp): the findings of a sentence sent with a request, and the text
  // around a range sent as its context.
  std::vector<NorvLiveFinding> sentenceFindings(const std::u16string& sentence) const;
  std::u16string contextWindow(const NorvTextRange& range) const;
  void reportCardOpened(const std::string& issueID);
  // While a fix applies: notes `step` to run once it reported, and answers true (the caller holds its
  // calls). False otherwise.
  bool heldForFix(bool HeldWork::*step);
  // The fix in flight reported (or ended on a stop signal): what was held runs in an item of its own.
  void endFix();
  void resumeHeldWork();
  void turnOff();
  void emitApplied(const std::string& issueID, const std::optional<std::string>& kind,
                   const std::optional<std::string>& source, bool ok, const std::string& code);

  // ---- Writing a fix into the held field (fixes.cpp) ----
  // Writes `replacement` over `issue` (or only `edits`, offsets into its original) and reports one
  // "applied" event. Callers have already refused a fix while checking is off, no field is held, the
  // issue is gone or a web fix is in flight. `issue` may be synthetic (a sentence being rewritten).
  void perform(const NorvLiveIssue& issue, const std::u16string& replacement, const AXElement& field,
               const std::optional<std::vector<NorvTextEdit>>& edits);
  // The web road: patches selected and typed one by one, then the whole value verified.
  void applyByPatching(const AXElement& field, const NorvLiveIssue& issue, const std::u16string& replacement,
                       const std::optional<std::vector<NorvTextEdit>>& edits);
  // Selects the issue's range for the paste fallback (unless `write` is false: the same request is on
  // its way already); true once the selection shows its original.
  bool selectForPaste(const AXElement& field, const NorvLiveIssue& issue, bool write);
  // A paste of the native road on its way: what it went over and when, and what the watch has seen.
  struct NativePaste {
    AXElement field;
    NorvLiveIssue issue;
    std::u16string replacement;
    std::optional<std::u16string> before;  // the field as the paste went out
    std::optional<AXRange> caret;          // the user's selection before the fix
    double startedAt = 0;                  // the fix's start: a click since is the user's
    double sentAt = 0;                     // after our keystroke: a key since is the user's
    // The in-place edit went out too and may still show: a field showing the fix does not say which
    // of the two landed.
    bool editSent = false;
    std::optional<std::u16string> firstShown;  // the field when it first showed the fix (or a form of it)
  };
  // A field may take neither the edit nor the paste (a read-only text view passes every check before
  // them): the field is watched by timers until it shows the paste, or pasteGuard has passed, then the
  // clipboard comes back and the "applied" event says whether the replacement stands at the issue's
  // place. When the in-place edit went out as well, the paste is given up once the field shows the fix
  // and the report waits for a second change or the guard's end. A key or click of the user's, or the
  // focus leaving the field, stops the fix and gives the paste up. Other fixes wait meanwhile.
  void confirmPaste(std::shared_ptr<NativePaste> paste);
  void watchPaste(std::shared_ptr<NativePaste> paste);
  void finishPaste(const NativePaste& paste, const std::optional<std::u16string>& value, bool ok,
                   const std::string& code);
  // A native fix the field did not take in place: what it goes over, and the field as last read (text
  // another program wrote apart from the issue moves the issue and the caret).
  struct NativeFix {
    AXElement field;
    NorvLiveIssue issue;
    std::u16string replacement;
    std::string code;                      // the in-place outcome's
    bool editSent = false;                 // the edit's text went out: it may still show
    std::optional<std::u16string> current;  // the field as last read (none: unreadable)
    AXRange range;                         // the issue's text in `current`
    std::optional<AXRange> caret;          // the user's selection, in `current`
    std::optional<AXRange> asked;          // the in-place edit's last selection request
    double startedAt = 0;
    double sentAt = 0;                     // the in-place edit had gone out by then
    bool disturbed = false;                // someone else wrote into or beside the issue meanwhile
  };
  // An edit on its way is watched by timers until the field shows it, the user acts or pasteGuard has
  // passed since it went out; meanwhile nothing of ours goes into the field and other fixes wait.
  // Shown, or the user acting, it is reported as the field then holds it; never shown, the paste goes.
  void watchEdit(std::shared_ptr<NativeFix> edit);
  // The paste over the issue's text where it now stands, when nobody acted, the issue still selected
  // and the field focused; else the report of the in-place outcome.
  void pasteOver(const std::shared_ptr<NativeFix>& fix);
  // Puts the user's caret back after a fix that holds (`before` the field when the fix started, or
  // none: then `lengthChange`, the field's own, moves it); nothing once the user acted since `startedAt`.
  void placeCaretAfterFix(const AXElement& field, const std::optional<std::u16string>& before, const AXRange& range,
                          std::u16string_view replacement, const AXRange& caret, std::int64_t lengthChange,
                          double startedAt);
  // The held field has the keyboard focus in the front application; true when that cannot be read.
  bool nativeFieldFocused(const AXElement& field);

  // ---- Web-field patches (web_patches.cpp) ----
  // Selects `range` of `value` and confirms it shows `matching` within webSelectionWait (the marker
  // range, then the plain one); `done` gets none on success, else the failure code, or what `halt`
  // answers before a selection is written.
  void select(const AXElement& field, const std::u16string& value, const NorvTextRange& range,
              const std::u16string& matching, std::function<std::optional<std::string>()> halt,
              std::function<void(std::optional<std::string>)> done);
  // Reads the selection now and every 10 ms until it is `range` showing `matching` or the deadline passed.
  void awaitSelection(const AXElement& field, const NorvTextRange& range, const std::u16string& matching,
                      double deadline, std::function<void(bool)> done);
  bool selectionShown(const AXElement& field, const NorvTextRange& range, const std::u16string& matching);
  // The steps of a run: the checks and selection of the next patch (or the verification once none is
  // left), its keystroke, the reads of its landing, the verification of the whole field, the stop and
  // the report. A paste given up is withdrawn; on a stop signal the run sends nothing more and ends
  // without a report once a paste on its way landed or its guard time ended.
  void patchNext(const std::shared_ptr<PatchRun>& run);
  void pastePatch(const std::shared_ptr<PatchRun>& run);
  void schedulePatchRead(const std::shared_ptr<PatchRun>& run);
  void readPatch(const std::shared_ptr<PatchRun>& run);
  void verifyPatches(const std::shared_ptr<PatchRun>& run, double deadline);
  void stopPatching(const std::shared_ptr<PatchRun>& run, const std::string& code);
  void reportPatches(const std::shared_ptr<PatchRun>& run, bool ok, const std::string& code);
  void endOnSignal(const std::shared_ptr<PatchRun>& run);
  // Whether the field `shown` holds the run's fix: `expected` (text that arrived elsewhere aside), and
  // not still readable as the text before the fix or before the patch under way.
  static bool runHolds(const PatchRun& run, const std::optional<std::u16string>& shown);
  // The text under the patch under way, in `current`.
  static std::u16string_view patchedText(const PatchRun& run);
  // Whether the observer is stopping on a signal: nothing more may be typed or selected.
  bool stopping() const;
  // Whether the fix may still write a selection or a keystroke: not once stopping, nor once the user
  // acted after `ownKeysUntil`.
  bool maySelect(std::optional<double> ownKeysUntil);
  // The field has the focus and its application `pid` is in front, asked in that order.
  bool mayTypeInto(const AXElement& field, std::int32_t pid);
  bool inFront(std::int32_t pid);
  // While a paste over `range` of `before` (holding `text`) is on its way and the field shows nothing
  // of it: whether the selection is not that range, moved with text that arrived before it. Reads that
  // fail count as not moved. `read`, when given, gets the selection read.
  bool selectionLeft(const AXElement& field, std::u16string_view before, const AXRange& range,
                     std::u16string_view text, std::optional<AXRange>* read = nullptr);
  // Why a patch over `range` of `before` did not land, by what the field shows (`value`): nothing changed,
  // something else at the patch's place, or the text around it changed.
  static const char* unlandedCode(const std::optional<std::u16string>& value, std::u16string_view before,
                                  const NorvTextRange& range);
  // A key pressed after `seconds` (the loop's time; our own keystrokes before it), or a mouse button
  // after `clicksSince` (default: the same time).
  bool userActedSince(double seconds, std::optional<double> clicksSince = std::nullopt);
  // Our last paste is no longer wanted but may still come: the clipboard carries nothing until its guard ends.
  void giveUpPaste();
  // Whether the field has the keyboard focus: its "AXFocused", or when that cannot be read, the
  // application's focused element (of `pid`, 0: the observed application). False when neither can be read.
  bool fieldHasFocus(const AXElement& field, std::int32_t pid = 0);
  // Whether `value` shows the paste of `text` over `range` of `before` landed: the text at its place
  // and the text around it as it was, one insertion elsewhere aside (see holdsFix).
  static bool tookPaste(std::u16string_view before, const NorvTextRange& range, std::u16string_view text,
                        std::u16string_view value);
  // `value` shows `before` changed to `after` (the change at `changed` of `after`): it is `after`, or
  // holds it (see holdsFix) without also reading as `before` with one insertion anywhere.
  static bool changedTo(std::u16string_view value, std::u16string_view before, std::u16string_view after,
                        const NorvTextRange& changed);
  // `value` is `text`, or it with one insertion anywhere (canonically, no-break spaces as spaces).
  static bool readsAsWithInsertion(std::u16string_view value, std::u16string_view text);
  // `value` is `expected` (the whole fixed text), or it with one insertion that can be read as standing
  // away from the stretch `fixed` (offsets of `expected`), not touching it.
  static bool holdsFix(std::u16string_view value, std::u16string_view expected, const NorvTextRange& fixed);
  // Where a caret at `location` of `before`, after the fixed stretch, stands in `shown`, the page's text
  // holding the fix (`expected`) and perhaps text that arrived meanwhile.
  static std::int64_t placeAfterFix(const std::u16string& before, const std::u16string& expected,
                                    const std::u16string& shown, std::int64_t location);
  // A selection written to give the user theirs back, the field's text it was placed in (none when
  // not read) and the selection the field showed when it was written.
  struct KeptSelection {
    AXRange range;
    std::optional<std::u16string> text;
    std::optional<AXRange> over;
  };
  // Puts the user's caret back after a fix that holds (`before` the field's text then, `expected` it
  // fixed); the selection it set, if any. Nothing once stopping, nor once the user acted after
  // `ownKeysUntil` (when given), up to the write itself.
  std::optional<KeptSelection> restoreCaret(const AXElement& field, const std::optional<AXRange>& caret,
                                            const std::optional<PatchSpan>& span, const std::u16string& before,
                                            const std::u16string& expected,
                                            std::optional<double> ownKeysUntil = std::nullopt);
  // Gives the user back the selection they had before a fix that failed, moved with what changed
  // (`before` is the field's text then); nothing written as for restoreCaret.
  std::optional<KeptSelection> restoreUserSelection(const AXElement& field, const std::u16string& before,
                                                    const AXRange& caret,
                                                    std::optional<double> ownKeysUntil = std::nullopt);
  // For a page that applies selections late: until `deadline`, a selection among `asked` that shows
  // up goes back to `kept`, unless the user acts after `ownKeysUntil`, another fix starts or the
  // observer is stopping.
  void keepSelection(const AXElement& field, const std::optional<KeptSelection>& kept, const std::vector<AXRange>& asked,
                     double ownKeysUntil, double deadline);
  // Where `range` of `from` stands in `to`, the text after one change: before the change it stays,
  // after it (or at an insertion) it is counted from the end, inside it it goes to the change's end.
  static AXRange rangeMovedWith(std::u16string_view from, std::u16string_view to, const AXRange& range);
  // No-break and narrow no-break spaces as plain spaces.
  static std::u16string normalized(std::u16string_view text);
  // Equal as a page may store text: after `normalized`, canonically equivalent.
  static bool samePageText(std::u16string_view a, std::u16string_view b);
  // The text in one form for comparing page texts: `normalized`, then decomposed.
  static std::u16string pageForm(std::u16string_view text);

  // ---- Helpers ----
  EventLoop& loop() const { return *fixed.deps.loop; }
  Accessibility& ax() const { return *fixed.deps.platform.accessibility; }
  double now() const { return loop().now(); }
  // Schedules `fn` on the main loop after `seconds`, holding the engine weakly.
  WorkHandle later(double seconds, void (NorvLiveCheck::*fn)());

 private:
  NorvLiveCheck() = default;
};

}  // namespace norv
