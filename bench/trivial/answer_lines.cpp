// The floor of the pipe throughput benchmark: the same work done the plainest way. Each input line is
// parsed as JSON and answered with one line holding the health answer's keys (its request id, a
// timestamp of now), written with one write call as the observer does. Lines that do not parse get
// an error line.
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms));
  return text;
}

void writeAll(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(1, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json answer;
    try {
      const auto command = nlohmann::json::parse(line);
      answer = {{"issues", nlohmann::json::array()},
                {"message", "observer healthy"},
                {"requestId", command.value("requestId", "")},
                {"status", "ok"},
                {"timestamp", timestamp()},
                {"type", command.value("type", "") + "_ACK"}};
    } catch (const nlohmann::json::exception& e) {
      answer = {{"status", "error"}, {"message", e.what()}};
    }
    writeAll(answer.dump() + "\n");
  }
  return 0;
}
