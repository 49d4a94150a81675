#include "Menu/MenuJobs.h"

#include "Exe/Archive/JobScript.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Menu/DllConsts.h"
#include "Menu/MsgWindows.h"
#include "Menu/Resources.h"
#include "Platform/FileSystem.h"
#include "Platform/KoreanTexts.h"
#include "Platform/WorkFolder.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TScriptLines = QList<std::pair<QString, QString>>;

std::function<void(const QString&, const QStringList&)>& ProgramStarter() {
  static std::function<void(const QString&, const QStringList&)> starter;
  return starter;
}

// A message box with the product name as caption when a window system runs
// this process, else a line of the model's notifier. A notifier installed in
// place of the headless one (the host's, a test's) takes the message itself.
void ShowMenuMessage(const QString& Text) {
  const bool headless = dynamic_cast<THeadlessNotifier*>(&Notifier()) != nullptr;
  if (headless && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    Platform::UseKoreanTexts();  // the box's button speaks Korean in any host
    QMessageBox::information(nullptr, MenuProductName(), Text);
  } else {
    ShowInformation(Text);
  }
}

bool IsExistingFolder(const QString& path) { return QFileInfo(path).isDir(); }

// A folder whose entries this user may read. One that cannot be read is not
// an empty folder: it goes to the job whole, and the program names it as a
// folder it cannot open.
bool IsReadableFolder(const QString& path) {
  DIR* dir = ::opendir(QFile::encodeName(path).constData());
  if (!dir) return false;
  ::closedir(dir);
  return true;
}

// The parent of a folder given without its final "/": "/a/b" gives "/a", "/a" gives "/".
QString ParentFolder(const QString& folder) {
  const qsizetype slash = folder.lastIndexOf(u'/');
  return slash <= 0 ? u"/"_qs : folder.left(slash);
}

// The count line and one line per name.
void AppendFileLines(TScriptLines& lines, const QStringList& names) {
  lines.append({u"Files.Count"_qs, QString::number(names.size())});
  for (qsizetype i = 0; i < names.size(); ++i) lines.append({u"Files."_qs + QString::number(i), names[i]});
}

QString PositionText(int X, int Y) { return QStringLiteral("%1,%2").arg(X).arg(Y); }

QStringList ScriptLineTexts(const TScriptLines& lines) {
  QStringList texts;
  for (const auto& [key, value] : lines) texts << key + u'=' + value;
  return texts;
}

constexpr int kScriptCounters = 100000;

// The stem cut at a character's end so that with the longest counter and
// ".mfs" it still makes a valid file name (an archive's own name may already
// be as long as a name can be).
QString FittingStem(const QString& stem) {
  const qsizetype room = NAME_MAX - QString::number(kScriptCounters - 1).size() - qsizetype(sizeof ".mfs" - 1);
  QString fitting = stem;
  while (QFile::encodeName(fitting).size() > room) fitting.chop(fitting.back().isLowSurrogate() ? 2 : 1);
  return fitting;
}

// Creates the next free name of stem + counter + ".mfs" in folder exclusively
// (never through an existing file or link) and writes the bytes. The first try
// has no counter; then 1, 2, 3 ... Answers the path, or empty on failure.
QString WriteNewScript(const QString& folder, const QString& stem, const QByteArray& bytes) {
  const QString fitting = FittingStem(stem);
  for (int counter = 0; counter < kScriptCounters; ++counter) {
    const QString path = folder + fitting + (counter ? QString::number(counter) : QString()) + u".mfs"_qs;
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return QString();
    }
    const bool written = Platform::WriteFully(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (::close(fd) != 0 || !written) {
      ::unlink(local.constData());
      return QString();
    }
    return path;
  }
  return QString();
}

// Writes the script under the first free name of stem and starts the program.
// A name holding a line break is not handed over.
TJobResult WriteAndLaunch(const QString& stem, const TScriptLines& lines) {
  const QStringList texts = ScriptLineTexts(lines);
  if (HasLineBreak(texts)) {
    ShowMenuMessage(u"선택된 이름에 줄 바꿈 문자가 들어 있어서 작업을 넘기지 않습니다."_qs);
    return TJobResult::UnsafeName;
  }
  QString script;
  try {
    script = WriteNewScript(GetTempFolder(), stem, EncodeJobScript(texts));
  } catch (const std::runtime_error&) {
  }
  if (script.isEmpty()) {
    ShowMenuMessage(u"작업 스크립트를 임시 폴더에 쓸 수 없습니다."_qs);
    return TJobResult::WriteFailed;
  }
  StartMainProgram({script, u"/d"_qs});
  return TJobResult::Started;
}

QString FirstFileName(const QStringList& Files) {
  return Files.isEmpty() ? QString() : QFileInfo(Files.front()).fileName();
}

// A list of full paths for the mail and self-extractor jobs.
TJobResult RunListJob(const QString& mode, const QStringList& Files) {
  TScriptLines lines{{u"Mode"_qs, mode}};
  AppendFileLines(lines, Files);
  return WriteAndLaunch(FirstFileName(Files), lines);
}

}  // namespace

QString GetTempFolder() {
  const QString folder = QString::fromStdString(Platform::TemporaryFolder()) + u"/mofra-"_qs + QString::number(getuid());
  const QByteArray local = QFile::encodeName(folder);
  if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make the script folder");
  }
  struct stat st {};
  if (::lstat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    throw std::runtime_error("the script folder is not private");
  }
  return folder + u'/';
}

void StartMainProgram(const QStringList& Arguments) {
  if (ProgramStarter()) {
    ProgramStarter()(MainProgramPath(), Arguments);
  } else {
    QProcess::startDetached(MainProgramPath(), Arguments);
  }
}

void SetJobProgramStarter(std::function<void(const QString&, const QStringList&)> Starter) {
  ProgramStarter() = std::move(Starter);
}

void ExpandFolderEntries(QStringList& Files) {
  if (Files.isEmpty() || Files.front().isEmpty()) return;
  const QString folder = WithSlash(Files.front());
  Files.clear();
  QStringList entries;
  ListFolder(folder, entries);
  for (const QString& entry : entries) Files.append(folder + QFileInfo(entry).fileName());
}

bool IsUndecodableName(const QString& Path) {
  if (!Path.contains(QChar::ReplacementCharacter)) return false;
  const QFileInfo info(Path);
  return !info.exists() && !info.isSymLink() && IsExistingFolder(info.absolutePath());
}

bool IsFileEntry(const QString& Path) {
  const QFileInfo info(Path);
  return ((info.exists() || info.isSymLink()) && !info.isDir()) || IsUndecodableName(Path);
}

QString CompressRootPath(const QStringList& Files) {
  if (Files.isEmpty()) return QString();
  const QString& first = Files.front();
  QString root;
  bool folderForm = false;
  if (IsFileEntry(first)) {
    root = first.left(first.lastIndexOf(u'/') + 1);
  } else if (IsExistingFolder(first)) {
    QString path = first;
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    root = ParentFolder(path);
    folderForm = true;
  } else {
    return QString();
  }
  // Names from several folders: climb until one folder holds them all.
  const auto holdsAll = [&Files](const QString& folder) {
    const QString prefix = WithSlash(folder);
    for (const QString& name : Files) {
      if (!name.startsWith(prefix)) return false;
    }
    return true;
  };
  while (root != u"/" && !root.isEmpty() && !holdsAll(root)) {
    QString path = root;
    if (path.endsWith(u'/')) path.chop(1);
    root = ParentFolder(path);
    if (!folderForm) root = WithSlash(root);
  }
  return root;
}

TJobResult RunExtractJob(const QStringList& Files, const QString& ExtractPath, bool Animate, int X, int Y) {
  TScriptLines lines{{u"MsgWindow"_qs, QString::number(MsgWindowState().MsgWindowHandle)},
                     {u"Mode"_qs, u"Extract"_qs},
                     {u"LiteralNames"_qs, u"yes"_qs},
                     {u"Extract.Path"_qs, ExtractPath}};
  if (Files.size() == 1) {
    lines.append({u"ArchiveFile"_qs, Files.front()});
  } else if (Files.size() > 1) {
    lines.append({u"ArchiveFile"_qs, u"multi"_qs});
    AppendFileLines(lines, Files);
  }
  if (Animate) lines.append({u"ProgressAnimationStartPos"_qs, PositionText(X, Y)});
  return WriteAndLaunch(FirstFileName(Files), lines);
}

TJobResult RunCompressJob(const QString& ArchiveName, QStringList& Files, bool Animate, int X, int Y, bool AddMode,
                          bool Mail) {
  const bool deleteRoot = !AddMode && Files.size() == 1 && IsReadableFolder(Files.front());
  if (deleteRoot) ExpandFolderEntries(Files);
  if (Files.isEmpty()) {
    ShowMenuMessage(u"이 폴더에는 파일이나 폴더가 들어있지 않습니다."_qs);
    return TJobResult::EmptyFolder;
  }
  const QString root = CompressRootPath(Files);
  QStringList names;
  for (const QString& name : Files) names.append(name.mid(root.size()));
  TScriptLines lines{{u"MsgWindow"_qs, QString::number(MsgWindowState().MsgWindowHandle)},
                     {u"Mode"_qs, AddMode ? u"Add"_qs : u"Compress"_qs},
                     {u"LiteralNames"_qs, u"yes"_qs},
                     {u"ArchiveFile"_qs, ArchiveName},
                     {u"Files.RootPath"_qs, root}};
  AppendFileLines(lines, names);
  if (Animate) {
    const QPoint point = (X == -1 && Y == -1) ? QCursor::pos() : QPoint(X, Y);
    lines.append({u"ProgressAnimationStartPos"_qs, PositionText(point.x(), point.y())});
  }
  if (Mail) lines.append({u"Mail"_qs, u"yes"_qs});
  if (deleteRoot) lines.append({u"DeleteRootPath"_qs, u"yes"_qs});
  return WriteAndLaunch(u"MfScript"_qs, lines);
}

TJobResult RunEMailJob(const QStringList& Files) { return RunListJob(u"EMail"_qs, Files); }

TJobResult RunMakeExeJob(const QStringList& Files) { return RunListJob(u"MakeExe"_qs, Files); }
