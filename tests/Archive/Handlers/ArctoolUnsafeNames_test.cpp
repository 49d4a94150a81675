// arctool extract over archives whose entry names climb out of the
// destination, start at the root or name a drive: each such entry is
// refused and named in an error line by its whole stored name, as it is
// listed; the other entries come out, the run exits 1 and nothing is written
// outside the destination. Testing the same archive still checks every
// entry's data. Symbolic links stored in a ZIP are named and not made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

const std::string kRefusedLine = "\t파일 생성중 오류가 발생했습니다.";

// Stored names that leave the destination, each shown whole in its error
// line; the plain names come out, a folder named with trailing dots and
// blanks trimmed as always.
const std::vector<std::string> kRefusedNames = {
    "../escape.txt", "/abs.txt", "a/../../up.txt", "inner/../sibling.txt", "C:/drive.txt",
};
const std::map<std::string, std::string> kExtracted = {
    {"ok.txt", "ok.txt"}, {"dir", "/"}, {"dir/kept.txt", "dir. /./kept.txt"}};

// A Python script that stores every name of the table, each holding its own
// name as its data, in archive.
struct TArchiveMaker {
  const char* Label;
  const char* Archive;
  const char* Script;  // {names} stands for the Python list of names
};

const TArchiveMaker kMakers[] = {
    {"Zip", "names.zip",
     "import zipfile\n"
     "with zipfile.ZipFile('names.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
     "  for n in {names}: z.writestr(n, n)\n"},
    {"GnuTar", "names.tar",
     "import io, tarfile\n"
     "with tarfile.open('names.tar', 'w', format=tarfile.GNU_FORMAT) as t:\n"
     "  for n in {names}:\n"
     "    d = n.encode(); i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))\n"},
    {"PaxTar", "names.tar",
     "import io, tarfile\n"
     "with tarfile.open('names.tar', 'w', format=tarfile.PAX_FORMAT) as t:\n"
     "  for n in {names}:\n"
     "    d = n.encode(); i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))\n"},
};

void PrintTo(const TArchiveMaker& maker, std::ostream* out) { *out << maker.Label; }

std::string PythonNameList() {
  std::string list = "[";
  for (const std::string& stored : kRefusedNames) list += "'" + stored + "', ";
  for (const auto& [path, data] : kExtracted)
    if (data != "/") list += "'" + data + "', ";
  return list + "]";
}

class ArctoolUnsafeNamesTest : public ::testing::TestWithParam<TArchiveMaker> {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  // Extracts archive into a fresh "dest": only what kExtracted names is made,
  // and the temporary folder holds nothing but the archive and "dest".
  TestKit::ToolResult ExtractAlone(const std::string& archive) {
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", dir.file("dest")});
    std::set<std::string> beside;
    for (const auto& item : fs::directory_iterator(dir.path())) beside.insert(item.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"dest", archive})) << extract.output;
    return extract;
  }
  TestKit::TempDir dir;
};

TEST_P(ArctoolUnsafeNamesTest, EscapingNamesAreRefusedAndTheOthersExtracted) {
  MOFRA_REQUIRE_TOOL("python3");
  std::string script = GetParam().Script;
  script.replace(script.find("{names}"), 7, PythonNameList());
  EngineTest::Python(script, dir.path());
  const TestKit::ToolResult extract = ExtractAlone(GetParam().Archive);
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("dest")), kExtracted) << extract.output;
  for (const std::string& stored : kRefusedNames)
    EXPECT_NE(extract.output.find("<" + stored + ">" + kRefusedLine), std::string::npos) << stored << extract.output;

  // The data of every entry is intact: testing passes them all.
  const TestKit::ToolResult test = Arctool({"test", dir.file(GetParam().Archive)});
  EXPECT_EQ(test.exitCode, 0) << test.output;
}

INSTANTIATE_TEST_SUITE_P(Formats, ArctoolUnsafeNamesTest, ::testing::ValuesIn(kMakers),
                         [](const auto& info) { return std::string(info.param.Label); });

// GNU tar keeps the leading "/" with --absolute-names: such an entry is
// refused, not rebuilt below the destination.
TEST_F(ArctoolUnsafeNamesTest, AbsoluteNamesOfGnuTarAreRefused) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::TempDir source;
  TestKit::WriteFile(source.file("absolute.txt"), "from the root");
  TestKit::WriteFile(dir.file("relative.txt"), "relative");
  EngineTest::RunPeer({"tar", "--absolute-names", "-cf", "abs.tar", source.file("absolute.txt"), "relative.txt"},
                      dir.path());
  fs::remove(dir.file("relative.txt"));
  const TestKit::ToolResult extract = ExtractAlone("abs.tar");
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("dest")), (std::map<std::string, std::string>{{"relative.txt", "relative"}}));
  EXPECT_NE(extract.output.find("<" + source.file("absolute.txt") + ">" + kRefusedLine), std::string::npos)
      << extract.output;
  EXPECT_EQ(TestKit::ReadFile(source.file("absolute.txt")), "from the root");
}

// A folder entry whose name leads through a link already in the destination
// to a folder outside it is refused and named as a file's would be, in TAR
// as in ZIP: the run exits 1, and the folder outside keeps its mode and stays
// empty. (TAR once passed such folders over and ended as if all were made.)
TEST_F(ArctoolUnsafeNamesTest, FolderEntriesThroughALinkOutOfTheDestinationAreRefused) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::TempDir source;
  for (const char* folder : {"in/바깥/깊은", "in/other"}) fs::create_directories(source.file(folder));
  const std::vector<std::vector<std::string>> makers = {
      {"tar", "--format=gnu", "-cf", dir.file("gnu.tar"), "바깥", "other"},
      {"bsdtar", "--format=pax", "-cf", dir.file("pax.tar"), "바깥", "other"},
      {"zip", "-qr", dir.file("folders.zip"), "바깥", "other"},
  };
  for (const std::vector<std::string>& maker : makers) {
    EngineTest::RunPeer(maker, source.file("in"));
    const std::string archive = maker[maker.size() - 3];
    SCOPED_TRACE(archive);
    const std::string dest = dir.file("dest-" + fs::path(archive).filename().string());
    const std::string outside = source.file("outside-" + fs::path(archive).filename().string());
    fs::create_directories(outside);
    fs::permissions(outside, fs::perms::owner_all);
    fs::create_directories(dest);
    fs::create_directory_symlink(outside, dest + "/바깥");
    const TestKit::ToolResult extract = Arctool({"extract", archive, "--dest", dest});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    for (const char* refused : {"<바깥/>", "<바깥/깊은/>"})
      EXPECT_NE(extract.output.find(refused + kRefusedLine), std::string::npos) << refused << extract.output;
    EXPECT_TRUE(fs::is_symlink(dest + "/바깥"));
    EXPECT_TRUE(fs::is_directory(dest + "/other"));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_all);
  }
}

// zip -y stores a symbolic link as a link: a Unix mode of the link type and
// the path it leads to as its data. Links are named as left out, as in the
// other formats, not written as files holding that path; a file stored under
// a link's name, even one that leads out, comes out in a real folder inside
// the destination. Everything else comes out as unzip gives it.
TEST_F(ArctoolUnsafeNamesTest, SymbolicLinksOfZipAreNamedAndLeftOut) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir source;
  TestKit::WriteFile(source.file("in/sub/file.txt"), "inside");
  const std::map<std::string, std::string> links = {{"file link", "sub/file.txt"}, {"folder link", "sub"}, {"up", ".."}};
  for (const auto& [name, target] : links)
    ASSERT_EQ(::symlink(target.c_str(), source.file("in/" + name).c_str()), 0) << name;
  EngineTest::RunPeer({"zip", "-qry", dir.file("links.zip"), "."}, source.file("in"));
  EngineTest::RunPeer({"unzip", "-q", dir.file("links.zip"), "-d", source.file("judge")}, source.path());
  for (const auto& [name, target] : links) EXPECT_TRUE(fs::is_symlink(source.file("judge/" + name))) << name;
  EngineTest::Python(
      "import zipfile\n"
      "with zipfile.ZipFile('links.zip', 'a') as z: z.writestr('up/through.txt', 'through')\n",
      dir.path());

  const TestKit::ToolResult extract = ExtractAlone("links.zip");
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  for (const auto& [name, target] : links)
    EXPECT_NE(extract.output.find("<" + name + ">\t압축 풀기를 할 수 없습니다."), std::string::npos)
        << name << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("dest")),
            (std::map<std::string, std::string>{
                {"sub", "/"}, {"sub/file.txt", "inside"}, {"up", "/"}, {"up/through.txt", "through"}}))
      << extract.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("dest/sub/file.txt")), TestKit::ReadFile(source.file("judge/sub/file.txt")));

  // Testing still checks each link's data.
  const TestKit::ToolResult test = Arctool({"test", dir.file("links.zip")});
  EXPECT_EQ(test.exitCode, 0) << test.output;
}

// The public LHA sample whose names climb out ("../evil1.txt",
// "foo/../../evil2.txt") extracts nothing and fails.
TEST_F(ArctoolUnsafeNamesTest, ClimbingNamesOfAnLhaSampleAreRefused) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string sample = fixtures + "/lha/lhasa/regression/dotdot.lzh";
  if (!fs::exists(sample)) GTEST_SKIP() << "sample missing: " << sample;
  fs::copy_file(sample, dir.file("dotdot.lzh"));
  const TestKit::ToolResult extract = ExtractAlone("dotdot.lzh");
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_TRUE(EngineTest::Tree(dir.file("dest")).empty()) << extract.output;
  for (const char* shown : {"<../evil1.txt>", "<foo/../../evil2.txt>"})
    EXPECT_NE(extract.output.find(shown + kRefusedLine), std::string::npos) << extract.output;
}

// A name holding a NUL byte (a run of zeros over a directory record) is
// refused, and its error line says the whole name and the reason, as the
// error window does, where the line stopped at the NUL. Testing the archive
// meets the same fault, where it passed the entry that no extraction can
// write: the same line, and the run fails; the list names the entry whole.
TEST_F(ArctoolUnsafeNamesTest, NameWithANulByteIsRefusedWithAWholeLine) {
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::Python(R"(
import zipfile
with zipfile.ZipFile('nul.zip', 'w') as z:
  z.writestr('ok.txt', 'ok')
  z.writestr('zeroXname.txt', 'zero')
d = open('nul.zip', 'rb').read().replace(b'zeroXname', b'zero\0name')
open('nul.zip', 'wb').write(d)
)",
                     dir.path());
  const TestKit::ToolResult extract = ExtractAlone("nul.zip");
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  const std::string refused = std::string("<zero\0name.txt>", 15) + kRefusedLine;
  EXPECT_NE(extract.output.find(refused), std::string::npos) << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("dest")), (std::map<std::string, std::string>{{"ok.txt", "ok"}}));
  const TestKit::ToolResult test = Arctool({"test", dir.file("nul.zip")});
  EXPECT_EQ(test.exitCode, 1) << test.output;
  EXPECT_NE(test.output.find(refused), std::string::npos) << test.output;
  EXPECT_NE(test.output.find("\nok.txt\n"), std::string::npos) << test.output;
  const TestKit::ToolResult list = Arctool({"list", dir.file("nul.zip")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  // Listed on its own line, the NUL written as an escape.
  EXPECT_NE(list.output.find("\nzero\\x00name.txt\t4\t"), std::string::npos) << list.output;
}

}  // namespace
