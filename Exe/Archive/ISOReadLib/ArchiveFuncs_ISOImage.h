// An image as a whole: opens it, reads the volume descriptor set, builds the
// tree of folders and files from the primary or the Joliet directory records,
// and copies one file's data out on request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOFile.h"
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISORockRidge.h"
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOTree.h"
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOVolume.h"

// Removes a trailing ";<digits>" version (the last ";" and all after it when
// only digits follow it).
void StripFileVersion(std::u16string& name);
// A Joliet identifier (UCS-2 big-endian) as text, without the blanks and
// control characters that end it, and without its version.
void JolietNameToString(const uint8_t* identifier, int length, std::u16string& name);

class TISOImage {
 public:
  // Count: bytes written in this step; Position: output position after it.
  using TProgressEvent = std::function<void(TISOImage& sender, int64_t count, int64_t position)>;

  // Folders deeper than this end the reading with an exception.
  static constexpr int kMaxFolderDepth = 1024;

  explicit TISOImage(std::string fileName);
  ~TISOImage();
  TISOImage(const TISOImage&) = delete;
  TISOImage& operator=(const TISOImage&) = delete;

  // False for images whose sectors do not hold 2048 bytes of user data.
  bool Open();
  bool Close();
  // Copies the file's data to outputPath (replaced when it exists). False when
  // the entry is missing or the output cannot be created; a read or write
  // failure removes the partial output and raises.
  bool ExtractFile(const TFileEntry* entry, const std::string& outputPath);
  // Copies the file's data, its extents in order, to the open file outFd
  // from its current offset on. A file whose records end before its last
  // extent, or whose extents run past the image, raises before anything is
  // written; a read or write failure raises.
  void CopyFile(const TFileEntry& entry, int outFd);

  std::string FileName;
  TISOFile* ISOFile() const { return isoFile_.get(); }
  const TPrimaryVolumeDescriptor* PrimaryDescriptor() const { return primary_.get(); }
  const TSupplementaryVolumeDescriptor* SupplementaryDescriptor() const {
    return supplementary_.get();
  }
  TDataTree* Tree() const { return tree_.get(); }
  TProgressEvent OnProgress;

 private:
  // Reads the supplementary descriptor's tree, or the primary one's. The
  // names of a tree whose records carry Rock Ridge entries are those.
  void ReadRootDirectory(bool supplementaryTree);
  void WalkExtent(TDirectoryEntry* folder, const TDirectoryRecordHeader& extent,
                  bool jolietNames, int depth);
  // Adds the folder or file of one record (of which `available` bytes lie
  // in the sector buffer) to folder. `unfinished` is the file that the
  // previous record said this one continues; answers the file that the next
  // record is to continue, or null.
  TFileEntry* ReadDirectory(TDirectoryEntry* folder, const uint8_t* record, size_t available,
                            const TDirectoryRecordHeader& header, bool jolietNames, int depth,
                            TFileEntry* unfinished);
  // Adds the folder of the extent `header` gives under parent, with all it
  // holds, and answers it.
  TDirectoryEntry* AddFolder(TDirectoryEntry* parent, const std::u16string& name,
                             const TDirectoryRecordHeader& header, bool jolietNames, int depth);
  // One sector's user data, read without moving the walk that asks for it.
  std::vector<uint8_t> ReadSectorAside(int64_t sectorNumber);
  // The bytes that come before the Rock Ridge entries of each record of the
  // tree under root, or none when its records carry none.
  std::optional<uint8_t> RockRidgeSkipOf(const TDirectoryRecordHeader& root);
  // The Rock Ridge entries of a record, its continuation areas followed.
  TRockRidgeEntries ReadRockRidge(const uint8_t* record, size_t available,
                                  const TDirectoryRecordHeader& header);
  // The "." record of the folder moved to the extent at location.
  TDirectoryRecordHeader RelocatedFolderRecord(uint32_t location);
  void CopyData(int fd, const TFileEntry& entry);

  std::unique_ptr<TISOFile> isoFile_;
  std::unique_ptr<TPrimaryVolumeDescriptor> primary_;
  std::unique_ptr<TSupplementaryVolumeDescriptor> supplementary_;
  std::unique_ptr<TDataTree> tree_;
  std::unordered_set<uint32_t> walkedExtents_;
  std::optional<uint8_t> rockRidgeSkip_;
};
