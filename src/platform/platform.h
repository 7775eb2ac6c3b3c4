#pragma once
// Everything the observer asks of the system, in one place. The binary and the tests fill it with
// the simulated desktop and the Linux adapters; the observer sees only these interfaces.
#include "platform/accessibility.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/pasteboard.h"
#include "platform/process.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/ui.h"
#include "platform/workspace.h"

namespace norv {

struct Platform {
  EventServices* events = nullptr;
  Accessibility* accessibility = nullptr;
  Workspace* workspace = nullptr;
  FileSystem* files = nullptr;
  Pasteboard* pasteboard = nullptr;
  Screens* screens = nullptr;
  KeyboardLayouts* keyboards = nullptr;
  ProcessRunner* processes = nullptr;
  ScreenCaptureAccess* screenCapture = nullptr;
  UserInterface* ui = nullptr;
};

}  // namespace norv
