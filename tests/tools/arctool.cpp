// arctool: drives the registered handler classes the way the user interface
// does, from the shell.
//
//   arctool list    ARCHIVE [--password P]
//   arctool test    ARCHIVE [--password P]
//   arctool extract ARCHIVE --dest DIR [--password P] [--overwrite]
//   arctool add     ARCHIVE PATH... [--method NAME] [--level 0-9] [--password P]
//   arctool delete  ARCHIVE NAME...
//   arctool comment ARCHIVE [--entry NAME] --text TEXT
//   arctool sfx     ARCHIVE OUTPUT
//
// add, delete and comment run through the compressor and comment classes
// the archive's name selects (ZIP, JAR, TAR, TGZ, ...); add stores paths
// relative to the current folder as given, a folder with its whole tree.
// delete takes names from the archive's root ("src/a.txt" is that file
// alone); "src/" or "src/*.*" is the folder with everything below it; a mask
// without a folder ("*.bak") takes the files of that name in every folder.
// sfx runs through the self-extractor class and writes OUTPUT as named.
// list prints one entry a line: path (with "/"), size, packed size, CRC in
// hex, method and date (YYYY-MM-DD HH:MM:SS), separated by tabs. A control
// character of a path is written as an escape (\t, \n, \r, \x1b, \u0085),
// so that every entry stays one line of six fields; as the parts of a path
// are joined by "/", a backslash in it always begins such an escape.
// Exit status: 0 everything succeeded, 1 an entry failed or the archive is
// damaged (what it still holds is listed or extracted), 2 the archive could
// not be opened or is not supported (or the command line is wrong). Errors
// go to standard error as the error window's lines; nothing ever waits for
// an answer: a missing or wrong password fails its entry (and an archive
// whose list needs one exits 1). The libraries loaded by name come from the
// build's program folder, or from the folder MOFRA_LIBRARY_DIR names; a run
// that failed while one was missing names it and exits 1.
// ARCTOOL_DURING_RUN, when set, is a command (split as a shell splits it, run
// without one and without the variable) that runs once, at the engine's
// first pause for messages in the run, and is waited for: tests have another
// job change the archive while this run writes it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopedValueRollback>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/OutsideLibrary.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Platform/FileSystem.h"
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

// A name given as bytes that are no UTF-8 is said as those bytes, and a line
// goes out whole, past a NUL a damaged name may hold.
void Say(const QString& text) {
  const QByteArray line = NameToBytes(text) + '\n';
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

int Usage() {
  Say(QStringLiteral("usage: arctool list|test ARCHIVE [--password P]\n"
                     "       arctool extract ARCHIVE --dest DIR [--password P] [--overwrite]\n"
                     "       arctool add ARCHIVE PATH... [--method NAME] [--level 0-9] [--password P]\n"
                     "       arctool delete ARCHIVE NAME...\n"
                     "       arctool comment ARCHIVE [--entry NAME] --text TEXT\n"
                     "       arctool sfx ARCHIVE OUTPUT"));
  return exCannotOpen;
}

// The command line as text (file names in UTF-8, as Qt takes them); a name
// given as bytes that are no UTF-8 (one an archive stores) keeps its bytes.
QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  arguments.reserve(argc);
  for (int i = 0; i < argc; ++i) arguments << BytesToName(argv[i]);
  return arguments;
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
// Every password question a handler asked.
int PasswordQuestions = 0;

// Nobody answers questions here: passwords come from --password only, no
// file is replaced unless --overwrite says so, no piece is looked for. The
// password given answers each question once; the same question asked again
// means it was wrong.
void InstallAnswers(const QByteArray& Password) {
  PasswordQueryProc = [Password, answered = QSet<QString>()](const QString&, const QString& prompt,
                                                             QByteArray& answer, QChar, bool) mutable {
    ++PasswordQuestions;
    if (!Password.isEmpty() && !answered.contains(prompt)) {
      answered.insert(prompt);
      answer = Password;
      return pqOK;
    }
    ++PasswordSkips;
    Say(QStringLiteral("arctool: no password to give for %1; the entry is skipped")
            .arg(prompt.section(u'\n', -1)));
    return pqSkip;
  };
}

// Writes value in decimal with at least `width` characters, zero-padded
// after the sign (as printf's "%0*lld" does); answers the end.
char* WriteNumber(char* out, long long value, int width = 0) {
  char digits[24];
  char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const bool negative = value < 0;
  if (negative) *out++ = '-';
  for (int padding = width - int(end - digits); padding > 0; --padding) *out++ = '0';
  const size_t count = size_t(end - digits) - negative;
  std::memcpy(out, digits + negative, count);
  return out + count;
}

char* WriteHex8(char* out, uint32_t value) {
  for (int i = 7; i >= 0; --i, value >>= 4) out[i] = "0123456789abcdef"[value & 15];
  return out + 8;
}

// The entry's wall-clock time as stored ("YYYY-MM-DD HH:MM:SS", nothing for
// a damaged value); no time zone is consulted (that would cost a look at the
// zone file for every entry). At most 71 characters.
char* WriteDate(char* out, TDateTime value) {
  const TDateTimeParts parts = SplitDateTime(value);
  if (!parts.Date.isValid()) return out;
  const QDate& date = parts.Date;
  const QTime& time = parts.Time;
  const int fields[] = {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
  const char separators[] = {'-', '-', ' ', ':', ':'};
  out = WriteNumber(out, fields[0], 4);
  for (int i = 1; i < 6; ++i) {
    *out++ = separators[i - 1];
    out = WriteNumber(out, fields[i], 2);
  }
  return out;
}

// One line an entry, made in UTF-8 directly: a listing of many thousand
// entries spends little beyond reading them. The line's buffer and the
// method's text in UTF-8 are kept from one entry to the next (entries share
// their method's text).
struct TListingLine {
  std::string Line;
  QString Method;
  QByteArray MethodUtf8;
};

// Room beside the path and the method: two numbers of at most 20 digits and
// a sign, the CRC, the date and the separators.
constexpr size_t kLineFieldsRoom = 2 * 21 + 8 + 71 + 6;

bool IsControlCharacter(QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f); }

// The path with "/" between its parts and its control characters as
// escapes: the common three by their letters, the others by their code (two
// hexadecimal digits, after \u00 for those beyond ASCII).
QString SlashedEscapedPath(const QString& fullName) {
  QString listed;
  listed.reserve(fullName.size() + 16);
  for (const QChar c : fullName) {
    if (c == u'\\') {
      listed += u'/';
    } else if (!IsControlCharacter(c)) {
      listed += c;
    } else if (c == u'\t' || c == u'\n' || c == u'\r') {
      listed += c == u'\t' ? u"\\t" : c == u'\n' ? u"\\n" : u"\\r";
    } else {
      const int code = c.unicode();
      listed += QStringLiteral("\\%1%2").arg(code < 0x80 ? u"x" : u"u00").arg(code, 2, 16, QChar(u'0'));
    }
  }
  return listed;
}

// The path as the listing shows it, in UTF-8.
QByteArray ListedPath(const QString& fullName) {
  if (std::any_of(fullName.cbegin(), fullName.cend(), IsControlCharacter)) return SlashedEscapedPath(fullName).toUtf8();
  QByteArray path = fullName.toUtf8();
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void PrintEntry(const TFileItem& item, TListingLine& out) {
  const QString& method = item.HandlerText.Value();
  if (method != out.Method) {
    out.Method = method;
    out.MethodUtf8 = method.toUtf8();
  }
  const QByteArray path = ListedPath(item.FullName);
  std::string& line = out.Line;
  line.resize(size_t(path.size()) + size_t(out.MethodUtf8.size()) + kLineFieldsRoom);
  char* const start = line.data();
  char* end = std::copy(path.cbegin(), path.cend(), start);
  const int64_t packed = item.PackedSize - (item.ZipCryptoHeader ? ZipCryptoHeaderSize : 0);
  *end++ = '\t';
  end = WriteNumber(end, item.Size);
  *end++ = '\t';
  end = WriteNumber(end, packed);
  *end++ = '\t';
  end = WriteHex8(end, static_cast<uint32_t>(item.CRC));
  *end++ = '\t';
  end = std::copy(out.MethodUtf8.cbegin(), out.MethodUtf8.cend(), end);
  *end++ = '\t';
  end = WriteDate(end, item.DateTime);
  *end++ = '\n';
  std::fwrite(start, 1, size_t(end - start), stdout);
}

int List(TMofra& document) {
  TListingLine line;
  for (int32_t i = 0; i < document.FileList.Count(); ++i) PrintEntry(*document.FileList.Items(i), line);
  return exOk;
}

// The listing stopped on damage: its line joins the error window's lines
// unless the run reported the damage itself.
bool AddDamageLine(const TMofra& document) {
  if (!document.Lister || !document.Lister->Damaged) return false;
  if (!ErrorList().Lines().contains(document.Lister->DamageLine)) AddErrorLine(document.Lister->DamageLine);
  return true;
}

// The extracter (or tester) of the archive, set to take every entry, or
// null when the archive cannot be extracted (tested) here.
std::unique_ptr<TExtracter> WholeArchiveExtracter(const TCommandLine& line, bool testOnly) {
  const TExtracterClass* extracterClass = testOnly ? FindTestClass(line.Archive) : FindExtracterClass(line.Archive);
  if (extracterClass == nullptr ||
      !(testOnly ? extracterClass->CanTest(line.Archive) : extracterClass->CanExtract(line.Archive)))
    return nullptr;
  std::unique_ptr<TExtracter> extracter = extracterClass->Create();
  extracter->SetArchiveFile(line.Archive);
  extracter->AllFiles = true;
  return extracter;
}

int CannotExtract(const TCommandLine& line, bool testOnly) {
  Say(QStringLiteral("arctool: %1 cannot be %2 here").arg(line.Archive, testOnly ? u"tested" : u"extracted"));
  return exCannotOpen;
}

// Runs the extracter over the document's list, or with document null over
// the entries the extracter reads itself.
int Extract(TMofra* document, TExtracter& extracter, const TCommandLine& line, bool testOnly) {
  if (document != nullptr) {
    extracter.FileList = &document->FileList;
    document->IndexAll(extracter.Selection);
    extracter.EntryCount = document->FileList.Count();
  }
  extracter.Names = QStringList{QStringLiteral("*.*")};
  extracter.KeepFolders = true;
  extracter.OverwriteMode = line.Overwrite ? 1 : 2;
  extracter.Password = line.Password;
  if (!testOnly) {
    QDir().mkpath(line.Dest);
    extracter.DestPath = QFileInfo(line.Dest).absoluteFilePath() + u'/';
  }
  // Every entry that failed or was left out for a reason the user did not
  // choose is on the error window's list; a run without any file processed
  // is no success for the extracter, but with nothing reported nothing failed
  // either (an empty archive, folders only, existing files kept).
  extracter.Extract(testOnly);
  return ErrorList().IsEmpty() && PasswordSkips == 0 ? exOk : exEntryFailed;
}

// The level of the model (0 store, 1 fast, 2 normal, 3 extra) of a level
// 0-9.
uint8_t ModelLevel(int level) {
  if (level <= 0) return 0;
  if (level <= 3) return 1;
  return level <= 6 ? 2 : 3;
}

// The folder stored names are relative to, for a clean absolute path: the
// current folder for a path below it, else the path's own folder (the path
// is stored by its name).
QString RootFor(const QString& full) {
  const QString current = QDir::currentPath();
  return full.startsWith(current + u'/') ? current : QFileInfo(full).absolutePath();
}

// The operands with the current folder, however named, replaced by the
// names of everything in it, so that its contents are named from it. Every
// entry is taken, so that none is passed over in silence: a FIFO or a socket
// is named and left out by the run, and a dangling link or a name that
// cannot be spelt back is named as missing.
QStringList WithCurrentFolderOpened(const QStringList& operands) {
  const QDir current = QDir::current();
  QStringList paths;
  for (const QString& path : operands) {
    if (!QFileInfo(path).isDir() || QDir(QFileInfo(path).absoluteFilePath()) != current) {
      paths << path;
      continue;
    }
    // Read here rather than through QDir, which passes over FIFOs, dangling
    // links and names it cannot spell.
    QStringList names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error))
      names << QFile::decodeName(QByteArray::fromStdString(entry.path().filename().native()));
    names.sort(Qt::CaseInsensitive);
    paths << names;
  }
  return paths;
}

// What the compressor class of the archive's name offers, or an error.
const TCompressorClass* WriterClass(const QString& archive, bool modify) {
  const TCompressorClass* compressorClass = FindCompressorClass(archive);
  const bool exists = QFileInfo(archive).isFile();
  if (compressorClass == nullptr || ((modify || exists) && !compressorClass->CanModify(archive))) {
    Say(QStringLiteral("arctool: %1 cannot be written here").arg(archive));
    return nullptr;
  }
  return compressorClass;
}

int Add(const TCommandLine& line) {
  const TCompressorClass* compressorClass = WriterClass(line.Archive, false);
  if (compressorClass == nullptr) return exCannotOpen;
  if (!IsKnownWriteMethod(QFileInfo(line.Archive).suffix().prepend(u'.').toStdString(), line.Method.toStdString())) {
    Say(QStringLiteral("arctool: unknown method %1").arg(line.Method));
    return exCannotOpen;
  }
  // One run per root folder, so that each path keeps the name it was given.
  QMap<QString, QStringList> filesByRoot;
  bool missing = false;
  for (const QString& path : WithCurrentFolderOpened(line.Operands)) {
    if (!QFileInfo::exists(path)) {
      Say(QStringLiteral("arctool: %1 does not exist").arg(path));
      missing = true;
      continue;
    }
    // A folder given as "other/" is the folder "other", stored by its name.
    const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    filesByRoot[RootFor(full)] << full;
  }
  bool refused = false;
  for (auto group = filesByRoot.cbegin(); group != filesByRoot.cend(); ++group) {
    // A later run adds to what the first one wrote: a format that is only
    // ever written afresh would replace it and lose those files.
    if (group != filesByRoot.cbegin() && QFileInfo(line.Archive).isFile() && !compressorClass->CanModify(line.Archive)) {
      Say(QStringLiteral("arctool: %1 cannot take the files of %2 as well").arg(line.Archive, group.key()));
      refused = true;
      continue;
    }
    std::unique_ptr<TCompressor> compressor = compressorClass->Create();
    compressor->ArchiveFile = QFileInfo(line.Archive).absoluteFilePath();
    compressor->RootPath = group.key();
    compressor->Files = group.value();
    compressor->Level = ModelLevel(line.Level);
    compressor->Password = line.Password;
    // What the command names replaces the archive's entry of that name.
    compressor->ReplaceAll = true;
    if (auto* engine = dynamic_cast<TDozViewCompressor*>(compressor.get())) engine->Method = line.Method;
    compressor->Prepare();
    compressor->Compress();
  }
  if (!filesByRoot.isEmpty() && !QFileInfo(line.Archive).isFile()) {
    Say(QStringLiteral("arctool: %1 was not written").arg(line.Archive));
    return exCannotOpen;
  }
  return missing || refused || !ErrorList().IsEmpty() ? exEntryFailed : exOk;
}

// The listed archive's entries as the engine's deletion lines see them: a
// name whose text lost bytes that are no UTF-8 by the bytes stored.
struct TStoredEntry {
  std::string name;
  bool folder;
};

std::vector<TStoredEntry> StoredEntries(const TMofra& document) {
  std::vector<TStoredEntry> entries;
  entries.reserve(size_t(document.FileList.Count()));
  for (int32_t i = 0; i < document.FileList.Count(); ++i) {
    const TFileItem& item = *document.FileList.Items(i);
    const QByteArray& stored = item.StoredName();
    entries.push_back({stored.isEmpty() ? item.FullName.toStdString() : stored.toStdString(),
                       (item.Attributes & faDirectory) != 0});
  }
  return entries;
}

// Whether the engine's deletion line Name takes one of the entries; a mask
// the engine cannot compile is left for the run to report.
bool NamesAListedFile(const std::vector<TStoredEntry>& entries, const QString& Name) {
  try {
    const TFileSpecMatcher matcher({NameToBytes(Name).toStdString()});
    return std::any_of(entries.begin(), entries.end(),
                       [&](const TStoredEntry& entry) { return matcher.NamesStoredEntry(entry.name, entry.folder); });
  } catch (const EMaskException&) {
    return true;
  }
}

// For each of the engine's deletion lines, whether it takes one of the
// entries: all lines at once, in one pass over the entries, so that
// thousands of names take no longer than the listing. A mask the engine
// cannot compile stops the pass, and each name is then tried on its own.
std::vector<bool> NamesListedFiles(const std::vector<TStoredEntry>& entries, const QStringList& names) {
  std::vector<bool> taken(size_t(names.size()), false);
  std::vector<std::string> lines;
  for (const QString& name : names) lines.push_back(NameToBytes(name).toStdString());
  try {
    const TFileSpecMatcher matcher(lines);
    for (const TStoredEntry& entry : entries)
      for (const size_t line : matcher.LinesNamingStoredEntry(entry.name, entry.folder)) taken[line] = true;
  } catch (const EMaskException&) {
    for (qsizetype i = 0; i < names.size(); ++i) taken[size_t(i)] = NamesAListedFile(entries, names[i]);
  }
  return taken;
}

// A name that takes a whole folder ("dir/", "dir/*.*", "*") may take only a
// folder entry, which the listing of most formats leaves out.
bool NamesWholeFolders(const QString& Name) {
  const QString last = Name.mid(std::max(Name.lastIndexOf(u'/'), Name.lastIndexOf(u'\\')) + 1);
  return last.isEmpty() || last == u"*" || last == u"*.*";
}

// The names of delete that take no file and no folder ("dir" names a file;
// its folder is "dir/"): each one fails the run, also when another name
// took entries.
QStringList FileNamesTakingNothing(const QString& archive, const QStringList& names) {
  // The listing is no pause of the run: a command waiting for one waits on.
  const QScopedValueRollback<std::function<void()>> runPump(EngineContext().MessagePump, {});
  TMofra document;
  if (document.Open(archive, 0) != lrListed) return {};
  const std::vector<bool> taken = NamesListedFiles(StoredEntries(document), names);
  QStringList nothing;
  for (qsizetype i = 0; i < names.size(); ++i)
    if (!taken[size_t(i)] && !NamesWholeFolders(names[i])) nothing << names[i];
  return nothing;
}

int Delete(const TCommandLine& line) {
  const TCompressorClass* compressorClass = WriterClass(line.Archive, true);
  if (compressorClass == nullptr) return exCannotOpen;
  const QStringList missing = FileNamesTakingNothing(line.Archive, line.Operands);
  std::unique_ptr<TCompressor> compressor = compressorClass->Create();
  compressor->ArchiveFile = QFileInfo(line.Archive).absoluteFilePath();
  compressor->Files = line.Operands;
  compressor->Delete();
  const auto* engine = dynamic_cast<TDozViewCompressor*>(compressor.get());
  // A run that took nothing has said so itself: each name missing, or what
  // else went wrong.
  const bool tookSome = engine == nullptr || engine->Processed > 0;
  if (tookSome)
    for (const QString& name : missing) Say(NamedEngineLine(name, E_FILE_NOT_FOUND));
  return tookSome && missing.isEmpty() && ErrorList().IsEmpty() ? exOk : exEntryFailed;
}

// The entry's number among the handler's entries, or -1.
int32_t EntryNumber(const QString& archive, const QString& entry) {
  TMofra document;
  if (document.Open(archive, 0) != lrListed) return -1;
  for (int32_t i = 0; i < document.FileList.Count(); ++i) {
    const TFileItem& item = *document.FileList.Items(i);
    if (QString(item.FullName).replace(u'\\', u'/') == entry) return item.Number;
  }
  return -1;
}

int Comment(const TCommandLine& line) {
  const TCommentClass* commentClass = FindCommentClass(line.Archive);
  if (commentClass == nullptr || !QFileInfo(line.Archive).isFile()) {
    Say(QStringLiteral("arctool: %1 has no comments here").arg(line.Archive));
    return exCannotOpen;
  }
  std::unique_ptr<TComment> comment = commentClass->Create();
  comment->ArchiveFile = line.Archive;
  if (line.Entry.isEmpty()) {
    return comment->SetComment(*line.Text) ? exOk : exEntryFailed;
  }
  const int32_t number = EntryNumber(line.Archive, line.Entry);
  if (number < 0) {
    Say(QStringLiteral("arctool: no entry %1").arg(line.Entry));
    return exEntryFailed;
  }
  return comment->SetFileComment(number, *line.Text) ? exOk : exEntryFailed;
}

int MakeSfx(const TCommandLine& line) {
  const TSFXClass* sfxClass = FindSFXClass(line.Archive);
  std::unique_ptr<TSFX> sfx = sfxClass != nullptr ? sfxClass->Create() : nullptr;
  auto* engine = dynamic_cast<TDozViewSFX*>(sfx.get());
  if (engine == nullptr) {
    Say(QStringLiteral("arctool: %1 cannot be made into a self-extractor here").arg(line.Archive));
    return exCannotOpen;
  }
  const QString output = QFileInfo(line.Operands.first()).absoluteFilePath();
  engine->MakeSFXAs(QFileInfo(line.Archive).absoluteFilePath(), output);
  return QFileInfo(output).isFile() && ErrorList().IsEmpty() ? exOk : exEntryFailed;
}

void InstallCommandDuringRun() {
  const QString command = qEnvironmentVariable("ARCTOOL_DURING_RUN");
  if (command.isEmpty()) return;
  qunsetenv("ARCTOOL_DURING_RUN");
  EngineContext().MessagePump = [arguments = QProcess::splitCommand(command), ran = false]() mutable {
    if (ran || arguments.isEmpty()) return;
    ran = true;
    QProcess::execute(arguments.first(), arguments.mid(1));
  };
}

// The writing commands run timers and may start programs, which want an
// application object with its event loop; listing, testing and extracting
// need neither, and start quicker without one (no locale set-up, no event
// dispatcher).
bool IsWritingCommand(const QString& command) {
  return command == u"add" || command == u"delete" || command == u"comment" || command == u"sfx";
}

// The writing commands, through the compressor, comment and self-extractor
// classes.
std::optional<int> RunWriter(const TCommandLine& line) {
  if (line.Command == u"add") return line.Operands.isEmpty() ? Usage() : Add(line);
  if (line.Command == u"delete") return line.Operands.isEmpty() ? Usage() : Delete(line);
  if (line.Command == u"comment") return line.Text ? Comment(line) : Usage();
  if (line.Command == u"sfx") return line.Operands.size() == 1 ? MakeSfx(line) : Usage();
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
  if (!list) {
    // An archive whose extracter (tester) reads its directory itself is
    // extracted (tested) as the program extracts an archive it has not
    // opened: without a listing first.
    const std::unique_ptr<TExtracter> extracter = WholeArchiveExtracter(line, test);
    if (extracter && extracter->RunsWithoutListing()) return Extract(nullptr, *extracter, line, test);
  }
  TMofra document;
  document.Password = line.Password;
  const uint8_t opened = document.Open(line.Archive, 0);
  if (opened != lrListed && opened != lrSingleFile) {
    Say(QStringLiteral("arctool: %1 cannot be opened (%2)").arg(line.Archive).arg(opened));
    // Encrypted headers that a missing or wrong password did not open: the
    // password failed, not the archive.
    return PasswordQuestions > 0 ? exEntryFailed : exCannotOpen;
  }
  int status = exOk;
  if (list) {
    status = List(document);
  } else {
    const std::unique_ptr<TExtracter> extracter = WholeArchiveExtracter(line, test);
    if (!extracter) return CannotExtract(line, test);
    status = Extract(&document, *extracter, line, test);
  }
  return AddDamageLine(document) ? exEntryFailed : status;
}

// Run, with what a handler raises (a decoder library that cannot be loaded)
// told and counted as a failed entry. A run that failed while a library
// loaded by name was missing names the library and counts as a failed entry:
// the archive may well be sound.
int RunReported(const TCommandLine& line) {
  int status;
  try {
    status = Run(line);
  } catch (const std::exception& error) {
    Say(QString::fromUtf8(error.what()));
    status = exEntryFailed;
  }
  if (status == exOk) return status;
  const std::vector<std::string>& missing = EngineContext().MissingOutsideLibraries;
  for (const std::string& library : missing)
    Say(QStringLiteral("arctool: %1 could not be loaded from %2")
            .arg(QString::fromStdString(library), TOutsideLibrary::Folder()));
  return missing.empty() ? status : exEntryFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // As in the program: a write past the file-size limit fails as a write.
  Platform::FailWritesPastTheFileSizeLimit();
  const std::optional<TCommandLine> line = ParseCommandLine(Arguments(argc, argv));
  if (!line) return Usage();
  std::optional<QCoreApplication> app;
  if (IsWritingCommand(line->Command)) app.emplace(argc, argv);
  RegisterHandlers();
  EngineContext().OutsideLibraryFolder = MOFRA_BUILD_DIR;
  SetProgressWindow(std::make_unique<TConsoleProgressWindow>());
  InstallAnswers(line->Password);
  InstallCommandDuringRun();
  const int status = RunReported(*line);
  PrintErrorLines();
  SetProgressWindow(nullptr);
  ResetNotifications();
  ResetHandlerRegistries();
  Platform::RemoveWorkFolder();
  return status;
}
