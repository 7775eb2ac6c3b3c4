#include "platform/linux/html_module.h"

#include "platform/linux/module_loader.h"

namespace norv {

HtmlToRtfFunction HtmlModule::function() {
  std::call_once(once_, [this] {
    std::string why;
    using Entry = HtmlToRtfFunction (*)();
    auto entry = reinterpret_cast<Entry>(moduleEntry(path_, kHtmlModuleEntry, why));
    loaded_ = entry ? entry() : nullptr;
  });
  return loaded_;
}

std::optional<std::string> HtmlModule::htmlToRtf(std::string_view html) {
  if (HtmlToRtfFunction f = function()) return f(html);
  return std::nullopt;
}

}  // namespace norv
