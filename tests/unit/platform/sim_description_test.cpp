#include "platform/sim/sim_desktop.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/linux/png_codec.h"

namespace norv::testing {
namespace {

class SimDescription : public ::testing::Test {
 protected:
  std::shared_ptr<SimDesktop> load(const std::string& text, std::string& error) {
    auto json = parseJsonDocument(text);
    EXPECT_TRUE(json.has_value()) << text;
    return SimDesktop::fromJson(loop, json.value_or(Json()), error);
  }
  VirtualClock clock;
  EventLoop loop{clock, true};
};

TEST_F(SimDescription, ErrorsNameTheKey) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"([])", "description: expected an object"},
      {R"({"colour": 1})", "colour: unknown key"},
      {R"({"apps": [{"name": "x"}]})", "apps[0].pid: missing"},
      {R"({"apps": [{"pid": 1.5}]})", "apps[0].pid: expected a whole number"},
      {R"({"apps": [{"pid": 1e300}]})", "apps[0].pid: expected a finite number"},
      {R"({"apps": [{"pid": 5}, {"pid": 5}]})", "apps[1].pid: another application has this pid"},
      {R"({"apps": [{"pid": 5, "windows": [{"elements": [{"value": "x", "selection": {"location": 0, "length": 2}}]}]}]})",
       "apps[0].windows[0].elements[0].selection: runs past the end"},
      {R"({"apps": [{"pid": 5, "reactions": {"copy": {"latency": -1}}}]})", "apps[0].reactions.copy.latency"},
      {R"({"apps": [{"pid": 5, "reactions": {"fly": {}}}]})", "apps[0].reactions.fly: unknown reaction"},
      {R"({"apps": [{"pid": 5, "reactions": {"paste": {"normalize": "nfkc"}}}]})", "apps[0].reactions.paste.normalize: expected"},
      {R"({"apps": [{"pid": 5, "files": ["x"]}]})", "apps[0].files: needs a bundlePath"},
      {R"({"keyboard": {"layout": "colemak"}})", "keyboard.layout: expected"},
      {R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 10}}]})", "screens[0].frame.height: missing"},
      {R"({"front": 77})", "front: no application has this pid"},
      {R"({"pasteboard": {"items": [{"public.utf8-plain-text": 3}]}})", "pasteboard.items[0].public.utf8-plain-text: expected a string"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(load(c.json, error), nullptr) << c.json;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " -> " << error;
  }
}

// A misspelled key would otherwise be skipped and its default taken: every object of the description
// refuses keys it does not know, naming the nearest known one when the key looks like a slip.
TEST_F(SimDescription, UnknownKeysNameTheirPathAndTheNearestKnownKey) {
  const std::string app = R"({"apps": [{"pid": 5, "bundlePath": "/A.app", "windows": [{"elements": [{"role": "AXGroup"}, )";
  struct Case {
    std::string json;
    std::string error;
  };
  const Case cases[] = {
      {R"({"apps": [{"pid": 1}, {"pid": 2}, {"pid": 3, "windows": [{"elements": [{}, {"value": "x", "focussed": true}]}]}]})",
       "apps[2].windows[0].elements[1].focussed: unknown key (did you mean focused?)"},
      {R"({"Front": 0})", "Front: unknown key (did you mean front?)"},
      {R"({"colour": 1})",
       "colour: unknown key (trusted, tapCreatable, messagingTimeout, observerPid, hostPid, keyboard, screens, "
       "mainScreen, screenCapture, pointer, pasteboard, files, apps, front, languageModel)"},
      {R"({"keyboard": {"layuot": "us"}})", "keyboard.layuot: unknown key (did you mean layout?)"},
      {R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 9, "hieght": 9}}]})",
       "screens[0].frame.hieght: unknown key (did you mean height?)"},
      {R"({"screenCapture": {"grantedOnRequest": true}})",
       "screenCapture.grantedOnRequest: unknown key (did you mean grantOnRequest?)"},
      {R"({"pasteboard": {"item": []}})", "pasteboard.item: unknown key (did you mean items?)"},
      {R"({"pointer": {"x": 1, "y": 2, "z": 3}})", "pointer.z: unknown key (x, y)"},
      {R"({"apps": [{"pid": 5, "bundleID": "a"}]})", "apps[0].bundleID: unknown key (did you mean bundleId?)"},
      {R"({"apps": [{"pid": 5, "reactions": {"copy": {"latancy": 1}}}]})",
       "apps[0].reactions.copy.latancy: unknown key (did you mean latency?)"},
      {R"({"apps": [{"pid": 5, "activation": {"accept": false}}]})",
       "apps[0].activation.accept: unknown key (did you mean accepts?)"},
      {R"({"apps": [{"pid": 5, "menus": [{"title": "Edit", "items": [{"title": "Copy", "cmdchar": "C"}]}]}]})",
       "apps[0].menus[0].items[0].cmdchar: unknown key (did you mean cmdChar?)"},
      {R"({"apps": [{"pid": 5, "windows": [{"titel": "Notes"}]}]})", "apps[0].windows[0].titel: unknown key (did you mean title?)"},
      {app + R"({"value": "ab", "selection": {"location": 0, "lenght": 1}}]}]}]})",
       "apps[0].windows[0].elements[1].selection.lenght: unknown key (did you mean length?)"},
      {app + R"({"value": "ab", "webText": {"leafbound": true}}]}]}]})",
       "apps[0].windows[0].elements[1].webText.leafbound: unknown key (did you mean leafBounds?)"},
      {app + R"({"children": [{"rol": "AXButton"}]}]}]}]})",
       "apps[0].windows[0].elements[1].children[0].rol: unknown key (did you mean role?)"},
      {R"({"languageModel": {"latncy": 1}})", "languageModel.latncy: unknown key (did you mean latency?)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(load(c.json, error), nullptr) << c.json;
    EXPECT_EQ(error, c.error) << c.json;
  }
  // Keys that are data, not names of settings, stay free: attributes, error tables, pasteboard types.
  std::string error;
  EXPECT_NE(load(app + R"({"value": "ab", "attributes": {"AXAnything": 1}, "errors": {"AXMine": -25212}}]}]}], )"
                       R"("pasteboard": {"items": [{"com.example.own-type": "x"}]}})",
                 error),
            nullptr)
      << error;
}

TEST_F(SimDescription, LoadsAppsElementsAndSwitches) {
  std::string error;
  char dir[] = "/tmp/norv-sim-desc-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_TRUE(writePngFile(std::string(dir) + "/one.png", Image::filled(20, 16, 255, 255, 255)));
  auto json = parseJsonDocument(R"({
    "trusted": false, "tapCreatable": false, "messagingTimeout": 2,
    "keyboard": {"layout": "none"},
    "screens": [{"frame": {"x": 0, "y": 0, "width": 1000, "height": 800}, "image": "one.png"},
                {"frame": {"x": 1000, "y": 0, "width": 500, "height": 400}}],
    "screenCapture": {"granted": false, "grantOnRequest": true},
    "pasteboard": {"items": [{"public.html": "<i>a</i>", "public.utf8-plain-text": "a"}], "accessBehavior": 2},
    "front": 7,
    "apps": [{"pid": 7, "bundleId": "com.example.Chat", "name": "Chat", "bundlePath": "/Applications/Chat.app",
              "files": ["Contents/Frameworks/Electron Framework.framework"], "observerError": -25204,
              "windows": [{"title": "Room", "elements": [
                 {"role": "AXTextField", "value": "hi there", "selection": {"location": 1, "length": 2}, "focused": true,
                  "latency": 0.5, "errors": {"AXSelectedText": -25212},
                  "attributes": {"AXDOMIdentifier": "msg", "AXRect": {"x": 1, "y": 2, "width": 3, "height": 4}}}]}]}]
  })");
  ASSERT_TRUE(json);
  auto d = SimDesktop::fromJson(loop, *json, error, dir);
  std::filesystem::remove_all(dir);
  ASSERT_NE(d, nullptr) << error;
  auto p = d->platform();
  EXPECT_FALSE(p.accessibility->isProcessTrusted());
  EXPECT_EQ(p.events->createSessionTap(~0ull, true, nullptr), nullptr);
  EXPECT_EQ(p.keyboards->currentAsciiCapableLayout(), nullptr);
  EXPECT_EQ(d->screens[0].imagePath, std::string(dir) + "/one.png");
  EXPECT_EQ(p.screens->screenFrames().size(), 2u);
  EXPECT_FALSE(p.screenCapture->preflight());
  EXPECT_TRUE(p.screenCapture->request());
  EXPECT_EQ(p.pasteboard->accessBehavior(), 2);
  EXPECT_EQ(p.pasteboard->dataForType("public.html"), "<i>a</i>");
  EXPECT_TRUE(p.files->exists("/Applications/Chat.app/Contents/Frameworks/Electron Framework.framework"));
  EXPECT_EQ(p.workspace->frontmostApplication()->localizedName, "Chat");
  auto field = d->app(7)->focusedText();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->role, "AXTextField");
  EXPECT_EQ(field->selection, (AXRange{1, 2}));
  EXPECT_EQ(field->latency, 0.5);
  EXPECT_EQ(field->readErrors.at("AXSelectedText"), AXErr::NoValue);
  EXPECT_EQ(*field->attributes.at("AXRect").get<Rect>(), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(d->app(7)->observerError, AXErr::CannotComplete);
  EXPECT_EQ(d->globalMessagingTimeout, 2);
}

// A PNG whose header claims `width` x `height` pixels, with an empty data chunk: enough for a
// reader of the header, far smaller than the picture it announces.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  auto chunk = [](const std::string& type, const std::string& data) {
    std::string body = type + data;
    auto be32 = [](std::uint32_t v) {
      return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
  };
  auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be(width) + be(height) + std::string("\x08\x06\x00\x00\x00", 5)) +
         chunk("IDAT", "");
}

// Start-up checks of a description file: screen pictures are found beside the file, whatever the
// working directory, and a wrong one is named by its key and its file.
TEST_F(SimDescription, FileChecksNameKeyAndFile) {
  char dirName[] = "/tmp/norv-sim-desc-XXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  const std::string dir = dirName;
  ASSERT_TRUE(writePngFile(dir + "/desk.png", Image::filled(40, 30, 255, 255, 255)));
  std::ofstream(dir + "/notes.png") << "these are notes, not a picture";
  std::ofstream(dir + "/huge.png", std::ios::binary) << pngHeaderOnly(100000, 100000);
  ASSERT_EQ(mkdir((dir + "/folder.png").c_str(), 0700), 0);
  const std::string frame = R"("frame": {"x": 0, "y": 0, "width": 100, "height": 100})";
  auto screens = [&](const std::string& second) {
    return R"({"screens": [{)" + frame + R"(, "image": "desk.png"}, {)" + frame + R"(, "image": )" + second + "}]}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: loads
  };
  const Case cases[] = {
      {"relative and absolute pictures", screens("\"" + dir + "/desk.png\""), ""},
      {"missing", screens(R"("gone.png")"), "desc.json: screens[1].image: " + dir + "/gone.png: cannot open"},
      {"not a PNG", screens(R"("notes.png")"), "screens[1].image: " + dir + "/notes.png: not a PNG"},
      {"absurdly large", screens(R"("huge.png")"),
       "screens[1].image: " + dir + "/huge.png: 100000 x 100000 pixels, more than the 67108864"},
      {"a folder", screens(R"("folder.png")"), "screens[1].image: " + dir + "/folder.png: not a regular file"},
      {"empty path", screens(R"("")"), "screens[1].image: expected the path of a PNG file"},
      {"relative file", R"({"files": ["/etc/", "notes.txt"]})", "files[1]: expected an absolute path"},
      {"syntax error", "{\"trusted\": true,\n \"front\": tru}",
       "is not valid JSON: at byte 31, line 2, column 14: syntax error"},
      {"truncated", R"({"apps": [)", "is not valid JSON: at byte 10, line 1, column 11"},
  };
  const std::string file = dir + "/desc.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file, std::ios::trunc) << c.text;
    std::string error;
    auto d = SimDesktop::fromFile(loop, file, error);
    if (c.error.empty()) {
      ASSERT_NE(d, nullptr) << error;
      EXPECT_EQ(d->screens[0].imagePath, dir + "/desk.png");
      EXPECT_EQ(d->screens[1].imagePath, dir + "/desk.png");
    } else {
      EXPECT_EQ(d, nullptr);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  std::string error;
  EXPECT_EQ(SimDesktop::fromFile(loop, dir, error), nullptr);
  EXPECT_EQ(error, "the desktop description " + dir + " is a directory; name a JSON file");
  std::filesystem::remove_all(dir);
}

TEST_F(SimDescription, FileAndEnvironment) {
  std::string error;
  char dir[] = "/tmp/norv-sim-desc-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string good = std::string(dir) + "/good.json", bad = std::string(dir) + "/bad.json";
  std::ofstream(good) << R"({"apps": [{"pid": 9, "name": "Nine"}], "front": 9})";
  std::ofstream(bad) << R"({"apps": [)";
  EXPECT_NE(SimDesktop::fromFile(loop, good, error), nullptr);
  EXPECT_EQ(SimDesktop::fromFile(loop, bad, error), nullptr);
  EXPECT_NE(error.find("not valid JSON"), std::string::npos);
  EXPECT_EQ(SimDesktop::fromFile(loop, std::string(dir) + "/missing.json", error), nullptr);
  // A relative path is named with the file it was looked up as.
  EXPECT_EQ(SimDesktop::fromFile(loop, "norv-no-such-desktop.json", error), nullptr);
  EXPECT_EQ(error, "cannot read the desktop description norv-no-such-desktop.json (" +
                       (std::filesystem::current_path() / "norv-no-such-desktop.json").string() +
                       "): No such file or directory");

  setenv("NORV_OBSERVER_DESKTOP", good.c_str(), 1);
  auto d = SimDesktop::fromEnvironment(loop, error);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->frontPID(), 9);
  unsetenv("NORV_OBSERVER_DESKTOP");
  d = SimDesktop::fromEnvironment(loop, error);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->frontPID(), 501) << "the demo";
  std::remove(good.c_str());
  std::remove(bad.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace norv::testing
