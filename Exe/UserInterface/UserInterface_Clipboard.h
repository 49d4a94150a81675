// Copying entries of the open archive to the clipboard so that a file
// manager can paste them: the data object promises the entries as files in
// the work folder and has them extracted only when a client first asks for
// the file list. Its private format carries the id of a message window to
// which the file manager extension's extract-here item sends a target
// folder, so the entries go straight there. Also the clipboard watcher that
// tells the main window whether the clipboard holds files.
#pragma once

#include "Exe/Archive/MFFileList.h"

#include <QMimeData>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class TExtracterClass;
class TFileList;
namespace Platform {
class TMessageWindow;
}

// The private format: the decimal id of the data object's message window.
inline constexpr char kMofraFilesFormat[] = "application/x-mofra-files";
// The file lists a paste reads, and the two text forms.
inline constexpr char kUriListFormat[] = "text/uri-list";
inline constexpr char kGnomeCopiedFilesFormat[] = "x-special/gnome-copied-files";
// Ends both text forms when duplicate names were left out.
inline constexpr char16_t kDuplicatesNote[] = u"(중복된 파일명은 제외됐습니다)";

// The local path below Folder where an extraction by Writer writes the
// entry named Name with its folders (see TExtracterClass::WrittenName; no
// Writer: as named). Empty when it writes none there or the name would lead
// outside Folder. A name carried as its bytes (BytesToName) gives the path
// those bytes make.
QString WrittenPath(const QString& Folder, const TExtracterClass* Writer, const QString& Name);
// The local path below TempFolder (ending in "/") that stands for an
// archive entry name: a trailing "\*.*" is cut (a folder stands for itself);
// with KeepPaths the name keeps its path with a leading BasePath (any case)
// cut, as Writer writes it, otherwise only its last part remains (unless
// Writer keeps the folders always, as with KeepPaths). Empty when
// the name is empty or would lead outside TempFolder.
QString PromisedPath(const QString& TempFolder, const QString& BasePath, QString Name, bool KeepPaths,
                     const TExtracterClass* Writer);
// Moves the file From to To (local paths that may be carried as their
// bytes, see BytesToName), making To's folders; true when it is there.
bool MoveWorkCopy(const QString& From, const QString& To);
// Links the file From under the name To as well, in place of a file there,
// making To's folders; true when it is there.
bool LinkWorkCopy(const QString& From, const QString& To);
// Inserts Path into List, which is kept sorted without case (paths equal but
// for case in their own order); false (List unchanged) when the same path is
// already there.
bool InsertSortedPath(QStringList& List, const QString& Path);
// Whether Path lies inside Folder (a real sub-path, not Folder itself).
bool PathInsideFolder(const QString& Path, const QString& Folder);

class TDataObject : public QMimeData {
  Q_OBJECT
 public:
  TDataObject();
  ~TDataObject() override;

  std::function<void(TDataObject* Sender)> OnExtract;
  std::function<void(TDataObject* Sender)> OnPasted;
  std::function<void(TDataObject* Sender, const QString& Folder)> OnPasteTo;

  bool Extracted = false;
  QString TempFolder;  // ends in "/"
  bool HasDuplicates = false;
  QString PasteFolder;
  QString BasePath;
  QStringList TempPaths;
  QStringList SourceNames;
  QStringList Refused;  // the names of SourceNames that promise no path (a folder without "\*.*")
  TIndex Indexes;
  bool KeepPaths = false;
  TFileList* FileList = nullptr;            // borrowed
  const TExtracterClass* Writer = nullptr;  // extracts the entries; none: names as stored

  // The message window's id (what the private format carries).
  intptr_t WindowHandle() const;

  // Computes TempPaths (and Refused) from SourceNames; true when at least
  // one path results.
  bool Prepare(bool KeepPaths);
  // Hands the object to the clipboard, which owns it from then on.
  void SetToClipboard();
  // Empties the clipboard; the clipboard deletes the object.
  static void ClearClipboard();

  // The two text forms: the promised paths below the work folder, one a
  // line, and the note when duplicates were left out.
  QString Text() const;

  QStringList formats() const override;
  bool hasFormat(const QString& MimeType) const override;

  // Extracts once per paste: the first request for a file list runs
  // OnExtract; later ones reuse the copies.
  void DoExtract();
  // A paste has finished: the next request extracts again.
  void DoPasted();
  void DoPasteTo();

 protected:
  QVariant retrieveData(const QString& MimeType, QMetaType Type) const override;

 private:
  // A paste-to message: the folder is taken and the extraction waits for
  // the message's sender to have its answer (a later message within the
  // wait replaces the folder).
  void PasteToReceived(const QByteArray& Bytes);
  QByteArray UriList(const QString& Separator) const;

  std::unique_ptr<Platform::TMessageWindow> window_;
  QTimer pasteTimer_;
};

// Whether the clipboard holds files whose first exists. Our own data object
// counts once its copies exist: asking it for its files would extract them.
// Entries copied in another window of the program are asked nothing either,
// for the same reason: they count as no files.
bool ClipboardOffersFiles();

// Watches the clipboard and reports whether it holds files whose first
// exists (our own data object counts once its copies exist).
class TFileClipboardEvent : public QObject {
  Q_OBJECT
 public:
  TFileClipboardEvent();

  // Stores the handler and reports the present state at once.
  void SetOnFileChange(std::function<void(QObject* Sender, bool HasFiles)> Handler);
  void Change();

 private:
  std::function<void(QObject* Sender, bool HasFiles)> onFileChange_;
};
