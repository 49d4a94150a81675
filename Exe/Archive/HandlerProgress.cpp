#include "Exe/Archive/HandlerProgress.h"

#include <QDateTime>
#include <QFileInfo>

#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Shell.h"

TExtractProgressRun::TExtractProgressRun(TExtracter& Extracter, bool HideFileBar) : window_(ProgressWindow()) {
  window_->SetFileName(Extracter.ArchiveFile);
  window_->Start(pmExtract, QString());
  window_->OnAbort = [&Extracter](TProgressWindow*) { Extracter.Abort(); };
  if (HideFileBar) window_->FileProgress().SetVisible(false);
  window_->Show();
}

TExtractProgressRun::~TExtractProgressRun() {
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
  switch (ExchangeQueryProc(QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."), Shown, images.get(), PresentSize,
                            PresentDate, NewSize, NewDate)) {
    case mrCancel:
      return TReplaceAnswer::Stop;
    case mrNo:
      return TReplaceAnswer::Keep;
    case mrYesToAll:
      OverwriteMode = 1;
      return TReplaceAnswer::Replace;
    default:
      return TReplaceAnswer::Replace;
  }
}

}  // namespace

bool MayReplaceExisting(const QString& Name, uint8_t& OverwriteMode) {
  return ReplaceQuestion(Name, 0, 0, 0, 0, OverwriteMode) == TReplaceAnswer::Replace;
}

TReplaceAnswer AskToReplace(const QString& Existing, int64_t NewSize, TDateTime NewDate, uint8_t& OverwriteMode) {
  const QFileInfo present(Existing);
  return ReplaceQuestion(Existing, present.size(), QDateTimeToDateTime(present.lastModified()), NewSize, NewDate,
                         OverwriteMode);
}
