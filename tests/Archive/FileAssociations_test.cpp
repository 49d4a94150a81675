/*
 * Checks that associating an archive extension changes the registry's classes root and the
 * desktop's MIME defaults together, and that releasing it puts back what was there before. The
 * fixture gives each test its own configuration, desktop folders and program file, and swaps the
 * real change notice for a counter. Tests then call ApplyAssociation or ApplyAssociations and read
 * the outcome through the registry helpers, through xdg-mime and from the files written. Tests
 * that need the rebuilt desktop caches clear the counter first, so that the real notice runs.
 * Those that depend on an external tool name it with MOFRA_REQUIRE_TOOL before doing anything
 * else.
 */
#include "Exe/Archive/FileAssociations.h"

#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/WideReg.h"
#include "TestKit/TestKit.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <sys/stat.h>

using Platform::RegistryRoot;

namespace {

// An empty name reads the key's default value. The read's own result is dropped, so a missing
// value and an empty one both come back as an empty string; where the difference matters, tests
// ask ClassesValueExists.
QString Classes(const QString& subKey, const QString& name = QString()) {
  QString value;
  ReadRegString(subKey, name, RegistryRoot::ClassesRoot, value);
  return value;
}

// Tells a value that is present but empty from one that is absent, which Classes cannot do.
bool ClassesValueExists(const QString& subKey, const QString& name) {
  return Platform::ReadRegistryValue(RegistryRoot::ClassesRoot, subKey, name).has_value();
}

// Plants registry state directly, past the association code, so no notice is counted and the
// desktop's lists stay untouched.
void SetClasses(const QString& subKey, const QString& name, const QString& value) {
  WriteRegString(subKey, name, value, RegistryRoot::ClassesRoot);
}

// Asks the desktop's own tool instead of the code under test, so the answer is what other programs
// would see. The exit code is ignored: a type without a default simply gives an empty string.
std::string XdgDefault(const char* mimeType) {
  TestKit::ToolResult result = TestKit::RunTool({"xdg-mime", "query", "default", mimeType});
  // The tool ends its answer with a line break, which would defeat the exact comparisons. The
  // empty check comes first because back() on an empty string is undefined.
  while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == ' '))
    result.output.pop_back();
  return result.output;
}

// The guards and the temporary folder are members, so they are in place before the constructor
// body runs and go away only after the destructor body has removed the notice and the program path
// that refer to them.
class FileAssociationsTest : public ::testing::Test {
 protected:
  // The desktop takes a default application only when its program exists.
  FileAssociationsTest() {
    InitializeCommonConsts();
    // Counts notices instead of rebuilding the desktop's caches. The lambda holds this, so the
    // destructor must take it out before the fixture dies.
    SetAssociationChangeNotice([this] { ++notices; });
    TestKit::WriteFile(program.file("Mofra"), "#!/bin/sh\n");
    // The file must be executable as well as present, since the launcher names it in TryExec and a
    // desktop entry whose TryExec cannot be run is ignored.
    chmod(program.file("Mofra").c_str(), 0755);
    SetAssociationProgram(QString::fromStdString(program.file("Mofra")));
  }
  ~FileAssociationsTest() override {
    SetAssociationChangeNotice(nullptr);
    SetAssociationProgram(QString());
  }

  // Path of the file behind the classes root, for comparing the stored registry byte for byte.
  std::string ClassesFile() const {
    return Platform::RegistryFilePath(RegistryRoot::ClassesRoot).toStdString();
  }

  TestKit::ConfigDirGuard config;
  TestKit::DesktopFoldersGuard desktop;
  TestKit::TempDir program;
  int notices = 0;
};

}  // namespace

// Walks one extension through a full cycle with no earlier default, checking the registry layout
// on the way: the extension's default names the ProgID, and the ProgID carries the description,
// icon and open command.
TEST_F(FileAssociationsTest, AssociatingWritesTheProgIdAndReleasingRestoresAnEmptyDefault) {
  EXPECT_FALSE(IsAssociated(QStringLiteral(".alz")));
  EXPECT_TRUE(ApplyAssociations({{QStringLiteral(".alz"), true}}));
  EXPECT_TRUE(IsAssociated(QStringLiteral(".alz")));
  EXPECT_EQ(Classes(QStringLiteral(".alz")), QStringLiteral("Mofra2.alz"));
  // MofraSave is written even though there was nothing to save, so its presence and its empty
  // content are checked separately.
  EXPECT_TRUE(ClassesValueExists(QStringLiteral(".alz"), QStringLiteral("MofraSave")));
  EXPECT_EQ(Classes(QStringLiteral(".alz"), QStringLiteral("MofraSave")), QString());
  EXPECT_EQ(Classes(QStringLiteral("Mofra2.alz")), QStringLiteral("Mofra ALZ 파일"));
  EXPECT_EQ(Classes(QStringLiteral("Mofra2.alz\\DefaultIcon")), AppIconsPath + QStringLiteral(",3"));
  EXPECT_EQ(Classes(QStringLiteral("Mofra2.alz\\shell\\open")), QStringLiteral("Mofra으로 열기(&O)"));
  // Both the program path and the %1 placeholder are in quotes, so that paths with spaces stay
  // single arguments.
  EXPECT_EQ(Classes(QStringLiteral("Mofra2.alz\\shell\\open\\command")),
            u'"' + AssociationProgram() + QStringLiteral("\" \"%1\""));
  EXPECT_EQ(notices, 1);

  EXPECT_TRUE(ApplyAssociations({{QStringLiteral(".alz"), false}}));
  EXPECT_FALSE(IsAssociated(QStringLiteral(".alz")));
  // Releasing writes an empty default and does not delete the value.
  EXPECT_TRUE(ClassesValueExists(QStringLiteral(".alz"), QString()));
  EXPECT_EQ(Classes(QStringLiteral(".alz")), QString());
  // The saved value and the ProgID stay in place.
  EXPECT_TRUE(ClassesValueExists(QStringLiteral(".alz"), QStringLiteral("MofraSave")));
  EXPECT_EQ(Classes(QStringLiteral("Mofra2.alz")), QStringLiteral("Mofra ALZ 파일"));
  EXPECT_EQ(notices, 2);
}

TEST_F(FileAssociationsTest, PreviousValueIsSavedAndComesBackWholeHoweverLong) {
  const QString previous = QStringLiteral("SomeOtherArchiver.Document.With.A.Rather.Long.Name.1");
  // The name has 52 characters, so a save cut at 50 would lose its last two and fail the
  // comparisons below. The check keeps a later edit from shortening the name unnoticed.
  ASSERT_GT(previous.size(), 50);
  SetClasses(QStringLiteral(".rar"), QString(), previous);
  ApplyAssociation(QStringLiteral(".rar"), true);
  EXPECT_EQ(Classes(QStringLiteral(".rar"), QStringLiteral("MofraSave")), previous);
  ApplyAssociation(QStringLiteral(".rar"), false);
  EXPECT_EQ(Classes(QStringLiteral(".rar")), previous);
}

TEST_F(FileAssociationsTest, ValuesOfTheProgramAreNeverSaved) {
  // An older ProgID of ours is the current default: the older saved value stays.
  SetClasses(QStringLiteral(".zip"), QString(), QStringLiteral("MofraOld.zip"));
  // With "MofraOld.zip" as the current default, saving it would overwrite "OtherZip", and
  // releasing would then bring back an outdated name of the program itself.
  SetClasses(QStringLiteral(".zip"), QStringLiteral("MofraSave"), QStringLiteral("OtherZip"));
  ApplyAssociation(QStringLiteral(".zip"), true);
  EXPECT_EQ(Classes(QStringLiteral(".zip"), QStringLiteral("MofraSave")), QStringLiteral("OtherZip"));
  ApplyAssociation(QStringLiteral(".zip"), false);
  EXPECT_EQ(Classes(QStringLiteral(".zip")), QStringLiteral("OtherZip"));

  // A saved value that belongs to the program is released as empty.
  SetClasses(QStringLiteral(".zip"), QString(), QStringLiteral("mofra2.ZIP"));
  // Both values differ in case from the names the program writes, so the checks below also show
  // that its own values are recognised whatever their case.
  SetClasses(QStringLiteral(".zip"), QStringLiteral("MofraSave"), QStringLiteral("mofra.old"));
  ASSERT_TRUE(IsAssociated(QStringLiteral(".zip")));
  ApplyAssociation(QStringLiteral(".zip"), false);
  EXPECT_EQ(Classes(QStringLiteral(".zip")), QString());
}

TEST_F(FileAssociationsTest, NoChangeWritesNothingAndSendsNoNotice) {
  ApplyAssociations({{QStringLiteral(".zip"), true}});
  ASSERT_EQ(notices, 1);
  // The snapshot is taken after the first association, so the second call has to find both of its
  // items already as wanted: ".zip" associated and ".tar" not.
  const std::string before = TestKit::ReadFile(ClassesFile());
  EXPECT_FALSE(ApplyAssociations({{QStringLiteral(".zip"), true}, {QStringLiteral(".tar"), false}}));
  EXPECT_EQ(TestKit::ReadFile(ClassesFile()), before);
  EXPECT_EQ(notices, 1);
}

// Associates the whole extension table in one call, then checks each row against its own icon
// number and the presence of ShellNew, which is expected for ".zip" alone.
TEST_F(FileAssociationsTest, OnlyZipGetsShellNew) {
  QList<std::pair<QString, bool>> all;
  for (const TExtInfo& info : ExtInfos) all.append({info.Ext, true});
  EXPECT_TRUE(ApplyAssociations(all));
  for (const TExtInfo& info : ExtInfos) {
    // Names the extension in a failure message, since the checks in the loop look the same for
    // each row.
    SCOPED_TRACE(info.Ext.toStdString());
    EXPECT_TRUE(IsAssociated(info.Ext));
    EXPECT_EQ(Classes(ProgIdOf(info.Ext) + QStringLiteral("\\DefaultIcon")), AppIconsPath + u',' + info.IconNo);
    EXPECT_EQ(Platform::RegistryKeyExists(RegistryRoot::ClassesRoot, ProgIdOf(info.Ext) + QStringLiteral("\\ShellNew")),
              info.Ext == QLatin1String(".zip"));
  }
  EXPECT_EQ(Classes(QStringLiteral("Mofra2.zip\\ShellNew"), QStringLiteral("FileName")),
            GetModulePath() + QStringLiteral("ShellNew.dat"));
  // NullFile has to be present yet empty beside FileName, hence one check for existence and one
  // for content.
  EXPECT_TRUE(ClassesValueExists(QStringLiteral("Mofra2.zip\\ShellNew"), QStringLiteral("NullFile")));
  EXPECT_EQ(Classes(QStringLiteral("Mofra2.zip\\ShellNew"), QStringLiteral("NullFile")), QString());
}

TEST_F(FileAssociationsTest, DesktopDefaultFollowsAndTheEarlierApplicationComesBack) {
  MOFRA_REQUIRE_TOOL("xdg-mime");
  // The earlier application needs a launcher that lists the type, because the desktop only accepts
  // a default it can find.
  TestKit::WriteFile(desktop.dataHome() + "/applications/earlier.desktop",
                     "[Desktop Entry]\nType=Application\nName=Earlier\nExec=true %f\nMimeType=application/zip;\n");
  ASSERT_EQ(TestKit::RunTool({"xdg-mime", "default", "earlier.desktop", "application/zip"}).exitCode, 0);
  ASSERT_EQ(XdgDefault("application/zip"), "earlier.desktop");

  ApplyAssociation(QStringLiteral(".zip"), true);
  EXPECT_EQ(XdgDefault("application/zip"), "mofra.desktop");
  // The registry had no default for ".zip", so what gets saved is the desktop's earlier default,
  // by its launcher's file name. Releasing then writes that name into the registry as well, as
  // checked below.
  EXPECT_EQ(Classes(QStringLiteral(".zip"), QStringLiteral("MofraSave")), QStringLiteral("earlier.desktop"));
  const std::string entry = TestKit::ReadFile(desktop.dataHome() + "/applications/mofra.desktop");
  EXPECT_NE(entry.find("MimeType=application/zip;"), std::string::npos) << entry;
  // The path is expected without quotes, which holds as long as the temporary folder's path has no
  // character that needs them.
  EXPECT_NE(entry.find("Exec=" + program.file("Mofra") + " %f"), std::string::npos) << entry;

  ApplyAssociation(QStringLiteral(".zip"), false);
  EXPECT_EQ(XdgDefault("application/zip"), "earlier.desktop");
  EXPECT_EQ(Classes(QStringLiteral(".zip")), QStringLiteral("earlier.desktop"));
  // ".zip" was the only type held, so the launcher goes with it.
  EXPECT_FALSE(QFile::exists(UserApplicationsFolder() + QStringLiteral("mofra.desktop")));
}

TEST_F(FileAssociationsTest, ReleasingWithoutAnEarlierApplicationRemovesOurDefault) {
  MOFRA_REQUIRE_TOOL("xdg-mime");
  // Two types are taken so that releasing ".arj" can be seen to remove its line alone, while the
  // line for ".zip" and the launcher it needs stay.
  ApplyAssociation(QStringLiteral(".arj"), true);
  ApplyAssociation(QStringLiteral(".zip"), true);
  EXPECT_EQ(XdgDefault("application/x-arj"), "mofra.desktop");
  ApplyAssociation(QStringLiteral(".arj"), false);
  const std::string list = TestKit::ReadFile(desktop.configHome() + "/mimeapps.list");
  EXPECT_EQ(list.find("application/x-arj"), std::string::npos) << list;
  EXPECT_NE(list.find("application/zip=mofra.desktop"), std::string::npos) << list;
  EXPECT_EQ(XdgDefault("application/x-arj"), "");
}

TEST_F(FileAssociationsTest, TypesTheDesktopLacksBecomeOursWithGeneratedIcons) {
  // Types the desktop already knows keep their usual name, looked up without regard to case.
  // Others get "application/x-mofra-" followed by the extension without its dot.
  EXPECT_EQ(DesktopMimeType(QStringLiteral(".zip")), QStringLiteral("application/zip"));
  EXPECT_EQ(DesktopMimeType(QStringLiteral(".ZIP")), QStringLiteral("application/zip"));
  EXPECT_EQ(DesktopMimeType(QStringLiteral(".egg")), QStringLiteral("application/x-mofra-egg"));
  EXPECT_EQ(DesktopMimeType(QStringLiteral(".pk_")), QStringLiteral("application/x-mofra-pk_"));

  TestKit::TempDir icons;
  QImage icon(48, 48, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  // The file name follows the icon number: "B" and two digits, here 39 for ".egg". The 48-pixel
  // size decides which icon theme folder the result lands in.
  ASSERT_TRUE(icon.save(QString::fromStdString(icons.file("B39.png"))));
  SetAppIconsFolder(QString::fromStdString(icons.path() + "/"));
  ApplyAssociation(QStringLiteral(".egg"), true);
  // Reset as soon as the association is done, because the setting outlives this test while the
  // temporary folder does not.
  SetAppIconsFolder(QString());

  const std::string package = TestKit::ReadFile(desktop.dataHome() + "/mime/packages/mofra.xml");
  EXPECT_NE(package.find("<mime-type type=\"application/x-mofra-egg\">"), std::string::npos) << package;
  EXPECT_NE(package.find("<glob pattern=\"*.egg\"/>"), std::string::npos);
  // The package declares only the program's own types; redefining a type the shared database
  // already has would interfere with it.
  EXPECT_EQ(package.find("type=\"application/zip\""), std::string::npos);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(desktop.dataHome()) +
                            QStringLiteral("/icons/hicolor/48x48/mimetypes/application-x-mofra-egg.png")));
}

TEST_F(FileAssociationsTest, ChangeNoticeRebuildsTheUsersDesktopCaches) {
  MOFRA_REQUIRE_TOOL("update-mime-database");
  MOFRA_REQUIRE_TOOL("update-desktop-database");
  // Without the counter the real notice runs. The results are read right after the call, so the
  // rebuild must have finished by the time ApplyAssociations returns.
  SetAssociationChangeNotice(nullptr);
  ApplyAssociations({{QStringLiteral(".egg"), true}});
  // This file is made by update-mime-database from the package, and mimeinfo.cache by
  // update-desktop-database from the launcher, so each shows that its tool ran.
  EXPECT_TRUE(QFile::exists(UserMimeFolder() + QStringLiteral("application/x-mofra-egg.xml")));
  const std::string cache = TestKit::ReadFile(desktop.dataHome() + "/applications/mimeinfo.cache");
  EXPECT_NE(cache.find("application/x-mofra-egg=mofra.desktop;"), std::string::npos) << cache;
}

// Associating every extension installs our own types with their icons and
// builds the user's MIME database; releasing every one takes them out again
// and rebuilds it. A package and an icon of the user's own stay as they were.
TEST_F(FileAssociationsTest, ReleasingEveryExtensionTakesOurOwnTypesOffTheDesktop) {
  MOFRA_REQUIRE_TOOL("update-mime-database");
  SetAssociationChangeNotice(nullptr);
  const std::string data = desktop.dataHome();
  const std::string userPackage =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"text/x-user-notes\">\n    <glob pattern=\"*.notes\"/>\n  </mime-type>\n"
      "</mime-info>\n";
  TestKit::WriteFile(data + "/mime/packages/user-notes.xml", userPackage);
  // The content need not be a real image, as only its bytes are compared at the end.
  TestKit::WriteFile(data + "/icons/hicolor/48x48/mimetypes/text-x-user-notes.png", "mine");
  TestKit::TempDir icons;
  QImage icon(48, 48, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  QList<std::pair<QString, bool>> every;
  for (const TExtInfo& info : ExtInfos) {
    every.append({info.Ext, true});
    // Pads the number to two digits, so icon 3 becomes "B03.png". Each extension gets an icon, so
    // each type of the program's own can have one installed.
    icon.save(QString::fromStdString(icons.file("B")) +
              QStringLiteral("%1.png").arg(info.IconNo.toInt(), 2, 10, QLatin1Char('0')));
  }
  const QString eggIcon =
      QString::fromStdString(data) + QStringLiteral("/icons/hicolor/48x48/mimetypes/application-x-mofra-egg.png");
  SetAppIconsFolder(QString::fromStdString(icons.path() + "/"));
  ApplyAssociations(every);
  SetAppIconsFolder(QString());
  // Confirms that package, icon and database entry really exist, since the checks for their
  // absence would otherwise pass without anything having been removed.
  ASSERT_TRUE(QFile::exists(QString::fromStdString(data + "/mime/packages/mofra.xml")));
  ASSERT_TRUE(QFile::exists(eggIcon));
  ASSERT_NE(TestKit::ReadFile(data + "/mime/types").find("application/x-mofra-egg"), std::string::npos);

  for (auto& item : every) item.second = false;
  EXPECT_TRUE(ApplyAssociations(every));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(data + "/mime/packages/mofra.xml")));
  EXPECT_FALSE(QFile::exists(eggIcon));
  // Looks for leftovers by pattern, so an icon of any of the program's own types is caught, not
  // just the one for ".egg".
  const QStringList ownIcons = QDir(QString::fromStdString(data + "/icons/hicolor/48x48/mimetypes"))
                                   .entryList({QStringLiteral("application-x-mofra-*")}, QDir::Files);
  EXPECT_TRUE(ownIcons.isEmpty()) << ownIcons.join(u' ').toStdString();
  const std::string types = TestKit::ReadFile(data + "/mime/types");
  EXPECT_EQ(types.find("application/x-mofra-"), std::string::npos) << types;
  EXPECT_FALSE(QFile::exists(UserMimeFolder() + QStringLiteral("application/x-mofra-egg.xml")));
  EXPECT_FALSE(QFile::exists(UserApplicationsFolder() + QStringLiteral("mofra.desktop")));
  // The user's own type is still in the rebuilt database.
  EXPECT_NE(types.find("text/x-user-notes"), std::string::npos) << types;
  EXPECT_EQ(TestKit::ReadFile(data + "/mime/packages/user-notes.xml"), userPackage);
  EXPECT_EQ(TestKit::ReadFile(data + "/icons/hicolor/48x48/mimetypes/text-x-user-notes.png"), "mine");
}

TEST_F(FileAssociationsTest, LauncherEntryQuotesAProgramPathOnlyWhenItMustAndGoesWithTheLastType) {
  const std::string entryPath = desktop.dataHome() + "/applications/mofra.desktop";
  // Exec goes through two layers of escaping. In the last case, inside quotes "$" becomes "\$" and
  // "\" becomes "\\"; as a string value each backslash is then doubled, giving "\\$" and "\\\\". A
  // "%" is written "%%" so it is not taken for a field code, and the final %f stays outside the
  // quotes.
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/opt/mofra/Mofra", "Exec=/opt/mofra/Mofra %f\n"},
      {"/opt/my apps/Mofra", "Exec=\"/opt/my apps/Mofra\" %f\n"},
      {"/opt/a$b\\c%d/Mofra", "Exec=\"/opt/a\\\\$b\\\\\\\\c%%d/Mofra\" %f\n"},
  };
  for (const auto& c : cases) {
    WriteDesktopEntry(QString::fromUtf8(c.program), {QStringLiteral("application/zip"), QStringLiteral("application/x-tar")});
    const std::string entry = TestKit::ReadFile(entryPath);
    EXPECT_NE(entry.find(c.exec), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/zip;application/x-tar;\n"), std::string::npos) << entry;
  }
  // An empty type list deletes the launcher instead of writing one without types.
  WriteDesktopEntry(QStringLiteral("/opt/mofra/Mofra"), {});
  EXPECT_FALSE(QFile::exists(QString::fromStdString(entryPath)));
}

namespace {

// A launcher of another program for the types, in the user's applications folder.
void InstallApplication(const TestKit::DesktopFoldersGuard& desktop, const std::string& id, const std::string& types) {
  // The types string goes in as given, so callers supply the closing semicolon themselves.
  TestKit::WriteFile(desktop.dataHome() + "/applications/" + id,
                     "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=true %f\nMimeType=" + types + "\n");
}

// Gives all the listed extensions the same checked state, in the order listed.
QList<std::pair<QString, bool>> Wanted(std::initializer_list<const char*> exts, bool checked) {
  QList<std::pair<QString, bool>> items;
  for (const char* ext : exts) items.append({QString::fromLatin1(ext), checked});
  return items;
}

}  // namespace

// The user's list with a comment, lines of other programs and groups in an
// order of the user's own: ".lha" and ".lzh" share one type, whose earlier
// default comes back only when the last of them is released, and the list
// is as it was at the end, byte for byte.
TEST_F(FileAssociationsTest, TheUsersEarlierDefaultsComeBackAndEveryOtherLineStays) {
  MOFRA_REQUIRE_TOOL("xdg-mime");
  ASSERT_EQ(DesktopMimeType(QStringLiteral(".lzh")), DesktopMimeType(QStringLiteral(".lha")));
  const std::string lhaType = DesktopMimeType(QStringLiteral(".lha")).toStdString();
  InstallApplication(desktop, "earlier.desktop", lhaType + ";application/zip;");
  InstallApplication(desktop, "viewer.desktop", "image/png;");
  const std::string listPath = desktop.configHome() + "/mimeapps.list";
  // The lines differ on purpose in form, some with a closing semicolon and one without, so the
  // final comparison also notices a list that was tidied up instead of restored.
  const std::string before =
      "# chosen by hand\n[Added Associations]\ntext/plain=viewer.desktop;\n\n[Default Applications]\n" + lhaType +
      "=earlier.desktop;\nimage/png=viewer.desktop;\napplication/zip=earlier.desktop;\n";
  TestKit::WriteFile(listPath, before);
  ASSERT_EQ(XdgDefault(lhaType.c_str()), "earlier.desktop");

  // ".tar" has no earlier line, so its entry must be added now and vanish later. ".lha" and ".lzh"
  // are taken in the same call, yet ".lzh" must still end with "earlier.desktop" and not with the
  // default just set for ".lha".
  EXPECT_TRUE(ApplyAssociations(Wanted({".lha", ".lzh", ".zip", ".tar"}, true)));
  for (const char* type : {lhaType.c_str(), "application/zip", "application/x-tar"})
    EXPECT_EQ(XdgDefault(type), "mofra.desktop") << type;
  EXPECT_EQ(XdgDefault("image/png"), "viewer.desktop");

  EXPECT_TRUE(ApplyAssociations(Wanted({".lha"}, false)));
  EXPECT_EQ(XdgDefault(lhaType.c_str()), "mofra.desktop");  // ".lzh" keeps the type
  EXPECT_TRUE(ApplyAssociations(Wanted({".lzh", ".zip", ".tar"}, false)));
  EXPECT_EQ(XdgDefault(lhaType.c_str()), "earlier.desktop");
  EXPECT_EQ(XdgDefault("application/zip"), "earlier.desktop");
  // The system may have a default of its own for this type, so the check only rules out the
  // program's launcher.
  EXPECT_NE(XdgDefault("application/x-tar"), "mofra.desktop");
  EXPECT_EQ(TestKit::ReadFile(listPath), before);
  // The registry gives back what the desktop had before too.
  EXPECT_EQ(Classes(QStringLiteral(".lzh")), QStringLiteral("earlier.desktop"));
}

// The current desktop's own list outranks the plain one, and a system list
// names a default the user never chose: both are taken over for as long as
// the extension is associated and are theirs again afterwards; the system's
// list is never written.
TEST_F(FileAssociationsTest, TheCurrentDesktopsListAndTheSystemsDefaultsAreHonoured) {
  MOFRA_REQUIRE_TOOL("xdg-mime");
  TestKit::TempDir system;
  const std::string systemList = system.file("mimeapps.list");
  const std::string systemText = "[Default Applications]\napplication/x-7z-compressed=sys7z.desktop;\n";
  TestKit::WriteFile(systemList, systemText);
  const char* oldConfigDirs = std::getenv("XDG_CONFIG_DIRS");
  // The text is copied before setenv, which may invalidate the pointer getenv returned. From here
  // on the pointer only tells whether the variable was set.
  const std::string savedConfigDirs = oldConfigDirs ? oldConfigDirs : "";
  // Replaces the system's configuration folders with the temporary one, so the only system
  // defaults in play are those written above.
  setenv("XDG_CONFIG_DIRS", system.path().c_str(), 1);
  setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);  // the guard puts the session's back
  InstallApplication(desktop, "xfce-zip.desktop", "application/zip;");
  InstallApplication(desktop, "sys7z.desktop", "application/x-7z-compressed;");
  // A desktop's own list carries the desktop's name in lower case as a prefix, here "xfce-" for
  // XFCE.
  const std::string desktopList = desktop.configHome() + "/xfce-mimeapps.list";
  TestKit::WriteFile(desktopList, "[Default Applications]\napplication/zip=xfce-zip.desktop;\n");
  ASSERT_EQ(XdgDefault("application/zip"), "xfce-zip.desktop");
  ASSERT_EQ(XdgDefault("application/x-7z-compressed"), "sys7z.desktop");

  ApplyAssociations(Wanted({".zip", ".7z"}, true));
  EXPECT_EQ(XdgDefault("application/zip"), "mofra.desktop");
  EXPECT_EQ(XdgDefault("application/x-7z-compressed"), "mofra.desktop");
  EXPECT_TRUE(IsAssociatedOnDesktop(QStringLiteral(".7z")));
  // The saved default comes from the system's list, as neither the registry nor the user's lists
  // had one for ".7z".
  EXPECT_EQ(Classes(QStringLiteral(".7z"), QStringLiteral("MofraSave")), QStringLiteral("sys7z.desktop"));

  ApplyAssociations(Wanted({".zip", ".7z"}, false));
  EXPECT_EQ(XdgDefault("application/zip"), "xfce-zip.desktop");
  EXPECT_EQ(XdgDefault("application/x-7z-compressed"), "sys7z.desktop");
  EXPECT_EQ(TestKit::ReadFile(desktopList), "[Default Applications]\napplication/zip=xfce-zip.desktop;\n");
  // The system's default returns because the user's entry is removed, not because "sys7z.desktop"
  // is written into the user's list.
  EXPECT_EQ(TestKit::ReadFile(desktop.configHome() + "/mimeapps.list").find("x-7z"), std::string::npos);
  EXPECT_EQ(TestKit::ReadFile(systemList), systemText);
  // A variable that was not set is removed again instead of being left empty.
  if (oldConfigDirs)
    setenv("XDG_CONFIG_DIRS", savedConfigDirs.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_DIRS");
}

// What counts is the desktop's default: another program made default since
// leaves the extension unassociated on the desktop, checking it takes the
// type back, and a default of ours that the registry no longer knows is
// given up when the extension is unchecked.
TEST_F(FileAssociationsTest, TheDesktopsActualDefaultDecidesWhatIsAssociated) {
  MOFRA_REQUIRE_TOOL("xdg-mime");
  InstallApplication(desktop, "other.desktop", "application/zip;");
  ApplyAssociation(QStringLiteral(".zip"), true);
  EXPECT_TRUE(IsAssociatedOnDesktop(QStringLiteral(".zip")));
  ASSERT_EQ(TestKit::RunTool({"xdg-mime", "default", "other.desktop", "application/zip"}).exitCode, 0);
  // The registry still names the program's ProgID, so IsAssociated and IsAssociatedOnDesktop now
  // disagree; the calls below must go by the desktop.
  EXPECT_TRUE(IsAssociated(QStringLiteral(".zip")));
  EXPECT_FALSE(IsAssociatedOnDesktop(QStringLiteral(".zip")));

  // Counts as a change although the registry already had the association, because the desktop's
  // default had to be taken back. The same call repeated below finds nothing to do and returns
  // false.
  EXPECT_TRUE(ApplyAssociation(QStringLiteral(".zip"), true));
  EXPECT_EQ(XdgDefault("application/zip"), "mofra.desktop");
  EXPECT_TRUE(IsAssociatedOnDesktop(QStringLiteral(".zip")));
  EXPECT_FALSE(ApplyAssociation(QStringLiteral(".zip"), true));
  EXPECT_TRUE(ApplyAssociation(QStringLiteral(".zip"), false));
  // "other.desktop" became the default after the first association, so taking the type back must
  // have recorded it as the one to restore.
  EXPECT_EQ(XdgDefault("application/zip"), "other.desktop");

  // Left by an unregistration that never reached the desktop.
  const std::string rarType = DesktopMimeType(QStringLiteral(".rar")).toStdString();
  ApplyAssociation(QStringLiteral(".rar"), true);
  // Empties the registry's side only, leaving the program's launcher as the desktop's default.
  // Unchecking must still report a change and give up that default; a second uncheck has nothing
  // left to do.
  SetClasses(QStringLiteral(".rar"), QString(), QString());
  ASSERT_EQ(XdgDefault(rarType.c_str()), "mofra.desktop");
  EXPECT_TRUE(ApplyAssociation(QStringLiteral(".rar"), false));
  EXPECT_NE(XdgDefault(rarType.c_str()), "mofra.desktop");
  EXPECT_FALSE(ApplyAssociation(QStringLiteral(".rar"), false));
}

// The launcher's program is a plain path for TryExec, escaped only as a
// string value must be.
TEST(DesktopEntryText, TryExecIsAPlainPath) {
  // Unlike Exec, TryExec takes no quotes and no field codes: a space or a double quote stays as it
  // is, and only the backslash is doubled, so "a\b" is written "a\\b".
  const struct {
    const char* program;
    const char* tryExec;
  } cases[] = {
      {"/usr/local/lib/mofra/Mofra", "TryExec=/usr/local/lib/mofra/Mofra\n"},
      {"/opt/my apps/Mofra", "TryExec=/opt/my apps/Mofra\n"},
      {"/opt/a\\b\"c/Mofra", "TryExec=/opt/a\\\\b\"c/Mofra\n"},
  };
  for (const auto& c : cases) {
    const std::string text = DesktopEntryText(QString::fromUtf8(c.program), {}).toStdString();
    EXPECT_NE(text.find(c.tryExec), std::string::npos) << text;
    // With no types given, the MimeType line is left out altogether instead of being written
    // empty.
    EXPECT_EQ(text.find("MimeType="), std::string::npos) << text;
  }
}
