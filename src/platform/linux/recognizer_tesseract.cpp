#include "platform/linux/recognizer_tesseract.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace norv {
namespace {

// The engine's OpenMP teams busy-wait, so several recognitions at once (or a loaded machine) starve
// each other; one thread per recognition is as fast on screen-sized pictures and stays so under
// load. The engine asks for its team sizes explicitly, which only the active-levels limit overrides;
// that limit belongs to the calling thread, so it is set on every call. Looked up at run time: the
// OpenMP runtime comes with the engine's library.
void singleThreadedEngine() {
  using SetLevels = void (*)(int);
  static const SetLevels set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set) set(0);
}

}  // namespace

struct TesseractRecognizer::Engine {
  tesseract::TessBaseAPI api;
};

TesseractRecognizer::TesseractRecognizer(std::string language, std::string dataPath, std::size_t maxEngines)
    : language_(std::move(language)), dataPath_(std::move(dataPath)), maxEngines_(std::max<std::size_t>(1, maxEngines)) {}

TesseractRecognizer::~TesseractRecognizer() = default;

std::size_t TesseractRecognizer::idleEngines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

std::size_t TesseractRecognizer::engines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return engines_;
}

std::unique_ptr<TesseractRecognizer::Engine> TesseractRecognizer::take(std::string& error) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    returned_.wait(lock, [&] { return !idle_.empty() || engines_ < maxEngines_; });
    if (!idle_.empty()) {
      auto e = std::move(idle_.back());
      idle_.pop_back();
      return e;
    }
    ++engines_;  // this one, started below
  }
  try {
    auto e = std::make_unique<Engine>();
    {
      // "debug_file" is one variable of the whole library, not of an engine, and starting an engine
      // reads the library's variables: engines start one at a time, and the variable is set once.
      // Diagnostics would otherwise reach our standard error, which carries the error reports.
      static std::mutex startMutex;
      static bool quiet = false;
      std::lock_guard<std::mutex> lock(startMutex);
      if (!quiet) quiet = e->api.SetVariable("debug_file", "/dev/null");
      if (e->api.Init(dataPath_.empty() ? nullptr : dataPath_.c_str(), language_.c_str(), tesseract::OEM_LSTM_ONLY) !=
          0) {
        error = "recognition engine could not load language data \"" + language_ + "\"";
        drop();
        return nullptr;
      }
    }
    e->api.SetPageSegMode(tesseract::PSM_AUTO);
    return e;
  } catch (...) {
    drop();
    throw;
  }
}

void TesseractRecognizer::giveBack(std::unique_ptr<Engine> engine) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(engine));
  }
  returned_.notify_one();
}

void TesseractRecognizer::drop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --engines_;
  }
  returned_.notify_one();
}

RecognitionOutcome TesseractRecognizer::recognize(const Image& image) {
  if (!image.valid() || image.width > 32767 || image.height > 32767) return std::string("image has no usable size");
  try {
    singleThreadedEngine();
    std::string error;
    // Back to the pool however the call ends.
    struct Lease {
      TesseractRecognizer* pool;
      std::unique_ptr<Engine> engine;
      ~Lease() {
        if (engine) pool->giveBack(std::move(engine));
      }
    } lease{this, take(error)};
    if (!lease.engine) return error;
    // Luminance only: what the engine binarizes anyway, at a quarter of the copy.
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    std::vector<unsigned char> gray(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < gray.size(); ++i) {
      const std::uint8_t* p = &image.rgba[i * 4];
      gray[i] = static_cast<unsigned char>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
    }
    tesseract::TessBaseAPI& api = lease.engine->api;
    api.SetImage(gray.data(), w, h, 1, w);
    api.SetSourceResolution(96);  // screen pixels; spares the engine its resolution guess
    if (api.Recognize(nullptr) != 0) {
      api.Clear();
      return std::string("recognition engine failed on the image");
    }
    std::vector<TextObservation> out;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
      do {
        if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
        int l = 0, t = 0, r = 0, b = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) continue;
        TextObservation obs;
        obs.boundingBox = Rect{static_cast<double>(l) / w, static_cast<double>(h - b) / h,
                               static_cast<double>(r - l) / w, static_cast<double>(b - t) / h};
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        std::string s = text ? text.get() : "";
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
        if (!s.empty()) {
          float conf = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f;
          if (!std::isfinite(conf)) conf = 0;
          obs.best = TextCandidate{std::move(s), std::clamp(conf, 0.0f, 1.0f)};
        }
        out.push_back(std::move(obs));
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    api.Clear();
    return out;
  } catch (const std::exception& e) {
    return std::string("recognition engine error: ") + e.what();
  } catch (...) {
    return std::string("recognition engine error");
  }
}

}  // namespace norv
