// The context menu for the selections a file manager hands over: which items
// appear, in which order, with which texts and bitmaps, and how the menu
// object answers the file manager.
#include "Menu/MofraMenu.h"
#include "Menu/MenuReg.h"
#include "MenuTestKit.h"

#include <cstring>

namespace {

using MenuTest::Captions;
using MenuTest::HelpOf;
using MenuTest::Lines;
using MenuTest::RunMenu;

// Each test lays out files under the fixture's data folder, builds a menu with RunMenu and
// compares it as text. RunMenu takes the selection, then optionally a drop folder, the query flags
// and the number of entries the menu already holds, which Lines prints as "own". Options and
// registry values have to be set before RunMenu, because the items are chosen while it runs. Lines
// gives number, caption, help and bitmap of an item, Captions its caption alone.
class ContextMenu : public MenuTest::MenuTestBase {
 protected:
  // A real ZIP archive (an empty one is enough for the lister).
  void MakeZip(const QString& relative) const {
    // The 4-byte signature and 18 zero bytes make the 22-byte end record, which is all a ZIP
    // without entries consists of. The length 4 is passed explicitly, as are the zeros, so no byte
    // depends on string termination.
    MakeFile(relative, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
  }
};

TEST_F(ContextMenu, OneArchiveWithDefaultOptionsListsItsRowsInOrder) {
  MakeZip(u"t.zip"_qs);
  const QString d = Path(QString());
  auto run = RunMenu({Path(u"t.zip"_qs)});
  // The result code is one more than the highest command number, so numbers 0 to 5 give 6. The
  // preview entry with the empty caption is counted too.
  EXPECT_EQ(ResultCode(run->QueryResult), 6u);
  EXPECT_EQ(Lines(*run), QStringList({
                             u"0 Mofra으로 열기 | Mofra으로 열기 | MOFRA"_qs,
                             u"1 여기에 풀기(&E) | 현재 폴더("_qs + d + u")에 압축을 풉니다 | UNARCHIVE"_qs,
                             u"2 알아서 풀기(&Z) | 여기에 풀기, 폴더를 만들어서 풀기중에서 자동으로 선택하여 풉니다 | UNARCHIVE"_qs,
                             u"3 다른 폴더에 풀기(&A) | 폴더 선택 대화 상자를 이용하여 다른 폴더에 압축을 풉니다 | UNARCHIVE"_qs,
                             u"4 EXE로 만들기 | EXE로 맹급시다 | ARCHIVE"_qs,
                             u"5  | 미리보기를 클릭하시면 \"알아서 풀기\"가 실행됩니다 | -"_qs,
                         }));

  // Once ".zip" belongs to the program, the open item goes.
  WriteRegString(u".zip"_qs, QString(), u"Mofra2.zip"_qs, HKCR);
  auto associated = RunMenu({Path(u"t.zip"_qs)});
  // Only captions are compared here, so the renumbering after the open item has gone is not
  // checked. The empty last string is the preview entry.
  EXPECT_EQ(Captions(*associated),
            QStringList({u"여기에 풀기(&E)"_qs, u"알아서 풀기(&Z)"_qs, u"다른 폴더에 풀기(&A)"_qs, u"EXE로 만들기"_qs,
                         QString()}));
}

TEST_F(ContextMenu, DragOfAnArchiveShowsTheDropFormsAtTheTop) {
  SetOption("ExtractSubFolder", true);
  MakeZip(u"t.zip"_qs);
  MakeFolder(u"target/t"_qs);  // the sub-folder name moves on to t(2)
  WriteRegString(u".zip"_qs, QString(), u"Mofra2.zip"_qs, HKCR);
  // Two entries stand in the menu beforehand; the drop items must come before both, whereas the
  // cascade goes in after the first entry.
  auto run = RunMenu({Path(u"t.zip"_qs)}, Path(u"target"_qs), CMF_NORMAL, 2);
  EXPECT_EQ(Lines(*run), QStringList({
                             u"0 여기에 풀기 |  | UNARCHIVE"_qs,
                             u"1 여기에 t(2)/에 풀기(&X) |  | UNARCHIVE"_qs,
                             u"2 여기에 알아서 풀기(&Z) |  | UNARCHIVE"_qs,
                             u"own"_qs,
                             u"own"_qs,
                         }));
}

TEST_F(ContextMenu, AmpersandsInNamesAreDoubled) {
  MakeFile(u"a&b.txt"_qs);
  auto run = RunMenu({Path(u"a&b.txt"_qs)});
  // In a menu caption a single "&" marks the access key, so one from a file name has to be doubled
  // to be shown. The "&" in "(&Q)" stays single because it is a real access key; the help text
  // gets the doubled name as well.
  EXPECT_EQ(Lines(*run).value(0), u"0 a&&b.zip으로 압축하기(&Q) | 선택된 파일들을 a&&b.zip 파일로 압축합니다 | ARCHIVE"_qs);
}

TEST_F(ContextMenu, WidgetPackageIsOfferedAsAPlainFile) {
  // The content is a real ZIP, so the lack of extract items in the result comes from the name and
  // not from an unreadable file.
  MakeZip(u"skin.mfw"_qs);
  auto run = RunMenu({Path(u"skin.mfw"_qs)});
  EXPECT_EQ(Captions(*run), QStringList({u"skin.zip으로 압축하기(&Q)"_qs, u"Mofra으로 압축하기(&L)"_qs}));
}

TEST_F(ContextMenu, CascadeHoldsEveryItemAtPositionOneAndLeavesWithTheMenuObject) {
  SetOption("SubMenu", true);
  MakeFile(u"a.txt"_qs);
  auto run = RunMenu({Path(u"a.txt"_qs)}, QString(), CMF_EXPLORE, 3);
  EXPECT_EQ(Lines(*run), QStringList({
                             u"own"_qs,
                             u"> Mofra 메뉴(&B) | MOFRA"_qs,
                             u"  0 a.zip으로 압축하기(&Q) | 선택된 파일들을 a.zip 파일로 압축합니다 | ARCHIVE"_qs,
                             u"  1 Mofra으로 압축하기(&L) | 선택된 파일을 Mofra으로 압축합니다. 압축 형식과 압축 파일명을 지정할수 있습니다 | ARCHIVE"_qs,
                             u"own"_qs,
                             u"own"_qs,
                         }));
  // The cascade entry carries a command number of its own, apart from those of the items inside
  // it, which still count from 0.
  EXPECT_EQ(run->Menu->GetMenuItem(1).CommandId, kCascadeCommandId);
  // The menu outlives the handler here. Releasing the handler has to take the cascade out again
  // and leave the three earlier entries in place.
  run->ReleaseHandler();
  EXPECT_EQ(Lines(*run), QStringList({u"own"_qs, u"own"_qs, u"own"_qs}));
}

TEST_F(ContextMenu, DragMenuNeverCascades) {
  SetOption("SubMenu", true);
  MakeFile(u"a.txt"_qs);
  MakeFolder(u"target"_qs);
  // The same file and option without a drop folder give a cascade, so the drop folder alone makes
  // the difference.
  auto run = RunMenu({Path(u"a.txt"_qs)}, Path(u"target"_qs), CMF_NORMAL);
  EXPECT_EQ(Captions(*run), QStringList({u"여기에 a.zip로 압축하기"_qs}));
}

TEST_F(ContextMenu, TwoFoldersGetCompressItemsAndTheFolderNameItem) {
  // Each of these options adds one item; with them off, only the ZIP, folder-name and general
  // compress items would be left.
  for (const char* option : {"ArchiveToCab", "ArchiveToIso", "ArchiveToExe", "ArchiveAndEMail"}) SetOption(option, true);
  MakeFolder(u"w/a"_qs);
  MakeFolder(u"w/b"_qs);
  MakeFile(u"w/c.txt"_qs);
  auto folders = RunMenu({Path(u"w/a"_qs), Path(u"w/b"_qs)});
  EXPECT_EQ(Captions(*folders), QStringList({
                                    u"w.zip으로 압축하기(&Q)"_qs,
                                    u"w.cab으로 압축하기(&A)"_qs,
                                    u"w.iso으로 압축하기(&A)"_qs,
                                    u"w.exe으로 압축하기(&U)"_qs,
                                    u"각 폴더명.zip 으로 압축하기"_qs,
                                    u"Mofra으로 압축하기(&L)"_qs,
                                    u"w.zip으로 압축해서 메일로 첨부하기"_qs,
                                }));
  // Help is asked for by command number: the mail item is seventh in the list above, hence 6.
  EXPECT_EQ(HelpOf(folders->Handler, 6),
            u"w.zip으로 압축해서 기본 메일처리 프로그램을 이용해서 메일을 보냅니다"_qs);

  // One plain file among the folders is enough to drop the item that makes an archive per folder.
  auto mixed = RunMenu({Path(u"w/a"_qs), Path(u"w/c.txt"_qs)});
  EXPECT_FALSE(Captions(*mixed).contains(u"각 폴더명.zip 으로 압축하기"_qs));
}

TEST_F(ContextMenu, SeveralArchivesGetTheExtractItemsFirst) {
  SetOption("ExtractFileNameFolder", true);
  SetOption("EMail", true);
  MakeZip(u"w/x.zip"_qs);
  MakeZip(u"w/y.zip"_qs);
  // Both files lie in "w", so the compress item is named after that folder, and the extract items
  // carry no single archive's name.
  auto run = RunMenu({Path(u"w/x.zip"_qs), Path(u"w/y.zip"_qs)});
  EXPECT_EQ(Captions(*run), QStringList({
                                u"여기에 풀기(&E)"_qs,
                                u"파일명 폴더에 풀기(&X)"_qs,
                                u"알아서 풀기(&Z)"_qs,
                                u"다른 폴더에 풀기(&A)"_qs,
                                u"이메일에 선택된 파일들 첨부하기(&I)"_qs,
                                u"w.zip으로 압축하기(&Q)"_qs,
                                u"Mofra으로 압축하기(&L)"_qs,
                            }));
}

TEST_F(ContextMenu, TwoBitmapsOfferJpegInBothMenus) {
  MakeFile(u"w/a.bmp"_qs);
  MakeFile(u"w/b.bmp"_qs);
  MakeFolder(u"target"_qs);
  auto run = RunMenu({Path(u"w/a.bmp"_qs), Path(u"w/b.bmp"_qs)});
  // Number 2 follows the two compress items. In the drop menu below there is only one of those, so
  // the same command gets number 1.
  EXPECT_EQ(Lines(*run).last(), u"2 *.jpg 로 저장하기 | 선택된 파일들을 *.jpg 로 저장합니다 | ETC"_qs);
  auto drop = RunMenu({Path(u"w/a.bmp"_qs), Path(u"w/b.bmp"_qs)}, Path(u"target"_qs), CMF_NORMAL);
  EXPECT_EQ(Lines(*drop).last(), u"1 여기에 *.jpg 로 저장하기 | 선택된 파일들을 *.jpg 로 저장합니다 | ETC"_qs);
}

TEST_F(ContextMenu, OneBitmapOffersItsJpegName) {
  MakeFile(u"p&q.bmp"_qs);
  auto run = RunMenu({Path(u"p&q.bmp"_qs)});
  // With a single bitmap the caption names the JPEG instead of "*.jpg", and the help repeats the
  // caption, doubled ampersand included.
  EXPECT_EQ(Lines(*run).last(), u"2 p&&q.jpg 로 저장하기 | p&&q.jpg 로 저장하기 | ETC"_qs);
}

TEST_F(ContextMenu, RootFolderIsAFolderWithAPrompt) {
  SetOption("Cmd", true);
  auto run = RunMenu({u"/"_qs});
  const QStringList captions = Captions(*run);
  // Stops the test before captions[0] and captions[2] are read from a shorter list.
  ASSERT_EQ(captions.size(), 3);
  // The root has no folder name to borrow, so the start of the archive's name depends on the
  // machine and only the ending is compared.
  EXPECT_TRUE(captions[0].endsWith(u".zip으로 압축하기(&Q)"_qs)) << captions[0].toStdString();
  EXPECT_EQ(captions[2], u"명령 프롬프트(&M)"_qs);
}

TEST_F(ContextMenu, NoItemsWhenTheMenuIsNotWanted) {
  MakeFile(u"a.txt"_qs);
  MakeFolder(u"target"_qs);
  const QStringList files{Path(u"a.txt"_qs)};
  EXPECT_EQ(RunMenu(files, QString(), CMF_NORMAL)->Menu->GetMenuItemCount(), 0);  // flags 0 without a drop
  EXPECT_EQ(RunMenu(files, QString(), CMF_DEFAULTONLY)->Menu->GetMenuItemCount(), 0);
  EXPECT_EQ(RunMenu(files, QString(), CMF_VERBSONLY)->Menu->GetMenuItemCount(), 2);
  // The same zero flags that gave nothing above now give the drop item, because a drop folder is
  // present.
  EXPECT_EQ(RunMenu(files, Path(u"target"_qs), CMF_NORMAL)->Menu->GetMenuItemCount(), 1);
  EXPECT_EQ(RunMenu({Path(u"gone.txt"_qs)})->Menu->GetMenuItemCount(), 0);

  SetOption("ExplorerMenu", false);
  auto off = RunMenu(files);
  // Switched off, the query still succeeds: 0 is a success code with no command numbers used.
  EXPECT_EQ(off->QueryResult, 0);
  EXPECT_EQ(off->Menu->GetMenuItemCount(), 0);
}

// A "Desktop.ini" that is a symlink, even one leading nowhere or to a marked
// folder's file, belongs to someone else: the folder is neither marked nor
// changed from the menu.
TEST_F(ContextMenu, AFolderWhoseDesktopIniIsALinkGetsNoMarkedFolderItem) {
  SetOption("ModifyMFFolder", true);
  MakeFolder(u"w/plain"_qs);
  // This folder and the marked one below show that both items do appear for ordinary folders;
  // without them the missing captions further down would prove nothing.
  EXPECT_TRUE(Captions(*RunMenu({Path(u"w/plain"_qs)})).contains(u"Mofra폴더로 만들기"_qs));
  MakeFile(u"w/marked/Desktop.ini"_qs, "[.ShellClassInfo]\r\nIconFile=/opt/mofra/MfIcons\r\n");
  EXPECT_TRUE(Captions(*RunMenu({Path(u"w/marked"_qs)})).contains(u"Mofra폴더 아이콘 바꾸기"_qs));

  MakeFolder(u"w/dangling"_qs);
  // Nothing creates outside.ini, so this link dangles. A plain existence test follows links and
  // would take the folder for one without a Desktop.ini.
  ASSERT_TRUE(QFile::link(u"../outside.ini"_qs, Path(u"w/dangling/Desktop.ini"_qs)));
  MakeFolder(u"w/linked"_qs);
  // The target is relative to the link's folder and leads to w/marked/Desktop.ini, whose content
  // would count as a mark if the link were followed.
  ASSERT_TRUE(QFile::link(u"../marked/Desktop.ini"_qs, Path(u"w/linked/Desktop.ini"_qs)));
  for (const QString& folder : {u"w/dangling"_qs, u"w/linked"_qs}) {
    const QStringList captions = Captions(*RunMenu({Path(folder)}));
    EXPECT_FALSE(captions.contains(u"Mofra폴더로 만들기"_qs)) << folder.toStdString();
    EXPECT_FALSE(captions.contains(u"Mofra폴더 아이콘 바꾸기"_qs)) << folder.toStdString();
  }
}

TEST_F(ContextMenu, InitializeRefusesAnEmptyOrMissingSelection) {
  auto empty = RunMenu({});
  EXPECT_EQ(empty->InitResult, E_ABORT);
  // A null data object is refused with the same code as an empty list.
  EXPECT_EQ(empty->Init->Initialize(nullptr, nullptr, nullptr), E_ABORT);
}

TEST_F(ContextMenu, AnswersOnlyItsOwnInterfacesAndCommands) {
  MakeFile(u"a.txt"_qs);
  auto run = RunMenu({Path(u"a.txt"_qs)});
  // Starts as a non-null pointer, so the null check below shows that the refused query cleared it.
  void* out = &out;
  EXPECT_EQ(run->Handler->QueryInterface(IID_IContextMenu2, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // A lone text file has two items, 0 and 1, which makes 2 the first number past the end.
  EXPECT_EQ(run->Invoke(2), E_NOTIMPL);
  EXPECT_EQ(run->Handler->GetCommandString(2, GCS_HELPTEXTA, nullptr, nullptr, 0), E_NOTIMPL);
  EXPECT_TRUE(started.isEmpty());
}

TEST_F(ContextMenu, HelpTextIsCopiedOnlyWhenItsBytesFit) {
  MakeFile(u"a.txt"_qs);
  auto run = RunMenu({Path(u"a.txt"_qs)});
  const QString help = u"선택된 파일들을 a.zip 파일로 압축합니다"_qs;
  const QByteArray bytes = help.toUtf8();
  // Twice the characters fit, the bytes do not.
  std::vector<char> buffer(bytes.size() + 8, '#');
  // The help has 24 characters, 15 of them Hangul at three bytes each in UTF-8, so 54 bytes. Twice
  // the characters plus one is 49, below the 55 needed with the terminator; a size check that
  // counted two bytes per character would wrongly pass.
  const uint32_t tooSmall = static_cast<uint32_t>(help.size() * 2 + 1);
  ASSERT_LT(tooSmall, static_cast<uint32_t>(bytes.size() + 1));
  // Too small a buffer is still answered with S_OK; only the untouched '#' shows that nothing was
  // copied.
  EXPECT_EQ(run->Handler->GetCommandString(0, GCS_HELPTEXTA, nullptr, buffer.data(), tooSmall), S_OK);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(run->Handler->GetCommandString(0, GCS_HELPTEXTA, nullptr, buffer.data(), bytes.size() + 1), S_OK);
  // Reading stops at the first zero byte. The buffer was filled with '#', so equality also proves
  // that the terminator was written.
  EXPECT_EQ(QByteArray(buffer.data()), bytes);
}

TEST_F(ContextMenu, MeasuresTheOwnerDrawnItemFromThePreviewOptions) {
  MakeFile(u"a.txt"_qs);
  auto run = RunMenu({Path(u"a.txt"_qs)});
  TMeasureItemStruct measure;
  // The structure's address travels in the message's last parameter, and the handler fills it in
  // place. No option is set here, so the sizes below come from the defaults.
  EXPECT_EQ(run->Handler->HandleMenuMsg(WM_MEASUREITEM, 0, reinterpret_cast<intptr_t>(&measure)), S_OK);
  EXPECT_EQ(measure.ItemHeight, 105u);
  EXPECT_EQ(measure.ItemWidth, 235u);
}

}  // namespace
