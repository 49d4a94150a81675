// The ALZ archive format without Qt: where the archive starts in a file or a
// self-extractor, its records, the volume names of a set, where an entry's
// packed bytes lie across volumes, and the walk over an archive's records.
// The ALZ handler lists archives with it; our EGG library, which reads the
// ALZ archives too large for the ALZ handler, lists and extracts with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Larger files starting "ALZ" are left to the EGG handler.
inline constexpr int64_t kALZSizeLimit = 1024000000;
// Every volume ends with a trailer of this size; every volume after the first
// begins with a header of this size. Neither is read.
inline constexpr int64_t kALZVolumeTrailerSize = 16;
inline constexpr int64_t kALZVolumeHeaderSize = 8;
// A self-extractor's archive starts within this many bytes.
inline constexpr int32_t kALZSfxSearchSize = 49999;
// An encrypted entry's data starts with the header of traditional ZIP
// encryption, which its stored packed size does not count.
inline constexpr int64_t kALZEncryptionHeaderSize = 12;

// The records of an ALZ file, by their signatures.
enum class TALZRecord { FileHeader = 0, End = 1, Comment = 2, Unknown = 3, FileEnd = 4 };

// Compression methods of entries.
enum : uint16_t { amStored = 0, amBlockStream = 1, amDeflate = 2 };

// What the reader reads from: bytes that can be read on from a position.
class TALZInput {
 public:
  virtual ~TALZInput() = default;
  // Up to Count bytes into Data: the number read, fewer at the end, -1 on an
  // error.
  virtual int64_t Read(char* Data, int64_t Count) = 0;
  virtual bool Seek(int64_t Position) = 0;
  virtual int64_t Position() = 0;
  virtual int64_t Size() = 0;
};

// A file opened for reading by its path.
class TALZFile final : public TALZInput {
 public:
  explicit TALZFile(const std::string& Path);
  ~TALZFile() override;
  TALZFile(const TALZFile&) = delete;
  TALZFile& operator=(const TALZFile&) = delete;
  bool IsOpen() const { return fd_ >= 0; }

  int64_t Read(char* Data, int64_t Count) override;
  bool Seek(int64_t Position) override;
  int64_t Position() override { return position_; }
  int64_t Size() override;

 private:
  int fd_ = -1;
  int64_t position_ = 0;
};

// The file's size, or -1 when it is not a file.
int64_t ALZFileSize(const std::string& Path);

// Leaves the input at the archive header and answers true for a file that
// starts "ALZ", or for a program starting "MZP" that ends with "CLZ" 0x02 or
// "CLZ" 0x03 and has "ALZ" within its first kALZSfxSearchSize bytes.
bool LocateALZSignature(TALZInput& Input);
// Reads the 8-byte archive header: "ALZ" 0x01 0x0A 0x00 0x00 0x00.
bool CheckALZArchiveHeader(TALZInput& Input);
// Reads a record signature: FileEnd when the file has no bytes left there,
// Unknown for a short read or a signature of no record.
TALZRecord ReadALZRecordSignature(TALZInput& Input);
// The volume after Name: x.alz, x.zip and x.exe are followed by x.a00; x.a09
// by x.a10; x.a99 by x.b00. Empty when the extension has no volume number.
std::string NextALZVolumeName(const std::string& Name);
// Whether the set goes on after the volume Name: the next volume is there
// and Name does not end as the last volume of a set does, with "CLZ" 0x02
// (a file of the next volume's name beside a whole archive is no part of
// it). A set runs on past the end of a volume's data, 16 bytes before its
// end, into the next volume.
bool ALZSetGoesOnAfter(const std::string& Name);
// The name a file entry stored without one takes, so that it is listed and
// can be extracted: the archive's file name without its extension, followed
// by " (2)", " (3)", ... from the second such entry (Number counts from 1).
std::string NamelessALZEntryName(const std::string& ArchivePath, int Number);
// Names and comments as stored, read in the Korean code page; bytes the code
// page cannot read are kept as they are. The answer is UTF-8.
std::string DecodeALZText(const std::string& Raw);

// A stretch of an entry's packed bytes inside one volume.
struct TALZSegment {
  std::string Volume;
  int64_t Offset = 0;
  int64_t Length = 0;
};

// Where the PackedSize bytes from DataPosition of Volume lie: within Volume
// when they end by its end and no volume follows it, or by 16 bytes before
// its end; otherwise up to 16 bytes before its end and then from offset 8 of
// each following volume, up to 16 bytes before that one's end. When a volume
// is missing, its name goes to MissingVolume and the answer is empty; a set
// that makes no sense (data starting in a trailer, a volume too short to
// hold data) answers empty with MissingVolume empty.
std::vector<TALZSegment> ALZEntrySegments(const std::string& Volume, int64_t DataPosition, int64_t PackedSize,
                                          std::string& MissingVolume);

// A file header record.
struct TALZFileHeader {
  std::string Volume;          // the volume where the data starts
  int64_t HeaderPosition = 0;  // just after the signature, in the volume that holds it
  int64_t DataPosition = 0;    // just after the name
  // Decoded up to the first NUL byte, "\" between folders, one leading "\"
  // removed; a name ending in "\" names a folder. A file stored without a
  // name is named after the archive (NamelessALZEntryName).
  std::string FullName;
  uint8_t Attributes = 0;  // DOS bits
  uint32_t DosDateTime = 0;
  bool Encrypted = false;
  uint16_t Method = amStored;
  uint32_t Crc = 0;
  int64_t PackedSize = 0;  // with the encryption header of an encrypted entry
  int64_t Size = 0;
};

// A comment record: the entry's index among the entries listed before it, or
// -1 for the archive's comment, and the text as stored.
struct TALZComment {
  int32_t Index = -1;
  std::string Text;
};

// What a walk does about a volume that is not there.
enum class TALZMissingVolume { Retry, Ignore, Stop };

// What a walk tells its caller, record by record. Empty members are skipped;
// an empty OnMissingVolume stops at a missing volume.
struct TALZWalk {
  std::function<void(const TALZFileHeader& Header)> OnFileHeader;
  std::function<void(const TALZComment& Comment)> OnComment;
  std::function<TALZMissingVolume(const std::string& Name)> OnMissingVolume;
  // After each file header or comment record; false stops the walk.
  std::function<bool()> OnRecord;
};

// How a walk ended: at the end record, at a record it does not know, at the
// end of the file before the end record (a file cut short, or a missing
// volume answered with Ignore), at a file header or comment record that
// cannot be read (cut short by the end of the file, or sizes that cannot
// be), when the archive or a volume makes no sense, or stopped (a missing
// volume, OnRecord).
enum class TALZWalkEnd { EndRecord, UnknownRecord, FileEnd, DamagedRecord, Failed, Stopped };

// Walks the archive at Path record by record, following records and entry
// data into the later volumes of a set. A missing volume answered with
// Ignore ends the walk at the records read so far.
TALZWalkEnd WalkALZArchive(const std::string& Path, const TALZWalk& Walk);
