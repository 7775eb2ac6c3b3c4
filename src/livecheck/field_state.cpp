// Taking, resetting and dropping the held field.
#include "livecheck/norv_live_check.h"
#include "livecheck/text_geometry.h"
#include "transfer/in_place_edit.h"

namespace norv {

namespace {
void cancel(WorkHandle& work) {
  if (work) work->cancel();
  work = nullptr;
}
}  // namespace

void NorvLiveCheck::takeField(const AXElement& candidate) {
  resetField();
  emitClear();
  held.field = candidate;
  refreshText(true);
}

void NorvLiveCheck::resetField() {
  marks.lastClearCause = "field";
  overlay().discardWindow();
  if (fixed.geometry) fixed.geometry->reset();
  held.fieldIsWeb.reset();
  held.field = nullptr;
  held.text.clear();
  held.issues.clear();
  marks.lastProbe.reset();
  marks.outOfView = false;
  cancel(pending.checkWork);
  cancel(marks.layoutWork);
  cancel(marks.motionWork);
  marks.motionUntil = 0;
  held.lastCaret.reset();
  held.unreadableReads = 0;
  cancel(pending.idleWork);
  pending.typingIdle = false;
  // Forgotten without telling the host: the field they were for is gone.
  requests.pendingSuggest.clear();
}

void NorvLiveCheck::dropField() {
  if (!held.field) return;
  resetField();
  emitClear();
}

void NorvLiveCheck::emitClear() {
  if (!marks.shown) return;
  marks.shown = false;
  marks.lastItems.clear();
  overlay().clear();
}

AXElement NorvLiveCheck::elementAttribute(const AXElement& element, const std::string& name) {
  if (!element) return nullptr;
  AXValue value;
  if (ax().copyAttribute(element, name, value) != AXErr::Success) return nullptr;
  return value.element();
}

std::optional<std::u16string> NorvLiveCheck::stringAttribute(const AXElement& element, const std::string& name) {
  if (!element) return std::nullopt;
  AXValue value;
  if (ax().copyAttribute(element, name, value) != AXErr::Success) return std::nullopt;
  if (const auto* s = value.plainString()) return *s;
  return std::nullopt;
}

bool NorvLiveCheck::isWebField(const AXElement& element) {
  if (!held.fieldIsWeb) held.fieldIsWeb = NorvInPlaceEdit::isWebContent(ax(), element);
  return *held.fieldIsWeb;
}

}  // namespace norv
