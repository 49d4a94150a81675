// Sets of pieces as the user meets them beside each other in a folder: the
// pieces the program's own splitter writes are no archives of their own,
// whatever their bytes start with, and a 7z set renamed to name.001 ...
// extracts through a job script from any of its volumes, as 7zz reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "Exe/Archive/JobScript.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Dialog_Split.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = char(random());
  return data;
}

// Path below a folder -> CRC-32 of its file.
std::map<std::string, uint32_t> FilesBelow(const std::string& folder) {
  std::map<std::string, uint32_t> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file())
      files[fs::relative(item.path(), folder).string()] = TestKit::Crc32Of(TestKit::ReadFile(item.path().string()));
  return files;
}

// Runs the program on a job script of Lines, as a file manager's menu runs it.
TestKit::ToolResult RunJob(const TestKit::TempDir& dir, const QStringList& lines) {
  const std::string script = dir.file("job.mfs");
  TestKit::WriteFile(script, EncodeJobScript(lines).toStdString());
  return TestKit::RunTool({"env", "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"),
                           "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=offscreen", "timeout",
                           TestKit::kChildTimeout, MOFRA_PROGRAM_PATH, script, "/d"});
}

}  // namespace

// The program splits a file whose second piece starts with a whole ZIP
// archive (unzip lists that piece as one) into movie.bin.exe,
// movie.bin.002 and movie.bin.003. arctool opens none of the three: each
// cannot be opened, and extracting the second writes nothing, where it was
// listed and read as a damaged ZIP of the file its bytes hold. The pieces
// are recognised by the first piece beside them: without it, the second is
// read as the ZIP its bytes are.
TEST(SplitSetPieces, PiecesOfTheProgramsOwnSplitAreNoArchivesOfTheirOwn) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  TestKit::TempDir dir;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + " line of a text\n";
  TestKit::WriteFile(dir.file("zipped/t.txt"), text);
  // Enough random bytes that the ZIP nearly fills the piece: unzip looks
  // for the directory's end only near the end of the file it reads.
  TestKit::WriteFile(dir.file("zipped/r.bin"), RandomBytes(330000, 3));
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", dir.file("small.zip"), "t.txt", "r.bin"}, dir.file("zipped")).exitCode, 0);
  const QByteArray stub = GetSplitStubImage();
  ASSERT_FALSE(stub.isEmpty());
  const int64_t pieceSize = 400000;
  const size_t firstData = size_t(pieceSize - stub.size() - 16);
  const std::string data = RandomBytes(firstData, 1) + TestKit::ReadFile(dir.file("small.zip")) +
                           RandomBytes(size_t(pieceSize), 2);
  TestKit::WriteFile(dir.file("movie.bin"), data);
  const QString out = QString::fromStdString(dir.file("out")) + u'/';
  ASSERT_TRUE(
      TFileSplitter({QString::fromStdString(dir.file("movie.bin")), out, stub, pieceSize, 3}, *ProgressWindow()).Run());
  const std::string second = dir.file("out/movie.bin.002");
  ASSERT_TRUE(fs::exists(dir.file("out/movie.bin.003")));
  const TestKit::ToolResult peer = TestKit::RunTool({"unzip", "-l", second});
  ASSERT_NE(peer.output.find("t.txt"), std::string::npos) << peer.output;

  for (const char* name : {"movie.bin.exe", "movie.bin.002", "movie.bin.003"}) {
    SCOPED_TRACE(name);
    const std::string piece = dir.file(std::string("out/") + name);
    const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", piece});
    EXPECT_EQ(listed.exitCode, 2) << listed.output;
    EXPECT_NE(listed.output.find(" cannot be opened (3)"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("t.txt"), std::string::npos) << listed.output;
    const std::string dest = dir.file(std::string("from ") + name);
    const TestKit::ToolResult extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", piece, "--dest", dest});
    EXPECT_EQ(extracted.exitCode, 2) << extracted.output;
    EXPECT_TRUE(FilesBelow(dest).empty());
  }

  fs::rename(dir.file("out/movie.bin.exe"), dir.file("first piece"));
  const TestKit::ToolResult alone = TestKit::RunTool({ARCTOOL_PATH, "list", second});
  EXPECT_NE(alone.output.find("t.txt\t" + std::to_string(text.size()) + "\t"), std::string::npos) << alone.output;
}

// 7zz cuts an archive into x.7z.001 ...; the volumes renamed x.001 ... are
// extracted by a job script naming the third volume, into the folder it
// names, with the files 7zz extracts from the renamed set.
TEST(SplitSetPieces, ARenamed7zSetExtractsThroughAJobFromALaterVolume) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("src/a.bin"), RandomBytes(150000, 3));
  TestKit::WriteFile(dir.file("src/폴더/b.txt"), std::string(90000, 'b'));
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-mx1", "-v40k", dir.file("set/x.7z"), "a.bin", "폴더"},
                             dir.file("src"))
                .exitCode,
            0);
  std::vector<std::string> volumes;
  for (const auto& item : fs::directory_iterator(dir.file("set"))) volumes.push_back(item.path().filename().string());
  for (const std::string& volume : volumes) fs::rename(dir.file("set/" + volume), dir.file("set/x." + volume.substr(5)));
  ASSERT_TRUE(fs::exists(dir.file("set/x.004")));
  ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-o" + dir.file("by 7zz"), dir.file("set/x.001")}).exitCode, 0);
  const auto expected = FilesBelow(dir.file("by 7zz"));
  ASSERT_EQ(expected.size(), 2u);

  const TestKit::ToolResult run =
      RunJob(dir, {QStringLiteral("Mode=Extract"),
                   QStringLiteral("ArchiveFile=") + QString::fromStdString(dir.file("set/x.003")),
                   QStringLiteral("Extract.Path=") + QString::fromStdString(dir.file("dest"))});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(FilesBelow(dir.file("dest")), expected);
}
