/*
 * Lists and unpacks ZIP archives. Both sources of entries, the central directory and the fallback
 * walk over the local headers, fill the same TZipRecord, which ItemOf turns into a TFileItem. The
 * handler fields of that item carry what extraction needs later: method, flags, time and the real
 * position of the local header. Extract calls SeekLocalHeader before the procedure chosen by the
 * method, because that procedure starts from the stream position and the extra-field length the
 * call leaves behind.
 */
#include "Exe/Archive/ArchiveClass_Zip.h"

#include "Exe/Archive/ArchiveFuncs_ArchiveStream.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034B50;
constexpr uint32_t kCentralHeaderSig = 0x02014B50;
constexpr uint32_t kEndSig = 0x06054B50;
constexpr uint32_t kZip64EndSig = 0x06064B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;
constexpr uint32_t kDescriptorSig = 0x08074B50;
constexpr qint64 kStubScanSize = 100000;
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kEndSize = 22;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;

// No bounds check is made here: a caller must know that the bytes it asks for lie inside b.
const uint8_t* At(const QByteArray& b, qsizetype at) { return reinterpret_cast<const uint8_t*>(b.constData()) + at; }
uint16_t U16(const QByteArray& b, qsizetype at) { return ReadLe16(At(b, at)); }
uint32_t U32(const QByteArray& b, qsizetype at) { return ReadLe32(At(b, at)); }
uint64_t U64(const QByteArray& b, qsizetype at) { return ReadLe64(At(b, at)); }

// May return fewer bytes than Count, or none when Position is negative or cannot be reached, so
// callers go by the size they get. The stream is left just after the bytes read, which
// WalkLocalHeaders uses to read the name next.
QByteArray ReadAt(QIODevice& Stream, qint64 Position, qint64 Count) {
  if (Position < 0 || !Stream.seek(Position)) return QByteArray();
  return Stream.read(Count);
}

// One entry as the archive describes it.
struct TZipRecord {
  QByteArray Name;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;
  uint32_t Crc = 0;
  int64_t PackedSize = 0;
  int64_t Size = 0;
  int64_t HeaderOffset = 0;
};

// Replaces the 32-bit values that are 0xFFFFFFFF by the 64-bit ones of the
// Zip64 block (identifier 1) of an extra field, in the order of the format:
// size, packed size, header offset.
void ApplyZip64(const QByteArray& Extra, TZipRecord& Record, bool WithOffset) {
  for (qsizetype at = 0; at + 4 <= Extra.size();) {
    const uint16_t id = U16(Extra, at);
    const qsizetype length = U16(Extra, at + 2);
    // A block that claims more than the extra field holds is cut at the field's end, so take
    // cannot read past it.
    const qsizetype end = std::min<qsizetype>(at + 4 + length, Extra.size());
    if (id == 1) {
      qsizetype field = at + 4;
      const auto take = [&](int64_t& value) {
        // Only a value that holds the marker has a field in the block, so any other consumes
        // nothing. With Size 0xFFFFFFFF and PackedSize 1000, the first 8 bytes become Size and the
        // next 8 are left for HeaderOffset.
        if (value != 0xFFFFFFFF || field + 8 > end) return;
        value = int64_t(U64(Extra, field));
        field += 8;
      };
      take(Record.Size);
      take(Record.PackedSize);
      // A local header stores no offset; there HeaderOffset is the walk's own position and must
      // not be matched against the marker.
      if (WithOffset) take(Record.HeaderOffset);
      return;
    }
    at += 4 + length;
  }
}

// ---------------------------------------------------------------------------
// Central directory

struct TDirectoryPlace {
  int64_t Start = 0;  // where the directory really is
  int64_t Size = 0;
  int64_t Shift = 0;  // what to add to the offsets it holds (a stub in front)
  int64_t Count = 0;
};

std::optional<qint64> FindEndRecord(QIODevice& Stream) {
  const qint64 size = Stream.size();
  const qint64 from = std::max<qint64>(0, size - (kEndSize + 65535));
  const QByteArray tail = ReadAt(Stream, from, size - from);
  // Searches backwards, so the last record wins, and accepts a signature only when its comment
  // length fits in the rest of the file; this passes over signature bytes that occur by chance
  // with too large a length. A file under 22 bytes gives a negative start and no turn of the loop.
  for (qsizetype at = tail.size() - kEndSize; at >= 0; --at)
    if (U32(tail, at) == kEndSig && at + kEndSize + U16(tail, at + 20) <= tail.size()) return from + at;
  return std::nullopt;
}

std::optional<TDirectoryPlace> FindDirectory(QIODevice& Stream) {
  const std::optional<qint64> end = FindEndRecord(Stream);
  if (!end) return std::nullopt;
  const QByteArray record = ReadAt(Stream, *end, kEndSize);
  TDirectoryPlace place{0, U32(record, 12), 0, U16(record, 10)};
  int64_t statedOffset = U32(record, 16);
  qint64 directoryEnd = *end;
  const QByteArray locator = ReadAt(Stream, *end - 20, 20);
  if (locator.size() == 20 && U32(locator, 0) == kZip64LocatorSig) {
    // Expects the 56-byte Zip64 end record directly in front of the 20-byte locator; anything else
    // there gives no directory, and List falls back to the walk.
    const qint64 zip64End = *end - 20 - 56;
    const QByteArray zip64 = ReadAt(Stream, zip64End, 56);
    if (zip64.size() < 56 || U32(zip64, 0) != kZip64EndSig) return std::nullopt;
    place.Count = int64_t(U64(zip64, 32));
    place.Size = int64_t(U64(zip64, 40));
    statedOffset = int64_t(U64(zip64, 48));
    directoryEnd = zip64End;
  }
  // The directory is taken to end where the end record begins, so its start comes from its size,
  // not from the stated offset. With 1000 stub bytes in front, a directory of 200 bytes stated at
  // 500 and ending at 1700 starts at 1500, which gives a Shift of 1000.
  place.Start = directoryEnd - place.Size;
  place.Shift = place.Start - statedOffset;
  if (place.Start < 0 || place.Size < 0 || place.Shift < 0) return std::nullopt;
  return place;
}

std::optional<std::vector<TZipRecord>> ReadCentralDirectory(QIODevice& Stream) {
  const std::optional<TDirectoryPlace> place = FindDirectory(Stream);
  if (!place) return std::nullopt;
  const QByteArray directory = ReadAt(Stream, place->Start, place->Size);
  if (directory.size() != place->Size) return std::nullopt;
  std::vector<TZipRecord> records;
  qsizetype at = 0;
  while (at + kCentralHeaderSize <= directory.size() && U32(directory, at) == kCentralHeaderSig) {
    const qsizetype nameLength = U16(directory, at + 28);
    const qsizetype extraLength = U16(directory, at + 30);
    const qsizetype next = at + kCentralHeaderSize + nameLength + extraLength + U16(directory, at + 32);
    if (next > directory.size()) return std::nullopt;
    TZipRecord record;
    record.Flags = U16(directory, at + 8);
    record.Method = U16(directory, at + 10);
    record.DosDateTime = U32(directory, at + 12);
    record.Crc = U32(directory, at + 16);
    record.PackedSize = U32(directory, at + 20);
    record.Size = U32(directory, at + 24);
    record.HeaderOffset = U32(directory, at + 42);
    record.Name = directory.mid(at + kCentralHeaderSize, nameLength);
    ApplyZip64(directory.mid(at + kCentralHeaderSize + nameLength, extraLength), record, true);
    // Added after ApplyZip64, which has to see the stored 0xFFFFFFFF unchanged to know that the
    // offset is in the extra field.
    record.HeaderOffset += place->Shift;
    records.push_back(record);
    at = next;
  }
  // All or nothing: a directory with fewer or more headers than stated is refused as a whole, and
  // List uses the walk instead of a partial listing.
  if (int64_t(records.size()) != place->Count) return std::nullopt;
  return records;
}

// ---------------------------------------------------------------------------
// Local-header walk, for archives without a readable central directory

// The first position at or after From where the 4-byte signature stands.
std::optional<qint64> FindForward(QIODevice& Stream, qint64 From, uint32_t Signature) {
  constexpr qint64 kWindow = 65536;
  // Windows overlap by 3 bytes, so a signature split across a border is found: one at 65533 misses
  // the window from 0, whose last full position is 65532, and opens the next one.
  for (qint64 at = From; at < Stream.size(); at += kWindow - 3) {
    const QByteArray window = ReadAt(Stream, at, kWindow);
    for (qsizetype i = 0; i + 4 <= window.size(); ++i)
      if (U32(window, i) == Signature) return at + i;
    if (window.size() < kWindow) break;
  }
  return std::nullopt;
}

// An entry whose sizes follow its data: the descriptor is found by its
// signature, or by the next header with a descriptor without signature just
// before it, and taken only when its packed size matches the distance.
bool FindDescriptor(QIODevice& Stream, qint64 DataStart, TZipRecord& Record, qint64& Next) {
  // Signature bytes can occur inside packed data, and descriptors of later entries are met too, so
  // the stored packed size must equal the distance from DataStart. For data at 100 with 50 packed
  // bytes the descriptor stands at 150 and Next becomes 166.
  for (std::optional<qint64> at = FindForward(Stream, DataStart, kDescriptorSig); at;
       at = FindForward(Stream, *at + 1, kDescriptorSig)) {
    const QByteArray descriptor = ReadAt(Stream, *at, 16);
    if (descriptor.size() == 16 && int64_t(U32(descriptor, 8)) == *at - DataStart) {
      Record.Crc = U32(descriptor, 4);
      Record.PackedSize = U32(descriptor, 8);
      Record.Size = U32(descriptor, 12);
      Next = *at + 16;
      return true;
    }
  }
  // The central header is tried as well because the last entry is followed by the directory rather
  // than by another local header.
  for (const uint32_t header : {kLocalHeaderSig, kCentralHeaderSig}) {
    // Starts 12 bytes on, so the descriptor read in front of the header cannot begin before the
    // data.
    for (std::optional<qint64> at = FindForward(Stream, DataStart + 12, header); at;
         at = FindForward(Stream, *at + 1, header)) {
      const QByteArray descriptor = ReadAt(Stream, *at - 12, 12);
      if (descriptor.size() == 12 && int64_t(U32(descriptor, 4)) == *at - 12 - DataStart) {
        Record.Crc = U32(descriptor, 0);
        Record.PackedSize = U32(descriptor, 4);
        Record.Size = U32(descriptor, 8);
        Next = *at;
        return true;
      }
    }
  }
  return false;
}

qint64 FirstLocalHeader(QIODevice& Stream) {
  const QByteArray start = ReadAt(Stream, 0, kStubScanSize);
  for (qsizetype at = 0; at + 4 <= start.size(); ++at)
    if (U32(start, at) == kLocalHeaderSig) return at;
  return -1;
}

std::vector<TZipRecord> WalkLocalHeaders(QIODevice& Stream, const std::function<void(qint64)>& Progress) {
  std::vector<TZipRecord> records;
  qint64 position = FirstLocalHeader(Stream);
  // The walk ends at the first position without a whole local header, normally the central
  // directory, and keeps the entries found so far.
  while (position >= 0) {
    const QByteArray fixed = ReadAt(Stream, position, kLocalHeaderSize);
    if (fixed.size() < kLocalHeaderSize || U32(fixed, 0) != kLocalHeaderSig) break;
    TZipRecord record;
    record.Flags = U16(fixed, 6);
    record.Method = U16(fixed, 8);
    record.DosDateTime = U32(fixed, 10);
    record.Crc = U32(fixed, 14);
    record.PackedSize = U32(fixed, 18);
    record.Size = U32(fixed, 22);
    record.HeaderOffset = position;
    const qint64 nameLength = U16(fixed, 26);
    const qint64 extraLength = U16(fixed, 28);
    record.Name = Stream.read(nameLength);
    ApplyZip64(Stream.read(extraLength), record, false);
    const qint64 dataStart = position + kLocalHeaderSize + nameLength + extraLength;
    qint64 next = dataStart + record.PackedSize;
    if ((record.Flags & kFlagDescriptor) && !FindDescriptor(Stream, dataStart, record, next)) break;
    // A Zip64 packed size can be negative as an int64_t and send next backwards, which would loop;
    // an entry whose data runs past the end of the stream is left out. For a header at 0, a 5-byte
    // name, no extra field and 20 packed bytes, next is 55.
    if (next <= position || next > Stream.size()) break;
    records.push_back(record);
    position = next;
    Progress(position);
  }
  return records;
}

// ---------------------------------------------------------------------------
// Entries

QString NameOf(const TZipRecord& Record) {
  QString name = (Record.Flags & kFlagUtf8) ? QString::fromUtf8(Record.Name) : AnsiToWide(Record.Name);
  name.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return name;
}

// The packed size as a percentage of the size; sizes from a damaged header
// may be far apart, so the percentage stays within what an int takes.
int32_t PackedPercent(int64_t PackedSize, int64_t Size) {
  if (Size <= 0) return 0;
  const double percent = std::nearbyint(double(PackedSize) * 100.0 / double(Size));
  // Clamped while still a double, because converting an out-of-range double to int32_t is
  // undefined. 250 packed bytes of 1000 give 25.
  return int32_t(std::clamp(percent, double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}

std::unique_ptr<TFileItem> ItemOf(const TZipRecord& Record, const QString& FullName) {
  auto item = std::make_unique<TFileItem>();
  item->FullName = FullName;
  item->DateTime = DosTimeToDateTime(Record.DosDateTime);
  item->Size = Record.Size;
  item->PackedSize = Record.PackedSize;
  item->CRC = Record.Crc;
  item->HandlerWord = Record.Method;
  // Flags go into the upper 32 bits, the DOS date and time into the lower; ZipEntryCheck takes
  // them apart again. Flags 0x0801 with 0x5A216C00 make 0x08015A216C00.
  item->HandlerValue1 = int64_t(Record.Flags) << 32 | Record.DosDateTime;
  item->HandlerValue2 = Record.HeaderOffset;
  item->Encrypted = Record.Flags & kFlagEncrypted;
  item->ZipCryptoHeader = item->Encrypted;
  item->Ratio = PackedPercent(Record.PackedSize, Record.Size);
  if (FullName.endsWith(QLatin1Char('\\'))) {
    item->Attributes = faDirectory;
    item->Path = FullName;
  } else {
    item->Attributes = faArchive;
    const qsizetype cut = std::max(FullName.lastIndexOf(QLatin1Char('\\')), FullName.lastIndexOf(QLatin1Char(':'))) + 1;
    item->Path = FullName.left(cut);
    item->Name = FullName.mid(cut);
  }
  return item;
}

}  // namespace

bool FindZipSignature(QIODevice& Stream) {
  const QByteArray start = ReadAt(Stream, 0, 4);
  if (start.size() == 4 && U32(start, 0) == kLocalHeaderSig) return true;
  if (!start.startsWith("MZ") && !start.startsWith("\x7F" "ELF")) return false;
  return FirstLocalHeader(Stream) >= 0;
}

bool IsRecoverableZip(const QString& FileName) {
  QFile file(FileName);
  return file.open(QIODevice::ReadOnly) && FindZipSignature(file);
}

bool HasZipDirectory(const QString& FileName) {
  QFile file(FileName);
  return file.open(QIODevice::ReadOnly) && ReadCentralDirectory(file).has_value();
}

bool SeekLocalHeader(QIODevice& Stream, TFileItem& Entry) {
  const QByteArray fixed = ReadAt(Stream, Entry.HandlerValue2, kLocalHeaderSize);
  if (fixed.size() < kLocalHeaderSize || U32(fixed, 0) != kLocalHeaderSig) return false;
  // Taken from the local header because its extra field may differ in length from the one in the
  // central directory.
  Entry.HandlerWord2 = U16(fixed, 28);
  // Stops at the extra field, which the entry procedures skip by HandlerWord2: a header at 1000
  // with a 5-byte name and 28 extra bytes leaves the stream at 1035, with the data at 1063.
  return Stream.seek(Entry.HandlerValue2 + kLocalHeaderSize + U16(fixed, 26));
}

TEntryCheck ZipEntryCheck(const TFileItem& Entry) {
  return {Entry.CRC, uint16_t(uint64_t(Entry.HandlerValue1) >> 32), uint16_t(Entry.HandlerValue1 & 0xFFFF)};
}

// ---------------------------------------------------------------------------
// Lister

const TExtracterClass* TRecoveryZipLister::ExtracterClass() { return ExtracterClassOf<TZipExtracter>(); }

uint8_t TRecoveryZipLister::List() {
  QFile file(ArchiveFile);
  if (!file.open(QIODevice::ReadOnly)) return lrCannotOpen;
  if (FileList) FileList->Clear();
  if (Names) Names->clear();
  if (Progress) {
    Progress->SetPosition(0);
    Progress->SetMax(file.size());
    Progress->SetVisible(true);
    ProcessMessages();
  }
  std::optional<std::vector<TZipRecord>> records;
  try {
    records = ReadCentralDirectory(file);
    // No value covers a missing, damaged or miscounted directory. The walk then starts over from
    // the archive's beginning and returns a list in every case, if only an empty one, so records
    // can be dereferenced below.
    if (!records) {
      records = WalkLocalHeaders(file, [this](qint64 position) {
        if (!Progress) return;
        Progress->SetPosition(position);
        ProcessMessages();
      });
    }
  } catch (const std::exception&) {
    if (Progress) Progress->SetVisible(false);
    return lrUnsupported;
  }
  for (const TZipRecord& record : *records) {
    const QString fullName = NameOf(record);
    if (fullName.isEmpty()) continue;
    if (Names) {
      Names->append(fullName);
    } else if (FileList) {
      CheckSetupFile(fullName);
      FileList->Add(ItemOf(record, fullName));
    }
  }
  if (Progress) Progress->SetVisible(false);
  return lrListed;
}

// ---------------------------------------------------------------------------
// Extracter

namespace {

using TEntryProcedure = uint8_t (*)(QIODevice&, const QString&, const TFileItem&, const TEntryCheck&, bool&, bool,
                                    TProgress*, TProgress*);

// A null result makes Extract answer ecUnsupportedMethod for that entry alone; the run goes on.
TEntryProcedure ProcedureOf(uint16_t Method) {
  switch (Method) {
    case 0: return StoredEntryToFile;
    case 8: return InflateEntryToFile;
    case 12: return BZip2EntryToFile;
    default: return nullptr;  // Deflate64 (9) and the rest are the engine's
  }
}

}  // namespace

bool TZipExtracter::Extract(bool TestOnly) {
  TProgressWindow* window = ProgressWindow();
  if (!TestOnly) window->SetFileName(ArchiveFile);
  window->Start(TestOnly ? pmTest : pmExtract, QString());
  const TAbortBinding binding(window, [this](TProgressWindow*) { Abort(); });
  window->Show();
  const auto finish = [window](bool Result) {
    window->Finish();
    return Result;
  };

  TFileList* list = nullptr;
  std::unique_ptr<TFileList> built;
  GetFileList(list, built, *ListerClassOf<TRecoveryZipLister>());
  if (!list || list->Count() == 0 || Selection.Count() == 0) return finish(false);
  window->AllProgress().SetPosition(0);
  window->AllProgress().SetMax(SelectedSize(*list));

  Aborted = false;
  QFile archive(ArchiveFile);
  if (!archive.open(QIODevice::ReadOnly)) {
    // The window is finished before the throw, which bypasses the other exits.
    finish(false);
    throw EFOpenError(ArchiveFile, archive.errorString());
  }
  if (!TestOnly) QDir().mkpath(DestPath);
  if (!Password.isEmpty()) PasswordList().Add(Password);
  const bool useMapping = archive.size() <= MaxMappedSize;

  int32_t failures = 0;
  for (int32_t i = 0; i < Selection.Count(); ++i) {
    TFileItem& entry = *list->Items(Selection.Items(i));
    // A folder is made only when folders are kept; otherwise it names nothing.
    const bool nothingToName = TestOnly || ((entry.Attributes & faDirectory) && !KeepFolders);
    // Three cases: no value means the name was refused, an empty name means nothing is written,
    // which the entry procedures take as a test, and any other is the output path.
    const std::optional<QString> outName = nothingToName ? std::optional<QString>(QString()) : GetOutputFileName(entry);
    window->FileProgress().SetPosition(0);
    window->FileProgress().SetMax(entry.Size);
    window->Message().SetCaption(outName ? QFileInfo(*outName).fileName() : entry.Name);
    uint8_t code = ecDone;
    if (!outName) {
      code = ecCannotCreate;  // refused and reported by GetOutputFileName
    } else if (entry.Attributes & faDirectory) {
      if (!TestOnly && KeepFolders && !QDir().mkpath(*outName)) code = ecCannotCreate;
    } else if (!SeekLocalHeader(archive, entry)) {
      code = ecNoLocalHeader;
    } else if (const TEntryProcedure procedure = ProcedureOf(entry.HandlerWord)) {
      // Aborted is passed as the cancel flag, so cancelling the password question inside a
      // procedure ends the whole run at the check below.
      code = procedure(archive, *outName, entry, ZipEntryCheck(entry), Aborted, useMapping, &window->FileProgress(),
                       &window->AllProgress());
    } else {
      code = ecUnsupportedMethod;
    }
    const QString shown = entry.Name.isEmpty() ? entry.FullName : entry.Name;
    if (code == ecDiskFull) {
      // Said once: every later entry would fail the same way, so the run ends.
      AddErrorLine(NamedErrorLine(shown, QString::fromUtf8(MessageText(E_DISK_FULL))));
      return finish(false);
    }
    if (outName && code >= ecDataError) ReportError(code, shown);
    if (code != ecDone) ++failures;
    ProcessMessages();
    if (Aborted) return finish(false);
    if (code == ecDone && !TestOnly && !(entry.Attributes & faDirectory)) SetFileInfo(entry, *outName);
  }
  // One success is enough: with 3 selected, 2 failures give true and 3 give false.
  return finish(failures < Selection.Count());
}
