// Inflate decoders of the engine: plain DEFLATE (32 KB window) and Deflate64
// (64 KB window, ZIP method 9) as one resumable decoder, the driver that
// decodes one ZIP entry or the members of a gzip file through a TCodecIO, and
// the explode decoder of ZIP method 6, which shares the table builder and the
// window write-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TStream32;
class TZipCommon;

// How the engine's codecs reach their caller: the packed-byte reads (which
// decipher encrypted entries), the writes of decoded bytes (which feed the
// CRC register the binding chose; false when the bytes were not all written),
// progress, the run's remaining packed bytes and the cancel flag.
struct TCodecIO {
  std::function<int32_t(TStream32& stream, uint8_t* buffer, int32_t count)> Read;
  std::function<bool(TStream32*& stream, const uint8_t* buffer, int32_t count)> Write;
  // entryDone of entryTotal bytes of the current entry are through.
  std::function<void(int64_t entryTotal, int64_t entryDone)> Progress;
  int64_t* Remaining = nullptr;  // may be nullptr
  bool* Cancel = nullptr;        // may be nullptr

  bool Cancelled() const { return Cancel != nullptr && *Cancel; }
  void TakeRemaining(int64_t count) const {
    if (Remaining != nullptr) *Remaining -= count;
  }
};

// Binds a TCodecIO to a component: reads through ReadProc (deciphering when
// flag bit 0 of the entry is set), writes through WriteProc feeding the CRC
// register of crcWidth (32, 16 or 0), progress through CalcProgress, the
// component's BytesRemaining and cancel flag.
TCodecIO CodecIOFor(TZipCommon& component, uint16_t entryFlags, uint8_t crcWidth = 32);
// The same for an encoder: source reads through ReadProc feed the CRC register
// of crcWidth, writes go through EncodeWriteProc, enciphering when encrypt is
// set.
TCodecIO EncoderIOFor(TZipCommon& component, bool encrypt, uint8_t crcWidth);

// What the ZIP extractor knows of the entry being decoded.
struct TDecodeParams {
  uint16_t Flags = 0;        // general-purpose flags
  uint32_t Method = 0;
  int64_t PackedSize = 0;    // packed bytes of the data (encryption header excluded)
  int64_t UnpackedSize = 0;
  int64_t RunTotal = 0;      // unpacked bytes of the whole run
};

// The fields of the gzip extractor that the decoder fills while it passes
// from one gzip member to the next.
struct TGzipMemberFields {
  uint32_t TrailerCrc = 0;       // CRC-32 of the member just decoded, from its trailer
  bool TrailerMismatch = false;  // a member's decoded bytes did not match its trailer's CRC-32 or size
  uint8_t Header[10] = {};       // fixed header of the next member
};

// Result codes of the decoders.
enum : int {
  kDecodeDone = 0,
  kDecodeWriteFailed = -2,
  kDecodeInputEnded = -3,
  kDecodeBadData = -4,
  kDecodeCancelled = -5,
};

// The packed bytes of one entry: read through io in blocks of at most
// 32,768 bytes, never beyond the packed size. Each block read is taken off the
// run's remaining packed bytes.
class TPackedInput {
 public:
  TPackedInput(TStream32& archive, const TCodecIO& io, int64_t packedSize,
               size_t blockSize = 32768);

  // Reads the next block when the current one is used up. False (and Ended()
  // from then on) when the packed bytes are used up or a read gives nothing.
  bool Refill();
  // The next byte, refilling as needed; false at the end.
  bool NextByte(uint8_t& byte);
  bool Ended() const { return ended_; }
  // Packed bytes not yet taken, read or not.
  int64_t Left() const { return static_cast<int64_t>(avail) + unread_; }

  const uint8_t* next = nullptr;
  size_t avail = 0;

 private:
  TStream32& archive_;
  const TCodecIO& io_;
  int64_t unread_;
  bool ended_ = false;
  std::vector<uint8_t> buffer_;
};

// Where decoded bytes go: the write operation, with a progress report after
// each block against the entry's unpacked size.
class TDecodedOutput {
 public:
  TDecodedOutput(TStream32*& output, const TCodecIO& io, int64_t entryTotal)
      : output_(output), io_(io), total_(entryTotal) {}
  // False when the write failed.
  bool Write(const uint8_t* data, size_t count);
  int64_t Written() const { return written_; }

 private:
  TStream32*& output_;
  const TCodecIO& io_;
  int64_t total_;
  int64_t written_ = 0;
};

// Bits taken least significant first from the packed input, for the decoders
// that pull their input (explode, unshrink, unreduce).
class TPackedBitReader {
 public:
  explicit TPackedBitReader(TPackedInput& input) : input_(input) {}
  // Takes bytes until n bits (n <= 56) are held or the input ends; answers
  // the bits held. Bits beyond them read as zeros.
  unsigned Fill(unsigned n);
  uint64_t Bits() const { return hold_; }
  unsigned Count() const { return bits_; }
  void Drop(unsigned n) {
    hold_ >>= n;
    bits_ -= n;
  }
  // n bits (n <= 32); false when the input ends first.
  bool Take(unsigned n, uint32_t& value);

 private:
  TPackedInput& input_;
  uint64_t hold_ = 0;
  unsigned bits_ = 0;
};

// Table modes: which alphabet details and window size a decode uses.
enum : int { kInflatePlain = 16, kInflate64 = 32 };

// One entry of a two-level decoding table. Op: the extra bits of a length or
// distance (0..16, Value is the base), kOpLiteral (Value is the byte or
// symbol), kOpEndOfBlock, kOpSubTable + n (a sub-table of n index bits at
// Value), kOpInvalid. Bits: the code's whole length.
struct THuffEntry {
  uint8_t Op = 0;
  uint8_t Bits = 0;
  uint16_t Value = 0;
};
inline constexpr uint8_t kOpEndOfBlock = 31;
inline constexpr uint8_t kOpLiteral = 32;
inline constexpr uint8_t kOpSubTable = 32;  // + index bits (1..15)
inline constexpr uint8_t kOpInvalid = 99;

struct THuffTable {
  std::vector<THuffEntry> Entries;
  unsigned RootBits = 0;
};

// Table builder results.
enum : int { kTableComplete = 0, kTableIncomplete = 1, kTableInvalid = 2 };

// Builds a canonical prefix-code table (codes sent least significant bit
// first) from code lengths (0 = unused, at most 16). leaves[symbol] gives Op
// and Value of each symbol.
int BuildHuffTable(const uint8_t* lengths, unsigned count, unsigned rootBits,
                   const THuffEntry* leaves, THuffTable& table);

// A resumable DEFLATE / Deflate64 decoder. It takes input in pieces of any
// size, holds at most a few bytes of it in its bit buffer, and decodes into
// its window; the caller writes the window out when Decode says it is full and
// at the end. It never looks at input it was not given.
class TInflater {
 public:
  enum TStatus { sNeedInput, sWindowFull, sStreamEnd, sBadData };

  explicit TInflater(int mode);

  // Decodes from next/avail (advanced past what was taken). sNeedInput: the
  // input is used up; a short final code is still decoded from the bits
  // there are, so when no more input follows, sNeedInput means it ended early.
  TStatus Decode(const uint8_t*& next, size_t& avail);

  // The decoded bytes not yet written out, and marking them written.
  const uint8_t* Pending() const { return window_.data() + flushed_; }
  size_t PendingSize() const { return position_ - flushed_; }
  void MarkWritten();

  // After the final block: drops the bits up to the byte boundary; the whole
  // bytes still held are then taken before the input. Start() begins a new
  // sequence of blocks there.
  void AlignToByte();
  size_t HeldBytes() const { return bits_ / 8; }
  bool TakeHeldByte(uint8_t& byte);
  void Start();

  size_t WindowSize() const { return window_.size(); }

 private:
  enum class TPhase {
    BlockHeader, StoredLength, StoredCopy, TableCounts, CodeLengthLengths, CodeLengths,
    Codes, Distance, Copy, StreamEnd, Failed,
  };

  bool Need(unsigned n, const uint8_t*& next, size_t& avail);
  TStatus Fail();
  TStatus DecodeCodes(const uint8_t*& next, size_t& avail);
  TStatus CopyStored(const uint8_t*& next, size_t& avail);
  bool ReadBlockHeader();
  bool BuildDynamicTables();

  const int mode_;
  std::vector<uint8_t> window_;
  size_t position_ = 0;
  size_t flushed_ = 0;
  uint64_t hold_ = 0;
  unsigned bits_ = 0;
  TPhase phase_ = TPhase::BlockHeader;
  bool finalBlock_ = false;

  // block state
  uint32_t storedLeft_ = 0;
  unsigned literalCount_ = 0;
  unsigned distanceCount_ = 0;
  unsigned codeLengthCount_ = 0;
  unsigned lengthIndex_ = 0;
  uint8_t lengths_[288 + 32] = {};
  uint32_t copyLength_ = 0;
  uint32_t copyDistance_ = 0;
  const THuffTable* literals_ = nullptr;
  const THuffTable* distances_ = nullptr;
  THuffTable codeLengthTable_;
  THuffTable dynamicLiterals_;
  THuffTable dynamicDistances_;
  THuffTable fixedLiterals_;
  THuffTable fixedDistances_;
  THuffEntry literalLeaves_[288];
  THuffEntry distanceLeaves_[32];
};

// Decodes one entry's packed data (params.PackedSize bytes from the archive
// stream's position) into the output through io. mode: kInflatePlain or
// kInflate64. With gzip set, the data is a gzip file after its first member
// header: each member's trailer is read into gzip->TrailerCrc, and a following
// member is decoded into the same output with a fresh CRC-32 start. Answers
// true when decoding ended without error; lastCode (when given) gets the
// result code.
bool Inflate64Decode(TStream32& archive, TStream32*& output, const TCodecIO& io, int mode,
                     const TDecodeParams& params, TGzipMemberFields* gzip = nullptr,
                     int* lastCode = nullptr);

// Decodes one imploded entry (ZIP method 6). params.Flags bit 1 selects the
// 8 KB dictionary, bit 2 the literal tree. Decoding stops once
// params.UnpackedSize bytes are out; the match in progress is written whole.
bool ExplodeDecode(TStream32& archive, TStream32*& output, const TCodecIO& io,
                   const TDecodeParams& params, int* lastCode = nullptr);
