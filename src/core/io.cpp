#include "core/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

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
  if (isValidUtf8(raw)) return raw;  // no copy of a long line
  return sanitizeUtf8(raw);
}

void LinePieces::add(std::string_view bytes) {
  if (bytes.empty()) return;
  void* at = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  std::memcpy(at, bytes.data(), bytes.size());
  pieces_.emplace_back(static_cast<const char*>(at), bytes.size());
  bytes_ += bytes.size();
}

char LinePieces::back() const { return pieces_.back().back(); }

void LinePieces::moveInto(std::string& out) {
  for (auto& piece : pieces_) {
    out.append(piece);
    ::munmap(const_cast<char*>(piece.data()), piece.size());
    piece = {};
  }
  pieces_.clear();
  bytes_ = 0;
}

void LinePieces::clear() {
  for (auto piece : pieces_)
    if (!piece.empty()) ::munmap(const_cast<char*>(piece.data()), piece.size());
  pieces_.clear();
  bytes_ = 0;
}

// The line in pieces_ and pending_[start_, end) (its line feed excluded); reading goes on at `next`.
std::optional<InputLine> FdLineReader::take(std::size_t end, std::size_t next) {
  InputLine line;
  const std::size_t length = pieces_.bytes() + end - start_;
  const bool endsInCR = length > 0 && (end > start_ ? pending_[end - 1] : pieces_.back()) == '\r';
  if (skipped_ > 0 || length > maxLine_ + endsInCR) {
    line.refusedBytes = skipped_ + length;
    skipped_ = 0;
    pieces_.clear();
  } else if (!pieces_.empty()) {
    // start_ is 0: pending_ has held only this line since its first piece.
    std::string text;
    text.reserve(length);
    pieces_.moveInto(text);
    text.append(pending_, 0, end);
    if (next > end && !text.empty() && text.back() == '\r') text.pop_back();
    line.text = finishLine(std::move(text));
  } else if (start_ == 0 && length > (std::size_t{1} << 20)) {
    // A long line leaves by move: only what follows it (less than one read) is copied.
    std::string rest = pending_.substr(next);
    pending_.resize(end);
    line.text = std::move(pending_);
    pending_ = std::move(rest);
    start_ = scanned_ = 0;
    if (next > end && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    line.text = finishLine(std::move(line.text));
    return line;
  } else {
    line.text = pending_.substr(start_, length);
    if (next > end && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    line.text = finishLine(std::move(line.text));
  }
  start_ = next;
  scanned_ = start_;
  return line;
}

std::optional<InputLine> FdLineReader::readLine() {
  for (;;) {
    auto nl = pending_.find('\n', std::max(scanned_, start_));
    if (nl != std::string::npos) return take(nl, nl + 1);
    if (eof_) {
      if (start_ >= pending_.size() && skipped_ == 0 && pieces_.empty()) return std::nullopt;
      return take(pending_.size(), pending_.size());
    }
    // Drop consumed bytes before reading more, so the buffer holds at most one partial line; a line
    // past the limit is dropped as it comes and only its length is kept.
    pending_.erase(0, start_);
    start_ = 0;
    // A long line moves on in pieces: the buffer stays about a piece long instead of growing with
    // the line, which would copy it at every doubling and hold the old copy beside the new.
    if (skipped_ == 0 && pending_.size() >= piece_) {
      pieces_.add(pending_);
      pending_.clear();
    }
    char buf[65536];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    const auto got = static_cast<std::size_t>(n);
    if ((skipped_ > 0 || pieces_.bytes() + pending_.size() + got > maxLine_ + 1) && !std::memchr(buf, '\n', got)) {
      skipped_ += pieces_.bytes() + pending_.size() + got;  // past the limit (a CR may still come): drop, keep counting
      pieces_.clear();
      std::string().swap(pending_);
      scanned_ = 0;
      continue;
    }
    scanned_ = pending_.size();  // a long line is scanned once, not once per chunk
    pending_.append(buf, got);
  }
}

std::optional<InputLine> ScriptedLineReader::readLine() {
  if (next_ >= lines_.size()) return std::nullopt;
  return InputLine{finishLine(lines_[next_++]), 0};
}

}  // namespace norv
