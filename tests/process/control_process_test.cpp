// The control channel of the real binary under a low descriptor limit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "process/process_support.h"

namespace norv::testing {
namespace {

std::size_t openDescriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Waits (bounded) until `done` holds.
bool eventually(const std::function<bool()>& done, double seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// More clients than the observer's descriptor limit allows: it takes what it can, and once they
// leave, every descriptor they held is back and the next client is answered. Many short
// connections afterwards leave no descriptor behind either.
TEST(ControlProcess, ConnectionsBeyondTheDescriptorLimitThenAnAnswer) {
  char tmpl[] = "/tmp/norv-control-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, socket = dir + "/control.sock";
  constexpr rlim_t kLimit = 40;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + socket});
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(observer.started());
  ASSERT_TRUE(controlRequest(socket, R"({"op":"state"})"));
  const std::size_t baseline = openDescriptors(observer.pid());

  // Connected clients: those taken, then those left waiting in the listen queue once the observer
  // is out of descriptors.
  std::vector<int> clients;
  EXPECT_TRUE(eventually([&] {
    if (int fd = connectTo(socket); fd >= 0) clients.push_back(fd);
    return clients.size() > kLimit - baseline + 4;
  })) << clients.size() << " clients connected";
  EXPECT_TRUE(eventually([&] { return openDescriptors(observer.pid()) >= kLimit; }))
      << "the observer took connections up to its limit: " << openDescriptors(observer.pid());
  for (int fd : clients) ::close(fd);

  auto answer = controlRequest(socket, R"({"op":"state"})", 15);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("\"ok\":true"), std::string::npos);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(controlRequest(socket, R"({"op":"state"})")) << i;
  EXPECT_TRUE(eventually([&] { return openDescriptors(observer.pid()) <= baseline; }))
      << openDescriptors(observer.pid()) << " open, " << baseline << " at the start";
  EXPECT_EQ(observer.finish(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norv::testing
