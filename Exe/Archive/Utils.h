// Shell, display and text utilities: the dialog font and window placement,
// the open- and save-dialog filters, the version text, starting programs and
// documents, dropped and pasted file lists, date arithmetic for the date views
// and the search, number formatting and small readers of resources, ini files
// and bitmaps. The font, form placement, document opening, bitmap and
// clipboard functions need the GUI library and are built apart (Utils_Gui.cpp).
#pragma once

#include "Exe/Archive/MFDateTime.h"

#include <QByteArray>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>

class QFont;
class QImage;
class QMimeData;
class QObject;

// ---------------------------------------------------------------------------
// Display

bool IsWin2000OrLater();
// True when the user's language (read once per process) is Korean.
bool IsKoreanCodePage();

// Lets the font names the program asks for ("굴림", "Tahoma", "Verdana")
// resolve to fonts installed here (NanumGothic for Hangul, DejaVu Sans).
// ApplyUIFont installs them on its first call.
void InstallFontSubstitutions();
// "Tahoma" 8 pt when IsKoreanCodePage, else "굴림" 9 pt; then a non-empty
// Name and a non-zero Size of settings section "Font" (read once) replace them.
void ApplyUIFont(QFont& font);
// Forgets the font settings read by ApplyUIFont, so the next call reads them.
void ForgetUIFontSettings();

// The window the program treats as its main form (CenterForm centres over it):
// a widget or a window. The model needs no widget library for it: forms are
// reached through their Qt properties (frameGeometry or geometry, pos).
void SetMainForm(QObject* form);
QObject* MainForm();
// Where a form of size formSize goes when centred over mainRect (halves
// rounded toward zero) and then kept inside monitor: right edge first, then
// left; bottom edge first, then top.
QPoint CenteredPosition(QSize formSize, const QRect& mainRect, const QRect& monitor);
// Centres form over the main form (kept on the main form's monitor), or on the
// screen when there is no main form or form is the main form.
void CenterForm(QObject* form);

// The small closed- and open-folder icons (indexes in the shell icon list) and
// the folder type name, asked once at main-window creation.
extern int32_t FolderIconIndex;
extern int32_t OpenFolderIconIndex;
extern QString FolderTypeName;
void CacheFolderIconInfo();

// ---------------------------------------------------------------------------
// Filters and texts

// The save dialog's filter: one "ZIP 파일|*.zip" entry per creatable type,
// joined with "|".
QString GetCompressFilter();
// The filter index (from 1) of the ZIP entry in GetCompressFilter.
inline constexpr int DefaultCompressFilterIndex = 3;

// The open dialog's filter of every archive type, made by BuildArchiveFilter
// at start-up (after the compressors have registered).
extern QString ArchiveFilter;
void BuildArchiveFilter();
// A "description|patterns|description|patterns" filter in the form Qt's file
// dialogs take: "description (pattern pattern);;...". Patterns separated by
// ";" become separated by blanks.
QString FilterToQtFilter(const QString& filter);

// "Version 4.0  (Build 2270)" for the program's file version 4.0.0.2270.
QString GetVersionText();
// The same text made from a dotted file version; empty for an empty version.
QString VersionTextOf(const QString& fileVersion);

// The number with "," (the Korean thousands separator) between groups of three.
QString IntToThousands(int32_t value);
QString Int64ToThousands(int64_t value);

// The program's string with that number (at most 256 characters); empty when
// it has none. The table is installed at start-up by SetStringTable.
QString LoadResWideString(int32_t id);
void SetStringTable(const QHash<int32_t, QString>& table);

// A value of an ini file with the rules of the classic profile functions:
// section and key names without case, the first matching section and key win,
// blanks around names and values dropped, one pair of enclosing quotes
// removed, nothing else interpreted (";" and "\" are kept inside a value), at
// most 2,047 characters. Default when the file, section or key is missing.
QString ReadIniString(const QString& fileName, const QString& section, const QString& key,
                      const QString& defaultValue);

// The section names of an ini file in file order; empty when it is missing.
QStringList ReadIniSectionNames(const QString& fileName);

// Binary search in a list sorted without case. True with the index of an
// equal item; false with the index where text would be inserted.
bool FindSorted(const QStringList& list, const QString& text, int& index);

// ---------------------------------------------------------------------------
// Dates

// The date `months` calendar months before `date`, its day lowered until the
// date is valid; the time of day is dropped.
TDateTime SubtractMonths(int32_t months, TDateTime date);
TDateTime SubtractDays(int32_t days, TDateTime date);

// ---------------------------------------------------------------------------
// Programs, documents and files

// Opens target with the desktop's default application, or starts program with
// target as its one argument. The result is ignored.
void ShellOpen(const QString& target, const QString& program = QString());
// Starts target (or program with target) in target's folder and keeps the
// application responsive until that process has ended or the application is
// quitting. A document opened by the desktop's opener cannot be waited for.
// False when the program could not be started.
bool ShellExecuteAndWait(const QString& target, const QString& program = QString());
// Hands target to the desktop's opener and keeps the application responsive
// until the opener has ended. False when it could not start or found no
// program that opens the file.
bool OpenWithDesktopAndWait(const QString& target);
// Starts program with its arguments in the root folder, sharing this process's
// standard streams, and waits for it without a time limit and without
// processing events. True when the process ran and ended.
bool RunAndWait(const QString& program, const QStringList& arguments = {});

// Thrown by LoadBitmapFile when the file is missing or is no image.
class EBitmapLoadError : public std::runtime_error {
 public:
  explicit EBitmapLoadError(const QString& what);
};
void LoadBitmapFile(QImage& bitmap, const QString& fileName);

// The local file names a drop or the clipboard carries; names are kept whole.
void GetDroppedFiles(const QMimeData* data, QStringList& list);
// The clipboard holds file names whose first exists as a file or folder.
bool ClipboardHasFiles();

// ---------------------------------------------------------------------------
// Work folder and file utilities. Local paths use "/".

// This process's work folder (ending in "/"): made once with a random name and
// mode 0700 in the temporary folder; every call makes it again when it was
// deleted meanwhile. Throws std::runtime_error when no folder can be made.
QString GetSessionTempFolder();
// The program folder followed by "Widgets/".
QString GetWidgetsFolder();
// The folder exists and lies inside one of the program's work folders: a
// private folder "MF..." of the current user directly inside the temporary
// folder (this process's own or another instance's).
bool IsInTempFolder(const QString& path);

// What kind of disk holds a path, from the mount table.
enum class TDriveKind { Missing, Fixed, Removable, Network, CdRom };
TDriveKind GetDriveKind(const QString& path);
// Replaces the mount-table answers (tests); an empty function restores them.
void SetDriveKindProbe(std::function<TDriveKind(const QString&)> probe);
bool IsOnFixedDrive(const QString& path);

// Splits after the last "/": the folder keeps it; without one the folder is
// empty and the name is the whole path.
void SplitPath(const QString& path, QString& folder, QString& name);
// The last component; one trailing "/" is ignored.
QString ExtractLastName(const QString& path);
// The extension of name (from its last "." after the last separator) equals
// ext (".zip"), without case.
bool HasExt(const QString& name, const QString& ext);
bool IsScriptFile(const QString& name);  // ".mfs"
bool IsWidgetFile(const QString& name);  // ".mfw"
QString LowerCopy(const QString& text, qsizetype index, qsizetype count);
void WideReplaceChar(QString& text, QChar oldChar, QChar newChar);
// Replaces every c1 and c2 by newChar; only characters below 256 match.
void WideReplaceChars(QString& text, QChar c1, QChar c2, QChar newChar);

// The name of a new archive for paths: one path with its extension replaced
// by ".zip"; several: the first path's folder followed by that folder's name
// and ".zip". For files in a root folder, which has no name, the volume's
// label (or "archive") names the archive. Empty for no paths.
QString GetDefaultArchiveName(const QStringList& paths);

// The joining program written at the start of the first piece of every
// split-file set: the program's resource ":/EXE/SPLITEXE", empty when the
// program carries none.
QByteArray GetSplitStubImage();
// Its size plus the 12 header bytes behind it in the first piece.
int64_t GetSplitHeaderSize();

// The size of a file (0 when it is missing).
int64_t GetFileSize64(const QString& path);
// Appends the full paths of every entry of folder (hidden ones included,
// "." and ".." not); not recursive. A name that is not UTF-8 comes in the
// lossy form QString gives it, a path nothing answers to. An empty folder
// argument adds nothing.
void ListFolder(const QString& folder, QStringList& list);
// Deletes everything in folder, and the folder itself with removeSelf (without
// it, the empty sub-folders stay). Symlinks are removed, never followed;
// read-only files and folders are removed too. False when the folder is
// missing or anything could not be removed; it goes on after a failure.
bool DeleteFolder(const QString& folder, bool removeSelf);
// Moves a file or folder to the desktop's trash; true when it is there.
bool RecycleFile(const QString& path);
// Sets a file's modification time from a packed DOS date-time without opening
// it, so read-only files take their dates too. 0 or the system error code.
int32_t SetFileDate(const QString& path, uint32_t dosDateTime);
// The label of the volume mounted at root; its mount folder's name when it
// has none.
QString GetVolumeLabel(const QString& root);
// Adds a line to the error window.
void LogError(const QString& text);

// Desktop side effects that need nothing here: file managers watch the
// folders they show, and no browser cache folder is a place archives are
// opened from. (The icon cache is refreshed in DesktopIntegration.)
inline void NudgeShellRefresh() {}
inline bool IsInInternetCache(const QString&) { return false; }

// ---------------------------------------------------------------------------
// Mail

// The command that opens the mail client ("xdg-email"); tests put a script
// in its place.
void SetMailProgram(const QString& program);
// The mail program's arguments for parameters given as "name=value" lines:
// "to", "subject", "body", "attachmentcount" and "attachment0", ... Each
// value is one argument, whatever characters it holds.
QStringList MailArguments(const QStringList& params);
// Opens the mail client's compose window with the message; true when the
// client was started. Otherwise shows "메일을 보낼 수 없습니다". The client
// reads the attachments later: an attached file must stay where it is.
bool SendMail(const QStringList& params);
bool SendFilesByMail(const QStringList& files);
bool SendFileByMail(const QString& fileName);

// Sets a flag for the lifetime of a call, whatever way the call ends.
class TFlagScope {
 public:
  explicit TFlagScope(bool& Flag) : flag_(Flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};
