// TZipBase and TZip write ZIP and JAR archives through the update engine:
// the old archive's directory, the local header of each new entry with its
// sizes, CRC, method and flags patched in after the data, unchanged and
// renamed entries copied from the old archive, the central directory and the
// end record. They also edit the archive comment and the entries' comments
// without recompressing anything.
//
// Names and comments go in as UTF-8: a name the legacy code page (CP949) can
// hold is stored in it, with the Info-ZIP Unicode path block (0x7075) giving
// its UTF-8 form to the tools that do not read that code page; any other name
// is stored as UTF-8 with flag bit 11. A Unicode path block always belongs to
// the name stored beside it: renaming replaces it, and one left stale by
// another tool is dropped. New entries record a Unix host and each file's
// mode, so that executables stay executable.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseCompress.h"
#include "Exe/Archive/Engine/dozDeflateAhead.h"
#include "Exe/Archive/Engine/dozFileIo.h"
#include "Exe/Archive/Engine/dozZipLayout.h"

class TDiskSpanObj;

class TZipBase : public TCompressClass {
  friend class TDiskSpanObj;

 public:
  TZipBase();

  void SetArcType(TArcType value) override;
  // Store, deflate, bzip2 or PPMd; any other method leaves it unchanged.
  void SetCompressMethod(TCompressMethod value) override;

  bool EncryptHeaders = false;
  int32_t LeaveSpaceOnFirstDisk = 0;
  // The volume (from 0) being written while the archive is spanned.
  int32_t DiskNumber = 0;
  TSeedKeys SeedDataKeys{TKeySetKind::Data};
  TSeedKeys SeedHeaderKeys{TKeySetKind::Header};
  TOnFileExists OnDiskSpanFileExists;

  // The archive comment buffer (bytes as stored).
  TMainCommentStream Comment;
  std::string ArchiveComment();
  // False, reported, for bytes that do not fit the format: the buffer keeps
  // what it had. The report counts a Hangul syllable as the bytes hold it:
  // three bytes when they are UTF-8, two in the Korean code page.
  bool SetArchiveComment(const std::string& bytes, bool utf8 = false);

  // ---- comment editing -------------------------------------------------------
  // Answers the number of entries (0 for a non-ZIP file or one that cannot be
  // opened, both reported).
  int32_t OpenForComments();
  // Whether the last OpenForComments read the archive (an empty one answers 0
  // entries too).
  bool OpenedForComments() const { return FOldArchive != nullptr; }
  void GetFileComment(int32_t index, std::string& name, uint16_t& commentLength, std::string& comment);
  // An index outside the directory changes nothing. False, reported as
  // SetArchiveComment reports it, for a comment that does not fit the format:
  // the entry keeps its comment.
  bool SetFileComment(int32_t index, const std::string& comment, bool utf8 = false);
  // Whether the entry's name is marked as UTF-8 (flag bit 11); false for an
  // index outside the directory.
  bool EntryMarkedUtf8(int32_t index) const;
  bool CommentsChanged() const { return HeaderList.ListChanged || Comment.Modified; }
  // With Commit and a change, the archive gets the new directory or comment
  // through a complete new file that then replaces it; the old archive is
  // never cut in place. False when a change could not be written.
  bool CloseComments(bool commit);

 protected:
  int32_t GetHeadSize() const override { return kZipCentralHeaderSize; }
  bool ReadArchiveHeaders(TStream32& archive) override;
  void PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) override;
  TEntryFileInfo GetFileInfo(int32_t index) override;
  void CopyOldEntry(int32_t index) override;
  void CopyRenamedEntry(int32_t index) override;
  bool CompressEntry(int32_t index) override;
  void WriteEmptyArchive(TStream32& stream) override;
  bool WriteCentralDirectory() override;
  void ReportEntries() override;
  void PrepareTempArchive() override;

 private:
  struct TStoredName {
    std::string Bytes;
    bool Utf8 = false;
    std::string UnicodePath;  // the 0x7075 block of a name in the legacy code page
  };
  struct TEntryData;

  // The stored form of a name; without a Unicode path block under encrypted
  // headers, whose names must not show in the clear.
  TStoredName EncodeName(const std::string& name, bool folder, bool encryptedHeader) const;
  bool IsFolderEntry(int32_t index) const;
  // Every entry of the directory read points at a local header (in a set of
  // volumes, every entry of the last volume, the file read).
  bool LocalHeadersLieWhereTheDirectorySays(TStream32& archive);
  // The disk of the old archive's end record when the archive is the last
  // volume of a set whose directory and plain end record lie in it.
  std::optional<uint16_t> LastVolumeDisk() const;
  // The disk the end records being written lie on: the last volume's while
  // its comments are edited, else 0.
  uint16_t CommentedVolumeDisk() const;
  TZipCentralHeader CentralOf(int32_t index) const;
  void SetCentral(int32_t index, const TZipCentralHeader& header);
  // The old entry's bytes (local header to the end of its data, with a data
  // descriptor when it has one) and its local header.
  int64_t GetEntrySize(int32_t index, TZipLocalHeader& local);
  void SetLocalExtra(TEntryData& entry, int64_t packed);
  void WriteLocalHeader(const TZipLocalHeader& header, const std::string& name, const std::vector<uint8_t>& extra,
                        bool encryptedHeader);
  bool WriteEntryData(TEntryData& entry, TStream32* source);
  int64_t StoreData(TEntryData& entry, TStream32& source);
  int64_t DeflateData(TEntryData& entry, TStream32& source);
  // The entry's data packed ahead on another core, when it was and source is
  // still the file as it was packed; starts packing the files after it.
  std::optional<TDeflateAhead::TPacked> TakePackedAhead(const TEntryData& entry, TStream32& source);
  // Offers the files of the run from index on to the packers ahead, as far
  // as they take them.
  void PackAheadFrom(int32_t index);
  bool PacksAhead(int32_t index) const;
  int64_t PPMdData(TEntryData& entry, TStream32& source);
  int64_t BZip2Data(TEntryData& entry, TStream32& source, int blockSize);
  uint32_t SourceCrc(TStream32& source, int64_t size);
  // Takes crc, that of the data as written, as the entry's CRC. An encrypted
  // entry's CRC was read before its data, for its encryption header: data
  // that differs was changed while it was added and would fail every
  // reader's check, so the file is taken as one that could not be read
  // (EReadError).
  static void TakeDataCrc(TEntryData& entry, uint32_t crc);
  void ReportEntryProgress(int64_t done, int64_t size);
  void WriteCentralRecord(int32_t index, TStream32& target, int64_t& directorySize);
  void WriteEndRecord(TStream32& target, int64_t entries, int64_t directorySize, int64_t directoryOffset);
  bool ReadCentralEntry(TStream32& archive, int64_t& position, int64_t displacement);
  // Copies the bytes in front of the old archive's first entry to the new one.
  void CopyDataInFront(TStream32& archive);
  bool RebuildWithComments();

  // Raw stored names of the entries read from the old archive (by index).
  std::deque<std::string> FRawNames;
  int64_t FDirectoryPos = 0;       // where the old directory starts
  int64_t FEndRecordPos = 0;       // where the old end record starts
  bool FProcessedEntries = false;  // the run wrote or copied an entry
  bool FEditingComments = false;   // the directory is rewritten for new comments only
  // Set while the comments of a set's last volume are edited: its disk.
  std::optional<uint16_t> FCommentedVolumeDisk;
  int32_t FLeftOut = 0;
  // The deflate memory every new entry of the run reuses.
  TDeflateWorkspace FDeflateWork;
  // The files of the run packed ahead, side by side; made at the first
  // deflated entry, dropped at the end of the run.
  std::unique_ptr<TDeflateAhead> FAhead;
  int32_t FAheadNext = 0;  // the first index not yet offered to FAhead
};

class TZip : public TZipBase {};

// Writes a finished temporary ZIP archive across removable disks: entry by
// entry onto volumes of the archive's name, a new disk whenever one is full,
// the directory and the end record on the last volume; each disk is labelled
// "PKBACK# " and its volume number. The volumes are the result: the temporary
// archive never replaces the archive.
class TDiskSpanObj {
 public:
  TDiskSpanObj(TZipBase& writer, TStream32& source);
  // True when the directory and the end record were written.
  bool SpanArchive();
  // Spanning is on for a removable drive that holds a diskette, or no disk yet.
  static bool TargetIsSpannedDrive(const std::string& archive);

 private:
  bool MakeDiskReady();
  bool NextDisk();
  bool AcceptDisk(TDiskManager& disks);
  bool RemoveOldVolume(TDiskManager& disks);
  bool ClearDisk(TDiskManager& disks);
  // The copy and write rules: as much as fits on this volume, then the next.
  bool CopyFromSource(int64_t count);
  bool WriteBytes(const uint8_t* data, int64_t count);

  TZipBase& FWriter;
  TStream32& FSource;
  std::unique_ptr<TFileStream32> FVolume;
  int32_t FVolumeNumber = 1;
  uint32_t FLastSerial = 0;
  int64_t FRequired = 0;
  int64_t FFree = 0;
};
