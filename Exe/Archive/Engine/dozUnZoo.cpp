/*
 * Walks the chain of directory entries in a ZOO archive and unpacks the wanted ones.
 * ExtractArchive lets Scan run first, since Scan fills FListed with entry positions and adds up
 * the totals from which the remaining-bytes counters start. It then reads each listed entry again
 * with ReadZooEntry and passes it to ExtractEntry, which picks the decoder by method number.
 * ZooLzwDecode reports bad data and failed writes by throwing EZooData; ExtractEntry catches that
 * and spoils the running CRC, so the entry cannot pass its closing check.
 */
#include "Exe/Archive/Engine/dozUnZoo.h"

#include <algorithm>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozLzhCodec.h"
#include "Exe/Archive/Engine/dozLzhDecode.h"

namespace {

constexpr uint32_t kTag = 0xFDC4A7DCu;
constexpr int kArchiveHeaderSize = 43;
constexpr size_t kBlock = 4092;
constexpr uint32_t kArchiveBitOnly = 0x20;

// LZW codes.
constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kInitialBits = 9;
constexpr int kMaxBits = 13;
constexpr int kTableSize = 1 << kMaxBits;

}  // namespace

int64_t ZooFirstEntryPosition(TStream32& stream) {
  uint8_t h[kArchiveHeaderSize] = {};
  stream.SetPosition(0);
  if (stream.Read(h, kArchiveHeaderSize) != kArchiveHeaderSize) return -1;
  if (ReadLe32(h + 20) != kTag) return -1;
  const int32_t first = static_cast<int32_t>(ReadLe32(h + 24));
  const int32_t negated = static_cast<int32_t>(ReadLe32(h + 28));
  // The position is stored twice, the second time negated: a first entry at 42 needs 0xFFFFFFD6 at
  // offset 28. Testing for zero and below first also keeps the negation from overflowing on the
  // lowest 32-bit value.
  if (first <= 0 || negated != -first) return -1;
  return first;
}

bool ReadZooEntry(TStream32& stream, int64_t position, TZooEntry& entry, bool& badTag) {
  uint8_t d[TZooEntry::kSize] = {};
  badTag = false;
  stream.SetPosition(position);
  // A read of 51 to 57 bytes is accepted, because the last field used, the name, ends at offset
  // 50. The buffer starts zeroed, so bytes that were not read count as zero.
  if (stream.Read(d, TZooEntry::kSize) < TZooEntry::kReadSize) return false;
  if (ReadLe32(d) != kTag) {
    badTag = true;
    return false;
  }
  entry = {};
  entry.Type = d[4];
  entry.Method = d[5];
  entry.Next = ReadLe32(d + 6);
  entry.DataPosition = ReadLe32(d + 10);
  entry.DosDate = static_cast<uint32_t>(ReadLe16(d + 14)) << 16 | ReadLe16(d + 16);
  entry.Crc16 = ReadLe16(d + 18);
  entry.UnpackedSize = ReadLe32(d + 20);
  entry.PackedSize = ReadLe32(d + 24);
  entry.Deleted = d[30] != 0;
  const uint8_t* name = d + 38;
  // The name ends at its first zero byte, or takes all 13 bytes when there is none.
  entry.Name.assign(reinterpret_cast<const char*>(name), std::find(name, name + 13, 0) - name);
  return true;
}

// ---------------------------------------------------------------------------
// Method 1

void ZooLzwDecode(TPackedInput& input, TDecodedOutput& output) {
  std::vector<uint16_t> prefix(kTableSize, 0);
  std::vector<uint8_t> suffix(kTableSize, 0);
  // Each code's prefix is an older code, so a string is at most one byte per code.
  std::vector<uint8_t> stack;
  stack.reserve(kTableSize + 1);
  std::vector<uint8_t> out;
  out.reserve(kBlock);
  auto flush = [&] {
    if (!output.Write(out.data(), out.size())) throw EZooData{E_WRITE_ERROR};
    out.clear();
  };
  auto put = [&](uint8_t byte) {
    out.push_back(byte);
    if (out.size() == kBlock) flush();
  };
  TPackedBitReader bits(input);
  int width = kInitialBits;
  int limit = 1 << width;
  int freeCode = kFirstFree;
  int previous = 0;
  uint8_t finalChar = 0;
  uint32_t code = 0;
  while (bits.Take(static_cast<unsigned>(width), code) && code != kEnd) {
    // A clear resets the counters but leaves the tables as they are. Old strings stay out of
    // reach, since a code above freeCode is rejected and one equal to it is built from the
    // previous string. The code after a clear has no predecessor to extend, so it must be a plain
    // byte and adds no table entry.
    if (code == kClear) {
      width = kInitialBits;
      limit = 1 << width;
      freeCode = kFirstFree;
      if (!bits.Take(static_cast<unsigned>(width), code) || code == kEnd) break;
      if (code > 255) throw EZooData{E_CORRUPT_INPUT};
      previous = static_cast<int>(code);
      finalChar = static_cast<uint8_t>(code);
      put(finalChar);
      continue;
    }
    const int received = static_cast<int>(code);
    int walk = received;
    stack.clear();
    if (walk > freeCode) throw EZooData{E_CORRUPT_INPUT};
    // The code may name the string about to be added: the previous string followed by its own
    // first byte. After a clear, 65 and then 258 gives "AA", and 258 is entered below with prefix
    // 65 and suffix 65.
    if (walk == freeCode) {
      stack.push_back(finalChar);
      walk = previous;
    }
    // The chain runs from the last byte of the string to its first, hence the stack, which is
    // emptied backwards.
    while (walk > 255) {
      stack.push_back(suffix[walk]);
      walk = prefix[walk];
    }
    finalChar = static_cast<uint8_t>(walk);
    stack.push_back(finalChar);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) put(*it);
    if (freeCode < kTableSize) {
      prefix[freeCode] = static_cast<uint16_t>(previous);
      suffix[freeCode] = finalChar;
      ++freeCode;
      // Adding code 511 brings freeCode to 512, so the next code is read with 10 bits. At 13 bits
      // the width stays, and once 8192 codes exist the table is frozen until a clear.
      if (freeCode >= limit && width < kMaxBits) {
        ++width;
        limit <<= 1;
      }
    }
    previous = received;
  }
  flush();
}

// ---------------------------------------------------------------------------
// The run

void TUnZoo::ExtractArchive(TStream32& archive) {
  bool damaged = false;
  if (!Scan(archive, damaged)) return;
  RemainingUnpacked = TotalUnpackedSize;
  RemainingPacked = BytesRemaining = TotalPackedSize;
  for (const int64_t position : FListed) {
    if (GetCancel()) break;
    TZooEntry entry;
    bool badTag = false;
    if (!ReadZooEntry(archive, position, entry, badTag)) {
      // A short read ends the run, while a wrong tag costs just this entry and the next position
      // is tried.
      if (!badTag) break;
      DoError(CurrentVolumeName, "", CurrentVolumeName, E_HEADER_DAMAGED);
      CountFailedEntry();
      continue;
    }
    std::string stored = OemToAnsiName(FArcType, nullptr, entry.Name, NamesAreAnsi);
    BuildOutputName(stored);
    EntryMethod = entry.Method;
    EntryPackedSize = entry.PackedSize;
    EntryUnpackedSize = entry.UnpackedSize;
    EntryDate = DosDateToDateTime(entry.DosDate);
    ExtractEntry(archive, entry);
  }
  if (damaged && !GetCancel()) ReportArchiveDamaged();
}

// Follows the chain of entries up to the one that names no next entry.
// Positions must move forward inside the file: an entry that cannot be read,
// a chain that points back or past the end, or data beyond the end, is damage
// (Damaged); the entries before it are listed.
bool TUnZoo::Scan(TStream32& archive, bool& damaged) {
  FListed.clear();
  int64_t position = ZooFirstEntryPosition(archive);
  if (position < 0) return false;
  const int64_t size = archive.Size();
  TZooEntry entry;
  bool badTag = false;
  while (!GetCancel()) {
    if (!ReadZooEntry(archive, position, entry, badTag)) {
      damaged = true;
      break;
    }
    if (entry.Next == 0) break;
    const std::string stored = OemToAnsiName(FArcType, nullptr, entry.Name, NamesAreAnsi);
    if (!entry.Deleted && IsEntryWanted(stored, FFileSpec, RecurseDirs, FExcludeSpec)) {
      FListed.push_back(position);
      TotalPackedSize += entry.PackedSize;
      TotalUnpackedSize += entry.UnpackedSize;
      MaxFileDate = std::max(MaxFileDate, entry.DosDate);
    }
    // Demanding a forward step keeps a chain that loops from running forever. The entry was listed
    // before this test, so its extraction is still tried.
    if (entry.Next <= position || entry.Next + TZooEntry::kReadSize > size ||
        entry.DataPosition + entry.PackedSize > size) {
      damaged = true;
      break;
    }
    position = entry.Next;
  }
  return true;
}

void TUnZoo::ExtractEntry(TStream32& archive, const TZooEntry& entry) {
  if (!BeginEntry(false)) {
    SkipEntry(entry.UnpackedSize);
    return;
  }
  TCrcRegisters& crc = EngineContext().Crc;
  crc.Crc16 = 0;
  TStream32* output = nullptr;
  if (!OpenOutputFile(output, CurrentFileName, StoredName)) {
    OutputFailed(CurrentFileName, entry.UnpackedSize);
    return;
  }
  archive.SetPosition(entry.DataPosition);
  EntryPackedRemaining = entry.PackedSize;
  const TCodecIO io = CodecIOFor(*this, 0, 16);
  try {
    switch (entry.Method) {
      case 0: CopyStored(archive, output, 0, entry.UnpackedSize, 16); break;
      case 1: {
        TPackedInput input(archive, io, entry.PackedSize, kBlock);
        TDecodedOutput written(output, io, entry.UnpackedSize);
        ZooLzwDecode(input, written);
        break;
      }
      case 2: {
        TLzhStaticDecoder decoder;
        decoder.Setup(16, 13, 4, lzhInputPlain);
        if (RunLzhDecoder(decoder, archive, output, io, entry.PackedSize, entry.UnpackedSize, kBlock) ==
            TLzhDecodeResult::WriteError)
          DoError(CurrentFileName, "", CurrentVolumeName, E_WRITE_ERROR);
        break;
      }
      default:
        DoError(CurrentFileName, "", CurrentVolumeName, E_UNSUPPORTED_METHOD);
        // The complement differs from the stored CRC in every bit, so an entry that was not
        // decoded cannot match it by chance.
        crc.Crc16 = static_cast<uint16_t>(~entry.Crc16);
    }
  } catch (const EZooData& fault) {
    DoError(CurrentFileName, "", CurrentVolumeName, fault.Code);
    crc.Crc16 = static_cast<uint16_t>(~entry.Crc16);
  }
  FinishOutputFile(output, CurrentFileName, kArchiveBitOnly, entry.DosDate);
  delete output;
  EndEntry(16, entry.Crc16);
}
