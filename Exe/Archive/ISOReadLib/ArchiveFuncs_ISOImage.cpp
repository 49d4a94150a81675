#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"

namespace {

constexpr uint8_t kTerminatorType = 255;
constexpr size_t kJolietBufferBytes = 520;
constexpr std::chrono::milliseconds kProgressInterval{200};
// A name takes one continuation area or two; a longer chain is a damaged
// image's, or one that leads round in a loop.
constexpr int kMaxContinuations = 16;

bool IsBlankOrControl(char16_t c) { return c <= 32; }

// Padding after a name goes; blanks at its start are part of it.
void TrimEnd(std::u16string& text) {
  text.erase(std::find_if_not(text.rbegin(), text.rend(), IsBlankOrControl).base(), text.end());
}

// ISO identifiers and Rock Ridge names are 8-bit text: UTF-8 when they are
// valid UTF-8, otherwise the legacy code page.
std::u16string StoredNameToString(std::string_view raw) {
  Platform::StoredNameOrigin origin;
  origin.preferValidUtf8 = true;
  return Platform::Utf8ToUtf16(Platform::DecodeStoredText(raw, origin));
}

std::u16string IsoNameToString(const uint8_t* identifier, int length) {
  std::u16string name =
      StoredNameToString(std::string_view(reinterpret_cast<const char*>(identifier), length));
  StripFileVersion(name);
  return name;
}

// The system use area follows the identifier and the byte that pads it to
// an even length.
size_t SystemUseStart(const TDirectoryRecordHeader& header) {
  const size_t idLength = header.IdentifierLength();
  return TDirectoryRecordHeader::kSize + idLength + (idLength % 2 == 0 ? 1 : 0);
}

bool IsOwnRecord(const TDirectoryRecordHeader& header, const uint8_t* identifier) {
  return header.IsDirectory() && header.IdentifierLength() == 1 &&
         (identifier[0] == 0 || identifier[0] == 1);
}

bool IsEmptyFolder(const TDirectoryEntry& folder) { return folder.DirectoryCount() == 0 && folder.FileCount() == 0; }

}  // namespace

void StripFileVersion(std::u16string& name) {
  // Earlier ";"s belong to the name ("semi;colon.txt;1").
  const size_t semicolon = name.rfind(u';');
  if (semicolon == std::u16string::npos) return;
  const bool onlyDigits = std::all_of(name.begin() + semicolon + 1, name.end(),
                                      [](char16_t c) { return c >= u'0' && c <= u'9'; });
  if (onlyDigits) name.erase(semicolon);
}

void JolietNameToString(const uint8_t* identifier, int length, std::u16string& name) {
  // Names longer than the longest Joliet name are cut there.
  const size_t count = std::min(static_cast<size_t>(std::max(length, 0)), kJolietBufferBytes);
  name.assign((count + 1) / 2, u'\0');
  for (size_t i = 0; 2 * i + 1 < count; ++i)
    name[i] = static_cast<char16_t>(identifier[2 * i] << 8 | identifier[2 * i + 1]);
  // An odd last byte stays the low byte of its unit.
  if (count % 2 != 0) name.back() = identifier[count - 1];
  TrimEnd(name);
  StripFileVersion(name);
}

TISOImage::TISOImage(std::string fileName)
    : FileName(std::move(fileName)), tree_(std::make_unique<TDataTree>()) {}

TISOImage::~TISOImage() { Close(); }

bool TISOImage::Close() {
  FileName.clear();
  tree_.reset();
  isoFile_.reset();
  primary_.reset();
  supplementary_.reset();
  walkedExtents_.clear();
  rockRidgeSkip_.reset();
  return true;
}

bool TISOImage::Open() {
  tree_ = std::make_unique<TDataTree>();
  walkedExtents_.clear();
  isoFile_ = std::make_unique<TISOFile>(FileName);
  isoFile_->SeekSector(kISODescriptorStart, true);
  if (isoFile_->SectorDataSize() != kISOSectorSize) return false;

  std::vector<uint8_t> sector(kISOSectorSize);
  bool supplementaryTree = false;
  for (;;) {
    if (!isoFile_->ReadSector_Data(sector.data(), kISOSectorSize))
      throw EISOError("image file cannot be read");
    const uint8_t type = sector[0];
    if (type == TPrimaryVolumeDescriptor::kType) {
      primary_ = std::make_unique<TPrimaryVolumeDescriptor>(sector.data());
      supplementaryTree = false;
    } else if (type == TSupplementaryVolumeDescriptor::kType) {
      supplementary_ = std::make_unique<TSupplementaryVolumeDescriptor>(sector.data());
      supplementaryTree = true;
    } else if (type == kTerminatorType) {
      break;
    }
  }
  // A primary tree with Rock Ridge entries names every file in full and
  // tells links from files, where the Joliet tree beside it cuts long names
  // (extension and all) and shows links as empty files: it is read instead.
  if (supplementaryTree && primary_ && RockRidgeSkipOf(primary_->RootDirectoryRecord())) supplementaryTree = false;
  ReadRootDirectory(supplementaryTree);
  // Some makers write a Joliet descriptor whose tree holds nothing: the
  // primary tree then tells what the image holds.
  if (supplementaryTree && primary_ && IsEmptyFolder(*tree_->Root())) {
    tree_ = std::make_unique<TDataTree>();
    walkedExtents_.clear();
    ReadRootDirectory(false);
  }
  return true;
}

void TISOImage::ReadRootDirectory(bool supplementaryTree) {
  const TVolumeDescriptor* descriptor = nullptr;
  bool jolietNames = false;
  if (supplementaryTree) {
    if (!supplementary_) throw EISOError("no supplementary volume descriptor found!");
    descriptor = supplementary_.get();
    jolietNames = supplementary_->IsJoliet();
  } else {
    if (!primary_) throw EISOError("no primary volume descriptor found!");
    descriptor = primary_.get();
  }
  const TDirectoryRecordHeader root = descriptor->RootDirectoryRecord();
  // Joliet records carry no Rock Ridge names; the Joliet tree has its own.
  rockRidgeSkip_ = jolietNames ? std::nullopt : RockRidgeSkipOf(root);
  walkedExtents_.insert(root.Location());
  WalkExtent(tree_->Root(), root, jolietNames, 0);
}

void TISOImage::WalkExtent(TDirectoryEntry* folder, const TDirectoryRecordHeader& extent,
                           bool jolietNames, int depth) {
  const uint32_t length = extent.DataLength();
  if (length == 0) return;
  const int64_t sectors = (int64_t(length) + kISOSectorSize - 1) / kISOSectorSize;
  std::vector<uint8_t> sector(kISOSectorSize);
  isoFile_->SeekSector(extent.Location(), true);
  isoFile_->ReadSector_Data(sector.data(), kISOSectorSize);
  int64_t sectorIndex = 0;
  size_t pos = 0;
  TFileEntry* unfinished = nullptr;
  for (;;) {
    // A record length may carry the place past the end of the sector.
    if (pos + TDirectoryRecordHeader::kSize > size_t(kISOSectorSize)) {
      if (++sectorIndex >= sectors) break;
      isoFile_->ReadSector_Data(sector.data(), kISOSectorSize);
      pos = 0;
      continue;
    }
    const TDirectoryRecordHeader header = TDirectoryRecordHeader::From(sector.data() + pos);
    // Records never cross into the next sector: a record length of zero
    // marks the unused tail of this one, whatever bytes it holds.
    if (header.RecordLength() == 0) {
      pos = kISOSectorSize;
      continue;
    }
    const size_t fixedAndName = TDirectoryRecordHeader::kSize + header.IdentifierLength();
    if (pos + fixedAndName > size_t(kISOSectorSize))
      throw EISOError("directory record runs past the end of its sector");
    unfinished = ReadDirectory(folder, sector.data() + pos, kISOSectorSize - pos, header, jolietNames,
                               depth, unfinished);
    pos += std::max<size_t>(header.RecordLength(), fixedAndName);
  }
}

TFileEntry* TISOImage::ReadDirectory(TDirectoryEntry* folder, const uint8_t* record,
                                     size_t available, const TDirectoryRecordHeader& header,
                                     bool jolietNames, int depth, TFileEntry* unfinished) {
  const uint8_t* identifier = record + TDirectoryRecordHeader::kSize;
  const int idLength = header.IdentifierLength();
  // A folder's records for itself and its parent.
  if (IsOwnRecord(header, identifier)) return nullptr;
  const TRockRidgeEntries rockRidge =
      rockRidgeSkip_ ? ReadRockRidge(record, available, header) : TRockRidgeEntries();
  // A folder moved away for its depth is shown where its child link stands.
  if (rockRidge.Relocated) return nullptr;
  std::u16string name;
  if (!rockRidge.Name.empty())
    name = StoredNameToString(rockRidge.Name);
  else if (jolietNames)
    JolietNameToString(identifier, idLength, name);
  else
    name = IsoNameToString(identifier, idLength);
  // A name that comes to nothing names no entry (a Joliet name of blanks,
  // trimmed). A Rock Ridge name of blanks is the name of an entry all the
  // same: it stays in the tree, so that extracting it is refused and said
  // rather than the entry (and a folder with all it holds) left out unseen.
  const bool noName = name.empty();

  if (header.IsDirectory() || rockRidge.ChildLink) {
    if (noName) return nullptr;
    AddFolder(folder, name, rockRidge.ChildLink ? RelocatedFolderRecord(*rockRidge.ChildLink) : header,
              jolietNames, depth)
        ->Mode = rockRidge.Mode;
    return nullptr;
  }
  // A file stored in several extents has one record for each, one after
  // another under the same name. Empty files are files too.
  TFileEntry* file = nullptr;
  if (unfinished && unfinished->Name == name) {
    file = unfinished;
    file->AddExtent(header);
  } else if (!noName && idLength > 0) {
    file = TFileEntry::Create(folder, name, header);
    file->NoRegularFile = rockRidge.NoRegularFile;
    file->Mode = rockRidge.Mode;
  }
  return file && !file->IsComplete() ? file : nullptr;
}

TDirectoryEntry* TISOImage::AddFolder(TDirectoryEntry* parent, const std::u16string& name,
                                      const TDirectoryRecordHeader& header, bool jolietNames, int depth) {
  if (depth + 1 > kMaxFolderDepth) throw EISOError("folders are nested too deeply");
  // Folders never share an extent; one seen before means a loop or a
  // damaged image whose walk would not end.
  if (header.DataLength() != 0 && !walkedExtents_.insert(header.Location()).second)
    throw EISOError("folder extent is used twice");
  TDirectoryEntry* directory = TDirectoryEntry::Create(tree_.get(), parent, name, header);
  const int64_t resumeSector = isoFile_->CurrentSector;
  WalkExtent(directory, header, jolietNames, depth + 1);
  isoFile_->SeekSector(resumeSector, true);
  return directory;
}

std::vector<uint8_t> TISOImage::ReadSectorAside(int64_t sectorNumber) {
  const int64_t resumeSector = isoFile_->CurrentSector;
  std::vector<uint8_t> sector(kISOSectorSize);
  isoFile_->SeekSector(sectorNumber, true);
  isoFile_->ReadSector_Data(sector.data(), kISOSectorSize);
  isoFile_->SeekSector(resumeSector, true);
  return sector;
}

std::optional<uint8_t> TISOImage::RockRidgeSkipOf(const TDirectoryRecordHeader& root) {
  if (root.DataLength() == 0) return std::nullopt;
  const std::vector<uint8_t> sector = ReadSectorAside(root.Location());
  const TDirectoryRecordHeader self = TDirectoryRecordHeader::From(sector.data());
  const size_t start = SystemUseStart(self);
  if (!IsOwnRecord(self, sector.data() + TDirectoryRecordHeader::kSize) || self.RecordLength() <= start)
    return std::nullopt;
  uint8_t skip = 0;
  if (!HasRockRidgeEntries(sector.data() + start, self.RecordLength() - start, skip)) return std::nullopt;
  return skip;
}

TRockRidgeEntries TISOImage::ReadRockRidge(const uint8_t* record, size_t available,
                                           const TDirectoryRecordHeader& header) {
  TRockRidgeEntries entries;
  const size_t start = SystemUseStart(header) + *rockRidgeSkip_;
  const size_t end = std::min<size_t>(header.RecordLength(), available);
  if (start >= end) return entries;
  std::optional<TRockRidgeContinuation> next = ReadRockRidgeEntries(record + start, end - start, entries);
  for (int hops = 0; next; ++hops) {
    if (hops == kMaxContinuations || uint64_t(next->Offset) + next->Length > uint64_t(kISOSectorSize))
      throw EISOError("Rock Ridge continuation area is damaged");
    const std::vector<uint8_t> sector = ReadSectorAside(next->Sector);
    next = ReadRockRidgeEntries(sector.data() + next->Offset, next->Length, entries);
  }
  return entries;
}

TDirectoryRecordHeader TISOImage::RelocatedFolderRecord(uint32_t location) {
  const std::vector<uint8_t> sector = ReadSectorAside(location);
  const TDirectoryRecordHeader self = TDirectoryRecordHeader::From(sector.data());
  if (!IsOwnRecord(self, sector.data() + TDirectoryRecordHeader::kSize) || self.Location() != location)
    throw EISOError("Rock Ridge child link leads to no folder");
  return self;
}

bool TISOImage::ExtractFile(const TFileEntry* entry, const std::string& outputPath) {
  if (!entry || !isoFile_) return false;
  // A file of that name is replaced once the new one is complete, never
  // written through.
  Platform::PendingFile output;
  if (!output.Open(outputPath)) return false;
  CopyFile(*entry, output.Descriptor());
  if (!output.Rename()) throw EISOError("Stream write error");
  return true;
}

void TISOImage::CopyFile(const TFileEntry& entry, int outFd) {
  if (!isoFile_) throw EISOReadError();
  // Checked first: a file of gigabytes is not copied only to fail at its end.
  if (!entry.IsComplete()) throw EISOError("file's last extent is missing");
  for (const TFileExtent& extent : entry.Extents())
    if (!isoFile_->HoldsUserData(extent.Location, extent.Length)) throw EISOReadError();
  CopyData(outFd, entry);
}

// Progress goes out a few times a second and once a file is complete.
void TISOImage::CopyData(int fd, const TFileEntry& entry) {
  using Clock = std::chrono::steady_clock;
  const int64_t length = entry.DataSize();
  int64_t position = 0;
  int64_t unreported = 0;
  Clock::time_point reported = Clock::now();
  const auto copied = [&](int64_t count) {
    position += count;
    unreported += count;
    const Clock::time_point now = Clock::now();
    if (position < length && now - reported < kProgressInterval) return;
    reported = now;
    if (OnProgress) OnProgress(*this, unreported, position);
    unreported = 0;
  };
  for (const TFileExtent& extent : entry.Extents()) {
    isoFile_->SeekSector(extent.Location, true);
    isoFile_->CopyUserData(fd, extent.Length, copied);
  }
}
