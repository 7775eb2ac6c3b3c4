// Writing a chosen fix into the held field and reporting it as one "applied" event. Ordinary fields
// are edited in place and verified, with a paste of the issue's range when the edit left the field
// untouched; web content takes the patching road.
#include "livecheck/norv_live_check.h"

#include "core/text.h"
#include "livecheck/text_compare.h"

namespace norv {

namespace {

constexpr const char* kPasted = "LIVE_CHECK_PASTED";
constexpr const char* kPasteNoEffect = "LIVE_CHECK_PASTE_NO_EFFECT";
constexpr const char* kPasteMismatch = "LIVE_CHECK_PATCH_MISMATCH";

std::u16string_view part(std::u16string_view text, std::int64_t from, std::int64_t length) {
  if (from < 0 || length < 0 || from + length > static_cast<std::int64_t>(text.size())) return {};
  return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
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
  const std::size_t prefix = livecheck::commonPrefix(shown, wanted);
  if (shown == wanted || (shown.size() > wanted.size() && prefix > fixedEnd &&
                          prefix + livecheck::commonSuffix(shown, wanted, prefix) == wanted.size()))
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
  if (isWebField(field)) {
    applyByPatching(field, issue, replacement, edits);
    return;
  }
  auto caret = NorvInPlaceEdit::selectedRange(ax(), field);
  const auto before = NorvInPlaceEdit::value(ax(), field);
  NorvSelectionTarget target{attachment.observedPID, field, AXRange{issue.start, issue.end - issue.start}};
  std::vector<NorvTextEdit> list =
      edits ? *edits
            : std::vector<NorvTextEdit>{{0, static_cast<std::int64_t>(issue.original.size()), replacement}};
  NorvInPlaceOutcome outcome = NorvInPlaceEdit::apply(ax(), loop(), target, issue.original, replacement, list,
                                                      NorvInPlaceEdit::defaultSettle);

  if (outcome.ok && caret) {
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
  if (!outcome.ok && !outcome.changed && unchanged() && selectForPaste(field, issue)) {
    if (unchanged()) {
      if (fixed.callbacks.paste) fixed.callbacks.paste(replacement, attachment.observedPID);
      confirmPaste(field, issue, replacement, before);
      return;
    }
    if (caret) ax().setAttribute(field, "AXSelectedTextRange", AXValue(*caret));
  }
  emitApplied(issue.id, issue.kind, issue.source, outcome.ok, outcome.code);
  refreshText(false);
}

void NorvLiveCheck::confirmPaste(const AXElement& field, const NorvLiveIssue& issue, const std::u16string& replacement,
                                 const std::optional<std::u16string>& before) {
  choices.applying = true;
  watchPaste(field, issue, replacement, before, now() + pasteGuard);
}

void NorvLiveCheck::watchPaste(const AXElement& field, const NorvLiveIssue& issue, const std::u16string& replacement,
                               const std::optional<std::u16string>& before, double deadline) {
  const auto value = NorvInPlaceEdit::value(ax(), field);
  PasteShown shown = value && before ? pasteShown(*value, *before, issue, replacement) : PasteShown::notYet;
  // Shown somewhere else, or with text that arrived before the issue: it came, but not as the fix.
  if (shown == PasteShown::notYet && value && before && *value != *before &&
      tookPaste(*before, {issue.start, issue.end - issue.start}, replacement, *value))
    shown = PasteShown::otherwise;
  if (shown == PasteShown::notYet && now() < deadline) {
    loop().postDelayed(verifyPoll, [weak = weak_from_this(), field, issue, replacement, before, deadline] {
      if (auto self = weak.lock()) self->watchPaste(field, issue, replacement, before, deadline);
    });
    return;
  }
  choices.applying = false;
  // Our text stays on the clipboard until the field shows the paste, or the guard time has passed.
  if (fixed.callbacks.restoreClipboard) fixed.callbacks.restoreClipboard();
  // An unreadable field tells nothing either way: the paste is taken as done, as it always was.
  const bool ok = !value || !before || shown == PasteShown::atItsPlace;
  emitApplied(issue.id, issue.kind, issue.source, ok,
              ok ? kPasted : shown == PasteShown::otherwise ? kPasteMismatch : kPasteNoEffect);
}

bool NorvLiveCheck::selectForPaste(const AXElement& field, const NorvLiveIssue& issue) {
  if (ax().setAttribute(field, "AXSelectedTextRange", AXValue(AXRange{issue.start, issue.end - issue.start})) !=
      AXErr::Success)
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
