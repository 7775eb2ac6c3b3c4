#include "core/io.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "core/text.h"

namespace norv {

void FdOutput::write(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) readerGone_ = true;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void CapturedOutput::write(std::string_view text) {
  if (readerGone_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  buffer_.append(text);
}

std::string CapturedOutput::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffer_;
}

std::vector<std::string> CapturedOutput::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < buffer_.size(); ++i) {
    if (buffer_[i] == '\n') {
      out.push_back(buffer_.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

void CapturedOutput::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  buffer_.clear();
}

std::string finishLine(std::string raw) {
  if (!raw.empty() && raw.back() == '\n') {
    raw.pop_back();
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  }
  return sanitizeUtf8(raw);
}

std::optional<std::string> FdLineReader::readLine() {
  for (;;) {
    auto nl = pending_.find('\n', std::max(scanned_, start_));
    if (nl != std::string::npos) {
      std::string line = pending_.substr(start_, nl + 1 - start_);
      start_ = nl + 1;
      scanned_ = start_;
      return finishLine(std::move(line));
    }
    if (eof_) {
      if (start_ >= pending_.size()) return std::nullopt;
      std::string line = pending_.substr(start_);
      start_ = pending_.size();
      return finishLine(std::move(line));
    }
    // Drop consumed bytes before reading more, so the buffer holds at most one partial line.
    pending_.erase(0, start_);
    start_ = 0;
    char buf[65536];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    scanned_ = pending_.size();  // a long line is scanned once, not once per chunk
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ScriptedLineReader::readLine() {
  if (next_ >= lines_.size()) return std::nullopt;
  return finishLine(lines_[next_++]);
}

}  // namespace norv
