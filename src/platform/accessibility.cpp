#include "platform/accessibility.h"

#include <algorithm>

namespace norv {

std::optional<double> AXValue::number() const {
  if (auto b = get<bool>()) return *b ? 1.0 : 0.0;
  if (auto i = get<std::int64_t>()) return static_cast<double>(*i);
  if (auto d = get<double>()) return *d;
  return std::nullopt;
}

std::optional<std::u16string> AXValue::text() const {
  if (auto s = get<std::u16string>()) return *s;
  if (auto a = get<AttributedText>()) return a->text;
  return std::nullopt;
}

AXElement AXValue::element() const {
  if (auto e = get<AXElement>()) return *e;
  return nullptr;
}

AXError Accessibility::attributeValueCount(const AXElement& element, const std::string& name, std::int64_t& out) {
  AXValue v;
  if (AXError err = copyAttribute(element, name, v)) return err;
  auto list = v.get<AXValueList>();
  if (!list) return AXErr::IllegalArgument;
  out = static_cast<std::int64_t>(list->size());
  return AXErr::Success;
}

AXError Accessibility::copyAttributeValues(const AXElement& element, const std::string& name, std::int64_t index,
                                           std::int64_t maxCount, AXValueList& out) {
  AXValue v;
  if (AXError err = copyAttribute(element, name, v)) return err;
  auto list = v.get<AXValueList>();
  if (!list || index < 0 || maxCount < 0 || index > static_cast<std::int64_t>(list->size()))
    return AXErr::IllegalArgument;
  auto from = static_cast<std::size_t>(index);
  auto count = std::min(static_cast<std::size_t>(maxCount), list->size() - from);
  out.assign(list->begin() + static_cast<std::ptrdiff_t>(from),
             list->begin() + static_cast<std::ptrdiff_t>(from + count));
  return AXErr::Success;
}

AXError Accessibility::copyParameterizedAttributeNames(const AXElement&, std::vector<std::string>&) {
  return AXErr::NotImplemented;
}

}  // namespace norv
