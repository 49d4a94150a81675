// Decoding speed of libQuillet.so against libbzip2 on the same data: the block
// stream is libbzip2's own output with the block framing rewritten, so both
// decoders do the same coding work. Prints libbzip2's time over ours at the end.
#include "Quillet/QuilletStream.h"
#include "tests/Quillet/BlockStreamKit.h"

#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Text with a realistic mix of repeats, plus some binary-looking stretches.
std::string Corpus(size_t size) {
  static const char* const kWords[] = {"archive ", "entry ", "folder ", "압축 ", "파일 ", "the ", "and ",
                                       "decoder ", "block ", "stream ", "\n", "    ", "0x17 ", "2026-12-12 "};
  // The fixed seed gives the same bytes on each run, so times from separate runs can be compared.
  std::mt19937 rng(12345);
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    // One draw in 50 adds 200 bytes of values 0 to 63. Words average about 6 bytes, so these
    // stretches make up roughly 40% of the corpus.
    if (rng() % 50 == 0) {
      for (int i = 0; i < 200; ++i) s.push_back(static_cast<char>(rng() % 64));
    } else {
      s += kWords[rng() % std::size(kWords)];
    }
  }
  s.resize(size);
  return s;
}

// Members initialise in declaration order and each is built from earlier ones, so keep that order.
struct Fixture {
  std::string data = Corpus(8 << 20);
  std::string bzip2 = BlockStreamKit::CompressBzip2(data, 9);
  std::string blocks = BlockStreamKit::RewriteBzip2(bzip2);
  std::string output = std::string(data.size(), '\0');

  // Built on the first call and then shared by both decoders and both modes. Run calls it before
  // its loop, which keeps the compression out of the timings.
  static Fixture& Get() {
    static Fixture f;
    return f;
  }
};

void DecodeQuillet(Fixture& f, int small) {
  QuilletStream s{};
  if (QuilletDecompressInit(&s, 0, small) != QUILLET_OK) throw std::runtime_error("init");
  s.next_in = f.blocks.data();
  s.avail_in = static_cast<unsigned int>(f.blocks.size());
  s.next_out = f.output.data();
  s.avail_out = static_cast<unsigned int>(f.output.size());
  // The input and the exactly sized output are handed over whole, so a single call must reach the
  // stream end. The decoder is released before the result is checked, so the throw does not leak
  // it.
  const int result = QuilletDecompress(&s);
  QuilletDecompressEnd(&s);
  if (result != QUILLET_STREAM_END) throw std::runtime_error("quillet decode");
}

void DecodeLibbzip2(Fixture& f, int small) {
  unsigned int size = static_cast<unsigned int>(f.output.size());
  if (BZ2_bzBuffToBuffDecompress(f.output.data(), &size, f.bzip2.data(), static_cast<unsigned int>(f.bzip2.size()),
                                 small, 0) != BZ_OK)
    throw std::runtime_error("libbzip2 decode");
}

template <void (*Decode)(Fixture&, int)>
void Run(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  for (auto _ : state) {
    Decode(f, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(f.output.data());
  }
  // Compared after the loop, so the check costs no measured time. It sees the output of the last
  // iteration.
  if (f.output != f.data) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.data.size()));
}

// The argument becomes the small flag and also the name's suffix, as in "Quillet/0", which main
// looks up.
BENCHMARK(Run<DecodeQuillet>)->Name("Quillet")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Run<DecodeLibbzip2>)->Name("libbzip2")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the times kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Real time per iteration by full benchmark name, in the benchmark's own unit (milliseconds
  // here). The unit cancels in the ratio.
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* mode : {"0", "1"}) {
    const auto ours = reporter.seconds.find(std::string("Quillet/") + mode);
    const auto theirs = reporter.seconds.find(std::string("libbzip2/") + mode);
    // A benchmark that was filtered out or failed has no time, so its mode gets no ratio.
    if (ours == reporter.seconds.end() || theirs == reporter.seconds.end()) continue;
    // Above 1 means Quillet is faster: 120 ms against 80 ms prints 1.50.
    std::printf("%s mode: libbzip2 time / Quillet time = %.2f\n", *mode == '0' ? "fast" : "small",
                theirs->second / ours->second);
  }
  return 0;
}
