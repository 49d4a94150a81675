/*
 * Maps sector numbers of a disc image to byte offsets and reads or copies the user data there. The
 * constructor probes for the layout, and the SectorMode, ImageLayout and ImageOffset it finds
 * drive the later offset calculations. position_ is the object's own read position: SeekSector
 * sets it together with CurrentSector, and ReadExact reads there and advances it. A caller seeks
 * first, then calls ReadSector_Data or CopyUserData, which both leave CurrentSector behind what
 * they read.
 */
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/FileSystem.h"

namespace {

constexpr char kStandardId[] = "CD001";
// Pieces that pass through a buffer here, and those the kernel copies: a
// kernel copy of a piece this large still takes only milliseconds, so
// progress and cancel stay prompt with one call for most files.
constexpr int64_t kCopyPiece = int64_t{1} << 20;
constexpr int64_t kKernelCopyPiece = int64_t{8} << 20;
constexpr int64_t kProbeOffsets[] = {0, kISOImageOffset};

}  // namespace

TISOFile::TISOFile(const std::string& imagePath) {
  struct stat st {};
  if (::stat(imagePath.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    throw EISOError("image file not found");
  fd_ = ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat opened {};
  // If fstat fails the size is 0, and DetectImageFormat then refuses the image.
  size_ = ::fstat(fd_, &opened) == 0 ? opened.st_size : 0;
  // A constructor that raises runs no destructor: the file is closed here.
  try {
    DetectImageFormat();
    SeekSector(CurrentSector, true);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

TISOFile::~TISOFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TISOFile::ReadExact(uint8_t* buffer, int64_t count) {
  while (count > 0) {
    // pread takes its place from position_, so the descriptor's own file offset plays no part. A
    // return of 0, the end of the image, raises just as an error does.
    const ssize_t got = ::pread(fd_, buffer, static_cast<size_t>(count), position_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw EISOReadError();
    buffer += got;
    count -= got;
    position_ += got;
  }
}

bool TISOFile::ProbeAt(int64_t offset, int64_t count, size_t signatureAt, uint8_t* bytes) {
  position_ = offset;
  ReadExact(bytes, count);
  return std::memcmp(bytes + signatureAt, kStandardId, 5) == 0;
}

void TISOFile::DetectImageFormat() {
  SectorMode = kModeAuto;
  ImageLayout = kLayoutAuto;
  ImageOffset = 0;
  if (HasStream() && size_ > 16 * kISOSectorSize) {
    uint8_t bytes[22];
    // Each start offset is tried with sectors of 2048, 2336 and 2352 bytes; from byte 0, sector 16
    // then lies at 32768, 37376 or 37632. The signature follows a type byte, hence index 1; a raw
    // sector puts 16 header bytes in front, hence index 17 and 17 + 5 = 22 bytes to read.
    for (const int64_t offset : kProbeOffsets) {
      if (ProbeAt(offset + 16 * kISOSectorSize, 6, 1, bytes)) {
        ImageLayout = kLayoutUserData;
        SectorMode = kMode1;
      } else if (ProbeAt(offset + 16 * kISOMode2SectorSize, 6, 1, bytes)) {
        ImageLayout = kLayoutUserData;
        SectorMode = kMode2;
      } else if (ProbeAt(offset + 16 * kISORawSectorSize, 22, 17, bytes)) {
        // The last of the 16 header bytes becomes SectorMode as it stands, so a value other than 1
        // or 2 is refused.
        if (bytes[15] != kMode1 && bytes[15] != kMode2) throw EISOError("unkown Yellow Book mode!");
        ImageLayout = kLayoutRaw;
        SectorMode = bytes[15];
      } else {
        continue;
      }
      ImageOffset = offset;
      break;
    }
  }
  if (ImageLayout == kLayoutAuto || SectorMode == kModeAuto)
    throw EISOError("unkown image format!");
}

int64_t TISOFile::CalcSectorOffset(int64_t sector) const {
  if (ImageLayout == kLayoutAuto || SectorMode == kModeAuto)
    throw EISOError("can not calculate sector with auto settings");
  if (ImageLayout == kLayoutRaw) return ImageOffset + sector * kISORawSectorSize;
  if (ImageLayout == kLayoutUserData) {
    if (SectorMode == kMode1) return ImageOffset + sector * kISOSectorSize;
    if (SectorMode == kMode2) return ImageOffset + sector * kISOMode2SectorSize;
  }
  throw EISOError("TISOFile.CalcSectorOffset(): Implementation error!");
}

int32_t TISOFile::CalcUserDataOffset() const {
  switch (ImageLayout) {
    case kLayoutRaw: return kISORawHeaderSize;
    case kLayoutUserData: return 0;
    case kLayoutAuto: throw EISOError("can not calculate sector offset with auto values!");
    default: throw EISOError("TISOFile.CalcUserDataOffset(): Implementation error!");
  }
}

int32_t TISOFile::SectorDataSize() const {
  switch (SectorMode) {
    case kMode1: return kISOSectorSize;
    case kMode2: return kISOMode2SectorSize;
    default: throw EISOError("can not figure out sector data size on auto type");
  }
}

void TISOFile::SeekSector(int64_t sector, bool force) {
  if (!HasStream()) return;
  const int64_t offset = CalcSectorOffset(sector);
  // Without force, a sector beyond the end leaves position_ and CurrentSector as they were. With
  // force the place is taken unchecked, and reading past the end raises.
  if (offset + kISOSectorSize <= size_ || force) {
    position_ = offset;
    CurrentSector = sector;
  }
}

bool TISOFile::ReadSector_Data(uint8_t* buffer, int32_t bufferSize) {
  if (!HasStream()) return false;
  position_ += CalcUserDataOffset();
  const int32_t dataSize = SectorDataSize();
  if (bufferSize < dataSize)
    throw EISOError("TISOFile.ReadSector_Data(): buffer overflow protection");
  ReadExact(buffer, dataSize);
  // Seeking by number rather than reading on skips what a raw sector stores after its user data.
  // Forced, as the sector just read may be the image's last.
  SeekSector(CurrentSector + 1, true);
  return true;
}

bool TISOFile::ReadSector_Raw(uint8_t* buffer, int32_t bufferSize) {
  if (!HasStream()) return false;
  if (bufferSize < kISORawSectorSize)
    throw EISOError("TISOFile.ReadSector_Raw(): buffer overflow protection");
  const int64_t start = position_;
  ReadExact(buffer, kISORawSectorSize);
  position_ = start;
  return true;
}

bool TISOFile::HoldsUserData(int64_t sector, int64_t length) const {
  if (length == 0) return true;
  const int32_t dataSize = SectorDataSize();
  // For 5000 bytes from sector 100 at 2048 a sector, last is 100 + 4999 / 2048 = 102 and inLast is
  // 5000 - 2 * 2048 = 904. Only those 904 bytes of sector 102 need to be there, not the padding
  // behind them.
  const int64_t last = sector + (length - 1) / dataSize;
  const int64_t inLast = length - (last - sector) * dataSize;
  return CalcSectorOffset(last) + CalcUserDataOffset() + inLast <= size_;
}

void TISOFile::CopyRange(int outFd, int64_t offset, int64_t count) {
  while (count > 0 && kernelCopy_) {
    // The kernel reads at this local offset and leaves the offset of fd_ alone, while the null
    // output offset makes it write at outFd's current position and advance it.
    loff_t from = offset;
    const ssize_t got = ::copy_file_range(fd_, &from, outFd, nullptr, static_cast<size_t>(count), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) throw EISOReadError();
    if (got < 0) {
      // Files the kernel cannot copy between (or a kernel without the call)
      // take the read and write path from here on.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
        throw EISOOutputError(errno);
      // Stays off for the life of the object. offset and count already allow for what the kernel
      // copied, so the loop below goes on from there.
      kernelCopy_ = false;
      break;
    }
    offset += got;
    count -= got;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kCopyPiece)));
  while (count > 0) {
    const int64_t piece = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
    position_ = offset;
    ReadExact(buffer.data(), piece);
    if (!Platform::WriteFully(outFd, buffer.data(), static_cast<size_t>(piece))) throw EISOOutputError(errno);
    offset += piece;
    count -= piece;
  }
}

// Raw sectors hold their user data behind a header and before the error
// codes: whole sectors are read a megabyte at a time and their data written.
void TISOFile::CopyRawSectors(int outFd, int64_t length, const std::function<void(int64_t count)>& copied) {
  const int32_t dataSize = SectorDataSize();
  const int64_t perPiece = kCopyPiece / kISORawSectorSize;
  std::vector<uint8_t> sectors(static_cast<size_t>(perPiece * kISORawSectorSize));
  std::vector<uint8_t> data(static_cast<size_t>(perPiece * dataSize));
  int64_t sector = CurrentSector;
  while (length > 0) {
    const int64_t count = std::min(perPiece, (length + dataSize - 1) / dataSize);
    position_ = CalcSectorOffset(sector);
    ReadExact(sectors.data(), count * kISORawSectorSize);
    // The last sector is read whole but written only up to the file's end: 5000 bytes left at 2048
    // a sector take 3 sectors, 6144 bytes, of which 5000 go out.
    const int64_t bytes = std::min<int64_t>(length, count * dataSize);
    for (int64_t i = 0; i < count; ++i)
      std::memcpy(data.data() + i * dataSize, sectors.data() + i * kISORawSectorSize + CalcUserDataOffset(),
                  static_cast<size_t>(dataSize));
    if (!Platform::WriteFully(outFd, data.data(), static_cast<size_t>(bytes))) throw EISOOutputError(errno);
    sector += count;
    length -= bytes;
    copied(bytes);
  }
}

void TISOFile::CopyUserData(int outFd, int64_t length, const std::function<void(int64_t count)>& copied) {
  if (!HasStream()) throw EISOReadError();
  const int32_t dataSize = SectorDataSize();
  const int64_t sectors = (length + dataSize - 1) / dataSize;
  const int64_t first = CurrentSector;
  if (ImageLayout == kLayoutRaw) {
    CopyRawSectors(outFd, length, copied);
  } else {
    // User data only: the file's sectors are one run of bytes.
    int64_t offset = CalcSectorOffset(first);
    for (int64_t left = length; left > 0;) {
      // Chosen anew each round, because CopyRange may turn kernelCopy_ off: after a first piece of
      // 8 MiB the following ones are then 1 MiB, which keeps the calls to copied frequent.
      const int64_t piece = std::min(left, kernelCopy_ ? kKernelCopyPiece : kCopyPiece);
      CopyRange(outFd, offset, piece);
      offset += piece;
      left -= piece;
      copied(piece);
    }
  }
  // The copying moves position_ without CurrentSector, or neither of them when the kernel copies,
  // so both are set here to the sector after the data. A length of 0 ends where it began.
  SeekSector(first + sectors, true);
}
