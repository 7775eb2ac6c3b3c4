// Members of NorvObserver for the road of a selection: retrieval passes, selection capture, the
// selection, capture-miss and clear payloads, and the retrieval and apply-edits commands.
// Included inside the class body of NorvObserver.

 public:
  // ---- Retrieval passes (retrieval.cpp) ----
  bool emitOnCapture = false;
  std::uint64_t emitOnCaptureSequence = 0;
  std::string selectionTrigger = defaultMouseTrigger;
  std::vector<WorkHandle> retrievalTimers;
  // True when the current retrieval reports what it finds.
  bool currentRetrievalReports() const { return emitOnCapture && emitOnCaptureSequence == sequence; }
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

  std::uint64_t clipboardAttemptedSequence = 0;
  bool clipboardAttemptSucceeded = false;
  std::uint64_t richContentAttemptedSequence = 0;
  bool richContentAttemptSucceeded = false;
  std::optional<std::string> richContentCachedHTML;
  std::optional<std::string> richContentCachedText;
  std::string lastContextBundleID;
  std::vector<std::string> lastContextURLs;
  std::string lastContextAddress;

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

  std::optional<std::string> lastSentJSON;
  std::uint64_t lastSentSequence = 0;
  std::string lastEmittedTrigger;
  std::optional<std::int32_t> lastEmittedPID;
  // The element later edit commands work on. Held by pointer: the fragment cannot see the type's
  // definition (transfer/in_place_edit.h); null means none.
  std::shared_ptr<struct NorvSelectionTarget> selectionTarget;
  WorkHandle pendingFallbackClearWork;
  std::uint64_t fallbackClearToken = 0;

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
