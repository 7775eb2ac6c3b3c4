// Peak memory and threads of the real binary fed hostile input from a file: one long line, a burst
// of many lines, many simultaneous captures. Each is set against the peak of the same binary
// answering one line (the floor), measured in the same run; medians and spread of a few runs.
// Usage: bench_memory_bounds [runs] [binary]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Peak {
  double rssMiB = 0;   // getrusage of the child
  long threads = 0;    // sampled from /proc every few milliseconds
  double seconds = 0;
  int status = -1;
};

long threadsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
  return 0;
}

// Runs the binary with `inputFile` as standard input and the output thrown away.
Peak run(const std::string& binary, const std::string& inputFile) {
  Peak peak;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("NORV_OBSERVER_", 0) != 0) envp.push_back(*e);
  envp.push_back(nullptr);
  std::string path = binary;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return peak;
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    peak.threads = std::max(peak.threads, threadsOf(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  peak.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peak.rssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  peak.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return peak;
}

std::string writeInput(const std::string& name, const std::function<void(std::FILE*)>& fill) {
  std::string path = "/tmp/norv-bench-" + name + "-" + std::to_string(getpid());
  std::FILE* f = std::fopen(path.c_str(), "w");
  fill(f);
  std::fclose(f);
  return path;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string binary = argc > 2 ? argv[2] : NORV_OBSERVER_BINARY;
  const char* health = "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"h\"}\n";
  const std::size_t longLength = 48u << 20;  // under the line limit: pasted
  const std::size_t refusedLength = 100u << 20;
  struct Case {
    std::string name;
    std::string file;
    double lineMiB = 0;  // for the ratio to the line's length
  };
  std::vector<Case> cases;
  cases.push_back({"floor (one line)", writeInput("floor", [&](std::FILE* f) { std::fputs(health, f); })});
  cases.push_back({"long line 48 MiB (pasted)", writeInput("long", [&](std::FILE* f) {
                     std::string chunk(1 << 20, 'a');
                     for (std::size_t i = 0; i < longLength / chunk.size(); ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
                     std::fputs("\n", f);
                     std::fputs(health, f);
                   }),
                   48});
  cases.push_back({"command line 48 MiB (not pasted)", writeInput("command", [&](std::FILE* f) {
                     std::fputs("{\"type\":\"NORV_OBSERVER_UNKNOWN\",\"pad\":\"", f);
                     std::string chunk(1 << 20, 'c');
                     for (std::size_t i = 0; i < longLength / chunk.size(); ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
                     std::fputs("\"}\n", f);
                     std::fputs(health, f);
                   }),
                   48});
  cases.push_back({"line 100 MiB (over the limit)", writeInput("refused", [&](std::FILE* f) {
                     std::string chunk(1 << 20, 'b');
                     for (std::size_t i = 0; i < refusedLength / chunk.size(); ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
                     std::fputs("\n", f);
                     std::fputs(health, f);
                   }),
                   100});
  cases.push_back({"burst of 1,000,000 lines", writeInput("burst", [&](std::FILE* f) {
                     for (int i = 0; i < 1000000; ++i) std::fputs(health, f);
                   })});
  cases.push_back({"200 full-screen captures", writeInput("captures", [&](std::FILE* f) {
                     for (int i = 0; i < 200; ++i)
                       std::fprintf(f,
                                    "{\"type\":\"NORV_OBSERVER_CAPTURE\",\"requestId\":\"c%d\",\"region\":{\"x\":0,"
                                    "\"y\":0,\"width\":1440,\"height\":900}}\n",
                                    i);
                   })});
  double floorMiB = 0;
  std::printf("%-32s %12s %12s %10s %10s %9s\n", "case", "peak MiB", "spread", "over floor", "threads", "seconds");
  for (const auto& c : cases) {
    std::vector<double> rss, secs;
    long threads = 0;
    int status = 0;
    for (int i = 0; i < runs; ++i) {
      Peak p = run(binary, c.file);
      rss.push_back(p.rssMiB);
      secs.push_back(p.seconds);
      threads = std::max(threads, p.threads);
      if (p.status != 0) status = p.status;
    }
    const double med = median(rss);
    if (floorMiB == 0) floorMiB = med;
    const double spread = *std::max_element(rss.begin(), rss.end()) - *std::min_element(rss.begin(), rss.end());
    std::printf("%-32s %12.1f %12.1f %10.1f %10ld %9.2f", c.name.c_str(), med, spread, med - floorMiB, threads,
                median(secs));
    if (c.lineMiB > 0) std::printf("   (%.2fx the line)", (med - floorMiB) / c.lineMiB);
    if (status != 0) std::printf("   exit status %d", status);
    std::printf("\n");
    std::fflush(stdout);
    std::remove(c.file.c_str());
  }
}
