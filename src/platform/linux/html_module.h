#pragma once
// HTML to RTF loaded from a module on first use: libxml2 and the libraries it brings are then not
// mapped and relocated at start-up, and only a copy that carries HTML needs them.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace norv {

// The function an HTML module exports: it returns the converter (`htmlToRtf` in transfer/html_rtf.h).
inline constexpr const char* kHtmlModuleEntry = "norv_html_functions";
using HtmlToRtfFunction = std::optional<std::string> (*)(std::string_view html);

class HtmlModule {
 public:
  explicit HtmlModule(std::string modulePath) : path_(std::move(modulePath)) {}

  // The first call loads the module (once, whichever thread comes first). Absent when the HTML
  // cannot be converted or the module cannot be loaded: the copy then carries no RTF, as it does for
  // HTML that cannot be parsed.
  std::optional<std::string> htmlToRtf(std::string_view html);

 private:
  HtmlToRtfFunction function();

  std::string path_;
  std::once_flag once_;
  HtmlToRtfFunction loaded_ = nullptr;  // the module is never unloaded
};

}  // namespace norv
