// Fixes for web content: the in-place edit refuses web elements, so the fix is typed in at most three
// patches, each at a selection made and confirmed here, and the whole field is verified afterwards.
// The selection and change waits block the main thread with short sleeps (the page acts meanwhile,
// the observer's own queue does not); the verification polls through the main loop.
#include <algorithm>
#include <memory>

#include "livecheck/live_diff.h"
#include "livecheck/norv_live_check.h"
#include "livecheck/text_compare.h"
#include "livecheck/text_geometry.h"

namespace norv {

namespace {

constexpr double kBlockingPoll = 0.01;  // the blocking waits read again every 10 ms

namespace Code {
constexpr const char* NotFocused = "LIVE_CHECK_NOT_FOCUSED";
constexpr const char* Unreadable = "LIVE_CHECK_UNREADABLE";
constexpr const char* TextMoved = "LIVE_CHECK_TEXT_MOVED";
constexpr const char* NoMarkers = "LIVE_CHECK_NO_MARKERS";
constexpr const char* SelectFailed = "LIVE_CHECK_SELECT_FAILED";
constexpr const char* SelectMismatch = "LIVE_CHECK_SELECT_MISMATCH";
constexpr const char* PasteNoEffect = "LIVE_CHECK_PASTE_NO_EFFECT";
constexpr const char* Patched = "LIVE_CHECK_PATCHED";
constexpr const char* PatchMismatch = "LIVE_CHECK_PATCH_MISMATCH";
}  // namespace Code

}  // namespace

std::u16string NorvLiveCheck::normalized(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c == u'\u00A0' || c == u'\u202F') c = u' ';
  return out;
}

std::optional<std::string> NorvLiveCheck::select(const AXElement& field, const std::u16string& value,
                                                 const NorvTextRange& range, const std::u16string& matching) {
  const std::optional<AXTextMarkerRange> markers =
      fixed.geometry ? fixed.geometry->markerRange(field, value, range) : std::nullopt;
  if (markers && ax().setAttribute(field, "AXSelectedTextMarkerRange", AXValue(*markers)) == AXErr::Success &&
      waitForSelection(field, matching))
    return std::nullopt;
  if (range.location < 0 || range.length < 0)
    return std::string(markers ? Code::SelectFailed : Code::NoMarkers);
  if (ax().setAttribute(field, "AXSelectedTextRange", AXValue(AXRange{range.location, range.length})) !=
      AXErr::Success)
    return std::string(markers ? Code::SelectFailed : Code::NoMarkers);
  if (waitForSelection(field, matching)) return std::nullopt;
  return std::string(markers ? Code::SelectMismatch : Code::NoMarkers);
}

bool NorvLiveCheck::waitForSelection(const AXElement& field, const std::u16string& matching) {
  const std::u16string target = normalized(matching);
  const double deadline = now() + webSelectionWait;
  while (true) {
    AXValue v;
    if (ax().copyAttribute(field, "AXSelectedText", v) == AXErr::Success)
      if (const std::u16string* s = v.plainString(); s && normalized(*s) == target) return true;
    loop().sleep(kBlockingPoll);
    if (now() >= deadline) return false;
  }
}

std::optional<std::u16string> NorvLiveCheck::waitForChange(const AXElement& field, const std::u16string& previous) {
  const double deadline = now() + pasteWait;
  do {
    loop().sleep(kBlockingPoll);
    if (auto v = NorvInPlaceEdit::value(ax(), field); v && *v != previous) return v;
  } while (now() < deadline);
  return std::nullopt;
}

void NorvLiveCheck::verify(const AXElement& field, const std::u16string& expected, double deadline,
                           std::function<void(bool)> completion) {
  if (auto v = NorvInPlaceEdit::value(ax(), field); v && normalized(*v) == normalized(expected)) {
    completion(true);
    return;
  }
  if (now() >= deadline) {
    completion(false);
    return;
  }
  loop().postDelayed(verifyPoll, [weak = weak_from_this(), field, expected, deadline,
                                  completion = std::move(completion)]() mutable {
    if (auto self = weak.lock()) self->verify(field, expected, deadline, std::move(completion));
  });
}

void NorvLiveCheck::restoreCaret(const AXElement& field, const std::optional<AXRange>& caret,
                                 const std::optional<PatchSpan>& span, std::int64_t delta) {
  if (!held.field || !sameElement(held.field, field)) return;
  if (!caret || !span) return;
  std::int64_t location = caret->location;
  if (location < span->end) {
    // A caret that touched the patched text stays where the patching left the selection.
    if (span->start < caret->location + caret->length) return;
  } else {
    location = std::max<std::int64_t>(0, location + delta);
  }
  ax().setAttribute(field, "AXSelectedTextRange", AXValue(AXRange{location, caret->length}));
}

void NorvLiveCheck::applyByPatching(const AXElement& field, const NorvLiveIssue& issue,
                                    const std::u16string& replacement,
                                    const std::optional<std::vector<NorvTextEdit>>& edits) {
  auto self = shared_from_this();  // the run blocks on the main thread; keep the engine for its length
  auto report = [&](bool ok, const std::string& code) { emitApplied(issue.id, issue.kind, issue.source, ok, code); };
  // Only the observed application may receive what the run types.
  auto observedInFront = [&] {
    auto* workspace = fixed.deps.platform.workspace;
    auto front = workspace ? workspace->frontmostApplication() : std::nullopt;
    return front && attachment.observedPID != 0 && front->pid == attachment.observedPID;
  };

  if (!observedInFront() || boolAttribute(field, "AXFocused") == false) {
    report(false, Code::NotFocused);
    return;
  }
  const std::optional<AXRange> caret = NorvInPlaceEdit::selectedRange(ax(), field);
  const std::optional<std::u16string> value = NorvInPlaceEdit::value(ax(), field);
  if (!value) {
    report(false, Code::Unreadable);
    return;
  }
  const auto size = static_cast<std::int64_t>(value->size());
  const bool inside = issue.start >= 0 && issue.start <= issue.end && issue.end <= size;
  auto issueText = [&] {
    return std::u16string_view(*value).substr(static_cast<std::size_t>(issue.start),
                                              static_cast<std::size_t>(issue.end - issue.start));
  };
  if (!inside || !livecheck::canonicallySame(issueText(), issue.original)) {
    report(false, Code::TextMoved);
    refreshText(false);
    return;
  }

  std::u16string expected = *value;
  expected.replace(static_cast<std::size_t>(issue.start), static_cast<std::size_t>(issue.end - issue.start),
                   replacement);
  const std::vector<NorvTextEdit> wordEdits = edits ? *edits : NorvLiveDiff::edits(issue.original, replacement);
  const std::vector<NorvTextEdit> patches = NorvLiveDiff::patches(issue.original, replacement, wordEdits);

  choices.applying = true;
  auto span = std::make_shared<std::optional<PatchSpan>>();
  std::u16string current = *value;
  std::optional<std::string> stop;
  for (const NorvTextEdit& patch : patches) {
    const NorvTextRange range{issue.start + patch.start, patch.end - patch.start};
    // An intermediate page text may be shorter than the range: the text moved under the fix.
    if (range.location < 0 || range.length < 0 || range.end() > static_cast<std::int64_t>(current.size())) {
      stop = Code::TextMoved;
      break;
    }
    const std::u16string matching =
        current.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
    if (auto code = select(field, current, range, matching)) {
      stop = std::move(code);
      break;
    }
    if (auto selected = NorvInPlaceEdit::selectedRange(ax(), field)) {
      if (*span) (*span)->start = selected->location;
      else *span = PatchSpan{selected->location, selected->location + selected->length};
    }
    // The waits above let the desktop move on: another application may have come to the front.
    if (!observedInFront()) {
      stop = Code::NotFocused;
      break;
    }
    if (fixed.callbacks.insert) fixed.callbacks.insert(patch.text, attachment.observedPID);
    auto changed = waitForChange(field, current);
    if (!changed) {
      stop = Code::PasteNoEffect;
      break;
    }
    current = std::move(*changed);
  }

  if (stop) {
    choices.applying = false;
    if (fixed.callbacks.restoreClipboard) fixed.callbacks.restoreClipboard();
    report(false, *stop);
    refreshText(false);
    return;
  }

  auto completion = [weak = weak_from_this(), issue, replacement, field, caret, span](bool ok) {
    auto engine = weak.lock();
    if (!engine) return;
    engine->choices.applying = false;
    if (engine->fixed.callbacks.restoreClipboard) engine->fixed.callbacks.restoreClipboard();
    engine->emitApplied(issue.id, issue.kind, issue.source, ok, ok ? Code::Patched : Code::PatchMismatch);
    if (ok) {
      const auto delta = static_cast<std::int64_t>(replacement.size()) - (issue.end - issue.start);
      engine->restoreCaret(field, caret, *span, delta);
    }
    engine->refreshText(false);
  };
  verify(field, expected, now() + verifyTimeout, std::move(completion));
}

}  // namespace norv
