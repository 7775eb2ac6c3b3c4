// Reading the user's selection in the front application: Accessibility first, a clipboard copy when
// that finds nothing (or right-to-left text in a browser), the selection's context, and rich content.
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "core/text.h"
#include "observer/norv_observer.h"
#include "transfer/context_detector.h"
#include "transfer/in_place_edit.h"

namespace norv {

std::optional<NorvObserver::CapturedSelection> NorvObserver::captureSelectedText(bool allow, bool force) {
  FocusedApp focused = focusedAppInfo();
  const std::optional<std::int32_t> pid = focused.pid;
  const std::string app = focused.bundleID.value_or("");
  if (!appContext.selectionAppPID && pid) appContext.selectionAppPID = pid;

  std::optional<bool> isEditable = isFocusedElementEditable(pid);
  if (forceEditableBundleIDs.count(app)) isEditable = true;

  std::optional<std::string> result;
  bool browserRTLCandidate = false;
  if (auto ax = getSelectedTextByAXSimple(); ax && hasContent(*ax)) {
    logAX("selection via AXSelectedText (simple)");
    result = std::move(ax);
    browserRTLCandidate = isBrowser(app);
  }

  const bool reporting = force || currentRetrievalReports();
  auto copyPermitted = [&] {
    return force || selectionCapture.clipboardAttemptedSequence != retrieval.sequence || (allow && !selectionCapture.clipboardAttemptSucceeded);
  };

  if (browserRTLCandidate && reporting && result && containsRTLCharacters(*result) && copyPermitted()) {
    if (!force) selectionCapture.clipboardAttemptedSequence = retrieval.sequence;
    auto copy = getClipboardSelectionText(app, pid, force);
    if (copy && hasContent(*copy)) {
      logAX("selection replaced via clipboard: AX result looked RTL");
      result = std::move(copy);
      if (!force) selectionCapture.clipboardAttemptSucceeded = true;
    }
  }

  if (!result && reporting && copyPermitted()) {
    if (!force) selectionCapture.clipboardAttemptedSequence = retrieval.sequence;
    result = getClipboardSelectionText(app, pid, force);
    if (app == iBooksBundleID && result) result = stripIBooksExcerpt(*result);
    if (!force) selectionCapture.clipboardAttemptSucceeded = result.has_value();
  }

  if (!result || !hasContent(*result)) return std::nullopt;
  LinksAndAddress context = extractURLsAndAddress(*result);
  selectionCapture.lastContextBundleID = app;
  selectionCapture.lastContextURLs = std::move(context.urls);
  selectionCapture.lastContextAddress = std::move(context.address);
  return CapturedSelection{cleaned(*result), isEditable};
}

std::optional<NorvObserver::RichSelection> NorvObserver::enrichedHTML(const std::string& baseline) {
  if (retrieval.selectionTrigger != "proofread") return std::nullopt;
  if (selectionCapture.richContentAttemptedSequence == retrieval.sequence && selectionCapture.richContentAttemptSucceeded) {
    if (selectionCapture.richContentCachedText && selectionCapture.richContentCachedHTML)
      return RichSelection{*selectionCapture.richContentCachedText, *selectionCapture.richContentCachedHTML};
    return std::nullopt;
  }
  selectionCapture.richContentAttemptedSequence = retrieval.sequence;
  auto rich = getClipboardSelectionHTML();
  if (!rich) return std::nullopt;
  std::string letters = lettersOnly(rich->text);
  if (letters.empty() || letters != lettersOnly(baseline)) {
    log("rich-content enrichment discarded: clipboard text did not match baseline");
    return std::nullopt;
  }
  selectionCapture.richContentAttemptSucceeded = true;
  std::string text = collapsedBlankLines(rich->text);
  selectionCapture.richContentCachedHTML = rich->html;
  selectionCapture.richContentCachedText = text;
  return RichSelection{std::move(text), std::move(rich->html)};
}

NorvObserver::FocusedApp NorvObserver::focusedAppInfo() {
  Accessibility& ax = *platform_.accessibility;
  AXValue value;
  if (ax.copyAttribute(ax.systemWide(), "AXFocusedApplication", value) == AXErr::Success) {
    std::int32_t pid = 0;
    if (AXElement app = value.element(); app && ax.pid(app, pid) == AXErr::Success) {
      std::optional<std::string> bundleID;
      if (auto running = platform_.workspace->runningApplication(pid)) bundleID = running->bundleID;
      return {pid, bundleID};
    }
  }
  if (auto front = platform_.workspace->frontmostApplication()) return {front->pid, front->bundleID};
  return {};
}

std::optional<bool> NorvObserver::isFocusedElementEditable(std::optional<std::int32_t> pid) {
  Accessibility& ax = *platform_.accessibility;
  auto element = NorvInPlaceEdit::focusedElement(ax, pid);
  if (!element) {
    logAX("editable: focused element not found");
    if (pid) requestChromiumAccessibility(*pid, 0);
    return std::nullopt;
  }
  if (stringAttribute(*element, "AXRole") == u"AXTextArea") return true;
  AXValue value;
  if (ax.copyAttribute(*element, "AXValue", value) == AXErr::Success && !value.isNone()) {
    bool settable = false;
    if (ax.isAttributeSettable(*element, "AXValue", settable) != AXErr::Success) return false;
    return settable;
  }
  return std::nullopt;
}

std::optional<std::string> NorvObserver::getSelectedTextByAXSimple() {
  Accessibility& ax = *platform_.accessibility;
  AXValue app;
  AXError status = ax.copyAttribute(ax.systemWide(), "AXFocusedApplication", app);
  if (status != AXErr::Success || !app.element()) {
    logAX("AX simple: focused app not found status=" + std::to_string(status));
    return std::nullopt;
  }
  AXValue element;
  status = ax.copyAttribute(app.element(), "AXFocusedUIElement", element);
  if (status != AXErr::Success || !element.element()) {
    logAX("AX simple: focused element not found status=" + std::to_string(status));
    return std::nullopt;
  }
  AXValue selected;
  status = ax.copyAttribute(element.element(), "AXSelectedText", selected);
  if (status == AXErr::Success) {
    if (auto text = stringValue(selected)) {
      std::string utf8 = toUtf8(*text);
      if (hasContent(utf8)) return cleaned(utf8);
    }
  }
  logAX("AX simple: selected text not found status=" + std::to_string(status));
  return std::nullopt;
}

bool NorvObserver::containsRTLCharacters(const std::string& text) {
  std::u16string s = toUtf16(text);
  for (std::size_t i = 0; i < s.size();) {
    UChar32 c;
    U16_NEXT(s.data(), i, s.size(), c);
    if ((c >= 0x0590 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
        (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
      return true;
  }
  return false;
}

std::string NorvObserver::stripIBooksExcerpt(const std::string& text) {
  // Both markers are whole UTF-8 sequences, so a byte search finds them only on character boundaries.
  for (const char* marker : {"\n\n\u6458\u5f55\u6765\u81ea\n", "\n\nExcerpt From\n"}) {
    auto at = text.rfind(marker);
    if (at != std::string::npos) return text.substr(0, at);
  }
  return text;
}

NorvObserver::LinksAndAddress NorvObserver::extractURLsAndAddress(const std::string& text) {
  if (text.empty()) return {};
  SelectionContext found = builtInContextDetector().detect(text);
  return {std::move(found.links), std::move(found.address)};
}

std::string NorvObserver::lettersOnly(const std::string& text) {
  std::u16string s = toUtf16(text);
  std::u16string kept;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    UChar32 c;
    U16_NEXT(s.data(), i, s.size(), c);
    if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) kept.append(s, start, i - start);
  }
  return toUtf8(kept);
}

std::string NorvObserver::collapsedBlankLines(const std::string& text) {
  // Each match of "\n[ \t]*\n+" becomes one line feed; a forward scan with no backtracking.
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\n') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < text.size() && text[j] == '\n') {
      while (j < text.size() && text[j] == '\n') ++j;
      out.push_back('\n');
      i = j;
    } else {
      out.push_back('\n');
      ++i;
    }
  }
  return out;
}

}  // namespace norv
