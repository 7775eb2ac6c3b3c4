// Writing a chosen fix into the held field and reporting it as one "applied" event. Ordinary fields
// are edited in place and verified, with a paste of the issue's range when the edit left the field
// untouched; web content takes the patching road.
#include "livecheck/norv_live_check.h"

#include "core/text.h"

namespace norv {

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
    emitApplied(issue.id, issue.kind, issue.source, true, "LIVE_CHECK_PASTED");
    return;
  }
  emitApplied(issue.id, issue.kind, issue.source, outcome.ok, outcome.code);
  refreshText(false);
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
