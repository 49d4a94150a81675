// RAR 1.5 data (version 15): LZ with adaptive codes. Fixed tables of code
// lengths give positions in lists of byte values, match lengths and distance
// bits that are reordered as they are used, so that frequent values move to
// the short codes; running averages pick the table, and flag bytes (coded
// the same way) say whether a literal, a short or a long match comes next.
// A run of literals switches to a mode of literals only. In solid archives
// the lists, averages and window go on to the next entry.
#include <cstring>

#include "Platform/UnRar/RarLzUnpacker.h"

namespace UnRar {
namespace {

constexpr size_t kWindowSize = 1 << 20;

// A fixed code: the first code length, the left-aligned 16-bit limits of the
// codes of each length from it on, and the position of the first value of
// each length.
struct FixedCode {
  unsigned start;
  unsigned limits[11];
  unsigned positions[13];
};

constexpr FixedCode kLength1 = {
    2,
    {0x8000, 0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf200, 0xffff},
    {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
constexpr FixedCode kLength2 = {3,
                                {0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf240, 0xffff},
                                {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
constexpr FixedCode kPlace0 = {4,
                               {0x8000, 0xc000, 0xe000, 0xf200, 0xf200, 0xf200, 0xf200, 0xf200, 0xffff},
                               {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}};
constexpr FixedCode kPlace1 = {5,
                               {0x2000, 0xc000, 0xe000, 0xf000, 0xf200, 0xf200, 0xf7e0, 0xffff},
                               {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}};
constexpr FixedCode kPlace2 = {
    5, {0x1000, 0x2400, 0x8000, 0xc000, 0xfa00, 0xffff, 0xffff, 0xffff}, {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}};
constexpr FixedCode kPlace3 = {
    6, {0x800, 0x2400, 0xee00, 0xfe80, 0xffff, 0xffff, 0xffff}, {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}};
constexpr FixedCode kPlace4 = {
    8, {0xff00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}};

// Short matches: a prefix code of 8 bits at most, in two variants chosen by
// the average length; the code at `wide` has one bit more while wideShortCode_
// is set.
struct ShortCode {
  uint8_t lengths[16];
  uint8_t codes[16];
  unsigned wide;
};
constexpr ShortCode kShort1 = {
    {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4, 0},
    {0, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe, 0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0},
    1};
constexpr ShortCode kShort2 = {
    {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4, 0},
    {0, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0},
    3};

class Unpacker15 : public LzUnpacker {
 public:
  Unpacker15() : LzUnpacker(kWindowSize) {}

 private:
  void StartStream() override;
  UnpackStatus DecodeEntry(const PackedSource& source, uint64_t size) override;
  void ResetLists();
  bool NextFlag();
  unsigned DecodeFixed(const FixedCode& code);
  void ReadFlags();
  bool ShortMatch();
  bool LongMatch();
  bool Literal();
  bool CopyString(uint32_t distance, uint32_t length);
  void RememberMatch(uint32_t distance, uint32_t length);

  // A value's list: the high byte is the value, the low byte a usage count
  // that places it; `places` gives each count's next free position.
  static void Rebalance(uint16_t* list, uint8_t* places);
  static unsigned Promote(uint16_t* list, uint8_t* places, unsigned place, unsigned limit);

  uint16_t literals_[256] = {}, distances_[256] = {}, shortDistances_[256] = {}, flagBytes_[256] = {};
  uint8_t literalPlaces_[256] = {}, distancePlaces_[256] = {}, flagPlaces_[256] = {};
  uint32_t oldDist_[4] = {};
  unsigned oldDistPtr_ = 0;
  uint32_t lastDist_ = 0;
  uint32_t lastLength_ = 0;
  // Running averages of the list positions and lengths, which choose the codes.
  unsigned literalPlaceAverage_ = 0, distancePlaceAverage_ = 0;
  unsigned shortLengthAverage_ = 0, longLengthAverage_ = 0, nearMatchRate_ = 0;
  // The weights of literals and matches, which choose how the flags read;
  // the distance from which long matches are a byte longer.
  unsigned literalWeight_ = 0, matchWeight_ = 0, farDistance_ = 0;
  unsigned literalRun_ = 0, wideShortCode_ = 0;
  uint32_t flagBuf_ = 0;
  int flagsCount_ = 0;
  bool literalMode_ = false;  // literals only, until an escape
  unsigned repeatCount_ = 0;
};

void Unpacker15::StartStream() {
  std::memset(oldDist_, 0, sizeof(oldDist_));
  oldDistPtr_ = 0;
  lastDist_ = lastLength_ = 0;
  distancePlaceAverage_ = shortLengthAverage_ = longLengthAverage_ = nearMatchRate_ = literalRun_ = wideShortCode_ = 0;
  literalPlaceAverage_ = 0x3500;
  farDistance_ = 0x2001;
  literalWeight_ = matchWeight_ = 0x80;
  ResetLists();
}

void Unpacker15::ResetLists() {
  for (unsigned i = 0; i < 256; ++i) {
    literals_[i] = distances_[i] = static_cast<uint16_t>(i << 8);
    shortDistances_[i] = static_cast<uint16_t>(i);
    flagBytes_[i] = static_cast<uint16_t>(((0x100 - i) & 0xFF) << 8);
  }
  std::memset(literalPlaces_, 0, sizeof(literalPlaces_));
  std::memset(distancePlaces_, 0, sizeof(distancePlaces_));
  std::memset(flagPlaces_, 0, sizeof(flagPlaces_));
  Rebalance(distances_, distancePlaces_);
}

// Gives the eight groups of 32 list positions the counts 7 down to 0, and
// each count the first position of its group.
void Unpacker15::Rebalance(uint16_t* list, uint8_t* places) {
  for (int count = 7; count >= 0; --count)
    for (int j = 0; j < 32; ++j, ++list) *list = static_cast<uint16_t>((*list & ~0xFFu) | static_cast<unsigned>(count));
  std::memset(places, 0, 256);
  for (int count = 6; count >= 0; --count) places[count] = static_cast<uint8_t>((7 - count) * 32);
}

// Moves the value at `place` one count up, swapping it with the value at
// that count's next position; a count passing `limit` or wrapping to 0 first
// rebalances the list. Answers the value with its new count.
unsigned Unpacker15::Promote(uint16_t* list, uint8_t* places, unsigned place, unsigned limit) {
  unsigned value, newPlace;
  for (;;) {
    value = list[place];
    newPlace = places[value & 0xFF]++;
    ++value;
    const unsigned count = value & 0xFF;
    if (count != 0 && count <= limit) break;
    Rebalance(list, places);
  }
  list[place] = list[newPlace];
  list[newPlace] = static_cast<uint16_t>(value);
  return value;
}

// Flags, literal mode and repeat count start again with every entry; the
// lists and averages go on in a solid stream.
UnpackStatus Unpacker15::DecodeEntry(const PackedSource&, uint64_t size) {
  flagBuf_ = 0;
  flagsCount_ = 0;
  literalMode_ = false;
  repeatCount_ = 0;
  if (size > 0) {
    ReadFlags();
    flagsCount_ = 8;
  }
  for (;;) {
    if (window_.FlushDue() && !window_.Flush()) return window_.FlushFailure();
    if (window_.Produced() >= size) return UnpackStatus::Done;
    if (input_.Overrun()) return UnpackStatus::BadData;
    bool ok;
    if (literalMode_) {
      ok = Literal();
    } else if (NextFlag()) {
      ok = matchWeight_ > literalWeight_ ? LongMatch() : Literal();
    } else if (NextFlag()) {
      ok = matchWeight_ > literalWeight_ ? Literal() : LongMatch();
    } else {
      ok = ShortMatch();
    }
    if (!ok) return UnpackStatus::BadData;
  }
}

// The next flag bit, reading a flag byte when the last is used up.
bool Unpacker15::NextFlag() {
  if (--flagsCount_ < 0) {
    ReadFlags();
    flagsCount_ = 7;
  }
  const bool set = (flagBuf_ & 0x80) != 0;
  flagBuf_ <<= 1;
  return set;
}

unsigned Unpacker15::DecodeFixed(const FixedCode& code) {
  const unsigned bits = input_.Peek(16) & 0xFFF0;
  unsigned length = code.start;
  unsigned i = 0;
  while (code.limits[i] <= bits) {
    ++i;
    ++length;
  }
  input_.Skip(length);
  return ((bits - (i != 0 ? code.limits[i - 1] : 0)) >> (16 - length)) + code.positions[length];
}

void Unpacker15::ReadFlags() {
  const unsigned place = DecodeFixed(kPlace2);
  // The code has a 257th value that no flag byte uses; damaged data may send it.
  if (place >= 256) return;
  flagBuf_ = Promote(flagBytes_, flagPlaces_, place, 0xFF) >> 8;
}

bool Unpacker15::CopyString(uint32_t distance, uint32_t length) { return window_.Copy(distance, length); }

void Unpacker15::RememberMatch(uint32_t distance, uint32_t length) {
  oldDist_[oldDistPtr_++] = distance;
  oldDistPtr_ &= 3;
  lastLength_ = length;
  lastDist_ = distance;
}

bool Unpacker15::ShortMatch() {
  literalRun_ = 0;
  unsigned bits = input_.Peek(16);
  if (repeatCount_ == 2) {
    input_.Skip(1);
    if (bits >= 0x8000) return CopyString(lastDist_, lastLength_);
    bits <<= 1;
    repeatCount_ = 0;
  }
  bits = (bits >> 8) & 0xFF;
  const ShortCode& code = shortLengthAverage_ < 37 ? kShort1 : kShort2;
  unsigned length = 0;
  unsigned codeLength = 0;
  for (;; ++length) {
    codeLength = length == code.wide ? wideShortCode_ + 3 : code.lengths[length];
    if (((bits ^ code.codes[length]) & (~(0xFFu >> codeLength) & 0xFF)) == 0) break;
  }
  input_.Skip(codeLength);

  if (length >= 9) {
    if (length == 9) {
      ++repeatCount_;
      return CopyString(lastDist_, lastLength_);
    }
    if (length == 14) {
      repeatCount_ = 0;
      length = DecodeFixed(kLength2) + 5;
      const uint32_t distance = (input_.Peek(16) >> 1) | 0x8000;
      input_.Skip(15);
      lastLength_ = length;
      lastDist_ = distance;
      return CopyString(distance, length);
    }
    repeatCount_ = 0;
    const unsigned saved = length;
    const uint32_t distance = oldDist_[(oldDistPtr_ - (length - 9)) & 3];
    length = DecodeFixed(kLength1) + 2;
    if (length == 0x101 && saved == 10) {
      wideShortCode_ ^= 1;
      return true;
    }
    if (distance > 256) ++length;
    if (distance >= farDistance_) ++length;
    RememberMatch(distance, length);
    return CopyString(distance, length);
  }

  repeatCount_ = 0;
  shortLengthAverage_ += length;
  shortLengthAverage_ -= shortLengthAverage_ >> 4;
  const unsigned place = DecodeFixed(kPlace2) & 0xFF;
  uint32_t distance = shortDistances_[place];
  if (place > 0) {
    shortDistances_[place] = shortDistances_[place - 1];
    shortDistances_[place - 1] = static_cast<uint16_t>(distance);
  }
  length += 2;
  ++distance;
  RememberMatch(distance, length);
  return CopyString(distance, length);
}

bool Unpacker15::LongMatch() {
  literalRun_ = 0;
  matchWeight_ += 16;
  if (matchWeight_ > 0xFF) {
    matchWeight_ = 0x90;
    literalWeight_ >>= 1;
  }
  const unsigned oldLengthAverage = longLengthAverage_;
  unsigned length;
  const unsigned bits = input_.Peek(16);
  if (longLengthAverage_ >= 122) {
    length = DecodeFixed(kLength2);
  } else if (longLengthAverage_ >= 64) {
    length = DecodeFixed(kLength1);
  } else if (bits < 0x100) {
    length = bits;
    input_.Skip(16);
  } else {
    for (length = 0; ((bits << length) & 0x8000) == 0; ++length) {
    }
    input_.Skip(length + 1);
  }
  longLengthAverage_ += length;
  longLengthAverage_ -= longLengthAverage_ >> 5;

  const FixedCode& placeCode = distancePlaceAverage_ > 0x28FF  ? kPlace2
                               : distancePlaceAverage_ > 0x6FF ? kPlace1
                                                               : kPlace0;
  const unsigned place = DecodeFixed(placeCode);
  distancePlaceAverage_ += place;
  distancePlaceAverage_ -= distancePlaceAverage_ >> 8;
  uint32_t distance = Promote(distances_, distancePlaces_, place & 0xFF, 0xFF);
  distance = ((distance & 0xFF00) | (input_.Peek(16) >> 8)) >> 1;
  input_.Skip(7);

  const unsigned oldNearMatchRate = nearMatchRate_;
  if (length != 1 && length != 4) {
    if (length == 0 && distance <= farDistance_) {
      ++nearMatchRate_;
      nearMatchRate_ -= nearMatchRate_ >> 8;
    } else if (nearMatchRate_ > 0) {
      --nearMatchRate_;
    }
  }
  length += 3;
  if (distance >= farDistance_) ++length;
  if (distance <= 256) length += 8;
  farDistance_ =
      oldNearMatchRate > 0xB0 || (literalPlaceAverage_ >= 0x2A00 && oldLengthAverage < 0x40) ? 0x7F00 : 0x2001;
  RememberMatch(distance, length);
  return CopyString(distance, length);
}

bool Unpacker15::Literal() {
  const unsigned bits = input_.Peek(16);
  const FixedCode& code = literalPlaceAverage_ > 0x75FF   ? kPlace4
                          : literalPlaceAverage_ > 0x5DFF ? kPlace3
                          : literalPlaceAverage_ > 0x35FF ? kPlace2
                          : literalPlaceAverage_ > 0x0DFF ? kPlace1
                                                          : kPlace0;
  int place = static_cast<int>(DecodeFixed(code) & 0xFF);
  if (literalMode_) {
    if (place == 0 && bits > 0xFFF) place = 0x100;
    if (--place == -1) {
      // The escape: back to matches, or a short match of 3 or 4 bytes.
      const unsigned next = input_.Peek(16);
      input_.Skip(1);
      if (next & 0x8000) {
        literalRun_ = 0;
        literalMode_ = false;
        return true;
      }
      const uint32_t length = (next & 0x4000) ? 4 : 3;
      input_.Skip(1);
      uint32_t distance = DecodeFixed(kPlace2);
      distance = (distance << 5) | (input_.Peek(16) >> 11);
      input_.Skip(5);
      return CopyString(distance, length);
    }
  } else if (literalRun_++ >= 16 && flagsCount_ == 0) {
    literalMode_ = true;
  }
  literalPlaceAverage_ += static_cast<unsigned>(place);
  literalPlaceAverage_ -= literalPlaceAverage_ >> 8;
  literalWeight_ += 16;
  if (literalWeight_ > 0xFF) {
    literalWeight_ = 0x90;
    matchWeight_ >>= 1;
  }
  window_.Put(static_cast<uint8_t>(literals_[place] >> 8));
  Promote(literals_, literalPlaces_, static_cast<unsigned>(place), 0xA1);
  return true;
}

}  // namespace

std::unique_ptr<Unpacker> MakeUnpacker15() { return std::make_unique<Unpacker15>(); }

}  // namespace UnRar
