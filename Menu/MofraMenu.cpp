/*
 * Builds the shell menu for a selection of files or a drag onto a folder, and runs the item
 * chosen. Initialize must come first: it stores the selection, the drop folder and the
 * options-based layout that the later calls read. QueryContextMenu then chooses a group of items
 * by the number and kind of names, and the groups pass their items to AddMenuItem, which keeps the
 * menu position, command number and index in Items in step. InvokeCommand and GetCommandString
 * find an item again by that index, while the menu messages size and paint the preview. The
 * factory at the end creates these menu objects and writes or removes their registry keys.
 */
#include "Exe/Archive/FileAssociations.h"
#include "Menu/MofraMenu.h"

#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Options_Main.h"
#include "Menu/DllConsts.h"
#include "Menu/FileManagerActions.h"
#include "Menu/MenuCommands.h"
#include "Menu/MenuJobs.h"
#include "Menu/MsgWindows.h"
#include "Menu/NewFolders.h"
#include "Menu/Resources.h"
#include "Menu/MenuReg.h"

#include <QCursor>
#include <QFileInfo>

#include <cstring>
#include <stdexcept>

namespace {

// QFileInfo follows symlinks, so a link to a folder does not count as a file, and a link leading
// nowhere counts as neither file nor folder.
bool IsExistingFile(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && !info.isDir();
}

bool IsExistingFolder(const QString& path) { return QFileInfo(path).isDir(); }

// The lower-cased extension with its dot, or empty.
QString LowerExt(const QString& name) {
  const QString file = QFileInfo(name).fileName();
  const qsizetype dot = file.lastIndexOf(u'.');
  // A dot in first place starts a hidden name, not an extension: ".zip" gives an empty text,
  // "a.tar.GZ" gives ".gz".
  return dot > 0 ? file.mid(dot).toLower() : QString();
}

// A text for a menu caption: "&" doubled so that the menu shows it once.
QString MenuText(const QString& text) {
  QString doubled = text;
  return doubled.replace(u'&', u"&&"_qs);
}

// The folder part of a path, ending with "/".
QString FolderPart(const QString& path) { return path.left(path.lastIndexOf(u'/') + 1); }

// An empty list would give true here and in the two tests below; their caller, AddSelectionItems,
// runs only with two or more names.
bool AllSelectedAreArchives(const QStringList& Files) {
  for (const QString& name : Files) {
    if (!IsMenuArchiveFile(name) || !IsExistingFile(name)) return false;
  }
  return true;
}

// A name that no longer exists also passes, so true means that no regular file was found, not that
// every name is a folder.
bool NoSelectedFiles(const QStringList& Files) {
  for (const QString& name : Files) {
    if (IsExistingFile(name)) return false;
  }
  return true;
}

bool AllSelectedAreBitmaps(const QStringList& Files) {
  for (const QString& name : Files) {
    if (LowerExt(name) != u".bmp" || !IsExistingFile(name)) return false;
  }
  return true;
}

// Works on a copy, because replace() changes the string it is called on. The value goes in as
// plain text: a file name that itself contains "%s" or "%1" is not expanded again.
QString Filled(const QString& format, const QString& value) { return QString(format).replace(u"%s"_qs, value); }

}  // namespace

// A ".mfw" file is kept out even when IsArchiveFile accepts it, so QueryContextMenu gives it the
// items of an ordinary file, without the extract items.
bool IsMenuArchiveFile(const QString& Name) { return IsArchiveFile(Name) && LowerExt(Name) != u".mfw"; }

TContextMenu::~TContextMenu() {
  // Goes from the last item to the first so that the positions still to be deleted do not shift:
  // three items go as 2, 1, 0. Items owns its entries, so they are deleted here in the flat menu
  // too.
  for (qsizetype i = Items.size() - 1; i >= 0; --i) {
    if (CascadeMenu) CascadeMenu->DeleteMenu(static_cast<uint32_t>(i), MF_BYPOSITION);
    delete Items[i];
  }
  Items.clear();
  if (CascadeMenu) {
    // The cascade is taken out of the shell's menu before it is destroyed, so that menu never
    // holds a dead submenu. ShellMenu must therefore still be valid when a menu object with a
    // cascade is deleted.
    ShellMenu->RemoveMenu(kCascadeCommandId, MF_BYCOMMAND);
    DestroyMenu(CascadeMenu);
  }
}

// The result is a bare void*, so the cast decides which base's address the caller gets; the two
// interface bases lie at different places in the object. IUnknown gets the same pointer on every
// call, as COM's identity rule demands. An interface not listed gives null.
void* TContextMenu::InterfaceFor(const GUID& iid) {
  if (iid == IID_IUnknown || iid == IID_IContextMenu || iid == IID_IContextMenu3) {
    return static_cast<IContextMenu3*>(this);
  }
  if (iid == IID_IShellExtInit) return static_cast<IShellExtInit*>(this);
  return nullptr;
}

HRESULT TContextMenu::Initialize(const TItemIdList* folder, IDataObject* dataObject, void*) {
  if (!dataObject) return E_ABORT;
  // The options are loaded before the layout is worked out from them, and the later menu building
  // reads the same options.
  LoadOptions(0);
  PreviewLayout = PreviewLayoutFromOptions();
  CurrentExt = u".zip"_qs;
  CursorPos = QCursor::pos();
  DropFolder = SHGetPathFromIDList(folder);
  // The slash is added only to a path that is not empty. Drop() tests DropFolder for being empty,
  // so a lone "/" added here would turn an ordinary menu into a drag menu.
  if (!DropFolder.isEmpty() && !DropFolder.endsWith(u'/')) DropFolder += u'/';
  TStgMedium medium;
  if (!Succeeded(dataObject->GetData(CF_HDROP, medium))) return E_ABORT;
  Files = medium.Files;
  // Items left from an earlier selection are freed, since the list holds plain pointers, and the
  // indexes start again from 0 for the next menu.
  qDeleteAll(Items);
  Items.clear();
  return Files.isEmpty() ? E_ABORT : S_OK;
}

HRESULT TContextMenu::QueryContextMenu(HMENU menu, uint32_t, uint32_t idCmdFirst, uint32_t, uint32_t flags) {
  // Flags of 0 are accepted only for a drag. Otherwise the low four bits must be clear or contain
  // CMF_EXPLORE or CMF_VERBSONLY: 0x10 passes, while CMF_DEFAULTONLY (1) alone does not. A refusal
  // returns 0, which is success with no items added.
  const bool wanted = MainOptions().ExplorerMenu && (flags != 0 || Drop()) &&
                      ((flags & 0xF) == 0 || (flags & CMF_EXPLORE) || (flags & CMF_VERBSONLY)) && menu;
  if (!wanted) return 0;
  ShellMenu = menu;
  CascadeMenu = nullptr;
  idCmdFirst_ = idCmdFirst;
  // Numbering restarts here but Items is not cleared, so Initialize has to run before each new
  // query; otherwise positions and indexes in Items would no longer match.
  position_ = 0;
  if (Files.size() == 1) {
    const QString& name = Files.front();
    // A name accepted by IsUndecodableName is handled as a file although the disk test may not
    // find it. A single name that is neither this, a file nor a folder gets no items.
    if (IsExistingFile(name) || IsUndecodableName(name)) {
      if (IsMenuArchiveFile(name)) {
        AddArchiveItems();
      } else {
        AddFileItems();
      }
    } else if (IsExistingFolder(name)) {
      AddFolderItems();
    }
  } else if (Files.size() > 1) {
    AddSelectionItems();
  }
  // The code part of the result is the number of items added, which tells the shell how many
  // command numbers from idCmdFirst are taken.
  return MakeResult(SEVERITY_SUCCESS, 0, position_);
}

// Called by AddMenuItem for the first item only, so a selection with nothing to offer leaves no
// empty submenu behind. The entry has a fixed command number, by which the bitmap call here and
// the destructor find it whatever its position.
void TContextMenu::CreateCascadeMenu() {
  CascadeMenu = ::CreatePopupMenu();
  ShellMenu->InsertMenu(1, MF_BYPOSITION | MF_STRING | MF_POPUP, kCascadeCommandId, CascadeMenu,
                        Filled(u"%s 메뉴(&B)"_qs, MenuProductName()));
  const HBITMAP bitmap = &MenuBitmaps().Mofra;
  ShellMenu->SetMenuItemBitmaps(kCascadeCommandId, MF_BYCOMMAND, bitmap, bitmap);
}

// position_ serves as menu position, as offset of the command number and as index in Items. With
// idCmdFirst 100 the third item sits at position 2, has command 102 and is Items[2]. Insert,
// append and increment must stay together, or a click would run another item's handler.
void TContextMenu::AddMenuItem(const QString& Caption, const QString& HelpText, HBITMAP Bitmap, bool OwnerDraw,
                               std::function<void(TContextMenu&)> Handler) {
  if (MainOptions().SubMenu && !Drop() && !CascadeMenu) CreateCascadeMenu();
  const HMENU target = CascadeMenu ? CascadeMenu : ShellMenu;
  const uint32_t flags = MF_BYPOSITION | (OwnerDraw ? MF_OWNERDRAW : MF_STRING);
  target->InsertMenu(position_, flags, idCmdFirst_ + position_, nullptr, OwnerDraw ? QString() : Caption);
  if (MainOptions().Icon) target->SetMenuItemBitmaps(position_, MF_BYPOSITION, Bitmap, Bitmap);
  Items.append(new TMenuItem(HelpText, std::move(Handler), this));
  ++position_;
}

void TContextMenu::AddArchiveItems() {
  const TMainOptions& o = MainOptions();
  const TMenuBitmaps& b = MenuBitmaps();
  const QString archive = Files.front();
  const QString d = FolderPart(archive);
  const QString ext = LowerExt(archive);
  if (!IsAssociated(ext)) {
    const QString text = Filled(u"%s으로 열기"_qs, MenuProductName());
    AddMenuItem(text, text, &b.Mofra, false, DoOpenWithMofra);
  }
  if (o.ExtractCurrentFolder) {
    AddMenuItem(Drop() ? u"여기에 풀기"_qs : u"여기에 풀기(&E)"_qs,
                Drop() ? QString() : Filled(u"현재 폴더(%s)에 압축을 풉니다"_qs, MenuText(d)), &b.Unarchive, false,
                DoExtractHere);
  }
  if (o.ExtractSubFolder) {
    QString folder = MakeExtractFolderName(archive, DropFolder);
    // The last character is cut because QFileInfo::fileName() is empty for a path ending in "/":
    // "/d/a/" would give no name, "/d/a" gives "a".
    folder.chop(1);
    const QString n = MenuText(QFileInfo(folder).fileName());
    AddMenuItem(Filled(Drop() ? u"여기에 %s/에 풀기(&X)"_qs : u"%s/에 풀기(&X)"_qs, n),
                Drop() ? QString() : Filled(u"%s 에 압축을 풉니다"_qs, MenuText(d) + n), &b.Unarchive, false,
                DoExtractToSubFolder);
  }
  if (o.ExtractAuto) {
    AddMenuItem(Drop() ? u"여기에 알아서 풀기(&Z)"_qs : u"알아서 풀기(&Z)"_qs,
                Drop() ? QString() : u"여기에 풀기, 폴더를 만들어서 풀기중에서 자동으로 선택하여 풉니다"_qs,
                &b.Unarchive, false, DoExtractAuto);
  }
  // A drag offers only the items above; the ones below belong to the ordinary menu.
  if (Drop()) return;
  if (o.ExtractNewFolder) {
    AddMenuItem(u"다른 폴더에 풀기(&A)"_qs, u"폴더 선택 대화 상자를 이용하여 다른 폴더에 압축을 풉니다"_qs,
                &b.Unarchive, false, DoExtractTo);
  }
  if (o.MakeExe && ext == u".zip") {
    AddMenuItem(u"EXE로 만들기"_qs, u"EXE로 맹급시다"_qs, &b.Archive, false, DoMakeExe);
  }
  if (o.EMail) {
    const QString f = MenuText(QFileInfo(archive).fileName());
    AddMenuItem(Filled(u"이메일에 %s 파일 첨부하기(&I)"_qs, f),
                Filled(u"메일보내기 프로그램을 이용하여 %s 파일을 첨부합니다"_qs, f), &b.Etc, false, DoEMailFiles);
  }
  if (o.Preview) {
    // The only owner-drawn item: it has no caption or bitmap, and HandleOwnerDrawMsg supplies its
    // size and picture. That method does not check which item a message is for, so a second
    // owner-drawn item would be painted as a preview too.
    AddMenuItem(QString(),
                o.PreviewAutoExtract ? u"미리보기를 클릭하시면 \"알아서 풀기\"가 실행됩니다"_qs
                                     : Filled(u"미리보기를 클릭하시면 이 파일을 %s으로 엽니다"_qs, MenuProductName()),
                nullptr, true, DoPreviewClick);
  }
}

// Walks a table in which each row ties an option, through a pointer to member, to its extension,
// caption and command. A new format needs one more row and an option in TMainOptions.
void TContextMenu::AddCompressItems(bool fileForm) {
  struct TCompressRow {
    bool TMainOptions::*Option;
    const char16_t* Ext;
    const char16_t* Caption;
    void (*Command)(TContextMenu&);
  };
  static const TCompressRow rows[] = {
      {&TMainOptions::ArchiveToZip, u".zip", u"%s으로 압축하기(&Q)", DoCompressToZip},
      {&TMainOptions::ArchiveToCab, u".cab", u"%s으로 압축하기(&A)", DoCompressToCab},
      {&TMainOptions::ArchiveToIso, u".iso", u"%s으로 압축하기(&A)", DoCompressToIso},
      {&TMainOptions::ArchiveToExe, u".exe", u"%s으로 압축하기(&U)", DoCompressToExe},
  };
  const QString dropCaption = fileForm ? u"여기에 %s로 압축하기"_qs : u"여기에 %s으로 압축하기(&Q)"_qs;
  for (const TCompressRow& row : rows) {
    if (!(MainOptions().*row.Option)) continue;
    // Set before the name is asked for, since GetTargetArchiveName receives nothing but this
    // object. The value stays after the loop: with all four options on, CurrentExt ends as ".exe".
    CurrentExt = QString::fromUtf16(row.Ext);
    const QString t = MenuText(QFileInfo(GetTargetArchiveName(*this)).fileName());
    AddMenuItem(Filled(Drop() ? dropCaption : QString::fromUtf16(row.Caption), t),
                Drop() ? QString() : Filled(u"선택된 파일들을 %s 파일로 압축합니다"_qs, t), &MenuBitmaps().Archive,
                false, row.Command);
  }
}

// Does not test for a drag itself, and neither does AddCompressAndMailItem; their callers must
// leave both out of a drag menu.
void TContextMenu::AddCompressDialogItem() {
  if (!MainOptions().ArchiveFromMofra) return;
  AddMenuItem(Filled(u"%s으로 압축하기(&L)"_qs, MenuProductName()),
              Filled(u"선택된 파일을 %s으로 압축합니다. 압축 형식과 압축 파일명을 지정할수 있습니다"_qs,
                     MenuProductName()),
              &MenuBitmaps().Archive, false, DoCompressWithDialog);
}

void TContextMenu::AddCompressAndMailItem(bool withHelp) {
  if (!MainOptions().ArchiveAndEMail) return;
  // Needed again because AddCompressItems may have left another extension in CurrentExt, and the
  // caption would then name the wrong archive.
  CurrentExt = u".zip"_qs;
  const QString t = MenuText(QFileInfo(GetTargetArchiveName(*this)).fileName());
  AddMenuItem(Filled(u"%s으로 압축해서 메일로 첨부하기"_qs, t),
              withHelp ? Filled(u"%s으로 압축해서 기본 메일처리 프로그램을 이용해서 메일을 보냅니다"_qs, t) : QString(),
              &MenuBitmaps().Archive, false, DoCompressAndMail);
}

void TContextMenu::AddFileItems() {
  AddCompressItems(true);
  if (Drop()) return;
  AddCompressDialogItem();
  AddCompressAndMailItem(false);
  if (MainOptions().BmpToJpg && LowerExt(Files.front()) == u".bmp") {
    QString j = QFileInfo(Files.front()).fileName();
    j = MenuText(BaseNameOf(j) + u".jpg"_qs);
    const QString text = Filled(u"%s 로 저장하기"_qs, j);
    AddMenuItem(text, text, &MenuBitmaps().Etc, false, DoBmpToJpg);
  }
}

void TContextMenu::AddFolderItems() {
  AddCompressItems(false);
  if (!Drop()) {
    AddCompressDialogItem();
    AddCompressAndMailItem(false);
  }
  // Only an absolute path gets the prompt item.
  if (MainOptions().Cmd && Files.front().startsWith(u'/')) {
    AddMenuItem(u"명령 프롬프트(&M)"_qs, u"이 폴더의 명령 프롬프트를 실행합니다"_qs, &MenuBitmaps().Cmd, false,
                DoFolderPromptHere);
  }
  AddMarkedFolderItem();
}

void TContextMenu::AddMarkedFolderItem() {
  QString folder = Files.front();
  while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  // Paths of three characters or fewer are left out, counted after the trailing slashes are gone:
  // "/ab/" becomes "/ab" and gets no item, "/abc" does.
  if (!MainOptions().ModifyMFFolder || Drop() || folder.size() <= 3) return;
  const QFileInfo ini(folder + u"/Desktop.ini"_qs);
  const QString name = MenuText(QFileInfo(folder).fileName());
  // A symlink of that name, even one leading nowhere, is there: not ours.
  if (!ini.exists() && !ini.isSymLink()) {
    AddMenuItem(u"Mofra폴더로 만들기"_qs, Filled(u"%s 폴더를 Mofra폴더로 만듭니다"_qs, name), &MenuBitmaps().Etc, false,
                DoModifyMofraFolder);
  } else if (IsMarkedFolderIni(ini.filePath())) {
    // The same command serves making and changing. A Desktop.ini that IsMarkedFolderIni does not
    // accept gets neither item, so a folder set up by something else is not offered.
    AddMenuItem(u"Mofra폴더 아이콘 바꾸기"_qs, Filled(u"%s 폴더의 Mofra아이콘을 바꿉니다"_qs, name), &MenuBitmaps().Etc,
                false, DoModifyMofraFolder);
  }
}

void TContextMenu::AddSelectionItems() {
  const TMainOptions& o = MainOptions();
  const TMenuBitmaps& b = MenuBitmaps();
  // One name that is not an existing archive is enough to drop the whole extract group; the
  // compress items below are offered either way.
  if (AllSelectedAreArchives(Files)) {
    if (o.ExtractCurrentFolder) {
      AddMenuItem(Drop() ? u"여기에 풀기"_qs : u"여기에 풀기(&E)"_qs,
                  Drop() ? QString() : Filled(u"현재 폴더(%s)에 압축을 풉니다"_qs, MenuText(FolderPart(Files.front()))),
                  &b.Unarchive, false, DoExtractHere);
    }
    if (o.ExtractFileNameFolder) {
      AddMenuItem(Drop() ? u"여기에 파일명 폴더에 풀기(&X)"_qs : u"파일명 폴더에 풀기(&X)"_qs,
                  Drop() ? QString() : u"여기에 각 파일 명으로 폴더를 만들어서 압축을 풉니다"_qs, &b.Unarchive,
                  false, DoExtractToSubFolder);
    }
    if (o.ExtractAuto) {
      AddMenuItem(Drop() ? u"여기에 알아서 풀기(&Z)"_qs : u"알아서 풀기(&Z)"_qs,
                  Drop() ? QString() : u"여기에 풀기, 폴더를 만들어서 풀기중에서 자동으로 선택하여 풉니다"_qs,
                  &b.Unarchive, false, DoExtractAuto);
    }
    if (!Drop() && o.ExtractNewFolder) {
      AddMenuItem(u"다른 폴더에 풀기(&A)"_qs, u"폴더 선택 대화 상자를 이용하여 다른 폴더에 압축을 풉니다"_qs,
                  &b.Unarchive, false, DoExtractTo);
    }
    if (!Drop() && o.EMail) {
      AddMenuItem(u"이메일에 선택된 파일들 첨부하기(&I)"_qs,
                  u"메일보내기 프로그램을 이용하여 선택된 파일들을 첨부합니다"_qs, &b.Etc, false, DoEMailFiles);
    }
  }
  AddCompressItems(false);
  if (!Drop()) {
    if (o.ArchiveToFolderName && NoSelectedFiles(Files)) {
      const QString text = u"각 폴더명.zip 으로 압축하기"_qs;
      AddMenuItem(text, text, &b.Archive, false, DoCompressEachFolder);
    }
    AddCompressDialogItem();
    AddCompressAndMailItem(true);
  }
  if (o.BmpToJpg && AllSelectedAreBitmaps(Files)) {
    AddMenuItem(Drop() ? u"여기에 *.jpg 로 저장하기"_qs : u"*.jpg 로 저장하기"_qs, u"선택된 파일들을 *.jpg 로 저장합니다"_qs,
                &b.Etc, false, DoBmpToJpg);
  }
}

HRESULT TContextMenu::InvokeCommand(const TCmInvokeCommandInfo& info) {
  // By shell convention a nonzero high part means the verb is a pointer to a string; otherwise the
  // low 16 bits hold the offset from idCmdFirst, which is the index in Items.
  if ((info.Verb >> 16) != 0) return E_NOTIMPL;  // no verbs are published
  const uint32_t offset = static_cast<uint32_t>(info.Verb & 0xFFFF);
  if (offset >= static_cast<uint32_t>(Items.size())) return E_NOTIMPL;
  // Stored before the handler starts, so that the window is already known while the command runs.
  MsgWindowState().InvokingWindow = info.Window;
  // A command runs once the menu has closed: its preview is no longer
  // drawn, and no listing of it runs beside the command.
  Preview.reset();
  TMenuItem* item = Items[offset];
  item->Handler(*item->Data);
  return S_OK;
}

HRESULT TContextMenu::GetCommandString(uintptr_t idCmd, uint32_t, uint32_t*, char* name, uint32_t maxLen) {
  // The command number is again an offset from idCmdFirst, so it is checked against Items before
  // use.
  if (idCmd >= static_cast<uintptr_t>(Items.size())) return E_NOTIMPL;
  CopyHelpText(Items[static_cast<qsizetype>(idCmd)]->HelpText, name, maxLen);
  return S_OK;
}

void CopyHelpText(const QString& HelpText, char* Name, uint32_t MaxLen) {
  // The system code page is UTF-8 here, where a character can take three
  // bytes: the text is copied only when its bytes and the null fit.
  const QByteArray text = HelpText.toUtf8();
  // The strict comparison leaves room for the null: two Korean syllables take 6 bytes and need a
  // MaxLen of at least 7. A longer text is not cut, which could split a character; the buffer then
  // stays as it was.
  if (Name && static_cast<uint32_t>(text.size()) < MaxLen) std::memcpy(Name, text.constData(), text.size() + 1);
}

HRESULT TContextMenu::HandleMenuMsg(uint32_t msg, uintptr_t, intptr_t lParam) {
  HandleOwnerDrawMsg(msg, lParam);
  return S_OK;
}

HRESULT TContextMenu::HandleMenuMsg2(uint32_t msg, uintptr_t, intptr_t lParam, intptr_t*) {
  HandleOwnerDrawMsg(msg, lParam);
  return S_OK;
}

void TContextMenu::HandleOwnerDrawMsg(uint32_t msg, intptr_t lParam) {
  // lParam is read as a pointer to a structure that depends on the message, so null is turned away
  // before either cast.
  if (!lParam) return;
  if (msg == WM_MEASUREITEM) {
    auto* measure = reinterpret_cast<TMeasureItemStruct*>(lParam);
    // A layout 200 wide and 100 high is reported as 170 by 102. The fields are unsigned, so the
    // layout must be at least 30 wide for the subtraction to hold.
    measure->ItemHeight = static_cast<uint32_t>(PreviewLayout.Height + 2);
    measure->ItemWidth = static_cast<uint32_t>(PreviewLayout.Width - 30);
    return;
  }
  if (msg != WM_DRAWITEM || Files.isEmpty()) return;
  const auto* draw = reinterpret_cast<const TDrawItemStruct*>(lParam);
  if (!draw->Painter) return;
  // Created once and reused by later paints until InvokeCommand drops it; a menu that is never
  // painted does not create one.
  if (!Preview) Preview = std::make_unique<TArchivePreview>(PreviewLayout);
  Preview->Draw(*draw->Painter, draw->ItemRect, (draw->ItemState & ODS_SELECTED) != 0, Files.front(),
                draw->Invalidate);
}

namespace {

// The context menu's class: the file-type keys of every archive extension,
// the menu handlers of files, folders and drags, and the script and widget
// file types.
class TContextMenuFactory final : public TComObjectFactory {
 public:
  TContextMenuFactory() : TComObjectFactory(CLSID_ContextMenu, [] { return new TContextMenu; }) {}

  // Registers or unregisters by the same list of keys, so a key added for one direction is covered
  // in the other. The base class handles its own part first.
  void UpdateRegistry(bool Register) override {
    TComObjectFactory::UpdateRegistry(Register);
    for (const TExtInfo& info : ExtInfos) UpdateFileType(info.Ext, Register);
    const QString id = ClassName();
    for (const char16_t* key : {u"*\\shellex\\ContextMenuHandlers\\", u"Folder\\shellex\\ContextMenuHandlers\\",
                                u"Drive\\shellex\\DragDropHandlers\\", u"Directory\\shellex\\DragDropHandlers\\",
                                u"Folder\\shellex\\DragDropHandlers\\"}) {
      if (Register) {
        WriteRegString(QString::fromUtf16(key) + id, QString(), id, HKCR);
      } else {
        // Only the subkey named after this class is removed; handlers of other programs under the
        // same parent key stay.
        DeleteRegKeyTree(QString::fromUtf16(key) + id);
      }
    }
    UpdateProgramFileType(u".mfs"_qs, u"스크립트"_qs, u",40"_qs, u"스크립트 실행하기"_qs, Register);
    UpdateProgramFileType(u".mfw"_qs, u"위젯"_qs, u",42"_qs, MenuProductName() + u" 위젯 설치하기"_qs, Register);
    // The file managers here reach the menu through an action of their own.
    if (Register) {
      WriteFileManagerActions(LibraryFolder() + u"mofra-shell"_qs);
    } else {
      RemoveFileManagerActions();
      // The desktop's side of the file types: each type's earlier default comes back.
      RemoveDesktopAssociations();
    }
  }

 private:
  // Registering leaves the extension's default alone. Unregistering changes it only if it still
  // starts with "mofra", so a type chosen later by the user or another program survives.
  static void UpdateFileType(const QString& ext, bool Register) {
    if (Register) {
      WriteRegString(u"Mofra2"_qs + ext, u"EditFlags"_qs, u"hex:00,00,00,00"_qs, HKCR);
      return;
    }
    DeleteRegKeyTree(u"Mofra2"_qs + ext);
    if (!ReadClassesRootString(ext, QString()).toLower().startsWith(u"mofra")) return;
    QString saved = ReadClassesRootString(ext, u"MofraSave"_qs);
    // A saved default that is itself a Mofra type would point back to what is being removed, so it
    // becomes empty. With MofraSave "OtherZip" the default returns to "OtherZip"; with "Mofra.zip"
    // it ends empty.
    if (saved.toLower().startsWith(u"mofra")) saved.clear();
    WriteRegString(ext, QString(), saved, HKCR);
  }

  // The script and widget types: shown with the program's icon, opened by
  // the main program. Nothing here runs a script on a double-click: the keys
  // live in the registry stand-in only, which no file manager reads.
  static void UpdateProgramFileType(const QString& ext, const QString& kind, const QString& iconIndex,
                                    const QString& verb, bool Register) {
    const QString type = u"Mofra2"_qs + ext;
    if (!Register) {
      // Unlike UpdateFileType, this removes the extension's own key as well and restores no
      // earlier default.
      DeleteRegKeyTree(ext);
      DeleteRegKeyTree(type);
      return;
    }
    // The widget type's own key is written as strictly as the class keys.
    if (!WriteRegStringChecked(ext, QString(), type) && ext == u".mfw") {
      // The exception ends the registration before this type's name, icon and command and the file
      // manager actions are written. A failed write for ".mfs" does not stop it.
      throw std::runtime_error("cannot write the widget file type");
    }
    WriteRegString(type, QString(), MenuProductName() + u' ' + kind, HKCR);
    WriteRegString(type + u"\\DefaultIcon"_qs, QString(), AppIconsPath + iconIndex, HKCR);
    WriteRegString(type + u"\\shell\\open"_qs, QString(), verb, HKCR);
    // Both the program path and "%1" are quoted, so that paths with spaces stay single arguments.
    WriteRegString(type + u"\\shell\\open\\command"_qs, QString(), u"\""_qs + MainProgramPath() + u"\" \"%1\""_qs, HKCR);
  }
};

}  // namespace

void CreateContextMenuFactory() { AddComClassFactory(new TContextMenuFactory); }
