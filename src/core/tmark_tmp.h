#pragma once
#include <time.h>
#include <cstdio>
inline void TMARK(const char* what) {
  static timespec t0{}; timespec t; clock_gettime(CLOCK_MONOTONIC, &t);
  if (!t0.tv_sec) t0 = t;
  std::fprintf(stderr, "TM %-28s %8.3f\n", what, (t.tv_sec - t0.tv_sec) * 1e3 + (t.tv_nsec - t0.tv_nsec) / 1e6);
}
