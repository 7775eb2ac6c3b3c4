#pragma once
// The observer: one object that holds all state of the process and does all its work on the main
// loop. Its methods are spread over the rooms of the code by concern; the members of each room are
// declared in that room's fragment, included inside the class below.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_types.h"
#include "core/event_loop.h"
#include "core/executor.h"
#include "core/io.h"
#include "core/json.h"
#include "livecheck/live_check_service.h"
#include "platform/platform.h"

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

  // The live-check engine, created on first use.
  LiveCheckCommands& liveCheck();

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
  // State (names as the rest of the system knows them). Touched on the main loop only.
  bool debugEnabled = false;
  bool traceAXEnabled = false;
  bool dragCaptureMode = false;
  bool dragCaptureSuppressNative = false;
  std::vector<double> passes;
  bool accessibilityTrusted = false;
  // Retrieval sequence number; stamps error reports and debug lines.
  std::uint64_t sequence = 0;
  std::shared_ptr<LiveCheckCommands> liveCheckEngine;
  // Capture answers still to come; the exit at the end of input waits for them.
  std::size_t pendingCaptureAnswers = 0;
  bool exitRequested = false;
  // The reader of standard output is gone: nothing more can be answered, so the process ends.
  bool outputGone = false;
  // End of input: exits once every answer owed for the lines read has been written.
  void requestExit();
  void noteOutputGone();
  // Exits (status 0) once the end of input or of output came and nothing it waits for is left: the
  // answers owed (while they can still be read) and the restore of the user's clipboard, at its time.
  void maybeExit();
  // A stop signal came: the user's clipboard back at once, then the exit.
  void checkStopSignal();

#include "observer/input_monitor_members.h"
#include "transfer/transfer_members.h"
#include "observer/selection_members.h"
};

}  // namespace norv
