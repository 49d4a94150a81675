// A library for LD_PRELOAD that counts the reads of each clock a program
// makes, for tests that look at how often a run asks for the time: every
// clock_gettime goes on to the C library, and at exit one line per clock read
// ("<clock id> <reads>") goes to the file CLOCK_READ_COUNTS names.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kClocks = 16;
std::atomic<unsigned long> reads[kClocks];

using TClockGetTime = int (*)(clockid_t, timespec*);

__attribute__((destructor)) void WriteCounts() {
  const char* path = std::getenv("CLOCK_READ_COUNTS");
  if (path == nullptr) return;
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return;
  for (int clock = 0; clock < kClocks; ++clock)
    if (const unsigned long count = reads[clock].load()) std::fprintf(out, "%d %lu\n", clock, count);
  std::fclose(out);
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
  static const auto next = reinterpret_cast<TClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
  if (clock >= 0 && clock < kClocks) reads[clock].fetch_add(1, std::memory_order_relaxed);
  return next(clock, now);
}
