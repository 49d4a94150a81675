/*
 * Defines the shared table of archive extensions and the two menu key prefixes. The rows start
 * without a picture; whatever is later put in Cache stays until FreeExtInfoObjects drops it.
 * ExtInfoCount fixes the array's size: an extra row does not compile, while a missing one leaves
 * an empty row at the end, so both change together. Take the icon number from the row, never from
 * its index: .ear at index 9 has icon 10, .egg at index 10 has 39.
 */
#include "Exe/Archive/MFArchiveExtList.h"

// The texts point into the program: the table costs no allocation at start.
// .egg came later and took icon 39 while keeping its alphabetical place.
std::array<TExtInfo, ExtInfoCount> ExtInfos = {{
    {QStringLiteral(".001"), QStringLiteral("1"), {}},
    {QStringLiteral(".ace"), QStringLiteral("2"), {}},
    {QStringLiteral(".alz"), QStringLiteral("3"), {}},
    {QStringLiteral(".arc"), QStringLiteral("4"), {}},
    {QStringLiteral(".arj"), QStringLiteral("5"), {}},
    {QStringLiteral(".b64"), QStringLiteral("6"), {}},
    {QStringLiteral(".bh"), QStringLiteral("7"), {}},
    {QStringLiteral(".bz2"), QStringLiteral("8"), {}},
    {QStringLiteral(".cab"), QStringLiteral("9"), {}},
    {QStringLiteral(".ear"), QStringLiteral("10"), {}},
    {QStringLiteral(".egg"), QStringLiteral("39"), {}},
    {QStringLiteral(".enc"), QStringLiteral("11"), {}},
    {QStringLiteral(".gz"), QStringLiteral("12"), {}},
    {QStringLiteral(".ha"), QStringLiteral("13"), {}},
    {QStringLiteral(".ice"), QStringLiteral("14"), {}},
    {QStringLiteral(".jar"), QStringLiteral("15"), {}},
    {QStringLiteral(".lha"), QStringLiteral("16"), {}},
    {QStringLiteral(".lzh"), QStringLiteral("17"), {}},
    {QStringLiteral(".mim"), QStringLiteral("18"), {}},
    {QStringLiteral(".mme"), QStringLiteral("19"), {}},
    {QStringLiteral(".pak"), QStringLiteral("20"), {}},
    {QStringLiteral(".pk_"), QStringLiteral("21"), {}},
    {QStringLiteral(".pk3"), QStringLiteral("22"), {}},
    {QStringLiteral(".rar"), QStringLiteral("23"), {}},
    {QStringLiteral(".tar"), QStringLiteral("24"), {}},
    {QStringLiteral(".tgz"), QStringLiteral("25"), {}},
    {QStringLiteral(".uu"), QStringLiteral("26"), {}},
    {QStringLiteral(".uue"), QStringLiteral("27"), {}},
    {QStringLiteral(".war"), QStringLiteral("28"), {}},
    {QStringLiteral(".wal"), QStringLiteral("29"), {}},
    {QStringLiteral(".wsz"), QStringLiteral("30"), {}},
    {QStringLiteral(".xxe"), QStringLiteral("31"), {}},
    {QStringLiteral(".z"), QStringLiteral("32"), {}},
    {QStringLiteral(".zip"), QStringLiteral("33"), {}},
    {QStringLiteral(".zoo"), QStringLiteral("34"), {}},
    {QStringLiteral(".iso"), QStringLiteral("35"), {}},
    {QStringLiteral(".tbz"), QStringLiteral("36"), {}},
    {QStringLiteral(".7z"), QStringLiteral("37"), {}},
    {QStringLiteral(".7zip"), QStringLiteral("38"), {}},
}};

// The closing backslash lets a handler's name be appended directly; "*" is the Windows class that
// covers files of every type.
const QString FileContextMenuHandlersKey = QStringLiteral("*\\shellex\\ContextMenuHandlers\\");
const QString FolderContextMenuHandlersKey = QStringLiteral("Folder\\shellex\\ContextMenuHandlers\\");

// Gives up only the table's own references: a picture still shared elsewhere lives on until its
// last holder lets go. Extensions and icon numbers stay, and a repeated call does nothing to rows
// already empty.
void FreeExtInfoObjects() {
  // By reference, since a copied row would drop only its own pointer and leave the table's picture
  // in place.
  for (TExtInfo& row : ExtInfos) row.Cache.reset();
}
