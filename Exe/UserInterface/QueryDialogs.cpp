#include "Exe/UserInterface/QueryDialogs.h"

#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/UserInterface/Form_Exchange.h"
#include "Exe/UserInterface/Form_Input.h"
#include "Exe/UserInterface/Form_NextVolume.h"

void InstallQueryDialogs() {
  ExchangeQueryProc = ShowExchangeForm;
  PasswordQueryProc = ShowPasswordForm;
  NextVolumeQueryProc = ShowNextVolumeForm;
}
