// Speed of the LZH encoder and of the static-Huffman decoder on a mixed
// corpus (text with repeats near and far, and binary stretches), for the
// -lh5- and -lh6- settings. The ratio counter is packed bytes per input byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include "Exe/Archive/Engine/dozLzhDecode.h"
#include "Exe/Archive/Engine/dozLzhEncode.h"
#include "Exe/Archive/Engine/dozStreams.h"

namespace {

// The fixed seed gives the same bytes on every run, so results can be compared. One draw in 60
// adds 300 random bytes and the other 59 add words of about 6 bytes, some 360 in all, so a little
// under half of the corpus is noise.
std::string Corpus(size_t size) {
  static const char* const kWords[] = {"archive ", "entry ", "folder ", "압축 ", "파일 ", "the ", "and ",
                                       "decoder ", "header ", "level ", "\n", "    ", "-lh5- ", "2026-12-12 "};
  std::mt19937 rng(2026);
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    if (rng() % 60 == 0) {
      for (int i = 0; i < 300; ++i) s.push_back(static_cast<char>(rng()));
    } else {
      s += kWords[rng() % std::size(kWords)];
    }
  }
  // The last append can overshoot by up to 299 bytes; this cuts the corpus to the exact size.
  s.resize(size);
  return s;
}

const std::string& Data() {
  static const std::string data = Corpus(4 << 20);
  return data;
}

// The callbacks hold references, so in, at and out must outlive the returned object. They ignore
// their stream arguments, which is why callers pass an empty stream and a null output. With 10
// bytes left, a request for 4096 returns 10 and the next one 0.
TCodecIO StringIO(const std::string& in, size_t& at, std::string& out) {
  TCodecIO io;
  io.Read = [&in, &at](TStream32&, uint8_t* buffer, int32_t count) {
    const size_t n = std::min(static_cast<size_t>(count), in.size() - at);
    std::copy_n(in.data() + at, n, buffer);
    at += n;
    return static_cast<int32_t>(n);
  };
  io.Write = [&out](TStream32*&, const uint8_t* buffer, int32_t count) {
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    return true;
  };
  return io;
}

// A failed encode gives an empty string, which BM_Encode would show as ratio 0.
std::string Encode(const TLzhEncoderParams& params, const std::string& data) {
  size_t at = 0;
  std::string out;
  const TCodecIO io = StringIO(data, at, out);
  TMemoryStream32 unused;
  TStream32* output = nullptr;
  if (LzhEncode(params, unused, output, io, static_cast<int64_t>(data.size())) != TLzhEncodeResult::Ok) out.clear();
  return out;
}

// Any method other than 5 gets the -lh6- settings; BM_Decode splits the two the same way.
const TLzhEncoderParams& ParamsOf(int64_t method) { return method == 5 ? kLh5EncoderParams : kLh6EncoderParams; }

void BM_Encode(benchmark::State& state) {
  const std::string& data = Data();
  size_t packed = 0;
  for (auto _ : state) {
    const std::string out = Encode(ParamsOf(state.range(0)), data);
    packed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(data.size());
}
BENCHMARK(BM_Encode)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

// Packing happens once before the loop, so the time covers decoding and the comparison with the
// input.
void BM_Decode(benchmark::State& state) {
  const std::string& data = Data();
  const std::string packed = Encode(ParamsOf(state.range(0)), data);
  for (auto _ : state) {
    TLzhStaticDecoder decoder;
    // The window bits must match the encoder's settings: 13 bits give the 8 KiB window of -lh5-,
    // 15 bits the 32 KiB of -lh6-.
    decoder.SetupLha(state.range(0) == 5 ? 13 : 15);
    size_t at = 0;
    std::string out;
    out.reserve(data.size());
    const TCodecIO io = StringIO(packed, at, out);
    TMemoryStream32 unused;
    TStream32* output = nullptr;
    const TLzhDecodeResult result = RunLzhDecoder(decoder, unused, output, io, static_cast<int64_t>(packed.size()),
                                                  static_cast<int64_t>(data.size()), decoder.RingSize());
    if (result != TLzhDecodeResult::Ok || out != data) state.SkipWithError("decoded data differs");
  }
  // Counts unpacked bytes, as BM_Encode does, so the two speeds compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Decode)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
