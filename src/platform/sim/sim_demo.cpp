// The built-in demo desktop: desktops/demo.json, embedded at build time and read by the same loader
// as any description, so the shipped file and the binary's demo cannot drift apart.
#include "core/text.h"
#include "embedded/demo_desktop.h"
#include "platform/sim/sim_desktop.h"

namespace norv {

namespace {
const std::string kDemoName = "built-in demo (desktops/demo.json)";
}

std::string_view SimDesktop::demoDescriptionText() { return embedded::demoDesktopJson; }

Json SimDesktop::demoDescription() {
  auto json = parseJsonDocument(demoDescriptionText());
  return json ? *json : Json::object();
}

std::shared_ptr<SimDesktop> SimDesktop::demo(EventLoop& loop) {
  std::string error;
  return fromText(loop, demoDescriptionText(), kDemoName, error);
}

}  // namespace norv
