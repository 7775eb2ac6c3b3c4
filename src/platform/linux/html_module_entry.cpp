// The module the binary loads on its first copy that carries HTML: the HTML to RTF conversion, so
// that only this module needs libxml2. The text helpers it calls are the binary's own, which
// exports them.
#include "platform/linux/html_module.h"
#include "transfer/html_rtf.h"

extern "C" __attribute__((visibility("default"))) norv::HtmlToRtfFunction norv_html_functions() {
  return &norv::htmlToRtf;
}
