// Decoding speed of the MIME decoder on one base64 attachment, written in
// lines of 76 characters and as a single line: the line buffer must keep both
// linear (bytes per second about equal), whatever the line length.
#include "Exe/Archive/MimeDec.h"
#include "tests/Archive/Handlers/HandlerTestData.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

namespace {

void DecodeAttachment(benchmark::State& state, size_t lineLength) {
  const std::string payload = HandlerTestData::RandomBytes(size_t(state.range(0)) << 20, 1);
  const QByteArray message = QByteArray::fromStdString("Content-Transfer-Encoding: base64\r\n\r\n" +
                                                       HandlerTestData::Base64(payload, lineLength) + "\r\n");
  for (auto _ : state) {
    QBuffer source;
    source.setData(message);
    source.open(QIODevice::ReadOnly);
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    TMimeDecode decoder;
    decoder.DestStream = &dest;
    decoder.DecodeFromStream(source);
    if (dest.size() != qint64(payload.size())) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * message.size());
}

void BM_Base64Lines(benchmark::State& state) { DecodeAttachment(state, 76); }
void BM_Base64OneLine(benchmark::State& state) { DecodeAttachment(state, 0); }

}  // namespace

BENCHMARK(BM_Base64Lines)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64OneLine)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
