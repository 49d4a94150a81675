// Decoding speed of the engine's ZIP decoders on a 64 MiB mixed corpus
// (MOFRA_BENCH_MB sets another size),
// measured against the peers in the same run: Deflate64 and PPMd entries
// (made by 7zz) against `7zz t -mmt=1`, a bzip2 stream against `bzip2 -t`.
// Prints each time and the ratio ours / peer (targets: Deflate64 <= 1.2,
// PPMd <= 1.2, bzip2 <= 1.1). Each of our decodes runs in a child process
// that streams the entry from the archive file into a counting sink, so the
// child's peak memory is what the decoder needs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozPPMDi1.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "Exe/Archive/Engine/dozUnBZip.h"
#include "BenchKit.h"

namespace fs = std::filesystem;

namespace {

using BenchKit::CorpusSize;
using BenchKit::ReadAll;
using BenchKit::Run;
using BenchKit::Seconds;
using BenchKit::WriteAll;

// The same corpus for every run: system files (programs, libraries, text,
// compressed documents)
// cut to 64 MiB, or generated text and noise when they are too few.
std::string Corpus() {
  const size_t kCorpusSize = CorpusSize();
  std::string corpus;
  for (const char* root : {"/usr/lib/x86_64-linux-gnu", "/usr/share/doc", "/usr/bin"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         it != end && corpus.size() < kCorpusSize; it.increment(ec)) {
      if (ec || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      corpus += ReadAll(it->path());
    }
  }
  uint32_t noise = 1;
  while (corpus.size() < kCorpusSize) {
    noise = noise * 1103515245u + 12345u;
    corpus += "line " + std::to_string(noise % 9973) + (noise & 0x100 ? " text\n" : " more text\n");
  }
  corpus.resize(kCorpusSize);
  return corpus;
}

// Where the first entry's data lies in a ZIP file, and its sizes.
struct Entry {
  int64_t offset = 0;
  int64_t packed = 0;
  int64_t unpacked = 0;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

Entry FirstEntry(TStream32& zip) {
  uint8_t header[30] = {};
  zip.SetPosition(0);
  zip.Read(header, sizeof header);
  Entry e;
  e.packed = Le32(header + 18);
  e.unpacked = Le32(header + 22);
  e.offset = 30 + Le16(header + 26) + Le16(header + 28);
  return e;
}

// Decodes into a sink that only counts, as a test run does.
struct CountingRun {
  TMemoryStream32 sink;
  TStream32* output = &sink;
  TCodecIO io;
  CountingRun() {
    io.Read = [](TStream32& s, uint8_t* b, int32_t n) { return s.Read(b, n); };
    io.Write = [](TStream32*&, const uint8_t* b, int32_t n) {
      UpdateCrc(32, b, static_cast<size_t>(n));
      return true;
    };
  }
};

struct Measured {
  double seconds = 0;
  long peakMiB = 0;
};

// Runs work in a child process; its wall time and peak memory.
Measured InChild(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakMiB = usage.ru_maxrss / 1024;
  return m;
}

// Our decoder on the first entry of a ZIP file (or, with no entry header,
// on the whole file as the packed data), streamed from the file.
Measured DecodeFile(const fs::path& file, bool zip,
                    const std::function<void(TStream32&, CountingRun&, const TDecodeParams&)>& decode,
                    int64_t unpacked = 0) {
  return InChild([&] {
    TFileStream32 archive(file.string(), fmOpenRead);
    TDecodeParams params;
    if (zip) {
      const Entry e = FirstEntry(archive);
      archive.SetPosition(e.offset);
      params.PackedSize = e.packed;
      params.UnpackedSize = e.unpacked;
    } else {
      params.PackedSize = archive.Size();
      params.UnpackedSize = unpacked;
    }
    CountingRun run;
    decode(archive, run, params);
  });
}

void Report(const char* what, const Measured& ours, double peer, const char* peerName, double target) {
  std::printf("%-10s ours %7.2f s (peak %4ld MiB)   %-16s %7.2f s   ratio %.2f (target <= %.1f)\n", what,
              ours.seconds, ours.peakMiB, peerName, peer, ours.seconds / peer, target);
}

// Packs the corpus with 7zz in one method, then times our decoder on the
// entry against `7zz t -mmt=1` on the archive.
void CompareWith7zz(const fs::path& dir, const char* what, const std::vector<std::string>& method,
                    const std::function<void(TStream32&, CountingRun&, const TDecodeParams&)>& decode) {
  std::vector<std::string> argv = {"7zz", "a", "-tzip", "-mmt=1"};
  argv.insert(argv.end(), method.begin(), method.end());
  argv.insert(argv.end(), {"m.zip", "corpus.bin"});
  fs::remove(dir / "m.zip");
  if (Run(argv, dir) != 0) return;
  const Measured ours = DecodeFile(dir / "m.zip", true, decode);
  const double peer = Seconds([&] { Run({"7zz", "t", "-mmt=1", "m.zip"}, dir); });
  Report(what, ours, peer, "7zz t -mmt=1", 1.2);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("mofra-zipbench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  int64_t corpusSize = 0;
  {
    const std::string corpus = Corpus();
    corpusSize = static_cast<int64_t>(corpus.size());
    WriteAll(dir / "corpus.bin", corpus);
  }
  std::printf("corpus: %lld bytes in %s\n", static_cast<long long>(corpusSize), dir.c_str());

  CompareWith7zz(dir, "Deflate64", {"-mm=Deflate64"}, [](TStream32& archive, CountingRun& run, const TDecodeParams& p) {
    Inflate64Decode(archive, run.output, run.io, kInflate64, p);
  });
  CompareWith7zz(dir, "PPMd", {"-mm=PPMd", "-mo=16", "-mmem=64m"},
                 [](TStream32& archive, CountingRun& run, const TDecodeParams& p) {
                   PPMdDecode(archive, run.output, run.io, p);
                 });
  if (Run({"bzip2", "-k", "-9", "corpus.bin"}, dir) == 0) {
    const Measured ours = DecodeFile(
        dir / "corpus.bin.bz2", false,
        [](TStream32& archive, CountingRun& run, const TDecodeParams& p) {
          BZip2DecodeEntry(archive, run.output, run.io, p.UnpackedSize, p.PackedSize);
        },
        corpusSize);
    const double peer = Seconds([&] { Run({"bzip2", "-t", "corpus.bin.bz2"}, dir); });
    Report("bzip2", ours, peer, "bzip2 -t", 1.1);
  }
  fs::remove_all(dir);
  return 0;
}
