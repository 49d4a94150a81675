// arctool end to end over archives and images made by the peers from folders
// with permission bits of their own: every folder comes out with the bits the
// peer that made the archive gives it when it extracts it, so that a private
// folder stays private whatever the files inside it allow.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "../Engine/EngineTestArchives.h"
#include "PeerExtractions.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

using PeerExtractions::PeerArchive;

// Each folder below root and its permission bits.
std::map<std::string, mode_t> FolderModes(const std::string& root) {
  std::map<std::string, mode_t> modes;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      modes[fs::relative(entry.path(), root).string()] = status.st_mode & 07777;
  }
  return modes;
}

class ArctoolFolderModesTest : public ::testing::Test {
 protected:
  // Folders the owner alone may enter, one the group may read, one open to
  // everyone, an empty private one; the files inside are readable by all.
  void SetUp() override {
    const std::string in = dir.file("in");
    for (const char* name : {"비밀/메모.txt", "비밀/안쪽/깊은.txt", "그룹 폴더/a.txt", "공개/b.txt"})
      TestKit::WriteFile(in + "/" + name, std::string("data of ") + name);
    fs::create_directories(in + "/빈 비밀");
    for (const auto& [name, mode] : folders) ASSERT_EQ(::chmod((in + "/" + name).c_str(), mode), 0) << name;
  }
  const std::map<std::string, mode_t> folders{
      {"비밀", 0700}, {"비밀/안쪽", 0700}, {"그룹 폴더", 0750}, {"공개", 0755}, {"빈 비밀", 0700}};
  TestKit::TempDir dir;
};

TEST_F(ArctoolFolderModesTest, FoldersComeOutWithThePermissionBitsThePeersGiveThem) {
  const PeerArchive peers[] = {
      {"gnu.tar", {"tar", "--format=gnu", "-cf", "@", "."}, {"tar", "-xf"}},
      {"pax.tar", {"bsdtar", "--format=pax", "-cf", "@", "."}, {"bsdtar", "-xf"}},
      {"infozip.zip", {"zip", "-qr", "@", "."}, {"unzip", "-q"}},
      {"sevenzip.zip", {"7zz", "a", "-bd", "-tzip", "@", "."}, {"unzip", "-q"}},
      {"sevenzip.7z", {"7zz", "a", "-bd", "@", "."}, {"7zz", "x", "-bd", "-y"}},
      // Images: Rock Ridge entries give the folders' modes.
      {"xorriso.iso", {"xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", "@", "."}, {"bsdtar", "-xf"}},
      {"genisoimage.iso", {"genisoimage", "-quiet", "-J", "-R", "-input-charset", "utf-8", "-o", "@", "."},
       {"bsdtar", "-xf"}},
  };
  for (const PeerArchive& peer : peers) {
    if (!TestKit::HaveTool(peer.make[0]) || !TestKit::HaveTool(peer.extract[0])) continue;
    SCOPED_TRACE(peer.archive);
    const PeerExtractions::Extracted made = PeerExtractions::MakeAndExtract(peer, "TZ=UTC", "modes", dir);
    ASSERT_EQ(made.ours.exitCode, 0) << made.ours.output;
    const std::map<std::string, mode_t> judged = FolderModes(made.judge);
    ASSERT_EQ(judged.at("비밀"), 0700) << "the peer keeps folder modes";
    EXPECT_EQ(FolderModes(made.out), judged);
    for (const auto& [name, mode] : folders) EXPECT_EQ(FolderModes(made.out)[name], mode) << name;
  }
}

}  // namespace
