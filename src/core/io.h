#pragma once
// Line output (whole lines, flushed, safe from several threads) and the blocking line reader.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norv {

class LineOutput {
 public:
  virtual ~LineOutput() = default;
  // Writes `text` as it is (the caller ends it with a line feed) and flushes.
  virtual void write(std::string_view text) = 0;
  // A write failed because nobody reads the other end any more (a closed pipe or socket).
  virtual bool readerGone() const { return false; }
};

// Writes to a file descriptor with one write loop per call; failures are dropped, and a closed
// pipe is remembered.
class FdOutput final : public LineOutput {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  void write(std::string_view text) override;
  bool readerGone() const override { return readerGone_.load(); }

 private:
  int fd_;
  std::mutex mutex_;
  std::atomic<bool> readerGone_{false};
};

// Keeps what was written, for tests.
class CapturedOutput final : public LineOutput {
 public:
  void write(std::string_view text) override;
  // From now on writes are lost, as into a pipe whose reader has gone.
  void closeReader() { readerGone_ = true; }
  bool readerGone() const override { return readerGone_.load(); }
  std::string text() const;
  // Complete lines, without their line feeds.
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::string buffer_;
  std::atomic<bool> readerGone_{false};
};

// Longest input line taken (without its line feed); longer ones are skipped, never held whole.
constexpr std::size_t kMaxInputLineBytes = std::size_t{64} << 20;

struct InputLine {
  std::string text;                // without its LF or CRLF, invalid UTF-8 replaced by U+FFFD
  std::uint64_t refusedBytes = 0;  // > 0: the line was longer than the limit and `text` is empty
};

class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line; absent at end of input or on a read error with no byte read. A last line
  // without a line feed is returned like any other.
  virtual std::optional<InputLine> readLine() = 0;
};

// The first bytes of a long line while the rest is read, each piece in memory mapped for it alone:
// a piece unmapped goes back to the system at once, where freed heap memory may stay with the
// process. So the finished line is copied once and never stands in memory twice over.
class LinePieces {
 public:
  LinePieces() = default;
  LinePieces(const LinePieces&) = delete;
  LinePieces& operator=(const LinePieces&) = delete;
  ~LinePieces() { clear(); }
  void add(std::string_view bytes);  // throws std::bad_alloc when no memory can be mapped
  std::size_t bytes() const { return bytes_; }
  bool empty() const { return pieces_.empty(); }
  char back() const;  // the last byte held (not empty)
  // Appends every piece to `out` in order, unmapping each once copied; then holds nothing.
  void moveInto(std::string& out);
  void clear();

 private:
  std::vector<std::string_view> pieces_;
  std::size_t bytes_ = 0;
};

class FdLineReader final : public LineReader {
 public:
  // `pieceBytes`: a line part this long with no line feed yet moves to a piece (see LinePieces).
  explicit FdLineReader(int fd, std::size_t maxLineBytes = kMaxInputLineBytes, std::size_t pieceBytes = 1 << 20)
      : fd_(fd), maxLine_(maxLineBytes), piece_(pieceBytes) {}
  std::optional<InputLine> readLine() override;

 private:
  std::optional<InputLine> take(std::size_t end, std::size_t next);

  int fd_;
  std::size_t maxLine_;
  std::size_t piece_;
  LinePieces pieces_;  // the line's start, when pending_ holds its rest from offset 0
  std::string pending_;
  std::size_t start_ = 0;    // first unread byte of pending_
  std::size_t scanned_ = 0;  // pending_ holds no line feed before this
  std::uint64_t skipped_ = 0;  // bytes of an over-long line already dropped
  bool eof_ = false;
};

// Lines given in advance, for tests.
class ScriptedLineReader final : public LineReader {
 public:
  explicit ScriptedLineReader(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  std::optional<InputLine> readLine() override;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Strips a trailing LF or CRLF and replaces invalid UTF-8.
std::string finishLine(std::string raw);

}  // namespace norv
