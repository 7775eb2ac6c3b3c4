// Control lines for the simulated window system (raise, moveWindow, appearance, state) on the demo
// desktop with an overlay showing marks: every line gets an answer with "ok", nothing crashes, and
// a visibility pass and the diagnostics still run afterwards. Snapshots are left out: they write files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json.h"
#include "core/text.h"
#include "overlay/norv_live_overlay.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norv;
  const std::string text = sanitizeUtf8(std::string(reinterpret_cast<const char*>(data), size));
  VirtualClock clock;
  EventLoop loop(clock, true);
  auto desktop = SimDesktop::demo(loop);
  auto overlay = NorvLiveOverlay::create(loop, desktop->ui());
  overlay->show({{"spelling:27:Their", "spelling", u"Their", {u"They're"}, {{426, 150, 40, 16}}, {}, {}}},
                {0, 0, 1440, 900}, 501);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    auto command = parseJsonLine(text.substr(start, end - start));
    start = end + 1;
    if (!command || !command->is_object()) continue;
    auto op = command->find("op");
    if (op != command->end() && op->is_string() && op->get<std::string>() == "snapshot") continue;
    Json answer = desktop->control(*command);
    if (!answer.is_object() || !answer.contains("ok")) std::abort();
    overlay->pollPointer();
  }
  overlay->diagnosticState();
  overlay->coverDescription();
  overlay->targetWindowMoved();
  NorvLiveOverlay::resetForTesting();
  return 0;
}
