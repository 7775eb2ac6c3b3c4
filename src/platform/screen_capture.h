#pragma once
// Screen-recording access.
namespace norv {

class ScreenCaptureAccess {
 public:
  virtual ~ScreenCaptureAccess() = default;
  virtual bool preflight() = 0;  // never prompts
  virtual bool request() = 0;    // may prompt; true when granted
};

}  // namespace norv
