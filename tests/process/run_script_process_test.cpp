// scripts/run.sh as a host starts it: its standard output must hold the observer's JSON lines alone,
// whatever the set-up and the build print on the way.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "process/process_support.h"

namespace norv {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;
using testing::SocketFolder;
using testing::splitLines;

void writeScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// A copy of run.sh in a tree of its own, whose set-up script and cmake print what the real ones print
// (to standard output), and whose build/norv-observer is the binary under test: the script's own
// handling of their output is what is tested, without installing or building anything.
// The copy of run.sh lives in `root`/project; its set-up and cmake only print.
void makeRunScriptTree(const fs::path& root) {
  fs::create_directories(root / "scripts");
  fs::create_directories(root / "bin");
  fs::create_directories(root / "build");
  fs::copy_file(fs::path(NORV_SOURCE_DIR) / "scripts/run.sh", root / "scripts/run.sh");
  writeScript(root / "scripts/setup.sh", "echo 'Reading package lists...'\necho 'setup: on standard error' >&2\n");
  writeScript(root / "bin/cmake",
              "echo '[0/2] Re-checking globbed directories...'\necho 'ninja: no work to do.'\n"
              "echo 'cmake: on standard error' >&2\n");
  fs::create_symlink(NORV_OBSERVER_BINARY, root / "build/norv-observer");
}

std::string runScriptPath(const fs::path& root) {
  const char* path = std::getenv("PATH");
  return "PATH=" + (root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
}

TEST(RunScriptProcess, StandardOutputHoldsOnlyTheObserversJsonLines) {
  SocketFolder tree("norv-run-script");
  ASSERT_FALSE(tree.dir.empty());
  const fs::path root = tree.dir;
  makeRunScriptTree(root);

  auto run = runCommand({"/bin/bash", (root / "scripts/run.sh").string()},
                        "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"h1\"}\n"
                        "{\"type\":\"NORV_OBSERVER_CAPTURE_PERMISSION\",\"requestId\":\"p1\"}\n",
                        {runScriptPath(root)});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  for (const auto& line : lines) {
    auto parsed = Json::parse(line, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << line;
  }
  // What the set-up and the build said is still there for a person, on standard error.
  EXPECT_NE(run.err.find("Reading package lists..."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ninja: no work to do."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("cmake: on standard error"), std::string::npos) << run.err;
}

// The script changes to the project's folder before it starts the observer, so a relative description
// path must have been made absolute from the caller's folder first; the error names the file tried.
TEST(RunScriptProcess, RelativeDescriptionPathsAreTheCallersOnes) {
  SocketFolder tree("norv-run-script");
  ASSERT_FALSE(tree.dir.empty());
  const fs::path root = tree.dir;
  makeRunScriptTree(root / "project");
  fs::create_directories(root / "caller");
  std::ofstream(root / "caller/mine.json") << R"({"apps": [{"pid": 9, "name": "Nine"}], "front": 9})";
  const std::string health = "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"h1\"}\n";
  const std::string script = (root / "project/scripts/run.sh").string();
  auto fromCaller = [&](const std::string& description) {
    return runCommand({"/bin/bash", "-c", "cd \"$0\" && exec bash \"$1\"", (root / "caller").string(), script}, health,
                      {runScriptPath(root / "project"), "NORV_OBSERVER_DESKTOP=" + description});
  };

  auto found = fromCaller("mine.json");
  EXPECT_EQ(found.exitStatus, 0) << found.err;
  EXPECT_NE(found.out.find("\"requestId\":\"h1\""), std::string::npos) << found.out;

  auto missing = fromCaller("missing.json");
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_NE(missing.err.find("cannot read the desktop description " + (root / "caller/missing.json").string() + ":"),
            std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace norv
