/*
 * Builds the context menu of a folder's background and runs the item picked from it. Initialize
 * comes first, since it resolves the folder and loads the options that QueryContextMenu tests.
 * QueryContextMenu fills the shell's menu and Items in step, so an item's position, its command
 * offset and its index in Items are one number, which InvokeCommand and GetCommandString use for
 * the lookup. Handlers for clipboard items read the clipboard again when they run, because it may
 * have changed since the menu was filled.
 */
#include "Menu/NewFolderMenu.h"

#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Menu/MenuCommands.h"
#include "Menu/MenuJobs.h"
#include "Menu/MenuReg.h"
#include "Menu/MofraFolder_Frm.h"
#include "Menu/MofraMenu.h"
#include "Menu/MsgWindows.h"
#include "Menu/NewFolders.h"
#include "Menu/Resources.h"
#include "Platform/MessageWindow.h"

#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QStorageInfo>

namespace {

QString Filled(const QString& format, const QString& value) { return QString(format).replace(u"%s"_qs, value); }

const QMimeData* ClipboardData() {
  // Qt has a clipboard only with a GUI application; in a process without one the answer is null,
  // which callers treat like an empty clipboard.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return QGuiApplication::clipboard()->mimeData();
}

// The background menu's picture of "새 폴더(&N)": the preview's folder.
const TMenuBitmap& NewFolderBitmap() {
  // Static because the menu is handed a pointer to this bitmap, which must stay valid after the
  // call.
  static const TMenuBitmap bitmap{u"NEWFOLDER"_qs, PreviewBitmap(u"NEWFOLDER"_qs)};
  return bitmap;
}

class TNewFolderMenuFactory final : public TComObjectFactory {
 public:
  TNewFolderMenuFactory() : TComObjectFactory(CLSID_NewFolderMenu, [] { return new TNewFolderMenu; }) {}

  // The handler key goes in and out together with the base class's keys. Its default value and its
  // last path part are both the class name, so removal finds the key that registration wrote.
  void UpdateRegistry(bool Register) override {
    TComObjectFactory::UpdateRegistry(Register);
    const QString key = u"Directory\\Background\\shellex\\ContextMenuHandlers\\"_qs + ClassName();
    if (Register) {
      WriteRegString(key, QString(), ClassName(), HKCR);
    } else {
      DeleteRegKeyTree(key);
    }
  }
};

}  // namespace

TNewFolderMenu::~TNewFolderMenu() {
  if (!ShellMenu) return;
  // Runs from the last position down, because deleting an entry moves the later ones up by one.
  // The shell's menu must still exist at this point.
  for (qsizetype i = Items.size() - 1; i >= 0; --i) ShellMenu->DeleteMenu(static_cast<uint32_t>(i), MF_BYPOSITION);
}

void* TNewFolderMenu::InterfaceFor(const GUID& iid) {
  // IUnknown is answered through the IContextMenu3 base each time: COM tells objects apart by that
  // pointer, and the IShellExtInit base has a different address.
  if (iid == IID_IUnknown || iid == IID_IContextMenu || iid == IID_IContextMenu3) {
    return static_cast<IContextMenu3*>(this);
  }
  if (iid == IID_IShellExtInit) return static_cast<IShellExtInit*>(this);
  return nullptr;
}

HRESULT TNewFolderMenu::Initialize(const TItemIdList* folder, IDataObject*, void*) {
  if (!folder) return E_ABORT;
  SetProductNames();
  LoadOptions(0);
  const QString path = SHGetPathFromIDList(folder);
  // "/home/a" becomes "/home/a/", while "/" and an empty path stay as they are. Code that appends
  // a name to Folder relies on the slash.
  Folder = path.isEmpty() || path.endsWith(u'/') ? path : path + u'/';
  FolderExists = !path.isEmpty() && QFileInfo(path).isDir();
  LocalFolder = path.startsWith(u'/') && !IsNetworkFileSystemType(QStorageInfo(path).fileSystemType());
  Items.clear();
  return S_OK;
}

HRESULT TNewFolderMenu::QueryContextMenu(HMENU menu, uint32_t, uint32_t idCmdFirst, uint32_t, uint32_t flags) {
  // Low four bits of zero mean an ordinary menu, so flags 0x10 pass. A request for the default
  // item only (0x1) matches none of the three tests and adds nothing.
  const bool wanted = MainOptions().ExplorerMenu &&
                      ((flags & 0xF) == 0 || (flags & CMF_EXPLORE) || (flags & CMF_VERBSONLY)) && menu && FolderExists;
  if (!wanted) return 0;
  // A repeated query must number its items from 0 again; leftovers would shift each offset away
  // from its handler.
  Items.clear();
  ShellMenu = menu;
  idCmdFirst_ = idCmdFirst;
  const TMainOptions& o = MainOptions();
  const TMenuBitmaps& b = MenuBitmaps();
  if (ClipboardOffersFiles()) {
    AddItem(u"여기에 압축해서 붙여넣기"_qs, u"복사한 파일을 압축해서 여기에 압축파일을 만듭니다."_qs, &b.Archive,
            [this] { DoPasteCompressed(); });
  }
  if (ClipboardHasMofraWindow()) {
    AddItem(u"여기에 압축풀기(&E)"_qs, Filled(u"%s에서 복사한 파일을 여기에 풀어 넣습니다"_qs, MenuProductName()),
            &b.Unarchive, [this] { SendExtractHere(Folder); });
  }
  if (o.NewFolder) AddItem(u"새 폴더(&N)"_qs, u"새 폴더를 만듭니다"_qs, &NewFolderBitmap(), [this] { DoNewFolder(); });
  if (o.MofraFolder) {
    AddItem(Filled(u"%s 폴더(&B)"_qs, ProductStem()), Filled(u"%s 아이콘이 있는 새 폴더를 만듭니다"_qs, ProductStem()),
            &b.Archive, [this] { DoNewMofraFolder(); });
  }
  if (o.Cmd && LocalFolder) {
    AddItem(u"명령 프롬프트(&M)"_qs, u"이 폴더의 명령 프롬프트를 실행합니다"_qs, &b.Cmd,
            [this] { OpenCommandPrompt(Folder); });
  }
  // The shell expects the highest command offset plus one: four items use offsets 0 to 3 and the
  // answer carries 4, so the ids after them are free for others.
  return MakeResult(SEVERITY_SUCCESS, 0, static_cast<uint32_t>(Items.size()));
}

void TNewFolderMenu::AddItem(const QString& Caption, const QString& HelpText, HBITMAP Bitmap,
                             std::function<void()> Handler) {
  // Taken before the append, so it is the new item's index: with two items present the third gets
  // position 2 and id idCmdFirst_ + 2.
  const auto position = static_cast<uint32_t>(Items.size());
  ShellMenu->InsertMenu(position, MF_BYPOSITION | MF_STRING, idCmdFirst_ + position, nullptr, Caption);
  if (MainOptions().Icon) ShellMenu->SetMenuItemBitmaps(position, MF_BYPOSITION, Bitmap, Bitmap);
  Items.append({HelpText, std::move(Handler)});
}

HRESULT TNewFolderMenu::InvokeCommand(const TCmInvokeCommandInfo& info) {
  // Only a verb that fits in 16 bits is an item offset; one with higher bits set is refused before
  // the lookup.
  if ((info.Verb >> 16) != 0) return E_NOTIMPL;
  const auto offset = static_cast<qsizetype>(info.Verb & 0xFFFF);
  if (offset >= Items.size()) return E_NOTIMPL;
  // Stored before the handler runs, so that whatever the handler starts can read the window of
  // this call.
  MsgWindowState().InvokingWindow = info.Window;
  Items[offset].Handler();
  return S_OK;
}

HRESULT TNewFolderMenu::GetCommandString(uintptr_t idCmd, uint32_t, uint32_t*, char* name, uint32_t maxLen) {
  if (idCmd >= static_cast<uintptr_t>(Items.size())) return E_NOTIMPL;
  CopyHelpText(Items[static_cast<qsizetype>(idCmd)].HelpText, name, maxLen);
  return S_OK;
}

void TNewFolderMenu::DoPasteCompressed() {
  QStringList names;
  if (const QMimeData* data = ClipboardData()) GetDroppedFiles(data, names);
  // The files offered when the menu opened may be gone from the clipboard by now; then no job
  // starts.
  if (names.isEmpty()) return;
  RunCompressJob(BuildArchiveName(Folder, u".zip"_qs, names), names, false, -1, -1, false, false);
}

void TNewFolderMenu::DoNewFolder() {
  AnimationStartPoint() = QCursor::pos();
  CreateFolderInExplorer(Folder, MakeNewFolderName(Folder), false, QString(), 0, false);
}

void TNewFolderMenu::DoNewMofraFolder() {
  QString name = MakeNewFolderName(Folder);
  QString tip;
  int icon = 0;
  bool confirm = false;
  // Name, tip, icon and the confirm flag pass through the dialog on their way to the new folder.
  // If it answers false, no folder is made.
  if (ShowMofraFolderDialog(nullptr, Folder, icon, false, confirm, tip, name)) {
    CreateFolderInExplorer(Folder, name, confirm, tip, icon, true);
  }
}

intptr_t ClipboardMofraWindow() {
  const QMimeData* data = ClipboardData();
  if (!data || !data->hasFormat(QString::fromLatin1(kMofraFilesFormat))) return 0;
  QByteArray text = data->data(QString::fromLatin1(kMofraFilesFormat));
  // The text is cut at its first null before parsing, since toLongLong rejects trailing bytes:
  // "1234" followed by nulls gives 1234, and "12x" gives 0.
  const qsizetype end = text.indexOf('\0');
  if (end >= 0) text.truncate(end);
  bool number = false;
  const qlonglong handle = text.trimmed().toLongLong(&number);
  return number ? static_cast<intptr_t>(handle) : 0;
}

bool ClipboardHasMofraWindow() { return ClipboardMofraWindow() != 0; }

void SendExtractHere(const QString& Folder) {
  const intptr_t handle = ClipboardMofraWindow();
  if (handle == 0) return;
  QString folder = Folder;
  if (!folder.endsWith(u'/')) folder += u'/';
  // Two bytes for each UTF-16 unit, in the machine's byte order, then a two-byte null: "/a/" makes
  // 6 + 2 = 8 bytes.
  QByteArray message(reinterpret_cast<const char*>(folder.utf16()), folder.size() * 2);
  message.append(2, '\0');
  Platform::SendCopyData(handle, 0, message);
}

bool IsNetworkFileSystemType(const QByteArray& Type) {
  static const QByteArrayList network = {"nfs",        "nfs4",      "cifs",          "smb3",   "smbfs",
                                         "fuse.sshfs", "sshfs",     "davfs",         "9p",     "afs",
                                         "ceph",       "glusterfs", "fuse.gvfsd-fuse", "ncpfs", "fuse.rclone"};
  // Whole names are compared in lower case, so "NFS4" matches. A type that is not listed counts as
  // local.
  return network.contains(Type.toLower());
}

void CreateNewFolderMenuFactory() { AddComClassFactory(new TNewFolderMenuFactory); }
