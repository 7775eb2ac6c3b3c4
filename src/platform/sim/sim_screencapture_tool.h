#pragma once
// The system's screenshot tool on the simulated desktop: our stand-in tool run on the primary
// screen's picture, which is what the screen shows now (its live drawing) when it has one. A picture
// drawn by the simulation stays in memory; only while the tool runs is it written, as "screen.png",
// beside the tool's output file, that is inside the capture's private folder, which the capture
// removes afterwards. Nothing is written at start-up.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/process_runner.h"
#include "platform/sim/sim_screenshot.h"

namespace norv {

class SimScreencaptureTool final : public ProcessRunner {
 public:
  // `toolPath` is the stand-in tool; other programs are run unchanged.
  SimScreencaptureTool(PosixProcessRunner& runner, std::string toolPath, std::optional<SimScreenImage> primary);
  ProcessResult run(const std::string& path, const std::vector<std::string>& args, double timeoutSeconds) override;

  static constexpr const char* pictureFileName = "screen.png";

 private:
  // The drawn picture as PNG, encoded on first use; empty when it cannot be.
  const std::vector<std::uint8_t>& encodedPicture();

  PosixProcessRunner& runner_;
  std::string toolPath_;
  std::function<ScreenDrawing()> live_;  // drawn afresh for every run
  std::string pngPath_;  // a picture file named by the desktop description
  SharedImage image_;  // drawn on first use
  std::mutex mutex_;
  bool encoded_ = false;
  std::vector<std::uint8_t> png_;
};

}  // namespace norv
