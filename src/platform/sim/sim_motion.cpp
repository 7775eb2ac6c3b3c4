// Scrolling on the simulated desktop: the user scrolls a text element or the scroll area around it,
// and the session state records the scroll-wheel event.
#include <cmath>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_op_args.h"

namespace norv {

namespace {

using simop::bad;
using simop::failure;
using simop::member;
using simop::optionalNumber;

void shiftDown(SimElement& e, double dy) {
  e.frame.y += dy;
  for (auto& c : e.children) shiftDown(*c, dy);
}

constexpr double kMaxScroll = 1e7;

}  // namespace

void SimDesktop::userScrollTo(SimElement& element, double y) {
  if (!std::isfinite(y)) return;
  y = std::min(std::max(y, 0.0), kMaxScroll);  // nothing scrolls above its top
  if (element.role == "AXScrollArea")
    for (auto& c : element.children) shiftDown(*c, element.scrollY - y);
  element.scrollY = y;
  userScroll();
}

Json SimDesktop::scrollOp(const Json& cmd) {
  auto by = optionalNumber(cmd, "by", -kMaxScroll, kMaxScroll);
  auto to = optionalNumber(cmd, "y", 0, kMaxScroll);
  if (by && to) bad("give \"by\" or \"y\", not both");
  if (!by && !to) {
    if (member(cmd, "ref")) bad("\"ref\" needs \"by\" or \"y\"");
    userScroll();  // a wheel event over whatever is under the pointer
    return Json{{"ok", true}};
  }
  auto pidValue = optionalNumber(cmd, "pid", 0, 2147483647.0);
  auto pid = pidValue ? static_cast<std::int32_t>(*pidValue) : frontPID_;
  SimApp* a = app(pid);
  if (!a) return failure("no application with pid " + std::to_string(pid));
  std::shared_ptr<SimElement> target;
  if (auto ref = member(cmd, "ref")) {
    if (!ref->is_string()) bad("\"ref\" must be a string");
    target = findRef(pid, ref->get<std::string>());
    if (!target || (!target->isText && target->role != "AXScrollArea"))
      return failure("no text element or scroll area \"" + ref->get<std::string>() + "\" in application " +
                     std::to_string(pid));
  } else {
    // The focused text, or the scroll area it sits in.
    target = a->focusedText();
    for (auto up = target ? target->parent.lock() : nullptr; up; up = up->parent.lock())
      if (up->role == "AXScrollArea") {
        target = up;
        break;
      }
    if (!target) return failure("no focused text element in application " + std::to_string(pid));
  }
  userScrollTo(*target, to ? *to : target->scrollY + *by);
  return Json{{"ok", true}, {"scrollY", target->scrollY}};
}

}  // namespace norv
