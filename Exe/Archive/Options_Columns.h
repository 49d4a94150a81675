// Which columns the archive file list shows: one set per folder view and a
// common set that replaces them all when CommonColumns is on. The sets live in
// section "Columns" of the settings (values "Common0" ... "Search8") and the
// flag in section "Options".
#pragma once

#include <QString>

#include <array>

inline constexpr int ColumnCount = 9;

// One flag per file-list column, in the order of ColumnInfos.
using TColumnSet = std::array<bool, ColumnCount>;

// How the file list shows a column.
struct TColumnInfo {
  const char16_t* Caption;
  int Width;  // default width in pixels
  bool RightAligned;
};
extern const std::array<TColumnInfo, ColumnCount> ColumnInfos;

extern TColumnSet CommonColumnSet;    // "Common"
extern TColumnSet AllColumnSet;       // "All": all entries
extern TColumnSet FolderColumnSet;    // "Folder": folder tree
extern TColumnSet FileTypeColumnSet;  // "FileType": by file type
extern TColumnSet FileDateColumnSet;  // "FileDate": by date
extern TColumnSet SearchColumnSet;    // "Search": search result
extern bool CommonColumns;            // every view shows the common set

// The set a view shows: the common set while CommonColumns is on; otherwise
// 0 all entries, 1 folder tree, 2 by type, 3 by date, any other the search set.
TColumnSet& GetColumnSet(int viewKind);
// The set of a kind whatever CommonColumns says: 0 all entries, 1 folder tree,
// 2 by type, 3 by date, 4 search, any other the common set.
TColumnSet& GetColumnSetOfKind(int kind);

// Reads or writes the nine values of one set; reading keeps an element's
// current value when its value is missing, and always turns element 0 on.
void LoadColumnSet(TColumnSet& set, const QString& name);
void SaveColumnSet(const TColumnSet& set, const QString& name);

// All six sets (common, all, folder, type, date, search), then CommonColumns.
// Loaded at start-up; saved at every normal exit.
void LoadColumnSets();
void SaveColumnSets();
// Puts every set and the flag back to the built-in defaults.
void ResetColumnSets();
