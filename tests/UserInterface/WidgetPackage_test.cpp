// Skin packages (.mfw, ZIP archives made by zip or python3) installed into the
// user's widgets folder; the gallery list; which skin the option names.
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Widget.h"
#include "TestKit/UiTestKit.h"
#include "WidgetTestSkin.h"

#include <QDir>
#include <QFileInfo>

using namespace UiTestKit;
using namespace WidgetTestSkin;

namespace {

// Builds packages in a temporary folder, installs them with InstallWidget, and then looks at the
// files in the user's widgets folder, the messages the notifier recorded and any temporary folders
// left behind. An install that is not silent asks first, and the reply comes from
// notifier.Answers, which a test fills beforehand. The last two tests write skins straight into
// the widgets folder to check the gallery list and the skin option. Tests with broken or escaping
// packages empty ErrorList before they end.
class WidgetPackage : public UiTest {
 protected:
  TestKit::TempDir work;
  UserDataGuard data;
  RecordingNotifier notifier;

  QString Work(const QString& name) const { return QString::fromStdString(work.path()) + QLatin1Char('/') + name; }

  // A package made with zip from a folder holding Properties.ini with Title,
  // Body.bmp, more files and a sub-folder.
  QString ZipPackage(const QString& title, const QString& name = QStringLiteral("skin.mfw")) {
    // The source folder carries the package's name, so several packages made in one test do not
    // mix their files.
    const QString source = Work(QStringLiteral("src-") + name);
    // The section name is spelled Infomation in the packages, and the installer finds Title under
    // that spelling.
    WriteSkin(source, QStringLiteral("[Infomation]\nTitle=%1\nDesigner=Me\n[Title]\nWidth=10\n").arg(title),
              {{QStringLiteral("Body.bmp"), Solid(4, 4, 0xFF000000)}});
    WriteBytes(source + QStringLiteral("/sub/deep.bmp"), "deep");
    const QString package = Work(name);
    // zip runs inside the source folder and packs ".", so Properties.ini stands at the root of the
    // archive with no folder name before it.
    const auto result = TestKit::RunTool({"zip", "-r", package.toStdString(), "."}, source.toStdString());
    // ASSERT_EQ needs a function that returns void, so a failed zip is only recorded here and the
    // path is returned all the same.
    EXPECT_EQ(result.exitCode, 0);
    return package;
  }

  // Leftovers are recognised by their name alone. The pattern must match the folders InstallWidget
  // unpacks into, or the checks for an empty list would pass without seeing anything.
  QStringList TempLeftovers() const {
    return QDir(GetSessionTempFolder()).entryList({QStringLiteral("WidgetsTemp*")}, QDir::AllEntries | QDir::Hidden);
  }

  // Everything in the user's widgets folder, hidden entries too.
  QStringList Installed() const {
    // Without NoDotAndDotDot the list would hold "." and ".." and would never be empty.
    return QDir(data.WidgetsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  // True only for an EFOpenError with this message. A normal return or another text gives false,
  // and an exception of an unrelated type passes through and fails the test.
  static bool InstallThrowsUnreadable(const QString& package) {
    try {
      InstallWidget(package, false);
    } catch (const EFOpenError& error) {
      return QString::fromUtf8(error.what()).contains(QStringLiteral("위젯 패키지를 읽을 수 없습니다."));
    }
    return false;
  }
};

TEST_F(WidgetPackage, TitleNamesTheFolderAndSubFoldersAreSkipped) {
  MOFRA_REQUIRE_TOOL("zip");
  // Slash and colon each become an underscore. Otherwise the slash would make a folder My with
  // another one inside it.
  const QString package = ZipPackage(QStringLiteral("My/Skin:1"));
  notifier.Answers = {true};
  EXPECT_TRUE(InstallWidget(package, false));
  EXPECT_EQ(notifier.Questions, QStringList{QStringLiteral("이 위젯을 설치 하시겠습니까?")});
  const QString installed = data.WidgetsFolder() + QStringLiteral("My_Skin_1/");
  EXPECT_TRUE(QFileInfo::exists(installed + QStringLiteral("Properties.ini")));
  EXPECT_TRUE(QFileInfo::exists(installed + QStringLiteral("Body.bmp")));
  EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral("sub")));
  ASSERT_EQ(notifier.Informations.size(), 1);
  EXPECT_TRUE(notifier.Informations[0].startsWith(QStringLiteral("위젯을 설치하였습니다.")));
  EXPECT_TRUE(TempLeftovers().isEmpty());
  // The lookup takes the folder's name, not the title, and the path it returns ends with a slash.
  EXPECT_EQ(FindWidgetFolder(QStringLiteral("My_Skin_1")), installed);
}

TEST_F(WidgetPackage, NoAnswerInstallsNothing) {
  MOFRA_REQUIRE_TOOL("zip");
  const QString package = ZipPackage(QStringLiteral("Quiet"));
  notifier.Answers = {false};
  EXPECT_FALSE(InstallWidget(package, false));
  EXPECT_FALSE(QFileInfo::exists(data.WidgetsFolder() + QStringLiteral("Quiet")));
}

TEST_F(WidgetPackage, SecondInstallIsRefusedUnlessSilent) {
  MOFRA_REQUIRE_TOOL("zip");
  const QString package = ZipPackage(QStringLiteral("Twice"));
  EXPECT_TRUE(InstallWidget(package, true));
  const QString body = data.WidgetsFolder() + QStringLiteral("Twice/Body.bmp");
  // Marked contents tell a file that was left alone from one that was written again.
  WriteBytes(body, "changed by the user");
  notifier.Answers = {true};
  EXPECT_FALSE(InstallWidget(package, false));
  EXPECT_EQ(TestKit::ReadFile(body.toStdString()), "changed by the user");
  // Just one message after two installs: the silent one before it added none.
  ASSERT_EQ(notifier.Informations.size(), 1);
  EXPECT_TRUE(notifier.Informations[0].startsWith(QStringLiteral("같은 이름의 위젯이 이미 설치되어 있습니다.\r")));
  EXPECT_TRUE(TempLeftovers().isEmpty());
  EXPECT_TRUE(InstallWidget(package, true));  // silent: the files are replaced
  EXPECT_NE(TestKit::ReadFile(body.toStdString()), "changed by the user");
}

TEST_F(WidgetPackage, TitlesThatNameNoFolderAreRefused) {
  MOFRA_REQUIRE_TOOL("zip");
  // Joined to the widgets folder, an empty title or "." would name that folder itself, and ".."
  // its parent.
  for (const QString& title : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
    // The title's length gives each pass its own package: t0.mfw, t1.mfw and t2.mfw.
    const QString package = ZipPackage(title, QStringLiteral("t%1.mfw").arg(title.size()));
    notifier.Informations.clear();
    for (const bool silent : {false, true}) {
      notifier.Answers = {true};
      EXPECT_FALSE(InstallWidget(package, silent)) << title.toStdString();
    }
    // Two attempts leave one message, because a silent refusal shows none.
    EXPECT_EQ(notifier.Informations.size(), 1);
  }
  // Nothing was written into the widgets folder or beside it.
  EXPECT_FALSE(QFileInfo::exists(data.WidgetsFolder() + QStringLiteral("Body.bmp")));
  // This is where the title ".." would have put the file.
  EXPECT_FALSE(QFileInfo::exists(data.WidgetsFolder() + QStringLiteral("../Body.bmp")));
  EXPECT_TRUE(TempLeftovers().isEmpty());
}

TEST_F(WidgetPackage, EntriesLeavingTheFolderWriteNothingOutside) {
  MOFRA_REQUIRE_TOOL("python3");
  const QString package = Work(QStringLiteral("hostile.mfw"));
  // zipfile stores entry names as they are given, so the archive really holds a name that climbs
  // out of its folder and an absolute one.
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "z.writestr('Properties.ini','[Infomation]\\nTitle=Hostile\\n')\n"
      "z.writestr('Body.bmp','body')\n"
      "z.writestr('../x','escaped')\n"
      "z.writestr(sys.argv[2],'escaped')\n"
      "z.close()\n";
  // The absolute target lies inside the test's own temporary folder, so even a failing run writes
  // nothing elsewhere.
  const std::string absolute = Work(QStringLiteral("abs-x")).toStdString();
  ASSERT_EQ(TestKit::RunTool({"python3", "-c", script, package.toStdString(), absolute}).exitCode, 0);
  // The install still succeeds: the escaping entries do not stop the good ones.
  EXPECT_TRUE(InstallWidget(package, true));
  EXPECT_TRUE(QFileInfo::exists(data.WidgetsFolder() + QStringLiteral("Hostile/Body.bmp")));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(absolute)));
  // Unpacked below a temporary folder in the session folder, ../x would land here.
  EXPECT_FALSE(QFileInfo::exists(GetSessionTempFolder() + QStringLiteral("x")));
  EXPECT_TRUE(TempLeftovers().isEmpty());
  ErrorList().Clear();
}

// A download cut short keeps its first entries but loses the ZIP directory;
// a damaged one fails its entry's check. Neither leaves a skin folder that
// would refuse the whole package afterwards.
TEST_F(WidgetPackage, APackageCutShortOrDamagedInstallsNothing) {
  MOFRA_REQUIRE_TOOL("zip");
  const QString source = Work(QStringLiteral("src-whole"));
  WriteSkin(source, QStringLiteral("[Infomation]\r\nTitle=잘린 스킨\r\n"),
            {{QStringLiteral("Body.bmp"), Solid(300, 100, 0xFF0080FF)}});
  const QString whole = Work(QStringLiteral("whole.mfw"));
  // -0 stores the files without compression and Properties.ini goes in first. Body.bmp, with 300 x
  // 100 pixels, is far larger than the rest, so the middle of the package lies in its data, and
  // the cut half still begins with a complete Properties.ini.
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", "-0", whole.toStdString(), "Properties.ini", "Body.bmp"}, source.toStdString())
                .exitCode,
            0);
  const std::string bytes = TestKit::ReadFile(whole.toStdString());
  const QString cut = Work(QStringLiteral("cut.mfw"));
  TestKit::WriteFile(cut.toStdString(), bytes.substr(0, bytes.size() / 2));
  std::string flipped = bytes;
  // One flipped bit leaves the sizes and the ZIP directory intact, so only the entry's checksum
  // can reveal it.
  flipped[flipped.size() / 2] ^= 0x01;  // inside Body.bmp
  const QString damaged = Work(QStringLiteral("damaged.mfw"));
  TestKit::WriteFile(damaged.toStdString(), flipped);

  for (const QString& package : {cut, damaged}) {
    // With a yes waiting, nothing can be missing merely because the question was declined.
    notifier.Answers = {true};
    EXPECT_TRUE(InstallThrowsUnreadable(package)) << package.toStdString();
    EXPECT_TRUE(Installed().isEmpty()) << package.toStdString();
    EXPECT_TRUE(TempLeftovers().isEmpty());
  }
  // Both failures are reported by the exception alone, with no message beside it.
  EXPECT_TRUE(notifier.Informations.isEmpty());
  notifier.Answers = {true};
  EXPECT_TRUE(InstallWidget(whole, false));
  EXPECT_EQ(Installed(), QStringList{QStringLiteral("잘린 스킨")});
  EXPECT_EQ(TestKit::ReadFile((data.WidgetsFolder() + QStringLiteral("잘린 스킨/Body.bmp")).toStdString()),
            TestKit::ReadFile((source + QStringLiteral("/Body.bmp")).toStdString()));
  ASSERT_EQ(notifier.Informations.size(), 1);
  EXPECT_TRUE(notifier.Informations[0].startsWith(QStringLiteral("위젯을 설치하였습니다.")));
  ErrorList().Clear();
}

// 120 Korean letters take 360 bytes, more than a folder name may hold.
TEST_F(WidgetPackage, ATitleTooLongForAFolderNameInstallsNothingAndSaysSo) {
  MOFRA_REQUIRE_TOOL("zip");
  const QString title(120, QChar(u'가'));
  const QString package = ZipPackage(title);
  notifier.Answers = {true};
  EXPECT_FALSE(InstallWidget(package, false));
  // Comparing the whole list also rules out a success message next to this one.
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("위젯을 설치할 수 없습니다.\r\r") +
                                               QDir::toNativeSeparators(data.WidgetsFolder() + title + u'/')});
  EXPECT_TRUE(Installed().isEmpty());
  EXPECT_TRUE(TempLeftovers().isEmpty());
}

TEST_F(WidgetPackage, UnreadablePackageThrowsAndLeavesNoTemporaryFolder) {
  // This file is never created, so opening it must fail. Even a silent install passes that on as
  // an exception.
  const QString package = Work(QStringLiteral("missing.mfw"));
  EXPECT_ANY_THROW(InstallWidget(package, true));
  EXPECT_TRUE(TempLeftovers().isEmpty());
  ErrorList().Clear();
}

TEST_F(WidgetPackage, GalleryListsDefaultThenSkinsWithTheirPictures) {
  const QString withPreview = data.WidgetsFolder() + QStringLiteral("Pictured");
  WriteSkin(withPreview, QStringLiteral("[Infomation]\nHomepage=http://example.com\nDesigner=Kim\n"),
            {{QStringLiteral("Preview.bmp"), Solid(300, 50, 0xFF0000FF)}});
  // Neither skin has a Body.bmp. The gallery lists such folders all the same, though the option
  // does not accept them as usable.
  WriteSkin(data.WidgetsFolder() + QStringLiteral("Plain"), QString(), {});
  QStringList names, infos;
  std::vector<QImage> images;
  FillWidgetList(names, infos, images);
  ASSERT_GE(names.size(), 3);
  EXPECT_EQ(names[0], QStringLiteral("default"));
  EXPECT_EQ(infos[0], QString());
  // The pictures therefore start at the second name: the skin at position i in names has picture i
  // - 1.
  ASSERT_EQ(images.size(), size_t(names.size() - 1));  // no picture for "default"
  for (const QImage& image : images) EXPECT_EQ(image.size(), QSize(200, 100));
  // Further skins may be listed, so these two are found by name and not by a fixed position.
  const auto pictured = names.indexOf(QStringLiteral("Pictured"));
  const auto plain = names.indexOf(QStringLiteral("Plain"));
  ASSERT_GT(pictured, 0);
  ASSERT_GT(plain, 0);
  // The info is the homepage, a semicolon and the designer. The semicolon stays when both are
  // empty.
  EXPECT_EQ(infos[pictured], QStringLiteral("http://example.com;Kim"));
  EXPECT_EQ(infos[plain], QStringLiteral(";"));
  EXPECT_EQ(images[size_t(pictured - 1)].pixel(150, 20), 0xFF0000FFu);  // cut to 200 wide
  // The preview is only 50 rows high. Stretched to 200 x 100 it would be blue here as well.
  EXPECT_EQ(images[size_t(pictured - 1)].pixel(150, 80), 0xFFFFFFFFu);  // padded below
  EXPECT_NE(images[size_t(plain - 1)], Solid(200, 100, 0xFFFFFFFF));  // the name is drawn on white
}

TEST_F(WidgetPackage, OptionNamesAUsableSkin) {
  const QString folder = data.WidgetsFolder() + QStringLiteral("usable");
  WriteSkin(folder, QString(), {{QStringLiteral("Body.bmp"), Solid(4, 4, 0xFF000000)}});
  WriteSkin(data.WidgetsFolder() + QStringLiteral("nobody"), QString(), {});
  // A folder counts as usable when it holds Body.bmp: "usable" has one, "nobody" has only its
  // properties and "missing" has no folder. "default" is not available as a skin although the
  // gallery lists it, and ".." must not be taken for the parent folder.
  struct Case {
    const char* option;
    bool available;
  } cases[] = {{"default", false}, {"usable", true}, {"nobody", false}, {"missing", false}, {"..", false}};
  for (const Case& c : cases) {
    MainOptions().Widget = QString::fromLatin1(c.option);
    EXPECT_EQ(IsWidgetAvailable(), c.available) << c.option;
  }
}

}  // namespace
