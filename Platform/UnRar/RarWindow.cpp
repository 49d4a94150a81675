/*
 * Turns a decoder's ring of recent bytes into ordered output for a sink. Reserve has to come
 * before StartEntry, because the flush limit is worked out from the ring's size. As pos_ reaches
 * flushAt_, Flush walks the queued filters, sending plain stretches through WriteRaw and complete
 * blocks through RunFilters; both end in Emit, which counts against the entry's size. Finish
 * flushes once more and judges that count.
 */
#include "Platform/UnRar/RarWindow.h"

#include <algorithm>
#include <cstdlib>

namespace UnRar {

void RarWindow::FreeMemory::operator()(uint8_t* p) const { std::free(p); }

bool RarWindow::Reserve(size_t size) {
  size_t rounded = 1 << 16;
  while (rounded < size) {
    // Stops the doubling before it could overflow size_t.
    if (rounded > (SIZE_MAX >> 2)) return false;
    rounded <<= 1;
  }
  if (data_ && rounded <= Size()) return true;
  // calloc leaves large blocks to the system's zero pages until written.
  std::unique_ptr<uint8_t[], FreeMemory> grown(static_cast<uint8_t*>(std::calloc(rounded, 1)));
  if (!grown) return false;
  // The bytes still in the ring move to their places in the larger one.
  const size_t oldSize = data_ ? Size() : 0;
  // With pos_ 70000, growing from 65536 to 131072 starts at 4464: 61072 bytes keep their offset,
  // then 4464 bytes move from offset 0 to 65536.
  for (uint64_t at = pos_ - std::min<uint64_t>(pos_, oldSize); at < pos_;) {
    const size_t from = at & mask_;
    const size_t to = at & (rounded - 1);
    const size_t count = static_cast<size_t>(std::min<uint64_t>({pos_ - at, oldSize - from, rounded - to}));
    std::memcpy(grown.get() + to, data_.get() + from, count);
    at += count;
  }
  data_ = std::move(grown);
  mask_ = rounded - 1;
  return true;
}

void RarWindow::Reset() {
  // The old bytes stay in the ring, but with pos_ at 0 Copy rejects distances that reach them.
  pos_ = flushed_ = entryStart_ = 0;
  filters_.clear();
}

void RarWindow::StartEntry(UnpackSink& sink, uint64_t size) {
  sink_ = &sink;
  entryStart_ = flushed_ = pos_;
  entrySize_ = size;
  written_ = 0;
  stopped_ = false;
  filters_.clear();
  ScheduleFlush(0);
}

bool RarWindow::AddFilter(const RarFilter& filter) {
  if (filter.length == 0) return true;  // changes nothing
  if (filters_.size() >= kMaxPendingFilters) {
    if (!Flush()) return false;
    if (filters_.size() >= kMaxPendingFilters) return false;
  }
  filters_.push_back(filter);
  return true;
}

bool RarWindow::Emit(const uint8_t* data, size_t size) {
  const uint64_t room = entrySize_ - written_;
  // Bytes past the entry's declared size are dropped without an error, and callers still advance
  // flushed_ over them.
  const size_t count = size < room ? size : static_cast<size_t>(room);
  if (count != 0 && !sink_->Write(data, count)) {
    stopped_ = true;
    return false;
  }
  written_ += count;
  return true;
}

bool RarWindow::WriteRaw(uint64_t end) {
  while (flushed_ < end) {
    const size_t at = flushed_ & mask_;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(end - flushed_, Size() - at));
    if (!Emit(data_.get() + at, count)) return false;
    flushed_ += count;
  }
  return true;
}

// Runs the filter at `index` on its complete block, and the ones chained to
// its output, and writes the result; `index` moves past those used.
bool RarWindow::RunFilters(size_t& index) {
  const RarFilter& first = filters_[index];
  const size_t length = first.length;
  // Two halves, so that a filter can work in place or write its result to the spare one.
  if (filterMemory_.size() < 2 * length) filterMemory_.resize(2 * length);
  uint8_t* block = filterMemory_.data();
  uint8_t* spare = block + length;
  const size_t at = first.start & mask_;
  const size_t head = std::min(length, Size() - at);
  std::memcpy(block, data_.get() + at, head);
  std::memcpy(block + head, data_.get(), length - head);

  const uint32_t fileOffset = static_cast<uint32_t>(first.start - entryStart_);
  uint8_t* result = nullptr;
  do {
    result = RunFilter(filters_[index], block, spare, fileOffset);
    if (result == nullptr) return false;
    // The latest result must be in block, since a chained filter takes its input there. The ring
    // keeps the unfiltered bytes, which later matches copy from.
    if (result == spare) std::swap(block, spare);
    ++index;
  } while (chaining_ && index < filters_.size() && filters_[index].start == first.start &&
           filters_[index].length == length);
  if (!Emit(result, length)) return false;
  flushed_ = first.start + length;
  return true;
}

bool RarWindow::Flush() {
  uint64_t waitingFor = 0;
  size_t kept = 0;
  size_t index = 0;
  while (index < filters_.size()) {
    const RarFilter& filter = filters_[index];
    if (filter.start < flushed_) {  // overlaps what is written: never applies
      ++index;
      continue;
    }
    // Once one block is incomplete, later filters stay queued in order, as output cannot pass that
    // block's start.
    if (filter.start >= pos_ || waitingFor != 0) {
      filters_[kept++] = filters_[index++];
      continue;
    }
    if (!WriteRaw(filter.start)) return false;
    if (filter.start + filter.length > pos_) {
      waitingFor = filter.start + filter.length;
      filters_[kept++] = filters_[index++];
      continue;
    }
    if (!RunFilters(index)) return false;
  }
  filters_.resize(kept);
  if (waitingFor == 0 && !WriteRaw(pos_)) return false;
  // A block that cannot be completed before the decoder would overwrite
  // bytes not yet written out.
  if (pos_ - flushed_ >= Size() - kMaxMatch) return false;
  ScheduleFlush(waitingFor);
  return true;
}

void RarWindow::ScheduleFlush(uint64_t waitingFor) {
  const uint64_t room = Size() - kMaxMatch;
  // Leaves space for one longest match after a check: a 65536-byte ring allows 59392 unwritten
  // bytes.
  const uint64_t last = flushed_ + room;
  uint64_t next = waitingFor != 0 ? waitingFor : pos_ + std::min(room, kFlushChunk);
  flushAt_ = std::min(next, last);
}

UnpackStatus RarWindow::Finish() {
  if (!Flush()) return FlushFailure();
  // Bytes held back for an incomplete filter block are not in written_, so an entry still short of
  // its size ends as BadData.
  return written_ == entrySize_ ? UnpackStatus::Done : UnpackStatus::BadData;
}

}  // namespace UnRar
