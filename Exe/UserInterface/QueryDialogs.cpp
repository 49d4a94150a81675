#include "Exe/UserInterface/QueryDialogs.h"

#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Exchange.h"
#include "Exe/UserInterface/Form_Input.h"
#include "Exe/UserInterface/Form_NextVolume.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

// The toolkit's own save dialog: starts in the proposed name's folder,
// confirms an existing file and lets the window be resized.
bool ShowSaveFileDialog(const QString& Filter, QString& FileName) {
  const QString chosen = QFileDialog::getSaveFileName(QuestionOwner(), QString(), FileName, Filter, nullptr,
                                                      QFileDialog::DontUseNativeDialog);
  if (chosen.isEmpty()) return false;
  FileName = chosen;
  return true;
}

}  // namespace

void InstallQueryDialogs() {
  ExchangeQueryProc = ShowExchangeForm;
  PasswordQueryProc = ShowPasswordForm;
  NextVolumeQueryProc = ShowNextVolumeForm;
  SaveFileQueryProc = ShowSaveFileDialog;
}
