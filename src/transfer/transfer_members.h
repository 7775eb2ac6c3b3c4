// Members of NorvObserver for selection capture and text transfer.
// Included inside the class body of NorvObserver.

 public:
  // ---- Pasteboard (clipboard.cpp) ----
  using PasteboardSnapshot = std::vector<PasteboardItem>;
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
  static std::optional<std::string> rtfData(const std::string& html);
  void restoreClipboard(const PasteboardSnapshot& snapshot, std::optional<std::int64_t> ifChangeCountIs);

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
  void performPaste(std::optional<std::int32_t> targetAppPID, std::optional<PasteboardSnapshot> restore);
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

  // The user's clipboard held aside by our own writes: one snapshot for pastes, copies and live-check
  // inserts alike, restored once, and only while the board still holds our last write. Its holder
  // restores it: the paste's delayed restore, or the live check's restore callback.
  enum class ClipboardHolder { paste, liveCheck };
  struct HeldClipboard {
    PasteboardSnapshot snapshot;
    std::int64_t changeCount = 0;  // the board's count right after our last write
    ClipboardHolder holder = ClipboardHolder::paste;
    TimeNs restoreDueNs = 0;  // from then on the target has had its time to read our write
  };
  std::optional<HeldClipboard> heldClipboard;
  // Bumped whenever the hold changes hands, so a superseded delayed restore does nothing.
  std::uint64_t heldClipboardGeneration = 0;
  // The board still holds our last write, so the held snapshot is the user's clipboard.
  bool heldClipboardIsCurrent();
  // The user's clipboard: the held snapshot while it is current, else a fresh one. Ends the hold.
  PasteboardSnapshot takeUserClipboardSnapshot();
  // The exit path: gives the held clipboard back now, while the board still holds our last write.
  void restoreHeldClipboardNow();

  int tapSuspendDepth = 0;
  double lastTapResumeAt = 0;

  // ---- Live-check transfer (live_check_transfer.cpp) ----
  // The emit, paste, insert and restore callbacks given to the live-check engine.
  LiveCheckCallbacks makeLiveCheckCallbacks();
  void pasteLiveCheckReplacement(const std::u16string& text, std::int32_t pid);
  void insertLiveCheckText(const std::u16string& text);
  void restoreLiveCheckClipboard();
  void postBackspace();

  // ---- Accessibility context (app_context.cpp) ----
  // Switches web accessibility on for a process of a web engine.
  void requestChromiumAccessibility(std::int32_t pid, int retries = 0);
  std::map<std::int32_t, double> chromiumAccessibilityRequestedAt;
  std::optional<Json> currentWindowInfo();
  Point legacyTopLeftPoint(Point point);
  static std::optional<std::u16string> stringValue(const AXValue& value);
  std::optional<std::u16string> stringAttribute(const AXElement& element, const std::string& name);
  static inline const std::set<std::string> chromeBundleIDs{"com.google.Chrome", "com.microsoft.edgemac",
                                                            "company.thebrowser.Browser"};
  static bool isChrome(const std::string& id) { return chromeBundleIDs.count(id) > 0; }
  static bool isSafari(const std::string& id) { return id == "com.apple.Safari"; }
  void logAX(const std::string& text);

  // Shared selection state this room reads (set by the selection capture and payloads).
  std::optional<std::int32_t> selectionAppPID;
  std::optional<Json> lastWindowInfo;
  std::string retrievalTrigger;

