/*
 * Links an extraction run to what the user sees: the progress window, the replace question and the
 * lines of the error window. Both replace functions end in ReplaceQuestion, which takes the
 * overwrite mode by reference, so a yes to all given for one entry settles the later ones.
 * TRunOutputs depends on Written being called for an output before Kept is asked about the same
 * name. Output text of a library goes through LibraryErrorLines first, and each line found there
 * can then be turned into the program's wording by ErrorWindowLine.
 */
#include "Exe/Archive/HandlerProgress.h"

#include <QDateTime>
#include <QFileInfo>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/HandlerStreams.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Shell.h"

TExtractProgressRun::TExtractProgressRun(TExtracter& Extracter, bool HideFileBar) : window_(ProgressWindow()) {
  window_->SetFileName(Extracter.ArchiveFile);
  window_->Start(pmExtract, QString());
  // The handler holds the extracter by reference, so the extracter must live at least as long as
  // this object.
  window_->OnAbort = [&Extracter](TProgressWindow*) { Extracter.Abort(); };
  if (HideFileBar) window_->FileProgress().SetVisible(false);
  window_->Show();
}

TExtractProgressRun::~TExtractProgressRun() {
  // Unbound before Finish, so that a cancel from here on cannot reach an extracter whose run is
  // over.
  window_->OnAbort = nullptr;
  window_->Finish();
}

TDateTime NowDateTime() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }

namespace {

// The replace question about Shown, as the extraction's overwrite mode says:
// mode 1 replaces and mode 2 keeps without asking; yes to all sets the mode to
// 1 for the rest of the run. Without anyone to ask, nothing is replaced.
TReplaceAnswer ReplaceQuestion(const QString& Shown, int64_t PresentSize, TDateTime PresentDate, int64_t NewSize,
                               TDateTime NewDate, uint8_t& OverwriteMode) {
  if (OverwriteMode == 1) return TReplaceAnswer::Replace;
  if (OverwriteMode == 2 || !ExchangeQueryProc) return TReplaceAnswer::Keep;
  const auto images = CreateSmallSystemImageList();
  // The text goes out with its %s still in place, and Shown is passed beside it.
  switch (ExchangeQueryProc(QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."), Shown, images.get(), PresentSize,
                            PresentDate, NewSize, NewDate)) {
    case mrCancel:
      return TReplaceAnswer::Stop;
    case mrNo:
      return TReplaceAnswer::Keep;
    case mrYesToAll:
      // Written through the reference: the next call with the same variable returns at the first
      // test.
      OverwriteMode = 1;
      return TReplaceAnswer::Replace;
    // Any answer other than cancel, no and yes to all counts as a plain yes and leaves the mode as
    // it was.
    default:
      return TReplaceAnswer::Replace;
  }
}

}  // namespace

bool MayReplaceExisting(const QString& Name, uint8_t& OverwriteMode) {
  // Sizes and dates are passed as 0. Cancel and no both give false here; a caller that must tell
  // them apart needs AskToReplace.
  return ReplaceQuestion(Name, 0, 0, 0, 0, OverwriteMode) == TReplaceAnswer::Replace;
}

TReplaceAnswer AskToReplace(const QString& Existing, int64_t NewSize, TDateTime NewDate, uint8_t& OverwriteMode) {
  const QFileInfo present(Existing);
  return ReplaceQuestion(Existing, present.size(), QDateTimeToDateTime(present.lastModified()), NewSize, NewDate,
                         OverwriteMode);
}

void TRunOutputs::Kept(const std::string& Output, const QString& Shown, uint8_t OverwriteMode) const {
  // With two entries "a.txt" in mode 2, Written stores the first and the second is found here and
  // named. The bytes must match those given to Written exactly, so another spelling of the same
  // path is not found.
  if (OverwriteMode == kSkipExisting && written_.count(Output) != 0)
    AddErrorLine(NamedEngineLine(Shown, E_SAME_FILE_NAME));
}

void TRunOutputs::Kept(const std::string& Output, const TFileItem& Entry, uint8_t OverwriteMode) const {
  Kept(Output, SlashedName(Entry.FullName), OverwriteMode);
}

// Works on a copy because QString::replace changes the string in place.
QString SlashedName(const QString& ModelName) { return QString(ModelName).replace(u'\\', u'/'); }

QString EngineText(int32_t Message) { return QString::fromUtf8(MessageText(Message)); }

QString NamedEngineLine(const QString& Name, int32_t Message) { return NamedErrorLine(Name, EngineText(Message)); }

void ReportStreamFailure(const QString& Name, const EHandlerStreamError& Error) {
  // An Errno of 0 means there is no system error to translate, so the failure is reported as an
  // extraction error.
  if (Error.Errno != 0)
    AddErrorLine(NamedEngineLine(Name, WriteFailureCode(Error.Errno)));
  else
    TExtracter::ReportError(reExtractError, Name);
}

QString LibraryQuoted(const QString& Text) {
  // The inner quotes are doubled before the outer ones are added, or those would be doubled too: a
  // "b" becomes "a ""b""".
  QString doubled = Text;
  doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QStringList LibraryErrorLines(const QString& Output) {
  QStringList lines;
  // A line ends at its line feed (and a carriage return before it); the
  // blanks before that belong to the entry's name ("trail ", " ").
  for (QString line : Output.split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("Error: "))) {
      if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      lines << line;
    }
  return lines;
}

QString ErrorWindowLine(const QString& LibraryLine, const QString& Archive) {
  using TNamedLine = QString (*)(const QString& Name);
  // Each prefix ends with its blank, so the rest of the line is exactly the name: "Error: disk
  // full: a.txt" loses 18 characters and leaves "a.txt". No prefix begins another, so their order
  // does not matter.
  static const std::pair<QLatin1String, TNamedLine> kEntryFailures[] = {
      {QLatin1String("Error: disk full: "), [](const QString& Name) { return NamedEngineLine(Name, E_DISK_FULL); }},
      {QLatin1String("Error: cannot write: "),
       [](const QString& Name) { return NamedEngineLine(Name, E_WRITE_ERROR); }},
      {QLatin1String("Error: unsafe name: "),
       [](const QString& Name) { return TExtracter::ErrorLine(reCannotCreate, Name); }},
      {QLatin1String("Error: data error: "),
       [](const QString& Name) { return TExtracter::ErrorLine(reExtractError, Name); }},
      {QLatin1String("Error: wrong password: "),
       [](const QString& Name) { return NamedEngineLine(Name, E_WRONG_PASSWORD); }},
      {QLatin1String("Error: cannot create folder: "),
       [](const QString& Name) { return NamedEngineLine(Name, E_CANNOT_CREATE_DIR); }},
      {QLatin1String("Error: link not made: "),
       [](const QString& Name) { return NamedEngineLine(Name, E_CANNOT_EXTRACT); }},
      {QLatin1String("Error: program not found: "),
       [](const QString& Name) { return NamedEngineLine(Name, E_FILE_NOT_FOUND); }},
  };
  // These are compared as whole lines; one with further text after it matches nothing here and is
  // returned unchanged.
  static const std::pair<QLatin1String, int32_t> kRunFailures[] = {
      {QLatin1String("Error: cannot open the archive"), E_CANNOT_OPEN},
      {QLatin1String("Error: damaged archive"), E_HEADER_DAMAGED},
      {QLatin1String("Error: 7zz failed"), E_CANNOT_EXTRACT},
      {QLatin1String("Error: unknown command"), E_CANNOT_EXTRACT},
  };
  for (const auto& [prefix, namedLine] : kEntryFailures)
    if (LibraryLine.startsWith(prefix)) return namedLine(LibraryLine.mid(prefix.size()));
  for (const auto& [text, message] : kRunFailures)
    if (LibraryLine == text) return FileErrorLine(Archive, EngineText(message));
  return LibraryLine;
}

TReplaceAnswer MayWriteEntry(TExtracter& Extracter, const TFileItem& Entry, const QString& Output) {
  // Replacing without a question needs no look at the destination.
  if (Extracter.OverwriteMode == 1) return TReplaceAnswer::Replace;
  const QFileInfo existing(Output);
  if (!existing.exists() || existing.isDir() || (Entry.Attributes & faDirectory) != 0) return TReplaceAnswer::Replace;
  // The extracter's own mode is passed, so a yes to all makes later entries return at the first
  // line.
  const TReplaceAnswer answer = AskToReplace(Output, Entry.Size, Entry.DateTime, Extracter.OverwriteMode);
  if (answer == TReplaceAnswer::Stop) Extracter.Aborted = true;
  return answer;
}
