// TdozFileScan: collects the files a list of file specifications names. It
// walks folders (recursively when asked), tests each file against name masks
// and attribute filters, and either lists the accepted files in a TFilesList
// (kept sorted when asked) or hands each one to a callback, the way the update
// engine collects the files to add.
//
// Local paths use "/" only: "\" is an ordinary character of a Linux file name.
// Folders are compared case-sensitively, as this file system does.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozConsts.h"
#include "Exe/Archive/Engine/dozGbls.h"

enum TdozSortOptions : uint8_t { soUnsort, soByName, soByType, soBySize, soByTime, soByPath };
enum TfsScanOptions : uint8_t { soScanDir, soScanDrvs };

// What the scan learnt of one directory entry.
struct TFindData {
  std::string Name;          // without folder
  int64_t Size = 0;
  uint32_t Attributes = 0;   // Windows-style bits
  uint32_t DosDateTime = 0;  // last write, local, date in the high word
  int64_t ModifyTime = 0;    // last write, seconds since 1970-01-01 UTC
  // What the entry names (a symlink followed): a FIFO, socket or device,
  // and its identity on disk.
  bool Special = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool IsFolder() const { return (Attributes & 0x10) != 0; }
};

struct TFileObject {
  std::string FileName;  // empty for a folder offered in store-folders mode
  std::string Folder;    // with its trailing "/"
  uint32_t SizeLow = 0;
  uint32_t SizeHigh = 0;
  uint32_t Attributes = 0;
  uint32_t DosDateTime = 0;
};

// Owns its items; an unsorted list keeps the order of finding.
class TFilesList {
 public:
  void Add(const TFileObject& item);
  void SetSortKey(TdozSortOptions key);
  TdozSortOptions SortKey() const { return FSortKey; }
  bool CaseSensitive = false;
  size_t Count() const { return FItems.size(); }
  const TFileObject& operator[](size_t index) const { return FItems[index]; }
  void Clear() { FItems.clear(); }

 private:
  bool Less(const TFileObject& a, const TFileObject& b) const;
  std::vector<TFileObject> FItems;
  TdozSortOptions FSortKey = soUnsort;
};

class TdozFileScan;
using TOnScanFile = std::function<void(TdozFileScan& sender, const std::string& fileName,
                                       int32_t filesCount, int64_t filesSize)>;
using TOnScanDir = std::function<void(TdozFileScan& sender, const std::string& directory)>;
using TOnScanFinished = std::function<void(TdozFileScan& sender, int32_t filesCount, int64_t filesSize)>;
// Folder (with "/"), the caller's header list, the entry; answers whether it was taken.
using TScanFileCallback = std::function<bool(const std::string& folder, void* headerList,
                                             const TFindData& found)>;

class TdozFileScan {
 public:
  TdozFileScan();

  // ---- settings ----------------------------------------------------------
  const std::vector<std::string>& FileSpec() const { return FFileSpec; }
  void SetFileSpec(const std::vector<std::string>& patterns);  // clears the mask text
  std::string MaskText = "*";         // masks used with RootDir when FileSpec was never set
  std::string RootDir;                // with a trailing "/"
  bool RecurseDirs = true;
  bool IncludeHiddenDirs = false;
  TdozFileAttributes Attributes{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted};
  TdozFileAttributes AttributesEx{fsReparsePoints};
  TfsScanOptions ScanOptions = soScanDir;
  bool UpdateList = true;
  bool StoreFolders = false;
  bool* CancelFlag;                   // its own flag unless pointed elsewhere
  void* HeaderList = nullptr;         // handed to the callback
  TScanFileCallback FileCallback;     // empty: add to Files

  TdozSortOptions Sorted() const { return Files.SortKey(); }
  void SetSorted(TdozSortOptions key);

  TOnScanFile OnScanFile;
  TOnScanDir OnRecurseDir;
  TOnScanDir OnRootDirChange;
  // A folder that is there but cannot be listed (no right to read it): what
  // lies in it is not offered.
  TOnScanDir OnUnreadableDir;
  TOnScanFinished OnFinished;

  // ---- running -------------------------------------------------------------
  void Scan();
  void Cancel() { *CancelFlag = true; }

  TFilesList Files;
  int32_t FilesCount = 0;
  int64_t FilesSize = 0;

  // The accept and reject tests on a file's attribute bits.
  static bool AttributesAccepted(uint32_t attributes, const TdozFileAttributes& accept);
  static bool AttributesRejected(uint32_t attributes, const TdozFileAttributes& reject);

 private:
  struct Group {
    std::string Folder;
    std::vector<std::string> Masks;
  };
  std::vector<Group> GroupSpecifications();
  void ScanFolder(const std::string& folder, const std::vector<TInternalMask>& masks);
  void Offer(const std::string& folder, const TFindData& found, const std::vector<TInternalMask>& masks);
  bool Cancelled() const { return *CancelFlag; }

  std::vector<std::string> FFileSpec;
  bool FCancel = false;
};

// Whether opendir failed with error on a folder that is there but cannot be
// listed (no right to read it), rather than on one that is missing.
bool IsListingRefused(int error);

// The entry data of a local file (lstat, no link followed); false when missing.
bool ReadFindData(const std::string& path, TFindData& found);
