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

bool MayReplaceExisting(const QString& Name, uint8_t& OverwriteMode) {
  if (OverwriteMode == 1) return true;
  if (OverwriteMode == 2 || !ExchangeQueryProc) return false;
  const auto images = CreateSmallSystemImageList();
  const int32_t answer =
      ExchangeQueryProc(QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."), Name, images.get(), 0, 0, 0, 0);
  if (answer == mrYesToAll) OverwriteMode = 1;
  return answer == mrYes || answer == mrYesToAll;
}

TReplaceAnswer AskToReplace(const QString& Existing, int64_t NewSize, TDateTime NewDate, uint8_t& OverwriteMode) {
  if (OverwriteMode == 1) return TReplaceAnswer::Replace;
  if (OverwriteMode == 2 || !ExchangeQueryProc) return TReplaceAnswer::Keep;
  const QFileInfo present(Existing);
  const auto images = CreateSmallSystemImageList();
  switch (ExchangeQueryProc(QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."), Existing, images.get(), present.size(),
                            QDateTimeToDateTime(present.lastModified()), NewSize, NewDate)) {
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
