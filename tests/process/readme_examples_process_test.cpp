// The README's example runs replayed against the real binary on the demo desktop, so that what a new
// user reads is what a run gives. A fenced block with lines starting "> " is a run: "> " lines go to
// the observer, "# " lines holding a JSON object go to the control channel (text after the object is
// a remark), and lines that are JSON objects are the answers expected, in order. A "$ " line is the
// command that starts the observer; its leading NAME=value words are the run's environment (the control
// socket is always this test's own), and such a block is a run even when it sends nothing. Further blocks under
// the same heading go on with that run. Times, durations and recognition confidences may differ; a request id the
// README shows stands for the one this run made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/linux/png_codec.h"
#include "process/process_support.h"

namespace norv::testing {
namespace {

struct Step {
  enum class Kind { host, control, answer };
  Kind kind;
  std::string text;  // the host line, or the JSON of the op or answer
  int line = 0;      // in README.md, from 1
};

struct Run {
  std::string heading;
  std::vector<Step> steps;
  std::vector<std::string> environment;  // NAME=value
};

// The leading NAME=value words of a shell command line, but the control socket's.
std::vector<std::string> environmentOf(const std::string& command) {
  std::vector<std::string> found;
  std::istringstream words(command);
  for (std::string word; words >> word;) {
    const auto eq = word.find('=');
    if (eq == std::string::npos || eq == 0) break;
    if (word.rfind("NORV_OBSERVER_CONTROL=", 0) != 0) found.push_back(word);
  }
  return found;
}

// The JSON object starting at `from` (strings and escapes respected); empty when it does not close.
std::string objectAt(const std::string& text, std::size_t from) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return text.substr(from, i - from + 1);
    }
  }
  return {};
}

std::vector<Run> readmeRuns() {
  std::ifstream in(std::filesystem::path(NORV_SOURCE_DIR) / "README.md");
  std::vector<Run> runs;
  std::string heading, line;
  bool fenced = false;
  std::vector<Step> block;
  std::optional<std::vector<std::string>> started;  // the environment of a "$ " line in this block
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.rfind("```", 0) == 0) {
      if (fenced) {
        // A block that sends nothing to the observer goes on with the run above it, under the same heading.
        const bool sends = std::any_of(block.begin(), block.end(), [](const Step& s) { return s.kind == Step::Kind::host; });
        const bool goesOn = !runs.empty() && runs.back().heading == heading && !block.empty() && !started;
        if (sends || goesOn || started) {
          if (runs.empty() || runs.back().heading != heading || started) runs.push_back({heading, {}, {}});
          if (started) runs.back().environment = *started;
          runs.back().steps.insert(runs.back().steps.end(), block.begin(), block.end());
        }
        block.clear();
        started.reset();
      }
      fenced = !fenced;
      continue;
    }
    if (!fenced) {
      if (line.rfind("#", 0) == 0) heading = line;
      continue;
    }
    if (line.rfind("$ ", 0) == 0) {
      started = environmentOf(line.substr(2));
    } else if (line.rfind("> ", 0) == 0) {
      block.push_back({Step::Kind::host, line.substr(2), number});
    } else if (line.rfind("# ", 0) == 0) {
      if (auto at = line.find('{'); at != std::string::npos)
        block.push_back({Step::Kind::control, objectAt(line, at), number});
    } else if (line.rfind("{", 0) == 0) {
      block.push_back({Step::Kind::answer, line, number});
    }
  }
  return runs;
}

bool isUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Where `actual` differs from `expected` (empty when it does not), binding the README's request ids to
// this run's in `ids`.
std::string difference(const Json& expected, const Json& actual, std::map<std::string, std::string>& ids,
                       const std::string& path = "") {
  static const std::set<std::string> varying{"timestamp", "timings", "durationMs", "confidence"};
  if (expected.is_object()) {
    if (!actual.is_object()) return path + ": not an object";
    for (auto& [key, value] : expected.items()) {
      if (!actual.contains(key)) return path + "." + key + ": missing";
      if (varying.count(key)) {
        if (value.type() != actual[key].type() && !(value.is_number() && actual[key].is_number()))
          return path + "." + key + ": of another type";
        continue;
      }
      // Recognition boxes are fractions of the picture: a pixel or two either way is the same line.
      if (key == "box" && value.is_object()) {
        for (auto& [k, v] : value.items())
          if (!actual[key].contains(k) || std::abs(actual[key][k].get<double>() - v.get<double>()) > 0.02)
            return path + ".box." + k + ": " + actual[key].dump();
        continue;
      }
      if (auto d = difference(value, actual[key], ids, path + "." + key); !d.empty()) return d;
    }
    for (auto& [key, value] : actual.items())
      if (!expected.contains(key)) return path + "." + key + ": not in the README";
    return {};
  }
  if (expected.is_array()) {
    if (!actual.is_array() || actual.size() != expected.size()) return path + ": " + actual.dump();
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (auto d = difference(expected[i], actual[i], ids, path + "[" + std::to_string(i) + "]"); !d.empty()) return d;
    return {};
  }
  if (expected.is_string() && isUuid(expected.get<std::string>()) && actual.is_string() &&
      isUuid(actual.get<std::string>())) {
    auto [it, added] = ids.emplace(expected.get<std::string>(), actual.get<std::string>());
    return it->second == actual.get<std::string>() ? std::string() : path + ": another request id";
  }
  return expected == actual ? std::string() : path + ": " + actual.dump();
}

std::string withIds(std::string text, const std::map<std::string, std::string>& ids) {
  for (const auto& [readme, actual] : ids)
    for (std::size_t at; (at = text.find(readme)) != std::string::npos;) text.replace(at, readme.size(), actual);
  return text;
}

TEST(ReadmeExamples, EveryRunGivesTheAnswersTheReadmeShows) {
  const auto runs = readmeRuns();
  ASSERT_GE(runs.size(), 3u) << "README.md should hold its example runs";
  for (const auto& run : runs) {
    SCOPED_TRACE(run.heading);
    SocketFolder folder("norv-readme");
    ASSERT_FALSE(folder.dir.empty());
    std::vector<std::string> environment{"NORV_OBSERVER_CONTROL=" + folder.socket()};
    environment.insert(environment.end(), run.environment.begin(), run.environment.end());
    ObserverSession observer(environment);
    ASSERT_TRUE(observer.started());
    std::map<std::string, std::string> ids;
    for (const auto& step : run.steps) {
      SCOPED_TRACE("README.md line " + std::to_string(step.line));
      if (step.kind == Step::Kind::host) {
        observer.send(withIds(step.text, ids));
      } else if (step.kind == Step::Kind::control) {
        auto op = parseJsonLine(step.text);
        ASSERT_TRUE(op) << step.text;
        // Pictures go to this test's own folder.
        if (op->contains("path")) (*op)["path"] = folder.path(std::filesystem::path((*op)["path"].get<std::string>()).filename());
        auto answer = request(folder.socket(), *op, 20);
        ASSERT_TRUE(ok(answer)) << step.text << " -> " << (answer ? answer->dump() : "no answer");
      } else {
        auto line = observer.waitForLine([](const std::string&) { return true; }, 20);
        ASSERT_TRUE(line) << "no answer; expected " << step.text << "\n" << observer.err();
        auto expected = parseJsonLine(step.text);
        auto actual = parseJsonLine(*line);
        ASSERT_TRUE(expected && actual) << step.text << "\n" << *line;
        const std::string d = difference(*expected, *actual, ids);
        EXPECT_EQ(d, "") << "README: " << step.text << "\nrun:    " << *line;
        if (!d.empty()) break;
      }
    }
    // Nothing came that the README leaves out.
    auto rest = linesUntilAnswered(observer, "readme-end", 10);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->size(), 1u) << ::testing::PrintToString(*rest);
  }
}

// The README's example description (its one JSON block) is the shipped file, and it starts as
// written: its application is in front with its text, and its screen shows its picture.
TEST(ReadmeExamples, TheExampleDescriptionIsShippedAndStarts) {
  const std::filesystem::path source(NORV_SOURCE_DIR);
  std::ifstream readme(source / "README.md");
  std::string line, block;
  bool inBlock = false, found = false;
  while (!found && std::getline(readme, line)) {
    if (inBlock && line.rfind("```", 0) == 0) found = true;
    else if (inBlock) block += line + "\n";
    else inBlock = line == "```json";
  }
  ASSERT_TRUE(found) << "README.md should hold the example description";
  auto written = parseJsonDocument(block);
  std::ifstream shipped(source / "desktops/example.json");
  auto file = parseJsonDocument(std::string(std::istreambuf_iterator<char>(shipped), {}));
  ASSERT_TRUE(written && file);
  EXPECT_EQ(*written, *file) << "README.md and desktops/example.json differ";

  SocketFolder folder("norv-readme");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket(),
                            "NORV_OBSERVER_DESKTOP=" + (source / "desktops/example.json").string()});
  ASSERT_TRUE(observer.started());
  auto state = request(folder.socket(), Json{{"op", "state"}});
  ASSERT_TRUE(ok(state)) << observer.err();
  EXPECT_EQ((*state)["front"], 601);
  EXPECT_EQ(focusedValue(*state, 601), "Hello teh world");

  // Off the window, the screen shows the picture scaled to the screen.
  Image screen = snapshot(folder.socket(), folder.path("example.png"));
  auto desk = readPngFile((source / "desktops/desk.png").string());
  ASSERT_TRUE(screen.valid() && std::holds_alternative<Image>(desk));
  const Image& picture = std::get<Image>(desk);
  for (auto [x, y] : {std::pair{1300, 850}, std::pair{1200, 40}}) {
    const std::uint8_t* seen = screen.pixel(x, y);
    const std::uint8_t* drawn = picture.pixel(x * picture.width / 1440, y * picture.height / 900);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[c], drawn[c], 3) << x << "," << y;
  }
  auto rest = linesUntilAnswered(observer, "example-end", 10);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 1u) << ::testing::PrintToString(*rest);
}

}  // namespace
}  // namespace norv::testing
