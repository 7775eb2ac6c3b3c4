#include "platform/accessibility.h"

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

}  // namespace norv
