// Save as copies the one file the window shows. A volume of an archive cut
// into several files is no whole archive: its copy alone would be an
// incomplete archive, so the window refuses, names the file and says to copy
// the volumes together; no save dialog opens and nothing is written. Sets
// cut by the peers here (zip, 7zz, arj, split behind our header) and sets
// made by other programs (RAR volumes old and new, ZIP split sets, ACE, ARJ
// and cabinet sets) are refused from their first volume and from the later
// ones the window lists; a lone archive of each kind is still copied byte for
// byte, and a peer, where there is one, reads the copy.
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Form_Error.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Platform/WorkFolder.h"
#include "TestKit/UiTestKit.h"
#include "MainWindowWithHandlers.h"

#include <QDialog>
#include <QFileInfo>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace UiTestKit;
namespace fs = std::filesystem;

namespace {

// A peer's command that makes an archive or a set in the test's folder, and
// the files of it to open.
struct TPeerSet {
  const char* Tool;
  std::vector<std::string> Make;
  std::vector<std::string> Volumes;
};

// A lone archive made by a peer, and the peer's command that tests it.
struct TPeerArchive {
  const char* Tool;
  std::vector<std::string> Make;
  std::string Archive;
  std::vector<std::string> Test;
};

class SaveAsOfAVolume : public MainWindowWithHandlers {
 protected:
  // Random bytes that no packer shrinks, so that every set has several
  // volumes.
  static std::string RandomBytes(size_t Size, unsigned Seed) {
    std::mt19937 random(Seed);
    std::string data(Size, '\0');
    for (char& c : data) c = char(random());
    return data;
  }

  // The names and contents of the files in the test's folder.
  std::map<std::string, std::string> FolderFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.is_regular_file()) files[entry.path().filename().string()] = TestKit::ReadFile(entry.path().string());
    return files;
  }

  // Opens Volume and asks to save it under another name: the window says
  // why it cannot, shows no save dialog and writes nothing; the volume stays
  // open.
  void ExpectRefused(const std::string& Volume) {
    SCOPED_TRACE(Volume);
    const QString path = InDir(Volume);
    ASSERT_TRUE(form.OpenArchive(path));
    ASSERT_TRUE(document.IsOpen());
    const std::map<std::string, std::string> before = FolderFiles();
    RecordingNotifier notifier;
    bool dialogShown = false;
    {
      ModalAnswerer reject([&](QWidget* dialog) {
        dialogShown = true;
        static_cast<QDialog*>(dialog)->reject();
      });
      form.SaveAs();
    }
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(notifier.Informations,
              QStringList{QString::fromStdString(Volume) + QStringLiteral(" 파일은 여러 볼륨으로 나뉜 압축 파일의 한 볼륨이라 다른 이름으로 "
                                                     "저장할 수 없습니다. 볼륨 파일을 모두 함께 복사하십시오.")});
    EXPECT_TRUE(FolderFiles() == before);
    EXPECT_EQ(document.GetArchiveName(), path);
  }

  // Opens Archive and saves it as "사본 " + its name: the copy holds its
  // bytes, the window shows the copy, and the peer's test (when there is
  // one) passes on it.
  void ExpectCopied(const TPeerArchive& Lone) {
    SCOPED_TRACE(Lone.Archive);
    ASSERT_TRUE(form.OpenArchive(InDir(Lone.Archive)));
    ASSERT_TRUE(document.IsOpen());
    const std::string copyName = "사본 " + Lone.Archive;
    const std::string copy = dir.file(copyName);
    RecordingNotifier notifier;
    ModalAnswerer save([&](QWidget* dialog) {
      ChooseFile(dialog, InDir(copyName));
      static_cast<QDialog*>(dialog)->accept();
    });
    form.SaveAs();
    EXPECT_TRUE(save.Answered());
    EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'|').toStdString();
    EXPECT_TRUE(TestKit::ReadFile(copy) == TestKit::ReadFile(dir.file(Lone.Archive)));
    EXPECT_EQ(document.GetArchiveName(), InDir(copyName));
    if (Lone.Test.empty()) return;
    std::vector<std::string> test = Lone.Test;
    test.push_back(copy);
    const TestKit::ToolResult judged = TestKit::RunTool(test, dir.path());
    EXPECT_EQ(judged.exitCode, 0) << judged.output;
  }

  QString InDir(const std::string& Name) const { return QString::fromStdString(dir.file(Name)); }

  // Copies the fixture files into the test's folder under their own names.
  void TakeFixtures(const std::string& Fixtures, const std::string& Folder, const std::vector<std::string>& Names) {
    for (const std::string& name : Names) fs::copy_file(Fixtures + "/" + Folder + "/" + name, dir.file(name));
  }
};

}  // namespace

TEST_F(SaveAsOfAVolume, SetsCutByPeersAreRefusedAndALoneArchiveIsCopied) {
  for (const char* tool : {"zip", "unzip", "7zz", "arj", "split"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("src/보고서 1.bin"), RandomBytes(150000, 1));
  TestKit::WriteFile(dir.file("src/보고서 2.bin"), RandomBytes(40000, 2));
  const std::string src = dir.file("src");
  const TPeerSet sets[] = {
      {"zip", {"zip", "-q", "-s", "64k", dir.file("나뉜 zip.zip"), "보고서 1.bin", "보고서 2.bin"},
       {"나뉜 zip.z01", "나뉜 zip.z02", "나뉜 zip.zip"}},
      {"7zz", {"7zz", "a", "-bd", "-v60k", dir.file("나뉜 7z.7z"), "."}, {"나뉜 7z.7z.001", "나뉜 7z.7z.003"}},
      {"arj", {"arj", "a", "-v60K", "-y", dir.file("나뉜 arj.arj"), "보고서 1.bin", "보고서 2.bin"},
       {"나뉜 arj.arj", "나뉜 arj.a01", "나뉜 arj.a03"}},
  };
  for (const TPeerSet& set : sets) {
    const TestKit::ToolResult made = TestKit::RunTool(set.Make, src);
    ASSERT_EQ(made.exitCode, 0) << set.Tool << ": " << made.output;
    for (const std::string& volume : set.Volumes) ExpectRefused(volume);
  }

  // split behind a first piece that names the whole file and its size.
  const std::string whole = RandomBytes(250000, 3);
  TestKit::WriteFile(dir.file("rest"), whole.substr(100000));
  ASSERT_EQ(
      TestKit::RunTool({"split", "-b", "60000", "-a", "3", "--numeric-suffixes=2", "rest", "나뉜 파일."}, dir.path())
          .exitCode,
      0);
  fs::remove(dir.file("rest"));
  TestKit::WriteFile(dir.file("나뉜 파일.001"), "보고서.hwp\x01    250000/" + whole.substr(0, 100000));
  for (const char* piece : {"나뉜 파일.001", "나뉜 파일.003", "나뉜 파일.004"}) ExpectRefused(piece);

  const TPeerArchive lone[] = {
      {"zip", {"zip", "-q", dir.file("하나.zip"), "보고서 2.bin"}, "하나.zip", {"unzip", "-tq"}},
      {"7zz", {"7zz", "a", "-bd", dir.file("하나.7z"), "보고서 2.bin"}, "하나.7z", {"7zz", "t", "-bd"}},
      {"arj", {"arj", "a", "-y", dir.file("하나.arj"), "보고서 2.bin"}, "하나.arj", {"arj", "t", "-y"}},
  };
  for (const TPeerArchive& archive : lone) {
    const TestKit::ToolResult made = TestKit::RunTool(archive.Make, src);
    ASSERT_EQ(made.exitCode, 0) << archive.Tool << ": " << made.output;
    ExpectCopied(archive);
  }
}

TEST_F(SaveAsOfAVolume, SetsOfOtherProgramsAreRefused) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const struct {
    std::string Folder;
    std::vector<std::string> Set;
    std::vector<std::string> Refused;
  } sets[] = {
      {"rar/sharpcompress",
       {"Rar4.multi.part01.rar", "Rar4.multi.part02.rar", "Rar4.multi.part03.rar", "Rar4.multi.part04.rar",
        "Rar4.multi.part05.rar", "Rar4.multi.part06.rar", "Rar4.multi.part07.rar"},
       {"Rar4.multi.part01.rar", "Rar4.multi.part04.rar", "Rar4.multi.part07.rar"}},
      {"rar/libarchive",
       {"test_read_format_rar5_multiarchive.part01.rar", "test_read_format_rar5_multiarchive.part02.rar",
        "test_read_format_rar5_multiarchive.part03.rar", "test_read_format_rar5_multiarchive.part04.rar",
        "test_read_format_rar5_multiarchive.part05.rar", "test_read_format_rar5_multiarchive.part06.rar",
        "test_read_format_rar5_multiarchive.part07.rar", "test_read_format_rar5_multiarchive.part08.rar"},
       {"test_read_format_rar5_multiarchive.part01.rar"}},
      {"rar/libarchive",
       {"test_rar_multivolume_multiple_files.part1.rar", "test_rar_multivolume_multiple_files.part2.rar",
        "test_rar_multivolume_multiple_files.part3.rar", "test_rar_multivolume_multiple_files.part4.rar",
        "test_rar_multivolume_multiple_files.part5.rar", "test_rar_multivolume_multiple_files.part6.rar"},
       {"test_rar_multivolume_multiple_files.part1.rar", "test_rar_multivolume_multiple_files.part3.rar"}},
      {"zip/sharpcompress",
       {"WinZip26.nocomp.multi.z01", "WinZip26.nocomp.multi.zip", "Infozip.nocomp.multi.z01",
        "Infozip.nocomp.multi.zip"},
       {"WinZip26.nocomp.multi.z01", "WinZip26.nocomp.multi.zip", "Infozip.nocomp.multi.zip"}},
      {"ace/sharpcompress", {"Ace.store.split.ace", "Ace.store.split.c00"}, {"Ace.store.split.ace"}},
      {"arj/sharpcompress",
       {"Arj.store.split.arj", "Arj.store.split.a01", "Arj.store.split.a02", "Arj.store.split.a03",
        "Arj.store.split.a04", "Arj.store.split.a05"},
       {"Arj.store.split.arj", "Arj.store.split.a02", "Arj.store.split.a05"}},
      {"cab/libmspack",
       {"cabd_multi_basic_pt1.cab", "cabd_multi_basic_pt2.cab", "cabd_multi_basic_pt3.cab",
        "cabd_multi_basic_pt4.cab", "cabd_multi_basic_pt5.cab"},
       {"cabd_multi_basic_pt1.cab", "cabd_multi_basic_pt3.cab", "cabd_multi_basic_pt5.cab"}},
  };
  for (const auto& set : sets) {
    TakeFixtures(fixtures, set.Folder, set.Set);
    for (const std::string& volume : set.Refused) ExpectRefused(volume);
  }

  const struct {
    std::string Folder;
    TPeerArchive Lone;
  } lone[] = {
      {"rar/sharpcompress", {"bsdtar", {}, "Rar4.rar", {"bsdtar", "-tf"}}},
      {"ace/sharpcompress", {"", {}, "Ace.store.ace", {}}},
      {"arj/sharpcompress", {"arj", {}, "Arj.store.arj", {"arj", "t", "-y"}}},
      {"cab/libmspack", {"cabextract", {}, "normal_2files_1folder.cab", {"cabextract", "-t"}}},
  };
  for (const auto& [folder, archive] : lone) {
    TakeFixtures(fixtures, folder, {archive.Archive});
    ExpectCopied(archive.Test.empty() || TestKit::HaveTool(archive.Tool) ? archive
                                                                          : TPeerArchive{"", {}, archive.Archive, {}});
  }
}
