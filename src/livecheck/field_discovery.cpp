// Finding the focused text field of the observed application and deciding whether it may be checked.
#include <algorithm>
#include <string>

#include "core/text.h"
#include "livecheck/norv_live_check.h"
#include "transfer/in_place_edit.h"

namespace norv {

namespace {

bool isTextRole(const std::optional<std::u16string>& role) {
  return role && NorvLiveCheck::textRoles.count(toUtf8(*role)) > 0;
}

}  // namespace

void NorvLiveCheck::refreshField() {
  std::int32_t pid = attachment.observedPID;
  if (pid == 0 || heldForFix(&HeldWork::field)) return;
  AXElement app = ax().application(pid);
  ax().setMessagingTimeout(app, messagingTimeout);

  AXValue focused;
  AXError focusError = ax().copyAttribute(app, "AXFocusedUIElement", focused);
  AXElement candidate = focusError == AXErr::Success ? focused.element() : nullptr;
  if (candidate) {
    ax().setMessagingTimeout(candidate, messagingTimeout);
    auto role = stringAttribute(candidate, "AXRole");
    if (role && !isTextRole(role)) {
      // A paragraph inside rich text stands for its text area; a native button stays itself and is
      // rejected by the eligibility test.
      if (AXElement root = editableRoot(candidate)) candidate = root;
      else if (isWebEngine(pid)) candidate = nullptr;
    }
  }
  if (!candidate && isWebEngine(pid)) {
    candidate = searchFocusedField(app);
    if (!candidate && discovery.searchFoundWebArea == false) reviveWebAccessibility(pid, app);
    else if (discovery.searchFoundWebArea == true) attachment.webAccessibilityAttempts = 0;
    if (!candidate && focusError != AXErr::Success && focusError != AXErr::NoValue)
      diagnose("LIVE_CHECK_FIELD_NOT_FOUND", std::to_string(focusError));
  }
  if (!candidate) {
    dropField();
    return;
  }
  ax().setMessagingTimeout(candidate, messagingTimeout);
  if (held.field && sameElement(held.field, candidate)) {
    refreshText(false);
    return;
  }
  // While the field left to the browser extension keeps the focus, nothing changes.
  if (discovery.deferredField && sameElement(discovery.deferredField, candidate)) return;
  discovery.deferredField = nullptr;
  if (!isEligible(candidate)) {
    dropField();
    return;
  }
  if (handledByBrowserExtension(candidate)) {
    discovery.deferredField = candidate;
    dropField();
    diagnose("LIVE_CHECK_LEFT_TO_EXTENSION");
    return;
  }
  takeField(candidate);
}

AXElement NorvLiveCheck::editableRoot(const AXElement& element) {
  AXElement ancestor = elementAttribute(element, highestEditableAncestorAttribute);
  if (!ancestor) ancestor = elementAttribute(element, editableAncestorAttribute);
  if (!ancestor) return nullptr;
  ax().setMessagingTimeout(ancestor, messagingTimeout);
  return isTextRole(stringAttribute(ancestor, "AXRole")) ? ancestor : nullptr;
}

AXElement NorvLiveCheck::searchFocusedField(const AXElement& app) {
  if (discovery.searchedFocus) {
    if (boolAttribute(discovery.searchedFocus, "AXFocused") == true) return discovery.searchedFocus;
    discovery.searchedFocus = nullptr;
  }
  // The time budget counts from here, so it includes the window reads.
  const double start = now();
  if (start - discovery.lastFocusSearchAt < focusSearchInterval) return nullptr;
  AXElement window = elementAttribute(app, "AXFocusedWindow");
  if (!window) return nullptr;
  discovery.lastFocusSearchAt = start;
  discovery.searchFoundWebArea.reset();
  ax().setMessagingTimeout(window, messagingTimeout);
  const bool standardWindow = stringAttribute(window, "AXSubrole") == u"AXStandardWindow";

  // Breadth-first in the order of the children lists. Elements past the node budget are never
  // visited, so they are not queued; `dropped` remembers that the tree went on.
  const auto budget = static_cast<std::size_t>(focusSearchNodeBudget);
  std::vector<AXElement> queue{window};
  std::size_t index = 0;
  bool sawWebArea = false, dropped = false;
  while (index < queue.size() && index < budget && now() - start < focusSearchTimeBudget) {
    AXElement element = queue[index++];
    ax().setMessagingTimeout(element, messagingTimeout);
    auto role = stringAttribute(element, "AXRole");
    if (role == u"AXWebArea") sawWebArea = true;
    if (isTextRole(role) && boolAttribute(element, "AXFocused") == true) {
      discovery.searchedFocus = element;
      discovery.searchFoundWebArea = true;
      return element;
    }
    AXValue children;
    if (ax().copyAttribute(element, "AXChildren", children) != AXErr::Success) continue;
    const auto* list = children.get<AXValueList>();
    if (!list) continue;
    for (const auto& child : *list) {
      AXElement c = child.element();
      if (!c) continue;
      if (queue.size() >= budget) {
        dropped = true;
        break;
      }
      queue.push_back(std::move(c));
    }
  }
  if (sawWebArea) discovery.searchFoundWebArea = true;
  else if (index >= queue.size() && !dropped && standardWindow) discovery.searchFoundWebArea = false;
  return nullptr;
}

bool NorvLiveCheck::isEligible(const AXElement& candidate) {
  // Secure and search fields are refused before their value is ever read.
  auto role = stringAttribute(candidate, "AXRole").value_or(u"");
  auto subrole = stringAttribute(candidate, "AXSubrole").value_or(u"");
  if (role == u"AXSecureTextField" || subrole == u"AXSecureTextField" || subrole == u"AXSearchField") return false;
  if (!isTextRole(role)) return false;
  auto value = NorvInPlaceEdit::value(ax(), candidate);
  if (!value) {
    diagnose("LIVE_CHECK_FIELD_UNREADABLE", "focused");
    return false;
  }
  if (value->size() > static_cast<std::size_t>(maxFieldLength)) {
    diagnose("LIVE_CHECK_FIELD_TOO_LONG");
    return false;
  }
  // A single-line field is taken once it holds more than one word.
  if (role != u"AXTextArea" && value->find(u' ') == std::u16string::npos) return false;
  if (!NorvInPlaceEdit::isSettable(ax(), candidate, "AXSelectedTextRange")) {
    diagnose("LIVE_CHECK_FIELD_UNSUPPORTED", "selection");
    return false;
  }
  std::vector<std::string> names;
  if (ax().copyParameterizedAttributeNames(candidate, names) != AXErr::Success ||
      std::find(names.begin(), names.end(), "AXBoundsForRange") == names.end()) {
    diagnose("LIVE_CHECK_FIELD_UNSUPPORTED", "bounds");
    return false;
  }
  return true;
}

bool NorvLiveCheck::handledByBrowserExtension(const AXElement& candidate) {
  const auto& bundle = attachment.observedBundleID;
  if (!settings.extensionHandoff || !bundle || !extensionBrowsers.count(*bundle)) return false;
  AXElement element = candidate;
  for (int examined = 0; examined < extensionMarkerDepth && element; ++examined) {
    if (hasExtensionMarkerChild(element)) return true;
    // The web area itself is examined, nothing above it.
    if (stringAttribute(element, "AXRole") == u"AXWebArea") return false;
    element = elementAttribute(element, "AXParent");
    if (element) ax().setMessagingTimeout(element, messagingTimeout);
  }
  return false;
}

bool NorvLiveCheck::hasExtensionMarkerChild(const AXElement& element) {
  std::int64_t count = 0;
  if (ax().attributeValueCount(element, "AXChildren", count) != AXErr::Success || count <= 0) return false;
  std::int64_t take = std::min<std::int64_t>(count, extensionMarkerTail);
  AXValueList children;
  if (ax().copyAttributeValues(element, "AXChildren", count - take, take, children) != AXErr::Success) return false;
  std::vector<AXElement> elements;
  for (const auto& child : children) {
    AXElement c = child.element();
    if (!c) return false;
    elements.push_back(std::move(c));
  }
  const std::u16string marker = toUtf16(extensionMarkerName);
  for (const auto& child : elements) {
    ax().setMessagingTimeout(child, messagingTimeout);
    if (stringAttribute(child, "AXDescription") == marker || stringAttribute(child, "AXTitle") == marker) return true;
  }
  return false;
}

std::optional<bool> NorvLiveCheck::boolAttribute(const AXElement& element, const std::string& name) {
  if (!element) return std::nullopt;
  AXValue value;
  if (ax().copyAttribute(element, name, value) != AXErr::Success) return std::nullopt;
  auto number = value.number();
  if (!number) return std::nullopt;
  return *number != 0;
}

}  // namespace norv
