#include "Exe/Archive/Engine/dozUnBZipBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Exe/Archive/Engine/dozHugePages.h"

namespace {

constexpr uint64_t kBlockMagicBits = 0x314159265359ull;
constexpr int kGroups = 6;
constexpr int kGroupSymbols = 50;
constexpr uint32_t kSelectorLimit = 18002;  // more are read and left unused
constexpr int kLongestCode = 20;
constexpr int kSymbolLimit = 258;
constexpr int kFastBits = 10;
constexpr uint32_t kLevelBytes = 100000;
constexpr uint32_t kRunWeightLimit = uint32_t{1} << 21;
constexpr int kRunLength = 4;  // equal bytes after which a repeat count follows

// The CRC of bzip2: polynomial 0x04C11DB7, most significant bit first, eight
// bytes at a time: Entries[k][b] is the register after byte b and k zero bytes.
struct TBlockCrcTable {
  static constexpr int kSlices = 8;
  uint32_t Entries[kSlices][256];
  constexpr TBlockCrcTable() : Entries{} {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
      Entries[0][i] = crc;
    }
    for (int k = 1; k < kSlices; ++k)
      for (uint32_t i = 0; i < 256; ++i)
        Entries[k][i] = (Entries[k - 1][i] << 8) ^ Entries[0][Entries[k - 1][i] >> 24];
  }
};
constexpr TBlockCrcTable kBlockCrc;

uint32_t LoadBig32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t UpdateBlockCrc(uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = kBlockCrc.Entries;
  for (; length >= 8; data += 8, length -= 8) {
    const uint32_t high = crc ^ LoadBig32(data);
    const uint32_t low = LoadBig32(data + 4);
    crc = t[7][high >> 24] ^ t[6][(high >> 16) & 0xFF] ^ t[5][(high >> 8) & 0xFF] ^ t[4][high & 0xFF] ^
          t[3][low >> 24] ^ t[2][(low >> 16) & 0xFF] ^ t[1][(low >> 8) & 0xFF] ^ t[0][low & 0xFF];
  }
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ t[0][(crc >> 24) ^ data[i]];
  return crc;
}

// Bits most significant first from bytes [0, limit) of `data`; the eight
// bytes from `limit` on are readable. Past `limit` zero bits come, and the
// caller checks Position() against the bits it may use.
class TBlockBits {
 public:
  TBlockBits(const uint8_t* data, uint64_t bits, uint64_t start)
      : data_(data), limit_(static_cast<size_t>((bits + 7) / 8)), next_(static_cast<size_t>(start / 8)) {
    Refill();
    Skip(static_cast<int>(start & 7));
  }
  // Makes at least 56 bits available.
  void Refill() {
    const int bytes = (63 - count_) >> 3;
    if (bytes == 0) return;
    const int bits = bytes * 8;
    uint64_t word = 0;
    if (next_ <= limit_) {
      std::memcpy(&word, data_ + next_, sizeof word);
      word = __builtin_bswap64(word);
    }
    buffer_ = (buffer_ << bits) | (word >> (64 - bits));
    next_ += static_cast<size_t>(bytes);
    count_ += bits;
  }
  bool Low() const { return count_ < kLongestCode; }
  uint32_t Peek(int n) const { return static_cast<uint32_t>(buffer_ >> (count_ - n)) & ((1u << n) - 1); }
  void Skip(int n) { count_ -= n; }
  // Up to 24 bits.
  uint32_t Take(int n) {
    if (count_ < n) Refill();
    const uint32_t value = Peek(n);
    Skip(n);
    return value;
  }
  uint64_t Position() const { return uint64_t{next_} * 8 - static_cast<uint64_t>(count_); }

 private:
  const uint8_t* data_;
  size_t limit_;
  size_t next_;
  uint64_t buffer_ = 0;
  int count_ = 0;
};

// The canonical code of one group: symbols by length, then by value. Codes
// of up to kFastBits bits are found in one look-up; the longer ones by their
// value, left-aligned to kLongestCode bits, against each length's limit.
struct TGroupCode {
  uint16_t Fast[1 << kFastBits];  // (symbol << 5) | length, 0 for a longer or unused code
  uint32_t Start[kLongestCode + 2];
  uint32_t Limit[kLongestCode + 1];
  uint16_t Offset[kLongestCode + 1];
  uint16_t Sorted[kSymbolLimit];
  int Longest;

  // False when the lengths hold more codes than there is room for.
  bool Build(const uint8_t* lengths, int symbols) {
    int count[kLongestCode + 1] = {};
    for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
    uint32_t code = 0;
    uint16_t offset = 0;
    Longest = 0;
    for (int length = 1; length <= kLongestCode; ++length) {
      Start[length] = code;
      Offset[length] = offset;
      code += static_cast<uint32_t>(count[length]) << (kLongestCode - length);
      Limit[length] = code;
      offset = static_cast<uint16_t>(offset + count[length]);
      if (count[length] > 0) Longest = length;
    }
    if (code > (uint32_t{1} << kLongestCode)) return false;
    std::memset(Fast, 0, sizeof Fast);
    uint16_t next[kLongestCode + 1];
    std::copy(Offset, Offset + kLongestCode + 1, next);
    for (int s = 0; s < symbols; ++s) {
      const int length = lengths[s];
      const uint16_t rank = next[length]++;
      Sorted[rank] = static_cast<uint16_t>(s);
      if (length > kFastBits) continue;
      const uint32_t first =
          (Start[length] + (static_cast<uint32_t>(rank - Offset[length]) << (kLongestCode - length))) >>
          (kLongestCode - kFastBits);
      std::fill_n(Fast + first, size_t{1} << (kFastBits - length), static_cast<uint16_t>((s << 5) | length));
    }
    return true;
  }

  // The next symbol, or -1 for a code no symbol has.
  int Decode(TBlockBits& in) const {
    const uint32_t entry = Fast[in.Peek(kFastBits)];
    if (entry != 0) {
      in.Skip(static_cast<int>(entry & 31));
      return static_cast<int>(entry >> 5);
    }
    const uint32_t value = in.Peek(kLongestCode);
    for (int length = kFastBits + 1; length <= Longest; ++length) {
      if (value < Limit[length]) {
        in.Skip(length);
        return Sorted[Offset[length] + ((value - Start[length]) >> (kLongestCode - length))];
      }
    }
    return -1;
  }
};

using TByteVector = uint8_t __attribute__((vector_size(16)));

TByteVector LoadVector(const uint8_t* from) {
  TByteVector v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

// Byte k of Masks[i] is set for k <= i.
struct TFrontMasks {
  alignas(16) uint8_t Masks[16][16];
  constexpr TFrontMasks() : Masks{} {
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k <= i; ++k) Masks[i][k] = 0xFF;
  }
};
constexpr TFrontMasks kFrontMasks;

// Takes the byte at `index` of the list to its front, the ones before it one
// place back; the byte before the list must be readable. A move within the
// first sixteen bytes is one blend of the list and the list one byte back;
// longer ones go sixteen bytes at a time from the top down, each piece read
// before the one below it is written over.
inline uint8_t MoveToFront(uint8_t* list, int index) {
  const uint8_t value = list[index];
  if (index < 16) {
    const TByteVector mask = LoadVector(kFrontMasks.Masks[index]);
    const TByteVector moved = (LoadVector(list - 1) & mask) | (LoadVector(list) & ~mask);
    std::memcpy(list, &moved, sizeof moved);
  } else {
    const TByteVector head = LoadVector(list);
    for (int top = index; top >= 16; top -= 16) {
      const TByteVector piece = LoadVector(list + top - 16);
      std::memcpy(list + top - 15, &piece, sizeof piece);
    }
    std::memcpy(list + 1, &head, sizeof head);
  }
  list[0] = value;
  return value;
}

// The first k in [from, end) where bytes k to k + 3 are equal and k + 3 <
// end, else `end`.
uint32_t FindRunOfFour(const uint8_t* bytes, uint32_t from, uint32_t end) {
  uint32_t k = from;
  for (; k + 16 + 3 <= end; k += 16) {
    const TByteVector at = LoadVector(bytes + k);
    const TByteVector same = (at == LoadVector(bytes + k + 1)) & (at == LoadVector(bytes + k + 2)) &
                             (at == LoadVector(bytes + k + 3));
    uint64_t low, high;
    std::memcpy(&low, &same, 8);
    std::memcpy(&high, reinterpret_cast<const uint8_t*>(&same) + 8, 8);
    if (low != 0) return k + static_cast<uint32_t>(__builtin_ctzll(low)) / 8;
    if (high != 0) return k + 8 + static_cast<uint32_t>(__builtin_ctzll(high)) / 8;
  }
  for (; k + 3 < end; ++k)
    if (bytes[k] == bytes[k + 1] && bytes[k] == bytes[k + 2] && bytes[k] == bytes[k + 3]) return k;
  return end;
}

}  // namespace

struct TBZip2BlockDecoder::TTables {
  TGroupCode Codes[kGroups];
  uint8_t Selectors[kSelectorLimit];
  uint32_t Counts[256];
};

TBZip2BlockDecoder::TBZip2BlockDecoder() : tables_(new TTables) {}

TBZip2BlockDecoder::~TBZip2BlockDecoder() = default;

bool TBZip2BlockDecoder::MakeRoom(uint32_t blockMax) {
  if (blockMax <= capacity_) return true;
  capacity_ = 0;
  bytes_.reset(new (std::nothrow) uint8_t[blockMax]);
  // The walk reads both row tables at random: on huge pages its reads miss
  // the address translation caches far less.
  rows_.reset(static_cast<uint32_t*>(AllocateOnHugePages(size_t{blockMax} * 2 * sizeof(uint32_t))));
  if (!bytes_ || !rows_) return false;
  capacity_ = blockMax;
  return true;
}

bool TBZip2BlockDecoder::Read(const uint8_t* data, uint64_t bits, uint64_t start, uint8_t level) {
  if (level < '1' || level > '9') return false;
  const uint32_t blockMax = static_cast<uint32_t>(level - '0') * kLevelBytes;
  TBlockBits in(data, bits, start);
  const uint64_t magic = (uint64_t{in.Take(24)} << 24) | in.Take(24);
  storedCrc_ = (in.Take(16) << 16) | in.Take(16);
  if (magic != kBlockMagicBits || in.Take(1) != 0) return false;  // randomised blocks go to libbzip2
  origin_ = in.Take(24);
  if (origin_ > blockMax + 10 || !MakeRoom(blockMax)) return false;
  return ReadSymbols(data, bits, in.Position(), blockMax);
}

bool TBZip2BlockDecoder::ReadSymbols(const uint8_t* data, uint64_t bits, uint64_t position, uint32_t blockMax) {
  TBlockBits in(data, bits, position);
  // The bytes the block uses, in order: the move-to-front list's start.
  uint8_t orderSpace[1 + 256] = {};
  uint8_t* const order = orderSpace + 1;
  int used = 0;
  const uint32_t ranges = in.Take(16);
  for (int range = 0; range < 16; ++range) {
    if (!(ranges & (0x8000u >> range))) continue;
    const uint32_t present = in.Take(16);
    for (int b = 0; b < 16; ++b)
      if (present & (0x8000u >> b)) order[used++] = static_cast<uint8_t>(range * 16 + b);
  }
  if (used == 0) return false;
  const int symbols = used + 2;
  const int endOfBlock = symbols - 1;
  const uint32_t groups = in.Take(3);
  const uint32_t selectors = in.Take(15);
  if (groups < 2 || groups > kGroups || selectors == 0) return false;
  TTables& t = *tables_;
  uint8_t groupOrder[kGroups] = {0, 1, 2, 3, 4, 5};
  for (uint32_t i = 0; i < selectors; ++i) {
    uint32_t rank = 0;
    while (in.Take(1) != 0)
      if (++rank >= groups) return false;
    const uint8_t chosen = groupOrder[rank];
    std::memmove(groupOrder + 1, groupOrder, rank);
    groupOrder[0] = chosen;
    if (i < kSelectorLimit) t.Selectors[i] = chosen;
  }
  const uint32_t selectorsUsed = std::min(selectors, kSelectorLimit);
  for (uint32_t g = 0; g < groups; ++g) {
    uint8_t lengths[kSymbolLimit];
    int length = static_cast<int>(in.Take(5));
    for (int s = 0; s < symbols; ++s) {
      for (;;) {
        if (length < 1 || length > kLongestCode) return false;
        if (in.Take(1) == 0) break;
        length += in.Take(1) == 0 ? 1 : -1;
      }
      lengths[s] = static_cast<uint8_t>(length);
    }
    if (!t.Codes[g].Build(lengths, symbols)) return false;
  }

  std::memset(t.Counts, 0, sizeof t.Counts);
  uint8_t* out = bytes_.get();
  uint32_t count = 0;
  uint32_t run = 0;
  uint32_t runWeight = 1;
  for (uint32_t group = 0;; ++group) {
    if (group >= selectorsUsed) return false;
    const TGroupCode& code = t.Codes[t.Selectors[group]];
    for (int i = 0; i < kGroupSymbols; ++i) {
      if (in.Low()) in.Refill();
      const int symbol = code.Decode(in);
      if (symbol < 0) return false;
      if (symbol <= 1) {  // a digit of a run of the list's first byte
        if (runWeight >= kRunWeightLimit) return false;
        run += runWeight << symbol;
        runWeight <<= 1;
        continue;
      }
      if (run > 0) {
        if (run > blockMax - count) return false;
        std::memset(out + count, order[0], run);
        t.Counts[order[0]] += run;
        count += run;
        run = 0;
        runWeight = 1;
      }
      if (symbol == endOfBlock) {
        end_ = in.Position();
        if (end_ > bits || origin_ >= count) return false;
        count_ = count;
        UndoSort();
        return true;
      }
      if (count >= blockMax) return false;
      const uint8_t value = MoveToFront(order, symbol - 1);
      out[count++] = value;
      ++t.Counts[value];
    }
  }
}

// Row i of the sorted rotations ends in byte i of the block; the rows that
// end in byte c follow each other in the order of the rotations they come
// from. So the row after row j is the k-th row starting with byte c when j
// is the k-th row ending in it (forward_), and the one before row i the k-th
// row starting with the byte row i ends in (backward_). The text is read
// from the origin row forwards from its first byte and backwards from its
// last at once, the halves meeting in the middle.
void TBZip2BlockDecoder::UndoSort() {
  const uint32_t n = count_;
  uint32_t first[256];
  uint32_t sum = 0;
  for (int c = 0; c < 256; ++c) {
    first[c] = sum;
    sum += tables_->Counts[c];
  }
  uint8_t* bytes = bytes_.get();
  uint32_t* forward = rows_.get();
  uint32_t* backward = forward + n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t c = bytes[i];
    const uint32_t j = first[c]++;
    forward[j] = (i << 8) | c;
    backward[i] = (j << 8) | c;
  }
  const uint32_t half = n / 2;
  uint32_t ahead = origin_;
  uint32_t behind = origin_;
  for (uint32_t k = 0; k < half; ++k) {
    const uint32_t f = forward[ahead];
    const uint32_t b = backward[behind];
    bytes[k] = static_cast<uint8_t>(f);
    bytes[n - 1 - k] = static_cast<uint8_t>(b);
    ahead = f >> 8;
    behind = b >> 8;
  }
  if (n - half > half) bytes[half] = static_cast<uint8_t>(backward[behind]);
  next_ = 0;
  repeat_ = 0;
  runFrom_ = 0;
  crc_ = 0xFFFFFFFFu;
}

// Four equal bytes in a row are followed by a count of more copies. The
// bytes up to the end of the next such run go out as they are, then its
// copies.
TBZip2BlockDecoder::TEmit TBZip2BlockDecoder::Emit(uint8_t* buffer, size_t room, size_t& written) {
  const uint8_t* bytes = bytes_.get();
  uint8_t* out = buffer;
  uint8_t* const end = buffer + room;
  while (out < end) {
    if (repeat_ > 0) {
      const size_t copies = std::min<size_t>(repeat_, static_cast<size_t>(end - out));
      std::memset(out, last_, copies);
      out += copies;
      repeat_ -= static_cast<uint32_t>(copies);
      continue;
    }
    if (next_ == count_) break;
    // A run of four may have begun in the bytes already out.
    const uint32_t run = FindRunOfFour(bytes, std::max(runFrom_, next_ >= 3 ? next_ - 3 : 0), count_);
    const uint32_t stop = run < count_ ? run + kRunLength : count_;
    const size_t plain = std::min<size_t>(stop - next_, static_cast<size_t>(end - out));
    std::memcpy(out, bytes + next_, plain);
    out += plain;
    next_ += static_cast<uint32_t>(plain);
    if (next_ != stop || run == count_) continue;
    // The run's count: a block that ends before it is damaged.
    if (next_ == count_) {
      runFrom_ = count_ + 1;
      break;
    }
    last_ = bytes[run];
    repeat_ = bytes[next_++];
    runFrom_ = next_;
  }
  written = static_cast<size_t>(out - buffer);
  crc_ = UpdateBlockCrc(crc_, buffer, written);
  if (next_ < count_ || repeat_ > 0) return TEmit::More;
  if (runFrom_ > count_) return TEmit::BadCrc;
  return ~crc_ == storedCrc_ ? TEmit::Done : TEmit::BadCrc;
}
