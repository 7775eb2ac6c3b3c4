// Reading the selection through a copy, and the pasteboard primitives every transfer uses.
#include "core/text.h"
#include "observer/norv_observer.h"
#include "transfer/key_layout.h"
#include "transfer/menu_command.h"
#include "transfer/rtf.h"

namespace norv {

const std::vector<std::string>& NorvObserver::keystrokeCopyBundleIDs() {
  static const std::vector<std::string> ids{"com.softwareambience.Unclutter*", "com.evernote.Evernote",
                                            "com.1password.1password",         "com.jetbrains.*",
                                            "com.kdanmobile.pdfreader-mac",    "com.figma.Desktop"};
  return ids;
}

const std::vector<std::string>& NorvObserver::untrustedCopyMenuBundleIDs() {
  static const std::vector<std::string> ids{"com.apple.Spotlight", "net.ankiweb.dtop", "org.squidowl.halloy"};
  return ids;
}

bool NorvObserver::bundleIDMatchesAny(const std::string& bundleID, const std::vector<std::string>& patterns) {
  if (bundleID.empty()) return false;
  for (const auto& p : patterns) {
    if (!p.empty() && p.back() == '*') {
      std::string_view prefix(p.data(), p.size() - 1);
      if (bundleID.size() >= prefix.size() && std::string_view(bundleID).substr(0, prefix.size()) == prefix)
        return true;
    } else if (p == bundleID) {
      return true;
    }
  }
  return false;
}

bool NorvObserver::hasContent(const std::string& text) {
  std::u16string s = toUtf16(text);
  std::u16string kept;
  kept.reserve(s.size());
  for (char16_t c : s) {
    if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF) continue;
    kept.push_back(c == 0x00A0 ? u' ' : c);
  }
  return !trimWhitespaceAndNewlines(std::u16string_view(kept)).empty();
}

std::string NorvObserver::cleaned(const std::string& text) { return trimWhitespaceAndNewlines(text); }

std::optional<NorvObserver::PendingCopy> NorvObserver::beginCopy(const std::string& app,
                                                                 std::optional<std::int32_t> pid) {
  Accessibility& ax = *platform_.accessibility;
  bool keystrokeOnly = bundleIDMatchesAny(app, keystrokeCopyBundleIDs());
  std::optional<AXElement> item;
  if (pid && !bundleIDMatchesAny(app, untrustedCopyMenuBundleIDs()))
    item = NorvMenuCommand::menuItem(ax, *pid, "C");
  if (item && NorvMenuCommand::isEnabled(ax, *item) == false) {
    log("copy skipped: copy menu item disabled app=" + app);
    return std::nullopt;
  }
  Pasteboard& board = *platform_.pasteboard;
  PendingCopy copy;
  copy.snapshot = snapshotClipboard();
  copy.beforeChangeCount = board.changeCount();
  copy.heldClipboardWasCurrent = clipboard.heldClipboard && clipboard.heldClipboard->changeCount == copy.beforeChangeCount;
  bool menuSuspends = settings.dragCaptureMode && settings.dragCaptureSuppressNative;
  if (!keystrokeOnly && item) {
    if (menuSuspends) suspendEventTap();
    if (NorvMenuCommand::press(ax, *item)) {
      log("copy issued: menu item app=" + app);
      copy.method = "menu";
      copy.tapSuspended = menuSuspends;
      return copy;
    }
    if (menuSuspends) resumeEventTap();
  }
  suspendEventTap();
  log("copy issued: keystroke app=" + app);
  issueCopyKeystroke();
  copy.method = "keystroke";
  copy.tapSuspended = true;
  return copy;
}

void NorvObserver::issueCopyKeystroke() {
  std::uint16_t code = NorvKeyLayout::commandKeyCode(platform_.keyboards, "c", NorvKeyLayout::copyFallback);
  postOwnKeyEvent(code, true, EventFlags::Command);
  loop_.sleep(0.03);
  postOwnKeyEvent(code, false, EventFlags::Command);
}

NorvObserver::CopiedString NorvObserver::waitForCopiedString(std::int64_t since) {
  Pasteboard& board = *platform_.pasteboard;
  CopiedString result;
  TimeNs start = loop_.nowNs();
  const TimeNs timeout = durationToNs(clipboardCopyTimeout);
  for (;;) {
    loop_.sleep(clipboardPollInterval / 1e6);
    if (!result.changed && board.changeCount() != since) result.changed = true;
    if (result.changed) {
      auto data = board.dataForType(PasteboardType::PlainText);
      result.text = data ? std::optional<std::string>(sanitizeUtf8(*data)) : std::nullopt;
      if (result.text && hasContent(*result.text)) break;
    }
    if (loop_.nowNs() - start >= timeout) break;
  }
  result.waitedMs = (loop_.nowNs() - start) / 1000000;
  return result;
}

void NorvObserver::finishCopy(PendingCopy& copy) {
  Pasteboard& board = *platform_.pasteboard;
  if (board.changeCount() != copy.beforeChangeCount) {
    restoreClipboard(copy.snapshot, std::nullopt);
    // The board holds our own last write again: the held user's clipboard stays current.
    if (copy.heldClipboardWasCurrent && clipboard.heldClipboard) clipboard.heldClipboard->changeCount = board.changeCount();
  }
  if (copy.tapSuspended) resumeEventTap();
}

std::string NorvObserver::pasteboardAccessDescription() {
  auto behavior = platform_.pasteboard->accessBehavior();
  if (!behavior) return "unsupported";
  switch (*behavior) {
    case 0: return "default";
    case 1: return "ask";
    case 2: return "allow";
    case 3: return "deny";
    default: return "unknown";
  }
}

std::optional<std::string> NorvObserver::getClipboardSelectionText(const std::string& app,
                                                                   std::optional<std::int32_t> pid, bool forced) {
  auto copy = beginCopy(app, pid);
  if (!copy) return std::nullopt;
  CopiedString got = waitForCopiedString(copy->beforeChangeCount);
  log("clipboard fallback: method=" + copy->method + " beforeCount=" + std::to_string(copy->beforeChangeCount) +
      " afterCount=" + std::to_string(platform_.pasteboard->changeCount()) +
      " changed=" + (got.changed ? "true" : "false") + " waitedMs=" + std::to_string(got.waitedMs));
  std::optional<std::string> result;
  if (got.changed && got.text && hasContent(*got.text)) {
    result = cleaned(*got.text);
  } else {
    Json context{{"app", app},
                 {"trigger", forced ? std::string("retrieve-selection") : appContext.retrievalTrigger},
                 {"waitedMs", got.waitedMs},
                 {"copyMethod", copy->method},
                 {"pasteAccess", pasteboardAccessDescription()}};
    if (got.changed)
      reportObserverError("CLIPBOARD_EMPTY", "clipboard also empty", "warning", context);
    else
      reportObserverError("CLIPBOARD_UNCHANGED", "clipboard unchanged after copy", "warning", context);
  }
  finishCopy(*copy);
  return result;
}

std::optional<NorvObserver::ClipboardHTML> NorvObserver::getClipboardSelectionHTML() {
  // The focused application, as the selection capture finds it.
  Accessibility& ax = *platform_.accessibility;
  std::optional<std::int32_t> pid;
  AXValue focused;
  if (ax.copyAttribute(ax.systemWide(), "AXFocusedApplication", focused) == AXErr::Success) {
    std::int32_t p = 0;
    if (auto e = focused.element(); e && ax.pid(e, p) == AXErr::Success && p > 0) pid = p;
  }
  if (!pid)
    if (auto front = platform_.workspace->frontmostApplication()) pid = front->pid;
  std::string app;
  if (pid)
    if (auto running = platform_.workspace->runningApplication(*pid)) app = running->bundleID.value_or("");

  auto copy = beginCopy(app, pid);
  if (!copy) return std::nullopt;
  CopiedString got = waitForCopiedString(copy->beforeChangeCount);
  std::optional<ClipboardHTML> result;
  if (!got.changed) {
    writeStderr("clipboard rich-content fetch: clipboard unchanged after copy\n");
  } else if (!got.text || !hasContent(*got.text)) {
    writeStderr("clipboard rich-content fetch: clipboard also empty\n");
  } else {
    Pasteboard& board = *platform_.pasteboard;
    if (auto html = board.dataForType(PasteboardType::Html); html && isValidUtf8(*html)) {
      result = ClipboardHTML{cleaned(*got.text), *html};
    } else if (auto rtf = board.dataForType(PasteboardType::Rtf)) {
      if (auto converted = rtfToHtml(*rtf)) result = ClipboardHTML{cleaned(*got.text), *converted};
    }
  }
  finishCopy(*copy);
  return result;
}

NorvObserver::PasteboardSnapshot NorvObserver::snapshotClipboard() {
  Pasteboard& board = *platform_.pasteboard;
  PasteboardSnapshot snapshot;
  std::size_t count = board.itemCount();
  snapshot.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    PasteboardItem item;
    for (const auto& type : board.types(i)) {
      bool seen = false;
      for (const auto& entry : item.entries) seen = seen || entry.first == type;
      if (seen) continue;
      if (auto data = board.data(i, type)) item.entries.emplace_back(type, std::move(*data));
    }
    snapshot.push_back(std::move(item));
  }
  return snapshot;
}

void NorvObserver::copyToClipboard(const std::string& text, const std::optional<std::string>& html) {
  Pasteboard& board = *platform_.pasteboard;
  board.clearContents();
  PasteboardItem item;
  item.entries.emplace_back(transientPasteboardType, std::string());
  if (html) {
    if (auto rtf = rtfData(*html)) item.entries.emplace_back(PasteboardType::Rtf, std::move(*rtf));
    item.entries.emplace_back(PasteboardType::Html, *html);
  }
  item.entries.emplace_back(PasteboardType::PlainText, text);
  board.writeItems({item});
}

std::optional<std::string> NorvObserver::rtfData(const std::string& html) const {
  if (!isValidUtf8(html) || !deps_.htmlToRtf) return std::nullopt;
  return deps_.htmlToRtf(html);
}

void NorvObserver::restoreClipboard(const PasteboardSnapshot& snapshot, std::optional<std::int64_t> ifChangeCountIs) {
  Pasteboard& board = *platform_.pasteboard;
  if (ifChangeCountIs && board.changeCount() != *ifChangeCountIs) {
    log("clipboard restore skipped: clipboard changed since paste");
    return;
  }
  board.clearContents();
  if (snapshot.empty()) return;
  board.writeItems(snapshot);
}

}  // namespace norv
