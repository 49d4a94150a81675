// The archive extensions the program knows, each with its icon number in the
// icon library (AppIconsPath). File associations, the open dialog's filter and
// the file-manager extension are built from this table.
#pragma once

#include <QString>

#include <array>
#include <memory>

class QImage;

struct TExtInfo {
  QString Ext;     // with its dot, lower case
  QString IconNo;  // decimal icon number in the icon library
  // A drawn picture of the type that the file-manager extension keeps; owned
  // by the row, none until it is made. A shared pointer frees it through the
  // deleter given where it was made, so the table needs no GUI library.
  std::shared_ptr<QImage> Cache;
};

inline constexpr int ExtInfoCount = 39;

// The first 35 rows in alphabetical order, then .iso, .tbz, .7z and .7zip.
extern std::array<TExtInfo, ExtInfoCount> ExtInfos;

// Key prefixes under which the file-manager extension registers its menus.
extern const QString FileContextMenuHandlersKey;    // "*\shellex\ContextMenuHandlers\"
extern const QString FolderContextMenuHandlersKey;  // "Folder\shellex\ContextMenuHandlers\"

// Frees every row's Cache picture.
void FreeExtInfoObjects();
