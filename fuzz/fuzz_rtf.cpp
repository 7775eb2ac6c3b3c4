// RTF reader and HTML to RTF on arbitrary bytes: no crash, no hang, bounded output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transfer/html_rtf.h"
#include "transfer/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto html = norv::rtfToHtml(input)) {
    // Output grows at most by a constant factor of the input.
    if (html->size() > 64 + size * 24) std::abort();
    norv::htmlToRtf(*html);
  }
  if (auto rtf = norv::htmlToRtf(input)) norv::rtfToHtml(*rtf);
  return 0;
}
