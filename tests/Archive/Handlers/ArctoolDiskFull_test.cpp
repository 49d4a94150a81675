// arctool extracting onto a small file system that fills up midway, for
// every format with entries of its own: the run says once that the disk is
// full and ends with failure, and what came out before is whole.
#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "ALZTestArchive.h"
#include "EggTestArchive.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDiskFull = "디스크가 꽉 찾습니다.";

// 144 files of noise (so that no packing shrinks them below the file
// system's room) in folders with Korean names, 18 to a folder: 840 KB in all.
std::map<std::string, std::string> MakeTree(const std::string& root) {
  for (int top = 0; top < 6; ++top)
    for (int sub = 0; sub < 3; ++sub)
      for (int file = 0; file < 8; ++file) {
        const std::string name = "폴더 " + std::to_string(top) + "/하위 " + std::to_string(sub) + "/" +
                                 (file % 2 ? "문서 " : "data ") + std::to_string(file) + ".bin";
        TestKit::WriteFile(root + "/" + name,
                           EngineTest::Noise(5000 + 97 * file, static_cast<uint32_t>(100 * top + 10 * sub + file)));
      }
  return EngineTest::Tree(root);
}

std::vector<std::string> FilesOf(const std::map<std::string, std::string>& tree) {
  std::vector<std::string> files;
  for (const auto& [name, data] : tree)
    if (data != "/") files.push_back(name);
  return files;
}

// The run's lines that name something, the progress window's two headers
// ("목록 작성중 <...>", "압축 푸는 중 <...>") left out.
std::vector<std::string> NamedLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end - start);
    if (line.starts_with("<")) lines.push_back(line);
  }
  return lines;
}

// A mail carrying the files as base64 attachments, their names in UTF-8.
std::string MailOf(const std::map<std::string, std::string>& attachments) {
  const std::string boundary = "==part_boundary==";
  std::string mail = "From: a@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  for (const auto& [name, data] : attachments) {
    const QByteArray encodedName = QByteArray::fromStdString(name).toBase64();
    mail += "--" + boundary + "\r\nContent-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"=?utf-8?b?" +
            encodedName.toStdString() + "?=\"\r\n\r\n";
    const std::string encoded = QByteArray::fromStdString(data).toBase64().toStdString();
    for (size_t at = 0; at < encoded.size(); at += 76) mail += encoded.substr(at, 76) + "\r\n";
  }
  return mail + "--" + boundary + "--\r\n";
}

struct TArchive {
  const char* Name;
  std::vector<std::string> Peer;  // the command that makes it in the source folder; empty: made otherwise
  bool ManyEntries = true;        // false: one output, larger than the file system
};

class ArctoolDiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = MakeTree(dir.file("src"));
    fs::create_directories(dir.file("came out"));
  }

  // Makes the archive in the test's folder; false when its peer is missing.
  bool Make(const TArchive& archive) {
    const std::string path = dir.file(archive.Name);
    if (archive.Peer.empty()) return MakeOwn(archive.Name, path);
    if (!TestKit::HaveTool(archive.Peer[0])) return false;
    std::vector<std::string> command = archive.Peer;
    for (std::string& word : command)
      if (word == "@") word = path;
    if (command[0] == "gcab")
      for (const std::string& file : FilesOf(tree)) command.push_back(file);
    const TestKit::ToolResult made = TestKit::RunTool(command, dir.file("src"));
    EXPECT_EQ(made.exitCode, 0) << archive.Name << ": " << made.output;
    return made.exitCode == 0;
  }

  // The formats no peer here writes, and the single files.
  bool MakeOwn(const std::string& name, const std::string& path) {
    if (name.ends_with(".lzh"))
      return TestKit::RunTool({ARCTOOL_PATH, "add", path, "."}, dir.file("src")).exitCode == 0;
    if (name.ends_with(".alz")) {
      std::vector<ALZTest::Entry> entries;
      for (const std::string& file : FilesOf(tree)) {
        std::string stored = file;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        entries.push_back({.name = stored, .data = tree.at(file), .method = ALZTest::Deflate});
      }
      TestKit::WriteFile(path, ALZTest::Archive(entries));
      return true;
    }
    if (name.ends_with(".mim")) {
      TestKit::WriteFile(path, MailOf(Attachments()));
      return true;
    }
    if (name.ends_with(".egg")) {
      std::vector<std::pair<std::string, std::string>> entries;
      for (const std::string& file : FilesOf(tree)) entries.emplace_back(file, tree.at(file));
      TestKit::WriteFile(path, EggTest::EggOf(entries, Egg::kDeflate));
      return true;
    }
    // One file of 600 KB for the formats that hold one.
    TestKit::WriteFile(dir.file("big/큰 자료.bin"), EngineTest::Noise(600000, 9));
    const char* packer = name.ends_with(".gz") ? "gzip" : "bzip2";
    if (!TestKit::HaveTool(packer)) return false;
    return TestKit::RunTool({"sh", "-c", std::string(packer) + " -c '큰 자료.bin' > \"$0\"", path}, dir.file("big"))
               .exitCode == 0;
  }

  // Extracts the archive onto a file system mounted with `options` ("256k",
  // "8m,nr_inodes=40"), copies what came out to `copy` and tests and lists
  // the archive there. Unset when no such file system can be mounted here.
  std::optional<TestKit::ToolResult> ExtractOnto(const std::string& archive, const std::string& options,
                                                 const std::string& copy) {
    const std::string mountPoint = dir.file("mounted");
    fs::create_directories(mountPoint);
    return TestKit::RunOnSmallFileSystem(
        mountPoint, options,
        "\"$2\" extract \"$3\" --dest \"$1/out\" 2>&1; echo \"exit $?\"\n"
        "cp -a \"$1/out\" \"$4\"\n"
        "cd \"$1\" && \"$2\" test \"$3\" >/dev/null 2>&1; echo \"test $?\"\n"
        "\"$2\" list \"$3\" >/dev/null 2>&1; echo \"list $?\"\n",
        {ARCTOOL_PATH, dir.file(archive), copy});
  }

  // One line names the full disk, the run fails, testing and listing on the
  // full disk end as they do elsewhere (testTested: the test's exit status
  // there; some formats are not tested), and each file that came out is the
  // archive's (expected: nothing, for an archive whose one output is larger
  // than the file system).
  static void CheckRun(const TestKit::ToolResult& run, const std::map<std::string, std::string>& cameOut,
                       const std::map<std::string, std::string>& expected, int testTested) {
    const std::vector<std::string> named = NamedLines(run.output);
    ASSERT_EQ(named.size(), 1u) << run.output;
    EXPECT_NE(named[0].find(std::string(">\t") + kDiskFull), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("exit 1\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("test " + std::to_string(testTested) + "\nlist 0\n"), std::string::npos) << run.output;
    size_t files = 0;
    for (const auto& [name, data] : cameOut) {
      if (data == "/") continue;
      ++files;
      const auto archived = expected.find(name);
      EXPECT_TRUE(archived != expected.end() && archived->second == data)
          << name << " (" << data.size() << " bytes) is not a file of the archive";
    }
    if (!expected.empty()) {
      EXPECT_GT(files, 0u) << "nothing came out before the disk was full";
    }
  }

  // The tree's files as a mail's attachments, each named by its path with
  // blanks for the "/".
  std::map<std::string, std::string> Attachments() const {
    std::map<std::string, std::string> attachments;
    for (const std::string& file : FilesOf(tree)) {
      std::string name = file;
      std::replace(name.begin(), name.end(), '/', ' ');
      attachments[name] = tree.at(file);
    }
    return attachments;
  }

  // What the archive's extraction gives when the disk has room.
  std::map<std::string, std::string> Expected(const TArchive& archive) const {
    if (!archive.ManyEntries) return {};
    return std::string_view(archive.Name).ends_with(".mim") ? Attachments() : tree;
  }

  TestKit::TempDir dir;
  std::map<std::string, std::string> tree;
};

const std::vector<TArchive>& Archives() {
  static const std::vector<TArchive> archives = {
      {"stored.zip", {"zip", "-qr0", "@", "."}},
      {"deflate.zip", {"zip", "-qr", "@", "."}},
      {"bzip2.zip", {"zip", "-qrZ", "bzip2", "@", "."}},
      {"a.lzh", {}},
      {"a.arj", {"arj", "a", "-r", "-y", "@", "*"}},
      {"a.cab", {"gcab", "-c", "@"}},
      {"a.tar", {"tar", "cf", "@", "."}},
      // Extracted, these give the TAR they hold, one file.
      {"a.tgz", {"tar", "czf", "@", "."}, false},
      {"a.tbz", {"tar", "cjf", "@", "."}, false},
      {"a.7z", {"7zz", "a", "-bd", "@", "."}},
      {"a.iso", {"genisoimage", "-quiet", "-J", "-R", "-o", "@", "."}},
      {"a.alz", {}},
      {"a.egg", {}},
      {"a.mim", {}},
      {"큰 자료.bin.gz", {}, false},
      {"큰 자료.bin.bz2", {}, false},
  };
  return archives;
}

}  // namespace

// Every format extracted onto a file system that fills up: by its data (256
// KB of room) and, for the archives of many entries, by its files (room for
// 40 files and folders, so that making the next file or folder is what
// fails). The run names the full disk once and fails, where the ZIP, LHA,
// ARJ, TAR and ISO extractions went on and said it again for every later
// entry, the ALZ and EGG extractions called each later entry damaged and a
// mail's attachments could not be made; the files that came out are the
// archive's files, whole, and no partial file is left. Testing and listing
// the archive on the full disk still pass.
TEST_F(ArctoolDiskFullTest, EachFormatSaysOnceThatTheDiskIsFullAndKeepsOnlyWholeFiles) {
  MOFRA_REQUIRE_TOOL("unshare");
  for (const TArchive& archive : Archives()) {
    if (!Make(archive)) {
      std::cout << "skipped " << archive.Name << ": no peer to make it\n";
      continue;
    }
    const int tested = TestKit::RunTool({ARCTOOL_PATH, "test", dir.file(archive.Name)}).exitCode;
    std::vector<std::string> fileSystems = {"256k"};
    if (archive.ManyEntries) fileSystems.push_back("8m,nr_inodes=40");
    for (const std::string& fileSystem : fileSystems) {
      SCOPED_TRACE(std::string(archive.Name) + " on " + fileSystem);
      const std::string copy = dir.file("came out/" + std::string(archive.Name) + " " + fileSystem);
      const std::optional<TestKit::ToolResult> run = ExtractOnto(archive.Name, fileSystem, copy);
      if (!run) {
        GTEST_SKIP() << "no small file system can be mounted here";
      }
      CheckRun(*run, EngineTest::Tree(copy), Expected(archive), tested);
    }
  }
}
