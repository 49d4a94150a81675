// The five views of an open archive's entries: every file in one list, the
// folder tree, one group per file type, one group per date, and the result
// of a search. A folder keeps entry numbers (positions in the document's
// file list), builds its sub-folders the first time it is shown and sorts its
// files by nine keys.
#pragma once

#include "Exe/Archive/MFDateTime.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/UserInterface_Progress.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The one text order of the views: case-insensitive, by Korean collation.
// Insertion, FindSubFolder and Sort all use it, so the binary search agrees
// with the order the list is kept in.
int CompareFolderText(const QString& A, const QString& B);

// How many characters at the start of Path (an entry's folder, "\" ending
// each name) spell Folder as the views merge folders: without regard to
// letter case or Unicode form ("DOCS\" for "Docs\"; a Korean name composed
// or decomposed); -1 when Path does not lie in Folder.
qsizetype FolderSpellingLength(const QString& Path, const QString& Folder);

// Sort keys: 0 name, 1 size, 2 packed size, 3 ratio, 4 type, 5 date,
// 6 attributes, 7 path, 8 comment; any other key restores the build order.
inline constexpr uint8_t FolderSortKeyCount = 9;

class TFolder {
 public:
  explicit TFolder(TFileList* Owner);
  virtual ~TFolder();
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;

  TFileList* Owner;  // whose entry numbers the indexes hold (not owned)
  QString Name;      // a tree sub-folder's name ends in "\"; ".." for the parent link
  QString Path;      // the parent's Path followed by Name; empty for the five roots
  TIndex AllEntries;   // every entry in or below this folder
  TIndex FileEntries;  // the entries shown as this folder's files
  bool Updated = false;
  bool HasSubFolders = false;
  uint8_t SortKey = 0;
  bool Descending = false;
  bool Sorted = false;
  TProgress* Progress = nullptr;  // not owned; may be null
  bool Built = false;
  TFolder* ParentFolder = nullptr;

  virtual TFolder* Parent() { return ParentFolder; }
  virtual TFolder* SubFolders(int32_t Position);
  virtual TFileItem* Files(int32_t Position);
  virtual QString GetCaption() { return Name; }
  virtual int32_t ImageIndex() { return 0; }
  virtual int32_t SubFolderCount() const { return int32_t(subFolders_.size()); }
  // On a root view: once per archive, takes every entry and builds.
  virtual void Update();
  virtual bool HasParent() { return false; }
  virtual void Build() = 0;
  virtual int32_t FileCount() const { return FileEntries.Count(); }

  void Clear();
  // Inserts a new folder of this folder's class at Position.
  TFolder* AddSubFolder(const QString& SubName, const QString& SubPath, int32_t Position);
  // Binary search by CompareFolderText: true with the position when a
  // sub-folder of that name exists, else false with where it would go.
  bool FindSubFolder(const QString& SubName, int32_t& Position) const;
  // A tree folder's path as its entries spell it, once per spelling: names
  // that differ only in letter case or Unicode form are one folder here, so
  // "Docs\", "docs\" and "DOCS\" may all be this folder. With StoredBytes,
  // a spelling whose text lost bytes of the stored names (see
  // TFileItem::StoredName) is given as those bytes (BytesToName).
  QStringList StoredPaths(bool StoredBytes = false) const;
  // The entry number of the file at Position.
  int32_t FileIndex(int32_t Position) const { return FileEntries.Items(Position); }
  void Sort(uint8_t Key);
  void Unsort();

 protected:
  // A new, empty folder of the same class over the same file list.
  virtual std::unique_ptr<TFolder> NewFolder() const = 0;
  TFileItem* Entry(int32_t Number) const { return Owner->Items(Number); }
  // Puts Number into the group named by Key (found or made at its place).
  void AddToGroup(const QString& Key, int32_t Number);
  // Gives back the room the sub-folders' lists grew beyond their numbers.
  void SqueezeSubFolders();

 private:
  int CompareEntries(uint8_t Key, int32_t A, int32_t B) const;
  void SortSubFolders();
  std::vector<std::unique_ptr<TFolder>> subFolders_;
};

class TAllFolder : public TFolder {
 public:
  using TFolder::TFolder;
  void Build() override;

 protected:
  std::unique_ptr<TFolder> NewFolder() const override { return std::make_unique<TAllFolder>(Owner); }
};

class TDirectoryFolder : public TFolder {
 public:
  using TFolder::TFolder;
  QString GetCaption() override;
  bool HasParent() override { return ParentFolder != nullptr; }
  void Build() override;

 protected:
  std::unique_ptr<TFolder> NewFolder() const override { return std::make_unique<TDirectoryFolder>(Owner); }
};

class TFileTypeFolder : public TFolder {
 public:
  using TFolder::TFolder;
  QString TypeCaption;
  int32_t TypeIconIndex = -1;
  QString GetCaption() override;
  int32_t ImageIndex() override;
  void Build() override;

 protected:
  std::unique_ptr<TFolder> NewFolder() const override { return std::make_unique<TFileTypeFolder>(Owner); }
};

class TFileDateFolder : public TFolder {
 public:
  using TFolder::TFolder;
  void Build() override;
  // The group name of a date: "yyyy-mm-dd", the short date form the program
  // shows everywhere, whatever the locale; groups then sort by date and the
  // date list can draw its timeline from the fixed positions of year, month
  // and day.
  static QString DateGroupName(TDateTime DateTime);

 protected:
  std::unique_ptr<TFolder> NewFolder() const override { return std::make_unique<TFileDateFolder>(Owner); }
};

class TSearchFolder : public TFolder {
 public:
  using TFolder::TFolder;
  bool CaseSensitive = false;
  bool SizeAtMost = false;
  bool UseSize = false;
  bool UseText = false;
  bool UseDate = false;
  int64_t SizeLimit = 0;  // bytes; compared with the whole 64-bit size
  QString Text;
  TDateTime DateTo = 0;
  TDateTime DateFrom = 0;  // both bounds included
  bool Aborted = false;   // set to stop a running search
  bool TextInPath = false;
  QString Extension;  // with its leading "."
  bool UseExtension = false;

  void Build() override { Built = true; }
  // Stores Text with a "." put in front when it has none.
  void SetExtension(const QString& Value);
  // Fills FileEntries, in listing order and marked unsorted, with the
  // entries that pass every test in use; false (and no files) when stopped
  // through Aborted.
  bool Search();

 protected:
  std::unique_ptr<TFolder> NewFolder() const override { return std::make_unique<TSearchFolder>(Owner); }

 private:
  bool Passes(const TFileItem& Item, const QString& ComposedText, const QString& LowerExtension) const;
  bool MatchesText(const QString& Subject, const QString& ComposedText) const;
  bool PassesTextTest(const TFileItem& Item, const QString& ComposedText) const;

  // Set by Search when the text holds "*" or "?": the text is then a mask
  // that a whole name (with TextInPath, or a whole stored path) must match.
  QRegularExpression mask_;
};
