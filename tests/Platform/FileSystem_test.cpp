#include "Platform/FileSystem.h"
#include "Platform/MessagePump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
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
  // The test program does not change its mask, so the one read when first
  // asked is the one in force; reading it leaves it as it is.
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

// Folder times are set after the files made inside them; a folder whose
// path now leads elsewhere (moved away, a symlink in its place) is left, and
// so is what the symlink leads to.
TEST(FileTimes, FolderTimesAreSetLastAndOnlyOnTheFoldersRemembered) {
  TestKit::TempDir dir;
  for (const char* folder : {"kept/inner", "moved", "outside"}) fs::create_directories(dir.file(folder));
  const std::time_t outer = 1388574000, inner = 1420106400, moved = 1454378522;
  FolderTimes times;
  times.Remember(dir.file("kept"), outer);
  times.Remember(dir.file("kept/inner"), inner);
  times.Remember(dir.file("moved"), moved);
  times.Remember(dir.file("missing"), moved);
  TestKit::WriteFile(dir.file("kept/inner/late.txt"), "written after the folder was made");
  fs::rename(dir.file("moved"), dir.file("moved away"));
  fs::create_directory_symlink(dir.file("outside"), dir.file("moved"));
  struct stat before {};
  ASSERT_EQ(stat(dir.file("outside").c_str(), &before), 0);
  times.Apply();
  const auto modified = [&](const std::string& name) {
    struct stat status {};
    EXPECT_EQ(lstat(dir.file(name).c_str(), &status), 0) << name;
    return status.st_mtime;
  };
  EXPECT_EQ(modified("kept"), outer);
  EXPECT_EQ(modified("kept/inner"), inner);
  EXPECT_NE(modified("moved away"), moved);
  EXPECT_EQ(modified("outside"), before.st_mtime);
  EXPECT_FALSE(fs::exists(dir.file("missing")));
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

// Sets the time zone for one test and puts the old one back.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneForTest() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Every quarter of an hour of the days the clocks change (and of ordinary
// days around them) converts as mktime converts it: times the clocks skip and
// times they show twice included, in zones that move by an hour, by half an
// hour, or in the southern summer.
TEST(LocalTimes, ConvertAsMktimeAcrossChangesOfClock) {
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "America/Sao_Paulo", "Asia/Seoul"}) {
    const ZoneForTest setZone(zone);
    int compared = 0;
    for (int year : {1995, 2023})
      for (int month = 0; month < 12; ++month)
        for (int day = 1; day <= 28; day += 1)
          for (int minute = 0; minute < 24 * 60; minute += 15) {
            std::tm local{};
            local.tm_year = year - 1900;
            local.tm_mon = month;
            local.tm_mday = day;
            local.tm_hour = minute / 60;
            local.tm_min = minute % 60;
            local.tm_isdst = -1;
            std::tm copy = local;
            const std::time_t expected = std::mktime(&copy);
            ASSERT_EQ(LocalTimeToUnix(local), expected) << zone << " " << year << "-" << month + 1 << "-" << day << " "
                                                         << minute / 60 << ":" << minute % 60;
            ++compared;
          }
    EXPECT_GT(compared, 60000);
  }
  const ZoneForTest berlin("Europe/Berlin");
  EXPECT_EQ(LocalTimeOfDos(0x567A1BC0u), 1679794200);  // 2023-03-26 03:30 CEST, just after the change
  EXPECT_EQ(LocalTimeOfDos(0x567A0BC0u), 1679790600);  // 01:30 CET, just before it
}

// The temporary file of an output is made in its folder; a folder that is
// missing is made, one that is there is not looked at first.
TEST(PendingFileTest, MakesMissingFoldersAndTakesItsNameWithItsMode) {
  TestKit::TempDir dir;
  const std::string target = dir.file("a/b/c.txt");
  PendingFile file;
  ASSERT_TRUE(file.Open(target));
  ASSERT_TRUE(file.Write("data", 4));
  EXPECT_EQ(fs::path(file.TempPath()).parent_path(), fs::path(dir.file("a/b")));
  ASSERT_TRUE(file.Close(NewFileMode(0100750u << 16)));
  ASSERT_TRUE(file.Rename());
  EXPECT_EQ(TestKit::ReadFile(target), "data");
  EXPECT_EQ(ModeOf(target), 0750u & ~FileCreationMask());
  TestKit::WriteFile(dir.file("plain"), "x");
  EXPECT_FALSE(file.Open(dir.file("plain/under.txt")));  // a file where the folder should be
  EXPECT_TRUE(file.TempPath().empty());
}

// Folders nested deeper than the standard library's create_directories goes
// (a thousand missing levels) are made while the path fits the system's
// limit; a file in the way is no folder.
TEST(MakeFoldersTest, MakesEveryLevelOfADeepPath) {
  TestKit::TempDir dir;
  std::string deep = dir.path();
  for (int level = 0; level < 1200; ++level) deep += "/d";
  ASSERT_LT(deep.size(), size_t(PATH_MAX));
  EXPECT_TRUE(MakeFolders(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(MakeFolders(deep + "/"));  // already there
  TestKit::WriteFile(dir.file("plain"), "x");
  EXPECT_FALSE(MakeFolders(dir.file("plain/under")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("plain")), "x");
}

// A file whose mode is known is made with it, so that it is never open to
// more users while it is written than it will be; one whose mode is not yet
// known stays private to its owner until it is closed. Made in a folder held
// open, the file is named, renamed and removed in that folder even when its
// path leads elsewhere by then.
TEST(PendingFileTest, IsMadeWithItsModeInTheFolderHeldOpen) {
  TestKit::TempDir dir;
  fs::create_directories(dir.file("held"));
  fs::create_directories(dir.file("outside"));
  const int descriptor = ::open(dir.file("held").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  const auto folder = std::make_shared<const OpenFolder>(descriptor);
  PendingFile kept;
  ASSERT_TRUE(kept.Open(dir.file("held/a.txt"), 0640, folder));
  EXPECT_EQ(ModeOf(kept.TempPath()), 0640u & ~FileCreationMask());
  ASSERT_TRUE(kept.Write("kept", 4));
  PendingFile dropped;
  ASSERT_TRUE(dropped.Open(dir.file("held/b.txt"), 0600, folder));
  // The folder's path now leads outside.
  fs::rename(dir.file("held"), dir.file("moved"));
  fs::create_symlink(dir.file("outside"), dir.file("held"));
  ASSERT_TRUE(kept.Close(0640));
  ASSERT_TRUE(kept.Rename());
  dropped.Discard();
  EXPECT_EQ(TestKit::ReadFile(dir.file("moved/a.txt")), "kept");
  EXPECT_EQ(ModeOf(dir.file("moved/a.txt")), 0640u & ~FileCreationMask());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("moved")), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(dir.file("outside")));

  PendingFile unknown;
  ASSERT_TRUE(unknown.Open(dir.file("moved/c.txt")));
  EXPECT_EQ(ModeOf(unknown.TempPath()), 0600u & ~FileCreationMask());
  ASSERT_TRUE(unknown.Rename());
  EXPECT_EQ(ModeOf(dir.file("moved/c.txt")), 0666u & ~FileCreationMask());
}

TEST(Attributes, NewFileModeFollowsTheArchivesAttributes) {
  const uint32_t plain = 0666 & ~FileCreationMask();
  EXPECT_EQ(NewFileMode(kAttrArchive), plain | S_IWUSR);
  EXPECT_EQ(NewFileMode(kAttrReadOnly), plain & ~0222u);
  EXPECT_EQ(NewFileMode(0104755u << 16), 0755u & ~FileCreationMask());  // never setuid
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
