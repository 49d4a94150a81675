// Sets of pieces as the user meets them beside each other in a folder: a 7z
// set renamed to name.001 ... extracts through a job script from any of its
// volumes, as 7zz reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "Exe/Archive/JobScript.h"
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
