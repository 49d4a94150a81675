// The sliding window of the RAR LZ decoders and the way out of it: decoded
// bytes go into a ring of a power-of-two size, which is kept from one entry
// of a solid archive to the next, and leave it for the sink in large blocks,
// through the filters whose blocks are complete. Positions count every byte
// decoded since the window was last reset, so that a filter's block is found
// whatever the ring's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Platform/UnRar/RarFilters.h"
#include "Platform/UnRar/RarUnpack.h"

namespace UnRar {

class RarWindow {
 public:
  // The longest run a decoder may write between two FlushDue checks.
  static constexpr size_t kMaxMatch = 0x1800;
  // Filters waiting for their blocks at one time.
  static constexpr size_t kMaxPendingFilters = 8192;

  // Makes the window at least `size` bytes (rounded up to a power of two),
  // keeping what it holds. False when the memory cannot be had. The pages
  // are taken from the system as they are first written.
  bool Reserve(size_t size);
  size_t Size() const { return mask_ + 1; }

  // Forgets the data: the next entry starts a new stream.
  void Reset();
  // Starts an entry of `size` bytes written to `sink`; filters still waiting
  // from the previous entry are dropped.
  void StartEntry(UnpackSink& sink, uint64_t size);
  // With chaining, a filter on exactly the block the previous one produced
  // works on that output (RAR 2.9); otherwise it is dropped as overlapping.
  void SetFilterChaining(bool chaining) { chaining_ = chaining; }

  class Writer;
  inline void Put(uint8_t byte);
  // Copies `length` bytes (at most kMaxMatch) from `distance` bytes back.
  // False when the distance reaches before the data or beyond the window.
  inline bool Copy(uint64_t distance, size_t length);

  // The bytes the current entry has decoded so far.
  uint64_t Produced() const { return pos_ - entryStart_; }
  uint64_t Position() const { return pos_; }

  // Queues a filter on a block (its start a window position). False when
  // too many are waiting.
  bool AddFilter(const RarFilter& filter);

  // Due when the decoder must call Flush before its next symbol.
  bool FlushDue() const { return pos_ >= flushAt_; }
  // Writes what can be written. False when the sink refused (Stopped tells)
  // or when a filter's block is larger than the window can hold.
  bool Flush();
  bool Stopped() const { return stopped_; }
  UnpackStatus FlushFailure() const { return stopped_ ? UnpackStatus::Stopped : UnpackStatus::BadData; }

  // Writes the rest: Done when exactly the entry's size was written.
  UnpackStatus Finish();

 private:
  struct FreeMemory {
    void operator()(uint8_t* p) const;
  };
  static constexpr uint64_t kFlushChunk = 4 << 20;

  bool WriteRaw(uint64_t end);
  bool Emit(const uint8_t* data, size_t size);
  bool RunFilters(size_t& index);
  void ScheduleFlush(uint64_t waitingFor);

  std::unique_ptr<uint8_t[], FreeMemory> data_;
  size_t mask_ = 0;
  uint64_t pos_ = 0;         // where the next byte goes
  uint64_t flushed_ = 0;     // what is written out (or dropped) before it
  uint64_t flushAt_ = 0;
  uint64_t entryStart_ = 0;
  uint64_t entrySize_ = 0;
  uint64_t written_ = 0;     // bytes of the entry given to the sink
  UnpackSink* sink_ = nullptr;
  bool stopped_ = false;
  bool chaining_ = false;
  std::vector<RarFilter> filters_;
  std::vector<uint8_t> filterMemory_;
};

// A copy of the write position for a decoder's inner loop, kept in
// registers; it goes back to the window when the writer ends. Nothing else
// may use the window while a writer is open.
class RarWindow::Writer {
 public:
  explicit Writer(RarWindow& window)
      : window_(window),
        data_(window.data_.get()),
        mask_(window.mask_),
        pos_(window.pos_),
        flushAt_(window.flushAt_),
        entryStart_(window.entryStart_) {}
  ~Writer() { window_.pos_ = pos_; }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool FlushDue() const { return pos_ >= flushAt_; }
  uint64_t Produced() const { return pos_ - entryStart_; }

  void Put(uint8_t byte) { data_[pos_++ & mask_] = byte; }

  bool Copy(uint64_t distance, size_t length) {
    const uint64_t size = mask_ + 1;
    if (distance - 1 >= (pos_ < size ? pos_ : size)) return false;
    const size_t to = pos_ & mask_;
    const size_t from = (pos_ - distance) & mask_;
    pos_ += length;
    if (distance >= 8 && to + length <= size && from + length <= size) {
      // Whole words while they fit: a word read never overlaps one still to write.
      size_t i = 0;
      for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data_ + from + i, 8);
        std::memcpy(data_ + to + i, &word, 8);
      }
      for (; i < length; ++i) data_[to + i] = data_[from + i];
      return true;
    }
    for (size_t i = 0; i < length; ++i) data_[(to + i) & mask_] = data_[(from + i) & mask_];
    return true;
  }

 private:
  RarWindow& window_;
  uint8_t* data_;
  size_t mask_;
  uint64_t pos_;
  uint64_t flushAt_;
  uint64_t entryStart_;
};

void RarWindow::Put(uint8_t byte) { Writer(*this).Put(byte); }
bool RarWindow::Copy(uint64_t distance, size_t length) { return Writer(*this).Copy(distance, length); }

}  // namespace UnRar
