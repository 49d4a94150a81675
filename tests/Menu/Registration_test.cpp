// What registration writes and removes: the class keys, the file types and
// menu handler keys in the classes root, the file managers' action files; and
// the library's four exports.
#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Menu/DllConsts.h"
#include "Menu/FileManagerActions.h"
#include "Menu/MenuReg.h"
#include "MenuTestKit.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace {

using Platform::RegistryRoot;

// This text is used twice below: as the name of the keys that registration writes, and as the
// value expected inside several of them.
const QString kContextId = CLSID_ContextMenu.ToText();

// Reads the store back through Platform instead of the registration code under test, so a wrong
// key path cannot cancel itself out. The two lookups go to the classes root; State() also takes in
// the machine root.
class Registration : public MenuTest::MenuTestBase {
 protected:
  // An absent value comes back as a marker text in angle brackets, so a test can tell it from a
  // value that is present but empty. Leaving out the name asks for the key's default value.
  static QString Value(const QString& key, const QString& name = QString()) {
    return Platform::ReadRegistryValue(RegistryRoot::ClassesRoot, key, name).value_or(u"<missing>"_qs);
  }
  static bool KeyExists(const QString& key) { return Platform::RegistryKeyExists(RegistryRoot::ClassesRoot, key); }
  // Every file registration touches, with its content.
  static QStringList State() {
    // The order is fixed, action files first and then the two registry files, so two snapshots can
    // be compared entry by entry.
    QStringList state;
    QStringList files = FileManagerActionFiles();
    for (const RegistryRoot root : {RegistryRoot::ClassesRoot, RegistryRoot::LocalMachine}) {
      files << Platform::RegistryFilePath(root);
    }
    for (const QString& file : files) {
      // A file that does not exist still gets an entry, a dash. The list keeps its length, and a
      // file that appears, vanishes or becomes empty between two snapshots shows up as a
      // difference.
      state << (QFile::exists(file) ? QString::fromStdString(TestKit::ReadFile(file.toStdString())) : u"-"_qs);
    }
    return state;
  }
};

TEST_F(Registration, WritesTheClassAndHandlerKeys) {
  ASSERT_EQ(ComUpdateRegistry(true), S_OK);
  const QString clsid = u"CLSID\\"_qs + kContextId;
  // Qt treats a null and an empty string as equal, so this asks for a default value that is
  // written but empty. If the key were absent, Value() would return its marker and the check would
  // fail.
  EXPECT_EQ(Value(clsid), QString());
  EXPECT_EQ(Value(clsid + u"\\InprocServer32"_qs), LibraryFilePath());
  EXPECT_EQ(Value(clsid + u"\\InprocServer32"_qs, u"ThreadingModel"_qs), u"Apartment"_qs);
  // The program id is the library's base name, a dot and the class id. The two keys must point at
  // each other: the class names its program id, and the program id leads back to the class.
  const QString progId = LibraryBaseName() + u'.' + kContextId;
  EXPECT_EQ(Value(clsid + u"\\ProgID"_qs), progId);
  EXPECT_EQ(Value(progId + u"\\Clsid"_qs), kContextId);

  // Each parent ends in a backslash, so the class id can be appended as the handler's own key
  // name. The key's default value repeats that id.
  for (const char16_t* key : {u"*\\shellex\\ContextMenuHandlers\\", u"Folder\\shellex\\ContextMenuHandlers\\",
                              u"Drive\\shellex\\DragDropHandlers\\", u"Directory\\shellex\\DragDropHandlers\\",
                              u"Folder\\shellex\\DragDropHandlers\\"}) {
    EXPECT_EQ(Value(QString::fromUtf16(key) + kContextId), kContextId) << QString::fromUtf16(key).toStdString();
  }
  // The folder background is served by a class of its own, so both the key name and its value
  // differ from the handlers above.
  const QString background = CLSID_NewFolderMenu.ToText();
  EXPECT_EQ(Value(u"Directory\\Background\\shellex\\ContextMenuHandlers\\"_qs + background), background);
  EXPECT_EQ(Value(u"Mofra2.zip\\ShellEx\\DropHandler"_qs), CLSID_DropHandlers.ToText());
  // Ext brings its own dot, so ".zip" gives the type "Mofra2.zip". The shellex subkey is the one
  // where the Windows shell looks for a type's IExtractImage handler.
  for (const TExtInfo& info : ExtInfos) {
    EXPECT_EQ(Value(u"Mofra2"_qs + info.Ext + u"\\shellex\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}"_qs),
              CLSID_ExtractImage.ToText());
    // Only the presence of the value is checked here, not what it holds.
    EXPECT_TRUE(Platform::ReadRegistryValue(RegistryRoot::ClassesRoot, u"Mofra2"_qs + info.Ext, u"EditFlags"_qs));
  }

  // Follows the chain a double click takes: the extension names the type, and the type holds the
  // icon, the verb and the command.
  EXPECT_EQ(Value(u".mfs"_qs), u"Mofra2.mfs"_qs);
  EXPECT_EQ(Value(u"Mofra2.mfs"_qs), u"Mofra 스크립트"_qs);
  EXPECT_EQ(Value(u"Mofra2.mfs\\DefaultIcon"_qs), AppIconsPath + u",40"_qs);
  EXPECT_EQ(Value(u"Mofra2.mfs\\shell\\open"_qs), u"스크립트 실행하기"_qs);
  // Nothing is put between folder and program name, so LibraryFolder() must end with its
  // separator. A folder of /opt/m/ gives "/opt/m/Mofra" "%1", with both parts quoted so that
  // spaces do not split them.
  EXPECT_EQ(Value(u"Mofra2.mfs\\shell\\open\\command"_qs), u"\""_qs + LibraryFolder() + u"Mofra\" \"%1\""_qs);
  EXPECT_EQ(Value(u".mfw"_qs), u"Mofra2.mfw"_qs);
  EXPECT_EQ(Value(u"Mofra2.mfw"_qs), u"Mofra 위젯"_qs);
  EXPECT_EQ(Value(u"Mofra2.mfw\\DefaultIcon"_qs), AppIconsPath + u",42"_qs);
  EXPECT_EQ(Value(u"Mofra2.mfw\\shell\\open"_qs), u"Mofra 위젯 설치하기"_qs);

  // No approval list: nothing in the machine root.
  EXPECT_FALSE(QFile::exists(Platform::RegistryFilePath(RegistryRoot::LocalMachine)) &&
               TestKit::ReadFile(Platform::RegistryFilePath(RegistryRoot::LocalMachine).toStdString())
                   .find("Approved") != std::string::npos);
  for (const QString& file : FileManagerActionFiles()) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
  // The position in the list matters: this test takes entry 3, and the Thunar test below takes
  // entry 1. Reordering FileManagerActionFiles() means changing both.
  EXPECT_TRUE(QFileInfo(FileManagerActionFiles()[3]).isExecutable());  // Dolphin's service menu
}

TEST_F(Registration, TwiceIsOnceAndUnregistrationLeavesNothingOfOurs) {
  ASSERT_EQ(ComUpdateRegistry(true), S_OK);
  // The snapshot covers whole file contents, so a second registration that appended its entries
  // again, or only reordered them, would fail the comparison.
  const QStringList once = State();
  ASSERT_EQ(ComUpdateRegistry(true), S_OK);
  EXPECT_EQ(State(), once);

  ASSERT_EQ(ComUpdateRegistry(false), S_OK);
  // Each class leaves two traces to look for, its CLSID key and the program id key built from the
  // same id.
  for (const GUID& id : {CLSID_NewFolderMenu, CLSID_ContextMenu, CLSID_DropHandlers, CLSID_ExtractImage}) {
    EXPECT_FALSE(KeyExists(u"CLSID\\"_qs + id.ToText()));
    EXPECT_FALSE(KeyExists(LibraryBaseName() + u'.' + id.ToText()));
  }
  for (const TExtInfo& info : ExtInfos) EXPECT_FALSE(KeyExists(u"Mofra2"_qs + info.Ext)) << info.Ext.toStdString();
  for (const char* key : {".mfs", "Mofra2.mfs", ".mfw", "Mofra2.mfw", "*\\shellex\\ContextMenuHandlers\\",
                          "Directory\\Background\\shellex\\ContextMenuHandlers\\"}) {
    const QString name = QString::fromUtf8(key);
    EXPECT_FALSE(KeyExists(name.endsWith(u'\\') ? name + kContextId : name)) << key;
  }
  // A file may remain after unregistration, because it can also hold actions of the user, but it
  // must no longer mention the program that our entries start.
  for (const QString& file : FileManagerActionFiles()) {
    if (QFile::exists(file)) { EXPECT_FALSE(TestKit::ReadFile(file.toStdString()).find("mofra-shell") != std::string::npos); }
  }
  // Unregistering again finds nothing to remove and still succeeds.
  EXPECT_EQ(ComUpdateRegistry(false), S_OK);
}

// The extensions are set up by hand after registering, so each one stands for a different owner at
// the moment of removal.
TEST_F(Registration, UnregistrationGivesExtensionsBackToTheirPrograms) {
  ASSERT_EQ(ComUpdateRegistry(true), S_OK);
  // ".zip" taken over, another program's type kept aside.
  WriteRegString(u".zip"_qs, QString(), u"Mofra2.zip"_qs, HKCR);
  // MofraSave holds the type the extension had before it was taken over. Unregistration copies it
  // back to the default value and leaves the saved value in place, as the checks below show.
  WriteRegString(u".zip"_qs, u"MofraSave"_qs, u"OtherArchiver.zip"_qs, HKCR);
  // ".cab" taken over with nothing else to give back.
  WriteRegString(u".cab"_qs, QString(), u"Mofra2.cab"_qs, HKCR);
  // The saved type is our own name in another letter case, so it must not count as another
  // program's. Restoring it would leave .cab pointing at a type that has just been removed; the
  // default value is emptied instead.
  WriteRegString(u".cab"_qs, u"MofraSave"_qs, u"mofra2.cab"_qs, HKCR);
  // ".rar" belongs to another program.
  WriteRegString(u".rar"_qs, QString(), u"OtherRar"_qs, HKCR);
  ASSERT_EQ(ComUpdateRegistry(false), S_OK);
  EXPECT_EQ(Value(u".zip"_qs), u"OtherArchiver.zip"_qs);
  EXPECT_EQ(Value(u".zip"_qs, u"MofraSave"_qs), u"OtherArchiver.zip"_qs);
  EXPECT_EQ(Value(u".cab"_qs), QString());
  EXPECT_EQ(Value(u".rar"_qs), u"OtherRar"_qs);
  EXPECT_FALSE(KeyExists(u"Mofra2.zip"_qs));
  EXPECT_FALSE(KeyExists(u"Mofra2.rar"_qs));
}

// Failure at the class keys has to end the whole registration: the checks afterwards find neither
// the class key nor a single action file, so no menu entry is left without its class.
TEST_F(Registration, AClassKeyThatCannotBeWrittenStopsRegistration) {
  // An ordinary user cannot write the store of this test's folders.
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser([] { EXPECT_EQ(ComUpdateRegistry(true), E_FAIL); }));
  EXPECT_FALSE(KeyExists(u"CLSID\\"_qs + kContextId));
  for (const QString& file : FileManagerActionFiles()) EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
}

TEST_F(Registration, ThunarActionsOfTheUserStay) {
  const QString uca = FileManagerActionFiles()[1];
  // An action of the user's own, with its own unique id, tabs and line breaks. The last check
  // compares the file byte for byte, so merging and removing must leave this layout untouched.
  const std::string own =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>utilities-terminal</icon>\n"
      "\t<name>Open Terminal Here</name>\n\t<unique-id>1234-1</unique-id>\n\t<command>exo-open --launch "
      "TerminalEmulator</command>\n\t<patterns>*</patterns>\n\t<directories/>\n</action>\n</actions>\n";
  TestKit::WriteFile(uca.toStdString(), own);
  ASSERT_EQ(ComUpdateRegistry(true), S_OK);
  // The second run is there for the count below: our action has to be recognised by its unique id
  // and not added again.
  ASSERT_EQ(ComUpdateRegistry(true), S_OK);
  const QString merged = QString::fromStdString(TestKit::ReadFile(uca.toStdString()));
  EXPECT_TRUE(merged.contains(u"<unique-id>1234-1</unique-id>"_qs));
  EXPECT_EQ(merged.count(u"<unique-id>mofra-menu</unique-id>"_qs), 1);
  ASSERT_EQ(ComUpdateRegistry(false), S_OK);
  EXPECT_EQ(TestKit::ReadFile(uca.toStdString()), own);
}

TEST(ActionQuoting, ProgramPathsSurviveTheirQuoting) {
  // Two layers of escaping apply. Quoting an Exec argument puts a backslash before a dollar sign,
  // double quote, backquote or backslash; the desktop file's string rule then doubles every
  // backslash. A dollar sign thus gets two in front, and a single backslash becomes four.
  EXPECT_EQ(DesktopExecQuote(u"/opt/my apps/$x\"y`z\\w"_qs), u"\"/opt/my apps/\\\\$x\\\\\"y\\\\`z\\\\\\\\w\""_qs);
  // A percent sign starts a field code in an Exec line, so %f would be replaced by a file name
  // unless the sign is doubled.
  EXPECT_EQ(DesktopExecQuote(u"/opt/100%f dir"_qs), u"\"/opt/100%%f dir\""_qs);
  // Nothing can be escaped inside single quotes in a shell, so the quote is closed, an escaped
  // quote is written, and a new one is opened.
  EXPECT_EQ(ShellQuote(u"/opt/it's"_qs), u"'/opt/it'\\''s'"_qs);
}

// The shared library as a host loads it.
class MenuLibrary : public MenuTest::MenuTestBase {};

// The sets are compared whole, so an extra visible symbol fails the test just as a missing one
// does.
TEST_F(MenuLibrary, ExportsExactlyTheFourFunctions) {
  EXPECT_EQ(TestKit::ExportedNames(MOFRA_MENU_LIBRARY),
            std::set<std::string>({"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}));
}

// The functions are looked up by name in the loaded library, so the object counts checked here are
// the library's own.
TEST_F(MenuLibrary, AnswersForItsClassesAndCountsWhatIsAlive) {
  TestKit::LoadedLibrary library(MOFRA_MENU_LIBRARY);
  DllGetClassObjectProc getClassObject = nullptr;
  DllCanUnloadNowProc canUnloadNow = nullptr;
  library.Bind(getClassObject, "DllGetClassObject");
  library.Bind(canUnloadNow, "DllCanUnloadNow");

  const GUID unknown{0x6D0F4A1Cu, 0x5E2B, 0x4C73, {0x9A, 0x41, 0x3B, 0x7E, 0x2C, 0x58, 0xDD, 0x04}};
  // Starts as a non-null pointer, so the null check below proves that the failed call cleared it.
  void* out = &out;
  EXPECT_EQ(getClassObject(unknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // The class is known but its factory lacks this interface, which must give a different error
  // from an unknown class.
  EXPECT_EQ(getClassObject(CLSID_ContextMenu, IID_IShellExtInit, &out), E_NOINTERFACE);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_ContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // Holding a factory does not keep the library loaded. Only a created object or a server lock
  // turns the answer to S_FALSE, and releasing it turns the answer back.
  EXPECT_EQ(canUnloadNow(), S_OK);
  IContextMenu* menu = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  menu->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
  factory->LockServer(true);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  factory->LockServer(false);
  EXPECT_EQ(canUnloadNow(), S_OK);

  // Every class is served: the background menu, the drop handler, the thumbnails.
  for (const GUID& id : {CLSID_NewFolderMenu, CLSID_DropHandlers, CLSID_ExtractImage}) {
    IClassFactory* other = nullptr;
    ASSERT_EQ(getClassObject(id, IID_IClassFactory, reinterpret_cast<void**>(&other)), S_OK);
    IUnknown* object = nullptr;
    ASSERT_EQ(other->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    object->Release();
  }
  EXPECT_EQ(canUnloadNow(), S_OK);
  // Any non-null outer object asks for aggregation, which is refused; the factory merely stands in
  // for one.
  EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
}

}  // namespace
