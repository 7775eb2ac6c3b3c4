// Fixes for web content: the in-place edit refuses web elements, so the fix is typed in at most three
// patches, each at a selection made and confirmed here, and the whole field is verified afterwards.
// A fix is a run of main-loop items: each makes its own Accessibility calls and schedules the next
// read, so the observer answers the host and resumes its tap while the page takes its time.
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

constexpr double kPoll = 0.01;  // the selection and the landing are read again every 10 ms
// The select step's answer when the process is stopping: the run ends without a report.
constexpr const char* kStopping = "stopping";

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
  return changedTo(value, before, after, {range.location, static_cast<std::int64_t>(text.size())});
}

bool NorvLiveCheck::readsAsWithInsertion(std::u16string_view value, std::u16string_view text) {
  const std::u16string shown = pageForm(value), old = pageForm(text);
  return shown == old || livecheck::insertionPlaces(shown, old).has_value();
}

bool NorvLiveCheck::changedTo(std::u16string_view value, std::u16string_view before, std::u16string_view after,
                              const NorvTextRange& changed) {
  // A word inserted at an edge also reads as the old text with it arrived beside: the exact text decides.
  if (pageForm(value) == pageForm(after)) return true;
  // The old text with one insertion anywhere, also one that touches the changed range (and so may read
  // as standing apart from the new text too), is still the old text.
  return holdsFix(value, after, changed) && !readsAsWithInsertion(value, before);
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

bool NorvLiveCheck::userActedSince(double seconds, std::optional<double> clicksSince) {
  EventServices* events = fixed.deps.platform.events;
  if (!events) return false;
  if (events->secondsSinceLastEvent(EventType::KeyDown) < now() - seconds) return true;
  const double clicks = clicksSince.value_or(seconds);
  for (const std::uint32_t type : {EventType::LeftMouseDown, EventType::RightMouseDown, EventType::OtherMouseDown})
    if (events->secondsSinceLastEvent(type) < now() - clicks) return true;
  return false;
}

void NorvLiveCheck::giveUpPaste() {
  if (fixed.callbacks.withdrawPaste) fixed.callbacks.withdrawPaste();
}

bool NorvLiveCheck::holdsFix(std::u16string_view value, std::u16string_view expected, const NorvTextRange& fixed) {
  const std::u16string shown = pageForm(value), wanted = pageForm(expected);
  if (shown == wanted) return true;
  // Text that arrived elsewhere meanwhile leaves the fix whole.
  const std::size_t from = pageForm(expected.substr(0, static_cast<std::size_t>(fixed.location))).size();
  const std::size_t to =
      from + pageForm(expected.substr(static_cast<std::size_t>(fixed.location), static_cast<std::size_t>(fixed.length))).size();
  return livecheck::insertionAway(shown, wanted, from, to).has_value();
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

}  // namespace

AXRange NorvLiveCheck::rangeMovedWith(std::u16string_view from, std::u16string_view to, const AXRange& range) {
  const std::int64_t start = movedWith(from, to, range.location);
  const std::int64_t end = movedWith(from, to, range.location + range.length);
  return {start, std::max<std::int64_t>(0, end - start)};
}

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

std::optional<NorvLiveCheck::KeptSelection> NorvLiveCheck::restoreCaret(const AXElement& field, const std::optional<AXRange>& caret,
                                                   const std::optional<PatchSpan>& span, const std::u16string& before,
                                                   const std::u16string& expected, std::optional<double> ownKeysUntil) {
  if (!held.field || !sameElement(held.field, field)) return std::nullopt;
  if (!caret || !span) return std::nullopt;
  std::int64_t location = caret->location;
  std::optional<std::u16string> shown;
  if (location < span->end) {
    // A caret that touched the patched text stays where the patching left the selection.
    if (span->start < caret->location + caret->length) return std::nullopt;
  } else {
    shown = NorvInPlaceEdit::value(ax(), field);
    if (!shown) return std::nullopt;
    location = placeAfterFix(before, expected, *shown, location);
  }
  const AXRange put{location, caret->length};
  auto over = NorvInPlaceEdit::selectedRange(ax(), field);
  // The reads above take time: the user may have acted meanwhile.
  if (!maySelect(ownKeysUntil)) return std::nullopt;
  ax().setAttribute(field, "AXSelectedTextRange", AXValue(put));
  return KeptSelection{put, std::move(shown), over};
}

std::optional<NorvLiveCheck::KeptSelection> NorvLiveCheck::restoreUserSelection(const AXElement& field,
                                                                                const std::u16string& before,
                                                                                const AXRange& caret,
                                                                                std::optional<double> ownKeysUntil) {
  if (!held.field || !sameElement(held.field, field)) return std::nullopt;
  auto shown = NorvInPlaceEdit::value(ax(), field);
  if (!shown) return std::nullopt;
  const AXRange put = rangeMovedWith(before, *shown, caret);
  auto over = NorvInPlaceEdit::selectedRange(ax(), field);
  if (!maySelect(ownKeysUntil)) return std::nullopt;
  ax().setAttribute(field, "AXSelectedTextRange", AXValue(put));
  return KeptSelection{put, std::move(shown), over};
}

void NorvLiveCheck::keepSelection(const AXElement& field, const std::optional<KeptSelection>& keep,
                                  const std::vector<AXRange>& asked, double ownKeysUntil, double deadline) {
  if (!keep || asked.empty()) return;
  const AXRange kept = keep->range;
  // The text the kept selection was placed in (text may have arrived since it was read): text that
  // arrives later moves it.
  const std::u16string text = keep->text ? *keep->text : NorvInPlaceEdit::value(ax(), field).value_or(std::u16string());
  // The put-back written last and not yet seen applied: a slow page would apply every copy of it
  // later, each moving the caret again, so it is not written again until the page shows it. A field
  // that still shows the selection the put-back asks for, ours not applied yet, has not shown it: it
  // has once it showed another one first (when it was written, or one of ours since, which the page
  // applies before the put-back written after it), or once it shows it where text that changed since
  // it was written would have moved the selection shown then (a poll held up by a long item of the
  // main loop may miss ours).
  struct PutBack {
    std::optional<AXRange> unshown;
    bool sawOurs = false;
    std::u16string in;  // the text it was placed in
  };
  auto putBack = std::make_shared<PutBack>(PutBack{kept, keep->over && !(*keep->over == kept), text});
  auto poll = [weak = weak_from_this(), field, asked, kept, text, ownKeysUntil, deadline,
               putBack](auto& self) -> void {
    auto engine = weak.lock();
    // A new fix, the user's own action or the end of the guard time ends the watch.
    if (!engine || engine->choices.applying || engine->now() >= deadline || !engine->maySelect(ownKeysUntil) ||
        !engine->held.field || !sameElement(engine->held.field, field))
      return;
    // A selection we set that the page applies only now goes back to the one we left, moved with the
    // text that changed since (the page may apply even that one late).
    const auto shown = NorvInPlaceEdit::selectedRange(engine->ax(), field);
    const bool ours = shown && std::find(asked.begin(), asked.end(), *shown) != asked.end();
    std::optional<std::optional<std::u16string>> read;  // the field's text, read after the selection
    auto now = [&]() -> const std::optional<std::u16string>& {
      if (!read) read = NorvInPlaceEdit::value(engine->ax(), field);
      return *read;
    };
    if (shown && putBack->unshown) {
      const AXRange& unshown = *putBack->unshown;
      if (ours && !(unshown == *shown)) putBack->sawOurs = true;
      else if (unshown == *shown &&
               (putBack->sawOurs || (now() && !(rangeMovedWith(putBack->in, *now(), unshown) == unshown))))
        putBack->unshown.reset();
    }
    if (shown && !putBack->unshown && (*shown == kept || ours)) {
      const AXRange put = now() ? rangeMovedWith(text, *now(), kept) : kept;
      // The reads take time: the user may have acted meanwhile.
      if (!(*shown == put) && engine->maySelect(ownKeysUntil) &&
          engine->ax().setAttribute(field, "AXSelectedTextRange", AXValue(put)) == AXErr::Success)
        *putBack = PutBack{put, true, now().value_or(text)};
    }
    engine->loop().postDelayed(verifyPoll, [self] { self(self); });
  };
  loop().postDelayed(verifyPoll, [poll] { poll(poll); });
}

bool NorvLiveCheck::fieldHasFocus(const AXElement& field, std::int32_t pid) {
  if (auto focused = boolAttribute(field, "AXFocused")) return *focused;
  // Its own flag unreadable: the page's focused element says, and when that cannot be read either,
  // the focus is not known to be there.
  AXValue v;
  if (ax().copyAttribute(ax().application(pid ? pid : attachment.observedPID), "AXFocusedUIElement", v) !=
      AXErr::Success)
    return false;
  const AXElement element = v.element();
  if (!element) return false;
  if (sameElement(element, field)) return true;
  const AXElement root = editableRoot(element);
  return root && sameElement(root, field);
}

bool NorvLiveCheck::maySelect(std::optional<double> ownKeysUntil) {
  return !stopping() && !(ownKeysUntil && userActedSince(*ownKeysUntil));
}

bool NorvLiveCheck::stopping() const { return fixed.callbacks.stopping && fixed.callbacks.stopping(); }

bool NorvLiveCheck::mayTypeInto(const AXElement& field, std::int32_t pid) {
  // The front application is asked last, with nothing slow between it and the keystroke that follows:
  // a focus read may take long, and another application may come to the front meanwhile.
  return pid != 0 && fieldHasFocus(field, pid) && inFront(pid);
}

bool NorvLiveCheck::inFront(std::int32_t pid) {
  auto* workspace = fixed.deps.platform.workspace;
  auto front = workspace ? workspace->frontmostApplication() : std::nullopt;
  return front && front->pid == pid;
}

bool NorvLiveCheck::selectionLeft(const AXElement& field, std::u16string_view before, const AXRange& range,
                                  std::u16string_view text, std::optional<AXRange>* read) {
  // Read first: a paste that lands after this read shows in the value read next.
  const auto selected = NorvInPlaceEdit::selectedRange(ax(), field);
  if (read) *read = selected;
  if (!selected || *selected == range) return false;
  const auto shown = NorvInPlaceEdit::value(ax(), field);
  if (!shown) return false;
  const AXRange moved = rangeMovedWith(before, *shown, range);
  // Only while the field shows nothing of the paste: the range, moved with text that arrived before
  // it, still holds its text. Otherwise the landing checks decide.
  if (moved.location + moved.length > static_cast<std::int64_t>(shown->size()) ||
      !samePageText(std::u16string_view(*shown).substr(static_cast<std::size_t>(moved.location),
                                                        static_cast<std::size_t>(moved.length)),
                    text))
    return false;
  // The field shows none of the paste, so a caret where the range starts is not the one its first stage
  // leaves: the range's text would be gone.
  return !(*selected == moved);
}

bool NorvLiveCheck::selectionShown(const AXElement& field, const NorvTextRange& range, const std::u16string& matching) {
  // The text alone is not enough: the user may have the same word selected elsewhere, and a page
  // that applies selections late still shows theirs.
  AXValue v;
  if (ax().copyAttribute(field, "AXSelectedText", v) != AXErr::Success) return false;
  const std::u16string* s = v.plainString();
  if (!s || !samePageText(*s, matching)) return false;
  auto shown = NorvInPlaceEdit::selectedRange(ax(), field);
  return shown && shown->location == range.location && shown->length == range.length;
}

void NorvLiveCheck::select(const AXElement& field, const std::u16string& value, const NorvTextRange& range,
                           const std::u16string& matching, std::function<std::optional<std::string>()> halt,
                           std::function<void(std::optional<std::string>)> done) {
  const std::optional<AXTextMarkerRange> markers =
      fixed.geometry ? fixed.geometry->markerRange(field, value, range) : std::nullopt;
  const bool hasMarkers = markers.has_value();
  // The plain range, when the marker range could not be set or did not show in time.
  auto plain = [weak = weak_from_this(), field, range, matching, hasMarkers, halt, done]() {
    auto self = weak.lock();
    if (!self) return;
    if (halt)
      if (auto code = halt()) return done(code);
    if (self->ax().setAttribute(field, "AXSelectedTextRange", AXValue(AXRange{range.location, range.length})) !=
        AXErr::Success)
      return done(std::string(hasMarkers ? Code::SelectFailed : Code::NoMarkers));
    self->awaitSelection(field, range, matching, self->now() + webSelectionWait, [done, hasMarkers](bool shown) {
      done(shown ? std::nullopt : std::optional<std::string>(hasMarkers ? Code::SelectMismatch : Code::NoMarkers));
    });
  };
  // The marker range takes reads of its own: the user may have acted meanwhile.
  if (halt)
    if (auto code = halt()) return done(code);
  if (markers && ax().setAttribute(field, "AXSelectedTextMarkerRange", AXValue(*markers)) == AXErr::Success) {
    awaitSelection(field, range, matching, now() + webSelectionWait, [done, plain](bool shown) {
      if (shown) done(std::nullopt);
      else plain();
    });
    return;
  }
  plain();
}

void NorvLiveCheck::awaitSelection(const AXElement& field, const NorvTextRange& range, const std::u16string& matching,
                                   double deadline, std::function<void(bool)> done) {
  if (selectionShown(field, range, matching)) return done(true);
  loop().postDelayed(kPoll, [weak = weak_from_this(), field, range, matching, deadline, done = std::move(done)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    if (self->now() >= deadline || self->stopping()) return done(false);
    self->awaitSelection(field, range, matching, deadline, std::move(done));
  });
}

void NorvLiveCheck::applyByPatching(const AXElement& field, const NorvLiveIssue& issue,
                                    const std::u16string& replacement,
                                    const std::optional<std::vector<NorvTextEdit>>& edits) {
  // The process is stopping: nothing more is typed or selected, and the host asked for no answer.
  if (stopping()) return;
  // The reads below take time: a signal may come meanwhile, and a key or click from now on is the
  // user acting during the fix.
  const double started = now();
  auto report = [&](const std::string& code) {
    if (!stopping()) emitApplied(issue.id, issue.kind, issue.source, false, code);
  };
  // Only the observed application may receive what the run types, and only into the held field.
  if (!mayTypeInto(field, attachment.observedPID)) return report(Code::NotFocused);
  const std::optional<AXRange> caret = NorvInPlaceEdit::selectedRange(ax(), field);
  const std::optional<std::u16string> value = NorvInPlaceEdit::value(ax(), field);
  if (!value) return report(Code::Unreadable);
  const auto size = static_cast<std::int64_t>(value->size());
  const bool inside = issue.start >= 0 && issue.start <= issue.end && issue.end <= size;
  if (!inside || !canonicallyEqual(std::u16string_view(*value).substr(static_cast<std::size_t>(issue.start),
                                                                      static_cast<std::size_t>(issue.end - issue.start)),
                                   issue.original)) {
    report(Code::TextMoved);
    refreshText(false);
    return;
  }

  auto run = std::make_shared<PatchRun>();
  run->field = field;
  run->pid = attachment.observedPID;
  run->issue = issue;
  run->replacement = replacement;
  run->before = *value;
  run->expected = *value;
  run->expected.replace(static_cast<std::size_t>(issue.start), static_cast<std::size_t>(issue.end - issue.start),
                        replacement);
  run->caret = caret;
  const std::vector<NorvTextEdit> wordEdits = edits ? *edits : NorvLiveDiff::edits(issue.original, replacement);
  run->patches = NorvLiveDiff::patches(issue.original, replacement, wordEdits);
  run->current = *value;
  run->ownKeysUntil = started;
  choices.applying = true;
  choices.patchRun = run;
  patchNext(run);
}

void NorvLiveCheck::patchNext(const std::shared_ptr<PatchRun>& run) {
  const NorvLiveIssue& issue = run->issue;
  // A patch the page stores as the text already there is not sent: nothing would show its landing,
  // and the page could paste whatever the clipboard holds by then.
  auto original = [&](const NorvTextEdit& patch) {
    return std::u16string_view(issue.original)
        .substr(static_cast<std::size_t>(patch.start), static_cast<std::size_t>(patch.end - patch.start));
  };
  while (run->next < run->patches.size() &&
         samePageText(original(run->patches[run->next]), run->patches[run->next].text))
    ++run->next;
  if (stopping()) return endOnSignal(run);
  // Patches run from the end of the issue to its start, so each one's range is still in the offsets
  // of the text before the fix.
  if (run->next == run->patches.size()) return verifyPatches(run, now() + verifyTimeout);
  const NorvTextEdit& patch = run->patches[run->next];
  const AXElement& field = run->field;
  if (!mayTypeInto(field, run->pid)) return stopPatching(run, Code::NotFocused);
  // Once the user has acted, the selection is theirs.
  if (userActedSince(run->ownKeysUntil)) return stopPatching(run, Code::TextMoved);
  // The field must show what the last patch left; anything else was written by someone else.
  const std::optional<std::u16string> shown = NorvInPlaceEdit::value(ax(), field);
  if (!shown || !samePageText(*shown, run->current)) return stopPatching(run, Code::TextMoved);
  run->current = *shown;
  const NorvTextRange range{issue.start + patch.start, patch.end - patch.start};
  const std::u16string meant(original(patch));
  if (range.end() > static_cast<std::int64_t>(run->current.size()) ||
      !samePageText(std::u16string_view(run->current)
                        .substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length)),
                    meant))
    return stopPatching(run, Code::TextMoved);
  run->range = range;
  run->text = patch.text;
  run->asked.push_back(AXRange{range.location, range.length});
  std::weak_ptr<NorvLiveCheck> weak = weak_from_this();
  // Between the marker range and the plain one the user may have acted, or a signal come.
  auto halt = [weak, run]() -> std::optional<std::string> {
    auto self = weak.lock();
    if (!self || self->stopping()) return std::string(kStopping);
    if (self->userActedSince(run->ownKeysUntil)) return std::string(Code::TextMoved);
    return std::nullopt;
  };
  select(field, run->current, range, meant, halt, [weak, run](std::optional<std::string> code) {
    auto self = weak.lock();
    if (!self || self->choices.patchRun != run) return;
    if (code == kStopping) return self->endOnSignal(run);
    if (code) return self->stopPatching(run, *code);
    self->pastePatch(run);
  });
}

void NorvLiveCheck::pastePatch(const std::shared_ptr<PatchRun>& run) {
  const AXElement& field = run->field;
  // The waits above let the desktop move on: another application or field may have the focus, or
  // the user may be typing over the selection.
  if (!fieldHasFocus(field, run->pid)) return stopPatching(run, Code::NotFocused);
  // The caret may move with no key or click the tap sees (another program, dictation, a page script):
  // the keystroke goes only to the range just selected (moved with text that arrived before it).
  std::optional<AXRange> selected;
  if (selectionLeft(field, run->current, {run->range.location, run->range.length}, patchedText(*run), &selected)) {
    run->caretMoved = true;
    return stopPatching(run, Code::TextMoved);
  }
  if (selected) {
    if (run->span) run->span->start = selected->location;
    else run->span = PatchSpan{selected->location, selected->location + selected->length};
  }
  if (!inFront(run->pid)) return stopPatching(run, Code::NotFocused);
  if (userActedSince(run->ownKeysUntil)) return stopPatching(run, Code::TextMoved);
  if (stopping()) return endOnSignal(run);
  if (fixed.callbacks.insert) fixed.callbacks.insert(run->text, run->pid);
  run->sentAt = now();
  run->ownKeysUntil = run->sentAt;
  run->deadline = run->sentAt + pasteGuard;
  run->stagedSeen = false;
  run->pasteOut = true;
  run->staged = run->current;
  run->staged.erase(static_cast<std::size_t>(run->range.location), static_cast<std::size_t>(run->range.length));
  schedulePatchRead(run);
}

void NorvLiveCheck::schedulePatchRead(const std::shared_ptr<PatchRun>& run) {
  loop().postDelayed(kPoll, [weak = weak_from_this(), run] {
    auto self = weak.lock();
    if (self && self->choices.patchRun == run) self->readPatch(run);
  });
}

void NorvLiveCheck::readPatch(const std::shared_ptr<PatchRun>& run) {
  const AXElement& field = run->field;
  const std::optional<std::u16string> shown = NorvInPlaceEdit::value(ax(), field);
  if (shown && tookPaste(run->current, run->range, run->text, *shown)) {
    run->pasteOut = false;
    if (stopping()) return endOnSignal(run);
    // Text that arrived meanwhile away from the patches is the user's to keep; the next patch's checks
    // stop the fix if it moved their text. Keys typed are another matter: they go to our selection.
    run->current = *shown;
    ++run->next;
    if (userActedSince(run->ownKeysUntil)) return stopPatching(run, Code::TextMoved);
    // The next patch in an item of its own: the host's commands queued meanwhile come first.
    loop().post([weak = weak_from_this(), run] {
      auto self = weak.lock();
      if (self && self->choices.patchRun == run) self->patchNext(run);
    });
    return;
  }
  // The selection removed and the text not yet shown: the page has read the clipboard and is still
  // pasting, however long it takes to show.
  if (shown && !run->stagedSeen && !run->text.empty() && samePageText(*shown, run->staged)) {
    run->stagedSeen = true;
    run->deadline = std::max(run->deadline, now() + pasteGuard);
  }
  // On a signal the paste on its way is still watched until it lands, without anything more sent.
  if (stopping()) {
    if (now() >= run->deadline) return endOnSignal(run);
    return schedulePatchRead(run);
  }
  // Keys the user types or a click go to the selection or wherever the user put the caret: the fix
  // stops, and so does it when the field or the page lost the focus.
  if (userActedSince(run->sentAt)) return stopPatching(run, Code::TextMoved);
  // So does a caret moved with no key or click before the page showed anything of the paste: the
  // paste would land there.
  if (!run->stagedSeen &&
      selectionLeft(field, run->current, {run->range.location, run->range.length}, patchedText(*run))) {
    run->caretMoved = true;
    return stopPatching(run, Code::TextMoved);
  }
  if (now() >= run->deadline) {
    // The guard time is over: the page is not taking this paste.
    run->pasteOut = false;
    if (!mayTypeInto(field, run->pid)) return stopPatching(run, Code::NotFocused);
    return stopPatching(run, unlandedCode(NorvInPlaceEdit::value(ax(), field), run->current, run->range));
  }
  if (!mayTypeInto(field, run->pid)) return stopPatching(run, Code::NotFocused);
  schedulePatchRead(run);
}

std::u16string_view NorvLiveCheck::patchedText(const PatchRun& run) {
  return std::u16string_view(run.current)
      .substr(static_cast<std::size_t>(run.range.location), static_cast<std::size_t>(run.range.length));
}

bool NorvLiveCheck::runHolds(const PatchRun& run, const std::optional<std::u16string>& shown) {
  if (!shown) return false;
  const NorvLiveIssue& issue = run.issue;
  const NorvTextRange fixedRange{issue.start, static_cast<std::int64_t>(run.replacement.size())};
  // A fix that the page stores as the text already there holds whatever arrived elsewhere.
  if (samePageText(run.before, run.expected)) return holdsFix(*shown, run.expected, fixedRange);
  // A removal leaves a text that the old one also reads as, with an insertion: what still reads as the
  // text before the fix, or before a patch that has not landed, is not fixed.
  if (!changedTo(*shown, run.before, run.expected, fixedRange)) return false;
  return run.next >= run.patches.size() || pageForm(*shown) == pageForm(run.expected) ||
         !readsAsWithInsertion(*shown, run.current);
}

void NorvLiveCheck::verifyPatches(const std::shared_ptr<PatchRun>& run, double deadline) {
  const bool holds = runHolds(*run, NorvInPlaceEdit::value(ax(), run->field));
  if (stopping()) return endOnSignal(run);
  if (holds || now() >= deadline) return reportPatches(run, holds, holds ? Code::Patched : Code::PatchMismatch);
  loop().postDelayed(verifyPoll, [weak = weak_from_this(), run, deadline] {
    auto self = weak.lock();
    if (self && self->choices.patchRun == run) self->verifyPatches(run, deadline);
  });
}

void NorvLiveCheck::stopPatching(const std::shared_ptr<PatchRun>& run, const std::string& code) {
  // A signal is no reason to give a paste up: the one on its way is watched until it lands.
  if (stopping()) return run->pasteOut ? schedulePatchRead(run) : endOnSignal(run);
  const AXElement& field = run->field;
  if (run->pasteOut && (run->stagedSeen || run->text.empty())) {
    // The page has read the clipboard and shows the paste's first stage, or a Backspace is on its way
    // (a key cannot be taken back): it lands whatever we do, and the report says what the field holds
    // once it did, or once its guard time has passed.
    const auto shown = NorvInPlaceEdit::value(ax(), field);
    const bool landed = shown && tookPaste(run->current, run->range, run->text, *shown);
    if (!landed && now() < run->deadline) {
      loop().postDelayed(verifyPoll, [weak = weak_from_this(), run, code] {
        auto self = weak.lock();
        if (self && self->choices.patchRun == run) self->stopPatching(run, code);
      });
      return;
    }
    run->pasteOut = false;
    const bool done = landed && runHolds(*run, shown);
    return reportPatches(run, done, done ? Code::Patched : landed ? Code::PasteLate : code);
  }
  if (run->pasteOut) {
    // Our paste is no longer wanted: whenever the page still gets to it, it finds nothing to paste.
    giveUpPaste();
  }
  run->pasteOut = false;
  const bool done = runHolds(*run, NorvInPlaceEdit::value(ax(), field));
  reportPatches(run, done, done ? Code::Patched : code);
}

void NorvLiveCheck::reportPatches(const std::shared_ptr<PatchRun>& run, bool ok, const std::string& code) {
  if (stopping()) return endOnSignal(run);
  endFix();
  choices.patchRun.reset();
  // A withdrawn paste keeps the clipboard empty until its guard time ends, whatever this asks.
  if (fixed.callbacks.restoreClipboard) fixed.callbacks.restoreClipboard();
  emitApplied(run->issue.id, run->issue.kind, run->issue.source, ok, code);
  // Unless the user has acted: a fix that holds puts the caret where a fix does, one that does not
  // gives the user their selection back, not our selection of the issue's text.
  // A caret that someone else moved during the fix stays where they put it, and a field that lost the
  // focus meanwhile is left as it is (the field search, held during the fix, has not let it go yet).
  if (run->caret && !run->caretMoved && !userActedSince(run->ownKeysUntil) && fieldHasFocus(run->field, run->pid)) {
    const auto put = ok ? restoreCaret(run->field, run->caret, run->span, run->before, run->expected, run->ownKeysUntil)
                        : restoreUserSelection(run->field, run->before, *run->caret, run->ownKeysUntil);
    keepSelection(run->field, put, run->asked, run->ownKeysUntil, now() + pasteGuard);
  }
  refreshText(false);
}

void NorvLiveCheck::endOnSignal(const std::shared_ptr<PatchRun>& run) {
  endFix();
  choices.patchRun.reset();
  // The host asked us to stop: no report. A paste that landed gives the clipboard back, and the exit
  // follows; one still on its way was watched until its guard time ended, when the exit comes anyway.
  if (!run->pasteOut && fixed.callbacks.restoreClipboard) fixed.callbacks.restoreClipboard();
}

}  // namespace norv
