// The module the binary loads on its first recognition: the Tesseract recognizer and nothing else,
// so that only this module needs the engine's library.
#include <new>

#include "platform/linux/recognizer_module.h"
#include "platform/linux/recognizer_tesseract.h"

extern "C" __attribute__((visibility("default"))) norv::TextRecognizer* norv_make_text_recognizer() {
  try {
    return new (std::nothrow) norv::TesseractRecognizer();
  } catch (...) {
    return nullptr;
  }
}
