// Writing a chosen fix into the held field and reporting it as one "applied" event. Ordinary fields
// are edited in place and verified, with a paste of the issue's range when the edit left the field
// untouched; web content takes the patching road.
#include "livecheck/norv_live_check.h"

#include "core/text.h"

namespace norv {

namespace {

// The issue's original still stands at its place and the replacement does not begin there (a
// replacement that extends the original shows the original too).
bool stillShowsIssue(std::u16string_view value, const NorvLiveIssue& issue, std::u16string_view replacement) {
  auto at = [&](std::int64_t length) {
    if (issue.start < 0 || length < 0 || issue.start + length > static_cast<std::int64_t>(value.size()))
      return std::u16string_view();
    return value.substr(static_cast<std::size_t>(issue.start), static_cast<std::size_t>(length));
  };
  const auto originalLength = static_cast<std::int64_t>(issue.original.size());
  const auto replacementLength = static_cast<std::int64_t>(replacement.size());
  if (at(originalLength).size() != issue.original.size() || !canonicallyEqual(at(originalLength), issue.original))
    return false;
  return replacement.empty() || at(replacementLength).size() != replacement.size() ||
         !canonicallyEqual(at(replacementLength), replacement);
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

  if (!outcome.ok && !outcome.changed && selectForPaste(field, issue)) {
    if (fixed.callbacks.paste) fixed.callbacks.paste(replacement, attachment.observedPID);
    confirmPaste(field, issue, replacement);
    return;
  }
  emitApplied(issue.id, issue.kind, issue.source, outcome.ok, outcome.code);
  refreshText(false);
}

void NorvLiveCheck::confirmPaste(const AXElement& field, const NorvLiveIssue& issue, const std::u16string& replacement) {
  choices.applying = true;
  loop().postDelayed(pasteWait, [weak = weak_from_this(), field, issue, replacement] {
    auto self = weak.lock();
    if (!self) return;
    self->choices.applying = false;
    auto value = NorvInPlaceEdit::value(self->ax(), field);
    // An unreadable field tells nothing either way: the paste is taken as done, as it always was.
    const bool landed = !value || !stillShowsIssue(*value, issue, replacement);
    self->emitApplied(issue.id, issue.kind, issue.source, landed,
                      landed ? "LIVE_CHECK_PASTED" : "LIVE_CHECK_PASTE_NO_EFFECT");
  });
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
