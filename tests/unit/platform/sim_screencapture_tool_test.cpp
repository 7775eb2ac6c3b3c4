// The screenshot tool of the simulated desktop: the drawn screen picture reaches the real stand-in
// tool through a file inside the capture's own folder, only while the tool runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/linux/png_codec.h"
#include "platform/sim/sim_screencapture_tool.h"

namespace norv {
namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(NORV_BINARY_DIR) + "/tools/norv-screencapture";

struct TempFolder {
  TempFolder() {
    char name[] = "/tmp/norv-tool-test-XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~TempFolder() { fs::remove_all(path); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
    return names;
  }
  std::string path;
};

Image picture() {
  Image image = Image::filled(64, 32, 255, 255, 255);
  for (std::int64_t x = 0; x < 64; ++x) image.pixel(x, 10)[0] = 0;  // a line
  return image;
}

TEST(SimScreencaptureTool, DrawnPictureIsWrittenBesideTheOutputOnlyWhileTheToolRuns) {
  TempFolder folder;
  PosixProcessRunner runner;
  SimScreenImage primary;
  int draws = 0;
  primary.image = SharedImage::lazy([&draws] {
    ++draws;
    return std::optional<Image>(picture());
  });
  SimScreencaptureTool tool(runner, kTool, primary);
  EXPECT_TRUE(folder.entries().empty());  // nothing written before the tool is needed
  EXPECT_EQ(draws, 0);                    // nor drawn
  for (int i = 0; i < 2; ++i) {
    const std::string output = folder.path + "/capture.png";
    ProcessResult run = tool.run(kTool, {"-x", "-R0,5,64,10", output}, 10);
    ASSERT_TRUE(run.launched) << run.error;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"capture.png"});
    auto decoded = readPngFile(output);
    ASSERT_TRUE(std::holds_alternative<Image>(decoded));
    const Image& got = std::get<Image>(decoded);
    EXPECT_EQ(got.width, 64);
    EXPECT_EQ(got.height, 10);
    EXPECT_EQ(got.pixel(0, 5)[0], 0);  // the line, 5 rows down
    EXPECT_EQ(got.pixel(0, 4)[0], 255);
    fs::remove(output);
  }
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(primary.image.get().get(), primary.image.get().get());  // one picture, shared
}

// The tool shows what the screen shows now, as the screenshot interface does: the live drawing, made
// for every run; a screen that could not be drawn runs no tool and writes nothing.
TEST(SimScreencaptureTool, LiveScreenIsDrawnForEachRunAndAFailedDrawingFailsTheRun) {
  TempFolder folder;
  PosixProcessRunner runner;
  SimScreenImage primary;
  primary.image = picture();  // the still picture, without the windows
  std::vector<ScreenDrawing> drawings = {Image::filled(64, 32, 30, 30, 30), Image::filled(64, 32, 90, 90, 90),
                                         std::string("the screen could not be drawn within 1 s: the main loop was busy")};
  std::size_t draws = 0;
  primary.live = [&] { return drawings.at(draws++); };
  SimScreencaptureTool tool(runner, kTool, primary);
  const std::string output = folder.path + "/capture.png";
  for (int shade : {30, 90}) {
    ProcessResult run = tool.run(kTool, {"-x", "-R0,0,64,32", output}, 10);
    ASSERT_EQ(run.exitStatus, 0) << run.error;
    auto decoded = readPngFile(output);
    ASSERT_TRUE(std::holds_alternative<Image>(decoded));
    EXPECT_EQ(std::get<Image>(decoded).pixel(0, 10)[0], shade);
    fs::remove(output);
  }
  ProcessResult failed = tool.run(kTool, {"-x", "-R0,0,64,32", output}, 10);
  EXPECT_FALSE(failed.launched);
  EXPECT_EQ(failed.error, "the screen could not be drawn within 1 s: the main loop was busy");
  EXPECT_TRUE(folder.entries().empty());
  EXPECT_EQ(draws, 3u);
}

TEST(SimScreencaptureTool, DescribedPictureFileAndOtherProgramsPassThrough) {
  TempFolder folder;
  const std::string described = folder.path + "/described.png";
  ASSERT_TRUE(writePngFile(described, picture()));
  PosixProcessRunner runner;
  SimScreenImage primary;
  primary.pngPath = described;
  SimScreencaptureTool tool(runner, kTool, primary);
  ProcessResult run = tool.run(kTool, {"-x", "-R0,0,8,8", folder.path + "/out.png"}, 10);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(fs::exists(folder.path + "/out.png"));

  ProcessResult other = tool.run(std::string(NORV_BINARY_DIR) + "/tools/norv-test-child", {"3"}, 10);
  EXPECT_EQ(other.exitStatus, 3);
}

TEST(SimScreencaptureTool, OutputFolderMissingIsALaunchFailureAndWritesNothing) {
  TempFolder folder;
  PosixProcessRunner runner;
  SimScreenImage primary;
  primary.image = picture();
  SimScreencaptureTool tool(runner, kTool, primary);
  ProcessResult run = tool.run(kTool, {"-x", "-R0,0,8,8", folder.path + "/gone/capture.png"}, 10);
  EXPECT_FALSE(run.launched);
  EXPECT_EQ(run.error, "the screen picture could not be written: No such file or directory");
  EXPECT_TRUE(folder.entries().empty());
}

}  // namespace
}  // namespace norv
