#pragma once
// Finds web addresses and one postal address in a selected text, for the selection payload.
// One interface, so that a better engine can take the place of the built-in scanner.
#include <string>
#include <string_view>
#include <vector>

namespace norv {

struct SelectionContext {
  // Distinct, in order of first appearance, each exactly as written in the text.
  std::vector<std::string> links;
  // The last postal address found, as written; "" when none.
  std::string address;
};

class ContextDetector {
 public:
  virtual ~ContextDetector() = default;
  // `text` is UTF-8. Runs in time linear in its length.
  virtual SelectionContext detect(std::string_view text) const = 0;
};

// The built-in scanner: no regular expressions, one forward pass for links and one over word tokens
// for addresses, each start looking a bounded number of tokens ahead. Rules: README, "Links and
// addresses in selections".
const ContextDetector& builtInContextDetector();

}  // namespace norv
