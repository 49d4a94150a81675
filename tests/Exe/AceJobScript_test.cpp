// `Mofra job.mfs /d` as a process over the public ACE samples: one "multi"
// extract script unpacks every sample without a password (stored, LZ77 of
// ACE 1.0 and ACE 2.0, solid or not, a two-volume set) into a folder named
// after it, byte for byte. No archiver here reads ACE: the judges are the
// sizes and CRC-32s of the samples' payload.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>

#include <filesystem>
#include <map>

#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Path below a folder -> (size, CRC-32) of its files.
using Files = std::map<std::string, std::pair<uintmax_t, uint32_t>>;
Files FilesBelow(const std::string& folder) {
  Files files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file())
      files[fs::relative(item.path(), folder).string()] = {item.file_size(),
                                                           TestKit::Crc32Of(TestKit::ReadFile(item.path().string()))};
  return files;
}

TEST(AceJobScript, MultiExtractUnpacksEverySampleIntoItsFolder) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  const auto payload = [](const std::string& textName) {
    return Files{{"exe/test.exe", {45056, 0xcfb109c8u}},
                 {"jpg/test.jpg", {40372, 0x088814e3u}},
                 {textName, {15498, 0x9bd160fau}}};
  };
  // The copy's name (its folder's name) -> its payload.
  const std::map<std::string, Files> expected = {
      {"store", payload("Tect.txt.txt")},  {"method1", payload("Tect.txt.txt")},
      {"method1-solid", payload("Tect.txt.txt")}, {"method2", payload("Tect.txt.txt")},
      {"method2-solid", payload("Tect.txt.txt")}, {"split", payload("Tect.txt")},
      {"tiny", {{"t/t.txt", {2, 0x3224b088u}}}},
  };
  const std::string samples = fixtures + "/ace/sharpcompress/";
  fs::create_directories(dir.file("in"));
  for (const char* name : {"store", "method1", "method1-solid", "method2", "method2-solid"})
    fs::copy_file(samples + "Ace." + name + ".ace", dir.file(std::string("in/") + name + ".ace"));
  fs::copy_file(samples + "Ace.store.split.ace", dir.file("in/split.ace"));
  fs::copy_file(samples + "Ace.store.split.c00", dir.file("in/split.c00"));
  fs::copy_file(fixtures + "/ace/patool/t.ace", dir.file("in/tiny.ace"));

  QStringList lines{QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=multi"),
                    QStringLiteral("Extract.Path=folder"),
                    QStringLiteral("Files.Count=%1").arg(expected.size())};
  int n = 0;
  for (const auto& [name, files] : expected)
    lines << QStringLiteral("Files.%1=").arg(n++) + Q(dir.file("in/" + name + ".ace"));
  const std::string script = dir.file("job.mfs");
  QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
  QFile file(Q(script));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(encoder(lines.join(QStringLiteral("\r\n"))));
  file.close();
  const TestKit::ToolResult run = TestKit::RunTool(
      {"env", "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"),
       "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=offscreen", "timeout", TestKit::kChildTimeout, MOFRA_PROGRAM_PATH, script,
       "/d"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(script));
  for (const auto& [name, files] : expected) EXPECT_EQ(FilesBelow(dir.file("in/" + name)), files) << name;
}

}  // namespace
