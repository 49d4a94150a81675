#include "Exe/Archive/HandlerProgress.h"

#include <QDateTime>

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
