/*
 * Builds the tree from its root down and keeps ownership in one place. Both Create functions make
 * an entry that already knows its folder, hand it to that folder's list and answer a plain
 * pointer, which stays valid as long as the folder does. Further records of a file go through
 * AddExtent.
 */
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOTree.h"

TFileEntry* TFileEntry::Create(TDirectoryEntry* directory, std::u16string name,
                               const TDirectoryRecordHeader& header) {
  std::unique_ptr<TFileEntry> file(new TFileEntry(directory));
  file->Name = std::move(name);
  file->RecordHeader = header;
  file->AddExtent(header);
  TFileEntry* result = file.get();
  directory->AddFile(std::move(file));
  return result;
}

void TFileEntry::AddExtent(const TDirectoryRecordHeader& header) {
  extents_.push_back({header.Location(), header.DataLength()});
  // The sum is 64-bit, since several 32-bit extents can exceed 4 GiB together.
  dataSize_ += header.DataLength();
  complete_ = !header.HasMoreExtents();
}

TDirectoryEntry* TDirectoryEntry::Create(TDataTree* tree, TDirectoryEntry* parent,
                                         std::u16string name,
                                         const TDirectoryRecordHeader& header) {
  std::unique_ptr<TDirectoryEntry> directory(new TDirectoryEntry(tree, parent));
  directory->Name = std::move(name);
  directory->RecordHeader = header;
  // The pointer is taken before the move, which leaves the unique_ptr empty.
  TDirectoryEntry* result = directory.get();
  if (parent)
    parent->AddDirectory(std::move(directory));
  else
    directory.release();  // the caller owns a folder without a parent
  return result;
}

TDirectoryEntry::~TDirectoryEntry() = default;

void TDirectoryEntry::AddDirectory(std::unique_ptr<TDirectoryEntry> directory) {
  if (directory->parent_ != this)
    throw EISOError("directory entry already added - use MoveDirTo() instead!");
  directories_.push_back(std::move(directory));
}

void TDirectoryEntry::AddFile(std::unique_ptr<TFileEntry> file) {
  if (file->Directory() != this)
    throw EISOError("file entry already listed in different directory");
  files_.push_back(std::move(file));
}

// The root has no parent, so Create gives up ownership and root_ takes it.
TDataTree::TDataTree() : root_(TDirectoryEntry::Create(this, nullptr, u"", {})) {}
