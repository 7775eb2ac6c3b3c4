// The simulated desktop's outside input: the first line is a desktop description, every further line
// a control command. A description is either loaded or refused with the key at fault; every command
// gets an answer with "ok"; time runs a little after each so scheduled effects happen too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/sim/sim_desktop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = norv::sanitizeUtf8(std::string(reinterpret_cast<const char*>(data), size));
  norv::VirtualClock clock;
  norv::EventLoop loop(clock, true);
  std::size_t start = 0;
  std::shared_ptr<norv::SimDesktop> desktop;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    auto json = norv::parseJsonDocument(line);
    if (first) {
      first = false;
      if (!json) return 0;
      std::string error;
      desktop = norv::SimDesktop::fromJson(loop, *json, error);
      if (!desktop && error.empty()) std::abort();
      if (!desktop) return 0;
      continue;
    }
    if (!json) continue;
    norv::Json answer = desktop->control(*json);
    if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean()) std::abort();
    loop.runFor(0.5);
  }
  return 0;
}
