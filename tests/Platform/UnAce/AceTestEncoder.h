// A small ACE encoder for tests, since no program here writes compressed ACE:
// greedy LZ77 over a hash of three bytes, the distance cache, fixed code
// widths (the codes themselves taken from the decoder's own code tables, so
// that symbols of one width get the codes the format gives them), and for
// ACE 2.0 EXE and delta blocks. Entries of a solid archive continue one
// dictionary and one distance cache, as the decoder expects.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/UnAce/AceDecoder.h"

namespace AceTestEncoder {

// Packed bytes from memory, handed out in pieces of at most `piece` bytes.
class MemorySource : public UnAce::PackedSource {
 public:
  explicit MemorySource(std::string data, size_t piece = SIZE_MAX) : data_(std::move(data)), piece_(piece) {}
  size_t Read(unsigned char* buffer, size_t capacity) override {
    const size_t count = std::min({capacity, data_.size() - at_, piece_});
    std::copy_n(data_.data() + at_, count, buffer);
    at_ += count;
    return count;
  }

 private:
  std::string data_;
  size_t piece_;
  size_t at_ = 0;
};

// A block of an ACE 2.0 entry that the encoder transforms: EXE (calls and,
// with `jumps`, jumps made absolute) or delta (`distance` columns of
// differences); [start, start + length) of the entry.
struct Block {
  enum Kind { Exe = 2, Delta = 1 } kind;
  uint64_t start;
  uint32_t length;
  uint32_t distance = 0;  // delta
  bool jumps = false;     // EXE
};

class Encoder {
 public:
  // The packed stream of an entry; a solid entry may reach into the entries
  // before it.
  // `blocks` only for ACE 2.0 entries: ACE 1.0 (method 1) has none.
  std::string Entry(const std::string& data, bool solid, const std::vector<Block>& blocks = {}) {
    if (!solid) {
      stream_.clear();
      heads_.clear();
      cache_ = {};
    }
    tokens_.clear();
    const uint64_t base = stream_.size();
    std::string transformed = data;
    std::vector<std::pair<uint64_t, std::vector<std::pair<uint32_t, unsigned>>>> switches;  // position, mode bits
    for (const Block& block : blocks) {
      if (block.kind == Block::Exe) {
        MakeAbsolute(transformed, block);
        switches.push_back({block.start, {{2, 8}, {block.jumps ? 1u : 0u, 8}}});
        switches.push_back({block.start + block.length, {{0, 8}}});
      } else {
        Difference(transformed, block);
        switches.push_back({block.start, {{1, 8}, {block.distance, 8}, {block.length, 17}}});
      }
    }
    stream_ += transformed;
    size_t nextSwitch = 0;
    for (uint64_t at = 0; at < data.size();) {
      while (nextSwitch < switches.size() && switches[nextSwitch].first == at) {
        tokens_.push_back({kModeSymbol, switches[nextSwitch].second});
        ++nextSwitch;
      }
      const uint64_t limit = nextSwitch < switches.size() ? switches[nextSwitch].first : data.size();
      at += Step(base + at, base + limit);
    }
    while (nextSwitch < switches.size()) tokens_.push_back({kModeSymbol, switches[nextSwitch++].second});
    return Write();
  }

 private:
  static constexpr unsigned kModeSymbol = 283;
  static constexpr uint64_t kWindow = uint64_t{1} << 22;

  struct Token {
    unsigned symbol;
    std::vector<std::pair<uint32_t, unsigned>> extra;  // value, bits; a length symbol goes as (symbol, 0)
  };

  class BitWriter {
   public:
    void Put(uint32_t value, unsigned count) {
      for (unsigned i = count; i-- > 0;) {
        word_ = (word_ << 1) | ((value >> i) & 1);
        if (++bits_ == 32) Flush();
      }
    }
    std::string Finish() {
      if (bits_ != 0) {
        word_ <<= 32 - bits_;
        Flush();
      }
      return out_;
    }

   private:
    void Flush() {
      for (int i = 0; i < 4; ++i) out_ += static_cast<char>(word_ >> (8 * i));
      word_ = 0;
      bits_ = 0;
    }
    std::string out_;
    uint32_t word_ = 0;
    unsigned bits_ = 0;
  };

  // A code of the given widths as the decoder reads it: each table slot
  // decoded gives a symbol and the code that leads there.
  struct Code {
    std::vector<uint32_t> bits;
    std::vector<uint8_t> widths;
  };
  class OneWord : public UnAce::PackedSource {
   public:
    explicit OneWord(uint32_t word) : word_(word) {}
    size_t Read(unsigned char* buffer, size_t capacity) override {
      if (done_ || capacity < 4) return 0;
      for (int i = 0; i < 4; ++i) buffer[i] = static_cast<unsigned char>(word_ >> (8 * i));
      done_ = true;
      return 4;
    }

   private:
    uint32_t word_;
    bool done_ = false;
  };
  static Code MakeCode(const std::vector<uint8_t>& widths, unsigned tableWidth) {
    UnAce::Huffman huffman;
    huffman.Build(widths.data(), static_cast<unsigned>(widths.size() - 1), tableWidth);
    Code code{std::vector<uint32_t>(widths.size()), widths};
    for (uint32_t slot = (1u << tableWidth); slot-- > 0;) {
      OneWord word(slot << (32 - tableWidth));
      UnAce::BitReader reader;
      reader.Begin(word);
      const unsigned symbol = huffman.Decode(reader);
      code.bits[symbol] = slot >> (tableWidth - widths[symbol]);
    }
    return code;
  }

  // Widths as stored: count, lower, value count, the width code's widths
  // (all 3), then each width as the difference from the one before.
  static void PutWidths(BitWriter& out, const std::vector<uint8_t>& widths, unsigned lower, unsigned values) {
    out.Put(static_cast<uint32_t>(widths.size() - 1), 9);
    out.Put(lower, 4);
    out.Put(values, 4);
    const Code widthCode = MakeCode(std::vector<uint8_t>(values + 1, 3), 7);
    for (unsigned i = 0; i <= values; ++i) out.Put(3, 3);
    unsigned previous = 0;
    for (const uint8_t width : widths) {
      const unsigned raw = width - lower;
      const unsigned difference = (raw + values - previous) % values;
      out.Put(widthCode.bits[difference], 3);
      previous = raw;
    }
  }

  std::string Write() {
    std::vector<uint8_t> mainWidths(284, 6);
    std::fill(mainWidths.begin(), mainWidths.begin() + 256, 9);
    const std::vector<uint8_t> lengthWidths(256, 8);
    const Code main = MakeCode(mainWidths, 11), lengths = MakeCode(lengthWidths, 11);
    BitWriter out;
    for (size_t first = 0; first < tokens_.size() || first == 0; first += 32767) {
      const size_t count = std::min<size_t>(32767, tokens_.size() - first);
      PutWidths(out, mainWidths, 5, 5);
      PutWidths(out, lengthWidths, 7, 2);
      out.Put(static_cast<uint32_t>(count), 15);
      for (size_t i = first; i < first + count; ++i) {
        const Token& token = tokens_[i];
        out.Put(main.bits[token.symbol], main.widths[token.symbol]);
        for (const auto& [value, bits] : token.extra) {
          if (bits == 0)
            out.Put(lengths.bits[value], lengths.widths[value]);
          else
            out.Put(value, bits);
        }
      }
      if (tokens_.empty()) break;
    }
    return out.Finish();
  }

  // One literal or match at stream position `at`, not past `limit`; the
  // bytes it covers.
  uint64_t Step(uint64_t at, uint64_t limit) {
    const auto key = [&](uint64_t p) {
      return static_cast<uint32_t>(static_cast<uint8_t>(stream_[p]) | static_cast<uint8_t>(stream_[p + 1]) << 8 |
                                   static_cast<uint8_t>(stream_[p + 2]) << 16);
    };
    uint64_t length = 0, distance = 0;
    if (at + 3 <= limit) {
      const auto found = heads_.find(key(at));
      if (found != heads_.end() && at - found->second <= kWindow) {
        const uint64_t from = found->second;
        // 257 = the longest length symbol (255) + 2 fits every kind of match.
        while (length < 257 && at + length < limit && stream_[from + length] == stream_[at + length]) ++length;
        distance = at - from - 1;
      }
    }
    const unsigned extra = distance > 8191 ? 2 : distance > 255 ? 1 : 0;
    if (length < 3 + extra) length = 0;
    for (uint64_t p = at; p < at + std::max<uint64_t>(length, 1) && p + 3 <= stream_.size(); ++p) heads_[key(p)] = p;
    if (length == 0) {
      tokens_.push_back({static_cast<uint8_t>(stream_[at]), {}});
      return 1;
    }
    for (unsigned index = 0; index < 4; ++index) {
      const unsigned base = index > 1 ? 3 : 2;
      if (cache_[index] != distance || length < base) continue;
      std::copy_backward(cache_.begin(), cache_.begin() + index, cache_.begin() + index + 1);
      cache_[0] = static_cast<uint32_t>(distance);
      tokens_.push_back({256 + index, {{static_cast<uint32_t>(length - base), 0}}});
      return length;
    }
    std::copy_backward(cache_.begin(), cache_.end() - 1, cache_.end());
    cache_[0] = static_cast<uint32_t>(distance);
    Token token{0, {}};
    if (distance < 2) {
      token.symbol = 260 + static_cast<unsigned>(distance);
    } else {
      unsigned bits = 0;
      while ((distance >> bits) > 1) ++bits;  // distance has bits + 1 bits
      token.symbol = 260 + bits + 1;
      token.extra.push_back({static_cast<uint32_t>(distance - (uint64_t{1} << bits)), bits});
    }
    token.extra.push_back({static_cast<uint32_t>(length - 2 - extra), 0});
    tokens_.push_back(token);
    return length;
  }

  static void MakeAbsolute(std::string& data, const Block& block) {
    const uint64_t end = block.start + block.length;
    for (uint64_t i = block.start; i < end;) {
      const uint8_t opcode = static_cast<uint8_t>(data[i]);
      const unsigned operand = opcode == 0xE8 ? 4 : (opcode == 0xE9 && block.jumps ? 2 : 0);
      if (operand == 0 || i + operand >= end) {
        ++i;
        continue;
      }
      uint32_t value = 0;
      for (unsigned k = 0; k < operand; ++k)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(data[i + 1 + k])) << (8 * k);
      value += static_cast<uint32_t>(i);
      for (unsigned k = 0; k < operand; ++k) data[i + 1 + k] = static_cast<char>(value >> (8 * k));
      i += 1 + operand;
    }
  }

  static void Difference(std::string& data, const Block& block) {
    const std::string original = data.substr(block.start, block.length);
    uint64_t to = block.start;
    for (uint32_t column = 0; column < block.distance && column < block.length; ++column) {
      uint8_t previous = 0;
      for (uint32_t j = column; j < block.length; j += block.distance) {
        const uint8_t byte = static_cast<uint8_t>(original[j]);
        data[to++] = static_cast<char>(static_cast<uint8_t>(byte - previous));
        previous = byte;
      }
    }
  }

  std::string stream_;  // the transformed bytes of this entry and the solid ones before it
  std::unordered_map<uint32_t, uint64_t> heads_;
  std::array<uint32_t, 4> cache_{};
  std::vector<Token> tokens_;
};

}  // namespace AceTestEncoder
