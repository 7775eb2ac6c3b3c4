#include "platform/sim/sim_desktop.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "unit/platform/sim_fixture.h"

namespace norv::testing {
namespace {

using SimControl = SimFixture;

TEST_F(SimControl, OpsActOnTheDesktopAndStateReportsIt) {
  EXPECT_EQ(desktop->control(Json{{"op", "select"}, {"pid", 501}, {"location", 4}, {"length", 7}})["ok"], true);
  EXPECT_EQ(desktop->control(Json{{"op", "key"}, {"code", 8}, {"flags", {"command"}}})["ok"], true);
  loop.sleep(0.1);
  EXPECT_EQ(desktop->control(Json{{"op", "front"}, {"pid", 502}})["ok"], true);
  EXPECT_EQ(desktop->control(Json{{"op", "type"}, {"text", "hi"}})["pending"], true);
  loop.sleep(0.5);
  Json s = desktop->control(Json{{"op", "state"}});
  EXPECT_EQ(s["front"], 502);
  EXPECT_EQ(s["pasteboard"]["items"][0]["public.utf8-plain-text"], "meeting");
  EXPECT_EQ(s["apps"][1]["focused"]["value"], "hi");
  EXPECT_EQ(s["apps"][0]["focused"]["selection"]["location"], 4);
}

TEST_F(SimControl, TimedOpsAnswerWhenDone) {
  std::optional<double> answeredAt;
  double t0 = loop.now();
  desktop->control(Json{{"op", "drag"}, {"from", {{"x", 210}, {"y", 150}}}, {"to", {{"x", 260}, {"y", 150}}},
                        {"duration", 0.3}, {"modifiers", {"option"}}, {"selects", {{"location", 0}, {"length", 6}}}},
                   [&](Json a) {
                     EXPECT_EQ(a["ok"], true);
                     answeredAt = loop.now() - t0;
                   });
  loop.sleep(1);
  ASSERT_TRUE(answeredAt);
  EXPECT_NEAR(*answeredAt, 0.3, 1e-9);
  EXPECT_EQ(notes().selection, (AXRange{0, 6}));

  answeredAt.reset();
  t0 = loop.now();
  desktop->control(Json{{"op", "key"}, {"code", 14}, {"repeats", 2}}, [&](Json a) {
    EXPECT_EQ(a["ok"], true);
    answeredAt = loop.now() - t0;
  });
  loop.sleep(1);
  ASSERT_TRUE(answeredAt);
  EXPECT_NEAR(*answeredAt, 0.325, 1e-9) << "answered at the key up";
  EXPECT_EQ(notesText().substr(0, 3), "eee");

  EXPECT_EQ(desktop->control(Json{{"op", "rightClick"}, {"x", 40}, {"y", 50}})["ok"], true);
  EXPECT_EQ(desktop->control(Json{{"op", "otherClick"}})["ok"], true);
  EXPECT_EQ(desktop->deliveries.back().event.type, EventType::OtherMouseUp);
  EXPECT_EQ(desktop->deliveries.back().event.location, (Point{40, 50}));
}

TEST_F(SimControl, BadCommandsGetErrorAnswers) {
  struct Case {
    Json command;
    const char* error;
  };
  const Case cases[] = {
      {Json{{"op", "fly"}}, "unknown op"},
      {Json{{"x", 1}}, "\"op\" must be a string"},
      {Json{{"op", "move"}, {"x", 1}}, "\"y\" is missing"},
      {Json{{"op", "move"}, {"x", 1}, {"y", 1e300}}, "\"y\" must be a finite number"},
      {Json{{"op", "key"}, {"code", 8.5}}, "whole number"},
      {Json{{"op", "key"}, {"code", 8}, {"flags", {"hyper"}}}, "unknown modifier"},
      {Json{{"op", "front"}, {"pid", 4242}}, "no application"},
      {Json{{"op", "wait"}, {"seconds", -1}}, "\"seconds\""},
      {Json{{"op", "key"}, {"code", 8}, {"repeats", 1001}}, "\"repeats\""},
      {Json{{"op", "rightClick"}, {"modifiers", {"hyper"}}}, "unknown modifier"},
      {Json::array(), "must be a JSON object"},
  };
  for (const auto& c : cases) {
    Json a = desktop->control(c.command);
    EXPECT_EQ(a["ok"], false) << c.command.dump();
    EXPECT_NE(a.value("error", "").find(c.error), std::string::npos) << a.dump();
  }
}

class SimControlSocket : public SimFixture {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/norv-sim-ctl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/control.sock";
  }
  void TearDown() override {
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
  }
  // Sends `lines` and serves the loop until `count` answer lines came back.
  std::vector<std::string> exchange(const std::string& lines, std::size_t count) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
    std::string got;
    for (int i = 0; i < 2000 && static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) < count; ++i) {
      loop.runFor(0.01);  // virtual: serves what the reader thread handed over
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 5) > 0) {
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    std::vector<std::string> out;
    std::size_t start = 0, nl;
    while ((nl = got.find('\n', start)) != std::string::npos) out.push_back(got.substr(start, nl - start)), start = nl + 1;
    return out;
  }
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
  std::string dir, path;
};

TEST_F(SimControlSocket, RoundTripOverUnixSocket) {
  SimControlServer server(desktop, loop);
  ASSERT_EQ(server.start(path), "");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto answers = exchange("{\"op\":\"copy\",\"text\":\"sent over\"}\nnot json\n{\"op\":\"state\"}\n", 3);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], R"({"ok":true})");
  EXPECT_NE(answers[1].find("bad JSON"), std::string::npos);
  auto state = parseJsonDocument(answers[2]);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["pasteboard"]["items"][0]["public.utf8-plain-text"], "sent over");
  server.stop();
  EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the socket file is removed";
}

// The socket is bound and made 0600 in a private folder, then moved: nothing else is left behind,
// whether the start worked or not, and stopping removes only the socket this server placed.
TEST_F(SimControlSocket, LeavesOnlyItsSocketAndRemovesOnlyItsOwn) {
  {
    SimControlServer server(desktop, loop);
    EXPECT_NE(server.start(dir + "/missing/control.sock"), "");
    EXPECT_TRUE(entries().empty());
    ASSERT_EQ(server.start(path), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"control.sock"});
    EXPECT_EQ(exchange("{\"op\":\"state\"}\n", 1).size(), 1u);

    // Another run took the path over: our stop must leave its socket alone.
    ::unlink(path.c_str());
    SimControlServer other(desktop, loop);
    ASSERT_EQ(other.start(path), "");
    server.stop();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(exchange("{\"op\":\"state\"}\n", 1).size(), 1u);
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(SimControlSocket, RefusesNonSocketPathAndReplacesStaleSocket) {
  std::ofstream(path) << "keep me";
  SimControlServer server(desktop, loop);
  EXPECT_NE(server.start(path).find("not a socket"), std::string::npos);
  std::ifstream in(path);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
  EXPECT_EQ(entries(), std::vector<std::string>{"control.sock"});
  ::unlink(path.c_str());

  {
    SimControlServer first(desktop, loop);
    ASSERT_EQ(first.start(path), "");
  }
  // Leave a stale socket file behind, as a crashed run would.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  EXPECT_EQ(server.start(path), "");
  EXPECT_EQ(exchange("{\"op\":\"wait\",\"seconds\":0.2}\n", 1), std::vector<std::string>{R"({"ok":true})"});
}

}  // namespace
}  // namespace norv::testing
