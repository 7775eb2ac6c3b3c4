// Records, reading order, recognition assembly, Base64 and the tool's rectangle argument.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "capture/base64.h"
#include "capture/norv_capture.h"
#include "capture/recognizer.h"
#include "platform/linux/png_codec.h"

namespace norv {
namespace {

TEST(CaptureRecords, ErrorCodesAndMessages) {
  struct Case {
    CaptureError e;
    const char* code;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {CaptureError::invalidRegion("d"), "CAPTURE_INVALID_REGION", "invalid capture region: d"},
           {CaptureError::captureFailed("d"), "CAPTURE_FAILED", "screen capture failed: d"},
           {CaptureError::ocrFailed("d"), "OCR_FAILED", "text recognition failed: d"},
           {CaptureError::permissionMissing(), "CAPTURE_PERMISSION_MISSING",
            "screen recording permission missing; enable Screen Recording for Norv"},
       }) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.message(), c.message);
  }
}

TEST(CaptureRecords, RecognizerBoxToTopLeftBox) {
  struct Case {
    Rect bb, box;
  };
  for (const Case& c : std::vector<Case>{
           {{0.10, 0.70, 0.50, 0.05}, {0.10, 0.25, 0.50, 0.05}},
           {{0.1, 0.2, 0.3, 0.05}, {0.1, 0.75, 0.3, 0.05}},
           {{0.2, 0.9, 0.3, 0.1}, {0.2, 0.0, 0.3, 0.1}},    // touches the top edge
           {{0.2, 0.0, 0.3, 0.1}, {0.2, 0.9, 0.3, 0.1}},    // touches the bottom edge
           {{0.2, 0.5, -0.3, -0.1}, {0.2, 0.4, 0.3, 0.1}},  // negative sizes count as positive
       }) {
    Rect got = captureBoxFromRecognizer(c.bb);
    EXPECT_NEAR(got.x, c.box.x, 1e-12);
    EXPECT_NEAR(got.y, c.box.y, 1e-12);
    EXPECT_NEAR(got.width, c.box.width, 1e-12);
    EXPECT_NEAR(got.height, c.box.height, 1e-12);
  }
}

CaptureLine line(std::string t, double x, double y) { return {std::move(t), 1, Rect{x, y, 0.2, 0.03}}; }

std::string order(std::vector<CaptureLine> lines) {
  sortReadingOrder(lines);
  std::string s;
  for (auto& l : lines) s += l.text;
  return s;
}

TEST(CaptureRecords, ReadingOrderRowsThenLeftToRight) {
  EXPECT_EQ(order({line("A", 0.60, 0.100), line("B", 0.10, 0.105)}), "BA");  // one row
  EXPECT_EQ(order({line("A", 0.60, 0.100), line("B", 0.10, 0.120)}), "AB");  // 0.02 apart: two rows
  EXPECT_EQ(order({line("c", 0.5, 0.5), line("b", 0.9, 0.1), line("a", 0.1, 0.1), line("d", 0.1, 0.9)}), "abcd");
}

// A chain of lines each within 0.01 of the next: any input order gives one answer, rows stay top to
// bottom, and nothing in the sort depends on a non-transitive test.
TEST(CaptureRecords, ReadingOrderIsDeterministicOnChains) {
  std::vector<CaptureLine> lines = {line("1", 0.9, 0.000), line("2", 0.1, 0.006), line("3", 0.5, 0.012),
                                    line("4", 0.3, 0.018), line("5", 0.7, 0.024), line("6", 0.2, 0.5)};
  const std::string expected = order(lines);
  EXPECT_EQ(expected, "214356");  // rows by the first line's top: {1,2}, {3,4}, {5}, {6}
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::shuffle(lines.begin(), lines.end(), rng);
    ASSERT_EQ(order(lines), expected);
  }
  std::vector<CaptureLine> withNan = {line("n", 0.1, std::nan("")), line("a", 0.1, 0.1)};
  EXPECT_EQ(order(withNan), "an");
}

TEST(CaptureRecords, ElapsedMillisecondsTruncate) {
  VirtualClock clock;
  NorvCaptureDeps d;
  d.clock = &clock;
  auto cap = std::make_shared<NorvCapture>(d);
  const TimeNs start = clock.nowNs();
  clock.advanceTo(start + 1'999'600);
  EXPECT_EQ(cap->elapsedMs(start), 1);
  EXPECT_EQ(cap->elapsedMs(start + 1'599'600), 0);  // 0.4 ms ago
}

class CaptureRecognize : public ::testing::Test {
 protected:
  VirtualClock clock;
  std::shared_ptr<FakeTextRecognizer> recognizer = std::make_shared<FakeTextRecognizer>();
  std::shared_ptr<NorvCapture> cap;
  LibpngImageCodec codec;
  void SetUp() override {
    NorvCaptureDeps d;
    d.clock = &clock;
    d.recognizer = recognizer;
    d.images = &codec;
    cap = std::make_shared<NorvCapture>(d);
  }
};

std::vector<std::uint8_t> base64Decode(const std::string& s) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<std::uint8_t> out;
  int bits = 0, acc = 0;
  for (char c : s) {
    int v = val(c);
    if (v < 0) break;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

TEST_F(CaptureRecognize, LinesSortedJoinedWithImage) {
  recognizer->setOutcome(std::vector<TextObservation>{
      {{0.6, 0.87, 0.2, 0.03}, TextCandidate{"world", 0.25f}},
      {{0.1, 0.865, 0.2, 0.03}, TextCandidate{"hello", 0.75f}},
      {{0.1, 0.5, 0.2, 0.03}, std::nullopt},  // no candidate: skipped
      {{0.1, 0.1, 0.2, 0.03}, TextCandidate{"last", 1.0f}},
  });
  Image img = Image::filled(7, 3, 10, 20, 30);
  img.pixel(2, 1)[0] = 200;
  auto out = cap->recognizeText(img, true, 17);
  const auto& r = std::get<CaptureResult>(out);
  EXPECT_EQ(r.text, "hello\nworld\nlast");
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].confidence, 0.75);
  EXPECT_EQ(r.imageWidth, 7);
  EXPECT_EQ(r.imageHeight, 3);
  EXPECT_EQ(r.captureMs, 17);
  ASSERT_TRUE(r.imageBase64);
  auto png = base64Decode(*r.imageBase64);
  auto back = decodePng(png.data(), png.size());
  ASSERT_TRUE(std::holds_alternative<Image>(back));
  EXPECT_EQ(std::get<Image>(back), img);
}

TEST_F(CaptureRecognize, NoTextStillCarriesSizeAndTimings) {
  recognizer->setOnRecognize([&](const Image&) { clock.advanceTo(clock.nowNs() + 5'000'000); });
  auto r = std::get<CaptureResult>(cap->recognizeText(Image::filled(4, 2, 0, 0, 0), false, 3));
  EXPECT_EQ(r.text, "");
  EXPECT_TRUE(r.lines.empty());
  EXPECT_FALSE(r.imageBase64);
  EXPECT_EQ(r.imageWidth, 4);
  EXPECT_EQ(r.captureMs, 3);
  EXPECT_EQ(r.ocrMs, 5);
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (auto [in, out] : vectors) EXPECT_EQ(base64Encode(in), out);
  const std::uint8_t high[] = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64Encode(high, 3), "+/+/");
}

TEST(CaptureRecords, ToolRectangleArgument) {
  struct Case {
    Rect r;
    std::optional<std::string> arg;
  };
  for (const Case& c : std::vector<Case>{
           {{100.7, 50.2, 300.9, 80.5}, "-R100,50,300,80"},
           {{-1440.7, 20.0, 200.0, 100.0}, "-R-1440,20,200,100"},  // toward zero, not down
           {{100.0, 50.0, -40.0, 20.0}, "-R60,50,40,20"},          // smallest x, absolute width
           {{0, 0, 1e19, 10}, std::nullopt},
           {{-1e19, 0, 10, 10}, std::nullopt},
       }) {
    EXPECT_EQ(screencaptureRectArgument(c.r), c.arg);
  }
}

TEST(CaptureRecords, UuidTextShape) {
  auto a = randomUuidText(), b = randomUuidText();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  ASSERT_EQ(a->size(), 36u);
  for (std::size_t i = 0; i < 36; ++i) {
    char c = (*a)[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(c, '-');
    else EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << *a;
  }
  EXPECT_EQ((*a)[14], '4');
}

}  // namespace
}  // namespace norv
