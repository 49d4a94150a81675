// The user's settings: the settings tree in the per-user registry, the values
// of section "Options", the viewer list, the recent-archives list and the text
// form of the compression level.
//
// Every value is stored as text. Flags are "1"/"0" (any non-zero number reads
// as on), integers decimal text, colours a colour name ("clWindow") or "$"
// followed by eight hexadecimal digits of 00BBGGRR. Reading never fails: a
// missing or unreadable value gives the default the caller passes. Writing
// is silent too: a value that cannot be stored (a settings file or folder
// that cannot be written, a full disk) keeps what was stored before, and the
// program goes on with the values it holds.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

// A colour as the settings store it: 00BBGGRR, or FF0000nn for the system
// colour with index nn.
using TColor = uint32_t;

inline constexpr TColor kSystemColorBase = 0xFF000000u;
inline constexpr TColor clWindow = kSystemColorBase | 5;
inline constexpr TColor clWindowText = kSystemColorBase | 8;
inline constexpr TColor clMenu = kSystemColorBase | 4;
inline constexpr TColor clMenuText = kSystemColorBase | 7;
inline constexpr TColor clInfoBk = kSystemColorBase | 24;

// "clWindow" for a named colour, else "$" + eight upper-case hex digits.
QString ColorToText(TColor color);
// A colour name (without case), "$" + hex digits, or a decimal number;
// std::nullopt for anything else.
std::optional<TColor> TextToColor(const QString& text);
// A decimal 32-bit integer with an optional sign and surrounding blanks;
// std::nullopt for anything else.
std::optional<int32_t> TextToInteger(const QString& text);

// The settings key of the program: "Software\Mofra\4.0\".
inline constexpr char16_t kSettingsRoot[] = u"Software\\Mofra\\4.0\\";

// A settings key with its sections (sub-keys). The empty section is the key
// itself. Reads fall back to the default passed; writes create the section,
// and one that cannot be stored changes nothing.
// Name/value texts of one section, in the order they are written.
using TSettingValues = QList<std::pair<QString, QString>>;

// The stored texts of the typed values.
QString BoolText(bool value);
QString IntegerText(int32_t value);

class TSettings {
 public:
  explicit TSettings(const QString& keyPath);

  const QString& KeyPath() const { return keyPath_; }

  QString ReadString(const QString& section, const QString& name, const QString& def) const;
  int32_t ReadInteger(const QString& section, const QString& name, int32_t def) const;
  bool ReadBool(const QString& section, const QString& name, bool def) const;
  TColor ReadColor(const QString& section, const QString& name, TColor def) const;
  bool ValueExists(const QString& section, const QString& name) const;

  void WriteString(const QString& section, const QString& name, const QString& value);
  // Writes name/value texts in order, all at once; false when they could
  // not be stored (the stored ones stay as they were).
  bool WriteValues(const QString& section, const TSettingValues& values);
  void WriteInteger(const QString& section, const QString& name, int32_t value);
  void WriteBool(const QString& section, const QString& name, bool value);
  void WriteColor(const QString& section, const QString& name, TColor value);

  // The value names of a section.
  QStringList ReadSection(const QString& section) const;
  // The values of a section as name and value pairs.
  TSettingValues ReadSectionValues(const QString& section) const;
  // Removes a section with its values; a missing section is not an error.
  void EraseSection(const QString& section);
  // Makes values the whole section, in one write of the settings file: the
  // file never holds the section emptied, and a write that fails (a full
  // disk) keeps the old values.
  void ReplaceSection(const QString& section, const TSettingValues& values);
  // Removes one value; a missing value is not an error.
  void DeleteKey(const QString& section, const QString& name);

 private:
  QString SectionPath(const QString& section) const;
  QString keyPath_;  // ends with "\"
};

// The settings opened on "Software\Mofra\4.0\" (subKey empty) or on
// "Software\Mofra\4.0\<subKey>\"; the key is created when missing (a key
// that cannot be made reads as empty, and writing to it changes nothing).
std::unique_ptr<TSettings> OpenSettings(const QString& subKey = QString());

// The 74 values of section "Options", in the order they are stored.
struct TMainOptions {
  bool ExtractCurrentFolder{};
  bool ExtractSubFolder{};
  bool ExtractAuto{};
  bool ExtractNewFolder{};
  bool ExtractFileNameFolder{};
  bool MakeExe{};
  bool EMail{};
  bool ArchiveAndEMail{};
  bool Preview{};
  bool ArchiveToZip{};
  bool ArchiveToExe{};
  bool ArchiveToCab{};
  bool ArchiveToIso{};
  bool ArchiveFromMofra{};
  bool ArchiveToFolderName{};
  bool SubMenu{};
  bool Icon{};
  bool Magnat{};
  int32_t MagnatPower{};
  bool ListViewGridLines{};
  bool ListTreeSkin{};
  bool RaitoIsGraph{};
  bool TreeViewLine{};
  TColor TreeViewColor{};
  TColor ListViewColor{};
  TColor TreeViewFontColor{};
  TColor ListViewFontColor{};
  TColor PreviewBackColor{};
  TColor PreviewFontColor{};
  TColor PreviewCommentColor{};
  bool PreviewComment{};
  bool ShellExecAnimation{};
  int32_t PreviewHeight4{};
  int32_t PreviewWidth{};
  int32_t PreviewLeftWidth{};
  bool PreviewAutoExtract{};
  bool PreviewSetup{};
  bool BmpToJpg{};
  int32_t JpegCompressionQuality{};
  bool SendMailAndDelete{};
  bool SaveExtractPath{};
  bool RowSelect{};
  bool UseSetup{};
  bool CloseAfterDownload{};
  QString DefaultDeflateType{};
  bool LastDeflateType{};
  int32_t AfterArchive{};
  QString ExplorerDeflateType{};
  bool SplitFileExtIsOld{};
  bool FileExplorerShowHidden{};
  bool FileExplorerColorItem{};
  bool FileExplorerGridLine{};
  bool FileExplorerShow{};
  bool Reopen{};
  int32_t ReopenStatus{};
  int32_t ReopenCount{};
  bool ReopenSort{};
  bool ReopenFullPath{};
  bool TaskAnimation{};
  QString Widget{};
  bool WidgetFade{};
  bool ExplorerMenu{};
  bool NewFolder{};
  bool MofraFolder{};
  bool Cmd{};
  bool MofraFolderRandom{};
  bool ModifyMFFolder{};
  bool NewFolderAnimation{};
  bool ExplorerThumbnail{};
  bool ExplorerThumbnailDate{};
  bool ExplorerThumbnailSize{};
  TColor ExplorerThumbnailBackColor{};
  TColor ExplorerThumbnailTextColor{};
  TColor ExplorerThumbnailInfoBackColor{};

  // Kept in memory only: they start at these values in every run.
  int32_t ExtractPathCount = 10;
  bool UsePopupExtractPath = true;
  bool ExtractPathSort = true;
};

// The program's options; they hold the built-in defaults until LoadOptions.
TMainOptions& MainOptions();
// Puts every option back to its built-in default.
void ResetMainOptions();
// The number of stored option values (74).
int MainOptionCount();

// Part 0 reads every option, part 1 the first group (and the viewers), part 2
// the second group. A value missing from the store keeps the option's current
// value.
void LoadOptions(int part = 0);
// Writes every option, then the viewers; false when the options could not
// be stored.
bool SaveOptions();
// Writes only DefaultDeflateType and LastDeflateType.
void SaveDeflateType();

// Recent archives, section "Reopen": "0000" is the most recent. Only archives
// on fixed disks (IsOnFixedDrive) are kept.
QString ReopenValueName(int index);
void AddToReopen(const QString& path);
void ClearReopen();
void ClearExtractPathList();

// Viewers: programs that open an entry by its extension (held without dot).
struct TViewer {
  QString Ext{};
  QString Program{};
};
QList<TViewer>& ViewerList();
void LoadViewers();
void SaveViewers();
// The program registered for a file's extension, or empty.
QString GetViewer(const QString& fileName);

// Compression level texts: 0 "store", 1 "fast", 2 "normal", 3 "extra".
QString DeflateTypeToStr(uint8_t level);
uint8_t StrToDeflateType(const QString& text);
