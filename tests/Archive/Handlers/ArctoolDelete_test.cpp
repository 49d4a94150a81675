// arctool delete on archives with stored folder entries: a named file goes
// alone (its folder entry stays, even when the folder is left empty, and a
// file of the same name in another folder stays); a folder named as
// "folder/" or "folder/*.*" goes with everything below it; a mask picks the
// files right in its folder, or in every folder when it has none; the folder
// part may hold masks too ("*/small.txt", "src*/*.*"). The peers
// judge what is left, byte for byte. An LHA archive emptied of every entry
// still opens, empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "../Engine/LzhStoredArchive.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

using EngineTest::RunPeer;
using EngineTest::Tree;

bool Below(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A delete command and the stored paths ("/" between the parts, no trailing
// "/" on folders) it must take out.
struct TDeleteCase {
  std::vector<std::string> names;
  std::function<bool(const std::string&)> removes;
};

std::string Describe(const TDeleteCase& deletion) {
  std::string text;
  for (const std::string& name : deletion.names) text += "[" + name + "] ";
  return text;
}

class ArctoolDeleteTest : public ::testing::Test {
 protected:
  // A user's tree: hundreds of files in nested Korean-named folders, empty
  // files, an empty folder, and the traps of a suffix match (lib/src/ holds
  // a src/small.txt too) and of a prefix match (srcold/).
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/src/small.txt"), "small\n");
    TestKit::WriteFile(dir.file("in/src/noext"), EngineTest::Compressible(3000, 1));
    TestKit::WriteFile(dir.file("in/src/sub/b.txt"), EngineTest::Compressible(4000, 2));
    TestKit::WriteFile(dir.file("in/src/sub/빈 파일.txt"), "");
    fs::create_directories(dir.file("in/src/빈 폴더"));
    TestKit::WriteFile(dir.file("in/lib/src/small.txt"), "another small\n");
    TestKit::WriteFile(dir.file("in/srcold/a.txt"), "old\n");
    TestKit::WriteFile(dir.file("in/top.txt"), "top\n");
    TestKit::WriteFile(dir.file("in/empty.bin"), "");
    for (int i = 0; i < 240; ++i) {
      const std::string folder = "in/한글 폴더/" + (i % 3 == 0 ? std::string() : "하위 " + std::to_string(i % 4) + "/");
      TestKit::WriteFile(dir.file(folder + "문서 " + std::to_string(i) + (i % 5 == 0 ? ".bin" : ".txt")),
                         i % 11 == 0 ? "" : EngineTest::Compressible(static_cast<size_t>(i) * 37, i));
    }
    source = Tree(dir.file("in"));
  }

  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }

  // The paths arctool lists, without a trailing "/".
  std::set<std::string> Listed(const std::string& archive) {
    const TestKit::ToolResult list = Arctool({"list", archive});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    std::set<std::string> paths;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      std::string path = line.substr(0, tab);
      if (!path.empty() && path.back() == '/') path.pop_back();
      paths.insert(path);
    }
    return paths;
  }

  // Runs case n of the table on a copy of Original; answers the copy's name.
  std::string DeleteFromCopy(const std::string& original, size_t n) {
    const std::string archive = "case" + std::to_string(n) + "-" + original;
    fs::copy_file(dir.file(original), dir.file(archive));
    std::vector<std::string> command = {"delete", archive};
    command.insert(command.end(), cases[n].names.begin(), cases[n].names.end());
    const TestKit::ToolResult deleted = Arctool(command);
    EXPECT_EQ(deleted.exitCode, 0) << deleted.output;
    return archive;
  }

  // The source tree without what the case removes.
  std::map<std::string, std::string> SourceLeftBy(const TDeleteCase& deletion) const {
    std::map<std::string, std::string> left = source;
    std::erase_if(left, [&](const auto& file) { return deletion.removes(file.first); });
    return left;
  }

  static std::map<std::string, std::string> FilesOf(std::map<std::string, std::string> tree) {
    std::erase_if(tree, [](const auto& entry) { return entry.second == "/"; });
    return tree;
  }

  static std::set<std::string> Without(const std::set<std::string>& paths, const TDeleteCase& deletion) {
    std::set<std::string> left = paths;
    std::erase_if(left, deletion.removes);
    return left;
  }

  const std::vector<TDeleteCase> cases = {
      {{"src/small.txt"}, [](const std::string& p) { return p == "src/small.txt"; }},
      // The folder is left empty and stays.
      {{"src/sub/b.txt", "src/sub/빈 파일.txt"}, [](const std::string& p) { return FolderOf(p) == "src/sub"; }},
      {{"src/*.*"}, [](const std::string& p) { return Below(p, "src"); }},
      {{"src/"}, [](const std::string& p) { return Below(p, "src"); }},
      {{"src/빈 폴더/*.*"}, [](const std::string& p) { return p == "src/빈 폴더"; }},
      {{"한글 폴더/하위 1/"}, [](const std::string& p) { return Below(p, "한글 폴더/하위 1"); }},
      {{"한글 폴더/*.txt"},
       [](const std::string& p) { return FolderOf(p) == "한글 폴더" && EndsWith(p, ".txt"); }},
      {{"src/s*"}, [](const std::string& p) { return p == "src/small.txt"; }},
      // Masks in the folder part name folders from the root, one by one.
      {{"*/small.txt"}, [](const std::string& p) { return p == "src/small.txt"; }},
      {{"src*/*.*"}, [](const std::string& p) { return Below(p, "src") || Below(p, "srcold"); }},
      {{"한글 폴더/하위 [12]/*.txt"},
       [](const std::string& p) {
         return (FolderOf(p) == "한글 폴더/하위 1" || FolderOf(p) == "한글 폴더/하위 2") && EndsWith(p, ".txt");
       }},
      // Without a folder: that name in every folder.
      {{"small.txt"}, [](const std::string& p) { return EndsWith(p, "/small.txt"); }},
      {{"*.bin"}, [](const std::string& p) { return EndsWith(p, ".bin"); }},
  };

  TestKit::TempDir dir;
  std::map<std::string, std::string> source;
};

// A ZIP made by zip -r, which stores every folder as an entry of its own.
TEST_F(ArctoolDeleteTest, ZipByThePeerLosesExactlyWhatWasNamed) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  RunPeer({"zip", "-qr", "../peer.zip", "."}, dir.file("in"));
  const std::set<std::string> before = Listed("peer.zip");
  ASSERT_TRUE(before.count("src/빈 폴더") && before.count("src/sub") && before.count("src"));
  for (size_t n = 0; n < cases.size(); ++n) {
    const TDeleteCase& deletion = cases[n];
    SCOPED_TRACE(Describe(deletion));
    const std::string archive = DeleteFromCopy("peer.zip", n);

    RunPeer({"unzip", "-tq", archive}, dir.path());
    std::set<std::string> names;
    std::istringstream lines(RunPeer({"unzip", "-Z1", archive}, dir.path()));
    for (std::string line; std::getline(lines, line);)
      names.insert(line.back() == '/' ? line.substr(0, line.size() - 1) : line);
    EXPECT_EQ(names, Without(before, deletion));
    EXPECT_EQ(Listed(archive), Without(before, deletion));
    const std::string out = dir.file("out" + std::to_string(n));
    fs::create_directories(out);
    RunPeer({"unzip", "-q", dir.file(archive)}, out);
    EXPECT_TRUE(Tree(out) == SourceLeftBy(deletion));
  }
}

// The LHA writer names entries for deletion the same way. Its archives
// store a folder entry for an empty folder only, and its listing shows files:
// the files are judged byte for byte, the empty folder by the extraction.
TEST_F(ArctoolDeleteTest, LhaArchiveLosesExactlyWhatWasNamed) {
  MOFRA_REQUIRE_TOOL("lhasa");
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../made.lzh", "."}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  const std::set<std::string> before = Listed("made.lzh");
  ASSERT_TRUE(before.count("src/small.txt") && before.count("lib/src/small.txt"));
  for (size_t n = 0; n < cases.size(); ++n) {
    const TDeleteCase& deletion = cases[n];
    SCOPED_TRACE(Describe(deletion));
    const std::string archive = DeleteFromCopy("made.lzh", n);

    RunPeer({"lhasa", "tq", archive}, dir.path());
    EXPECT_EQ(Listed(archive), Without(before, deletion));
    const std::string out = dir.file("out" + std::to_string(n));
    const TestKit::ToolResult extracted = Arctool({"extract", archive, "--dest", out});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(FilesOf(Tree(out)) == FilesOf(SourceLeftBy(deletion)));
    EXPECT_EQ(fs::is_directory(out + "/src/빈 폴더"), !deletion.removes("src/빈 폴더"));
  }
}

// Deleting every entry of an LHA archive leaves its end mark alone: an empty
// archive, as the ZIP writer leaves one, that lists, tests and extracts
// empty here and in lhasa and takes files again. So does one that jlha
// emptied, which ends with one zero byte.
TEST_F(ArctoolDeleteTest, AnLhaArchiveEmptiedOfEveryEntryOpensEmptyAndTakesFilesAgain) {
  MOFRA_REQUIRE_TOOL("lhasa");
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../made.lzh", "src", "top.txt"}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  const TestKit::ToolResult deleted = Arctool({"delete", "made.lzh", "src/", "top.txt"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.output;
  std::vector<std::string> emptied = {"made.lzh"};
  if (TestKit::HaveTool("jlha")) {
    RunPeer({"jlha", "a", "../peer.lzh", "top.txt"}, dir.file("in"));
    RunPeer({"jlha", "d", "../peer.lzh", "top.txt"}, dir.file("in"));
    emptied.push_back("peer.lzh");
  }
  for (const std::string& archive : emptied) {
    SCOPED_TRACE(archive);
    EXPECT_TRUE(Listed(archive).empty());
    EXPECT_NE(RunPeer({"lhasa", "l", archive}, dir.path()).find(" 0 files"), std::string::npos);
    const TestKit::ToolResult tested = Arctool({"test", archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const std::string out = dir.file("out-" + archive);
    const TestKit::ToolResult extracted = Arctool({"extract", archive, "--dest", out});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(Tree(out).empty());

    const TestKit::ToolResult again = TestKit::RunTool({ARCTOOL_PATH, "add", "../" + archive, "top.txt"}, dir.file("in"));
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(Listed(archive), std::set<std::string>{"top.txt"});
    RunPeer({"lhasa", "tq", archive}, dir.path());
  }
}

// Names made on a system with another code page (ISO 8859-1 "café.txt" and
// "cafè.txt", which show alike, and the folder "résumés") are named by the
// bytes the archive stores: each name takes its entry alone, a folder all
// below it, and a name stored by none fails the run, said as given, with the
// archive as it was. The peer extracts what is left under the bytes stored.
TEST_F(ArctoolDeleteTest, NamesStoredInAnotherCodePageAreDeletedByTheirBytes) {
  const std::map<std::string, std::string> files = {{"caf\xe9.txt", "e9\n"},
                                                    {"caf\xe8.txt", "e8\n"},
                                                    {"r\xe9sum\xe9s/cv.txt", "cv\n"},
                                                    {"r\xe9sum\xe9s/\xe9t\xe9/na\xefve", "n\n"},
                                                    {"a.txt", "a\n"}};
  for (const auto& [path, content] : files) TestKit::WriteFile(dir.file("latin/" + path), content);
  const struct {
    const char* archive;
    const char* maker;
    std::function<void()> make;
    std::vector<std::string> peerExtract;
  } formats[] = {
      {"latin.zip", "zip", [&] { RunPeer({"zip", "-qr", "../latin.zip", "."}, dir.file("latin")); }, {"bsdtar", "-xf"}},
      {"latin.lzh", "lhasa",
       [&] { TestKit::WriteFile(dir.file("latin.lzh"), LzhKit::StoredArchive({files.begin(), files.end()})); },
       {"lhasa", "xf"}},
  };
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> gone;
  } runs[] = {
      {{"caf\xe9.txt"}, {"caf\xe9.txt"}},
      {{"r\xe9sum\xe9s/"}, {"r\xe9sum\xe9s/cv.txt", "r\xe9sum\xe9s/\xe9t\xe9/na\xefve"}},
      {{"r\xe9sum\xe9s/\xe9t\xe9/na\xefve", "caf\xe8.txt"}, {"r\xe9sum\xe9s/\xe9t\xe9/na\xefve", "caf\xe8.txt"}},
      {{"caf\xe7.txt"}, {}},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.archive);
    if (!TestKit::HaveTool(format.maker) || !TestKit::HaveTool(format.peerExtract.front())) continue;
    const std::string archive = format.archive;
    format.make();
    for (size_t n = 0; n < std::size(runs); ++n) {
      SCOPED_TRACE(n);
      const std::string copy = std::to_string(n) + archive;
      fs::copy_file(dir.file(archive), dir.file(copy));
      std::vector<std::string> command = {"delete", copy};
      command.insert(command.end(), runs[n].names.begin(), runs[n].names.end());
      const TestKit::ToolResult deleted = Arctool(command);
      const bool missing = runs[n].gone.empty();
      EXPECT_EQ(deleted.exitCode, missing ? 1 : 0) << deleted.output;
      if (missing) {
        EXPECT_NE(deleted.output.find("<caf\xe7.txt>\t파일을 찾을 수 없습니다.\n"), std::string::npos) << deleted.output;
        EXPECT_TRUE(TestKit::ReadFile(dir.file(copy)) == TestKit::ReadFile(dir.file(archive)));
      }
      std::map<std::string, std::string> left = files;
      for (const std::string& path : runs[n].gone) left.erase(path);
      const std::string out = dir.file("out" + copy);
      fs::create_directories(out);
      std::vector<std::string> extract = format.peerExtract;
      extract.push_back(dir.file(copy));
      RunPeer(extract, out);
      EXPECT_TRUE(FilesOf(Tree(out)) == left);
    }
  }
}

// A name that matches no entry fails the run, naming it, and the archive
// stays as it was, in every format alike: a folder is named with its "/"
// ("src/빈 폴더" names a file of that name, and there is none).
TEST_F(ArctoolDeleteTest, NamesThatMatchNothingAreSaidAndLeaveTheArchiveAsItWas) {
  MOFRA_REQUIRE_TOOL("zip");
  RunPeer({"zip", "-qr", "../peer.zip", "."}, dir.file("in"));
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../made.lzh", "."}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  const std::vector<std::vector<std::string>> unmatched = {{"src/빈 폴더"}, {"없는 파일.txt", "src/sub"}};
  for (const std::string archive : {"peer.zip", "made.lzh"})
    for (const std::vector<std::string>& names : unmatched) {
      SCOPED_TRACE(archive + " " + names.front());
      const std::string before = TestKit::ReadFile(dir.file(archive));
      std::vector<std::string> command = {"delete", archive};
      command.insert(command.end(), names.begin(), names.end());
      const TestKit::ToolResult deleted = Arctool(command);
      EXPECT_EQ(deleted.exitCode, 1) << deleted.output;
      for (const std::string& name : names)
        EXPECT_NE(deleted.output.find("<" + name + ">\t파일을 찾을 수 없습니다.\n"), std::string::npos)
            << deleted.output;
      EXPECT_TRUE(TestKit::ReadFile(dir.file(archive)) == before);
    }
}

// A name that takes many entries does not hide one that takes none: the run
// still deletes what was named, fails and names the other; a name that
// takes none only fails beside names that took one each.
TEST_F(ArctoolDeleteTest, ANameMatchingNothingFailsBesideNamesThatMatched) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  RunPeer({"zip", "-qr", "../peer.zip", "."}, dir.file("in"));
  const std::set<std::string> before = Listed("peer.zip");
  const struct {
    std::vector<std::string> names;
    std::string missing;
    TDeleteCase deletion;
  } runs[] = {
      {{"한글 폴더/", "없는 파일.txt"}, "없는 파일.txt", {{}, [](const std::string& p) { return Below(p, "한글 폴더"); }}},
      {{"*.bin", "src/small.txt", "srcold"}, "srcold",
       {{}, [](const std::string& p) { return EndsWith(p, ".bin") || p == "src/small.txt"; }}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.missing);
    const std::string archive = "many-" + run.missing + ".zip";
    fs::copy_file(dir.file("peer.zip"), dir.file(archive));
    std::vector<std::string> command = {"delete", archive};
    command.insert(command.end(), run.names.begin(), run.names.end());
    const TestKit::ToolResult deleted = Arctool(command);
    EXPECT_EQ(deleted.exitCode, 1) << deleted.output;
    EXPECT_NE(deleted.output.find("<" + run.missing + ">\t파일을 찾을 수 없습니다.\n"), std::string::npos)
        << deleted.output;
    for (const std::string& name : run.names) {
      if (name == run.missing) continue;
      EXPECT_EQ(deleted.output.find("<" + name + ">"), std::string::npos) << deleted.output;
    }
    RunPeer({"unzip", "-tq", archive}, dir.path());
    EXPECT_EQ(Listed(archive), Without(before, run.deletion));
  }
}

}  // namespace
