#include "Exe/Archive/HandlerProgress.h"

#include <QDateTime>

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
