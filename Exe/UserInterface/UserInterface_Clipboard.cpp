/*
 * Works out where archive entries land as local files and offers those paths as clipboard data
 * whose files are made on demand. Prepare must run first: it turns SourceNames into the sorted
 * TempPaths. A request for a file list then goes through retrieveData to DoExtract, which calls
 * OnExtract once until DoPasted or SetToClipboard resets it; the text forms and the private format
 * extract nothing. A folder arriving at the message window takes another way, through a short
 * timer to OnPasteTo.
 */
#include "Exe/UserInterface/UserInterface_Clipboard.h"

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/Utils.h"
#include "Platform/FileSystem.h"
#include "Platform/MessageWindow.h"
#include "Platform/SafePath.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <unistd.h>

#include <algorithm>

namespace {

const QString kFolderMarker = QStringLiteral("\\*.*");

QList<QUrl> LocalUrls(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  return urls;
}

// The data of a paste-to message: a UTF-16 folder path up to its first null.
QString FolderOfMessage(const QByteArray& bytes) {
  // The size is halved because the text is UTF-16; an odd last byte is ignored. Without a null the
  // whole text is the folder.
  QString text(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
  const qsizetype null = text.indexOf(QChar(0));
  return null < 0 ? text : text.left(null);
}

}  // namespace

QString WrittenPath(const QString& Folder, const TExtracterClass* Writer, const QString& Name) {
  const QString written = Writer ? Writer->WrittenName(Name) : Name;
  if (written.isEmpty()) return QString();
  const std::optional<std::string> joined =
      Platform::SafeJoin(NameToBytes(Folder).toStdString(), NameToBytes(written).toStdString());
  return joined ? BytesToName(QByteArray::fromStdString(*joined)) : QString();
}

QString PromisedPath(const QString& TempFolder, const QString& BasePath, QString Name, bool KeepPaths,
                     const TExtracterClass* Writer) {
  // A writer that keeps the folders whatever it is asked writes them here too.
  KeepPaths = KeepPaths || (Writer && Writer->KeepsFoldersAlways());
  // With KeepPaths and BasePath "docs\", the name "docs\sub\*.*" loses its marker, then its base,
  // and reaches the writer as "sub\". Without paths it becomes just "sub".
  const bool folder = Name.endsWith(kFolderMarker);
  if (folder) Name.chop(kFolderMarker.size());
  if (KeepPaths) {
    if (!BasePath.isEmpty() && Name.startsWith(BasePath, Qt::CaseInsensitive)) Name.remove(0, BasePath.size());
  } else {
    // Either separator ends the folder part. When the name has neither, both searches give -1 and
    // the whole name is kept.
    Name = Name.mid(std::max(Name.lastIndexOf(u'\\'), Name.lastIndexOf(u'/')) + 1);
  }
  if (Name.isEmpty()) return QString();
  // Without paths the last part is written as it is named.
  if (!KeepPaths) return WrittenPath(TempFolder, nullptr, Name);
  // The marker was cut above, so the trailing backslash is what still tells the writer that the
  // entry is a folder.
  return WrittenPath(TempFolder, Writer, folder ? Name + u'\\' : Name);
}

namespace {

// Makes the folders that the local path To lies in.
bool FoldersMadeFor(const QString& To) {
  return Platform::MakeFolders(NameToBytes(QFileInfo(To).path()).toStdString());
}

}  // namespace

bool MoveWorkCopy(const QString& From, const QString& To) {
  // The folders come first, because a rename fails when the target's folder does not exist.
  return FoldersMadeFor(To) &&
         Platform::RenameIntoPlace(NameToBytes(From).toStdString(), NameToBytes(To).toStdString(), true) == 0;
}

// link() fails when the target name is taken, so that name is removed first. Afterwards both names
// lead to the same file: writing in place through one changes what the other shows.
bool LinkWorkCopy(const QString& From, const QString& To) {
  const std::string to = NameToBytes(To).toStdString();
  ::unlink(to.c_str());
  return FoldersMadeFor(To) && ::link(NameToBytes(From).constData(), to.c_str()) == 0;
}

bool InsertSortedPath(QStringList& List, const QString& Path) {
  // Local names differ by case ("README.txt" and "Readme.txt" are two files):
  // case only orders such names, it does not make them one.
  const auto before = [](const QString& A, const QString& B) {
    // Names equal but for case are ordered by their characters, so "README.txt" comes before
    // "Readme.txt". Only identical strings tie, and so lower_bound lands on Path itself when the
    // list already has it.
    const int order = A.compare(B, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : A < B;
  };
  const auto at = std::lower_bound(List.begin(), List.end(), Path, before);
  if (at != List.end() && *at == Path) return false;
  List.insert(at, Path);
  return true;
}

bool PathInsideFolder(const QString& Path, const QString& Folder) {
  // The closing slash makes the prefix test stop at a whole folder name: "/tmp/ab" is not inside
  // "/tmp/a".
  const QString folder = Folder.endsWith(u'/') ? Folder : Folder + u'/';
  const QString clean = QFileInfo(Path).absoluteFilePath();
  return clean.startsWith(folder) && clean.size() > folder.size() && !clean.contains(QStringLiteral("/../"));
}

TDataObject::TDataObject() : window_(std::make_unique<Platform::TMessageWindow>()) {
  window_->OnCopyData = [this](uint32_t, const QByteArray& bytes) { PasteToReceived(bytes); };
  pasteTimer_.setSingleShot(true);
  pasteTimer_.setInterval(1);
  connect(&pasteTimer_, &QTimer::timeout, this, &TDataObject::DoPasteTo);
}

// Defined here because unique_ptr needs the complete TMessageWindow to delete it, and the header
// only declares that class.
TDataObject::~TDataObject() = default;

intptr_t TDataObject::WindowHandle() const { return window_->Handle(); }

// Starts from empty results, so it can be called again after SourceNames changes. The parameter
// alone decides about paths; the member KeepPaths is neither read nor set.
bool TDataObject::Prepare(bool KeepPaths_) {
  HasDuplicates = false;
  TempPaths.clear();
  Refused.clear();
  TempFolder = GetSessionTempFolder();
  for (const QString& name : SourceNames) {
    // An entry whose name would leave the work folder is not offered.
    const QString path = PromisedPath(TempFolder, BasePath, name, KeepPaths_, Writer);
    if (path.isEmpty()) {
      Refused << (name.endsWith(kFolderMarker) ? name.chopped(kFolderMarker.size()) : name);
      continue;
    }
    // Without paths, "a\x.txt" and "b\x.txt" both promise "x.txt"; the path is listed once and the
    // flag makes Text add its note.
    if (!InsertSortedPath(TempPaths, path)) HasDuplicates = true;
  }
  return !TempPaths.isEmpty();
}

void TDataObject::SetToClipboard() {
  // Copies made for an earlier offer do not count: the first request for files extracts again.
  Extracted = false;
  QGuiApplication::clipboard()->setMimeData(this);
}

void TDataObject::ClearClipboard() { QGuiApplication::clipboard()->clear(); }

QString TDataObject::Text() const {
  QString text;
  for (const QString& path : TempPaths) {
    QString line = path.mid(TempFolder.size());
    if (line.startsWith(u'/')) line.remove(0, 1);
    text += line + QStringLiteral("\r\n");
  }
  if (HasDuplicates) text += QString::fromUtf16(kDuplicatesNote);
  return text;
}

QStringList TDataObject::formats() const {
  return {QLatin1String(kUriListFormat), QLatin1String(kGnomeCopiedFilesFormat), QStringLiteral("text/plain"),
          QStringLiteral("text/plain;charset=utf-8"), QLatin1String(kMofraFilesFormat)};
}

bool TDataObject::hasFormat(const QString& MimeType) const { return formats().contains(MimeType); }

QByteArray TDataObject::UriList(const QString& Separator) const {
  QStringList lines;
  for (const QUrl& url : LocalUrls(TempPaths)) lines << QString::fromLatin1(url.toEncoded());
  return lines.join(Separator).toUtf8();
}

QVariant TDataObject::retrieveData(const QString& MimeType, QMetaType Type) const {
  // QMimeData makes this method const, but extracting changes the object's state, hence the cast.
  auto* self = const_cast<TDataObject*>(this);
  if (MimeType == QLatin1String(kUriListFormat)) {
    self->DoExtract();
    // Qt's own readers ask for a list of URLs; other clients get the encoded lines, the last one
    // ended by CR LF too.
    if (Type.id() == QMetaType::QVariantList || Type.id() == QMetaType::QUrl) {
      QVariantList urls;
      for (const QUrl& url : LocalUrls(TempPaths)) urls << url;
      return urls;
    }
    return UriList(QStringLiteral("\r\n")) + "\r\n";
  }
  if (MimeType == QLatin1String(kGnomeCopiedFilesFormat)) {
    self->DoExtract();
    // The first line tells the file manager to copy the files rather than move them.
    return QByteArray("copy\n") + UriList(QStringLiteral("\n"));
  }
  if (MimeType.startsWith(QLatin1String("text/plain")))
    return Type.id() == QMetaType::QString ? QVariant(Text()) : QVariant(Text().toUtf8());
  if (MimeType == QLatin1String(kMofraFilesFormat)) return QByteArray::number(qlonglong(WindowHandle()));
  return QVariant();
}

void TDataObject::DoExtract() {
  if (Extracted) return;
  // Set before the call, so that a request arriving while OnExtract runs does not start a second
  // extraction.
  Extracted = true;
  if (OnExtract) OnExtract(this);
}

void TDataObject::DoPasted() {
  Extracted = false;
  if (OnPasted) OnPasted(this);
}

void TDataObject::DoPasteTo() {
  if (OnPasteTo) OnPasteTo(this, PasteFolder);
}

void TDataObject::PasteToReceived(const QByteArray& Bytes) {
  PasteFolder = FolderOfMessage(Bytes);
  // Starting a running timer begins its wait anew, so messages that come close together lead to
  // one DoPasteTo.
  pasteTimer_.start();
}

TFileClipboardEvent::TFileClipboardEvent() {
  // Without a QGuiApplication there is no clipboard to watch, and Change runs only when it is
  // called directly.
  if (QGuiApplication* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app->clipboard(), &QClipboard::dataChanged, this, &TFileClipboardEvent::Change);
}

void TFileClipboardEvent::SetOnFileChange(std::function<void(QObject* Sender, bool HasFiles)> Handler) {
  onFileChange_ = std::move(Handler);
  Change();
}

void TFileClipboardEvent::Change() {
  if (onFileChange_) onFileChange_(this, ClipboardOffersFiles());
}

bool ClipboardOffersFiles() {
  const QClipboard* clipboard =
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  // This test must come before the one for the private format, which our own object offers as well
  // and which would answer false for it.
  if (const auto* own = qobject_cast<const TDataObject*>(data))
    return !own->TempPaths.isEmpty() && QFileInfo::exists(own->TempPaths.first());
  if (data && data->hasFormat(QLatin1String(kMofraFilesFormat))) return false;
  return ClipboardHasFiles();
}
