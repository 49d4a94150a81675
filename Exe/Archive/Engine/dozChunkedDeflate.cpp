#include "Exe/Archive/Engine/dozChunkedDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "Exe/Archive/Engine/dozGbls.h"

namespace {

constexpr size_t kWindowSize = size_t{1} << 15;

// One chunk as raw deflate data: with the dictionary as its history, ending
// in a sync flush, or in the final block when it is the last.
std::vector<uint8_t> DeflateChunk(int level, std::vector<uint8_t> dictionary, std::vector<uint8_t> input, bool last) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("Cannot start the deflate stream");
  struct TEnd {
    z_stream& s;
    ~TEnd() { deflateEnd(&s); }
  } end{stream};
  if (!dictionary.empty() &&
      deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
    throw std::runtime_error("Deflate error");
  // The bound covers the final block; a sync flush adds an empty stored block.
  std::vector<uint8_t> output(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
  stream.next_in = input.data();
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  // All of it, and room to spare: a full output buffer may hold back a flush.
  if (result != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 || stream.avail_out == 0)
    throw std::runtime_error("Deflate error");
  output.resize(output.size() - stream.avail_out);
  return output;
}

}  // namespace

TChunkedDeflater::TChunkedDeflater(int level, TSink sink, int threads)
    : level_(level),
      sink_(std::move(sink)),
      inFlightLimit_(threads > 0 ? static_cast<size_t>(threads) : UsableCores()) {
  chunk_.reserve(kChunkSize);
}

TChunkedDeflater::~TChunkedDeflater() {
  for (std::future<std::vector<uint8_t>>& packing : inFlight_)
    if (packing.valid()) packing.wait();
}

void TChunkedDeflater::Write(const uint8_t* data, size_t length) {
  if (finished_) throw std::logic_error("Deflate stream already finished");
  while (length > 0) {
    const size_t piece = std::min(length, kChunkSize - chunk_.size());
    chunk_.insert(chunk_.end(), data, data + piece);
    data += piece;
    length -= piece;
    if (chunk_.size() == kChunkSize) Dispatch(false);
  }
}

void TChunkedDeflater::Finish() {
  if (finished_) return;
  finished_ = true;
  Dispatch(true);
  while (!inFlight_.empty()) PassOnOldest();
}

void TChunkedDeflater::Dispatch(bool last) {
  if (inFlight_.size() >= inFlightLimit_) PassOnOldest();
  // The next chunk's history: the end of this one, a whole chunk unless it is
  // the last.
  std::vector<uint8_t> history =
      last ? std::vector<uint8_t>() : std::vector<uint8_t>(chunk_.end() - kWindowSize, chunk_.end());
  inFlight_.push_back(
      std::async(std::launch::async, DeflateChunk, level_, std::move(dictionary_), std::move(chunk_), last));
  dictionary_ = std::move(history);
  chunk_ = std::vector<uint8_t>();
  if (!last) chunk_.reserve(kChunkSize);
}

void TChunkedDeflater::PassOnOldest() {
  std::future<std::vector<uint8_t>> oldest = std::move(inFlight_.front());
  inFlight_.pop_front();
  const std::vector<uint8_t> packed = oldest.get();
  sink_(packed.data(), packed.size());
}
