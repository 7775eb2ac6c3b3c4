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

// `text` with `range` replaced by `replacement`; none when the range does not lie inside it.
std::optional<std::u16string> replacedIn(std::u16string_view text, const AXRange& range,
                                         std::u16string_view replacement) {
  if (range.location < 0 || range.length < 0 || range.location + range.length > static_cast<std::int64_t>(text.size()))
    return std::nullopt;
  std::u16string out(text);
  out.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), replacement);
  return out;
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
  const std::u16string expected = replacedIn(before, {start, length}, replacement).value_or(std::u16string(before));
  const std::u16string shown = toNormalForm(value, NormalForm::D), wanted = toNormalForm(expected, NormalForm::D);
  const std::size_t fixedEnd =
      toNormalForm(std::u16string_view(expected).substr(0, static_cast<std::size_t>(start) + replacement.size()),
                   NormalForm::D)
          .size();
  // The issue's text still there whole, text arrived inside it or beside it: nothing of the fix shows
  // (a removed word still there reads as the fixed text with that word arrived beside it).
  if (shown != wanted && holdsOldText(value, before)) return PasteShown::notYet;
  // The replacement at its place, text another program wrote apart from it meanwhile aside.
  if (NorvLiveCheck::tookPaste(before, {start, length}, replacement, value)) return PasteShown::atItsPlace;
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

// Where `range` (holding `text`) of `from` stands in `to`: the same place, or moved by one text that
// another program wrote apart from it. None when the field changed otherwise.
std::optional<AXRange> standsApart(std::u16string_view from, std::u16string_view to, const AXRange& range,
                                   std::u16string_view text) {
  if (to == from) return range;
  if (!livecheck::insertionAway(to, from, static_cast<std::size_t>(range.location),
                                static_cast<std::size_t>(range.location + range.length)))
    return std::nullopt;
  const AXRange moved = NorvLiveCheck::rangeMovedWith(from, to, range);
  if (!canonicallyEqual(part(to, moved.location, moved.length), text)) return std::nullopt;
  return moved;
}

// Where the replacement stands in `shown`, a field holding the fix of `range` of `before`, perhaps
// with one text another program wrote apart from it. None when the field does not read so.
std::optional<AXRange> fixStretch(std::u16string_view shown, std::u16string_view before, const AXRange& range,
                                  std::u16string_view replacement) {
  const auto fixedText = replacedIn(before, range, replacement);
  if (!fixedText) return std::nullopt;
  const std::u16string& expected = *fixedText;
  const AXRange fixed{range.location, static_cast<std::int64_t>(replacement.size())};
  if (shown == expected) return fixed;
  const auto at = livecheck::insertionAway(shown, expected, static_cast<std::size_t>(fixed.location),
                                           static_cast<std::size_t>(fixed.location + fixed.length));
  if (!at) return std::nullopt;
  if (static_cast<std::int64_t>(*at) > fixed.location) return fixed;
  return AXRange{fixed.location + static_cast<std::int64_t>(shown.size() - expected.size()), fixed.length};
}

// Where the user's selection `caret` of `before` goes once the field (`shown`) holds the fix of
// `range`: after the fixed text it moves by what the fix added and keeps its length, inside it goes to
// the fix's end, at or before it it stays and collapses; text another program wrote apart meanwhile
// moves it too. None when the field does not read so.
std::optional<AXRange> caretAfterFix(std::u16string_view before, const AXRange& range, std::u16string_view replacement,
                                     std::u16string_view shown, const AXRange& caret) {
  const auto fixedText = replacedIn(before, range, replacement);
  if (!fixedText) return std::nullopt;
  const std::u16string& expected = *fixedText;
  const auto added = static_cast<std::int64_t>(replacement.size()) - range.length;
  AXRange place = caret.location >= range.location + range.length ? AXRange{caret.location + added, caret.length}
                  : caret.location > range.location ? AXRange{range.location + static_cast<std::int64_t>(replacement.size()), 0}
                                                     : AXRange{caret.location, 0};
  if (canonicallyEqual(shown, expected)) {
    // An editor may store the fix in another normalization form: its own length counts.
    if (caret.location > range.location)
      place.location += static_cast<std::int64_t>(shown.size()) - static_cast<std::int64_t>(expected.size());
    return place;
  }
  const auto at = livecheck::insertionAway(shown, expected, static_cast<std::size_t>(range.location),
                                           static_cast<std::size_t>(range.location) + replacement.size());
  if (!at) return std::nullopt;
  // Text that arrived at the caret goes before it, as it does for the editor's own caret.
  if (static_cast<std::int64_t>(*at) <= place.location)
    place.location += static_cast<std::int64_t>(shown.size()) - static_cast<std::int64_t>(expected.size());
  return place;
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
  // Other programs may write into the field meanwhile (a chat line, a collaborator, a script).
  NorvInPlaceOutcome outcome = NorvInPlaceEdit::apply(ax(), loop(), target, issue.original, replacement, list,
                                                      NorvInPlaceEdit::defaultSettle, maySelectRange, true);

  if (outcome.ok && caret && mayGoOn()) {
    placeCaretAfterFix(field, before, issueRange, replacement, *caret, outcome.lengthChange, startedAt);
  }
  if (outcome.ok || outcome.changed) {
    emitApplied(issue.id, issue.kind, issue.source, outcome.ok, outcome.code);
    // A failed fix leaves the user's selection, not ours of the issue, also when the editor applies
    // ours late.
    if (!outcome.ok && caret && before && mayGoOn())
      keepSelection(field, restoreUserSelection(field, *before, *caret, startedAt), {issueRange}, startedAt,
                    now() + pasteGuard);
    refreshText(false);
    return;
  }
  auto fix = std::make_shared<NativeFix>();
  fix->field = field;
  fix->issue = issue;
  fix->replacement = replacement;
  fix->code = outcome.code;
  fix->editSent = outcome.applied > 0;
  fix->current = before;
  fix->range = issueRange;
  fix->caret = caret;
  fix->asked = asked;
  fix->startedAt = startedAt;
  fix->sentAt = now();
  // The edit's text went out and the field shows nothing of it yet: it may still land, at whatever is
  // selected then. Nothing of ours goes into the field, no paste and no selection, until it shows or
  // the guard time has passed: a paste or a selection before it would have it land twice or elsewhere.
  if (fix->editSent && before && mayGoOn()) {
    choices.applying = true;
    watchEdit(std::move(fix));
    return;
  }
  pasteOver(fix);
}

void NorvLiveCheck::pasteOver(const std::shared_ptr<NativeFix>& fix) {
  const NativeFix& e = *fix;
  const AXElement& field = e.field;
  // Once the user has pressed a key or clicked, or a signal came, the fix sends nothing more.
  auto mayGoOn = [&] { return maySelect(e.startedAt); };
  // The paste goes only over the issue's text as it was, where it stands now (text another program
  // wrote apart from it moves it): anything else written meanwhile would be pasted over.
  const std::optional<std::u16string>& before = e.current;
  AXRange range = e.range;
  std::optional<std::u16string> current = before;
  auto stands = [&] {
    if (!before) return true;  // an unreadable field tells nothing either way, as it always did
    const auto now = NorvInPlaceEdit::value(ax(), field);
    const auto at = now ? standsApart(*current, *now, range, e.issue.original) : std::nullopt;
    if (!at) return false;
    current = now;
    range = *at;
    return true;
  };
  // The caret may move with no key or click the tap sees (another program, dictation): the paste goes
  // only over the range just selected. A selection that cannot be read tells nothing.
  bool moved = false;
  auto stillSelected = [&] {
    const auto selected = NorvInPlaceEdit::selectedRange(ax(), field);
    moved = selected && !(*selected == range);
    return !moved;
  };
  NorvLiveIssue there = e.issue;
  auto selectsThere = [&] {
    there.start = range.location;
    there.end = range.location + range.length;
    return selectForPaste(field, there, e.asked != range);
  };
  // Asked last before the keystroke: each read takes the editor's time. The paste brings the
  // application to the front first, which takes time too: the selection is read again right before
  // its keystroke.
  if (mayGoOn() && stands() && selectsThere() && stands() && there.start == range.location &&
      nativeFieldFocused(field) && stillSelected() && mayGoOn() &&
      (!fixed.callbacks.paste ||
       fixed.callbacks.paste(e.replacement, attachment.observedPID, [&] { return stillSelected() && mayGoOn(); }))) {
    auto paste = std::make_shared<NativePaste>();
    paste->field = field;
    paste->issue = there;
    paste->replacement = e.replacement;
    paste->before = current;
    paste->caret = e.caret && before && current ? std::optional(rangeMovedWith(*before, *current, *e.caret)) : e.caret;
    paste->startedAt = e.startedAt;
    paste->sentAt = now();
    paste->editSent = e.editSent;
    confirmPaste(std::move(paste));
    return;
  }
  endFix();
  // An edit that showed late, before a paste went out: the fix stands.
  bool ok = false;
  std::string code = moved ? kTextMoved : e.code;
  NorvLiveIssue issue = e.issue;
  issue.start = e.range.location;
  issue.end = e.range.location + e.range.length;
  if (e.editSent && before)
    if (const auto shown = NorvInPlaceEdit::value(ax(), field);
        shown && pasteShown(*shown, *before, issue, e.replacement) == PasteShown::atItsPlace) {
      ok = true;
      code = InPlaceCode::Ok;
    }
  emitApplied(issue.id, issue.kind, issue.source, ok, code);
  // A failed fix leaves the user's selection, not ours of the issue, also when the editor applies ours
  // late; a caret someone else moved stays where they put it.
  if (!moved && e.caret && before && mayGoOn())
    keepSelection(field, restoreUserSelection(field, *before, *e.caret, e.startedAt),
                  {AXRange{e.issue.start, e.issue.end - e.issue.start}, e.range}, e.startedAt, now() + pasteGuard);
  refreshText(false);
}

void NorvLiveCheck::placeCaretAfterFix(const AXElement& field, const std::optional<std::u16string>& before,
                                       const AXRange& range, std::u16string_view replacement, const AXRange& caret,
                                       std::int64_t lengthChange, double startedAt) {
  std::optional<AXRange> place;
  if (const auto shown = before ? NorvInPlaceEdit::value(ax(), field) : std::nullopt)
    place = caretAfterFix(*before, range, replacement, *shown, caret);
  if (!place) {
    // Unread: the field's own length change (an editor may store the replacement in another form).
    if (caret.location >= range.location + range.length)
      place = AXRange{caret.location + lengthChange, caret.length};
    else if (caret.location > range.location)
      place = AXRange{range.location + range.length + lengthChange, 0};
    else
      place = AXRange{caret.location, 0};
  }
  // The read takes the editor's time: the user may have acted meanwhile.
  if (!maySelect(startedAt)) return;
  ax().setAttribute(field, "AXSelectedTextRange", AXValue(*place));  // a refusal leaves the caret where it is
}

void NorvLiveCheck::watchEdit(std::shared_ptr<NativeFix> edit) {
  NativeFix& e = *edit;
  // Read first: an edit that lands after this read shows in the value read next.
  const auto selected = NorvInPlaceEdit::selectedRange(ax(), e.field);
  const auto value = NorvInPlaceEdit::value(ax(), e.field);
  const std::u16string fixedText = replacedIn(*e.current, e.range, e.replacement).value_or(*e.current);
  const NorvTextRange fixedRange{e.range.location, static_cast<std::int64_t>(e.replacement.size())};
  bool shown = false;
  // The selection read before text that arrived since moved it.
  const std::optional<AXRange> askedWhenRead = e.asked;
  if (value && *value != *e.current && changedTo(*value, *e.current, fixedText, fixedRange)) {
    // The edit (a fix may itself be an insertion), perhaps beside another program's text.
    shown = true;
  } else if (value && *value != *e.current) {
    // Text another program wrote apart from the issue is not the edit; it moves the issue and the caret.
    if (const auto at = standsApart(*e.current, *value, e.range, e.issue.original)) {
      if (e.caret) e.caret = rangeMovedWith(*e.current, *value, *e.caret);
      if (e.asked) e.asked = rangeMovedWith(*e.current, *value, *e.asked);
      e.current = value;
      e.range = *at;
    } else if (livecheck::onlyInserted(*e.current, *value) &&
               !(livecheck::onlyInserted(e.issue.original, e.replacement) && livecheck::onlyInserted(fixedText, *value))) {
      // Someone else's text inside or beside the issue, its old text still whole: not the edit, which
      // removes or replaces some of it, or inserts its own. The edit may still land; the fix can no
      // longer go over the issue's text as it was.
      e.disturbed = true;
    } else {
      shown = true;
    }
  }
  // The selection moved off the edit's range with no key or click while the edit shows nothing: the
  // edit lands there, if at all. Nothing more goes out, and no selection goes back over that caret.
  if (!shown && selected && e.asked && !(*selected == *e.asked) && !(*selected == *askedWhenRead)) {
    endFix();
    emitApplied(e.issue.id, e.issue.kind, e.issue.source, false, kTextMoved);
    refreshText(false);
    return;
  }
  const bool acted = !maySelect(e.startedAt);
  if (!shown && !acted && now() < e.sentAt + pasteGuard) {
    loop().postDelayed(verifyPoll, [weak = weak_from_this(), edit = std::move(edit)]() mutable {
      if (auto self = weak.lock()) self->watchEdit(std::move(edit));
    });
    return;
  }
  // Never shown, nobody acting: the editor took the edit's call and ignores it. The paste goes, and
  // what the field shows next is the paste.
  if (!shown && !acted && !e.disturbed) {
    e.editSent = false;
    return pasteOver(edit);
  }
  endFix();
  const bool ok = shown && changedTo(*value, *e.current, fixedText, fixedRange);
  // Changed but not to the fix: text written into or beside the issue while the old text is still
  // there is someone else's, else the edit showed wrong.
  const char* code = ok                       ? InPlaceCode::Ok
                     : e.disturbed && !shown  ? kTextMoved
                     : !shown                 ? e.code.c_str()
                     : readsAsWithInsertion(*value, *e.current) ? kTextMoved
                                                                : InPlaceCode::VerifyFailed;
  emitApplied(e.issue.id, e.issue.kind, e.issue.source, ok, code);
  if (e.caret && maySelect(e.startedAt)) {
    if (ok) {
      placeCaretAfterFix(e.field, e.current, e.range, e.replacement, *e.caret, 0, e.startedAt);
    } else {
      keepSelection(e.field, restoreUserSelection(e.field, *e.current, *e.caret, e.startedAt),
                    {AXRange{e.issue.start, e.issue.end - e.issue.start}, e.range}, e.startedAt, now() + pasteGuard);
    }
  }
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
    // Text another program wrote apart from the fix is no such change.
    if (const auto stretch = p.before ? fixStretch(*p.firstShown, *p.before, issueRange, p.replacement) : std::nullopt;
        value && stretch && *value != *p.firstShown && !stop && !acted && now() < deadline &&
        standsApart(*p.firstShown, *value, *stretch, p.replacement) &&
        !holdsOldText(*value, *p.firstShown, p.replacement)) {
      paste->firstShown = value;
    } else if (value != p.firstShown || now() >= deadline || stop || acted) {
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
  // Text another program wrote apart from the issue while nothing of the paste shows: the paste goes
  // over the issue where it now stands, and the field is read against that from now on.
  if (!paste->firstShown && shown == PasteShown::notYet && value && paste->before && *value != *paste->before)
    if (const auto at = standsApart(*paste->before, *value, issueRange, paste->issue.original)) {
      if (paste->caret) paste->caret = rangeMovedWith(*paste->before, *value, *paste->caret);
      paste->before = value;
      paste->issue.start = at->location;
      paste->issue.end = at->location + at->length;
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
