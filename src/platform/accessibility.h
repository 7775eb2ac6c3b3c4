#pragma once
// The Accessibility interface: elements of other applications, typed attribute values, the
// platform's signed error numbers, observers with notifications, and the trust query.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace norv {

using AXError = std::int32_t;
namespace AXErr {
constexpr AXError Success = 0;
constexpr AXError Failure = -25200;
constexpr AXError IllegalArgument = -25201;
constexpr AXError InvalidUIElement = -25202;
constexpr AXError InvalidUIElementObserver = -25203;
constexpr AXError CannotComplete = -25204;
constexpr AXError AttributeUnsupported = -25205;
constexpr AXError ActionUnsupported = -25206;
constexpr AXError NotificationUnsupported = -25207;
constexpr AXError NotImplemented = -25208;
constexpr AXError NotificationAlreadyRegistered = -25209;
constexpr AXError NotificationNotRegistered = -25210;
constexpr AXError APIDisabled = -25211;
constexpr AXError NoValue = -25212;
constexpr AXError ParameterizedAttributeUnsupported = -25213;
constexpr AXError NotEnoughPrecision = -25214;
}  // namespace AXErr

// An element handle: identity is the element it names, so two handles of one element compare equal.
class AXElementImpl {
 public:
  virtual ~AXElementImpl() = default;
  virtual std::uint64_t identity() const = 0;
};
using AXElement = std::shared_ptr<const AXElementImpl>;
inline bool sameElement(const AXElement& a, const AXElement& b) {
  if (!a || !b) return a == b;
  return a->identity() == b->identity();
}

struct AXRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const AXRange&) const = default;
};

// Opaque text markers of web content; the owner of the text gives them meaning.
struct AXTextMarker {
  std::string data;
  bool operator==(const AXTextMarker&) const = default;
};
struct AXTextMarkerRange {
  AXTextMarker start, end;
  bool operator==(const AXTextMarkerRange&) const = default;
};

struct AttributedText {
  std::u16string text;
  bool operator==(const AttributedText&) const = default;
};

struct AXValue;
using AXValueList = std::vector<AXValue>;
struct AXValue {
  using Data = std::variant<std::monostate, bool, std::int64_t, double, std::u16string, AttributedText,
                            AXElement, AXValueList, AXRange, Point, Size, Rect, AXTextMarker,
                            AXTextMarkerRange>;
  Data data;

  AXValue() = default;
  template <typename T>
  AXValue(T v) : data(std::move(v)) {}

  bool isNone() const { return std::holds_alternative<std::monostate>(data); }
  template <typename T>
  const T* get() const { return std::get_if<T>(&data); }
  // A number, booleans included (the platform hands booleans over as numbers).
  std::optional<double> number() const;
  // A plain string or the text of an attributed string.
  std::optional<std::u16string> text() const;
  // A plain string only.
  const std::u16string* plainString() const { return get<std::u16string>(); }
  AXElement element() const;
};

class AXObserver {
 public:
  virtual ~AXObserver() = default;
  virtual AXError addNotification(const AXElement& element, const std::string& name) = 0;
  virtual AXError removeNotification(const AXElement& element, const std::string& name) = 0;
  // Callbacks reach the main loop only while the observer's source is added.
  virtual void addToMainLoop() = 0;
  virtual void removeFromMainLoop() = 0;
};
using AXObserverCallback = std::function<void(const AXElement& element, const std::string& notification)>;

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  virtual bool isProcessTrusted() = 0;
  virtual AXElement systemWide() = 0;
  virtual AXElement application(std::int32_t pid) = 0;
  virtual AXError copyAttribute(const AXElement& element, const std::string& name, AXValue& out) = 0;
  virtual AXError copyParameterizedAttribute(const AXElement& element, const std::string& name,
                                             const AXValue& parameter, AXValue& out) = 0;
  virtual AXError setAttribute(const AXElement& element, const std::string& name, const AXValue& value) = 0;
  virtual AXError isAttributeSettable(const AXElement& element, const std::string& name, bool& out) = 0;
  virtual AXError copyAttributeNames(const AXElement& element, std::vector<std::string>& out) = 0;
  virtual AXError performAction(const AXElement& element, const std::string& action) = 0;
  virtual AXError pid(const AXElement& element, std::int32_t& out) = 0;
  // Seconds a call on this element (or, for the system-wide element, on every element) may take.
  virtual AXError setMessagingTimeout(const AXElement& element, float seconds) = 0;
  virtual AXError createObserver(std::int32_t pid, AXObserverCallback callback,
                                 std::shared_ptr<AXObserver>& out) = 0;
  // The number of values of a list attribute, and at most `maxCount` of them from `index` on (an index
  // past the end or a negative number fails with IllegalArgument). The defaults read the whole list.
  virtual AXError attributeValueCount(const AXElement& element, const std::string& name, std::int64_t& out);
  virtual AXError copyAttributeValues(const AXElement& element, const std::string& name, std::int64_t index,
                                      std::int64_t maxCount, AXValueList& out);
  // The names of the element's parameterized attributes (the default: not implemented).
  virtual AXError copyParameterizedAttributeNames(const AXElement& element, std::vector<std::string>& out);
};

}  // namespace norv
