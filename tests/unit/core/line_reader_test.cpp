// The standard-input line reader over a real descriptor: line ends, the line limit, lines that
// arrive in pieces.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/io.h"

namespace norv {
namespace {

// A descriptor holding `bytes`, read from the start.
int memoryFile(const std::string& bytes) {
  int fd = memfd_create("lines", MFD_CLOEXEC);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::vector<InputLine> readAll(LineReader& reader) {
  std::vector<InputLine> out;
  while (auto line = reader.readLine()) out.push_back(std::move(*line));
  return out;
}

TEST(LineReader, LinesOverTheLimitArriveAsTheirLengthOnly) {
  struct Case {
    std::string input;
    std::vector<std::pair<std::string, std::uint64_t>> lines;  // text, refused length
  };
  const std::string ten(10, 'x'), eleven(11, 'y');
  const std::vector<Case> cases = {
      {"a\r\nb\n\nc", {{"a", 0}, {"b", 0}, {"", 0}, {"c", 0}}},
      {"c\r", {{"c\r", 0}}},  // a carriage return without its line feed stays
      {ten + "\n" + ten + "\r\n" + eleven + "\nafter\n", {{ten, 0}, {ten, 0}, {"", 11}, {"after", 0}}},
      {"x\xFFy\n", {{"x\xEF\xBF\xBDy", 0}}},
      {"ok\n" + std::string(200000, 'z'), {{"ok", 0}, {"", 200000}}},  // last line, no line feed
      {std::string(300000, 'z') + "\r\nnext\n", {{"", 300001}, {"next", 0}}},
  };
  for (const auto& c : cases) {
    // Read at once from a file, and through a pipe in 7-byte writes with 3-byte pieces, so that
    // lines (and a CR before its LF) are split across pieces and reads.
    for (bool inPieces : {false, true}) {
      std::vector<InputLine> got;
      if (!inPieces) {
        int fd = memoryFile(c.input);
        FdLineReader reader(fd, 10);
        got = readAll(reader);
        ::close(fd);
      } else {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&] {
          for (std::size_t at = 0; at < c.input.size(); at += 7)
            if (::write(fds[1], c.input.data() + at, std::min<std::size_t>(7, c.input.size() - at)) <= 0) break;
          ::close(fds[1]);
        });
        FdLineReader reader(fds[0], 10, 3);
        got = readAll(reader);
        writer.join();
        ::close(fds[0]);
      }
      ASSERT_EQ(got.size(), c.lines.size()) << c.input.substr(0, 40) << " in pieces: " << inPieces;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, c.lines[i].first) << i << " in pieces: " << inPieces;
        EXPECT_EQ(got[i].refusedBytes, c.lines[i].second) << i << " in pieces: " << inPieces;
      }
    }
  }
}

// A long line taken whole (its first megabytes in mapped pieces) and the short lines around it, with
// the writer handing them over in small pieces through a pipe.
TEST(LineReader, LongLineInPiecesThroughAPipe) {
  const std::string longLine(3 << 20, 'L');
  const std::string input = "first\n" + longLine + "\r\nlast\n";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += 1000)
      ASSERT_GT(::write(fds[1], input.data() + at, std::min<std::size_t>(1000, input.size() - at)), 0);
    ::close(fds[1]);
  });
  FdLineReader reader(fds[0]);
  auto got = readAll(reader);
  writer.join();
  ::close(fds[0]);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "first");
  EXPECT_EQ(got[1].text, longLine);
  EXPECT_EQ(got[2].text, "last");
}

}  // namespace
}  // namespace norv
