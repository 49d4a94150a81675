// The progress window as the program's own extracters use it for one run:
// started in extract mode for the archive with its cancel button bound to
// the extracter, and finished when the run ends, also when an exception
// passes.
#pragma once

#include "Exe/Archive/MFClasses.h"

#include <string>
#include <unordered_set>

class EHandlerStreamError;

class TExtractProgressRun {
 public:
  // HideFileBar: the run has one output, so only the overall bar moves.
  TExtractProgressRun(TExtracter& Extracter, bool HideFileBar);
  ~TExtractProgressRun();
  TExtractProgressRun(const TExtractProgressRun&) = delete;
  TExtractProgressRun& operator=(const TExtractProgressRun&) = delete;

  TProgressWindow& Window() { return *window_; }

 private:
  TProgressWindow* window_;
};

// The current date and time as entries of single-file formats carry it.
TDateTime NowDateTime();

// Whether an existing output may be replaced: as the extraction's overwrite
// mode says (1 always, 2 never), else only yes and yes-to-all to the question
// about Name; yes-to-all sets the mode to 1 for the rest of the run. Without
// anyone to ask, nothing is replaced.
bool MayReplaceExisting(const QString& Name, uint8_t& OverwriteMode);

// What becomes of an output file that exists already.
enum class TReplaceAnswer { Replace, Keep, Stop };
// Asks about Existing before an entry of NewSize bytes dated NewDate replaces
// it, as the extraction's overwrite mode says (1 replace, 2 keep), else with
// the replace question, which shows both files' sizes and dates: yes and yes
// to all replace (the latter sets the mode to 1 for the rest of the run), no
// keeps, cancel stops the run. Without anyone to ask, nothing is replaced.
TReplaceAnswer AskToReplace(const QString& Existing, int64_t NewSize, TDateTime NewDate, uint8_t& OverwriteMode);

// The outputs the entries of one extraction run wrote. An archive may hold
// entries of one name (mail often does, and ZIP and TAR archives appended
// to): one that the skip mode keeps from replacing what an earlier entry of
// the run wrote is left unwritten, and is named in the error window so that
// it is not lost without a word. A file that was there before the run is the
// user's, kept as asked without one.
// Outputs are told by the bytes of their names as the extraction has them:
// a run of 100,000 entries would spend a noticeable time turning each into
// text.
// Only the skip mode keeps a file without a question, and a run never comes
// to it after starting in another mode (yes to all turns asking into
// replacing): a run in another mode names no kept file and records nothing.
class TRunOutputs {
 public:
  void Written(std::string Output, uint8_t OverwriteMode) {
    if (OverwriteMode == kSkipExisting) written_.insert(std::move(Output));
  }
  // Output was kept from the entry Shown (its name in the archive) as
  // OverwriteMode said: the entry is named when the skip mode kept what an
  // earlier entry of the run wrote.
  void Kept(const std::string& Output, const QString& Shown, uint8_t OverwriteMode) const;
  // The same for a listed Entry, named by its path with "/", as the
  // engine's runs name theirs.
  void Kept(const std::string& Output, const TFileItem& Entry, uint8_t OverwriteMode) const;

 private:
  static constexpr uint8_t kSkipExisting = 2;
  std::unordered_set<std::string> written_;
};

// A name of the archive model ("\\" between folders) as the error window's
// lines and the window show it, with "/" between folders.
QString SlashedName(const QString& ModelName);
// The engine's text of Message (one of the numbers of Err_Msgs.h).
QString EngineText(int32_t Message);
// The error window's line for Name with the engine's text of Message, as the
// engine's own runs report it.
QString NamedEngineLine(const QString& Name, int32_t Message);
// Adds the error window's line for Name, which a handler stream that failed
// could not make: a failed write by its cause (a full disk above all), any
// other failure as an extraction error.
void ReportStreamFailure(const QString& Name, const EHandlerStreamError& Error);

// A word of a library's command text (lib7z.so, libunlha32.so): Text in
// double quotes, each double quote inside it doubled, so that a name with
// blanks or quotes of its own stays one word.
QString LibraryQuoted(const QString& Text);
// The "Error:" lines of a library's output text (lib7z.so, libunlha32.so):
// the library's own words for what failed, without the lines of a program
// it ran.
QStringList LibraryErrorLines(const QString& Output);
// The error window's line for one of them in the program's own words, as the
// other handlers say the same: an entry that could not be written, was
// refused, did not decode or was left out is named, so is a program the
// library needs and does not find, and a failure of the whole run names the
// Archive. A line of another kind is given as it stands.
QString ErrorWindowLine(const QString& LibraryLine, const QString& Archive);

// Whether Entry may be written to Output: anything but an existing file in
// its way (nothing there, a folder, or a folder entry) is replaced; a file is
// replaced as AskToReplace answers, and a stop aborts the extracter's run.
TReplaceAnswer MayWriteEntry(TExtracter& Extracter, const TFileItem& Entry, const QString& Output);
