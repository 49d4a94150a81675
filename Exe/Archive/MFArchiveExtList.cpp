#include "Exe/Archive/MFArchiveExtList.h"

namespace {

struct ExtRow {
  const char* ext;
  const char* iconNo;
};

// .egg came later and took icon 39 while keeping its alphabetical place.
constexpr std::array<ExtRow, ExtInfoCount> kExtRows = {{
    {".001", "1"},  {".ace", "2"},  {".alz", "3"},  {".arc", "4"},  {".arj", "5"},
    {".b64", "6"},  {".bh", "7"},   {".bz2", "8"},  {".cab", "9"},  {".ear", "10"},
    {".egg", "39"}, {".enc", "11"}, {".gz", "12"},  {".ha", "13"},  {".ice", "14"},
    {".jar", "15"}, {".lha", "16"}, {".lzh", "17"}, {".mim", "18"}, {".mme", "19"},
    {".pak", "20"}, {".pk_", "21"}, {".pk3", "22"}, {".rar", "23"}, {".tar", "24"},
    {".tgz", "25"}, {".uu", "26"},  {".uue", "27"}, {".war", "28"}, {".wal", "29"},
    {".wsz", "30"}, {".xxe", "31"}, {".z", "32"},   {".zip", "33"}, {".zoo", "34"},
    {".iso", "35"}, {".tbz", "36"}, {".7z", "37"},  {".7zip", "38"},
}};

std::array<TExtInfo, ExtInfoCount> BuildExtInfos() {
  std::array<TExtInfo, ExtInfoCount> rows;
  for (int i = 0; i < ExtInfoCount; ++i) {
    rows[i].Ext = QString::fromLatin1(kExtRows[i].ext);
    rows[i].IconNo = QString::fromLatin1(kExtRows[i].iconNo);
  }
  return rows;
}

}  // namespace

std::array<TExtInfo, ExtInfoCount> ExtInfos = BuildExtInfos();

const QString FileContextMenuHandlersKey = QStringLiteral("*\\shellex\\ContextMenuHandlers\\");
const QString FolderContextMenuHandlersKey = QStringLiteral("Folder\\shellex\\ContextMenuHandlers\\");

void FreeExtInfoObjects() {
  for (TExtInfo& row : ExtInfos) row.Cache.reset();
}
