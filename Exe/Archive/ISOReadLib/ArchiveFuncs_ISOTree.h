// The in-memory tree of an image's folders and files. Every folder owns its
// sub-folders and files; both keep the order in which they were created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOTypes.h"

class TDataTree;
class TDirectoryEntry;

// One run of sectors holding a piece of a file's data.
struct TFileExtent {
  uint32_t Location = 0;
  uint32_t Length = 0;
};

class TFileEntry {
 public:
  // Creates a file entry owned by directory (appended to its files), its
  // data starting with the extent of header.
  static TFileEntry* Create(TDirectoryEntry* directory, std::u16string name,
                            const TDirectoryRecordHeader& header);

  // Appends the extent of the file's next record.
  void AddExtent(const TDirectoryRecordHeader& header);
  // The file's data is its extents one after another.
  const std::vector<TFileExtent>& Extents() const { return extents_; }
  int64_t DataSize() const { return dataSize_; }
  // False while the last record read says that another one follows.
  bool IsComplete() const { return complete_; }
  // A symbolic link, device, FIFO or socket, as its Rock Ridge entries
  // say: its record holds no data of its own.
  bool NoRegularFile = false;
  // The file's type and permission bits as its Rock Ridge entries give
  // them; 0 when they give none.
  uint32_t Mode = 0;

  TDirectoryEntry* Directory() const { return directory_; }
  std::u16string Name;
  // The file's first record: its date and flags.
  TDirectoryRecordHeader RecordHeader;

 private:
  explicit TFileEntry(TDirectoryEntry* directory) : directory_(directory) {}
  TDirectoryEntry* directory_;
  std::vector<TFileExtent> extents_;
  int64_t dataSize_ = 0;
  bool complete_ = true;
};

class TDirectoryEntry {
 public:
  // Creates a folder; with a parent it is owned by the parent (appended to
  // its sub-folders), without one the caller owns it.
  static TDirectoryEntry* Create(TDataTree* tree, TDirectoryEntry* parent, std::u16string name,
                                 const TDirectoryRecordHeader& header);
  ~TDirectoryEntry();
  TDirectoryEntry(const TDirectoryEntry&) = delete;
  TDirectoryEntry& operator=(const TDirectoryEntry&) = delete;

  // Take ownership of an entry made for this folder; an entry made for
  // another folder is refused (unique ownership rules out adding one twice).
  void AddDirectory(std::unique_ptr<TDirectoryEntry> directory);
  void AddFile(std::unique_ptr<TFileEntry> file);

  int DirectoryCount() const { return static_cast<int>(directories_.size()); }
  TDirectoryEntry* Directories(int index) const { return directories_.at(index).get(); }
  int FileCount() const { return static_cast<int>(files_.size()); }
  TFileEntry* Files(int index) const { return files_.at(index).get(); }

  TDataTree* Tree() const { return tree_; }
  TDirectoryEntry* Parent() const { return parent_; }
  std::u16string Name;
  TDirectoryRecordHeader RecordHeader;
  // The folder's type and permission bits as its Rock Ridge entries give
  // them; 0 when they give none.
  uint32_t Mode = 0;

 private:
  TDirectoryEntry(TDataTree* tree, TDirectoryEntry* parent) : tree_(tree), parent_(parent) {}
  TDataTree* tree_;
  TDirectoryEntry* parent_;
  std::vector<std::unique_ptr<TDirectoryEntry>> directories_;
  std::vector<std::unique_ptr<TFileEntry>> files_;
};

class TDataTree {
 public:
  TDataTree();
  TDirectoryEntry* Root() const { return root_.get(); }

 private:
  std::unique_ptr<TDirectoryEntry> root_;
};
