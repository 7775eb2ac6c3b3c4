#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_language_model.h"

namespace norv::testing {
namespace {

class SimDemo : public ::testing::Test {
 protected:
  VirtualClock clock;
  EventLoop loop{clock, true};
};

TEST_F(SimDemo, BinaryCarriesTheShippedFileByteForByte) {
  std::ifstream in(std::string(NORV_SOURCE_DIR) + "/desktops/demo.json", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(SimDesktop::demoDescriptionText(), file.str());
}

TEST_F(SimDemo, LoadsThroughTheDescriptionLoaderWithItsApplications) {
  auto d = SimDesktop::demo(loop);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->frontPID(), 501);
  struct App {
    std::int32_t pid;
    const char* bundleID;
    const char* name;
    const char* focusedTextStart;
  };
  for (const auto& a : {App{501, "com.example.TextEdit", "TextEdit", "The meeting is on Tuesday."},
                        App{502, "com.example.Browser", "Browser", ""}}) {
    SimApp* app = d->app(a.pid);
    ASSERT_NE(app, nullptr) << a.pid;
    EXPECT_EQ(app->bundleID, a.bundleID);
    EXPECT_EQ(app->name, a.name);
    ASSERT_NE(app->focusedText(), nullptr) << a.name;
    EXPECT_EQ(toUtf8(app->focusedText()->text).rfind(a.focusedTextStart, 0), 0u) << a.name;
  }
  EXPECT_TRUE(d->app(501)->copiesHtml);
  EXPECT_EQ(d->app(503), nullptr);
  ASSERT_EQ(d->screens.size(), 1u);
  EXPECT_EQ(d->screens[0].imagePath, "") << "the binary draws the demo screen's lines itself";
  EXPECT_TRUE(d->screenCapture.granted);
  EXPECT_EQ(d->pasteboard.dataForType(PasteboardType::PlainText), "earlier clipboard");
  // The scripted language model corrects a sentence of the editor's text.
  ASSERT_NE(d->languageModel, nullptr);
  EXPECT_TRUE(d->languageModel->isAvailable());
  EXPECT_EQ(d->languageModel->answers.at(u"Their going to bring the notes.").text, u"They're going to bring the notes.");
  EXPECT_NE(toUtf8(d->app(501)->focusedText()->text).find("Their going to bring the notes."), std::string::npos);
}

// The README lists where an empty description differs from the demo; this keeps that list true.
TEST_F(SimDemo, EmptyDescriptionDiffersFromTheDemoWhereTheReadmeSays) {
  std::string error;
  auto d = SimDesktop::fromText(loop, "{}", "empty", error);
  ASSERT_NE(d, nullptr) << error;
  EXPECT_FALSE(d->screenCapture.granted);
  EXPECT_FALSE(d->screenCapture.grantOnRequest);
  EXPECT_EQ(d->frontPID(), 0);
  EXPECT_EQ(d->app(501), nullptr);
  EXPECT_EQ(d->pasteboard.itemCount(), 0u);
  EXPECT_EQ(d->pointer().x, 0);
  EXPECT_EQ(d->pointer().y, 0);
  ASSERT_EQ(d->screens.size(), 1u);
  EXPECT_EQ(d->screens[0].frame.width, 1440);
  EXPECT_TRUE(d->trusted);
  EXPECT_TRUE(d->tapCreatable);
  EXPECT_EQ(d->languageModel, nullptr);
}

TEST_F(SimDemo, TextLoaderNamesItsSourceInErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const auto& c : {Case{"{", "the desktop description my desk is not valid JSON: at byte 1, line 1, column 2: syntax error "
                                  "while parsing object key - unexpected end of input; expected string literal"},
                        Case{R"({"front": 7})", "the desktop description my desk: front: no application has this pid"}}) {
    std::string error;
    EXPECT_EQ(SimDesktop::fromText(loop, c.text, "my desk", error), nullptr) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace norv::testing
