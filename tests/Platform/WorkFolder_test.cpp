/*
 * Checks on the real file system how a process's private scratch folder is made, made again,
 * replaced and removed, and how a recursive delete treats links, permissions and missing paths.
 * The work folder tests share state that outlives a test: the folder is remembered for the whole
 * process, and TMPDIR belongs to its environment. Each of them therefore first points TMPDIR at a
 * place of its own, then calls RemoveWorkFolder, and only then asks for WorkFolderPath. The
 * RemoveTree tests build small trees and need no such setup.
 */
#include "Platform/WorkFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestKit/TestKit.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

// Uses lstat so that a link counts as present even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Points TMPDIR somewhere fresh while a test runs.
class TmpDirGuard {
 public:
  explicit TmpDirGuard(const std::string& dir) {
    // The value is copied before setenv, which may invalidate the pointer from getenv. hadOld_
    // tells an unset TMPDIR from an empty one, so the destructor can restore either.
    if (const char* old = std::getenv("TMPDIR")) old_ = old, hadOld_ = true;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDirGuard() {
    if (hadOld_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(WorkFolder, IsMadeOnFirstUsePrivateAndRemoved) {
  TestKit::TempDir tmp;
  TmpDirGuard guard(tmp.path() + "/");
  RemoveWorkFolder();  // start from nothing, whatever ran before
  EXPECT_FALSE(WorkFolderExists());

  const std::string path = WorkFolderPath();
  EXPECT_TRUE(WorkFolderExists());
  EXPECT_EQ(WorkFolderPath(), path);  // one per process
  ASSERT_EQ(path.back(), '/');
  // The path ends in "/", so the first parent_path only drops that slash: "/t/MFab/" becomes
  // "/t/MFab", whose parent is "/t".
  const fs::path folder = fs::path(path).parent_path();
  EXPECT_EQ(folder.parent_path(), fs::path(tmp.path()));
  const std::string name = folder.filename().string();
  EXPECT_EQ(name.substr(0, 2), "MF");
  EXPECT_GT(name.size(), 2u);

  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so the mode
  // must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  TestKit::WriteFile(path + "sub/file.txt", "data");
  RemoveWorkFolder();
  EXPECT_FALSE(WorkFolderExists());
  EXPECT_FALSE(Exists(folder.string()));
}

TEST(WorkFolder, IsMadeAgainAtTheSamePathAfterDeletion) {
  TestKit::TempDir tmp;
  TmpDirGuard guard(tmp.path() + "/");
  RemoveWorkFolder();
  const std::string path = WorkFolderPath();
  // Deletes the folder without going through RemoveWorkFolder, so the next WorkFolderPath has to
  // notice the loss itself.
  ASSERT_TRUE(RemoveTree(path));
  ASSERT_FALSE(Exists(path));

  EXPECT_EQ(WorkFolderPath(), path);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  RemoveWorkFolder();
}

// Someone who finds the deleted folder's name plants a link or a folder of
// their own there: the work folder moves to a fresh private folder instead.
TEST(WorkFolder, RefusesWhatWasPlantedInItsPlace) {
  TestKit::TempDir tmp, elsewhere;
  TmpDirGuard guard(tmp.path() + "/");
  for (const bool plantLink : {true, false}) {
    SCOPED_TRACE(plantLink ? "symlink" : "open folder");
    RemoveWorkFolder();
    const std::string path = WorkFolderPath();
    // Without the trailing "/", the name can be given to a link as well as to a folder.
    const std::string folder = path.substr(0, path.size() - 1);
    ASSERT_TRUE(RemoveTree(folder));
    if (plantLink) {
      fs::create_symlink(elsewhere.path(), folder);
    } else {
      ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
      // The umask cuts down the mode given to mkdir, for example 0777 to 0755 under umask 022;
      // chmod sets it in full.
      ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }

    const std::string fresh = WorkFolderPath();
    EXPECT_NE(fresh, path);
    struct stat st {};
    ASSERT_EQ(lstat(fresh.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    RemoveWorkFolder();
    EXPECT_TRUE(Exists(folder)) << "what was planted is not ours to remove";
    EXPECT_TRUE(fs::exists(elsewhere.path()));
    // Removes the link itself, not its target, or the empty planted folder.
    fs::remove(folder);
  }
}

TEST(WorkFolder, ReportsWhenItCannotBeMade) {
  TestKit::TempDir tmp;
  TmpDirGuard guard(tmp.path() + "/missing/folder");
  RemoveWorkFolder();
  try {
    WorkFolderPath();
    ADD_FAILURE() << "a work folder was made under a missing folder";
  } catch (const std::runtime_error& error) {
    // The user is told in the program's language which folder failed.
    EXPECT_EQ(std::string(error.what()), "<" + tmp.path() + "/missing/folder> 폴더에 작업 폴더를 만들 수 없습니다.");
  }
  // A failed attempt must not leave a work folder on record.
  EXPECT_FALSE(WorkFolderExists());
}

TEST(RemoveTree, NeverFollowsSymlinks) {
  TestKit::TempDir outside, tree;
  TestKit::WriteFile(outside.file("keep/inner.txt"), "keep");
  TestKit::WriteFile(tree.file("victim/own.txt"), "gone");
  fs::create_symlink(outside.file("keep"), tree.file("victim/dir-link"));
  fs::create_symlink(outside.file("keep/inner.txt"), tree.file("victim/file-link"));
  // A delete that tested entries through their links would take this one for missing, leave it,
  // and then fail to remove the folder holding it.
  fs::create_symlink(tree.file("victim/nothing"), tree.file("victim/dangling"));

  EXPECT_TRUE(RemoveTree(tree.file("victim")));
  EXPECT_FALSE(Exists(tree.file("victim")));
  EXPECT_EQ(TestKit::ReadFile(outside.file("keep/inner.txt")), "keep");
}

TEST(RemoveTree, RemovesALinkGivenDirectlyNotItsTarget) {
  TestKit::TempDir outside, tree;
  TestKit::WriteFile(outside.file("keep/inner.txt"), "keep");
  fs::create_symlink(outside.file("keep"), tree.file("link"));
  // A trailing "/" must not make it follow the link either.
  EXPECT_TRUE(RemoveTree(tree.file("link") + "/"));
  EXPECT_FALSE(Exists(tree.file("link")));
  EXPECT_EQ(TestKit::ReadFile(outside.file("keep/inner.txt")), "keep");
}

TEST(RemoveTree, RemovesReadOnlyFilesAndFolders) {
  TestKit::TempDir tree;
  TestKit::WriteFile(tree.file("top/locked/deeper/file.txt"), "x");
  TestKit::WriteFile(tree.file("top/readonly.txt"), "x");
  // Permissions are taken away from the inside out: once "locked" has mode 0, an ordinary user
  // can't reach "deeper" through it.
  ASSERT_EQ(chmod(tree.file("top/readonly.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod(tree.file("top/locked/deeper/file.txt").c_str(), 0), 0);
  ASSERT_EQ(chmod(tree.file("top/locked/deeper").c_str(), 0500), 0);
  ASSERT_EQ(chmod(tree.file("top/locked").c_str(), 0), 0);  // not even readable
  // Removing an entry needs write and search permission on its folder, so for an ordinary user
  // RemoveTree must first regain access to "top", "locked" and "deeper".
  ASSERT_EQ(chmod(tree.file("top").c_str(), 0555), 0);

  EXPECT_TRUE(RemoveTree(tree.file("top")));
  EXPECT_FALSE(Exists(tree.file("top")));
}

TEST(RemoveTree, SingleFilesAndMissingPaths) {
  TestKit::TempDir tree;
  TestKit::WriteFile(tree.file("file.txt"), "x");
  EXPECT_TRUE(RemoveTree(tree.file("file.txt")));
  EXPECT_FALSE(Exists(tree.file("file.txt")));
  // A missing path counts as success, since nothing is left to remove, but an empty path is
  // refused.
  EXPECT_TRUE(RemoveTree(tree.file("never-there")));
  EXPECT_FALSE(RemoveTree(""));
}

TEST(RemoveTree, ReportsWhatCannotBeRemoved) {
  // Root is not bound by permission bits and could remove the folder anyway, so this runs as an
  // ordinary user.
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser([] {
    TestKit::TempDir tree;
    TestKit::WriteFile(tree.file("parent/child.txt"), "x");
    // The parent of the tree is read-only: the tree's own folder cannot go.
    ASSERT_EQ(chmod(tree.path().c_str(), 0500), 0);
    EXPECT_FALSE(RemoveTree(tree.file("parent")));
    // Gives back write permission so that the folder's contents can be cleaned up.
    chmod(tree.path().c_str(), 0700);
  }));
}

}  // namespace
