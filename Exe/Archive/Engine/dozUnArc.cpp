/*
 * Lists, decodes and writes the entries of ARC archives. A run first walks the headers to collect
 * the wanted entries and the totals, then returns to each listed offset, reads the header again
 * and decodes the data into an output file. Decoded bytes pass through a chain of sinks, with
 * run-length expansion where the method calls for it and then a block buffer, into the engine's
 * write path. Decoders end quietly when input runs out and throw EArcData on impossible data, so
 * the CRC-16 in the engine's shared registers decides whether an entry passed. That register must
 * be cleared before each decoding attempt.
 */
#include "Exe/Archive/Engine/dozUnArc.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozInflate64.h"

namespace {

constexpr uint8_t kMarker = 0x1A;
constexpr uint8_t kOldStored = 1;
constexpr int kOldHeaderSize = 25;
constexpr size_t kBlock = 32767;
constexpr uint8_t kRunMarker = 0x90;
constexpr int32_t kIncorrectBits = 25134;
constexpr int32_t kInvalidTree = 25152;
constexpr int32_t kStackOverflow = 25305;
constexpr uint32_t kArchiveBitOnly = 0x20;

// ---- output ---------------------------------------------------------------

// Buffers bytes for the write path; a failed write ends the entry.
class TBufferedSink : public TArcSink {
 public:
  explicit TBufferedSink(TDecodedOutput& out) : out_(out) { buffer_.reserve(kBlock); }
  void Put(uint8_t byte) override {
    buffer_.push_back(byte);
    if (buffer_.size() == kBlock) Flush();
  }
  // Runs when a block is full and once more at the end of Decode for the remainder. If a decoder
  // throws, that last call is not reached and the bytes still buffered are dropped.
  void Flush() {
    const bool written = out_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!written) throw EArcData{E_WRITE_ERROR};
  }

 private:
  TDecodedOutput& out_;
  std::vector<uint8_t> buffer_;
};

// 0x90 n repeats the byte before it n - 1 more times; 0x90 0 is 0x90 itself.
class TRunLengthSink : public TArcSink {
 public:
  explicit TRunLengthSink(TArcSink& out) : out_(out) {}
  void Put(uint8_t byte) override {
    if (!afterMarker_) {
      if (byte == kRunMarker) {
        afterMarker_ = true;
      } else {
        out_.Put(byte);
        last_ = byte;
      }
      return;
    }
    // The byte after a marker is a count, so 41 90 04 gives 41 four times: once when it arrived
    // and three more here. A count of 1 adds nothing. A literal 0x90 leaves last_ alone, so a run
    // that follows it repeats the byte before the marker.
    afterMarker_ = false;
    if (byte == 0) {
      out_.Put(kRunMarker);
      return;
    }
    for (int i = 1; i < byte; ++i) out_.Put(last_);
  }

 private:
  TArcSink& out_;
  bool afterMarker_ = false;
  uint8_t last_ = 0;
};

// ---- 12-bit LZW with a hashed string table ----------------------------------

class TCrunchTable {
 public:
  static constexpr int kSlots = 4096;
  static constexpr uint16_t kNone = 0xFFFF;
  // The 256 single-byte strings take slots too, so 3840 added strings fill the table exactly; one
  // more would leave Insert probing forever for a free slot.
  static constexpr int kMaxAdded = kSlots - 256;

  explicit TCrunchTable(bool newHash) : newHash_(newHash) {
    // A string's code is the slot it lands in, so the order of these insertions is part of the
    // format: collisions make later positions depend on earlier ones.
    for (int c = 0; c < 256; ++c) Insert(kNone, static_cast<uint8_t>(c));
  }
  bool Used(int code) const { return slots_[code].Used; }
  uint16_t Predecessor(int code) const { return slots_[code].Predecessor; }
  uint8_t Follower(int code) const { return slots_[code].Follower; }
  // Adds a string while the table has room for it.
  void Add(uint16_t predecessor, uint8_t follower) {
    if (added_ >= kMaxAdded) return;
    Insert(predecessor, follower);
    ++added_;
  }

 private:
  struct TSlot {
    bool Used = false;
    uint16_t Next = 0;
    uint16_t Predecessor = kNone;
    uint8_t Follower = 0;
  };
  int Hash(uint16_t predecessor, uint8_t follower) const {
    // The sum wraps at 16 bits. For the single byte 0x41 it is 0xFFFF + 0x41 = 0x40; the older
    // hash then squares 0x840 to 4460544, shifts that to 69696 and keeps the low 12 bits, slot 64.
    const uint32_t sum = (static_cast<uint32_t>(predecessor) + follower) & 0xFFFF;
    if (newHash_) return static_cast<int>((sum * 15073u) & 0xFFF);
    const uint32_t square = (sum | 0x800) * (sum | 0x800);
    return static_cast<int>((square >> 6) & 0xFFF);
  }
  void Insert(uint16_t predecessor, uint8_t follower) {
    int slot = Hash(predecessor, follower);
    if (slots_[slot].Used) {
      // On a collision the new string goes behind the end of the chain, where Next is 0. The
      // search for a free slot starts 101 past the last link and wraps, so from 4050 it begins at
      // 55. The step limit keeps the walk finite whatever the links hold.
      int last = slot;
      for (int steps = 0; slots_[last].Next != 0 && steps < kSlots; ++steps) last = slots_[last].Next;
      slot = (last + 101) & 0xFFF;
      while (slots_[slot].Used) slot = (slot + 1) & 0xFFF;  // a free slot exists: at most 4095 are used
      slots_[last].Next = static_cast<uint16_t>(slot);
    }
    slots_[slot] = {true, 0, predecessor, follower};
  }

  bool newHash_;
  int added_ = 0;
  std::array<TSlot, kSlots> slots_{};
};

// Codes of 12 bits, most significant first: two codes from three bytes.
bool NextCode12(TPackedInput& input, int& code, bool& half, uint8_t& saved) {
  // Bytes 12 34 56 give the codes 0x123 and 0x456; the low half of the middle byte waits in saved
  // between the two calls. Input that ends inside a code yields no code.
  uint8_t a = 0, b = 0;
  if (!half) {
    if (!input.NextByte(a) || !input.NextByte(b)) return false;
    code = a << 4 | b >> 4;
    saved = b & 0x0F;
  } else {
    if (!input.NextByte(a)) return false;
    code = saved << 8 | a;
  }
  half = !half;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoders

void ArcUnsqueeze(TPackedInput& input, TArcSink& out) {
  uint8_t low = 0, high = 0;
  if (!input.NextByte(low) || !input.NextByte(high)) return;
  const int nodes = static_cast<int16_t>(low | high << 8);
  if (nodes < 0 || nodes > 256) throw EArcData{kInvalidTree};
  constexpr int kEnd = -257;
  // With zero nodes the tree still has a root, both of whose sides are the end symbol, so the walk
  // below has a valid node to start from and stops at its first bit.
  std::vector<std::array<int16_t, 2>> tree(static_cast<size_t>(std::max(nodes, 1)), {kEnd, kEnd});
  for (int n = 0; n < nodes; ++n) {
    for (int side = 0; side < 2; ++side) {
      if (!input.NextByte(low) || !input.NextByte(high)) return;
      const int16_t child = static_cast<int16_t>(low | high << 8);
      // This range keeps the walk inside the tree: a child from 0 up is a node index, a negative
      // one is a leaf holding the complement of its symbol. So -66 is byte 65, and -257 is symbol
      // 256, the end.
      if (child < kEnd || child >= nodes) throw EArcData{kInvalidTree};
      tree[n][side] = child;
    }
  }
  int node = 0;
  uint8_t byte = 0;
  int bitsLeft = 0;
  for (;;) {
    if (bitsLeft == 0) {
      if (!input.NextByte(byte)) return;
      bitsLeft = 8;
    }
    // Bits are taken from the lowest up. Each step uses one bit, so even a tree whose nodes point
    // back at themselves ends with the input.
    node = tree[node][byte & 1];
    byte >>= 1;
    --bitsLeft;
    if (node < 0) {
      const int symbol = ~node;
      if (symbol == 256) return;
      out.Put(static_cast<uint8_t>(symbol));
      node = 0;
    }
  }
}

void ArcUncrunch12(TPackedInput& input, TArcSink& out, bool newHash) {
  auto table = std::make_unique<TCrunchTable>(newHash);
  std::vector<uint8_t> stack;
  bool half = false;
  uint8_t saved = 0;
  int code = 0;
  if (!NextCode12(input, code, half, saved)) return;
  // The first code has no string before it to build on, so it must be a single byte.
  if (!table->Used(code) || table->Predecessor(code) != TCrunchTable::kNone) throw EArcData{E_CORRUPT_INPUT};
  int previous = code;
  uint8_t first = table->Follower(code);
  out.Put(first);
  while (NextCode12(input, code, half, saved)) {
    int walk = code;
    stack.clear();
    // A code not yet in the table stands for the string about to be added: the previous string
    // followed by its own first byte. After code A, such a code gives "AA". The extra byte is
    // pushed first because the stack is written out in reverse.
    if (!table->Used(walk)) {
      stack.push_back(first);
      walk = previous;
    }
    while (table->Predecessor(walk) != TCrunchTable::kNone) {
      // Damaged input can name an empty slot that is later filled with itself as predecessor; the
      // limit ends the endless chain this makes.
      if (stack.size() >= TCrunchTable::kSlots) throw EArcData{kStackOverflow};
      stack.push_back(table->Follower(walk));
      walk = table->Predecessor(walk);
    }
    first = table->Follower(walk);
    stack.push_back(first);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) out.Put(*it);
    // Added only after the output, because the new string needs the first byte of the current one.
    // Slots must fill in the packer's order for later codes to match.
    table->Add(static_cast<uint16_t>(previous), first);
    previous = code;
  }
}

void ArcDynamicLzw(TPackedInput& input, TArcSink& out, int maxBits) {
  constexpr int kInitialBits = 9;
  constexpr int kClear = 256;
  constexpr int kFirstFree = 257;
  const int tableSize = 1 << maxBits;
  std::vector<uint16_t> prefix(static_cast<size_t>(tableSize), 0);
  std::vector<uint8_t> suffix(static_cast<size_t>(tableSize), 0);
  for (int c = 0; c < 256; ++c) suffix[c] = static_cast<uint8_t>(c);
  std::vector<uint8_t> stack;
  int bits = kInitialBits;
  int maxCode = (1 << bits) - 1;
  int freeCode = kFirstFree;
  bool clearPending = false;
  // Codes come in groups of `bits` bytes; a width change drops the rest of a group.
  uint8_t group[16] = {};
  int groupBits = 0;
  int offset = 0;
  auto nextCode = [&](int& code) {
    if (clearPending || offset >= groupBits || freeCode > maxCode) {
      // The width grows once freeCode passes maxCode: at 512 codes go from 9 to 10 bits. At the
      // full width maxCode becomes tableSize, which freeCode can reach but not pass, so a full
      // table causes no further regrouping.
      if (freeCode > maxCode && bits < maxBits) maxCode = (++bits == maxBits) ? tableSize : (1 << bits) - 1;
      if (clearPending) {
        bits = kInitialBits;
        maxCode = (1 << bits) - 1;
        clearPending = false;
      }
      int got = 0;
      while (got < bits && input.NextByte(group[got])) ++got;
      if (got == 0) return false;
      offset = 0;
      // The bound for a code's first bit, so that only whole codes are read. Nine bytes at 9 bits
      // give 64, which admits offsets 0 to 63 in steps of 9, eight codes; a last group of three
      // bytes gives 16, two codes.
      groupBits = got * 8 - (bits - 1);
      if (groupBits <= 0) return false;
    }
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i) {
      const int at = offset + i;
      value |= static_cast<uint32_t>((group[at >> 3] >> (at & 7)) & 1) << i;
    }
    offset += bits;
    code = static_cast<int>(value);
    return true;
  };
  int code = 0;
  if (!nextCode(code)) return;
  if (code >= 256) throw EArcData{E_CORRUPT_INPUT};
  int previous = code;
  uint8_t first = static_cast<uint8_t>(code);
  out.Put(first);
  while (nextCode(code)) {
    if (code == kClear) {
      // The next nextCode call drops the rest of the group and returns to 9 bits. Starting at 256
      // makes the code after a clear a plain byte, since the check below refuses anything higher.
      // The string then added lands in slot 256, which cannot be referred to because that code
      // means clear.
      clearPending = true;
      freeCode = kFirstFree - 1;
      if (!nextCode(code)) break;
    }
    const int received = code;
    stack.clear();
    if (code > freeCode || (code == freeCode && code == kClear)) throw EArcData{E_CORRUPT_INPUT};
    // The code names the string this very step will add, so it is built from the previous string
    // and its first byte.
    if (code == freeCode) {
      stack.push_back(first);
      code = previous;
    }
    // Prefixes that can be reached lie below their own code, so the walk falls to a plain byte
    // without a step limit.
    while (code >= 256) {
      stack.push_back(suffix[code]);
      code = prefix[code];
    }
    first = suffix[code];
    stack.push_back(first);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) out.Put(*it);
    if (freeCode < tableSize) {
      prefix[freeCode] = static_cast<uint16_t>(previous);
      suffix[freeCode] = first;
      ++freeCode;
    }
    previous = received;
  }
}

// ---------------------------------------------------------------------------
// Headers

TArcHeaderRead ReadArcHeader(TStream32& stream, int64_t position, TArcHeader& header) {
  uint8_t h[TArcHeader::kSize] = {};
  stream.SetPosition(position);
  const int32_t n = stream.Read(h, TArcHeader::kSize);
  if (n < 2 || h[0] != kMarker) return TArcHeaderRead::Damaged;
  header = {};
  header.Method = h[1];
  // The two end markers are tested before the length check because they need only two bytes and
  // may be the last ones in the file.
  if (header.Method == arcEnd) return TArcHeaderRead::End;
  if (header.Method == arcDirectoryEnd) {
    header.HeaderSize = 2;
    return TArcHeaderRead::Ok;
  }
  // The old stored method has a header without the unpacked size, which equals the packed size
  // there. The data starts right after the header, so this size also sets where decoding begins.
  header.HeaderSize = header.Method == kOldStored ? kOldHeaderSize : TArcHeader::kSize;
  if (n < header.HeaderSize) return TArcHeaderRead::Damaged;
  const uint8_t* name = h + 2;
  // The name field is 13 bytes and ends at the first zero, or at its full length when it has none.
  header.Name.assign(reinterpret_cast<const char*>(name), std::find(name, name + 13, 0) - name);
  header.PackedSize = ReadLe32(h + 15);
  // The date goes in the high word and the time in the low one, so comparing two values as
  // numbers, as Scan does for MaxFileDate, orders them by time.
  header.DosDate = static_cast<uint32_t>(ReadLe16(h + 19)) << 16 | ReadLe16(h + 21);
  header.Crc16 = ReadLe16(h + 23);
  header.UnpackedSize = header.Method == kOldStored ? header.PackedSize : ReadLe32(h + 25);
  return TArcHeaderRead::Ok;
}

std::string ArcEntryName(const TArcHeader& header) { return StoredNameToAnsi(header.Name); }

// ---------------------------------------------------------------------------
// The run

void TUnArc::ExtractArchive(TStream32& archive) {
  bool damaged = Scan(archive);
  // The remaining counts start from the totals, so they can be set only after Scan has added up
  // the wanted entries.
  RemainingUnpacked = TotalUnpackedSize;
  RemainingPacked = BytesRemaining = TotalPackedSize;
  for (const TListed& listed : FListed) {
    if (GetCancel()) break;
    TArcHeader header;
    // Cut short since it was walked: the entries from here are not in it.
    if (ReadArcHeader(archive, listed.Offset, header) != TArcHeaderRead::Ok) {
      damaged = true;
      break;
    }
    std::string stored = listed.Prefix + ArcEntryName(header);
    if (header.Method == arcDirectory) stored += '\\';
    BuildOutputName(stored);
    EntryMethod = header.Method;
    EntryPackedSize = header.PackedSize;
    EntryUnpackedSize = header.UnpackedSize;
    EntryDate = DosDateToDateTime(header.DosDate);
    ExtractEntry(archive, listed.Offset, header);
  }
  if (damaged && !GetCancel()) ReportArchiveDamaged();
}

// A directory header (method 30) opens a folder whose entries follow it, up
// to the matching end marker (method 31).
bool TUnArc::Scan(TStream32& archive) {
  FListed.clear();
  std::vector<std::string> folders;
  int64_t position = std::max<int64_t>(ArchiveOffset, 0);
  TArcHeader header;
  TArcHeaderRead read = TArcHeaderRead::End;
  while (!GetCancel() && (read = ReadArcHeader(archive, position, header)) == TArcHeaderRead::Ok) {
    std::string prefix;
    // Open folders A and B make the prefix "A\B\". It is stored with each listed entry because the
    // second pass visits only listed offsets and no longer sees the folder markers.
    for (const std::string& folder : folders) prefix += folder + '\\';
    if (header.Method == arcDirectoryEnd) {
      // An end marker without an open folder is passed over.
      if (!folders.empty()) folders.pop_back();
      position += header.HeaderSize;
      continue;
    }
    const std::string name = ArcEntryName(header);
    const std::string stored = prefix + name;
    const bool directory = header.Method == arcDirectory;
    if (IsEntryWanted(stored, FFileSpec, RecurseDirs, FExcludeSpec)) {
      FListed.push_back({position, prefix});
      if (!directory) {
        TotalPackedSize += header.PackedSize;
        TotalUnpackedSize += header.UnpackedSize;
        MaxFileDate = std::max(MaxFileDate, header.DosDate);
      }
    }
    if (directory) {
      // The folder is opened even when it is not wanted itself, since entries inside it may be.
      // Only its header is skipped, so the walk goes on with its contents.
      folders.push_back(name);
      position += header.HeaderSize;
    } else {
      position += header.HeaderSize + static_cast<int64_t>(header.PackedSize);
    }
  }
  return read == TArcHeaderRead::Damaged && !GetCancel();
}

// ARC headers have no encryption flag: an entry that fails its check read as
// it is stored is read again through the password's key (garbled data is
// XORed with the password's bytes, from each entry's first byte on).
void TUnArc::ExtractEntry(TStream32& archive, int64_t offset, const TArcHeader& header) {
  const bool folder = header.Method == arcDirectory;
  if (!BeginEntry(folder)) {
    SkipEntry(header.UnpackedSize);
    return;
  }
  TCrcRegisters& crc = EngineContext().Crc;
  crc.Crc16 = 0;
  if (folder) {
    MakeStoredFolder(header.DosDate);
    return;
  }
  TAttempt attempt = DecodeAttempt(archive, offset, header, false);
  const int attempts = std::max(PasswordAttempts, 1);
  // With PasswordAttempts at 3, passwords are tried for n = 0, 1 and 2, and n = 3 gives up. An
  // attempt that could not open its output file ends the loop, as no password would help.
  for (int n = 0; !attempt.Passed && attempt.Decoded && !GetCancel(); ++n) {
    if (n == attempts) {
      // No password opened it: the rest of the run asks no more.
      SkipEncrypted = true;
      break;
    }
    // The next attempt writes a new file; the one it replaces stays until an
    // attempt passes.
    if (!AskGarblePassword(n)) break;
    attempt = DecodeAttempt(archive, offset, header, true);
    if (!attempt.Passed) TZipCommon::DoError(CurrentFileName, "", CurrentVolumeName, E_WRONG_PASSWORD);
  }
  // The failure to open the output was already reported in DecodeAttempt, so the entry is not
  // closed as a decoded one.
  if (!attempt.Decoded) return;
  if (attempt.Fault != 0) {
    DoError(CurrentFileName, "", CurrentVolumeName, attempt.Fault);
    MarkEntryFailed();
    // The complement differs from the stored CRC in every bit, so an entry cut short by a fault
    // cannot match by chance.
    crc.Crc16 = static_cast<uint16_t>(~header.Crc16);
  }
  EndEntry(16, header.Crc16);
}

// The password to try next: the one known (given, or the last one typed) for
// the first try, then one asked for. Without a way to ask, or once the user
// declined, nothing more is tried.
bool TUnArc::AskGarblePassword(int attempt) {
  // This comes before the SkipEncrypted test, so a known password is still tried on later entries
  // after the user has declined to type another.
  if (attempt == 0 && !FPassword.empty()) return true;
  if (SkipEncrypted || !OnGetPassword) return false;
  TEngineKeySets& keys = EngineContext().Keys;
  std::string password;
  bool tryAgain = true;
  OnGetPassword(*this, CurrentFileName, password, keys.HeaderSeeds, keys.DataSeeds, tryAgain);
  if (!tryAgain || password.empty()) {
    SkipEncrypted = true;
    return false;
  }
  SetPassword(password);
  return true;
}

TUnArc::TAttempt TUnArc::DecodeAttempt(TStream32& archive, int64_t offset, const TArcHeader& header, bool garbled) {
  TAttempt attempt;
  TStream32* output = nullptr;
  if (!OpenOutputFile(output, CurrentFileName, StoredName)) {
    OutputFailed(CurrentFileName, header.UnpackedSize);
    return attempt;
  }
  // Means that an output file was opened, not that the data was good; Fault and Passed tell that.
  attempt.Decoded = true;
  TCrcRegisters& crc = EngineContext().Crc;
  // Each attempt starts over: the CRC, the position in the password and the place in the archive
  // all still stand where the last attempt left them.
  crc.Crc16 = 0;
  ArjPasswordPos = 1;
  archive.SetPosition(offset + header.HeaderSize);
  try {
    Decode(archive, header, output, garbled);
  } catch (const EArcData& fault) {
    // Caught here so that the output file is finished and its stream deleted after a decoding
    // fault as well.
    attempt.Fault = fault.Code;
  }
  FinishOutputFile(output, CurrentFileName, kArchiveBitOnly, header.DosDate);
  delete output;
  attempt.Passed = attempt.Fault == 0 && crc.Crc16 == header.Crc16;
  return attempt;
}

void TUnArc::Decode(TStream32& archive, const TArcHeader& header, TStream32*& output, bool garbled) {
  const TCodecIO io = CodecIOFor(*this, garbled ? 1 : 0, 16);
  TPackedInput input(archive, io, header.PackedSize, kBlock);
  TDecodedOutput written(output, io, header.UnpackedSize);
  // Methods whose data was run-length packed before compression write to runs, the others straight
  // to plain. Both end in the same buffer, so one Flush at the end serves them all.
  TBufferedSink plain(written);
  TRunLengthSink runs(plain);
  uint8_t byte = 0;
  switch (header.Method) {
    case 1:
    case 2:
      while (input.NextByte(byte)) plain.Put(byte);
      break;
    case 3:
      while (input.NextByte(byte)) runs.Put(byte);
      break;
    case 4: ArcUnsqueeze(input, runs); break;
    case 5: ArcUncrunch12(input, plain, false); break;
    case 6: ArcUncrunch12(input, runs, false); break;
    case 7: ArcUncrunch12(input, runs, true); break;
    case 8:
      if (!input.NextByte(byte)) break;
      // Method 8 data opens with a byte giving the largest code width, and only 12 is accepted.
      // Method 9 has no such byte and uses 13.
      if (byte != 12) throw EArcData{kIncorrectBits};
      ArcDynamicLzw(input, runs, 12);
      break;
    case 9: ArcDynamicLzw(input, plain, 13); break;
    default: throw EArcData{E_UNSUPPORTED_METHOD};
  }
  plain.Flush();
}
