// `Mofra job.mfs /d` extracting RAR archives, as a process: a user's tree in
// both header formats and the public samples of every RAR generation come out
// as unar and bsdtar extract them; on a display, the password of encrypted
// archives is typed into the program's password window.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../Platform/UnRar/RarTestArchives.h"
#include "TestKit/TestKit.h"
#include "TestKit/WindowScript.h"

namespace {

namespace fs = std::filesystem;
using UnRarTest::FilesBelow;

QString Q(const std::string& text) { return QString::fromStdString(text); }

class RarJobScript : public ::testing::Test {
 protected:
  // An extraction script of the archives into folders named after them below out/.
  void WriteScript(const std::vector<std::string>& archives) {
    QStringList lines{QStringLiteral(";Mofra Script Version 2"), QStringLiteral("Mode=Extract"),
                      QStringLiteral("ArchiveFile=multi"),
                      QStringLiteral("Extract.Path=folder:") + Q(dir.file("out/")),
                      QStringLiteral("Files.Count=%1").arg(archives.size())};
    for (size_t i = 0; i < archives.size(); ++i) lines << QStringLiteral("Files.%1=").arg(i) + Q(archives[i]);
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QFile file(Q(dir.file("job.mfs")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encoder(lines.join(QStringLiteral("\r\n"))));
  }

  std::vector<std::string> Environment() const {
    return {"env", "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"),
            "XDG_DATA_HOME=" + dir.file("data")};
  }

  // The peers' files of an archive.
  std::map<std::string, std::string> PeerFiles(const std::string& archive, bool rar5) {
    const std::string peer = dir.file("peer/" + fs::path(archive).stem().string());
    fs::create_directories(peer);
    const TestKit::ToolResult run = rar5 ? TestKit::RunTool({"bsdtar", "-xf", archive, "-C", peer})
                                         : TestKit::RunTool({"unar", "-q", "-D", "-o", peer, archive});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return FilesBelow(peer);
  }

  TestKit::TempDir dir;
};

TEST_F(RarJobScript, ArchivesOfEveryGenerationComeOutAsThePeersExtractThem) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("unar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  MOFRA_REQUIRE_TOOL("timeout");
  UnRarTest::MakeUserTree(dir.file("tree"));
  TestKit::WriteFile(dir.file("in/user4.rar"), UnRarTest::StoredRarOfTree(dir.file("tree"), false));
  TestKit::WriteFile(dir.file("in/user5.rar"), UnRarTest::StoredRarOfTree(dir.file("tree"), true));
  struct Sample {
    const char* path;
    bool rar5;
  } samples[] = {{"sharpcompress/Rar15.rar", false},
                 {"sharpcompress/Rar2.rar", false},
                 {"sharpcompress/Rar4.rar", false},
                 {"sharpcompress/Rar5.rar", true},
                 {"sharpcompress/Rar5.solid.rar", true},
                 {"libarchive/test_read_format_rar_filter.rar", false},
                 {"libarchive/test_read_format_rar_windows.rar", false},
                 {"libarchive/test_read_format_rar5_arm.rar", true},
                 {"libarchive/test_read_format_rar5_win32.rar", true}};
  std::vector<std::string> archives{dir.file("in/user4.rar"), dir.file("in/user5.rar")};
  for (const Sample& sample : samples) archives.push_back(fixtures + "/rar/" + sample.path);
  // A volume set, opened at its first volume.
  for (int part = 1; part <= 7; ++part) {
    const std::string name = "Rar4.multi.part0" + std::to_string(part) + ".rar";
    fs::copy_file(fixtures + "/rar/sharpcompress/" + name, dir.file("in/" + name));
  }
  archives.push_back(dir.file("in/Rar4.multi.part01.rar"));
  // The same set opened at its second volume: the file begun in the first is left out.
  archives.push_back(dir.file("in/Rar4.multi.part02.rar"));
  WriteScript(archives);

  std::vector<std::string> argv = Environment();
  argv.insert(argv.end(), {"QT_QPA_PLATFORM=offscreen", "timeout", "300", MOFRA_PROGRAM_PATH, dir.file("job.mfs"), "/d"});
  const TestKit::ToolResult run = TestKit::RunTool(argv);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(dir.file("job.mfs")));

  EXPECT_EQ(FilesBelow(dir.file("out/user4")), FilesBelow(dir.file("tree")));
  EXPECT_EQ(FilesBelow(dir.file("out/user5")), FilesBelow(dir.file("tree")));
  EXPECT_TRUE(fs::is_directory(dir.file("out/user4/빈 폴더 안/깊은 곳")));
  EXPECT_TRUE(fs::is_directory(dir.file("out/user5/empty")));
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.path);
    const std::string archive = fixtures + "/rar/" + sample.path;
    const auto ours = FilesBelow(dir.file("out/" + fs::path(archive).stem().string()));
    EXPECT_FALSE(ours.empty());
    EXPECT_TRUE(ours == PeerFiles(archive, sample.rar5));
  }
  auto wholeSet = PeerFiles(dir.file("in/Rar4.multi.part01.rar"), false);
  EXPECT_EQ(FilesBelow(dir.file("out/Rar4.multi.part01")), wholeSet);
  wholeSet.erase("exe/test.exe");
  EXPECT_EQ(FilesBelow(dir.file("out/Rar4.multi.part02")), wholeSet);
}

// On a display: the program asks for each archive's password in its window;
// typed once, it serves the listing and every entry of that archive.
TEST_F(RarJobScript, EncryptedArchivesAskForThePasswordInTheProgramsWindow) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* tool : {"xvfb-run", "xdotool", "timeout"}) MOFRA_REQUIRE_TOOL(tool);
  const std::vector<std::string> archives = {fixtures + "/rar/sharpcompress/Rar5.encrypted_filesAndHeader.rar",
                                             fixtures + "/rar/sharpcompress/Rar.encrypted_filesOnly.rar",
                                             fixtures + "/rar/libarchive/test_read_format_rar4_solid_encrypted.rar"};
  const std::vector<std::string> passwords = {"test", "test", "password"};
  WriteScript(archives);
  // Types each password into the password window as it comes up: a window
  // other than the one answered last, which may still show a moment after
  // its answer (the next archive's may come up at once).
  std::string script = std::string(TestKit::kWindowFunctions) + "\"$1\" \"$2\" /d &\npid=$!\nanswered=\n";
  for (const std::string& password : passwords)
    script +=
        "win=$(window --name '^패스워드$')\n"
        "while [ -n \"$win\" ] && [ \"$win\" = \"$answered\" ]; do sleep 0.2; win=$(window --name '^패스워드$'); done\n"
        "[ -n \"$win\" ] || { echo 'no password window'; kill $pid; exit 3; }\n"
        "xdotool windowfocus --sync \"$win\"\nsleep 0.3\nxdotool type --delay 20 '" + password +
        "'\nxdotool key Return\nanswered=$win\n";
  script += "wait \"$pid\"\n";
  std::vector<std::string> argv = Environment();
  argv.insert(argv.end(), {"QT_QPA_PLATFORM=xcb", "timeout", "300", "xvfb-run", "-a", "sh", "-c", script, "sh",
                           MOFRA_PROGRAM_PATH, dir.file("job.mfs")});
  const TestKit::ToolResult run = TestKit::RunTool(argv);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::map<std::string, uint32_t> payload = {
      {"exe/test.exe", 0xcfb109c8}, {"jpg/test.jpg", 0x088814e3}, {"тест.txt", 0x9bd160fa}};
  for (const char* name : {"Rar5.encrypted_filesAndHeader", "Rar.encrypted_filesOnly"}) {
    std::map<std::string, uint32_t> crcs;
    for (const auto& [file, data] : FilesBelow(dir.file(std::string("out/") + name)))
      crcs[file] = TestKit::Crc32Of(data);
    EXPECT_EQ(crcs, payload) << name;
  }
  const auto small = FilesBelow(dir.file("out/test_read_format_rar4_solid_encrypted"));
  EXPECT_EQ(small.size(), 4u);
  for (const auto& [file, data] : small) EXPECT_EQ(data, "This is from " + file) << file;
}

}  // namespace
