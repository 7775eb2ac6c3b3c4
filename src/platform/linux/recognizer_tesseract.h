#pragma once
// Text recognition with Tesseract and its English data. Starting an engine (loading the language
// data) is the expensive part, so engines are kept warm in a small pool: a call takes an idle engine
// or starts one, and gives it back afterwards. The start-up warm-up thus leaves a ready engine for
// the next capture, whichever worker thread runs it. At most `maxEngines` exist; a call beyond them
// waits for one to come back (callers queue their work so that it rarely has to).
#include <condition_variable>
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
  explicit TesseractRecognizer(std::string language = "eng", std::string dataPath = {}, std::size_t maxEngines = 4);
  ~TesseractRecognizer() override;
  RecognitionOutcome recognize(const Image& image) override;
  std::size_t idleEngines() const;
  std::size_t engines() const;  // started and not yet dropped

 private:
  struct Engine;
  std::unique_ptr<Engine> take(std::string& error);
  void giveBack(std::unique_ptr<Engine> engine);
  void drop();  // an engine that failed to start

  std::string language_;
  std::string dataPath_;
  std::size_t maxEngines_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::size_t engines_ = 0;
  std::vector<std::unique_ptr<Engine>> idle_;
};

}  // namespace norv
