#include "Exe/Archive/Engine/dozLzhEncode.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kMaxMatch = 256;
constexpr int kMinMatch = 3;
constexpr int kLiteralSymbols = 510;  // 256 bytes and 254 lengths
constexpr int kCodeLengthSymbols = 19;
constexpr int kCodeLengthCountBits = 5;
constexpr int kLiteralCountBits = 9;
constexpr int kMaxCodeLength = 16;
constexpr int kSpecialIndex = 3;
constexpr size_t kBlockBuffer = 32768;  // symbol bytes a block may take
constexpr size_t kOutputBuffer = 32768;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 512;
constexpr int32_t kNil = -1;

// ---- Huffman code lengths and codes --------------------------------------------------

struct TCode {
  std::vector<uint8_t> Length;
  std::vector<uint16_t> Bits;
  int Single = -1;  // the one symbol of a tree of fewer than two symbols
};

// Code lengths of at most 16 bits for the used symbols: a Huffman tree,
// then leaves moved down until the lengths make a complete code, the
// shortest lengths going to the most frequent symbols.
TCode MakeCode(const std::vector<uint32_t>& frequency) {
  const int n = static_cast<int>(frequency.size());
  TCode code;
  code.Length.assign(static_cast<size_t>(n), 0);
  code.Bits.assign(static_cast<size_t>(n), 0);
  std::vector<int> used;
  for (int s = 0; s < n; ++s)
    if (frequency[s] != 0) used.push_back(s);
  if (used.size() < 2) {
    code.Single = used.empty() ? 0 : used[0];
    return code;
  }
  // Depths of the leaves in a Huffman tree.
  struct Node {
    uint64_t Weight;
    int Index;
  };
  const auto heavier = [](const Node& a, const Node& b) {
    return a.Weight != b.Weight ? a.Weight > b.Weight : a.Index > b.Index;
  };
  std::priority_queue<Node, std::vector<Node>, decltype(heavier)> heap(heavier);
  std::vector<int> parent(used.size() * 2, -1);
  for (size_t i = 0; i < used.size(); ++i) heap.push({frequency[used[i]], static_cast<int>(i)});
  int next = static_cast<int>(used.size());
  while (heap.size() > 1) {
    const Node a = heap.top();
    heap.pop();
    const Node b = heap.top();
    heap.pop();
    parent[a.Index] = parent[b.Index] = next;
    heap.push({a.Weight + b.Weight, next++});
  }
  uint32_t count[kMaxCodeLength + 1] = {};
  for (size_t i = 0; i < used.size(); ++i) {
    int depth = 0;
    for (int node = static_cast<int>(i); parent[node] >= 0; node = parent[node]) ++depth;
    ++count[std::min(depth, kMaxCodeLength)];
  }
  // Limit to 16 bits: leaves deeper than 16 were counted at 16, which
  // over-fills the code; each step takes one leaf off level 16 and splits a
  // leaf of the deepest shorter level into two one level down.
  uint32_t kraft = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) kraft += count[length] << (kMaxCodeLength - length);
  while (kraft != (1u << kMaxCodeLength)) {
    --count[kMaxCodeLength];
    for (int length = kMaxCodeLength - 1; length > 0; --length) {
      if (count[length] != 0) {
        --count[length];
        count[length + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  // Longest codes to the rarest symbols.
  std::vector<int> byFrequency = used;
  std::stable_sort(byFrequency.begin(), byFrequency.end(),
                   [&](int a, int b) { return frequency[a] < frequency[b]; });
  size_t at = 0;
  for (int length = kMaxCodeLength; length > 0; --length)
    for (uint32_t k = 0; k < count[length]; ++k) code.Length[static_cast<size_t>(byFrequency[at++])] = static_cast<uint8_t>(length);
  // Canonical codes in symbol order within each length.
  uint16_t start[kMaxCodeLength + 2] = {};
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    uint32_t perLength = 0;
    for (int s : used) perLength += code.Length[s] == length;
    start[length + 1] = static_cast<uint16_t>((start[length] + perLength) << 1);
  }
  for (int s = 0; s < n; ++s)
    if (code.Length[s] != 0) code.Bits[s] = start[code.Length[s]]++;
  return code;
}

// The bit length of a distance: 0 for 0, else the position of its top bit + 1.
int DistanceSymbol(uint32_t distance) {
  int bits = 0;
  while (distance != 0) {
    ++bits;
    distance >>= 1;
  }
  return bits;
}

// Walks the literal/length lengths up to `count` as code-length symbols with
// their extra bits: a length k is symbol k + 2; a run of zeros is symbol 0
// per zero (1 or 2 zeros), symbol 1 and 4 bits of the run - 3 (3 to 18),
// symbols 0 and 1 and 4 bits of 15 (19), or symbol 2 and 9 bits of the run
// - 20 (20 or more). emit(symbol, extraBits, extraValue).
template <class Emit>
void ForEachLengthSymbol(const TCode& literal, int count, Emit emit) {
  for (int i = 0; i < count;) {
    const int k = literal.Length[static_cast<size_t>(i++)];
    if (k != 0) {
      emit(k + 2, 0, 0u);
      continue;
    }
    int zeros = 1;
    while (i < count && literal.Length[static_cast<size_t>(i)] == 0) {
      ++i;
      ++zeros;
    }
    if (zeros <= 2) {
      for (int z = 0; z < zeros; ++z) emit(0, 0, 0u);
    } else if (zeros <= 18) {
      emit(1, 4, static_cast<uint32_t>(zeros - 3));
    } else if (zeros == 19) {
      emit(0, 0, 0u);
      emit(1, 4, 15u);
    } else {
      emit(2, 9, static_cast<uint32_t>(zeros - 20));
    }
  }
}

// ---- the encoder ---------------------------------------------------------------------------

class TEncoder {
 public:
  TEncoder(const TLzhEncoderParams& params, TStream32& source, TStream32*& output, const TCodecIO& io,
           int64_t sourceSize)
      : params_(params),
        source_(source),
        output_(output),
        io_(io),
        sourceSize_(sourceSize),
        windowSize_(1 << params.DictBits),
        capacity_(2 * static_cast<size_t>(windowSize_) + 2 * kMaxMatch + 4),
        text_(capacity_),
        prev_(capacity_, kNil),
        head_(size_t{1} << kHashBits, kNil),
        literalFrequency_(kLiteralSymbols),
        positionFrequency_(static_cast<size_t>(params.PositionCodes)) {
    packed_.reserve(kOutputBuffer);
  }

  TLzhEncodeResult Run();

 private:
  struct TMatch {
    int Length = 0;
    int32_t Position = 0;
  };

  bool Stopped() const { return result_ != TLzhEncodeResult::Ok; }

  void Fill();
  void Slide();
  uint32_t Hash(size_t p) const {
    return ((static_cast<uint32_t>(text_[p]) << 10) ^ (static_cast<uint32_t>(text_[p + 1]) << 5) ^ text_[p + 2]) &
           ((1u << kHashBits) - 1);
  }
  void Insert(size_t p);
  TMatch FindAndInsert(size_t p);

  void AddLiteral(uint8_t byte);
  void AddMatch(int length, uint32_t distance);
  void MakeRoomForSymbol();
  void SendBlock();
  void WriteSmallTree(const TCode& code, int countBits, int special);
  void WriteLiteralLengths(const TCode& literal, const TCode& codeLengths, int count);
  void PutCode(const TCode& code, int symbol) {
    if (code.Single < 0) PutBits(code.Length[static_cast<size_t>(symbol)], code.Bits[static_cast<size_t>(symbol)]);
  }
  void PutBits(int count, uint32_t value);
  void FlushOutput();

  const TLzhEncoderParams params_;
  TStream32& source_;
  TStream32*& output_;
  const TCodecIO& io_;
  const int64_t sourceSize_;
  const int windowSize_;
  const size_t capacity_;

  std::vector<uint8_t> text_;
  size_t end_ = 0;  // bytes held in text_
  bool inputEnded_ = false;
  int64_t bytesRead_ = 0;
  std::vector<int32_t> prev_;
  std::vector<int32_t> head_;

  // The block being collected.
  std::vector<uint16_t> symbols_;
  std::vector<uint16_t> distances_;
  size_t blockBytes_ = 0;
  std::vector<uint32_t> literalFrequency_;
  std::vector<uint32_t> positionFrequency_;

  uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
  std::vector<uint8_t> packed_;
  int64_t bytesWritten_ = 0;
  TLzhEncodeResult result_ = TLzhEncodeResult::Ok;
};

// Reads up to the source size the run began with and no further: a file
// that grows meanwhile is encoded as it was measured, the size its header
// holds, and the CRC taken while reading covers those bytes alone.
void TEncoder::Fill() {
  while (!inputEnded_ && end_ < capacity_) {
    const int64_t unread = sourceSize_ - bytesRead_;
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(capacity_ - end_), unread));
    const int32_t got = wanted > 0 ? io_.Read(source_, text_.data() + end_, wanted) : 0;
    if (got <= 0) {
      inputEnded_ = true;
      break;
    }
    end_ += static_cast<size_t>(got);
    bytesRead_ += got;
    io_.TakeRemaining(got);
    if (io_.Progress) io_.Progress(sourceSize_, bytesRead_);
  }
}

// Drops the oldest window: positions move down by its size.
void TEncoder::Slide() {
  const size_t w = static_cast<size_t>(windowSize_);
  std::memmove(text_.data(), text_.data() + w, end_ - w);
  end_ -= w;
  const auto lower = [w](int32_t p) { return p >= static_cast<int32_t>(w) ? p - static_cast<int32_t>(w) : kNil; };
  for (size_t i = 0; i + w < capacity_; ++i) prev_[i] = lower(prev_[i + w]);
  std::fill(prev_.end() - static_cast<ptrdiff_t>(w), prev_.end(), kNil);
  for (int32_t& p : head_) p = lower(p);
  Fill();
}

void TEncoder::Insert(size_t p) {
  if (p + kMinMatch > end_) return;
  const uint32_t h = Hash(p);
  prev_[p] = head_[h];
  head_[h] = static_cast<int32_t>(p);
}

TEncoder::TMatch TEncoder::FindAndInsert(size_t p) {
  TMatch best;
  const int limit = static_cast<int>(std::min<size_t>(kMaxMatch, end_ - p));
  if (limit >= kMinMatch) {
    int chain = kMaxChain;
    const int32_t oldest = static_cast<int32_t>(p) - windowSize_ + 1;
    for (int32_t c = head_[Hash(p)]; c != kNil && c >= oldest && chain-- > 0; c = prev_[static_cast<size_t>(c)]) {
      const uint8_t* a = text_.data() + p;
      const uint8_t* b = text_.data() + c;
      if (b[best.Length] != a[best.Length]) continue;
      int length = 0;
      while (length < limit && a[length] == b[length]) ++length;
      if (length > best.Length) {
        best = {length, c};
        if (length == limit) break;
      }
    }
  }
  Insert(p);
  return best;
}

void TEncoder::MakeRoomForSymbol() {
  // A flag byte for every eight symbols, then the symbol's own bytes.
  if (symbols_.size() % 8 == 0 && blockBytes_ >= kBlockBuffer - 24) SendBlock();
  if (symbols_.size() % 8 == 0) ++blockBytes_;
}

void TEncoder::AddLiteral(uint8_t byte) {
  MakeRoomForSymbol();
  symbols_.push_back(byte);
  ++literalFrequency_[byte];
  ++blockBytes_;
}

void TEncoder::AddMatch(int length, uint32_t distance) {
  MakeRoomForSymbol();
  const int symbol = length - kMinMatch + 256;
  symbols_.push_back(static_cast<uint16_t>(symbol));
  distances_.push_back(static_cast<uint16_t>(distance));
  ++literalFrequency_[static_cast<size_t>(symbol)];
  ++positionFrequency_[static_cast<size_t>(DistanceSymbol(distance))];
  blockBytes_ += 3;
}

void TEncoder::PutBits(int count, uint32_t value) {
  for (int i = count - 1; i >= 0 && !Stopped(); --i) {
    bitBuffer_ = (bitBuffer_ << 1) | ((value >> i) & 1);
    if (++bitCount_ < 8) continue;
    bitCount_ = 0;
    packed_.push_back(static_cast<uint8_t>(bitBuffer_));
    bitBuffer_ = 0;
    // Output as long as the input read so far: the data does not compress.
    if (++bytesWritten_ >= bytesRead_) {
      result_ = TLzhEncodeResult::Incompressible;
      return;
    }
    if (packed_.size() == kOutputBuffer) FlushOutput();
  }
}

void TEncoder::FlushOutput() {
  if (packed_.empty() || Stopped()) return;
  if (!io_.Write(output_, packed_.data(), static_cast<int32_t>(packed_.size())))
    result_ = TLzhEncodeResult::WriteFailed;
  packed_.clear();
}

// A small tree's lengths: up to 6 in 3 bits, longer as ones ended by a zero;
// after index special - 1 the count of zero lengths that follow (to index 5).
void TEncoder::WriteSmallTree(const TCode& code, int countBits, int special) {
  if (code.Single >= 0) {
    PutBits(countBits, 0);
    PutBits(countBits, static_cast<uint32_t>(code.Single));
    return;
  }
  int n = static_cast<int>(code.Length.size());
  while (n > 0 && code.Length[static_cast<size_t>(n - 1)] == 0) --n;
  PutBits(countBits, static_cast<uint32_t>(n));
  for (int i = 0; i < n;) {
    const int k = code.Length[static_cast<size_t>(i++)];
    if (k <= 6)
      PutBits(3, static_cast<uint32_t>(k));
    else
      PutBits(k - 3, (1u << (k - 3)) - 2);
    if (i == special) {
      while (i < 6 && code.Length[static_cast<size_t>(i)] == 0) ++i;
      PutBits(2, static_cast<uint32_t>(i - special));
    }
  }
}

void TEncoder::WriteLiteralLengths(const TCode& literal, const TCode& codeLengths, int count) {
  PutBits(kLiteralCountBits, static_cast<uint32_t>(count));
  ForEachLengthSymbol(literal, count, [&](int symbol, int bits, uint32_t value) {
    PutCode(codeLengths, symbol);
    if (bits > 0) PutBits(bits, value);
  });
}

void TEncoder::SendBlock() {
  if (symbols_.empty()) return;
  const TCode literal = MakeCode(literalFrequency_);
  PutBits(16, static_cast<uint32_t>(symbols_.size()));
  if (literal.Single < 0) {
    int count = kLiteralSymbols;
    while (count > 0 && literal.Length[static_cast<size_t>(count - 1)] == 0) --count;
    // How often each code-length symbol is needed to send the lengths.
    std::vector<uint32_t> lengthFrequency(kCodeLengthSymbols);
    ForEachLengthSymbol(literal, count, [&](int symbol, int, uint32_t) { ++lengthFrequency[static_cast<size_t>(symbol)]; });
    const TCode codeLengths = MakeCode(lengthFrequency);
    WriteSmallTree(codeLengths, kCodeLengthCountBits, kSpecialIndex);
    WriteLiteralLengths(literal, codeLengths, count);
  } else {
    PutBits(kCodeLengthCountBits, 0);
    PutBits(kCodeLengthCountBits, 0);
    PutBits(kLiteralCountBits, 0);
    PutBits(kLiteralCountBits, static_cast<uint32_t>(literal.Single));
  }
  const TCode position = MakeCode(positionFrequency_);
  WriteSmallTree(position, params_.PositionCountBits, -1);
  size_t nextDistance = 0;
  for (uint16_t symbol : symbols_) {
    PutCode(literal, symbol);
    if (symbol < 256) continue;
    const uint32_t distance = distances_[nextDistance++];
    const int bits = DistanceSymbol(distance);
    PutCode(position, bits);
    if (bits > 1) PutBits(bits - 1, distance & ((1u << (bits - 1)) - 1));
  }
  symbols_.clear();
  distances_.clear();
  blockBytes_ = 0;
  std::fill(literalFrequency_.begin(), literalFrequency_.end(), 0);
  std::fill(positionFrequency_.begin(), positionFrequency_.end(), 0);
}

TLzhEncodeResult TEncoder::Run() {
  Fill();
  if (end_ == 0) return TLzhEncodeResult::Incompressible;
  const size_t slideAt = 2 * static_cast<size_t>(windowSize_);
  size_t p = 0;
  TMatch current = FindAndInsert(p);
  while (p < end_ && !Stopped()) {
    if (io_.Cancelled()) return TLzhEncodeResult::Cancelled;
    if (p + 1 >= slideAt) {
      Slide();
      p -= static_cast<size_t>(windowSize_);
      current.Position -= windowSize_;
    }
    const TMatch next = p + 1 < end_ ? FindAndInsert(p + 1) : TMatch{};
    if (current.Length >= kMinMatch && next.Length <= current.Length) {
      AddMatch(current.Length, static_cast<uint32_t>(static_cast<int32_t>(p) - current.Position - 1));
      for (size_t skip = p + 2; skip < p + static_cast<size_t>(current.Length); ++skip) Insert(skip);
      p += static_cast<size_t>(current.Length);
      if (p >= slideAt) {
        Slide();
        p -= static_cast<size_t>(windowSize_);
      }
      current = p < end_ ? FindAndInsert(p) : TMatch{};
    } else {
      AddLiteral(text_[p]);
      ++p;
      current = next;
    }
  }
  if (Stopped()) return result_;
  // A file cut short meanwhile: its entry would hold bytes it does not have.
  if (bytesRead_ < sourceSize_) return TLzhEncodeResult::SourceEnded;
  SendBlock();
  PutBits(7, 0);  // completes the last byte
  FlushOutput();
  return result_;
}

}  // namespace

TLzhEncodeResult LzhEncode(const TLzhEncoderParams& params, TStream32& source, TStream32*& output,
                           const TCodecIO& io, int64_t sourceSize) {
  if (params.DictBits < 10 || params.DictBits > 16 || params.PositionCodes != params.DictBits + 1 ||
      params.PositionCountBits < 4 || params.PositionCountBits > 5 ||
      params.PositionCodes >= (1 << params.PositionCountBits))
    throw std::invalid_argument("LZH encoder parameters out of range");
  TEncoder encoder(params, source, output, io, sourceSize);
  return encoder.Run();
}
