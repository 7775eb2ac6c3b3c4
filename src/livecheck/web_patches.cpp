// Fixes for web content: the in-place edit refuses web elements, so the fix is typed in at most three
// patches, each at a selection made and confirmed here, and the whole field is verified afterwards.
// The selection and landing waits block the main thread with short sleeps (the page acts meanwhile,
// the observer's own queue does not); the verification and the guard watch poll through the main loop.
//
// Every patch is pasted through the clipboard, and a page reads the clipboard when it gets to the
// paste, not when the keystroke goes out. So a patch starts only once the previous one landed (its
// text at its own place, the text around it as it was), in the field that still has the focus; and
// the user's clipboard comes back only once the page has shown our last paste landed, or once the
// guard time after its keystroke has passed.
#include <algorithm>
#include <memory>

#include "core/text.h"
#include "livecheck/live_diff.h"
#include "livecheck/norv_live_check.h"
#include "livecheck/text_compare.h"
#include "livecheck/text_geometry.h"
#include "platform/events.h"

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
constexpr const char* PasteLate = "LIVE_CHECK_PASTE_LATE";
}  // namespace Code

}  // namespace

std::u16string NorvLiveCheck::normalized(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c == u'\u00A0' || c == u'\u202F') c = u' ';
  return out;
}

bool NorvLiveCheck::samePageText(std::u16string_view a, std::u16string_view b) {
  return canonicallyEqual(normalized(a), normalized(b));
}

std::optional<std::string> NorvLiveCheck::select(const AXElement& field, const std::u16string& value,
                                                 const NorvTextRange& range, const std::u16string& matching) {
  const std::optional<AXTextMarkerRange> markers =
      fixed.geometry ? fixed.geometry->markerRange(field, value, range) : std::nullopt;
  if (markers && ax().setAttribute(field, "AXSelectedTextMarkerRange", AXValue(*markers)) == AXErr::Success &&
      waitForSelection(field, range, matching))
    return std::nullopt;
  if (ax().setAttribute(field, "AXSelectedTextRange", AXValue(AXRange{range.location, range.length})) !=
      AXErr::Success)
    return std::string(markers ? Code::SelectFailed : Code::NoMarkers);
  if (waitForSelection(field, range, matching)) return std::nullopt;
  return std::string(markers ? Code::SelectMismatch : Code::NoMarkers);
}

bool NorvLiveCheck::waitForSelection(const AXElement& field, const NorvTextRange& range,
                                     const std::u16string& matching) {
  const double deadline = now() + webSelectionWait;
  while (true) {
    // The text alone is not enough: the user may have the same word selected elsewhere, and a page
    // that applies selections late still shows theirs.
    AXValue v;
    if (ax().copyAttribute(field, "AXSelectedText", v) == AXErr::Success)
      if (const std::u16string* s = v.plainString(); s && samePageText(*s, matching))
        if (auto shown = NorvInPlaceEdit::selectedRange(ax(), field);
            shown && shown->location == range.location && shown->length == range.length)
          return true;
    loop().sleep(kBlockingPoll);
    if (now() >= deadline) return false;
  }
}

std::u16string NorvLiveCheck::pageForm(std::u16string_view text) {
  return toNormalForm(normalized(text), NormalForm::D);
}

bool NorvLiveCheck::tookPaste(std::u16string_view before, const NorvTextRange& range, std::u16string_view text,
                              std::u16string_view value) {
  // The patch's text at its own place and the text around it as it was; text that arrived elsewhere
  // meanwhile aside. The patch's text arriving anywhere else is not this paste.
  // A removal leaves a text that the old one also reads as, with an insertion: what still reads as the
  // old text (with text arrived elsewhere) is not the patch.
  std::u16string after(before);
  after.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), text);
  return holdsFix(value, after, {range.location, static_cast<std::int64_t>(text.size())}) &&
         !holdsFix(value, before, range);
}

const char* NorvLiveCheck::unlandedCode(const std::optional<std::u16string>& value, std::u16string_view before,
                                        const NorvTextRange& range) {
  if (!value || samePageText(*value, before)) return Code::PasteNoEffect;
  // The text around the patch's place as it was: the page put something else there (corrected the
  // paste, say, or showed only its first stage). Otherwise someone else wrote into the field.
  const std::u16string shown = pageForm(*value);
  const std::u16string head = pageForm(before.substr(0, static_cast<std::size_t>(range.location)));
  const std::u16string tail = pageForm(before.substr(static_cast<std::size_t>(range.end())));
  const bool around = shown.size() >= head.size() + tail.size() && shown.starts_with(head) && shown.ends_with(tail);
  return around ? Code::PatchMismatch : Code::TextMoved;
}

std::optional<std::u16string> NorvLiveCheck::waitForPatch(const AXElement& field, const std::u16string& before,
                                                          const NorvTextRange& range, const std::u16string& text,
                                                          double sentAt) {
  const auto at = static_cast<std::size_t>(range.location), length = static_cast<std::size_t>(range.length);
  std::u16string staged = before;
  staged.erase(at, length);
  double deadline = sentAt + pasteGuard;
  bool stagedSeen = false;
  while (true) {
    loop().sleep(kBlockingPoll);
    const std::optional<std::u16string> shown = NorvInPlaceEdit::value(ax(), field);
    if (shown && tookPaste(before, range, text, *shown)) return shown;
    // The selection removed and the text not yet shown: the page has read the clipboard and is still
    // pasting, however long it takes to show.
    if (shown && !stagedSeen && !text.empty() && samePageText(*shown, staged)) {
      stagedSeen = true;
      deadline = std::max(deadline, now() + pasteGuard);
    }
    // Keys the user types go to the selection or wherever the user put the caret: the fix stops.
    if (userTypedSince(sentAt) || now() >= deadline) return std::nullopt;
  }
}

bool NorvLiveCheck::userTypedSince(double seconds) {
  // Our own keystrokes count in the combined session state too: a later key down is the user's.
  EventServices* events = fixed.deps.platform.events;
  return events && events->secondsSinceLastEvent(EventType::KeyDown) < now() - seconds;
}

bool NorvLiveCheck::userActedSince(double seconds) {
  EventServices* events = fixed.deps.platform.events;
  if (!events) return false;
  for (const std::uint32_t type :
       {EventType::KeyDown, EventType::LeftMouseDown, EventType::RightMouseDown, EventType::OtherMouseDown})
    if (events->secondsSinceLastEvent(type) < now() - seconds) return true;
  return false;
}

bool NorvLiveCheck::holdsFix(std::u16string_view value, std::u16string_view expected, const NorvTextRange& fixed) {
  const std::u16string shown = pageForm(value), wanted = pageForm(expected);
  if (shown == wanted) return true;
  if (shown.size() <= wanted.size()) return false;
  // Text that arrived elsewhere meanwhile leaves the fix whole: `wanted` with one insertion that can be
  // read as standing away from the fixed stretch, not touching it ("meetmeet" is the word pasted twice,
  // wherever the second one is counted).
  const std::size_t from = pageForm(expected.substr(0, static_cast<std::size_t>(fixed.location))).size();
  const std::size_t to =
      from + pageForm(expected.substr(static_cast<std::size_t>(fixed.location), static_cast<std::size_t>(fixed.length))).size();
  const std::size_t prefix = livecheck::commonPrefix(shown, wanted);
  const std::size_t suffix = livecheck::commonSuffix(shown, wanted, 0);
  // The insertion may stand at any place from wanted.size() - suffix to prefix.
  const std::size_t earliest = wanted.size() - suffix;
  return earliest <= prefix && (earliest < from || prefix > to);
}

void NorvLiveCheck::verify(const AXElement& field, const std::u16string& expected, const NorvTextRange& fixedRange,
                           double deadline, std::function<void(bool)> completion) {
  if (auto v = NorvInPlaceEdit::value(ax(), field); v && holdsFix(*v, expected, fixedRange)) {
    completion(true);
    return;
  }
  if (now() >= deadline) {
    completion(false);
    return;
  }
  loop().postDelayed(verifyPoll, [weak = weak_from_this(), field, expected, fixedRange, deadline,
                                  completion = std::move(completion)]() mutable {
    if (auto self = weak.lock()) self->verify(field, expected, fixedRange, deadline, std::move(completion));
  });
}

void NorvLiveCheck::watchLatePaste(const AXElement& field, const std::u16string& before, const NorvTextRange& range,
                                   const std::u16string& text, double deadline, std::function<void(bool)> completion) {
  if (auto v = NorvInPlaceEdit::value(ax(), field); v && tookPaste(before, range, text, *v)) {
    completion(true);
    return;
  }
  if (now() >= deadline) {
    completion(false);
    return;
  }
  loop().postDelayed(verifyPoll, [weak = weak_from_this(), field, before, range, text, deadline,
                                  completion = std::move(completion)]() mutable {
    if (auto self = weak.lock()) self->watchLatePaste(field, before, range, text, deadline, std::move(completion));
  });
}

namespace {

// Where `offset` of `from` stands in `to`, the text after one change: before the change it stays,
// after it (or at an insertion) it is counted from the end, inside it it goes to the change's end.
std::int64_t movedWith(std::u16string_view from, std::u16string_view to, std::int64_t offset) {
  const std::size_t prefix = livecheck::commonPrefix(from, to);
  const std::size_t suffix = livecheck::commonSuffix(from, to, prefix);
  const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(from.size())));
  // Text that arrived at the offset goes before it, as it does for the caret of the page.
  if (at >= from.size() - suffix) return static_cast<std::int64_t>(to.size() - (from.size() - at));
  if (at <= prefix) return static_cast<std::int64_t>(at);
  return static_cast<std::int64_t>(to.size() - suffix);
}

AXRange rangeMovedWith(std::u16string_view from, std::u16string_view to, const AXRange& range) {
  const std::int64_t start = movedWith(from, to, range.location);
  const std::int64_t end = movedWith(from, to, range.location + range.length);
  return {start, std::max<std::int64_t>(0, end - start)};
}

}  // namespace

std::int64_t NorvLiveCheck::placeAfterFix(const std::u16string& before, const std::u16string& expected,
                                          const std::u16string& shown, std::int64_t location) {
  // The text from the caret on is the fix's to leave alone: when the page shows it whole at the end,
  // the caret stands before it (text that arrived at or before the caret included).
  const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(location, 0, static_cast<std::int64_t>(before.size())));
  const std::u16string_view tail = std::u16string_view(before).substr(at);
  const auto fromEnd = static_cast<std::int64_t>(shown.size()) - static_cast<std::int64_t>(tail.size());
  if (std::u16string_view(shown).ends_with(tail)) return fromEnd;
  // Text arrived after the caret: the caret stands after the fixed text up to it, in whatever form
  // the page stores it (the last such place, so that no combining mark is cut off).
  const std::size_t inExpected = at + expected.size() - before.size();
  const std::u16string want = pageForm(std::u16string_view(expected).substr(0, std::min(inExpected, expected.size())));
  std::size_t lo = 0, hi = shown.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (pageForm(std::u16string_view(shown).substr(0, mid)).size() < want.size()) lo = mid + 1;
    else hi = mid;
  }
  std::optional<std::size_t> found;
  for (std::size_t x = lo; x <= shown.size(); ++x) {
    const std::u16string form = pageForm(std::u16string_view(shown).substr(0, x));
    if (form.size() != want.size()) break;
    if (form == want) found = x;
  }
  return found ? static_cast<std::int64_t>(*found) : std::max<std::int64_t>(0, fromEnd);
}

std::optional<AXRange> NorvLiveCheck::restoreCaret(const AXElement& field, const std::optional<AXRange>& caret,
                                                   const std::optional<PatchSpan>& span, const std::u16string& before,
                                                   const std::u16string& expected) {
  if (!held.field || !sameElement(held.field, field)) return std::nullopt;
  if (!caret || !span) return std::nullopt;
  std::int64_t location = caret->location;
  if (location < span->end) {
    // A caret that touched the patched text stays where the patching left the selection.
    if (span->start < caret->location + caret->length) return std::nullopt;
  } else {
    const auto shown = NorvInPlaceEdit::value(ax(), field);
    if (!shown) return std::nullopt;
    location = placeAfterFix(before, expected, *shown, location);
  }
  const AXRange put{location, caret->length};
  ax().setAttribute(field, "AXSelectedTextRange", AXValue(put));
  return put;
}

std::optional<AXRange> NorvLiveCheck::restoreUserSelection(const AXElement& field, const std::u16string& before,
                                                           const AXRange& caret) {
  if (!held.field || !sameElement(held.field, field)) return std::nullopt;
  const auto shown = NorvInPlaceEdit::value(ax(), field);
  if (!shown) return std::nullopt;
  const AXRange put = rangeMovedWith(before, *shown, caret);
  ax().setAttribute(field, "AXSelectedTextRange", AXValue(put));
  return put;
}

void NorvLiveCheck::keepSelection(const AXElement& field, const std::optional<AXRange>& kept,
                                  const std::vector<AXRange>& asked, double ownKeysUntil, double deadline) {
  if (!kept || asked.empty()) return;
  // The text the kept selection was set in: text that arrives later moves it.
  const std::u16string text = NorvInPlaceEdit::value(ax(), field).value_or(std::u16string());
  auto poll = [weak = weak_from_this(), field, asked, kept = *kept, text, ownKeysUntil, deadline](auto& self) -> void {
    auto engine = weak.lock();
    // A new fix, the user's own action or the end of the guard time ends the watch.
    if (!engine || engine->choices.applying || engine->now() >= deadline || engine->userActedSince(ownKeysUntil) ||
        !engine->held.field || !sameElement(engine->held.field, field))
      return;
    // A selection we set that the page applies only now goes back to the one we left, moved with the
    // text that changed since (the page may apply even that one late).
    if (auto shown = NorvInPlaceEdit::selectedRange(engine->ax(), field);
        shown && (*shown == kept || std::find(asked.begin(), asked.end(), *shown) != asked.end())) {
      const auto now = NorvInPlaceEdit::value(engine->ax(), field);
      const AXRange put = now ? rangeMovedWith(text, *now, kept) : kept;
      if (!(*shown == put)) engine->ax().setAttribute(field, "AXSelectedTextRange", AXValue(put));
    }
    engine->loop().postDelayed(verifyPoll, [self] { self(self); });
  };
  loop().postDelayed(verifyPoll, [poll] { poll(poll); });
}

bool NorvLiveCheck::fieldHasFocus(const AXElement& field) {
  if (auto focused = boolAttribute(field, "AXFocused")) return *focused;
  // Its own flag unreadable: the page's focused element says, and when that cannot be read either,
  // the focus is not known to be there.
  AXValue v;
  if (ax().copyAttribute(ax().application(attachment.observedPID), "AXFocusedUIElement", v) != AXErr::Success)
    return false;
  const AXElement element = v.element();
  if (!element) return false;
  if (sameElement(element, field)) return true;
  const AXElement root = editableRoot(element);
  return root && sameElement(root, field);
}

void NorvLiveCheck::applyByPatching(const AXElement& field, const NorvLiveIssue& issue,
                                    const std::u16string& replacement,
                                    const std::optional<std::vector<NorvTextEdit>>& edits) {
  auto self = shared_from_this();  // the run blocks on the main thread; keep the engine for its length
  auto report = [&](bool ok, const std::string& code) { emitApplied(issue.id, issue.kind, issue.source, ok, code); };
  // Only the observed application may receive what the run types, and only into the held field.
  auto observedInFront = [&] {
    auto* workspace = fixed.deps.platform.workspace;
    auto front = workspace ? workspace->frontmostApplication() : std::nullopt;
    return front && attachment.observedPID != 0 && front->pid == attachment.observedPID;
  };
  // The front application is asked last, with nothing slow between it and the keystroke that follows:
  // a focus read may take long, and another application may come to the front meanwhile.
  auto stillFocused = [&] { return fieldHasFocus(field) && observedInFront(); };
  double ownKeysUntil = now();
  auto userActed = [&] { return userActedSince(ownKeysUntil); };

  if (!stillFocused()) {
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
  if (!inside || !canonicallyEqual(issueText(), issue.original)) {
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
  // The last paste went out and never showed at its place: the page may still take it. Until it does,
  // or its guard time has passed, our text stays on the clipboard.
  std::optional<double> unseenPasteAt;
  std::pair<NorvTextRange, std::u16string> lastPatch;
  std::vector<AXRange> asked;  // every selection set, which a slow page may still apply
  // Patches run from the end of the issue to its start, so each one's range is still in the offsets
  // of the text before the fix.
  for (const NorvTextEdit& patch : patches) {
    // A patch the page stores as the text already there is not sent: nothing would show its landing,
    // and the page could paste whatever the clipboard holds by then.
    if (samePageText(std::u16string_view(issue.original)
                         .substr(static_cast<std::size_t>(patch.start), static_cast<std::size_t>(patch.end - patch.start)),
                     patch.text))
      continue;
    if (!stillFocused()) {
      stop = Code::NotFocused;
      break;
    }
    // Once the user has acted, the selection is theirs.
    if (userActed()) {
      stop = Code::TextMoved;
      break;
    }
    // The field must show what the last patch left; anything else was written by someone else.
    const std::optional<std::u16string> shown = NorvInPlaceEdit::value(ax(), field);
    if (!shown || !samePageText(*shown, current)) {
      stop = Code::TextMoved;
      break;
    }
    current = *shown;
    const NorvTextRange range{issue.start + patch.start, patch.end - patch.start};
    const std::u16string_view meant = std::u16string_view(issue.original).substr(
        static_cast<std::size_t>(patch.start), static_cast<std::size_t>(patch.end - patch.start));
    if (range.end() > static_cast<std::int64_t>(current.size()) ||
        !samePageText(std::u16string_view(current).substr(static_cast<std::size_t>(range.location),
                                                           static_cast<std::size_t>(range.length)),
                      meant)) {
      stop = Code::TextMoved;
      break;
    }
    asked.push_back(AXRange{range.location, range.length});
    if (auto code = select(field, current, range, std::u16string(meant))) {
      stop = std::move(code);
      break;
    }
    if (auto selected = NorvInPlaceEdit::selectedRange(ax(), field)) {
      if (*span) (*span)->start = selected->location;
      else *span = PatchSpan{selected->location, selected->location + selected->length};
    }
    // The waits above let the desktop move on: another application or field may have the focus, or
    // the user may be typing over the selection.
    if (!stillFocused()) {
      stop = Code::NotFocused;
      break;
    }
    if (userActed()) {
      stop = Code::TextMoved;
      break;
    }
    if (fixed.callbacks.insert) fixed.callbacks.insert(patch.text, attachment.observedPID);
    lastPatch = {range, patch.text};
    const double sentAt = now();
    ownKeysUntil = sentAt;
    auto landed = waitForPatch(field, current, range, patch.text, sentAt);
    if (!landed) {
      unseenPasteAt = sentAt;
      if (userActed()) {
        stop = Code::TextMoved;
      } else if (!stillFocused()) {
        stop = Code::NotFocused;
      } else {
        stop = unlandedCode(NorvInPlaceEdit::value(ax(), field), current, range);
      }
      break;
    }
    // Text that arrived meanwhile away from the patches is the user's to keep; the next patch's checks
    // stop the fix if it moved their text. Keys typed are another matter: they go to our selection.
    current = std::move(*landed);
    if (userActed()) {
      stop = Code::TextMoved;
      break;
    }
  }

  if (stop) {
    auto finish = [weak = weak_from_this(), issue, replacement, field, expected, before = *value, caret, span, asked,
                   ownKeysUntil, stop = *stop](bool late) {
      auto engine = weak.lock();
      if (!engine) return;
      engine->choices.applying = false;
      if (engine->fixed.callbacks.restoreClipboard) engine->fixed.callbacks.restoreClipboard();
      const auto now = NorvInPlaceEdit::value(engine->ax(), field);
      const bool done = late && now && holdsFix(*now, expected, {issue.start, static_cast<std::int64_t>(replacement.size())});
      engine->emitApplied(issue.id, issue.kind, issue.source, done, done ? Code::Patched : late ? Code::PasteLate : stop);
      // Once the user has acted, the caret is theirs. Otherwise a fix that landed late puts it where
      // a fix does, and a failed one gives the user their selection back, not our selection of the
      // issue's text.
      if (caret && now && !engine->userActedSince(ownKeysUntil)) {
        const auto put = done ? engine->restoreCaret(field, caret, *span, before, expected)
                              : engine->restoreUserSelection(field, before, *caret);
        engine->keepSelection(field, put, asked, ownKeysUntil, engine->now() + pasteGuard);
      }
      engine->refreshText(false);
    };
    // A paste that never showed may still be on its way: our text stays on the clipboard for the rest
    // of its guard time, and a late landing is reported.
    if (unseenPasteAt)
      watchLatePaste(field, current, lastPatch.first, lastPatch.second, *unseenPasteAt + pasteGuard, std::move(finish));
    else finish(false);
    return;
  }

  auto completion = [weak = weak_from_this(), issue, field, caret, span, before = *value, expected, asked,
                     ownKeysUntil](bool ok) {
    auto engine = weak.lock();
    if (!engine) return;
    engine->choices.applying = false;
    if (engine->fixed.callbacks.restoreClipboard) engine->fixed.callbacks.restoreClipboard();
    engine->emitApplied(issue.id, issue.kind, issue.source, ok, ok ? Code::Patched : Code::PatchMismatch);
    // Unless the user has acted: a fix that holds puts the caret where a fix does, one that does not
    // gives the user their selection back.
    if (caret && !engine->userActedSince(ownKeysUntil)) {
      const auto put = ok ? engine->restoreCaret(field, caret, *span, before, expected)
                          : engine->restoreUserSelection(field, before, *caret);
      engine->keepSelection(field, put, asked, ownKeysUntil, engine->now() + pasteGuard);
    }
    engine->refreshText(false);
  };
  verify(field, expected, {issue.start, static_cast<std::int64_t>(replacement.size())}, now() + verifyTimeout,
         std::move(completion));
}

}  // namespace norv
