#pragma once
// Text recognition with Tesseract and its English data. Starting an engine (loading the language
// data) is the expensive part, so engines are kept warm in a small pool: a call takes an idle engine
// or starts one, and gives it back afterwards. The start-up warm-up thus leaves a ready engine for
// the next capture, whichever worker thread runs it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text_recognizer.h"

namespace tesseract {
class TessBaseAPI;
}

namespace norv {

class TesseractRecognizer final : public TextRecognizer {
 public:
  // `dataPath` empty: the library's default tessdata folder (or $TESSDATA_PREFIX).
  explicit TesseractRecognizer(std::string language = "eng", std::string dataPath = {}, std::size_t maxIdle = 4);
  ~TesseractRecognizer() override;
  RecognitionOutcome recognize(const Image& image) override;
  std::size_t idleEngines() const;

 private:
  struct Engine;
  std::unique_ptr<Engine> take(std::string& error);
  void giveBack(std::unique_ptr<Engine> engine);

  std::string language_;
  std::string dataPath_;
  std::size_t maxIdle_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Engine>> idle_;
};

}  // namespace norv
