// arctool: drives the registered handler classes the way the user interface
// does, from the shell.
//
//   arctool list    ARCHIVE [--password P]
//   arctool test    ARCHIVE [--password P]
//   arctool extract ARCHIVE --dest DIR [--password P] [--overwrite]
//   arctool add     ARCHIVE PATH... [--method NAME] [--level 0-9] [--password P]
//   arctool delete  ARCHIVE NAME...
//   arctool comment ARCHIVE [--entry NAME] --text TEXT
//
// add writes ZIP, JAR and BH archives and cabinets (.cab: store, mszip), delete and comment ZIP and JAR (by
// the extension) through the engine's writers; add stores paths relative to the current
// folder as given, a folder with its whole tree.
// list prints one entry a line: path (with "/"), size, packed size, CRC in
// hex, method and date (YYYY-MM-DD HH:MM:SS), separated by tabs.
// Exit status: 0 everything succeeded, 1 an entry failed, 2 the archive could
// not be opened or is not supported (or the command line is wrong). Errors
// go to standard error as the error window's lines; nothing ever waits for
// an answer: a missing or wrong password fails its entry.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>

#include "ArctoolCab.h"
#include "ArctoolZip.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Platform/WorkFolder.h"

namespace {

enum TExitCode : int { exOk = 0, exEntryFailed = 1, exCannotOpen = 2 };

struct TCommandLine {
  QString Command;
  QString Archive;
  QStringList Operands;  // paths of add, names of delete
  QString Dest;
  QByteArray Password;
  bool Overwrite = false;
  QString Method;
  int Level = 6;
  QString Entry;
  std::optional<QString> Text;
};

void Say(const QString& text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }

int Usage() {
  Say(QStringLiteral("usage: arctool list|test ARCHIVE [--password P]\n"
                     "       arctool extract ARCHIVE --dest DIR [--password P] [--overwrite]\n"
                     "       arctool add ARCHIVE PATH... [--method NAME] [--level 0-9] [--password P]\n"
                     "       arctool delete ARCHIVE NAME...\n"
                     "       arctool comment ARCHIVE [--entry NAME] --text TEXT"));
  return exCannotOpen;
}

std::optional<TCommandLine> ParseCommandLine(const QStringList& args) {
  if (args.size() < 3) return std::nullopt;
  TCommandLine line;
  line.Command = args[1];
  line.Archive = args[2];
  for (qsizetype i = 3; i < args.size(); ++i) {
    const QString& option = args[i];
    const bool hasValue = i + 1 < args.size();
    if (option == u"--password" && hasValue)
      line.Password = args[++i].toUtf8();
    else if (option == u"--dest" && hasValue)
      line.Dest = args[++i];
    else if (option == u"--overwrite")
      line.Overwrite = true;
    else if (option == u"--method" && hasValue)
      line.Method = args[++i];
    else if (option == u"--level" && hasValue)
      line.Level = args[++i].toInt();
    else if (option == u"--entry" && hasValue)
      line.Entry = args[++i];
    else if (option == u"--text" && hasValue)
      line.Text = args[++i];
    else if (!option.startsWith(u"--"))
      line.Operands << option;
    else
      return std::nullopt;
  }
  return line;
}

// The error window's lines, on standard error.
void PrintErrorLines() {
  for (const QString& line : ErrorList().Lines())
    if (!line.isEmpty()) Say(line);
}

// Entries that went without a password: their failure has no error line
// (the question was the report).
int PasswordSkips = 0;

// Nobody answers questions here: passwords come from --password only, no
// file is replaced unless --overwrite says so, no piece is looked for.
void InstallAnswers() {
  PasswordQueryProc = [](const QString&, const QString& prompt, QByteArray&, QChar, bool) {
    ++PasswordSkips;
    Say(QStringLiteral("arctool: no password to give for %1; the entry is skipped")
            .arg(prompt.section(u'\n', -1)));
    return pqSkip;
  };
}

QString FormatDate(TDateTime value) {
  return DateTimeToQDateTime(value).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void PrintEntry(const TFileItem& item) {
  QString path = item.FullName;
  path.replace(u'\\', u'/');
  const int64_t packed = item.PackedSize - (item.ZipCryptoHeader ? ZipCryptoHeaderSize : 0);
  const QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                           .arg(path)
                           .arg(item.Size)
                           .arg(packed)
                           .arg(item.CRC, 8, 16, QChar(u'0'))
                           .arg(item.HandlerText, FormatDate(item.DateTime));
  std::printf("%s\n", line.toUtf8().constData());
}

int List(TMofra& document) {
  for (int32_t i = 0; i < document.FileList.Count(); ++i) PrintEntry(*document.FileList.Items(i));
  return exOk;
}

int Extract(TMofra& document, const TCommandLine& line, bool testOnly) {
  const TExtracterClass* extracterClass = testOnly ? FindTestClass(line.Archive) : FindExtracterClass(line.Archive);
  if (extracterClass == nullptr ||
      !(testOnly ? extracterClass->CanTest(line.Archive) : extracterClass->CanExtract(line.Archive))) {
    Say(QStringLiteral("arctool: %1 cannot be %2 here").arg(line.Archive, testOnly ? u"tested" : u"extracted"));
    return exCannotOpen;
  }
  std::unique_ptr<TExtracter> extracter = extracterClass->Create();
  extracter->SetArchiveFile(line.Archive);
  extracter->FileList = &document.FileList;
  document.IndexAll(extracter->Selection);
  extracter->EntryCount = document.FileList.Count();
  extracter->AllFiles = true;
  extracter->Names = QStringList{QStringLiteral("*.*")};
  extracter->KeepFolders = true;
  extracter->OverwriteMode = line.Overwrite ? 1 : 2;
  extracter->Password = line.Password;
  if (!testOnly) {
    QDir().mkpath(line.Dest);
    extracter->DestPath = QFileInfo(line.Dest).absoluteFilePath() + u'/';
  }
  if (extracter->Extract(testOnly)) return exOk;
  // A run without any file processed is no success for the extracter; with
  // nothing reported nothing failed either (an empty archive, folders only,
  // existing files kept).
  return ErrorList().IsEmpty() && PasswordSkips == 0 ? exOk : exEntryFailed;
}

std::string Local(const QString& text) { return QFile::encodeName(text).toStdString(); }

// The writing commands, answered without the handler classes.
std::optional<int> RunWriter(const TCommandLine& line) {
  if (line.Command == u"add") {
    if (line.Operands.isEmpty()) return Usage();
    TArctoolAddRequest request;
    request.Archive = Local(line.Archive);
    for (const QString& path : line.Operands) request.Paths.push_back(Local(path));
    request.Method = line.Method.toStdString();
    request.Level = line.Level;
    request.Password = line.Password.toStdString();
    return IsCabName(request.Archive) ? ArctoolAddCab(request) : ArctoolAdd(request);
  }
  if (line.Command == u"delete") {
    if (line.Operands.isEmpty()) return Usage();
    std::vector<std::string> names;
    for (const QString& name : line.Operands) names.push_back(name.toStdString());
    return ArctoolDelete(Local(line.Archive), names);
  }
  if (line.Command == u"comment") {
    if (!line.Text) return Usage();
    return ArctoolComment(Local(line.Archive), line.Entry.toStdString(), line.Text->toStdString());
  }
  return std::nullopt;
}

int Run(const TCommandLine& line) {
  if (const std::optional<int> written = RunWriter(line)) return *written;
  const bool list = line.Command == u"list", test = line.Command == u"test", extract = line.Command == u"extract";
  if (!list && !test && !extract) {
    Say(QStringLiteral("arctool: '%1' is not available").arg(line.Command));
    return exCannotOpen;
  }
  if ((extract && line.Dest.isEmpty()) || !line.Operands.isEmpty()) return Usage();
  TMofra document;
  document.Password = line.Password;
  const uint8_t opened = document.Open(line.Archive, 0);
  if (opened != lrListed && opened != lrSingleFile) {
    Say(QStringLiteral("arctool: %1 cannot be opened (%2)").arg(line.Archive).arg(opened));
    return exCannotOpen;
  }
  if (list) return List(document);
  return Extract(document, line, test);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::optional<TCommandLine> line = ParseCommandLine(app.arguments());
  if (!line) return Usage();
  RegisterHandlers();
  EngineContext().OutsideLibraryFolder = MOFRA_OUTSIDE_LIBRARY_DIR;
  SetProgressWindow(std::make_unique<TConsoleProgressWindow>());
  InstallAnswers();
  const int status = Run(*line);
  PrintErrorLines();
  SetProgressWindow(nullptr);
  ResetNotifications();
  ResetHandlerRegistries();
  Platform::RemoveWorkFolder();
  return status;
}
