// Time from starting a process to its first answer line, for two programs started in turns: the
// observer answering a health check, and a trivial program that reads one line and answers it.
// Usage: bench_first_answer OBSERVER TRIVIAL [ROUNDS] [live-check]
// With "live-check", the first command switches the live check on and the health check follows it;
// the observer's time is then to the health check's answer.
// Prints, for each, the median and the spread (min, 10th and 90th percentile, max) in milliseconds,
// and the ratio of the medians.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

const std::string kHealthCheck = "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"bench\"}\n";
const std::string kLiveCheckOn = "{\"type\":\"NORV_OBSERVER_LIVE_CHECK\",\"enabled\":true}\n";

// Milliseconds from spawn to the first full line on the child's standard output that holds `marker`;
// negative on failure.
double firstAnswerMs(const char* program, const std::string& input, const std::string& marker = "") {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  double ms = -1;
  if (rc == 0) {
    // The line is written at once, as a host does; the pipe holds it until the child reads.
    if (write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size())) {
      std::string got;
      char buf[4096];
      // The end of the first line holding the marker, or npos.
      auto answered = [&] {
        for (std::size_t from = 0, nl; (nl = got.find('\n', from)) != std::string::npos; from = nl + 1)
          if (std::string_view(got).substr(from, nl - from).find(marker) != std::string_view::npos) return nl;
        return std::string::npos;
      };
      while (answered() == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      if (answered() != std::string::npos)
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
  }
  close(in[1]);  // end of input: the child exits
  close(out[0]);
  if (pid > 0) {
    int status;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  return ms;
}

double percentile(const std::vector<double>& sorted, double p) {
  const double at = p * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - static_cast<double>(lo));
}

void report(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-8s median %8.2f ms  min %8.2f  p10 %8.2f  p90 %8.2f  max %8.2f  (n=%zu)\n", name,
              percentile(v, 0.5), v.front(), percentile(v, 0.1), percentile(v, 0.9), v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OBSERVER TRIVIAL [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
  const bool liveCheck = argc > 4 && std::string(argv[4]) == "live-check";
  const std::string input = liveCheck ? kLiveCheckOn + kHealthCheck : kHealthCheck;
  const std::string marker = liveCheck ? "\"bench\"" : "";
  signal(SIGPIPE, SIG_IGN);
  std::vector<double> observer, trivial;
  firstAnswerMs(argv[1], input, marker);  // one untimed start of each fills the page cache
  firstAnswerMs(argv[2], input);
  for (int i = 0; i < rounds; ++i) {
    // In turns, so that both meet the same machine load.
    const double a = firstAnswerMs(argv[1], input, marker);
    const double b = firstAnswerMs(argv[2], input);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "round %d: no answer (observer %.1f, trivial %.1f)\n", i, a, b);
      return 1;
    }
    observer.push_back(a);
    trivial.push_back(b);
  }
  report("observer", observer);
  report("trivial", trivial);
  std::vector<double> o = observer, t = trivial;
  std::sort(o.begin(), o.end());
  std::sort(t.begin(), t.end());
  const double ratio = percentile(o, 0.5) / percentile(t, 0.5);
  std::printf("first answer%s: observer/trivial median ratio %.2fx (goal: at most %s)\n",
              liveCheck ? " with the live check on" : "", ratio, liveCheck ? "3.5x" : "3x");
  return 0;
}
