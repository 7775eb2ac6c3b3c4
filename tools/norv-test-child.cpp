// A stand-in child program for tests of the process runner: exits with the status given as its
// first argument, or with "sleep" waits until it is killed. Writes nothing.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "sleep") == 0) {
    for (;;) pause();
  }
  char* end = nullptr;
  errno = 0;
  long status = std::strtol(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0' || status < 0 || status > 255) return 2;
  return static_cast<int>(status);
}
