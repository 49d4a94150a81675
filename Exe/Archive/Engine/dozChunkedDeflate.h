// One raw deflate stream packed in chunks on several threads, the way
// parallel gzip packers do it: each chunk is deflated on its own with the
// 32 KiB before it as its dictionary and ends on a byte boundary (a sync
// flush), so the chunks joined in their order are one stream that every
// inflater reads. Memory stays bounded by the chunks in flight, whatever the
// input's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <vector>

class TChunkedDeflater {
 public:
  // Receives the packed bytes in stream order.
  using TSink = std::function<void(const uint8_t* data, size_t length)>;
  static constexpr size_t kChunkSize = size_t{1} << 20;

  // Level: zlib's 0-9 or Z_DEFAULT_COMPRESSION. Threads: 0 for one per core.
  TChunkedDeflater(int level, TSink sink, int threads = 0);
  // Waits for the chunks still being packed; their output is dropped.
  ~TChunkedDeflater();
  TChunkedDeflater(const TChunkedDeflater&) = delete;
  TChunkedDeflater& operator=(const TChunkedDeflater&) = delete;

  void Write(const uint8_t* data, size_t length);
  // Packs the rest with the final block and passes everything on; once.
  void Finish();

 private:
  void Dispatch(bool last);
  void PassOnOldest();

  int level_;
  TSink sink_;
  size_t inFlightLimit_;
  std::vector<uint8_t> dictionary_;  // the last 32 KiB of the chunks dispatched
  std::vector<uint8_t> chunk_;
  std::deque<std::future<std::vector<uint8_t>>> inFlight_;
  bool finished_ = false;
};
