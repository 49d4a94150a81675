// The GZIP writer.
#include "Exe/Archive/Engine/dozGZip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozChunkedDeflate.h"
#include "Exe/Archive/Engine/dozTar.h"
#include "Platform/FileSystem.h"

namespace {

constexpr int32_t kPiece = 65536;
constexpr uint8_t kFlagName = 0x08;
// Values for the header's extra-flags byte. WriteMember picks between them by whether the file is
// empty, not by the deflate level.
constexpr uint8_t kExtraFlagsNormal = 2;
constexpr uint8_t kExtraFlagsEmpty = 4;
constexpr int32_t kDeleteFailed = 25180;
constexpr uint16_t kMethodDeflated = 8;

// Shifts give little-endian order on any host: 0x12345678 is stored as 78 56 34 12.
void PutLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

TGZip::TGZip() {
  FDefaultExt = FOwnDefaultExt = ".gz";
  FCompressMethod = cmDeflate;
  FArcType = atGZip;
  ConfirmOverwrites = true;
}

// The archive name is used just when a single file was found; with several, each output is named
// after its source in the target folder. Under exNone the extension changes if the output would be
// the source itself, so a.txt becomes a.gz. exUnderScore turns a.txt into a.tx_.
std::string TGZip::OutputNameFor(const TFound& file, const std::string& folder, size_t found) const {
  std::string output = found == 1 && !FArchiveFile.empty() ? FArchiveFile : folder + file.Data.Name;
  switch (Extension) {
    case exNone:
      if (output == file.Path) output = ChangeExt(output, FDefaultExt);
      break;
    case exAppendGZ: output = WithExtension(output, FDefaultExt); break;
    case exUnderScore:
      if (!output.empty()) output.back() = '_';
      break;
  }
  return output;
}

// Two separate answers: a false result ends the whole run in Compress, while skip with a true
// result passes over this file and goes on.
bool TGZip::MayWrite(const std::string& output, const TFound& file, bool& skip) {
  skip = false;
  if (!ConfirmOverwrites || !FileExists(output)) {
    OverwriteMode = omOverwrite;
    return true;
  }
  if (!OnFileExists) {
    DoError(output, "OnFileExists", "", E_EVENT_NOT_ASSIGNED);
    return false;
  }
  // The handler answers through OverwriteMode, and any value but omOverwrite means skip.
  OnFileExists(*this, output, DosTimeToDateTime(file.Data.DosDateTime), OverwriteMode);
  if (OverwriteMode != omOverwrite) {
    skip = true;
    return !GetCancel();
  }
  if (::access(output.c_str(), W_OK) == 0) return true;
  // Without a handler the answer for a write-protected output stays no, which stops the run.
  bool writeToFile = false;
  if (OnNonWriteableArchive) OnNonWriteableArchive(*this, output, writeToFile);
  return writeToFile;
}

// Returns the number of members written. The early exits come before OnActivate, so they raise no
// OnDeactivate; once past it, a stop or cancel in the file loop still reaches the closing steps.
int32_t TGZip::Compress() {
  if ((FArchiveFile.empty() && DefaultDir.empty()) || FFileSpec.empty()) return 0;
  if (Switch == swDelete) {
    DoError(FArchiveFile, "", "", E_UNSUPPORTED_ARCHIVE);
    return 0;
  }
  if (Switch == swRead) return 0;
  std::string folder = ExtractPath(FArchiveFile);
  if (folder.empty()) folder = DefaultDir;
  if (folder.empty()) folder = GetCurrentDir();
  folder = AppendSlash(folder);
  ForceDirs(folder);
  if (!CheckProtectedDir(folder)) return 0;
  folder = AppendSlash(folder);
  *CancelFlag = false;
  if (OnActivate) OnActivate(*this);
  if (OnElapsedTime) ZipTimer.Start();
  // Put back at the end, so a change made to ConfirmOverwrites while files are handled lasts for
  // this run alone.
  const bool confirm = ConfirmOverwrites;

  std::vector<TFound> files;
  // Collects one found file for either source of names. Sizes are summed here because the overall
  // progress needs the total before the first byte is packed.
  const auto take = [&](const std::string& dir, const TFindData& found) {
    if (found.IsFolder()) return false;
    files.push_back({dir + found.Name, MakeStoredName(dir + found.Name), found});
    MaxFileDate = std::max(MaxFileDate, found.DosDateTime);
    TotalBytes += found.Size;
    return true;
  };
  if (UseFileScan) {
    TdozFileScan scan;
    scan.SetFileSpec(FFileSpec);
    scan.Attributes = Attributes;
    scan.AttributesEx = AttributesEx;
    // Shuts folders out as entries; subfolders are still searched, since the scan decides on
    // descending apart from these filters.
    scan.AttributesEx.Include(fsDirectory);
    scan.RecurseDirs = RecurseDirs;
    // Sharing the flag lets a cancel of this component stop the scan as well.
    scan.CancelFlag = CancelFlag;
    scan.OnRootDirChange = [this](TdozFileScan&, const std::string& dir) { SetRootDir(dir); };
    scan.OnUnreadableDir = [this](TdozFileScan&, const std::string& dir) { ReportUnreadableFolder(dir); };
    scan.FileCallback = [&](const std::string& dir, void*, const TFindData& found) { return take(dir, found); };
    scan.Scan();
  } else {
    // The files named, and no other: a scan would read each name as a
    // pattern ("[1]" a set of letters) without regard to letter case, and
    // take the user's "Backup.TAR" for the "Backup.tar" just written.
    TakeListedFiles(take);
  }
  // Has to follow the collecting, when TotalBytes is complete. WriteMember counts it down across
  // all files.
  BytesRemaining = TotalBytes;

  int32_t written = 0;
  for (size_t i = 0; i < files.size() && !GetCancel(); ++i) {
    PumpMessages();
    const TFound& file = files[i];
    bool extract = true;
    if (OnBegin) OnBegin(*this, file.Path, static_cast<int32_t>(i + 1), extract);
    // A file declined in OnBegin gets no OnEnd.
    if (!extract) continue;
    const std::string output = OutputNameFor(file, folder, files.size());
    bool skip = false;
    if (!MayWrite(output, file, skip)) break;
    if (!skip && CompressFile(file, output)) ++written;
    if (OnEnd) OnEnd(*this, output, skip || FileExists(output));
  }
  if (OnElapsedTime) {
    ZipTimer.Stop();
    OnElapsedTime(*this, ZipTimer.ElapsedSeconds);
  }
  ConfirmOverwrites = confirm;
  if (OnDeactivate) OnDeactivate(*this);
  return written;
}

// Packs into a temporary file in the output's own folder and renames it into place once complete,
// so a failure or cancel while packing leaves an existing output untouched. False means nothing
// was placed.
bool TGZip::CompressFile(const TFound& file, const std::string& output) {
  TFileStream32 source(file.Path, fmOpenRead | fmShareDenyWrite);
  if (source.Handle() < 0) {
    DoError(file.Path, "", "", E_CANNOT_OPEN);
    return false;
  }
  // A member made new never replaces a file that took its name meanwhile.
  const bool outputIsNew = !FileExists(output);
  std::string tempName;
  // This handle serves to set the access mode before any data is written; the stream below reopens
  // the file by name.
  const int handle = CreateRewriteFileFor(output, ExtractPath(output), tempName);
  if (handle < 0) {
    DoError(output, "", "", E_CANNOT_OPEN);
    return false;
  }
  ::fchmod(handle, ModeForReplacement(output));
  ::close(handle);
  const uint32_t unixTime = DateTimeToUnixTime(DosTimeToDateTime(DateForAttribute(file.Data.DosDateTime)));
  bool ok = false;
  // The target stream lives inside this block, so it is closed before the file time is set and the
  // rename is made.
  try {
    TFileStream32 target(tempName, fmOpenWrite);
    ok = target.Handle() >= 0 &&
         WriteMember(source, target, TarStoredName(file.StoredName, false), unixTime, source.Size());
  } catch (const EStreamError& failure) {
    DoError(output, failure.what(), "", WriteFailureCode(failure.Errno()));
    ok = false;
  }
  // Stamped on the temporary file, as the rename carries the time along. It is the same value as
  // in the member's header.
  if (ok) Platform::SetFileTimeByName(tempName, static_cast<std::time_t>(unixTime));
  // The old output is removed with undo only now that its replacement is complete.
  if (ok && !outputIsNew && FileExists(output) && DeleteOptions == doAllowUndo) EraseFile(output, 1);
  const bool placed = ok && Platform::RenameIntoPlace(tempName, output, !outputIsNew) == 0;
  if (!placed) {
    // Saved at once because unlink may change errno. It matters just when packing succeeded and
    // the rename failed; EEXIST then means the name was taken in the meantime.
    const int error = errno;
    ::unlink(tempName.c_str());
    if (ok) DoError(output, "", "", error == EEXIST ? E_SAME_FILE_NAME : E_WRITE_ERROR);
    return false;
  }
  // The source is erased after the member is in place. If that fails, the error is reported but
  // the member still counts as written.
  if (Switch == swMove && !EraseFile(file.Path, DeleteOptions == doAllowUndo ? 1 : 0))
    DoError(file.Path, "", "", kDeleteFailed);
  ReportMember(file, output);
  return true;
}

// The member just written, in the current-entry fields, for OnRead.
void TGZip::ReportMember(const TFound& file, const std::string& output) {
  if (!OnRead) return;
  CurrentFileName = file.StoredName;
  EntryUnpackedSize = file.Data.Size;
  struct stat info {};
  // Size of the whole output, header and trailer included.
  EntryPackedSize = ::stat(output.c_str(), &info) == 0 ? info.st_size : 0;
  // A small file can grow when packed. Clamping before the cast matters: a saving of -20 would
  // otherwise wrap to 236.
  EntryRatio = static_cast<uint8_t>(std::clamp(SavedPercent(EntryUnpackedSize, EntryPackedSize), 0, 100));
  // Left there by WriteMember, so this must run before another member is packed.
  EntryCRC = EngineContext().Crc.Crc32;
  EntryDate = DosTimeToDateTime(DateForAttribute(file.Data.DosDateTime));
  EntryMethod = kMethodDeflated;
  EntryMethodName = MethodName(kMethodDeflated, 0);
  OnRead(*this, 0, 1);
}

// Writes header, stored name, deflate data and trailer in that order. Returns false on cancel,
// leaving an incomplete member for CompressFile to discard. Just size bytes are read, so data
// appended to the source meanwhile is not included.
bool TGZip::WriteMember(TStream32& source, TStream32& target, const std::string& storedName, uint32_t unixTime,
                        int64_t size) {
  // Signature 1F 8B, method 8, the flag for a stored name, four bytes of time, extra flags and a
  // zero system byte.
  uint8_t header[10] = {0x1F, 0x8B, 8, kFlagName, 0, 0, 0, 0, 0, 0};
  PutLe32(header + 4, unixTime);
  header[8] = size == 0 ? kExtraFlagsEmpty : kExtraFlagsNormal;
  target.WriteBuffer(header, sizeof header);
  // The extra byte is the terminating zero by which a reader finds the end of the name: "a.txt"
  // takes 6 bytes.
  target.WriteBuffer(storedName.c_str(), static_cast<int32_t>(storedName.size() + 1));
  // CRC-32 starts with all bits set and is inverted at the end, so an empty file gives 0.
  uint32_t crc = 0xFFFFFFFFu;
  {
    // Even an empty file gets its one empty final block (03 00). A member of
    // any size is packed on every core in bounded memory.
    TChunkedDeflater deflater(DeflateLevel(DeflateType), [&target](const uint8_t* data, size_t length) {
      target.WriteBuffer(data, static_cast<int32_t>(length));
    });
    std::vector<uint8_t> buffer(kPiece);
    int64_t done = 0;
    while (done < size) {
      if (GetCancel()) return false;
      // A size of 150000 is read as 65536, 65536 and 18928 bytes.
      const auto piece = static_cast<int32_t>(std::min<int64_t>(kPiece, size - done));
      source.ReadBuffer(buffer.data(), piece);
      crc = UpdateCrc32(crc, buffer.data(), static_cast<size_t>(piece));
      deflater.Write(buffer.data(), static_cast<size_t>(piece));
      done += piece;
      BytesRemaining -= piece;
      PumpMessages();
      if (OnProgress) OnProgress(*this, Percent(size, done), Percent(TotalBytes, TotalBytes - BytesRemaining));
    }
    // Must come before the trailer, as it ends the deflate data that the trailer follows.
    deflater.Finish();
  }
  uint8_t trailer[8];
  EngineContext().Crc.Crc32 = ~crc;
  PutLe32(trailer, ~crc);
  // The format keeps the size modulo 2^32, so 5 GiB is stored as 0x40000000.
  PutLe32(trailer + 4, static_cast<uint32_t>(size));
  target.WriteBuffer(trailer, sizeof trailer);
  return true;
}
