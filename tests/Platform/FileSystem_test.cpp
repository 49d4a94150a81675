#include "Platform/FileSystem.h"
#include "Platform/MessagePump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <string>

#include "TestKit/TestKit.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(FileCreationMask, IsTheProcessMaskAndReadingItChangesNothing) {
  // The test program does not change its mask, so the one read at start-up
  // is the one in force; reading it leaves it as it is.
  const mode_t now = ::umask(022);
  ::umask(now);
  EXPECT_EQ(Platform::FileCreationMask(), static_cast<uint32_t>(now));
  const uint32_t again = Platform::FileCreationMask();
  const mode_t after = ::umask(now);
  EXPECT_EQ(after, now);
  EXPECT_EQ(again, static_cast<uint32_t>(now));
}

TEST(TickCount, FollowsTheClockOrAReplacement) {
  const uint32_t first = TickCount();

  uint32_t fake = 0xFFFFFFF0u;
  SetTickSource([&fake] { return fake; });
  EXPECT_EQ(TickCount(), 0xFFFFFFF0u);
  fake += 0x20;  // wraps like the system tick
  EXPECT_EQ(TickCount(), 0x10u);
  SetTickSource({});
  const uint32_t restored = TickCount();
  EXPECT_NE(restored, 0x10u);
  EXPECT_LT(static_cast<uint32_t>(restored - first), 60u * 60u * 1000u);  // the real clock again
}

TEST(FileTimes, SetByNameWithoutFollowingALink) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("target"), "x");
  fs::create_symlink(dir.file("target"), dir.file("link"));
  struct stat before {};
  ASSERT_EQ(stat(dir.file("target").c_str(), &before), 0);

  const std::time_t modified = 946684800;  // 2000-01-01
  const std::time_t accessed = 978307200;  // 2001-01-01
  ASSERT_TRUE(SetFileTimeByName(dir.file("link"), modified, accessed));
  struct stat link {}, target {};
  ASSERT_EQ(lstat(dir.file("link").c_str(), &link), 0);
  ASSERT_EQ(stat(dir.file("target").c_str(), &target), 0);
  EXPECT_EQ(link.st_mtime, modified);
  EXPECT_EQ(link.st_atime, accessed);
  EXPECT_EQ(target.st_mtime, before.st_mtime);

  ASSERT_TRUE(SetFileTimeByName(dir.file("target"), modified));
  ASSERT_EQ(stat(dir.file("target").c_str(), &target), 0);
  EXPECT_EQ(target.st_mtime, modified);
  EXPECT_EQ(target.st_atime, modified);

  EXPECT_FALSE(SetFileTimeByName(dir.file("missing"), modified));
}

TEST(Attributes, MapLocalFiles) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("plain.txt"), "x");
  TestKit::WriteFile(dir.file(".hidden"), "x");
  TestKit::WriteFile(dir.file("locked.txt"), "x");
  ASSERT_EQ(chmod(dir.file("locked.txt").c_str(), 0444), 0);
  fs::create_directory(dir.file("folder"));
  fs::create_directory(dir.file(".config"));
  fs::create_symlink(dir.file("folder"), dir.file("link"));

  struct Case {
    const char* name;
    uint32_t attributes;
  };
  for (const Case& c : {Case{"plain.txt", kAttrArchive}, Case{".hidden", kAttrArchive | kAttrHidden},
                        Case{"locked.txt", kAttrArchive | kAttrReadOnly}, Case{"folder", kAttrDirectory},
                        Case{"folder/", kAttrDirectory}, Case{".config", kAttrDirectory | kAttrHidden},
                        Case{"link", kAttrSymlink}})
    EXPECT_EQ(AttributesOf(dir.file(c.name)), c.attributes) << c.name;
  EXPECT_EQ(AttributesOf(dir.file("missing")), kInvalidAttributes);
}

TEST(Attributes, ApplyReadOnlyBit) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("f"), "x");
  ASSERT_EQ(chmod(dir.file("f").c_str(), 06775), 0);
  ASSERT_TRUE(ApplyAttributes(dir.file("f"), kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(ModeOf(dir.file("f")), 0555u);  // every write bit gone, no setuid/setgid
  EXPECT_EQ(AttributesOf(dir.file("f")) & kAttrReadOnly, kAttrReadOnly);
  ASSERT_TRUE(ApplyAttributes(dir.file("f"), kAttrArchive));
  EXPECT_EQ(ModeOf(dir.file("f")), 0755u);
  EXPECT_FALSE(ApplyAttributes(dir.file("missing"), 0));
}

TEST(Attributes, FoldersStayWritable) {
  TestKit::TempDir dir;
  fs::create_directory(dir.file("folder"));
  ASSERT_EQ(chmod(dir.file("folder").c_str(), 0555), 0);
  ASSERT_TRUE(ApplyAttributes(dir.file("folder"), kAttrDirectory | kAttrReadOnly));
  EXPECT_EQ(ModeOf(dir.file("folder")), 0755u);  // files extracted later still go in
  TestKit::WriteFile(dir.file("folder/later.txt"), "x");
}

TEST(Attributes, ApplyUnixModeMasksSpecialBitsAndSkipsLinks) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("f"), "x");
  for (uint32_t stored : {0100644u, 04755u, 02750u, 01777u, 0600u}) {
    ASSERT_TRUE(ApplyUnixMode(dir.file("f"), stored)) << std::oct << stored;
    EXPECT_EQ(ModeOf(dir.file("f")), stored & 0777 & ~FileCreationMask()) << std::oct << stored;
  }
  // Applying a mode to a link leaves the file it points to alone.
  TestKit::TempDir outside;
  TestKit::WriteFile(outside.file("target"), "x");
  ASSERT_EQ(chmod(outside.file("target").c_str(), 0644), 0);
  fs::create_symlink(outside.file("target"), dir.file("link"));
  EXPECT_TRUE(ApplyUnixMode(dir.file("link"), 0777));
  EXPECT_TRUE(ApplyAttributes(dir.file("link"), kAttrReadOnly));
  EXPECT_EQ(ModeOf(outside.file("target")), 0644u);
  EXPECT_FALSE(ApplyUnixMode(dir.file("missing"), 0644));
}

TEST(MessagePump, DoesNothingWithoutAnApplication) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "an application object exists in this process";
  ProcessMessages();  // must simply return
}

TEST(MessagePump, DeliversPendingEvents) {
  int argc = 1;
  char name[] = "platform_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  bool delivered = false;
  QTimer::singleShot(0, &app, [&delivered] { delivered = true; });
  ProcessMessages();
  EXPECT_TRUE(delivered);
}

}  // namespace

TEST(WriteFullyTest, WritesEverythingOrReportsTheError) {
  TestKit::TempDir dir;
  const std::string path = dir.file("out.bin");
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(Platform::WriteFully(fd, data.data(), data.size()));
  ::close(fd);
  EXPECT_EQ(TestKit::ReadFile(path), data);
  const int readOnly = ::open(path.c_str(), O_RDONLY);
  EXPECT_FALSE(Platform::WriteFully(readOnly, "x", 1));
  EXPECT_EQ(errno, EBADF);
  ::close(readOnly);
}
