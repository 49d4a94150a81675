#include "Exe/Archive/Engine/dozUnBZipBlocks.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "Exe/Archive/Engine/dozUnBZip.h"
#include "Exe/Archive/Engine/dozUnBZipBlock.h"

namespace {

constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;
constexpr int kMagicBits = 48;
constexpr int kCrcBits = 32;
constexpr int kHeaderBytes = 4;  // "BZh" and the block size digit
constexpr size_t kReadPiece = size_t{256} << 10;
constexpr size_t kPadding = 8;  // zero bytes kept after the input for whole-word reads
// No block packs to more than this: 900,000 symbols of at most 20 bits and the trees.
constexpr uint64_t kLongestBlockBits = uint64_t{900000} * 20 + 100000;
constexpr int64_t kPackedPerThread = 256 << 10;

bool IsHeader(const uint8_t* bytes) {
  return bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] >= '1' && bytes[3] <= '9';
}

uint32_t RotateLeft1(uint32_t value) { return (value << 1) | (value >> 31); }

// `count` (at most 57) bits at bit `position`, most significant first; the
// eight bytes from position / 8 on must be readable.
uint64_t BitsAt(const uint8_t* data, uint64_t position, int count) {
  uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word = (word << 8) | data[position / 8 + static_cast<uint64_t>(i)];
  return (word << (position & 7)) >> (64 - count);
}

// Bits appended most significant first to a byte vector.
class TBitAppender {
 public:
  explicit TBitAppender(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      held_ = static_cast<uint8_t>((held_ << 1) | ((value >> i) & 1));
      if (++heldBits_ == 8) {
        out_.push_back(held_);
        held_ = 0;
        heldBits_ = 0;
      }
    }
  }
  bool Aligned() const { return heldBits_ == 0; }
  void Flush() {
    if (heldBits_ > 0) Put(0, 8 - heldBits_);
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t held_ = 0;
  int heldBits_ = 0;
};

// The block at bits [start, end) of `data` as a bzip2 stream of its own: the
// header of its stream's block size, the block and an end mark whose stream
// CRC is the block's own.
std::vector<uint8_t> StreamOfBlock(const uint8_t* data, uint64_t start, uint64_t end, uint8_t level) {
  std::vector<uint8_t> out = {'B', 'Z', 'h', level};
  const uint64_t bits = end - start;
  out.reserve(kHeaderBytes + bits / 8 + 16);
  const uint8_t* from = data + start / 8;
  const int shift = static_cast<int>(start & 7);
  const size_t whole = static_cast<size_t>(bits / 8);
  const size_t at = out.size();
  out.resize(at + whole);
  uint8_t* to = out.data() + at;
  if (shift == 0) {
    std::memcpy(to, from, whole);
  } else {
    for (size_t i = 0; i < whole; ++i) to[i] = static_cast<uint8_t>((from[i] << shift) | (from[i + 1] >> (8 - shift)));
  }
  TBitAppender tail(out);
  const int rest = static_cast<int>(bits & 7);
  if (rest > 0) tail.Put(BitsAt(data, start + whole * 8, rest), rest);
  tail.Put(kEndMagic, kMagicBits);
  tail.Put(BitsAt(data, start + kMagicBits, kCrcBits), kCrcBits);
  tail.Flush();
  return out;
}

enum class TStretch : uint8_t { Good, Bad, TooLarge, Stopped };

// A one-block stream's packed bytes, read as a stream.
class TPackedStream : public TCustomMemoryStream32 {
 public:
  explicit TPackedStream(const std::vector<uint8_t>& packed) {
    SetPointer(const_cast<uint8_t*>(packed.data()), static_cast<int32_t>(packed.size()));
  }
  int32_t Write(const void*, int32_t) override { return -1; }
};

// Decodes a one-block stream through the engine's bzip2 stream, handing the
// output to `take` (which answers TStretch::Good to go on).
template <typename Take>
TStretch DecodeStream(const std::vector<uint8_t>& packed, Take take) {
  constexpr int32_t kPiece = 1 << 20;
  TPackedStream source(packed);
  TStretch taken = TStretch::Good;
  const TBZip2Decoded decoded =
      DecodeBZip2ToEnd(source, static_cast<int64_t>(packed.size()), kPiece, [&](const uint8_t* data, int32_t size) {
        taken = take(data, static_cast<size_t>(size));
        return taken == TStretch::Good;
      });
  switch (decoded.End) {
    case TBZip2StreamEnd::Ended: return TStretch::Good;
    case TBZip2StreamEnd::Stopped: return taken;
    case TBZip2StreamEnd::Damaged: break;
  }
  return TStretch::Bad;
}

// The block decoder of one thread and its output piece.
struct TThreadDecoder {
  TBZip2BlockDecoder Block;
  std::vector<uint8_t> Piece = std::vector<uint8_t>(size_t{1} << 20);

  // The one-block stream `packed` (its block `blockBits` long) through the
  // block decoder, its output to `take` in pieces; the blocks the decoder
  // does not take go to libbzip2.
  template <typename Take>
  TStretch Decode(const std::vector<uint8_t>& packed, uint64_t blockBits, Take take) {
    const uint64_t start = kHeaderBytes * 8;
    if (!Block.Read(packed.data(), start + blockBits, start, packed[3]) || Block.End() != start + blockBits)
      return DecodeStream(packed, take);
    for (;;) {
      size_t written = 0;
      const TBZip2BlockDecoder::TEmit emitted = Block.Emit(Piece.data(), Piece.size(), written);
      if (emitted == TBZip2BlockDecoder::TEmit::BadCrc) return TStretch::Bad;
      if (written > 0) {
        const TStretch next = take(Piece.data(), written);
        if (next != TStretch::Good) return next;
      }
      if (emitted == TBZip2BlockDecoder::TEmit::Done) return TStretch::Good;
    }
  }
};

// ---- the walk over a block's trees and symbols ------------------------------------

class TBitCursor {
 public:
  TBitCursor(const uint8_t* data, uint64_t bits, uint64_t position) : data_(data), bits_(bits), position_(position) {}
  bool Take(int count, uint32_t& value) {
    if (position_ + static_cast<uint64_t>(count) > bits_) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++position_)
      value = (value << 1) | ((data_[position_ / 8] >> (7 - (position_ & 7))) & 1);
    return true;
  }
  bool Bit(uint32_t& value) { return Take(1, value); }
  uint64_t Position() const { return position_; }

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t position_;
};

constexpr int kMaxGroups = 6;
constexpr int kMaxSelectors = 18002;
constexpr int kGroupSize = 50;
constexpr int kMaxCodeLength = 20;
constexpr int kMaxAlphabet = 258;

// One canonical code of a group: symbols in order of length, then value.
struct TGroupCode {
  int Count[kMaxCodeLength + 1] = {};
  uint16_t Sorted[kMaxAlphabet] = {};

  void Build(const uint8_t* lengths, int alphabet) {
    int next[kMaxCodeLength + 2] = {};
    for (int s = 0; s < alphabet; ++s) ++Count[lengths[s]];
    for (int length = 1; length <= kMaxCodeLength; ++length) next[length + 1] = next[length] + Count[length];
    for (int s = 0; s < alphabet; ++s) Sorted[next[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  // False for a code that no symbol has.
  bool Decode(TBitCursor& in, int& symbol) const {
    uint32_t code = 0;
    int first = 0;  // the first code of the current length
    int index = 0;  // Sorted index of that code's symbol
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      uint32_t bit;
      if (!in.Bit(bit)) return false;
      code = (code << 1) | bit;
      const int count = Count[length];
      if (static_cast<int>(code) - first < count) {
        symbol = Sorted[index + static_cast<int>(code) - first];
        return true;
      }
      index += count;
      first = (first + count) << 1;
    }
    return false;
  }
};

}  // namespace

bool FindBZip2BlockEnd(const uint8_t* data, uint64_t bits, uint64_t start, uint64_t& end) {
  TBitCursor in(data, bits, start);
  uint32_t value;
  // magic, block CRC, randomised flag, origin pointer
  if (!in.Take(24, value) || !in.Take(24, value) || !in.Take(kCrcBits, value) || !in.Take(1, value) ||
      !in.Take(24, value))
    return false;
  uint32_t ranges;
  if (!in.Take(16, ranges)) return false;
  int used = 0;
  for (int range = 0; range < 16; ++range) {
    if (!(ranges & (0x8000u >> range))) continue;
    if (!in.Take(16, value)) return false;
    used += __builtin_popcount(value);
  }
  if (used == 0) return false;
  const int alphabet = used + 2;
  uint32_t groups, selectors;
  if (!in.Take(3, groups) || groups < 2 || groups > kMaxGroups) return false;
  if (!in.Take(15, selectors) || selectors == 0) return false;
  std::vector<uint8_t> selector;
  selector.reserve(std::min<uint32_t>(selectors, kMaxSelectors));
  uint8_t order[kMaxGroups];
  for (int g = 0; g < kMaxGroups; ++g) order[g] = static_cast<uint8_t>(g);
  for (uint32_t i = 0; i < selectors; ++i) {
    uint32_t rank = 0;
    for (;;) {
      uint32_t bit;
      if (!in.Bit(bit)) return false;
      if (!bit) break;
      if (++rank >= groups) return false;
    }
    const uint8_t chosen = order[rank];
    std::memmove(order + 1, order, rank);
    order[0] = chosen;
    // Selectors past the format's limit are read and left unused.
    if (selector.size() < kMaxSelectors) selector.push_back(chosen);
  }
  TGroupCode codes[kMaxGroups];
  for (uint32_t g = 0; g < groups; ++g) {
    uint8_t lengths[kMaxAlphabet];
    uint32_t length;
    if (!in.Take(5, length)) return false;
    for (int s = 0; s < alphabet; ++s) {
      for (;;) {
        if (length < 1 || length > kMaxCodeLength) return false;
        uint32_t more, down;
        if (!in.Bit(more)) return false;
        if (!more) break;
        if (!in.Bit(down)) return false;
        length = down ? length - 1 : length + 1;
      }
      lengths[s] = static_cast<uint8_t>(length);
    }
    codes[g].Build(lengths, alphabet);
  }
  const int endOfBlock = alphabet - 1;
  for (size_t group = 0;; ++group) {
    if (group >= selector.size()) return false;
    const TGroupCode& code = codes[selector[group]];
    for (int i = 0; i < kGroupSize; ++i) {
      int symbol;
      if (!code.Decode(in, symbol)) return false;
      if (symbol == endOfBlock) {
        end = in.Position();
        return true;
      }
    }
  }
}

int BZip2DecodeThreads(int64_t packedSize) {
  return static_cast<int>(std::clamp<int64_t>(packedSize / kPackedPerThread, 1, static_cast<int64_t>(UsableCores())));
}

namespace {

// A stretch from one block magic to the next magic, decoded by a worker.
struct TBlockTask {
  uint64_t Start = 0;  // bits from the start of the input
  uint64_t End = 0;
  uint8_t Level = '9';  // the block size digit of the stream header it was decoded under
  std::vector<uint8_t> Packed;
  std::vector<uint8_t> Output;
  bool Finished = false;
  TStretch Verdict = TStretch::Bad;
};

class TBlockDecoder {
 public:
  TBlockDecoder(const TBZip2BlocksIO& io, int threads, bool allStreams)
      : io_(io), allStreams_(allStreams), inFlight_(static_cast<size_t>(2 * std::max(threads, 1))) {
    for (int i = 0; i < std::max(threads, 1); ++i) workers_.emplace_back([this] { Work(); });
  }
  ~TBlockDecoder() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  TBZip2BlocksResult Run();

 private:
  enum class TStep : uint8_t { Progress, NeedInput, WaitFront, Finished };

  void Work();
  void ReadMore();
  void Scan();
  // Where the search for magics stops in the bytes held: a magic needs seven
  // bytes from its first one; at the end of the input, fewer do.
  uint64_t ScanStop() const {
    const uint64_t last = base_ + held_;
    return ended_ ? last : (last >= 8 ? last - 8 : 0);
  }
  // Held bytes not searched yet, or the last stretch not yet handed over.
  bool ScanPending() const { return scanned_ < ScanStop() || (ended_ && blockOpen_); }
  // Searches on when there is room for more stretches, else reads on.
  void MoreInput() {
    if (ScanPending() && order_.size() < inFlight_)
      Scan();
    else
      ReadMore();
  }
  void FoundMagic(uint64_t position, bool block);
  void Submit(uint64_t start, uint64_t end);
  TStep Consume();
  TStep ConsumeBlock();
  TStep ConsumeEnd();
  TStep Recover(TBlockTask& task);
  TStep Finish(TBZip2BlocksResult result) {
    result_ = result;
    return TStep::Finished;
  }
  bool Accept(uint64_t end);

  uint64_t BitsHeld() const { return (base_ + held_) * 8; }
  bool Holds(uint64_t bit) const { return bit <= BitsHeld(); }
  uint64_t Bits(uint64_t position, int count) const { return BitsAt(buffer_.data(), position - base_ * 8, count); }
  const uint8_t* ByteAt(uint64_t position) const { return buffer_.data() + (position / 8 - base_); }

  const TBZip2BlocksIO& io_;
  const bool allStreams_;
  const size_t inFlight_;

  // The input from byte base_ on: held_ bytes and kPadding zero bytes.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kPadding, 0);
  uint64_t base_ = 0;
  size_t held_ = 0;
  bool ended_ = false;
  uint64_t scanned_ = 0;  // the next byte the magic search starts at
  bool blockOpen_ = false;
  uint64_t openBlock_ = 0;  // the last block magic found, its stretch not yet closed

  uint64_t next_ = kHeaderBytes * 8;  // where the next block or the stream's end mark is
  uint32_t streamCrc_ = 0;
  // The block size digit of the stream being consumed. Stretches read ahead
  // of a new stream's header were decoded under the one before; those whose
  // digit is larger than their stream's are decoded again, as libbzip2 holds
  // a block to its stream's size.
  uint8_t level_ = '9';
  TBZip2BlocksResult result_ = TBZip2BlocksResult::DataError;

  std::deque<std::shared_ptr<TBlockTask>> order_;  // every stretch not yet consumed, in order
  std::unique_ptr<TThreadDecoder> ownDecoder_;     // for the stretches decoded here

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable taskDone_;
  std::deque<std::shared_ptr<TBlockTask>> queue_;  // stretches no worker took yet
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

void TBlockDecoder::Work() {
  TThreadDecoder decoder;
  for (;;) {
    std::shared_ptr<TBlockTask> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    std::vector<uint8_t> output;
    const TStretch verdict = decoder.Decode(task->Packed, task->End - task->Start, [&output](const uint8_t* data, size_t size) {
      if (output.size() + size > kBlockOutputCap) return TStretch::TooLarge;
      output.insert(output.end(), data, data + size);
      return TStretch::Good;
    });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task->Verdict = verdict;
      task->Finished = true;
      // A good block needs only its output; any other is decoded again.
      if (verdict == TStretch::Good) {
        task->Output = std::move(output);
        std::vector<uint8_t>().swap(task->Packed);
      }
    }
    taskDone_.notify_all();
  }
}

void TBlockDecoder::Submit(uint64_t start, uint64_t end) {
  auto task = std::make_shared<TBlockTask>();
  task->Start = start;
  task->End = end;
  task->Level = level_;
  task->Packed = StreamOfBlock(buffer_.data(), start - base_ * 8, end - base_ * 8, level_);
  order_.push_back(task);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  workReady_.notify_one();
}

void TBlockDecoder::FoundMagic(uint64_t position, bool block) {
  if (position < kHeaderBytes * 8) return;
  if (blockOpen_) Submit(openBlock_, position);
  blockOpen_ = block;
  openBlock_ = position;
}

// Finds the magics that start in the bytes not searched yet: a byte holding
// the second byte of a magic at one of eight shifts, then the whole 48 bits.
// The search pauses while the stretches not yet consumed fill the room for
// them: a worker's output waits in memory until it is consumed, and one
// piece of input may hold thousands of small blocks.
void TBlockDecoder::Scan() {
  struct TShiftTable {
    uint8_t Block[256] = {};
    uint8_t End[256] = {};
    constexpr TShiftTable() {
      for (int shift = 0; shift < 8; ++shift) {
        Block[(kBlockMagic >> (32 + shift)) & 0xFF] |= static_cast<uint8_t>(1 << shift);
        End[(kEndMagic >> (32 + shift)) & 0xFF] |= static_cast<uint8_t>(1 << shift);
      }
    }
  };
  static constexpr TShiftTable kShifts;
  const uint64_t last = base_ + held_;  // one past the held bytes
  const uint64_t stop = ScanStop();
  for (uint64_t p = scanned_; p < stop; ++p) {
    if (order_.size() >= inFlight_) {
      scanned_ = p;
      return;
    }
    const uint8_t second = buffer_[p + 1 - base_];
    const uint8_t shifts = kShifts.Block[second] | kShifts.End[second];
    if (shifts == 0) continue;
    for (int shift = 0; shift < 8; ++shift) {
      if (!(shifts & (1 << shift))) continue;
      const uint64_t position = p * 8 + static_cast<uint64_t>(shift);
      if (position + kMagicBits > last * 8) continue;
      const uint64_t magic = Bits(position, kMagicBits);
      if (magic == kBlockMagic || magic == kEndMagic) FoundMagic(position, magic == kBlockMagic);
    }
  }
  scanned_ = std::max(scanned_, stop);
  if (ended_ && blockOpen_) {
    Submit(openBlock_, last * 8);
    blockOpen_ = false;
  }
}

void TBlockDecoder::ReadMore() {
  // Bytes before the oldest one still needed go: before the next block to
  // consume and before the open stretch.
  uint64_t keep = next_ / 8;
  if (blockOpen_) keep = std::min(keep, openBlock_ / 8);
  keep = std::min(keep, scanned_);
  if (keep > base_ + held_ / 2 && keep <= base_ + held_) {
    const size_t drop = static_cast<size_t>(keep - base_);
    std::memmove(buffer_.data(), buffer_.data() + drop, held_ - drop + kPadding);
    held_ -= drop;
    base_ = keep;
  }
  buffer_.resize(held_ + kReadPiece + kPadding);
  const size_t got = io_.Read(buffer_.data() + held_, kReadPiece);
  held_ += got;
  buffer_.resize(held_ + kPadding);
  std::fill(buffer_.begin() + static_cast<ptrdiff_t>(held_), buffer_.end(), uint8_t{0});
  if (got == 0) ended_ = true;
  if (scanned_ == 0 && held_ >= kHeaderBytes) level_ = buffer_[3];  // the first stream's, before its blocks
  Scan();
}

// Takes the block or end mark at next_.
TBlockDecoder::TStep TBlockDecoder::Consume() {
  if (!Holds(next_ + kMagicBits)) return ended_ ? Finish(TBZip2BlocksResult::DataError) : TStep::NeedInput;
  const uint64_t magic = Bits(next_, kMagicBits);
  if (magic == kBlockMagic) return ConsumeBlock();
  if (magic == kEndMagic) return ConsumeEnd();
  return Finish(TBZip2BlocksResult::DataError);
}

bool TBlockDecoder::Accept(uint64_t end) {
  streamCrc_ = RotateLeft1(streamCrc_) ^ static_cast<uint32_t>(Bits(next_ + kMagicBits, kCrcBits));
  next_ = end;
  return true;
}

TBlockDecoder::TStep TBlockDecoder::ConsumeBlock() {
  while (!order_.empty() && order_.front()->Start < next_) order_.pop_front();  // stretches inside a block
  if (order_.empty())
    return ended_ && !ScanPending() ? Finish(TBZip2BlocksResult::DataError) : TStep::NeedInput;
  std::shared_ptr<TBlockTask> task = order_.front();
  if (task->Start != next_) return Finish(TBZip2BlocksResult::DataError);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!task->Finished) return TStep::WaitFront;
  }
  order_.pop_front();
  if (task->Verdict != TStretch::Good || task->Level > level_) return Recover(*task);
  if (!io_.Write(task->Output.data(), task->Output.size())) return Finish(TBZip2BlocksResult::Stopped);
  Accept(task->End);
  return TStep::Progress;
}

// A stretch decoded here, in order, straight into the output: its output was
// too large for a worker, or it was decoded under another stream's block
// size, or it did not decode: a magic inside the block cut it short, or the
// block is damaged.
TBlockDecoder::TStep TBlockDecoder::Recover(TBlockTask& task) {
  uint64_t end = task.End;
  if (task.Verdict == TStretch::Bad) {
    // The block's own end, from its symbols: all of it must be held first.
    while (!ended_ && !Holds(next_ + kLongestBlockBits)) ReadMore();
    const uint64_t held = BitsHeld() - base_ * 8;
    if (!FindBZip2BlockEnd(buffer_.data(), held, next_ - base_ * 8, end)) return Finish(TBZip2BlocksResult::DataError);
    end += base_ * 8;
    if (end == task.End && task.Level == level_) return Finish(TBZip2BlocksResult::DataError);
  }
  if (end != task.End || task.Level != level_)
    task.Packed = StreamOfBlock(buffer_.data(), next_ - base_ * 8, end - base_ * 8, level_);
  if (!ownDecoder_) ownDecoder_ = std::make_unique<TThreadDecoder>();
  const TStretch verdict = ownDecoder_->Decode(task.Packed, end - next_, [this](const uint8_t* data, size_t size) {
    return io_.Write(data, size) ? TStretch::Good : TStretch::Stopped;
  });
  if (verdict == TStretch::Stopped) return Finish(TBZip2BlocksResult::Stopped);
  if (verdict != TStretch::Good) return Finish(TBZip2BlocksResult::DataError);
  Accept(end);
  return TStep::Progress;
}

TBlockDecoder::TStep TBlockDecoder::ConsumeEnd() {
  const uint64_t after = next_ + kMagicBits + kCrcBits;
  if (!Holds(after)) return ended_ ? Finish(TBZip2BlocksResult::DataError) : TStep::NeedInput;
  if (static_cast<uint32_t>(Bits(next_ + kMagicBits, kCrcBits)) != streamCrc_)
    return Finish(TBZip2BlocksResult::DataError);
  if (!allStreams_) return Finish(TBZip2BlocksResult::Done);
  const uint64_t streamEnd = (after + 7) / 8 * 8;
  if (!Holds(streamEnd + kHeaderBytes * 8))
    return ended_ ? Finish(TBZip2BlocksResult::Done) : TStep::NeedInput;
  if (!IsHeader(ByteAt(streamEnd))) return Finish(TBZip2BlocksResult::Done);
  next_ = streamEnd + kHeaderBytes * 8;
  level_ = ByteAt(streamEnd)[3];
  streamCrc_ = 0;
  return TStep::Progress;
}

TBZip2BlocksResult TBlockDecoder::Run() {
  while (held_ < kHeaderBytes && !ended_) ReadMore();
  if (held_ < kHeaderBytes || !IsHeader(buffer_.data())) return TBZip2BlocksResult::DataError;
  for (;;) {
    switch (Consume()) {
      case TStep::Progress:
        break;
      case TStep::NeedInput:
        MoreInput();
        break;
      case TStep::WaitFront:
        if (order_.size() < inFlight_ && (ScanPending() || !ended_)) {
          MoreInput();
        } else {
          std::unique_lock<std::mutex> lock(mutex_);
          const std::shared_ptr<TBlockTask> front = order_.front();
          taskDone_.wait(lock, [&front] { return front->Finished; });
        }
        break;
      case TStep::Finished:
        return result_;
    }
  }
}

}  // namespace

TBZip2BlocksResult DecodeBZip2Blocks(const TBZip2BlocksIO& io, int threads, bool allStreams) {
  TBlockDecoder decoder(io, threads, allStreams);
  return decoder.Run();
}
