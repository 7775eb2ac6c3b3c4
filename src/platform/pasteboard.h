#pragma once
// The general pasteboard: items of typed byte strings, and a change count moved by every clear.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norv {

namespace PasteboardType {
inline constexpr const char* PlainText = "public.utf8-plain-text";
inline constexpr const char* Html = "public.html";
inline constexpr const char* Rtf = "public.rtf";
inline constexpr const char* Transient = "org.nspasteboard.TransientType";
}  // namespace PasteboardType

struct PasteboardItem {
  std::vector<std::pair<std::string, std::string>> entries;  // type, bytes
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual std::int64_t changeCount() = 0;
  virtual std::size_t itemCount() = 0;
  virtual std::vector<std::string> types(std::size_t item) = 0;
  // Absent when the data of that type cannot be read.
  virtual std::optional<std::string> data(std::size_t item, const std::string& type) = 0;
  // The data of the first item that has the type.
  virtual std::optional<std::string> dataForType(const std::string& type) = 0;
  // Clears and returns the new change count.
  virtual std::int64_t clearContents() = 0;
  virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
  // The pasteboard access behaviour number; absent where the system has none.
  virtual std::optional<int> accessBehavior() = 0;
};

}  // namespace norv
