/*
 * Brings the extension library up and takes it down again. One static flag joins the two
 * functions: the start sets it and runs its steps a single time, and the stop returns at once when
 * no start has come before it.
 */
#include "Menu/MenuLibrary.h"

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Options_Main.h"
#include "Menu/DllConsts.h"
#include "Menu/DrawArcFiles.h"
#include "Menu/DropHandlers.h"
#include "Menu/ExtractImages.h"
#include "Menu/MofraMenu.h"
#include "Menu/NewFolderMenu.h"
#include "Menu/Resources.h"
#include "Menu/MenuReg.h"
#include "Platform/WorkFolder.h"

#include <QFile>

namespace {

bool& Started() {
  static bool started = false;
  return started;
}

}  // namespace

void StartMenuLibrary() {
  if (Started()) return;
  // Set before the steps below, so that a call arriving while they still run returns at the check
  // above.
  Started() = true;
  // The libraries loaded by name lie beside this library, whichever program
  // loaded it.
  EngineContext().OutsideLibraryFolder = QFile::encodeName(LibraryFolder()).toStdString();
  InitializeCommonConsts();
  LoadOptions(0);
  SetProductNames();
  LoadMenuBitmaps();
  LocateFolderIconLibrary();
  CreateNewFolderMenuFactory();
  CreateContextMenuFactory();
  CreateThumbnailFactory();
  CreateDropHandlersFactory();
  DeleteRegKeyTree(u"Directory\\shellex\\CopyHookHandlers\\MofraCopyHook"_qs);
  RegisterHandlers();
}

void StopMenuLibrary() {
  if (!Started()) return;
  AbortPreviewListing();
  FreeExtInfoObjects();
  Platform::RemoveWorkFolder();
}
