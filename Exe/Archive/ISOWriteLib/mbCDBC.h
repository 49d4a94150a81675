// The image writer: collects folders and files of the local file system into
// an ISO 9660 tree with a Joliet tree beside it, lays the image out and
// writes it. Names inside the writer are UTF-8; image paths use "\".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Exe/Archive/ISOWriteLib/mbISOLib.h"

class TMCDBurner {
 public:
  // Veto (answer false) or rename an entry while it is added.
  using TAddEvent = std::function<bool(TMCDBurner& sender, const std::string& sourcePath,
                                       std::string& isoName, std::string& jolietName)>;
  using TProgressEvent = std::function<void(TMCDBurner& sender, int32_t sectors)>;
  using TFileEvent = std::function<void(TMCDBurner& sender, const std::string& fileName)>;
  using TDoneEvent = std::function<void(TMCDBurner& sender, const std::string& message)>;
  using TDebugEvent =
      std::function<void(TMCDBurner& sender, const std::string& message, int level)>;
  // Why a source is left out of the image.
  enum class TRefusal {
    NameTooLong,  // longer than a Joliet name may be
    NameTaken,    // its folder in the image holds an entry of that name already
    TooLarge,     // 4 GiB or more, beyond a directory record's size field
    SpecialFile,  // a FIFO, a socket or a device: no data to hold
    CannotOpen,   // a link that leads nowhere or round in a loop, a file gone, a folder that cannot be listed
  };
  using TRefuseEvent = std::function<void(TMCDBurner& sender, const std::string& sourcePath,
                                          TRefusal reason)>;
  // The capacities given to Clear: folders (the root counted), and files
  // (folders counted, as each is an entry of its parent).
  enum class TLimit { Folders, Files };

  static constexpr int32_t kDefaultMaxFiles = 65535;
  static constexpr int32_t kDefaultMaxDirs = 8191;
  static constexpr int64_t kCopyBlockSize = 131072;

  TMCDBurner();
  ~TMCDBurner();
  TMCDBurner(const TMCDBurner&) = delete;
  TMCDBurner& operator=(const TMCDBurner&) = delete;

  // Frees every entry and makes a new root; maxDirs counts the root.
  void Clear(int32_t maxFiles, int32_t maxDirs);
  // Answers 1, or 0 when the destination cannot be found or a capacity ran
  // out (LimitReached tells which; the walk stopped there).
  int InsertDir(TDEntry* parent, const std::string& path, const std::string& mask,
                uint32_t attributes, bool recursive, bool keepPath, bool archiveOnly);
  // Answers 1 when the file was found (added or skipped), 255 when no such
  // file exists (refused as one that cannot be opened), 0 when no destination
  // folder is found or a capacity ran out.
  int InsertFile(const std::string& destPath, const std::string& fileName, bool keepPath);
  // The folder of an image path: "\" and Joliet names joined by "\", in
  // their letter case. A folder whose name holds a "\" is not reached by a
  // path; the walk of a source finds it by its name.
  TDEntry* FindDir(const std::string& imagePath) const;
  TDEntry* ForceDir(const std::string& imagePath);
  // The capacity that ran out while sources were added, if one did: the
  // image would then hold only part of them.
  std::optional<TLimit> LimitReached() const { return limitReached_; }

  int32_t DirCount() const { return static_cast<int32_t>(dirs_.size()) - 1; }
  int32_t FileCount() const { return static_cast<int32_t>(files_.size()); }
  TDEntry* Root() const { return dirs_.front().get(); }
  const std::vector<std::unique_ptr<TDEntry>>& Dirs() const { return dirs_; }
  const std::vector<std::unique_ptr<TFEntry>>& Files() const { return files_; }
  // Folders in path-table order (valid after Prepare).
  const std::vector<TDEntry*>& PathTableOrder() const { return pathTableOrder_; }

  // Plans the image and builds everything before the file data. Images are
  // always written to a file here, without a boot image.
  void Prepare();
  int64_t ImageSize() const;
  int64_t VolumeSpaceSize() const { return volumeSpaceSize_; }
  int64_t FirstFileSector() const { return firstFileSector_; }
  int64_t IsoDirectoryArea() const { return isoDirArea_; }
  int64_t JolietDirectoryArea() const { return jolietDirArea_; }
  int64_t IsoPathTableSize() const { return isoPathTableSize_; }
  int64_t JolietPathTableSize() const { return jolietPathTableSize_; }
  const std::string& SystemArea() const { return systemArea_; }
  // Writes the image to a temporary file beside fileName and puts it in place
  // once it is complete. Answers 1, or 0 after an abort (nothing is left).
  // A source that cannot be read or whose size changed since it was added
  // raises EISOWriteError and leaves nothing behind. When fileName was not
  // there as the writing began, a file that took the name meanwhile stays
  // and EISOWriteError says so.
  int WriteImage(const std::string& fileName);
  void Abort() { Aborted = true; }

  std::string IdVolume, IdSystem, IdVolumeSet, IdPublisher, IdPreparer, IdApplication;
  std::string FileCopyright, FileAbstract, FileBibliographic;
  TDateTime DateCreation = 0;
  TDateTime DateModification = 0;
  bool JolietFileSystem = true;
  bool WritePostGap = true;
  bool ReplaceFile = false;
  // InsertDir and InsertFile keep only the last folder of a kept source path.
  bool KeepLastFolderOnly = false;
  // The device and inode of a file the sources never bring into the image:
  // the image being replaced, which may lie among them.
  std::optional<std::pair<uint64_t, uint64_t>> LeftOut;
  bool Aborted = false;

  TAddEvent OnAddFile;
  TAddEvent OnAddDir;
  TProgressEvent OnISOWriteProgress;
  TFileEvent OnISOWriteFileEvent;
  TDoneEvent OnWriteDone;
  TDebugEvent OnDebugMessage;
  // Told of every source file left out, and of every source folder left out
  // with everything below it.
  TRefuseEvent OnRefuse;

 private:
  struct TSource;
  enum class TAddResult { Added, Skipped, Full };

  void Debug(const std::string& message, int level);
  void Refuse(const std::string& sourcePath, TRefusal reason);
  // False, with the limit noted, when the image holds as many as it may.
  bool HasRoomFor(TLimit limit);
  TDEntry* NewFolder(TDEntry* parent, const std::string& isoName, const std::string& jolietName,
                     uint32_t attributes, const TRecordTime& date);
  // The sub-folder of parent named name, made when missing; null when it
  // cannot be made.
  TDEntry* ForceSubFolder(TDEntry* parent, const std::string& name);
  TDEntry* AddDirEntry(TDEntry* parent, const TSource& source, const std::string& isoName,
                       const std::string& jolietName);
  std::optional<TRefusal> FileRefusal(const TSource& source, const TFEntry* existing) const;
  TAddResult AddFileEntry(TDEntry* folder, const TSource& source);
  TAddResult InsertDirContents(TDEntry* folder, const std::string& path, const std::string& mask,
                               uint32_t attributes, bool recursive, bool archiveOnly);
  TDEntry* KeptDestination(const std::string& localFolder, TDEntry* parent);

  void OrderFolders();
  int64_t ExtentSize(const TDEntry& folder, bool joliet) const;
  void LayoutImage();
  void BuildSystemArea();
  std::string VolumeDescriptor(bool joliet) const;
  std::string PathTable(bool joliet, bool bigEndian) const;
  std::string FolderRecords(const TDEntry& folder, bool joliet) const;
  bool CopyFileData(int image, const TFEntry& file);

  std::vector<std::unique_ptr<TDEntry>> dirs_;   // creation order, the root first
  std::vector<std::unique_ptr<TFEntry>> files_;  // creation order
  std::vector<TDEntry*> pathTableOrder_;
  // The source folders InsertDir is in, from the one it was given down.
  std::vector<std::pair<uint64_t, uint64_t>> walking_;
  int32_t maxFiles_ = kDefaultMaxFiles;
  int32_t maxDirs_ = kDefaultMaxDirs;
  std::optional<TLimit> limitReached_;
  std::string systemArea_;

  int64_t terminatorSector_ = 0;
  int64_t isoPathTableSize_ = 0, jolietPathTableSize_ = 0;
  int64_t isoPathTableL_ = 0, isoPathTableM_ = 0, jolietPathTableL_ = 0, jolietPathTableM_ = 0;
  int64_t isoDirArea_ = 0, jolietDirArea_ = 0;
  int64_t firstFileSector_ = 0, volumeSpaceSize_ = 0;
};
