/*
 * Packs bytes into RAR 5 and RAR 2.9 streams and wraps them in archives, so that decoders can be
 * tested on known data. Pack applies the forward filters to a copy of the input and lets LzParser
 * cut it into tokens. Tokens of an LZ block are collected as Coded symbols, because the Huffman
 * tables need their counts before a bit can be written; a PPMd block codes them at once through
 * the model. State carries match history, old distances, tables and model between calls, so
 * entries of a solid stream must go through one packer in order.
 */
#include "RarTestEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <stdexcept>

#include "Platform/UnRar/RarPpmdModel.h"
#include "RarTestStreams.h"

namespace RarTest {
namespace {

using UnRar::RarFilterKind;

// ---- Huffman code lengths ------------------------------------------------------

// Huffman code lengths for the frequencies, at most maxLength bits: rare
// symbols are made less rare until the tree is shallow enough.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> freq, unsigned maxLength = 15) {
  std::vector<uint8_t> lengths(freq.size(), 0);
  // Each round builds a whole tree and checks its depth. The rounds end, because halving brings
  // the frequencies towards 1, and equal weights give an almost flat tree.
  for (;;) {
    struct Node {
      uint64_t weight;
      int left, right, symbol;
    };
    // Leaves carry their symbol and have no children. Inner nodes have symbol -1 and hold the
    // indexes of their children in this same vector.
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;
    // The lightest node is on top. Equal weights are ordered by node index, so the same
    // frequencies give the same lengths on each run.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (size_t s = 0; s < freq.size(); ++s) {
      if (freq[s] == 0) continue;
      nodes.push_back({freq[s], -1, -1, static_cast<int>(s)});
      queue.push({freq[s], static_cast<int>(nodes.size() - 1)});
    }
    if (nodes.empty()) return lengths;
    if (nodes.size() == 1) {  // a complete code of two (libarchive refuses a lone code)
      lengths[nodes[0].symbol] = 1;
      // The partner is symbol 1 if the used one is 0, and symbol 0 otherwise. It is never sent and
      // only fills the other half of the code space.
      if (freq.size() > 1) lengths[nodes[0].symbol == 0 ? 1 : 0] = 1;
      return lengths;
    }
    while (queue.size() > 1) {
      const Item a = queue.top();
      queue.pop();
      const Item b = queue.top();
      queue.pop();
      nodes.push_back({a.first + b.first, a.second, b.second, -1});
      queue.push({a.first + b.first, static_cast<int>(nodes.size() - 1)});
    }
    unsigned deepest = 0;
    std::function<void(int, unsigned)> walk = [&](int node, unsigned depth) {
      if (nodes[node].symbol >= 0) {
        lengths[nodes[node].symbol] = static_cast<uint8_t>(depth);
        deepest = std::max(deepest, depth);
        return;
      }
      walk(nodes[node].left, depth + 1);
      walk(nodes[node].right, depth + 1);
    };
    // The last item in the queue is the root. At least two leaves exist here, so no leaf gets
    // depth 0, which would mean an unused symbol.
    walk(queue.top().second, 0);
    if (deepest <= maxLength) return lengths;
    for (uint32_t& f : freq) {
      // Rounding up keeps a used symbol at 1 or more (5 becomes 3, 1 stays 1). At 0 it would lose
      // its code. The smaller ratios make the next tree shallower.
      if (f != 0) f = (f + 1) / 2;
    }
  }
}

// ---- LZ parse ----------------------------------------------------------------------

struct Token {
  uint32_t length = 0;  // 0: a literal
  uint64_t distance = 0;
  uint8_t literal = 0;
};

// Greedy matching against everything packed so far in the stream, through
// hash chains of 3-byte prefixes, and 2-byte matches close by.
class LzParser {
 public:
  LzParser(size_t maxDistance, unsigned depth) : maxDistance_(maxDistance), depth_(depth) { Reset(); }

  // The value -1 means no position yet. Head and pair tables need exactly 65536 entries, for a
  // 16-bit hash and for two bytes. The chain ring starts at that size and may grow later.
  void Reset() {
    history_.clear();
    prev_.assign(1 << 16, -1);
    head_.assign(1 << 16, -1);
    pairs_.assign(1 << 16, -1);
  }

  std::vector<Token> Parse(const Bytes& data, uint32_t maxLength) {
    const size_t start = history_.size();
    // The whole input is appended before the search, so that a match can be compared beyond pos
    // and may overlap its own start. The tokens returned cover the new bytes exactly, in order.
    history_.insert(history_.end(), data.begin(), data.end());
    GrowChains();
    std::vector<Token> tokens;
    size_t pos = start;
    while (pos < history_.size()) {
      Token token = Longest(pos, maxLength);
      const size_t step = token.length == 0 ? 1 : token.length;
      if (token.length == 0) token.literal = history_[pos];
      tokens.push_back(token);
      // Positions inside a match are entered too, so later matches can begin there. This comes
      // after the search, so a position never finds itself.
      for (size_t i = 0; i < step; ++i) Insert(pos + i);
      pos += step;
    }
    return tokens;
  }

  const Bytes& History() const { return history_; }

 private:
  // The chains are a ring over the last positions: as long as the history,
  // up to twice the longest distance.
  void GrowChains() {
    // The ring size stays a power of two, because a position finds its slot with & (ring - 1).
    size_t ring = prev_.size();
    while (ring < history_.size() && ring <= maxDistance_) ring <<= 1;
    if (ring == prev_.size()) return;
    std::vector<int32_t> grown(ring, -1);
    const size_t end = history_.size();
    for (size_t pos = end - std::min(end, prev_.size()); pos < end; ++pos) grown[pos & (ring - 1)] = prev_[pos & (prev_.size() - 1)];
    prev_ = std::move(grown);
  }
  // Reads three bytes, so the caller must make sure that pos + 2 lies within the history.
  uint32_t Hash(size_t pos) const {
    return (history_[pos] * 506832829u ^ history_[pos + 1] * 2654435761u ^ history_[pos + 2] * 40503u) >> 16 &
           0xFFFF;
  }
  void Insert(size_t pos) {
    if (pos + 1 < history_.size()) pairs_[history_[pos] << 8 | history_[pos + 1]] = static_cast<int64_t>(pos);
    if (pos + 2 >= history_.size()) return;
    const uint32_t h = Hash(pos);
    // The old head becomes the link of the new position before the head is replaced. The other way
    // round, the position would point to itself and the rest of the chain would be lost.
    prev_[pos & (prev_.size() - 1)] = static_cast<int32_t>(head_[h]);
    head_[h] = static_cast<int64_t>(pos);
  }
  Token Longest(size_t pos, uint32_t maxLength) const {
    Token best;
    const size_t left = std::min<size_t>(maxLength, history_.size() - pos);
    if (left >= 3) {
      int64_t candidate = head_[Hash(pos)];
      int64_t before = static_cast<int64_t>(pos);
      // A ring slot may have been overwritten by a newer position. Links must therefore lead
      // strictly backwards; one that does not ends the walk, which also rules out endless loops.
      for (unsigned tries = 0; candidate >= 0 && candidate < before && tries < depth_;
           ++tries, before = candidate, candidate = prev_[candidate & (prev_.size() - 1)]) {
        const size_t distance = pos - static_cast<size_t>(candidate);
        // Candidates come newest first, so those behind this one are farther away still.
        if (distance > maxDistance_) break;
        size_t length = 0;
        while (length < left && history_[candidate + length] == history_[pos + length]) ++length;
        // Only a strictly longer match replaces the best one, so of equal lengths the nearest
        // wins.
        if (length >= 3 && length > best.length) {
          best.length = static_cast<uint32_t>(length);
          best.distance = distance;
          if (length == left) break;
        }
      }
    }
    if (best.length == 0 && left >= 2) {
      const int64_t pair = pairs_[history_[pos] << 8 | history_[pos + 1]];
      // Beyond a distance of 256 neither format can code two bytes with a new distance, so a
      // farther pair would only come back as literals.
      if (pair >= 0 && pos - static_cast<size_t>(pair) <= 256) {
        best.length = 2;
        best.distance = pos - static_cast<size_t>(pair);
      }
    }
    return best;
  }

  size_t maxDistance_;
  unsigned depth_;
  Bytes history_;
  std::vector<int64_t> head_, pairs_;
  std::vector<int32_t> prev_;  // positions below 2 GiB
};

// ---- coded symbols -------------------------------------------------------------------

enum Table : uint8_t { kMain, kDistance, kLowDistance, kRepeat, kRawBits, kAlign, kTablesHere };

// One unit of output, kept back until the tables of its block exist. Symbols are counted by
// MakeTables; raw bits and alignment pass through in their place among them.
struct Coded {
  Table table;
  uint32_t value;     // the symbol, or the raw bits
  uint32_t extra = 0;
  uint8_t extraBits = 0;  // raw bits after a symbol, or the count of kRawBits
};

// Indexed by the first four values of Table, which therefore have to stay 0 to 3. The level code
// in WriteLengths borrows slot 0.
struct Tables {
  std::vector<uint8_t> lengths[4];
  std::vector<uint32_t> codes[4];
};

void Emit(BitWriter& out, const Tables& tables, const Coded& c) {
  if (c.table == kRawBits) {
    if (c.extraBits) out.Put(c.value, c.extraBits);
    return;
  }
  if (c.table == kAlign) {
    out.AlignToByte();
    return;
  }
  // A length of 0 means that the tables in use were not made for this symbol. Writing it would put
  // no bits out and shift the meaning of what follows, so packing stops here.
  if (tables.lengths[c.table][c.value] == 0) throw std::logic_error("symbol without a code");
  out.Put(tables.codes[c.table][c.value], tables.lengths[c.table][c.value]);
  if (c.extraBits) out.Put(c.extra, c.extraBits);
}

// The level code and runs that send code lengths (both formats): 0-15 a
// length (or, with old lengths, its difference), 16/17 repeats of the one
// before, 18/19 zeros.
void WriteLengths(BitWriter& out, const std::vector<uint8_t>& lengths, const std::vector<uint8_t>* old) {
  std::vector<Coded> items;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    // Runs of 3 to 10 zeros take symbol 18 with three extra bits, and 11 to 138 take symbol 19
    // with seven. Fifty zeros become 19 with extra 39; longer runs are split.
    if (lengths[i] == 0 && run >= 3) {
      run = std::min<size_t>(run, 138);
      items.push_back(run <= 10 ? Coded{kMain, 18, static_cast<uint32_t>(run - 3), 3}
                                : Coded{kMain, 19, static_cast<uint32_t>(run - 11), 7});
    } else if (i > 0 && lengths[i - 1] == lengths[i] && run >= 3) {
      // A repeat copies the length before it, so the first of a run is sent by itself. Five eights
      // after another value become one 8, then symbol 16 with extra 1 for the other four.
      run = std::min<size_t>(run, 138);
      items.push_back(run <= 10 ? Coded{kMain, 16, static_cast<uint32_t>(run - 3), 3}
                                : Coded{kMain, 17, static_cast<uint32_t>(run - 11), 7});
    } else {
      run = 1;
      const uint8_t base = old ? (*old)[i] : 0;
      // The difference is taken modulo 16: from an old 3 to a new 1 it is -2, sent as 14. Without
      // old lengths the base is 0 and the length goes out as it is.
      items.push_back(Coded{kMain, static_cast<uint32_t>((lengths[i] - base) & 0xF)});
    }
    i += run;
  }
  std::vector<uint32_t> freq(20, 0);
  for (const Coded& c : items) ++freq[c.value];
  Tables level;
  level.lengths[0] = CodeLengths(freq);
  level.codes[0] = CanonicalCodes(level.lengths[0]);
  for (size_t i = 0; i < 20;) {
    const uint8_t length = level.lengths[0][i];
    size_t zeros = 0;
    while (i + zeros < 20 && level.lengths[0][i + zeros] == 0) ++zeros;
    // Here 15 is an escape: 15 and then n means n + 2 zeros, so five zeros are sent as 15, 3.
    // Shorter runs are written singly, since n = 0 is taken by a real length of 15.
    if (zeros >= 3) {
      zeros = std::min<size_t>(zeros, 17);
      out.Put(15, 4);
      out.Put(static_cast<uint32_t>(zeros - 2), 4);
      i += zeros;
      continue;
    }
    out.Put(length, 4);
    if (length == 15) out.Put(0, 4);
    ++i;
  }
  for (const Coded& c : items) Emit(out, level, c);
}

uint32_t Load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The argument must not be 0, for which the builtin has no defined result. HighestBit(1) is 0 and
// HighestBit(8) is 3.
unsigned HighestBit(uint64_t v) { return 63 - static_cast<unsigned>(__builtin_clzll(v)); }

// RAR's carry-less range coder, encoding: the PPMd model's coder when it
// codes a byte it is told.
class PpmRangeEncoder {
 public:
  explicit PpmRangeEncoder(BitWriter& out) : out_(out) {}
  void Want(uint8_t symbol) { wanted_ = symbol; }
  bool SetScale(uint32_t total) {
    // SetScale leaves range_ as the width of a single count; Take then multiplies it by the
    // counts. The scale must therefore be set before each Take.
    range_ /= total;
    return true;
  }
  bool Picks(uint32_t, uint8_t symbol) const { return symbol == wanted_; }
  bool BinaryHit(uint32_t, uint8_t symbol) {
    // A binary decision has a fixed total of 2^14 counts, so a shift does the work of the division
    // in SetScale.
    range_ >>= 14;
    return symbol == wanted_;
  }
  void Take(uint32_t low, uint32_t high) {
    low_ += range_ * low;
    range_ *= high - low;
  }
  bool Normalize() {
    for (;;) {
      // While the top bytes of low_ and low_ + range_ differ, no byte is settled. If the range has
      // also become too small, it is cut at the next multiple of 2^15, so no carry can reach bytes
      // already written. With low_ 0x12FFFFF0 and range 0x20, the range becomes 0x10 and 0x12 goes
      // out.
      if ((low_ ^ (low_ + range_)) >= (1u << 24)) {
        if (range_ >= (1u << 15)) return true;
        range_ = -low_ & ((1u << 15) - 1);
      }
      out_.PutByte(static_cast<uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  // Writes the whole 32 bits of low_, so the bytes that pin down the last symbol are in the stream
  // before anything else follows.
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      out_.PutByte(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }

 private:
  BitWriter& out_;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t wanted_ = 0;
};

}  // namespace

// Turns plain data into the form from which the decoder's filter restores it, in place. data must
// hold filter.length bytes. Only Delta uses scratch; a filter kind without a case here throws.
void ForwardFilter(const FilterSpec& filter, uint8_t* data, uint32_t fileOffset, Bytes& scratch) {
  const size_t size = filter.length;
  switch (filter.kind) {
    case RarFilterKind::E8:
    case RarFilterKind::E8E9: {
      constexpr int64_t kSpace = 0x1000000;
      for (size_t pos = 0; pos + 4 < size;) {
        const uint8_t op = data[pos++];
        if (op != 0xE8 && !(filter.kind == RarFilterKind::E8E9 && op == 0xE9)) continue;
        const int64_t offset = (pos + fileOffset) % kSpace;
        const int64_t address = static_cast<int32_t>(Load32(data + pos));
        // The two branches map addresses one to one, so the decoder can undo both. With offset 5,
        // address 100 becomes 105 and -5 becomes 0, while 0xFFFFFE becomes -2 and stays apart as a
        // negative value. Addresses outside both ranges are left alone.
        if (address >= -offset && address < kSpace - offset) {
          Store32(data + pos, static_cast<uint32_t>(address + offset));
        } else if (address >= kSpace - offset && address < kSpace) {
          Store32(data + pos, static_cast<uint32_t>(address - kSpace));
        }
        // Steps over the address whether it changed or not, so its bytes are never taken for
        // opcodes.
        pos += 4;
      }
      return;
    }
    case RarFilterKind::Arm:
      for (size_t pos = 0; pos + 3 < size; pos += 4) {
        if (data[pos + 3] != 0xEB) continue;
        uint32_t offset = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16;
        // A branch target counts words, so the position is divided by 4. Only the low 24 bits are
        // stored back, and the 0xEB above them stays.
        offset += static_cast<uint32_t>((fileOffset + pos) / 4);
        for (int i = 0; i < 3; ++i) data[pos + i] = static_cast<uint8_t>(offset >> (8 * i));
      }
      return;
    case RarFilterKind::Delta:
      scratch.clear();
      for (unsigned channel = 0; channel < filter.channels; ++channel) {
        uint8_t previous = 0;
        for (size_t i = channel; i < size; i += filter.channels) {
          scratch.push_back(static_cast<uint8_t>(previous - data[i]));
          previous = data[i];
        }
      }
      // The differences are gathered in scratch first, because writing them straight into data
      // would overwrite samples of channels not yet read.
      std::copy(scratch.begin(), scratch.end(), data);
      return;
    default:
      throw std::logic_error("the packer has no such filter");
  }
}

// ---- the stream packer ------------------------------------------------------------------

struct RarStreamPacker::State {
  unsigned version;
  PackOptions options;
  LzParser parser;
  // The newest distance comes first. A 0 marks an empty place, since real distances start at 1.
  uint64_t oldDist[4] = {};
  uint32_t lastLength = 0;
  bool tablesSent = false;  // RAR 2.9: the decoder has tables; RAR 5: see current
  Tables current;
  std::vector<uint8_t> oldLengths;  // RAR 2.9: the lengths the next tables are sent against
  // RAR 2.9 PPMd: the model (kept from block to block), whether it is
  // started, the escape byte, and the coder of the open block.
  UnRar::RarPpmdModel model;
  bool modelStarted = false;
  int escape = 2;
  std::unique_ptr<PpmRangeEncoder> coder;

  State(unsigned v, PackOptions o) : version(v), options(o), parser(o.maxDistance, o.chainDepth) {}

  void StartStream() {
    parser.Reset();
    std::memset(oldDist, 0, sizeof(oldDist));
    lastLength = 0;
    tablesSent = false;
    current = Tables{};
    // 404 is the sum of the four RAR 2.9 table sizes, 299 + 60 + 17 + 28. WriteLengths indexes
    // this vector for each new length, so it must have its full size before the first tables.
    oldLengths.assign(404, 0);
    // The model itself is not cleared here. The flag makes the next PPMd block announce a fresh
    // model and start it again.
    modelStarted = false;
    escape = 2;
    coder.reset();
  }

  void PpmChar(uint8_t byte) {
    // The coder must know the byte before the model runs, because the model finds its symbol by
    // asking the coder which one it picks.
    coder->Want(byte);
    if (model.CodeChar(*coder) != byte) throw std::logic_error("the model did not code the byte");
  }
  // A command after the escape byte: 0 new block, 1 the escape byte
  // itself, 2 the end of the entry, 4 a long match, 5 a run.
  void PpmCommand(uint8_t command) {
    PpmChar(static_cast<uint8_t>(escape));
    PpmChar(command);
  }
  void PpmData(uint8_t byte) {
    // A data byte equal to the escape would be read as a command, so it is sent as the escape and
    // 1. With the escape at 2, the byte 2 becomes 2, 1.
    if (byte == escape) {
      PpmCommand(1);
    } else {
      PpmChar(byte);
    }
  }
  void PpmEnd(uint8_t command) {
    PpmCommand(command);
    coder->Flush();
    // An empty coder tells the rest of the packer that no PPMd block is open, so it has to go as
    // soon as its last bytes are flushed.
    coder.reset();
  }

  // A PPMd block's header: flags (order, a fresh model with its memory, a
  // new escape byte), then the coder's bytes follow.
  void PpmBlock(BitWriter& out) {
    out.AlignToByte();
    const unsigned order = options.ppmdOrder;
    // Orders up to 16 are stored as order - 1, larger ones in steps of three: 19 gives 16 and 64
    // gives 31. Order 20 would also give 16, so an order above 16 should be 16 plus a multiple of
    // 3, or the decoder's model differs from this one.
    uint8_t flags = static_cast<uint8_t>(0x80 | (order <= 16 ? order - 1 : (order - 16) / 3 + 15));
    const bool fresh = !modelStarted;
    const bool newEscape = fresh && options.ppmdEscape >= 0;
    if (fresh) flags |= 0x20;
    if (newEscape) flags |= 0x40;
    out.PutByte(flags);
    // One is taken off so that 1 to 256 megabytes fit into a byte.
    if (fresh) out.PutByte(static_cast<uint8_t>(options.ppmdMegabytes - 1));
    if (newEscape) {
      escape = options.ppmdEscape;
      out.PutByte(static_cast<uint8_t>(escape));
    }
    if (fresh) {
      if (!model.StartHeap(options.ppmdMegabytes)) throw std::bad_alloc();
      model.StartModel(static_cast<int>(order));
      modelStarted = true;
    }
    coder = std::make_unique<PpmRangeEncoder>(out);
    // LZ tables do not outlast a PPMd block, so the next LZ stretch must send its own and must not
    // try to close a block with the old ones.
    tablesSent = false;
  }

  // A token in a PPMd block: a long match or a run as a command, anything
  // else as bytes through the model.
  void PpmToken(const Token& token, const Bytes& data, size_t pos) {
    // Distance 1 is left to the run command below. Length 40 at distance 1000 goes out as escape,
    // 4, then 0, 3, 230 for 998, then 8. These bytes go through PpmChar and not PpmData, because
    // an escape value among them is not doubled.
    if (token.length >= 32 && token.distance >= 2 && token.distance - 2 < (1u << 24)) {
      PpmCommand(4);
      const uint32_t distance = static_cast<uint32_t>(token.distance - 2);
      for (int shift : {16, 8, 0}) PpmChar(static_cast<uint8_t>(distance >> shift));
      PpmChar(static_cast<uint8_t>(token.length - 32));
      return;
    }
    if (token.length >= 4 && token.distance == 1) {
      PpmCommand(5);
      PpmChar(static_cast<uint8_t>(token.length - 4));
      return;
    }
    // The token stands for bytes of data itself, so a match too short for a command is spelled out
    // byte by byte.
    const size_t length = token.length == 0 ? 1 : token.length;
    for (size_t i = 0; i < length; ++i) PpmData(data[pos + i]);
  }

  // Moves the chosen distance to the front and keeps the order of the others: index 2 turns a, b,
  // c, d into c, a, b, d.
  void UseDistance(unsigned index) {
    const uint64_t distance = oldDist[index];
    for (unsigned i = index; i > 0; --i) oldDist[i] = oldDist[i - 1];
    oldDist[0] = distance;
  }
  // Puts a new distance in front, and the oldest of the four drops out. Both lists, here and in
  // the decoder, must change at the same tokens.
  void PushDistance(uint64_t distance) {
    for (unsigned i = 3; i > 0; --i) oldDist[i] = oldDist[i - 1];
    oldDist[0] = distance;
  }
  int OldIndex(uint64_t distance) const {
    for (int i = 0; i < 4; ++i) {
      if (oldDist[i] == distance) return i;
    }
    return -1;
  }

  // ---- RAR 5 ----
  static void Rar5Length(std::vector<Coded>& out, Table table, uint32_t base, uint32_t length) {
    // Lengths from 2 to 9 have a symbol each. Above that the symbol holds the two bits below the
    // highest, and the rest are extra bits: length 20 gives v = 18, two extra bits, symbol 12 and
    // extra 2.
    const uint32_t v = length - 2;
    if (v < 8) {
      out.push_back({table, base + v});
      return;
    }
    const unsigned bits = HighestBit(v) - 2;
    out.push_back({table, base + (bits + 1) * 4 + ((v >> bits) & 3), v & ((1u << bits) - 1), static_cast<uint8_t>(bits)});
  }

  // False when the match cannot be coded (too short for its distance).
  bool Rar5Match(std::vector<Coded>& out, uint32_t length, uint64_t distance) {
    // The same distance and length as last time need a single symbol. The distance is already in
    // front, so nothing in the state changes.
    if (distance == oldDist[0] && length == lastLength) {
      out.push_back({kMain, 257});
      return true;
    }
    // An old distance costs only its index. Its length comes from the repeat table and is sent
    // without the adjustment used for new distances.
    const int old = OldIndex(distance);
    if (old >= 0) {
      out.push_back({kMain, 258u + old});
      Rar5Length(out, kRepeat, 0, length);
      UseDistance(old);
      lastLength = length;
      return true;
    }
    // The decoder lengthens far matches by one for each limit passed, so that much is taken off
    // first. Length 5 at distance 0x3000 passes two limits and is sent as 3.
    const uint32_t adjust = (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
    // Refused before anything is added to the output or the old distances, so the caller can write
    // literals instead.
    if (length < 2 + adjust) return false;
    Rar5Length(out, kMain, 262, length - adjust);
    const uint64_t d = distance - 1;
    if (d < 4) {
      out.push_back({kDistance, static_cast<uint32_t>(d)});
    } else {
      const unsigned bits = HighestBit(d) - 1;
      // The slot holds the highest bit and the one below it. Distance 101 gives d = 100, five
      // extra bits, slot 13 and extra 4; the low four of those bits go through their own table and
      // the remaining one is raw.
      const uint32_t slot = 2 * (bits + 1) + ((d >> bits) & 1);
      const uint64_t extra = d & ((uint64_t{1} << bits) - 1);
      if (bits < 4) {
        out.push_back({kDistance, slot, static_cast<uint32_t>(extra), static_cast<uint8_t>(bits)});
      } else {
        out.push_back({kDistance, slot, static_cast<uint32_t>(extra >> 4), static_cast<uint8_t>(bits - 4)});
        out.push_back({kLowDistance, static_cast<uint32_t>(extra & 15)});
      }
    }
    PushDistance(distance);
    lastLength = length;
    return true;
  }

  // Two bits give the byte count less one, then the bytes follow, lowest first: 300 is sent as 1,
  // 0x2C, 0x01. Zero still takes one byte.
  static void FilterNumber(std::vector<Coded>& out, uint32_t value) {
    unsigned bytes = 1;
    while (bytes < 4 && (value >> (8 * bytes)) != 0) ++bytes;
    out.push_back({kRawBits, bytes - 1, 0, 2});
    for (unsigned i = 0; i < bytes; ++i) out.push_back({kRawBits, (value >> (8 * i)) & 0xFF, 0, 8});
  }

  static void Rar5Filter(std::vector<Coded>& out, const FilterSpec& f, uint32_t startFromHere) {
    out.push_back({kMain, 256});
    FilterNumber(out, startFromHere);
    FilterNumber(out, static_cast<uint32_t>(f.length));
    uint32_t type = f.kind == RarFilterKind::Delta ? 0 : f.kind == RarFilterKind::E8 ? 1
                  : f.kind == RarFilterKind::E8E9 ? 2 : 3;
    // A given type code replaces the number on the wire only. Pack leaves the data of such a
    // filter untransformed.
    if (f.typeCode >= 0) type = static_cast<uint32_t>(f.typeCode);
    out.push_back({kRawBits, type, 0, 3});
    if (f.kind == RarFilterKind::Delta) out.push_back({kRawBits, f.channels - 1, 0, 5});
  }

  // Old tables may be kept only if each symbol of the block has a code in them; Emit would throw
  // otherwise. Raw bits and alignment need no table.
  static bool Covers(const Tables& tables, const std::vector<Coded>& symbols) {
    for (const Coded& c : symbols) {
      if (c.table < 4 && (tables.lengths[c.table].empty() || tables.lengths[c.table][c.value] == 0)) return false;
    }
    return true;
  }

  static Tables MakeTables(const std::vector<Coded>& symbols, const unsigned sizes[4]) {
    Tables tables;
    std::vector<uint32_t> freq[4];
    for (int t = 0; t < 4; ++t) freq[t].assign(sizes[t], 0);
    for (const Coded& c : symbols) {
      if (c.table < 4) ++freq[c.table][c.value];
    }
    for (int t = 0; t < 4; ++t) {
      tables.lengths[t] = CodeLengths(freq[t]);
      tables.codes[t] = CanonicalCodes(tables.lengths[t]);
    }
    return tables;
  }

  void Rar5Block(Bytes& packed, const std::vector<Coded>& symbols, bool last) {
    static const unsigned kSizes[4] = {306, 64, 16, 44};
    const bool sendTables = !tablesSent || options.tablesEveryBlock || !Covers(current, symbols);
    BitWriter content;
    if (sendTables) {
      current = MakeTables(symbols, kSizes);
      std::vector<uint8_t> all;
      for (int t : {0, 1, 2, 3}) all.insert(all.end(), current.lengths[t].begin(), current.lengths[t].end());
      // RAR 5 sends lengths as they are, so no old ones are passed, unlike in Rar29Tables.
      WriteLengths(content, all, nullptr);
      tablesSent = true;
    }
    for (const Coded& c : symbols) Emit(content, current, c);
    // Taken before Finish turns the bits into whole bytes, because the header must say how many
    // bits of the last byte count.
    const size_t bits = content.BitCount();
    Bytes bytes = content.Finish();
    if (bytes.empty()) bytes.push_back(0);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // This is between 1 and 8: 21 bits take three bytes, and 21 - 16 leaves 5, stored as 4. An
    // empty block gets one zero byte above and counts one bit of it.
    const unsigned lastBits = static_cast<unsigned>(bits == 0 ? 1 : bits - (size - 1) * 8);
    const unsigned sizeBytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
    const uint8_t flags = static_cast<uint8_t>((lastBits - 1) | (sizeBytes - 1) << 3 | (last ? 0x40 : 0) |
                                               (sendTables ? 0x80 : 0));
    packed.push_back(flags);
    // The check byte covers the flags and the three size bytes. Size bytes that are not sent are 0
    // and change nothing.
    packed.push_back(static_cast<uint8_t>(0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16)));
    for (unsigned i = 0; i < sizeBytes; ++i) packed.push_back(static_cast<uint8_t>(size >> (8 * i)));
    packed.insert(packed.end(), bytes.begin(), bytes.end());
  }

  // ---- RAR 2.9 ----
  static const uint32_t* Rar29DistanceBase() {
    static uint32_t base[61];
    static bool made = false;
    if (!made) {
      // The entry at w is the number of slots with w extra bits, 60 in all. The slots start at 0,
      // 1, 2, 3, 4, 6, 8, 12 and so on.
      static const uint8_t perWidth[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
      uint32_t d = 0;
      unsigned slot = 0;
      for (unsigned w = 0; w < 19; ++w) {
        for (unsigned i = 0; i < perWidth[w]; ++i, ++slot) {
          base[slot] = d;
          d += 1u << w;
        }
      }
      // One entry beyond the last slot gives that slot an end, which Rar29DistanceBits needs. The
      // value is 4194304, the longest distance these slots can express.
      base[60] = d;
      made = true;
    }
    return base;
  }
  static unsigned Rar29DistanceBits(unsigned slot) {
    const uint32_t* base = Rar29DistanceBase();
    return HighestBit(base[slot + 1] - base[slot]);
  }
  // v must be at most 255, which is 224 plus five bits. Searching down from the top, 37 stops at
  // base 32, slot 16, with extra 5 in three bits.
  static void Rar29Length(std::vector<Coded>& out, Table table, uint32_t base, uint32_t v) {
    static const uint8_t kBase[28] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    static const uint8_t kBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    unsigned slot = 27;
    while (kBase[slot] > v) --slot;
    out.push_back({table, base + slot, v - kBase[slot], kBits[slot]});
  }

  bool Rar29Match(std::vector<Coded>& out, uint32_t length, uint64_t distance) {
    if (distance == oldDist[0] && length == lastLength) {
      out.push_back({kMain, 258});
      return true;
    }
    const int old = OldIndex(distance);
    // The repeat length is sent less 2 and reaches 255 at most, which makes 257 the longest match
    // here.
    if (old >= 0 && length <= 257) {
      out.push_back({kMain, 259u + old});
      Rar29Length(out, kRepeat, 0, length - 2);
      UseDistance(old);
      lastLength = length;
      return true;
    }
    if (length == 2 && distance <= 256) {
      static const uint16_t kShortBase[9] = {0, 4, 8, 16, 32, 64, 128, 192, 256};
      unsigned slot = 0;
      while (kShortBase[slot + 1] <= distance - 1) ++slot;
      // Two bytes at a new distance have symbols of their own and send no length. Distance 50
      // gives 49, slot 4 with base 32, so symbol 267 with extra 17 in five bits.
      out.push_back({kMain, 263 + slot, static_cast<uint32_t>(distance - 1 - kShortBase[slot]),
                     static_cast<uint8_t>(HighestBit(kShortBase[slot + 1] - kShortBase[slot]))});
      PushDistance(distance);
      lastLength = 2;
      return true;
    }
    const uint32_t adjust = (distance >= 0x2000) + (distance >= 0x40000);
    // After the adjustment a new distance can carry lengths of 3 to 258. Anything else is refused
    // while the state is still unchanged.
    if (length < 3 + adjust || length - adjust > 258) return false;
    Rar29Length(out, kMain, 271, length - adjust - 3);
    const uint32_t* base = Rar29DistanceBase();
    unsigned slot = 59;
    while (base[slot] > distance - 1) --slot;
    const unsigned bits = Rar29DistanceBits(slot);
    const uint32_t extra = static_cast<uint32_t>(distance - 1 - base[slot]);
    // From slot 10 on there are four or more extra bits, and the low four are a symbol of the
    // low-distance table. Slots below have at most three and send them raw.
    if (slot > 9) {
      out.push_back({kDistance, slot, extra >> 4, static_cast<uint8_t>(bits > 4 ? bits - 4 : 0)});
      out.push_back({kLowDistance, extra & 15});
    } else {
      out.push_back({kDistance, slot, extra, static_cast<uint8_t>(bits)});
    }
    PushDistance(distance);
    lastLength = length;
    return true;
  }

  // A filter description (symbol 257): flags (a filter number and a block
  // length follow), its length, then numbers in their 32-bit form and the
  // program of a new filter.
  static void Rar29Filter(std::vector<Coded>& out, const FilterSpec& f, uint32_t startFromHere) {
    BitWriter description;
    // A 2-bit 3 announces a full 32-bit number, sent as two halves of 16 bits. The form is the
    // same for small values, so a number takes 34 bits.
    auto number = [&description](uint32_t value) {
      description.Put(3, 2);
      description.Put(value >> 16, 16);
      description.Put(value & 0xFFFF, 16);
    };
    number(1);  // filter 0, a new one
    number(startFromHere);
    number(static_cast<uint32_t>(f.length));
    number(static_cast<uint32_t>(f.program.size()));
    for (uint8_t byte : f.program) description.PutByte(byte);
    const Bytes code = description.Finish();
    out.push_back({kMain, 257});
    const uint32_t flags = 0x80 | 0x20;
    // The low three flag bits give the size: 0 to 5 mean one to six bytes, 6 adds a byte holding
    // the size less 7, and 7 adds 16 bits. With no program the four numbers take 17 bytes, sent as
    // 6 and then 10.
    if (code.size() <= 6) {
      out.push_back({kRawBits, flags | static_cast<uint32_t>(code.size() - 1), 0, 8});
    } else if (code.size() <= 262) {
      out.push_back({kRawBits, flags | 6, 0, 8});
      out.push_back({kRawBits, static_cast<uint32_t>(code.size() - 7), 0, 8});
    } else {
      out.push_back({kRawBits, flags | 7, 0, 8});
      out.push_back({kRawBits, static_cast<uint32_t>(code.size()), 0, 16});
    }
    for (uint8_t byte : code) out.push_back({kRawBits, byte, 0, 8});
  }

  // The tables of a stretch: bit 15 clear (LZ), bit 14 keeps the old
  // lengths as the base of the differences.
  void Rar29Tables(BitWriter& out, const std::vector<Coded>& symbols) {
    static const unsigned kSizes[4] = {299, 60, 17, 28};
    current = MakeTables(symbols, kSizes);
    std::vector<uint8_t> all;
    for (int t : {0, 1, 2, 3}) all.insert(all.end(), current.lengths[t].begin(), current.lengths[t].end());
    out.AlignToByte();
    out.Put(0, 1);
    out.Put(1, 1);  // differences against the last lengths (zero at first)
    WriteLengths(out, all, &oldLengths);
    // Updated only after the lengths are written, since the differences refer to the previous
    // tables. The decoder keeps the same record, and a step missed on either side would spoil the
    // later tables.
    oldLengths = all;
    tablesSent = true;
  }
};

RarStreamPacker::RarStreamPacker(unsigned version, PackOptions options)
    : state_(std::make_unique<State>(version, options)) {
  // Even a first call with solid set then finds the old lengths at full size and an empty history.
  state_->StartStream();
}
// Defined here because the unique_ptr needs the complete State to destroy it.
RarStreamPacker::~RarStreamPacker() = default;

Bytes RarStreamPacker::Pack(const Bytes& input, bool solid, const std::vector<FilterSpec>& filters,
                            bool newTablesNext) {
  State& s = *state_;
  if (!solid) s.StartStream();
  const bool rar5 = s.version == 50;
  Bytes data = input;
  Bytes scratch;
  for (const FilterSpec& f : filters) {
    // Filters change the copy in the order given, and each range must lie within the data. Those
    // with their own type code or program are only described in the stream. The offset for
    // addresses counts from the start of this entry.
    if (f.typeCode < 0 && f.program.empty()) ForwardFilter(f, data.data() + f.start, static_cast<uint32_t>(f.start), scratch);
  }
  // 4097 is the longest length with a RAR 5 symbol: v = 4095 gives 43, the last of the 44 repeat
  // symbols. For RAR 2.9, 255 stays below the limits of the match codes and of the PPMd length
  // bytes.
  const std::vector<Token> tokens = s.parser.Parse(data, rar5 ? 4097 : 255);

  Bytes packed;
  BitWriter rar29;
  std::vector<Coded> symbols;
  size_t pos = 0, blockStart = 0, nextFilter = 0, stretch = 0;
  // RAR 2.9 stretches are LZ or PPMd; the decoder leaves a PPMd block for
  // the next stretch's header on "escape, 0", and an LZ block on "end of
  // block, new tables here" (which needs the LZ tables it has).
  auto ppmdStretch = [&](size_t index) {
    if (s.options.ppmdOrder == 0 || (s.options.ppmdAlternating && index % 2 != 0)) return false;
    if (!s.options.ppmdTextOnly) return true;
    // The answer depends on blockStart and the stretch index. Beginning and end of a stretch must
    // get the same one, so endStretch has to run before blockStart moves on.
    const size_t end = std::min(data.size(), blockStart + s.options.blockBytes);
    size_t text = 0;
    for (size_t i = blockStart; i < end; ++i) text += (data[i] >= 0x20 && data[i] < 0x7F) || data[i] == '\n';
    return text * 10 >= (end - blockStart) * 9;
  };
  auto leaveBlock = [&]() {
    // With neither an open coder nor tables, the stream is at its start or just behind a finished
    // PPMd entry, and there is nothing to close.
    if (s.coder) {
      s.PpmEnd(0);
    } else if (s.tablesSent) {
      Emit(rar29, s.current, {kMain, 256});
      rar29.Put(1, 1);
    }
  };
  auto beginStretch = [&]() {
    // Only PPMd needs its header before the first token, because its bytes go out as they are
    // coded. LZ stretches are written as a whole in endStretch.
    if (rar5 || !ppmdStretch(stretch)) return;
    leaveBlock();
    s.PpmBlock(rar29);
  };
  auto endStretch = [&](bool last) {
    if (rar5) {
      s.Rar5Block(packed, symbols, last);
    } else if (ppmdStretch(stretch)) {
      // A PPMd block that is not the last stays open here. The next stretch closes it through
      // leaveBlock.
      if (last) s.PpmEnd(2);
    } else {
      // The block before is closed with the tables it was written with, so this must come before
      // Rar29Tables replaces them.
      leaveBlock();
      // The tables always give the end of block a code.
      std::vector<Coded> all = symbols;
      all.push_back({kMain, 256});
      s.Rar29Tables(rar29, all);
      for (const Coded& c : symbols) Emit(rar29, s.current, c);
      if (last) {
        Emit(rar29, s.current, {kMain, 256});
        rar29.Put(newTablesNext ? 1 : 0, 2);  // the entry ends; new tables next or not
      }
    }
    symbols.clear();
    ++stretch;
  };
  if (!data.empty()) beginStretch();
  for (const Token& token : tokens) {
    const size_t length = token.length == 0 ? 1 : token.length;
    // A filter is announced before the token that reaches its start. With pos 100, a match of 20
    // and a start of 110, the offset sent is 10. The list must be sorted by start, or the
    // subtraction below would go below zero.
    while (nextFilter < filters.size() && filters[nextFilter].start < pos + length) {
      const uint32_t startFromHere = static_cast<uint32_t>(filters[nextFilter].start - pos);
      if (rar5) {
        State::Rar5Filter(symbols, filters[nextFilter], startFromHere);
      } else {
        State::Rar29Filter(symbols, filters[nextFilter], startFromHere);
      }
      ++nextFilter;
    }
    if (s.coder) {
      s.PpmToken(token, data, pos);
    } else {
      const bool coded = token.length != 0 && (rar5 ? s.Rar5Match(symbols, token.length, token.distance)
                                                     : s.Rar29Match(symbols, token.length, token.distance));
      if (!coded) {
        // A match the format cannot code becomes literals. The old distances were not touched, so
        // packer and decoder still agree.
        for (size_t i = 0; i < length; ++i) symbols.push_back({kMain, data[pos + i]});
      }
    }
    pos += length;
    // Blocks end between tokens, so they may run a little over the wanted size. At the end of the
    // data the call after the loop takes over, since only that block may be marked as last.
    if (pos - blockStart >= s.options.blockBytes && pos < data.size()) {
      endStretch(false);
      blockStart = pos;
      beginStretch();
    }
  }
  if (!data.empty()) {
    endStretch(true);
  } else if (!rar5) {
    // An empty entry of a solid stream still ends: with the LZ end marker,
    // after tables if the decoder has none.
    if (!s.tablesSent) s.Rar29Tables(rar29, {{kMain, 256}});
    Emit(rar29, s.current, {kMain, 256});
    rar29.Put(newTablesNext ? 1 : 0, 2);
  }
  if (!rar5) {
    packed = rar29.Finish();
    // The end marker told the decoder to expect new tables, so the next entry must begin with them
    // and must not close a block first.
    if (newTablesNext) s.tablesSent = false;
  }
  return packed;
}

// ---- archives -------------------------------------------------------------------------------

namespace {

// Seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC,
// 0x02. The loop runs at least once, so 0 is still one byte.
void Vint(Bytes& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    out.push_back(byte);
  } while (value);
}
void Le(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
uint32_t Crc(const Bytes& data) { return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))); }

// Finds the smallest doubling of 128 KiB that holds the distance: 1 MiB gives 3.
unsigned DictionaryBits(size_t maxDistance) {
  unsigned bits = 0;
  while ((size_t{128} << 10 << bits) < maxDistance) ++bits;
  return bits;
}

}  // namespace

Bytes WriteRar5Archive(const std::vector<ArchiveEntry>& entries, bool solid, PackOptions options,
                       std::vector<PackedEntry>* layout) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  auto header = [&out](const Bytes& body) {
    Bytes block;
    Vint(block, body.size());
    block.insert(block.end(), body.begin(), body.end());
    // The checksum covers the size field as well as the body and stands in front of both, which is
    // why the block is put together separately first.
    Le(out, Crc(block), 4);
    out.insert(out.end(), block.begin(), block.end());
  };
  Bytes main;
  Vint(main, 1);
  Vint(main, 0);
  Vint(main, solid ? 4 : 0);
  header(main);
  RarStreamPacker packer(50, options);
  bool started = false;
  for (const ArchiveEntry& e : entries) {
    Bytes data;
    uint64_t info = static_cast<uint64_t>(DictionaryBits(options.maxDistance)) << 10;
    bool packed = false;
    if (!e.directory && !e.stored && !e.data.empty()) {
      // Only packed entries go through the packer. Folders, stored and empty entries before the
      // first packed one leave started false, so the stream still begins where it should.
      data = packer.Pack(e.data, solid && started, e.filters);
      info |= 3 << 7;
      if (solid && started) info |= 0x40;
      packed = true;
    } else if (!e.directory) {
      data = e.data;
    }
    Bytes body;
    Vint(body, 2);
    Vint(body, 2);  // a data area follows
    Vint(body, data.size());
    Vint(body, e.directory ? 1 : 4);
    Vint(body, e.directory ? 0 : e.data.size());
    Vint(body, e.directory ? 0x10 : 0x20);
    // The checksum is of the plain data, which is what the decoder has after unpacking and
    // filtering. Folders have none, and their flags above say so.
    if (!e.directory) Le(body, Crc(e.data), 4);
    Vint(body, e.directory ? 0 : info);
    Vint(body, 0);  // Windows
    Vint(body, e.name.size());
    body.insert(body.end(), e.name.begin(), e.name.end());
    header(body);
    // The header is already in out and the data is not, so out.size() is exactly the offset at
    // which the packed data begins.
    if (packed && layout) layout->push_back({out.size(), data.size(), e.data.size(), solid && started});
    started |= packed;
    out.insert(out.end(), data.begin(), data.end());
  }
  header({5, 0, 0});
  return out;
}

Bytes WriteRar4Archive(const std::vector<ArchiveEntry>& entries, bool solid, PackOptions options,
                       std::vector<PackedEntry>* layout) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  auto block = [&out](uint8_t type, uint16_t flags, const Bytes& fields) {
    Bytes head;
    head.push_back(type);
    Le(head, flags, 2);
    // The 7 covers the fixed part of the header: two bytes each for checksum, flags and size, and
    // one for the type.
    Le(head, 7 + fields.size(), 2);
    head.insert(head.end(), fields.begin(), fields.end());
    // Only the low 16 bits of the CRC are kept, and they cover the header without the checksum
    // field itself.
    Le(out, Crc(head) & 0xFFFF, 2);
    out.insert(out.end(), head.begin(), head.end());
  };
  block(0x73, solid ? 0x0008 : 0, Bytes(6, 0));
  RarStreamPacker packer(29, options);
  bool started = false;
  // The size sits in three bits, where 7 marks a folder, so it stops at 6. A distance of 4 MiB
  // gives 5 + 1 = 6.
  const unsigned dictionary = std::min(DictionaryBits(options.maxDistance) + 1, 6u);
  for (const ArchiveEntry& e : entries) {
    Bytes data;
    uint8_t method = 0x30;
    uint16_t flags = 0x8000;
    if (e.directory) {
      flags |= 0xE0;
    } else {
      flags |= static_cast<uint16_t>(dictionary << 5);
      // In a solid archive every entry after the first continues the stream,
      // packed (even one asked to be stored); an empty one there still
      // carries the end marker.
      if (solid && started) flags |= 0x10;
      if ((!e.stored && !e.data.empty()) || (solid && started)) {
        // Entry filters are not passed on here, so RAR 2.9 archives carry the data unfiltered.
        data = packer.Pack(e.data, solid && started);
        method = 0x33;
      } else {
        data = e.data;
      }
    }
    std::string name = e.name;
    // Names are stored with backslashes between folders, while the RAR 5 writer keeps the slashes.
    std::replace(name.begin(), name.end(), '/', '\\');
    Bytes fields;
    Le(fields, data.size(), 4);
    Le(fields, e.data.size(), 4);
    fields.push_back(2);  // Windows
    Le(fields, e.directory ? 0 : Crc(e.data), 4);
    Le(fields, 0x50210000, 4);  // 2020-01-01 00:00
    fields.push_back(29);
    fields.push_back(method);
    Le(fields, name.size(), 2);
    Le(fields, e.directory ? 0x10 : 0x20, 4);
    fields.insert(fields.end(), name.begin(), name.end());
    block(0x74, flags, fields);
    if (method != 0x30 && layout) layout->push_back({out.size(), data.size(), e.data.size(), solid && started});
    // From the first packed entry on, a solid archive sends later files through the packer too.
    // Folders keep the stored method and never start the stream.
    started |= method != 0x30;
    out.insert(out.end(), data.begin(), data.end());
  }
  block(0x7B, 0x4000, {});
  return out;
}

}  // namespace RarTest
