// Writing a chosen fix into the held field and reporting it as one "applied" event. Ordinary fields
// are edited in place and verified, with a paste of the issue's range when the edit left the field
// untouched; web content takes the patching road.
#include "livecheck/norv_live_check.h"

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "livecheck/text_compare.h"

namespace norv {

namespace {

constexpr const char* kPasted = "LIVE_CHECK_PASTED";
constexpr const char* kPasteNoEffect = "LIVE_CHECK_PASTE_NO_EFFECT";
constexpr const char* kPasteMismatch = "LIVE_CHECK_PATCH_MISMATCH";
constexpr const char* kTextMoved = "LIVE_CHECK_TEXT_MOVED";
constexpr const char* kNotFocused = "LIVE_CHECK_NOT_FOCUSED";
constexpr const char* kBusy = "LIVE_CHECK_BUSY";

std::u16string_view part(std::u16string_view text, std::int64_t from, std::int64_t length) {
  if (from < 0 || length < 0 || from + length > static_cast<std::int64_t>(text.size())) return {};
  return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
}

// `value` is `before` with at most one insertion, anywhere (only `inserted`, when given): the old text
// is still there whole.
bool holdsOldText(std::u16string_view value, std::u16string_view before,
                  std::optional<std::u16string_view> inserted = std::nullopt) {
  const std::u16string shown = toNormalForm(value, NormalForm::D), old = toNormalForm(before, NormalForm::D);
  if (shown.size() <= old.size()) return !inserted && shown == old;
  const auto places = livecheck::insertionPlaces(shown, old);
  if (!places || !inserted) return places.has_value();
  // The insertion reads differently at each place it can stand.
  const std::u16string piece = toNormalForm(*inserted, NormalForm::D);
  if (piece.size() != shown.size() - old.size()) return false;
  for (std::size_t at = places->first; at <= places->last; ++at)
    if (std::u16string_view(shown).substr(at, piece.size()) == piece) return true;
  return false;
}

// What the field shows of a paste over the issue, `before` being the field when it went out.
enum class PasteShown { notYet, atItsPlace, otherwise };

PasteShown pasteShown(std::u16string_view value, std::u16string_view before, const NorvLiveIssue& issue,
                      std::u16string_view replacement) {
  const std::int64_t start = issue.start, length = issue.end - issue.start;
  if (value == before) return PasteShown::notYet;
  // The replacement at the issue's place, canonically, the text before it as it was; text typed after
  // the replacement meanwhile is the user's and leaves it whole.
  std::u16string expected(before);
  if (part(before, start, length).size() == static_cast<std::size_t>(length))
    expected.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(length), replacement);
  const std::u16string shown = toNormalForm(value, NormalForm::D), wanted = toNormalForm(expected, NormalForm::D);
  const std::size_t fixedEnd =
      toNormalForm(std::u16string_view(expected).substr(0, static_cast<std::size_t>(start) + replacement.size()),
                   NormalForm::D)
          .size();
  // The issue's text still there whole, text arrived inside it or beside it: nothing of the fix shows
  // (a removed word still there reads as the fixed text with that word arrived beside it).
  if (shown != wanted && holdsOldText(value, before)) return PasteShown::notYet;
  const std::size_t prefix = livecheck::commonPrefix(shown, wanted);
  // Text typed after the fix, but not what still reads as the old text with text arrived beside the
  // issue (a removed word that is still there).
  if (shown == wanted || (shown.size() > wanted.size() && prefix > fixedEnd &&
                          prefix + livecheck::commonSuffix(shown, wanted, prefix) == wanted.size() &&
                          !NorvLiveCheck::holdsFix(value, before, {start, length})))
    return PasteShown::atItsPlace;
  // The text before the issue as it was and the issue's text gone from its place: the paste came, in
  // another form (an editor that corrects what is pasted).
  const bool leadKept = value.substr(0, std::min<std::size_t>(value.size(), static_cast<std::size_t>(start))) ==
                        before.substr(0, static_cast<std::size_t>(start));
  if (leadKept && !canonicallyEqual(part(value, start, length), issue.original)) return PasteShown::otherwise;
  return PasteShown::notYet;
}

}  // namespace

void NorvLiveCheck::emitApplied(const std::string& issueID, const std::optional<std::string>& kind,
                                const std::optional<std::string>& source, bool ok, const std::string& code) {
  Json event{{"event", "applied"}, {"issueId", issueID}, {"ok", ok}, {"code", code}};
  if (kind) event["kind"] = *kind;
  if (source) event["source"] = *source;
  emitEvent(std::move(event));
}

void NorvLiveCheck::perform(const NorvLiveIssue& issue, const std::u16string& replacement, const AXElement& field,
                            const std::optional<std::vector<NorvTextEdit>>& edits) {
  // The process is stopping: nothing more goes out, on either road.
  if (stopping()) {
    emitApplied(issue.id, issue.kind, issue.source, false, kBusy);
    return;
  }
  if (isWebField(field)) {
    applyByPatching(field, issue, replacement, edits);
    return;
  }
  const double startedAt = now();
  // Once the user has pressed a key or clicked, or a signal came, the fix sends nothing more.
  auto mayGoOn = [&] { return maySelect(startedAt); };
  auto caret = NorvInPlaceEdit::selectedRange(ax(), field);
  const auto before = NorvInPlaceEdit::value(ax(), field);
  const AXRange issueRange{issue.start, issue.end - issue.start};
  NorvSelectionTarget target{attachment.observedPID, field, issueRange};
  std::vector<NorvTextEdit> list =
      edits ? *edits
            : std::vector<NorvTextEdit>{{0, static_cast<std::int64_t>(issue.original.size()), replacement}};
  // The in-place edit's last selection request: one the editor has not applied yet is not sent again.
  std::optional<AXRange> asked;
  auto maySelectRange = [&](const AXRange& range) {
    if (!mayGoOn()) return false;
    asked = range;
    return true;
  };
  NorvInPlaceOutcome outcome = NorvInPlaceEdit::apply(ax(), loop(), target, issue.original, replacement, list,
                                                      NorvInPlaceEdit::defaultSettle, maySelectRange);

  if (outcome.ok && caret && mayGoOn()) {
    // The field's own length change: an editor may store the replacement in another normalization form.
    const std::int64_t delta = outcome.lengthChange;
    AXRange place;
    if (caret->location >= issue.end)
      place = {caret->location + delta, caret->length};
    else if (caret->location > issue.start)
      place = {issue.end + delta, 0};
    else
      place = {caret->location, 0};
    ax().setAttribute(field, "AXSelectedTextRange", AXValue(place));  // a refusal leaves the caret where it is
  }

  // The paste goes only over the issue's text as it was: an edit shown later than its settle time, or
  // anything else written meanwhile, would otherwise be pasted over or doubled.
  auto unchanged = [&] {
    if (!before) return true;  // an unreadable field tells nothing either way, as it always did
    const auto now = NorvInPlaceEdit::value(ax(), field);
    return now && *now == *before;
  };
  const bool pasteRoad = !outcome.ok && !outcome.changed;
  // The caret may move with no key or click the tap sees (another program, dictation): the paste goes
  // only over the range just selected. A selection that cannot be read tells nothing.
  bool moved = false;
  auto stillSelected = [&] {
    const auto selected = NorvInPlaceEdit::selectedRange(ax(), field);
    moved = selected && !(*selected == issueRange);
    return !moved;
  };
  // Asked last before the keystroke: each read takes the editor's time. The paste brings the
  // application to the front first, which takes time too: the selection is read again right before
  // its keystroke.
  if (pasteRoad && mayGoOn() && unchanged() && selectForPaste(field, issue, asked != issueRange) && unchanged() &&
      nativeFieldFocused(field) && stillSelected() && mayGoOn() &&
      (!fixed.callbacks.paste ||
       fixed.callbacks.paste(replacement, attachment.observedPID, [&] { return stillSelected() && mayGoOn(); }))) {
    auto paste = std::make_shared<NativePaste>();
    paste->field = field;
    paste->issue = issue;
    paste->replacement = replacement;
    paste->before = before;
    paste->caret = caret;
    paste->startedAt = startedAt;
    paste->sentAt = now();
    paste->editSent = outcome.applied > 0;
    confirmPaste(std::move(paste));
    return;
  }
  // An edit that showed after its settle time, before a paste went out: the fix stands.
  bool ok = outcome.ok;
  std::string code = moved ? kTextMoved : outcome.code;
  if (!ok && outcome.applied > 0 && before)
    if (const auto shown = NorvInPlaceEdit::value(ax(), field);
        shown && pasteShown(*shown, *before, issue, replacement) == PasteShown::atItsPlace) {
      ok = true;
      code = InPlaceCode::Ok;
    }
  emitApplied(issue.id, issue.kind, issue.source, ok, code);
  // A failed fix leaves the user's selection, not ours of the issue, also when the editor applies ours
  // late; a caret someone else moved stays where they put it.
  if (!outcome.ok && !moved && caret && before && mayGoOn())
    keepSelection(field, restoreUserSelection(field, *before, *caret, startedAt), {issueRange}, startedAt,
                  now() + pasteGuard);
  refreshText(false);
}

bool NorvLiveCheck::nativeFieldFocused(const AXElement& field) {
  if (auto* workspace = fixed.deps.platform.workspace)
    if (auto front = workspace->frontmostApplication(); front && front->pid != attachment.observedPID) return false;
  AXValue v;
  if (ax().copyAttribute(ax().application(attachment.observedPID), "AXFocusedUIElement", v) != AXErr::Success)
    return true;
  const AXElement element = v.element();
  return !element || sameElement(element, field) || sameElement(editableRoot(element), field);
}

void NorvLiveCheck::confirmPaste(std::shared_ptr<NativePaste> paste) {
  choices.applying = true;
  watchPaste(std::move(paste));
}

void NorvLiveCheck::watchPaste(std::shared_ptr<NativePaste> paste) {
  const NativePaste& p = *paste;
  const double deadline = p.sentAt + pasteGuard;
  const AXRange issueRange{p.issue.start, p.issue.end - p.issue.start};
  // A caret moved with no key or click before the field showed the paste: it would land there.
  std::optional<AXRange> selected;
  bool left = !p.firstShown && p.before && selectionLeft(p.field, *p.before, issueRange, p.issue.original, &selected);
  const auto value = NorvInPlaceEdit::value(ax(), p.field);
  const bool oldText = value && p.before && holdsOldText(*value, *p.before);
  PasteShown shown = value && p.before ? pasteShown(*value, *p.before, p.issue, p.replacement) : PasteShown::notYet;
  // Shown somewhere else, or with text that arrived before the issue: it came, but not as the fix.
  if (shown == PasteShown::notYet && value && p.before && *value != *p.before && !oldText &&
      tookPaste(*p.before, {p.issue.start, p.issue.end - p.issue.start}, p.replacement, *value))
    shown = PasteShown::otherwise;
  // Text arrived inside the issue leaves no range holding its text: while the field still shows the old
  // text whole, a selection other than the issue's own has left it.
  if (!left && !p.firstShown && oldText && shown == PasteShown::notYet && selected && !(*selected == issueRange)) {
    const AXRange moved = rangeMovedWith(*p.before, *value, issueRange);
    left = !canonicallyEqual(part(*value, moved.location, moved.length), p.issue.original);
  }
  auto report = [&](PasteShown as) {
    // An unreadable field tells nothing either way: the paste is taken as done, as it always was.
    const bool ok = !value || !p.before || as == PasteShown::atItsPlace;
    finishPaste(p, value, ok, ok ? kPasted : as == PasteShown::otherwise ? kPasteMismatch : kPasteNoEffect);
  };
  // On a signal the paste on its way still lands: it is watched until then, and nothing else goes out.
  const bool stop = stopping();
  // Once the user acted, what the field shows besides the fix at its place may be their keys.
  const bool acted = !stop && userActedSince(p.sentAt, p.startedAt);
  if (acted && shown == PasteShown::otherwise) shown = PasteShown::notYet;
  if (p.firstShown) {
    // Both went out and the field showed the fix: the paste was given up. A second change (the other
    // one landing, or the user's), the user acting or the guard's end decides what the field holds.
    if (value != p.firstShown || now() >= deadline || stop || acted) {
      // The other one landing after it, at the caret the first left or one moved since, shows the
      // replacement once more: the fix doubled.
      if (value && holdsOldText(*value, *p.firstShown, p.replacement)) shown = PasteShown::otherwise;
      report(shown);
      return;
    }
  } else if (shown != PasteShown::notYet) {
    if (!p.editSent) {
      report(shown);
      return;
    }
    // The in-place edit shown late, or our paste: whichever it was, a paste still to come must carry
    // nothing (also on a signal: it would double the fix, or paste the user's clipboard after the exit).
    giveUpPaste();
    if (stop) {
      report(shown);
      return;
    }
    paste->firstShown = value;
  } else if (acted || left) {
    // The user's key or click, or a caret moved otherwise, goes where the paste would land: the paste
    // is given up.
    giveUpPaste();
    finishPaste(p, value, false, kTextMoved);
    return;
  } else if (!stop && !nativeFieldFocused(p.field)) {
    giveUpPaste();
    finishPaste(p, value, false, kNotFocused);
    return;
  } else if (now() >= deadline) {
    report(shown);
    return;
  }
  loop().postDelayed(verifyPoll, [weak = weak_from_this(), paste = std::move(paste)]() mutable {
    if (auto self = weak.lock()) self->watchPaste(std::move(paste));
  });
}

void NorvLiveCheck::finishPaste(const NativePaste& p, const std::optional<std::u16string>& value, bool ok,
                                const std::string& code) {
  endFix();
  // Reported first: on a signal, giving the clipboard back ends the process.
  emitApplied(p.issue.id, p.issue.kind, p.issue.source, ok, code);
  // Our text stays on the clipboard until the field shows the paste, or the guard time has passed (a
  // paste given up keeps the clipboard empty until then).
  if (fixed.callbacks.restoreClipboard) fixed.callbacks.restoreClipboard();
  // A paste that never came leaves the issue selected: the user's selection comes back, unless the
  // selection moved meanwhile.
  if (!ok && code != kTextMoved && p.caret && p.before && value && !userActedSince(p.sentAt, p.startedAt) &&
      !stopping() && nativeFieldFocused(p.field))
    keepSelection(p.field, restoreUserSelection(p.field, *p.before, *p.caret, p.sentAt),
                  {AXRange{p.issue.start, p.issue.end - p.issue.start}}, p.sentAt, now() + pasteGuard);
  refreshText(false);
}

bool NorvLiveCheck::selectForPaste(const AXElement& field, const NorvLiveIssue& issue, bool write) {
  if (write && ax().setAttribute(field, "AXSelectedTextRange",
                                 AXValue(AXRange{issue.start, issue.end - issue.start})) != AXErr::Success)
    return false;
  const double deadline = now() + NorvInPlaceEdit::defaultSettle;
  for (;;) {
    AXValue selected;
    if (ax().copyAttribute(field, "AXSelectedText", selected) == AXErr::Success)
      if (const auto* text = selected.plainString(); text && canonicallyEqual(*text, issue.original)) return true;
    if (now() >= deadline) return false;
    loop().sleep(0.005);
  }
}

}  // namespace norv
