// How the archive model and the format handlers tell the user things: message
// boxes, the error list collected during an operation, and the three questions
// (replace a file, give a password, find the next volume) that handlers ask
// without depending on the user interface.
//
// The model talks to one TNotifier. Until the user interface installs its own
// (message boxes and the stay-on-top error window), a headless one writes to
// standard error and always takes the safe answer, so that nothing is replaced
// or deleted because nobody was there to say no.
#pragma once

#include "Exe/Archive/MFDateTime.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TSystemImageList;

// Lays a message box text out so that the box opens wide and at least three
// lines tall: the first line padded with blanks to 81 characters, single-blank
// lines added up to three lines, every line ended by CR LF. Empty stays empty.
QString FormatMessageText(const QString& Text);

// The lines of the error window: for each error an empty line and the message.
// The error window shows them; command-line tools print them.
class TErrorList {
 public:
  void Add(const QString& Message);
  void Clear();
  const QStringList& Lines() const { return lines_; }
  bool IsEmpty() const { return lines_.isEmpty(); }
  // How many messages were ever added (clearing the lines does not lower
  // it): whether a run reported anything, even into a list cleared meanwhile.
  uint64_t AddedCount() const { return added_; }
  // Called after every change (the window refreshes its text from it).
  std::function<void()> OnChange;

 private:
  QStringList lines_;
  uint64_t added_ = 0;
};

TErrorList& ErrorList();

// Answers of AskAbortRetryIgnore.
enum : int32_t { idAbort = 3, idRetry = 4, idIgnore = 5 };

// What the user sees. Texts arrive as the caller wrote them; a message-box
// implementation lays them out with FormatMessageText.
class TNotifier {
 public:
  virtual ~TNotifier() = default;
  virtual void ShowInformation(const QString& Text) = 0;
  virtual bool AskYesNo(const QString& Text) = 0;
  virtual int32_t AskAbortRetryIgnore(const QString& Text) = 0;
  virtual bool AskYesNoPlain(const QString& Text) = 0;
  // Shows the error window with the lines of List (never called while it is
  // empty); CloseErrorWindow hides it.
  virtual void ShowErrorWindow(const TErrorList& List) = 0;
  virtual void CloseErrorWindow() = 0;
};

// Writes every text to standard error; answers No, Abort and False.
class THeadlessNotifier : public TNotifier {
 public:
  void ShowInformation(const QString& Text) override;
  bool AskYesNo(const QString& Text) override;
  int32_t AskAbortRetryIgnore(const QString& Text) override;
  bool AskYesNoPlain(const QString& Text) override;
  void ShowErrorWindow(const TErrorList& List) override;
  void CloseErrorWindow() override {}
};

// Installs Notifier (not owned); nullptr goes back to the headless one.
void SetNotifier(TNotifier* Notifier);
TNotifier& Notifier();

void ShowInformation(const QString& Text);
bool AskYesNo(const QString& Text);
int32_t AskAbortRetryIgnore(const QString& Text);
bool AskYesNoPlain(const QString& Text);

// Appends an empty line and Message to the error list.
void AddErrorLine(const QString& Message);
// Shows the error window when the list holds lines.
void ShowErrorList();
// Closes the error window and empties the list; operations call it before
// they start, so that each collects only its own errors.
void CloseErrorList();

// ---------------------------------------------------------------------------
// Questions handlers ask. Each procedure stays empty until the user interface
// fills it; a handler that finds one empty does not ask and goes on as its
// caller specifies (skips the file, fails the entry).

// Answers of the replace question.
enum : int32_t { mrCancel = 2, mrYes = 6, mrNo = 7, mrYesToAll = 8 };
// Answers of the password question.
enum : uint8_t { pqOK = 0, pqCancel = 1, pqSkip = 2 };

// Message holds one "%s" for the file-name part of FileName; the sizes and
// dates describe the file that exists and the one that would replace it.
using TExchangeQueryProc =
    std::function<int32_t(const QString& Message, const QString& FileName, const TSystemImageList* Images,
                          int64_t ExistingSize, TDateTime ExistingDate, int64_t NewSize, TDateTime NewDate)>;
// Password is 8-bit text; on pqOK it holds what was typed.
using TPasswordQueryProc = std::function<uint8_t(const QString& Caption, const QString& Prompt,
                                                 QByteArray& Password, QChar PasswordChar, bool ShowSkip)>;
// True when the user gave the piece's name in FileName.
using TNextVolumeQueryProc =
    std::function<bool(const QString& ArchiveName, int32_t VolumeNumber, QString& FileName)>;

// The save-file question: FileName comes in as the proposed name (its folder
// is where the dialog starts) and holds the chosen name when the answer is
// true; Filter is in the dialog's "Name (*.ext)" form. An existing file is
// confirmed by the dialog before it answers.
using TSaveFileQueryProc = std::function<bool(const QString& Filter, QString& FileName)>;

extern TExchangeQueryProc ExchangeQueryProc;
extern TPasswordQueryProc PasswordQueryProc;
extern TNextVolumeQueryProc NextVolumeQueryProc;
extern TSaveFileQueryProc SaveFileQueryProc;

// Empties the procedures and the error list, and goes back to the
// headless notifier (shutdown and tests).
void ResetNotifications();
