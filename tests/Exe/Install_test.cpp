// The install step as a user or a package build runs it: `cmake --install`
// of this build with the prefix /usr/local into a staging folder (DESTDIR),
// then the installed program run from there on job scripts and set up for a
// user, with nothing of the build folder in reach: the libraries it links
// and loads by name come from its own folder.
#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/FileAssociations.h"
#include "Menu/MenuClassIds.h"
#include "Platform/OutsideLibraries.h"
#include "Platform/Registry.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"

#include <QFile>
#include <QStringEncoder>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

const char kPrefix[] = "/usr/local";

class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    MOFRA_REQUIRE_TOOL("timeout");
    const TestKit::ToolResult install =
        TestKit::RunTool({"timeout", TestKit::kChildTimeout, "env", "DESTDIR=" + dest.path(), MOFRA_CMAKE_COMMAND, "--install",
                          MOFRA_BUILD_DIR, "--prefix", kPrefix});
    ASSERT_EQ(install.exitCode, 0) << install.output;
  }

  std::string Installed(const std::string& relative) const { return dest.path() + kPrefix + "/" + relative; }
  std::string ProgramFolder() const { return Installed("lib/mofra"); }

  // Runs the installed program, as the link on PATH starts it, with a
  // private home; the script is written in UTF-16 as the program writes them.
  TestKit::ToolResult RunScript(const QStringList& lines) {
    const std::string script = work.file("job.mfs");
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QFile file(QString::fromStdString(script));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encoder(lines.join(QStringLiteral("\r\n"))));
    file.close();
    return TestKit::RunTool({"env", "-u", "MOFRA_LIBRARY_DIR", "MOFRA_CONFIG_DIR=" + work.file("config"),
                             "HOME=" + work.file("home"), "XDG_DATA_HOME=" + work.file("data"),
                             "QT_QPA_PLATFORM=offscreen", "timeout", TestKit::kChildTimeout, Installed("bin/mofra"), script, "/d"});
  }

  // Extracts each archive into a folder named after it, beside it.
  TestKit::ToolResult ExtractEach(const std::vector<std::string>& archives) {
    QStringList lines{QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=multi"),
                      QStringLiteral("Extract.Path=folder"),
                      QStringLiteral("Files.Count=%1").arg(archives.size())};
    for (size_t i = 0; i < archives.size(); ++i)
      lines << QStringLiteral("Files.%1=%2").arg(i).arg(QString::fromStdString(archives[i]));
    return RunScript(lines);
  }

  static std::string Differences(const std::string& a, const std::string& b) {
    const TestKit::ToolResult run = TestKit::RunTool({"diff", "-r", a, b});
    return run.exitCode == 0 ? std::string() : run.output;
  }

  TestKit::TempDir dest;
  TestKit::TempDir work;
};

// A tree as users have them: files in nested folders, Korean names, empty
// files and folders, text and incompressible data.
void MakeTree(const std::string& root, int files) {
  std::mt19937 random(44);
  const char* const folders[] = {"문서", "문서/보고서 2024", "사진/여행", "src/lib/deep/er", "빈 폴더 안/속"};
  for (int i = 0; i < files; ++i) {
    const std::string folder = folders[i % 5];
    std::string data;
    if (i % 7 == 0) {
      data.clear();  // empty files too
    } else if (i % 3 == 0) {
      data.resize(size_t(random() % 40000));
      for (char& c : data) c = char(random());
    } else {
      for (int line = 0; line < int(random() % 200); ++line) data += "줄 " + std::to_string(line) + " of file\n";
    }
    TestKit::WriteFile(root + "/" + folder + "/파일 " + std::to_string(i) + ".txt", data);
  }
  fs::create_directories(root + "/빈 폴더");
  fs::create_directories(root + "/빈 폴더 안/속/더 빈");
}

TEST_F(InstalledProgram, LaysOutTheProgramFolderAndTheDesktopsFiles) {
  for (const char* file : {"Mofra", "mofra-shell", "libMenu.so", "AppIcons/B33.png", "MfIcons/MfIcons.ini",
                           "Widgets/mofra/Properties.ini"}) {
    EXPECT_TRUE(fs::is_regular_file(ProgramFolder() + "/" + file)) << file;
  }
  for (const char* file : Platform::kLibraryFiles)
    EXPECT_TRUE(fs::is_regular_file(ProgramFolder() + "/" + file)) << file;
  EXPECT_TRUE(fs::is_symlink(Installed("bin/mofra")));
  EXPECT_EQ(fs::read_symlink(Installed("bin/mofra")), "../lib/mofra/Mofra");
  // Every one of them is loaded by name when a job needs it: none is linked.
  for (const char* binary : {"Mofra", "libMenu.so"}) {
    const TestKit::ToolResult ldd = TestKit::RunTool({"ldd", ProgramFolder() + "/" + binary});
    EXPECT_EQ(ldd.exitCode, 0) << ldd.output;
    for (const char* library : Platform::kLibraryFiles)
      EXPECT_EQ(ldd.output.find(library), std::string::npos) << binary << " links " << library;
  }

  const std::string launcher = TestKit::ReadFile(Installed("share/applications/mofra.desktop"));
  EXPECT_NE(launcher.find("\nExec=/usr/local/bin/mofra %f\n"), std::string::npos) << launcher;
  EXPECT_NE(launcher.find("\nTryExec=/usr/local/bin/mofra\n"), std::string::npos) << launcher;
  const std::string thumbnailer = TestKit::ReadFile(Installed("share/thumbnailers/mofra.thumbnailer"));
  EXPECT_NE(thumbnailer.find("\nTryExec=/usr/local/lib/mofra/mofra-shell\n"), std::string::npos) << thumbnailer;
  EXPECT_NE(thumbnailer.find("\nExec=\"/usr/local/lib/mofra/mofra-shell\" thumbnail -s %s %i %o\n"),
            std::string::npos)
      << thumbnailer;
  EXPECT_NE(thumbnailer.find("application/zip;"), std::string::npos) << thumbnailer;
  const std::string types = TestKit::ReadFile(Installed("share/mime/packages/mofra.xml"));
  EXPECT_NE(types.find("<mime-type type=\"application/x-mofra-egg\">"), std::string::npos) << types;
  EXPECT_TRUE(fs::is_regular_file(Installed("share/icons/hicolor/48x48/mimetypes/application-x-mofra-egg.png")));
}

// A tree compressed to ZIP (unzip and bsdtar the judges) and a tree of
// hundreds of files in a 7z archive made by 7zz extracted through the
// installed lib7z.so, byte for byte.
TEST_F(InstalledProgram, RunsJobScriptsWithTheLibrariesOfItsFolder) {
  for (const char* tool : {"unzip", "bsdtar", "7zz", "diff"}) MOFRA_REQUIRE_TOOL(tool);
  MakeTree(work.file("small"), 300);
  const std::string zip = work.file("tree.zip");
  const TestKit::ToolResult compress =
      RunScript({QStringLiteral("Mode=Compress"), QStringLiteral("ArchiveFile=") + QString::fromStdString(zip),
                 QStringLiteral("Files.RootPath=") + QString::fromStdString(work.file("small/")),
                 QStringLiteral("Files.Count=5"), QStringLiteral("Files.0=문서"), QStringLiteral("Files.1=사진"),
                 QStringLiteral("Files.2=src"), QStringLiteral("Files.3=빈 폴더 안"),
                 QStringLiteral("Files.4=빈 폴더")});
  ASSERT_EQ(compress.exitCode, 0) << compress.output;
  EXPECT_EQ(TestKit::RunTool({"unzip", "-tq", zip}).exitCode, 0);
  // Korean names are stored in CP949, as Korean Windows tools read them.
  fs::create_directories(work.file("unzipped"));
  ASSERT_EQ(TestKit::RunTool({"bsdtar", "-x", "--options", "zip:hdrcharset=CP949", "-f", zip, "-C",
                              work.file("unzipped")})
                .exitCode,
            0);
  EXPECT_EQ(Differences(work.file("small"), work.file("unzipped")), "");

  MakeTree(work.file("src"), 300);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-t7z", work.file("seven.7z"), "."}, work.file("src")).exitCode, 0);
  const TestKit::ToolResult extract = ExtractEach({work.file("seven.7z")});
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(Differences(work.file("src"), work.file("seven")), "");
}

// Public samples no peer here can make: ALZ through the installed
// libQuillet.so, EGG through the installed libunegg32.so.
TEST_F(InstalledProgram, ExtractsAlzAndEggSamplesWithTheLibrariesOfItsFolder) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  fs::copy_file(fixtures + "/alz/clamav/bzip2.alz", work.file("bzip2.alz"));
  fs::copy_file(fixtures + "/egg/eggdotnet/lzma_simple.egg", work.file("lzma_simple.egg"));
  const TestKit::ToolResult extract = ExtractEach({work.file("bzip2.alz"), work.file("lzma_simple.egg")});
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(TestKit::ReadFile(work.file("bzip2/test.txt")), "test file 0");
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(TestKit::ReadFile(work.file("bzip2/" + std::to_string(n) + "/test.txt")),
              "\"test file " + std::to_string(n) + "\"");
  }
  const std::string text = TestKit::ReadFile(work.file("lzma_simple/test.txt"));
  EXPECT_EQ(text.size(), 15u);
  EXPECT_EQ(TestKit::Crc32Of(text), 0xc6c3c95du);
  const std::string lorem = TestKit::ReadFile(work.file("lzma_simple/lorem_ipsum.txt"));
  EXPECT_EQ(lorem.size(), 34446u);
  EXPECT_EQ(TestKit::Crc32Of(lorem), 0x80fe8573u);
}

// `mofra installconfigauto` of the installed program registers the
// installed folder: the extension library, the host in the file managers'
// entries and the thumbnailer, the program in the launcher; the desktop opens
// ZIP archives with it.
TEST_F(InstalledProgram, SilentInstallRegistersTheInstalledFolder) {
  MOFRA_REQUIRE_TOOL("xdg-mime");
  TestKit::ConfigDirGuard config;
  TestKit::DesktopFoldersGuard desktop;
  const TestKit::ToolResult run = TestKit::RunTool(
      {"env", "QT_QPA_PLATFORM=offscreen", "timeout", TestKit::kChildTimeout, Installed("bin/mofra"), "installconfigauto"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Platform::ReadRegistryValue(Platform::RegistryRoot::ClassesRoot,
                                        QStringLiteral("CLSID\\") + CLSID_ContextMenu.ToText() +
                                            QStringLiteral("\\InprocServer32"),
                                        QString()),
            QString::fromStdString(ProgramFolder() + "/libMenu.so"));
  const std::string launcher = TestKit::ReadFile(desktop.dataHome() + "/applications/mofra.desktop");
  EXPECT_NE(launcher.find("\nExec=" + ProgramFolder() + "/Mofra %f\n"), std::string::npos) << launcher;
  const std::string thumbnailer = TestKit::ReadFile(desktop.dataHome() + "/thumbnailers/mofra.thumbnailer");
  EXPECT_NE(thumbnailer.find("\nTryExec=" + ProgramFolder() + "/mofra-shell\n"), std::string::npos) << thumbnailer;
  const std::string actions = TestKit::ReadFile(desktop.dataHome() + "/file-manager/actions/mofra-menu.desktop");
  EXPECT_NE(actions.find("\"" + ProgramFolder() + "/mofra-shell\" popup %F"), std::string::npos) << actions;
  EXPECT_EQ(TestKit::RunTool({"xdg-mime", "query", "default", "application/zip"}).output, "mofra.desktop\n");
}

}  // namespace
