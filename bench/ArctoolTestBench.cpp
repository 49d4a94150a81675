// `arctool test` on a 64 MiB deflate archive made by `zip -6`, against
// `unzip -tq` and `7zz t -mmt=1` on the same archive: prints each run's time
// and peak memory and the time ratios (arctool / peer).
#include "MeasuredRun.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kCorpusSize = size_t(64) << 20;

// Log-like text with an incompressible file now and then.
void MakeCorpus(const fs::path& root) {
  fs::create_directories(root);
  uint32_t seed = 7;
  size_t written = 0;
  for (int file = 0; written < kCorpusSize; ++file) {
    std::string data;
    const size_t size = (size_t(2) << 20) + static_cast<size_t>(file % 5) * 131072;
    const bool noise = file % 6 == 5;
    while (data.size() < size) {
      seed = seed * 1103515245u + 12345u;
      if (noise)
        data += static_cast<char>(seed >> 24);
      else
        data += "event " + std::to_string(seed % 9000) + " took " + std::to_string((seed >> 9) % 250) + " ms\n";
    }
    std::ofstream(root / ("part" + std::to_string(file) + ".log"), std::ios::binary) << data;
    written += data.size();
  }
}

void Print(const char* name, const TRun& run, const TRun& ours) {
  std::printf("%-16s %7.2f s  peak %7ld KiB  %s", name, run.Seconds, run.PeakKiB, run.Ok ? "ok" : "FAILED");
  if (&run != &ours && run.Seconds > 0) std::printf("  arctool/%s %.3f", name, ours.Seconds / run.Seconds);
  std::printf("\n");
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("mofra-arctoolbench-" + std::to_string(::getpid()));
  MakeCorpus(root / "corpus");
  Measure({"zip", "-q", "-6", "-r", "../bench.zip", "."}, root / "corpus");
  const std::string archive = (root / "bench.zip").string();
  std::printf("archive %.1f MiB of %.1f MiB\n", double(fs::file_size(archive)) / (1 << 20), double(kCorpusSize) / (1 << 20));

  const TRun ours = Measure({ARCTOOL_PATH, "test", archive}, root);
  const TRun unzip = Measure({"unzip", "-tq", archive}, root);
  const TRun sevenZip = Measure({"7zz", "t", "-mmt=1", archive}, root);
  Print("arctool test", ours, ours);
  Print("unzip -tq", unzip, ours);
  Print("7zz t -mmt=1", sevenZip, ours);
  fs::remove_all(root);
  return ours.Ok ? 0 : 1;
}
