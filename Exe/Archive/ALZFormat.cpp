#include "Exe/Archive/ALZFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "Platform/CodePage.h"

namespace {

constexpr std::array<char, 8> kArchiveHeader = {'A', 'L', 'Z', 0x01, 0x0A, 0x00, 0x00, 0x00};
// Record signatures in the order of TALZRecord.
constexpr std::array<std::array<char, 4>, 3> kRecordSignatures = {{
    {'B', 'L', 'Z', 0x01},
    {'C', 'L', 'Z', 0x01},
    {'E', 'L', 'Z', 0x01},
}};
constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();
// Data bytes a volume after the first holds besides its header and trailer.
constexpr int64_t kVolumeOverhead = kALZVolumeHeaderSize + kALZVolumeTrailerSize;

// Reads exactly Count bytes into Bytes.
bool ReadExactly(TALZInput& Input, int64_t Count, std::string& Bytes) {
  Bytes.resize(size_t(Count));
  return Input.Read(Bytes.data(), Count) == Count;
}

uint64_t LittleEndianField(const std::string& Bytes, size_t At, int Width) {
  uint64_t value = 0;
  for (int i = Width - 1; i >= 0; --i) value = value << 8 | uint8_t(Bytes[At + size_t(i)]);
  return value;
}

std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return Text;
}

std::string Upper(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return Text;
}

constexpr uint8_t kFolderAttribute = 0x10;

// Reads a file header record after its signature; the input is left after
// the entry's data. Nameless tells of a file entry stored without a name.
bool ReadALZFileHeader(TALZInput& Input, TALZFileHeader& Header, bool& Nameless) {
  Header.HeaderPosition = Input.Position();
  std::string fixed;
  if (!ReadExactly(Input, 9, fixed)) return false;
  const auto nameLength = uint16_t(LittleEndianField(fixed, 0, 2));
  Header.Attributes = uint8_t(fixed[2]);
  Header.DosDateTime = uint32_t(LittleEndianField(fixed, 3, 4));
  const auto flags = uint16_t(LittleEndianField(fixed, 7, 2));
  Header.Encrypted = flags & 1;
  const int width = flags >> 4;

  uint64_t packed = 0;
  uint64_t size = 0;
  std::string fields;
  if (width > 0) {
    if (!ReadExactly(Input, 6, fields)) return false;
    Header.Method = uint16_t(LittleEndianField(fields, 0, 2));
    Header.Crc = uint32_t(LittleEndianField(fields, 2, 4));
  }
  if (width == 1 || width == 2 || width == 4 || width == 8) {
    if (!ReadExactly(Input, 2 * width, fields)) return false;
    packed = LittleEndianField(fields, 0, width);
    size = LittleEndianField(fields, size_t(width), width);
  } else if (width != 0) {
    packed = size = 4;
  }
  std::string rawName;
  if (!ReadExactly(Input, nameLength, rawName)) return false;

  // Sizes come from the file: they must leave room for the arithmetic below.
  Header.DataPosition = Input.Position();
  const int64_t header = Header.Encrypted ? kALZEncryptionHeaderSize : 0;
  if (size > uint64_t(kMaxInt64) || packed > uint64_t(kMaxInt64 - header - Header.DataPosition)) return false;
  Header.Size = int64_t(size);
  Header.PackedSize = int64_t(packed) + header;
  if (!Input.Seek(Header.DataPosition + Header.PackedSize)) return false;

  // The name ends at its first NUL byte, as a C string does: the bytes after
  // it name nothing, and a NUL could not stand in a local file name.
  rawName.resize(std::min(rawName.find('\0'), rawName.size()));
  Nameless = rawName.empty() && (Header.Attributes & kFolderAttribute) == 0;
  Header.FullName = DecodeALZText(rawName);
  std::replace(Header.FullName.begin(), Header.FullName.end(), '/', '\\');
  if (!Header.FullName.empty() && Header.FullName.front() == '\\') Header.FullName.erase(0, 1);
  return true;
}

bool ReadALZComment(TALZInput& Input, TALZComment& Comment) {
  std::string fixed;
  if (!ReadExactly(Input, 6, fixed)) return false;
  Comment.Index = int32_t(uint32_t(LittleEndianField(fixed, 0, 4)));
  return ReadExactly(Input, int64_t(LittleEndianField(fixed, 4, 2)), Comment.Text);
}

// The current volume of a walk, read as the volumes of the set in a row: a
// read that reaches the end of a volume's data goes on at the start of the
// next volume's data when that volume is there, for a set is cut at any byte,
// through a record as well as through an entry's data. Positions are those
// of the current volume.
class TWalkVolume final : public TALZInput {
 public:
  std::string Name;
  std::unique_ptr<TALZFile> File;

  bool Open(const std::string& VolumeName) {
    Name = VolumeName;
    File = std::make_unique<TALZFile>(VolumeName);
    goesOn_ = ALZSetGoesOnAfter(Name);
    dataEnd_ = File->Size() - kALZVolumeTrailerSize;
    return File->IsOpen();
  }
  // Where the volume's bytes of the archive end: before its trailer when the
  // set goes on, else at its end.
  int64_t End() { return goesOn_ ? dataEnd_ : File->Size(); }
  // Where the volume's trailer would begin.
  int64_t DataEnd() const { return dataEnd_; }

  int64_t Read(char* Data, int64_t Count) override {
    int64_t done = 0;
    while (done < Count) {
      const int64_t here = File->Position();
      if (goesOn_ && here >= dataEnd_) {
        if (here > dataEnd_ || !Open(NextALZVolumeName(Name)) || !File->Seek(kALZVolumeHeaderSize))
          return done > 0 ? done : -1;
        continue;
      }
      const int64_t wanted = goesOn_ ? std::min(Count - done, dataEnd_ - here) : Count - done;
      const int64_t got = File->Read(Data + done, wanted);
      if (got < 0) return done > 0 ? done : -1;
      done += got;
      if (got < wanted) break;
    }
    return done;
  }
  bool Seek(int64_t Position) override { return File->Seek(Position); }
  int64_t Position() override { return File->Position(); }
  int64_t Size() override { return File->Size(); }

 private:
  bool goesOn_ = false;
  int64_t dataEnd_ = 0;
};

// Follows the data of the entry just read into the later volumes, asking
// about missing ones: nothing when the walk goes on where the data ends,
// otherwise how the walk ends.
std::optional<TALZWalkEnd> FollowALZVolumes(TWalkVolume& Volume, int64_t PackedSize, int64_t DataPosition,
                                            const TALZWalk& Walk) {
  const int64_t end = Volume.End();
  if (DataPosition <= end && PackedSize <= end - DataPosition) return std::nullopt;
  // Data that would start inside a volume's trailer makes no set; in a file
  // cut short it is only the data's start that is left, and the volume after
  // it is asked for as for data cut anywhere else.
  const bool startsInTrailer = DataPosition > Volume.DataEnd();
  int64_t overflow = PackedSize - (Volume.DataEnd() - DataPosition);
  while (overflow > 0) {
    const std::string next = NextALZVolumeName(Volume.Name);
    if (next.empty()) return TALZWalkEnd::Failed;
    while (ALZFileSize(next) < 0) {
      const TALZMissingVolume answer = Walk.OnMissingVolume ? Walk.OnMissingVolume(next) : TALZMissingVolume::Stop;
      if (answer == TALZMissingVolume::Ignore) return std::nullopt;  // the next read ends the walk
      if (answer == TALZMissingVolume::Stop) return TALZWalkEnd::Stopped;
    }
    if (startsInTrailer) return TALZWalkEnd::Failed;
    if (!Volume.Open(next)) return TALZWalkEnd::Failed;
    const int64_t capacity = Volume.File->Size() - kVolumeOverhead;
    if (capacity <= 0) return TALZWalkEnd::Failed;
    if (overflow <= capacity) {
      if (!Volume.File->Seek(kALZVolumeHeaderSize + overflow)) return TALZWalkEnd::Failed;
      return std::nullopt;
    }
    overflow -= capacity;
  }
  return std::nullopt;
}

}  // namespace

bool ALZSetGoesOnAfter(const std::string& Name) {
  const std::string next = NextALZVolumeName(Name);
  if (next.empty() || ALZFileSize(next) < 0) return false;
  TALZFile volume(Name);
  std::string tail;
  const int64_t size = volume.Size();
  return size < 4 || !volume.Seek(size - 4) || !ReadExactly(volume, 4, tail) || tail != std::string("CLZ\x02", 4);
}

// ---- files -------------------------------------------------------------------

TALZFile::TALZFile(const std::string& Path) : fd_(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)) {}

TALZFile::~TALZFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TALZFile::Read(char* Data, int64_t Count) {
  if (fd_ < 0 || Count < 0) return -1;
  int64_t done = 0;
  while (done < Count) {
    const ssize_t got = ::pread(fd_, Data + done, size_t(Count - done), off_t(position_ + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? done : -1;
    if (got == 0) break;
    done += got;
  }
  position_ += done;
  return done;
}

bool TALZFile::Seek(int64_t Position) {
  if (fd_ < 0 || Position < 0) return false;
  position_ = Position;
  return true;
}

int64_t TALZFile::Size() {
  struct stat status {};
  return fd_ >= 0 && ::fstat(fd_, &status) == 0 ? int64_t(status.st_size) : -1;
}

int64_t ALZFileSize(const std::string& Path) {
  struct stat status {};
  return ::stat(Path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? int64_t(status.st_size) : -1;
}

// ---- format ------------------------------------------------------------------

bool LocateALZSignature(TALZInput& Input) {
  if (!Input.Seek(0)) return false;
  std::string start;
  if (ReadExactly(Input, 3, start) && start == "ALZ") return Input.Seek(0);
  if (start != "MZP") return false;
  const int64_t size = Input.Size();
  std::string tail;
  if (size < 4 || !Input.Seek(size - 4) || !ReadExactly(Input, 4, tail)) return false;
  if (tail != std::string("CLZ\x02", 4) && tail != std::string("CLZ\x03", 4)) return false;
  std::string head(size_t(kALZSfxSearchSize), '\0');
  if (!Input.Seek(0)) return false;
  const int64_t got = Input.Read(head.data(), kALZSfxSearchSize);
  if (got <= 0) return false;
  head.resize(size_t(got));
  const size_t at = head.find("ALZ");
  return at != std::string::npos && Input.Seek(int64_t(at));
}

bool CheckALZArchiveHeader(TALZInput& Input) {
  std::string header;
  return ReadExactly(Input, int64_t(kArchiveHeader.size()), header) &&
         std::memcmp(header.data(), kArchiveHeader.data(), kArchiveHeader.size()) == 0;
}

TALZRecord ReadALZRecordSignature(TALZInput& Input) {
  std::string signature;
  char first = 0;
  if (Input.Read(&first, 1) != 1) return TALZRecord::FileEnd;
  if (!ReadExactly(Input, 3, signature)) return TALZRecord::Unknown;
  signature.insert(signature.begin(), first);
  for (size_t i = 0; i < kRecordSignatures.size(); ++i)
    if (std::memcmp(signature.data(), kRecordSignatures[i].data(), 4) == 0) return TALZRecord(i);
  return TALZRecord::Unknown;
}

std::string NextALZVolumeName(const std::string& Name) {
  const size_t dot = Name.rfind('.');
  const size_t slash = Name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 >= Name.size())
    return std::string();
  const std::string extension = Name.substr(dot + 1);
  const std::string lower = Lower(extension);
  const std::string kind = lower.substr(1, 2);
  std::string next;
  if (kind == "lz" || kind == "ip" || kind == "xe") {
    next = "a00";
  } else {
    const std::string& digits = kind;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::string();
    if (digits == "99") {
      next = std::string(1, char(lower[0] + 1)) + "00";
    } else {
      const int number = std::stoi(digits) + 1;
      next = std::string(1, lower[0]) + (number < 10 ? "0" : "") + std::to_string(number);
    }
  }
  // A set named in capitals goes on in capitals.
  if (extension == Upper(extension) && extension != lower) next = Upper(next);
  return Name.substr(0, dot + 1) + next;
}

std::string NamelessALZEntryName(const std::string& ArchivePath, int Number) {
  const size_t slash = ArchivePath.rfind('/');
  std::string name = slash == std::string::npos ? ArchivePath : ArchivePath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return Number > 1 ? name + " (" + std::to_string(Number) + ")" : name;
}

// Archivers write ALZ names and comments in the Korean code page only, and many
// Korean names are valid UTF-8 byte for byte as well ("책" is C3 A5, "å"):
// they are never taken for UTF-8.
std::string DecodeALZText(const std::string& Raw) { return Platform::DecodeStoredText(Raw, {}); }

std::vector<TALZSegment> ALZEntrySegments(const std::string& Volume, int64_t DataPosition, int64_t PackedSize,
                                          std::string& MissingVolume) {
  MissingVolume.clear();
  const int64_t size = ALZFileSize(Volume);
  if (size < 0) {
    MissingVolume = Volume;
    return {};
  }
  if (DataPosition < 0 || PackedSize < 0) return {};
  const int64_t dataEnd = size - kALZVolumeTrailerSize;
  const auto endsBefore = [&](int64_t end) { return DataPosition <= end && PackedSize <= end - DataPosition; };
  // Data that ends before a volume's trailer would begin lies in this volume
  // whether the set goes on or not: only an entry at the end asks.
  if (endsBefore(dataEnd) || (endsBefore(size) && !ALZSetGoesOnAfter(Volume)))
    return {{Volume, DataPosition, PackedSize}};
  if (DataPosition > dataEnd) return {};
  std::vector<TALZSegment> segments = {{Volume, DataPosition, dataEnd - DataPosition}};
  int64_t remaining = PackedSize - segments.front().Length;
  std::string name = Volume;
  while (remaining > 0) {
    name = NextALZVolumeName(name);
    if (name.empty()) return {};
    const int64_t volumeSize = ALZFileSize(name);
    if (volumeSize < 0) {
      MissingVolume = name;
      return {};
    }
    const int64_t capacity = volumeSize - kVolumeOverhead;
    if (capacity <= 0) return {};
    const int64_t length = std::min(remaining, capacity);
    segments.push_back({name, kALZVolumeHeaderSize, length});
    remaining -= length;
  }
  return segments;
}

// ---- the walk ----------------------------------------------------------------

TALZWalkEnd WalkALZArchive(const std::string& Path, const TALZWalk& Walk) {
  TWalkVolume volume;
  if (!volume.Open(Path) || !LocateALZSignature(*volume.File) || !CheckALZArchiveHeader(*volume.File))
    return TALZWalkEnd::Failed;
  int nameless = 0;
  for (;;) {
    switch (ReadALZRecordSignature(volume)) {
      case TALZRecord::FileHeader: {
        TALZFileHeader header;
        bool withoutName = false;
        if (!ReadALZFileHeader(volume, header, withoutName)) return TALZWalkEnd::DamagedRecord;
        header.Volume = volume.Name;  // where the data starts
        // Named after the archive's local file name, which is UTF-8 when it can be.
        if (withoutName)
          header.FullName = Platform::DecodeStoredText(NamelessALZEntryName(Path, ++nameless), {.preferValidUtf8 = true});
        if (Walk.OnFileHeader) Walk.OnFileHeader(header);
        if (const auto end = FollowALZVolumes(volume, header.PackedSize, header.DataPosition, Walk)) return *end;
        break;
      }
      case TALZRecord::Comment: {
        TALZComment comment;
        if (!ReadALZComment(volume, comment)) return TALZWalkEnd::DamagedRecord;
        if (Walk.OnComment) Walk.OnComment(comment);
        break;
      }
      case TALZRecord::End:
        return TALZWalkEnd::EndRecord;
      case TALZRecord::Unknown:
        return TALZWalkEnd::UnknownRecord;
      case TALZRecord::FileEnd:
        return TALZWalkEnd::FileEnd;
    }
    if (Walk.OnRecord && !Walk.OnRecord()) return TALZWalkEnd::Stopped;
  }
}
