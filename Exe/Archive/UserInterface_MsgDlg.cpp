/*
 * Sends each message and question to one replaceable notifier and gathers error lines in one
 * shared list. The free functions look the notifier up on every call, so a newly installed one
 * takes effect with the next message. Errors collect through AddErrorLine until ShowErrorList
 * hands the whole list over and CloseErrorList empties it.
 */
#include "Exe/Archive/UserInterface_MsgDlg.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr qsizetype kFirstLineWidth = 81;
constexpr qsizetype kMinimumLines = 3;

void WriteToStandardError(const QString& Text) {
  std::fputs(Text.toUtf8().constData(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

THeadlessNotifier& HeadlessNotifier() {
  static THeadlessNotifier notifier;
  return notifier;
}

TNotifier*& InstalledNotifier() {
  static TNotifier* notifier = nullptr;
  return notifier;
}

}  // namespace

QString FormatMessageText(const QString& Text) {
  if (Text.isEmpty()) return QString();
  // CR LF must stand first: tried after a lone CR, it would count as two breaks and add an empty
  // line.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = Text.split(lineBreak);
  // For "a" LF "b" the result is "a" with 80 blanks, "b", and one single-blank line. A first line
  // of 81 or more characters stays as it is.
  if (lines.front().size() < kFirstLineWidth)
    lines.front() += QString(kFirstLineWidth - lines.front().size(), QLatin1Char(' '));
  while (lines.size() < kMinimumLines) lines.append(QStringLiteral(" "));
  QString result;
  for (const QString& line : lines) result += line + QStringLiteral("\r\n");
  return result;
}

// ---------------------------------------------------------------------------
// Error list

void TErrorList::Add(const QString& Message) {
  // Counted before OnChange runs, so a listener already sees the new total.
  ++added_;
  lines_.append(QString());
  lines_.append(Message);
  if (OnChange) OnChange();
}

void TErrorList::Clear() {
  lines_.clear();
  if (OnChange) OnChange();
}

TErrorList& ErrorList() {
  static TErrorList list;
  return list;
}

// ---------------------------------------------------------------------------
// Notifiers

void THeadlessNotifier::ShowInformation(const QString& Text) { WriteToStandardError(Text); }

bool THeadlessNotifier::AskYesNo(const QString& Text) {
  WriteToStandardError(Text + QStringLiteral(" -> 아니오"));
  return false;
}

int32_t THeadlessNotifier::AskAbortRetryIgnore(const QString& Text) {
  WriteToStandardError(Text + QStringLiteral(" -> 중지"));
  return idAbort;
}

bool THeadlessNotifier::AskYesNoPlain(const QString& Text) { return AskYesNo(Text); }

void THeadlessNotifier::ShowErrorWindow(const TErrorList& List) {
  for (const QString& line : List.Lines())
    if (!line.isEmpty()) WriteToStandardError(line);
}

// The pointer is kept as given, so the object must live until another one or nullptr is installed.
void SetNotifier(TNotifier* Notifier) { InstalledNotifier() = Notifier; }

TNotifier& Notifier() {
  TNotifier* installed = InstalledNotifier();
  return installed ? *installed : HeadlessNotifier();
}

void ShowInformation(const QString& Text) { Notifier().ShowInformation(Text); }
bool AskYesNo(const QString& Text) { return Notifier().AskYesNo(Text); }
int32_t AskAbortRetryIgnore(const QString& Text) { return Notifier().AskAbortRetryIgnore(Text); }
bool AskYesNoPlain(const QString& Text) { return Notifier().AskYesNoPlain(Text); }

void AddErrorLine(const QString& Message) { ErrorList().Add(Message); }

void ShowErrorList() {
  if (!ErrorList().IsEmpty()) Notifier().ShowErrorWindow(ErrorList());
}

// The window is told to close before the lines go, because Clear fires OnChange.
void CloseErrorList() {
  Notifier().CloseErrorWindow();
  ErrorList().Clear();
}

// ---------------------------------------------------------------------------
// Questions

TExchangeQueryProc ExchangeQueryProc;
TPasswordQueryProc PasswordQueryProc;
TNextVolumeQueryProc NextVolumeQueryProc;
TSaveFileQueryProc SaveFileQueryProc;

// Clear still calls OnChange, so whatever that refers to must be alive here.
void ResetNotifications() {
  ExchangeQueryProc = nullptr;
  PasswordQueryProc = nullptr;
  NextVolumeQueryProc = nullptr;
  SaveFileQueryProc = nullptr;
  SetNotifier(nullptr);
  ErrorList().Clear();
}
