// How the writer collects sources and names them in both trees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Archive/ISOWriteLib/IsoWriterKit.h"
#include "Exe/Archive/ISOWriteLib/mbCDBC.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;
using TestKit::TempDir;
using TestKit::WriteFile;

const TFEntry* Child(const TDEntry* folder, const std::string& joliet) {
  return folder ? folder->FindChild(joliet) : nullptr;
}

TEST(ISOEntries, SourceFolderLiesUnderTheRootByItsLastName) {
  TempDir dir;
  WriteFile(dir.file("data/Photos/trip/beach.jpg"), "jpg");
  WriteFile(dir.file("data/Photos/cover.png"), "png");
  TMCDBurner burner;
  IsoWriterKit::AddSources(burner, {dir.file("data/Photos")});
  const TDEntry* photos = burner.FindDir("\\Photos");
  ASSERT_NE(photos, nullptr);
  EXPECT_EQ(photos->IsoName, "PHOTOS");
  EXPECT_EQ(photos->JolietName, "Photos");
  EXPECT_EQ(photos->Parent, burner.Root());
  EXPECT_NE(Child(burner.FindDir("\\Photos\\trip"), "beach.jpg"), nullptr);
  EXPECT_NE(Child(photos, "cover.png"), nullptr);
  EXPECT_EQ(burner.DirCount(), 2);
  EXPECT_EQ(burner.FileCount(), 4) << "two files and one entry per sub-folder";
  // Sub-folders come before files among a folder's children.
  EXPECT_NE(photos->Children.front()->Directory, nullptr);
}

TEST(ISOEntries, FoldersOfTheSameNameMergeAndTheFirstFileStays) {
  TempDir dir;
  WriteFile(dir.file("a/Photos/same.jpg"), "first");
  WriteFile(dir.file("a/Photos/sub/x.txt"), "ax");
  WriteFile(dir.file("b/Photos/same.jpg"), "second");
  WriteFile(dir.file("b/Photos/sub/x.txt"), "bx");
  WriteFile(dir.file("b/Photos/sub/y.txt"), "by");
  WriteFile(dir.file("b/Photos/other.jpg"), "other");
  TMCDBurner burner;
  IsoWriterKit::AddSources(burner, {dir.file("a/Photos"), dir.file("b/Photos")});
  EXPECT_EQ(burner.DirCount(), 2);
  const TDEntry* photos = burner.FindDir("\\Photos");
  EXPECT_EQ(Child(photos, "same.jpg")->SourcePath, dir.file("a/Photos/same.jpg"));
  EXPECT_EQ(Child(burner.FindDir("\\Photos\\sub"), "x.txt")->SourcePath, dir.file("a/Photos/sub/x.txt"));
  // A duplicate in a merged sub-folder does not end the walk.
  EXPECT_NE(Child(burner.FindDir("\\Photos\\sub"), "y.txt"), nullptr);
  EXPECT_NE(Child(photos, "other.jpg"), nullptr);
}

// Names are told apart by letter case as the local files are: neither is
// left out, and folders are not merged; the ISO tree gets distinct names.
// A "\" in a folder's name is part of the name, kept in the Joliet tree as
// it is in a file's name: the folder "x\y" is not the folder y in x, as a
// source of its own nor below one.
TEST(ISOEntries, AFolderNameHoldingABackslashIsOneName) {
  TempDir dir;
  WriteFile(dir.file("a/x\\y/f.txt"), "a source named x\\y");
  WriteFile(dir.file("b/x/y/f.txt"), "in y below x");
  WriteFile(dir.file("c/x/x\\y/g.txt"), "in x\\y below x");
  TMCDBurner burner;
  IsoWriterKit::AddSources(burner, {dir.file("a/x\\y"), dir.file("b/x"), dir.file("c/x")});
  const TFEntry* named = Child(burner.Root(), "x\\y");
  ASSERT_NE(named, nullptr);
  ASSERT_NE(named->Directory, nullptr);
  EXPECT_EQ(Child(named->Directory, "f.txt")->SourcePath, dir.file("a/x\\y/f.txt"));
  EXPECT_EQ(Child(burner.FindDir("\\x\\y"), "f.txt")->SourcePath, dir.file("b/x/y/f.txt"));
  const TFEntry* below = Child(burner.FindDir("\\x"), "x\\y");
  ASSERT_NE(below, nullptr);
  ASSERT_NE(below->Directory, nullptr);
  EXPECT_NE(Child(below->Directory, "g.txt"), nullptr);
  EXPECT_EQ(burner.DirCount(), 4);
  // No "\" among the ISO names either.
  EXPECT_EQ(named->IsoName, "X_Y");
  EXPECT_EQ(below->IsoName, "X_Y~1");
}

TEST(ISOEntries, NamesDifferingOnlyInCaseAreTwoEntries) {
  TempDir dir;
  WriteFile(dir.file("s/Notes.txt"), "upper");
  WriteFile(dir.file("s/notes.txt"), "lower");
  WriteFile(dir.file("s/Docs/one.txt"), "1");
  WriteFile(dir.file("s/docs/two.txt"), "2");
  TMCDBurner burner;
  IsoWriterKit::AddSources(burner, {dir.file("s")});
  const TDEntry* s = burner.FindDir("\\s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Child(s, "Notes.txt")->SourcePath, dir.file("s/Notes.txt"));
  EXPECT_EQ(Child(s, "notes.txt")->SourcePath, dir.file("s/notes.txt"));
  EXPECT_NE(Child(s, "Notes.txt")->IsoName, Child(s, "notes.txt")->IsoName);
  const TDEntry* upper = burner.FindDir("\\s\\Docs");
  const TDEntry* lower = burner.FindDir("\\s\\docs");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(upper->IsoName, lower->IsoName);
  EXPECT_NE(Child(upper, "one.txt"), nullptr);
  EXPECT_EQ(Child(upper, "two.txt"), nullptr);
  EXPECT_NE(Child(lower, "two.txt"), nullptr);
  EXPECT_EQ(burner.FindDir("\\S"), nullptr);
}

TEST(ISOEntries, ReplaceFileTakesTheLaterSource) {
  TempDir dir;
  WriteFile(dir.file("a/f.txt"), "first");
  WriteFile(dir.file("b/f.txt"), "second!");
  TMCDBurner burner;
  burner.ReplaceFile = true;
  burner.InsertFile("\\", dir.file("a/f.txt"), false);
  burner.InsertFile("\\", dir.file("b/f.txt"), false);
  ASSERT_EQ(burner.Root()->Children.size(), 1u);
  EXPECT_EQ(burner.Root()->Children[0]->SourcePath, dir.file("b/f.txt"));
  EXPECT_EQ(burner.Root()->Children[0]->IsoSize, 7);
}

TEST(ISOEntries, NamesInBothTrees) {
  TempDir dir;
  const std::string long103(99, 'n'), long104(100, 'n');
  struct Case {
    std::string source;
    std::string iso;     // "" = not in the image
    std::string joliet;
  } cases[] = {
      {"README", "README.", "README"},
      {"notes.txt", "NOTES.TXT", "notes.txt"},
      {"Some Long Name.text", "SOME_L~1.TEX", "Some Long Name.text"},
      {"Some Long Name.text2", "SOME_L~2.TEX", "Some Long Name.text2"},
      {"한글 문서.txt", "______~1.TXT", "한글 문서.txt"},
      {".profile", "PROFIL~1.", ".profile"},
      {long103 + ".txt", "NNNNNN~1.TXT", long103 + ".txt"},  // 103 characters
      {long104 + ".txt", "", ""},                              // 104
      {std::string(124, 'm') + ".txt", "", ""},                // 128
  };
  TMCDBurner burner;
  for (const Case& c : cases) {
    WriteFile(dir.file(c.source), "x");
    EXPECT_EQ(burner.InsertFile("\\", dir.file(c.source), false), 1) << c.source;
  }
  for (const Case& c : cases) {
    const TFEntry* entry = Child(burner.Root(), c.source);
    if (c.iso.empty()) {
      EXPECT_EQ(entry, nullptr) << c.source;
      continue;
    }
    ASSERT_NE(entry, nullptr) << c.source;
    EXPECT_EQ(entry->IsoName, c.iso) << c.source;
    EXPECT_EQ(entry->JolietName, c.joliet) << c.source;
  }
}

TEST(ISOEntries, ForcedFolderNamesAreThirteenByteTokens) {
  TMCDBurner burner;
  const TDEntry* folder = burner.ForceDir("\\my folder name is long");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->IsoName, "MY_FOLDER_NAM");
  EXPECT_EQ(folder->JolietName, "my folder name is long");
  const TDEntry* korean = burner.ForceDir("\\한글");
  EXPECT_EQ(korean->IsoName, "______");
  // A second folder cut to the same ISO name gets a distinct one.
  const TDEntry* twin = burner.ForceDir("\\my folder name is longer");
  EXPECT_EQ(twin->IsoName, "MY_FOLDER_N~1");
  // Parents are made on the way; a trailing "\" adds nothing more.
  EXPECT_NE(burner.ForceDir("\\a\\b\\"), nullptr);
  EXPECT_NE(burner.FindDir("\\a\\b"), nullptr);
  EXPECT_EQ(burner.DirCount(), 5);
  EXPECT_EQ(burner.ForceDir("\\.."), nullptr);
}

TEST(ISOEntries, InsertFileAnswers) {
  TempDir dir;
  WriteFile(dir.file("f.txt"), "x");
  TMCDBurner burner;
  std::vector<std::pair<std::string, int>> debug;
  burner.OnDebugMessage = [&](TMCDBurner&, const std::string& text, int level) {
    debug.emplace_back(text, level);
  };
  EXPECT_EQ(burner.InsertFile("\\", dir.file("f.txt"), false), 1);
  EXPECT_EQ(burner.InsertFile("\\", dir.file("f.txt"), false), 1) << "found, skipped";
  EXPECT_EQ(burner.InsertFile("\\", dir.file("missing.txt"), false), 255);
  EXPECT_EQ(burner.InsertFile("\\NOWHERE", dir.file("f.txt"), false), 0);
  EXPECT_EQ(debug, (std::vector<std::pair<std::string, int>>{{"INVALID DESTINATION PATH", 4}}));
  // With the source path kept, its last folder is made.
  burner.KeepLastFolderOnly = true;
  EXPECT_EQ(burner.InsertFile("", dir.file("f.txt"), true), 1);
  EXPECT_NE(Child(burner.FindDir("\\" + fs::path(dir.path()).filename().string()), "f.txt"), nullptr);
  EXPECT_EQ(burner.Root()->Children.size(), 2u);
}

TEST(ISOEntries, CapacitiesEndTheWalk) {
  TempDir dir;
  WriteFile(dir.file("s/a/1.txt"), "1");
  WriteFile(dir.file("s/b/2.txt"), "2");
  WriteFile(dir.file("s/c.txt"), "3");
  std::vector<std::string> debug;
  {
    TMCDBurner burner;
    burner.OnDebugMessage = [&](TMCDBurner&, const std::string& text, int) { debug.push_back(text); };
    burner.Clear(100, 3);  // the root, S and A
    burner.KeepLastFolderOnly = true;
    EXPECT_EQ(burner.InsertDir(burner.Root(), dir.file("s/"), "*.*", 63, true, true, false), 0);
    EXPECT_NE(burner.FindDir("\\s\\a"), nullptr);
    EXPECT_EQ(burner.FindDir("\\s\\b"), nullptr);
    EXPECT_EQ(Child(burner.FindDir("\\s"), "c.txt"), nullptr) << "the walk stops before the files";
    EXPECT_EQ(burner.LimitReached(), TMCDBurner::TLimit::Folders);
  }
  EXPECT_EQ(debug, std::vector<std::string>{">>> MAXIMUM DIRECTORIES CAN BE 3"});
  debug.clear();
  TMCDBurner burner;
  burner.OnDebugMessage = [&](TMCDBurner&, const std::string& text, int) { debug.push_back(text); };
  burner.Clear(3, 100);  // S, A and 1.txt
  burner.KeepLastFolderOnly = true;
  EXPECT_EQ(burner.InsertDir(burner.Root(), dir.file("s/"), "*.*", 63, true, true, false), 0);
  EXPECT_EQ(burner.FileCount(), 3);
  EXPECT_EQ(debug, std::vector<std::string>{">>> MAXIMUM FILES CAN BE 3"});
  EXPECT_EQ(burner.LimitReached(), TMCDBurner::TLimit::Files);
  EXPECT_EQ(burner.InsertFile("\\", dir.file("s/c.txt"), false), 0) << "a file past the limit is not held";
  burner.Clear(3, 100);
  EXPECT_EQ(burner.LimitReached(), std::nullopt);
}

TEST(ISOEntries, MaskEventsAndKindsOfSources) {
  TempDir dir;
  WriteFile(dir.file("s/keep.txt"), "k");
  WriteFile(dir.file("s/skip.bin"), "s");
  WriteFile(dir.file("s/veto.txt"), "v");
  WriteFile(dir.file("target.txt"), "t");
  fs::create_symlink(dir.file("target.txt"), dir.file("s/link.txt"));
  fs::create_directory_symlink(dir.file("s"), dir.file("s/loop"));
  WriteFile(dir.file("other/inner/far.txt"), "far");
  fs::create_directory_symlink(dir.file("other"), dir.file("s/across"));
  fs::create_directory_symlink("..", dir.file("other/inner/back"));
  ASSERT_EQ(::mkfifo(dir.file("s/pipe.txt").c_str(), 0600), 0);
  TMCDBurner burner;
  burner.OnAddFile = [](TMCDBurner&, const std::string& path, std::string& iso, std::string& joliet) {
    if (path.ends_with("veto.txt")) return false;
    if (joliet == "keep.txt") {
      joliet = "kept.txt";
      iso = "KEPT.TXT";
    }
    return true;
  };
  EXPECT_EQ(burner.InsertDir(burner.Root(), dir.file("s"), "*.txt", 63, true, false, false), 1);
  std::vector<std::string> names;
  for (const TFEntry* child : burner.Root()->Children) names.push_back(child->JolietName);
  // The symlinked file and the symlinked folder are taken, as they name
  // them; links back to a folder of the walk (loop, across/inner/back), the
  // pipe and the masked and vetoed files are not.
  EXPECT_EQ(names, (std::vector<std::string>{"across", "kept.txt", "link.txt"}));
  EXPECT_EQ(Child(burner.Root(), "link.txt")->IsoSize, 1);
  const TDEntry* inner = burner.FindDir("\\across\\inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Child(inner, "far.txt")->SourcePath, dir.file("s/across/inner/far.txt"));
  EXPECT_EQ(inner->Children.size(), 1u) << "no folder for the link back";
}

// Sources the mask takes that hold no data are refused, each with its
// reason: a FIFO or a socket as a special file, a link that leads nowhere or
// round in a loop as one that cannot be opened. What the mask leaves out is
// not named; a FIFO named alone is found and refused, a link that leads
// nowhere named alone is not found and refused.
TEST(ISOEntries, SourcesWithoutDataAreRefusedByName) {
  TempDir dir;
  WriteFile(dir.file("s/keep.txt"), "k");
  ASSERT_EQ(::mkfifo(dir.file("s/pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.file("s/pipe.bin").c_str(), 0600), 0);
  ASSERT_EQ(::mknod(dir.file("s/sock.txt").c_str(), S_IFSOCK | 0600, 0), 0);
  fs::create_symlink("nowhere", dir.file("s/dangling.txt"));
  fs::create_symlink("loop.txt", dir.file("s/loop.txt"));
  TMCDBurner burner;
  using enum TMCDBurner::TRefusal;
  std::vector<std::pair<std::string, TMCDBurner::TRefusal>> refused;
  burner.OnRefuse = [&](TMCDBurner&, const std::string& path, TMCDBurner::TRefusal reason) {
    refused.emplace_back(path, reason);
  };
  EXPECT_EQ(burner.InsertDir(burner.Root(), dir.file("s"), "*.txt", 63, true, false, false), 1);
  EXPECT_EQ(burner.InsertFile("\\", dir.file("s/pipe.bin"), false), 1);
  EXPECT_EQ(burner.InsertFile("\\", dir.file("s/dangling.txt"), false), 255);
  EXPECT_EQ(refused, (std::vector<std::pair<std::string, TMCDBurner::TRefusal>>{
                         {dir.file("s/dangling.txt"), CannotOpen},
                         {dir.file("s/loop.txt"), CannotOpen},
                         {dir.file("s/pipe.txt"), SpecialFile},
                         {dir.file("s/sock.txt"), SpecialFile},
                         {dir.file("s/pipe.bin"), SpecialFile},
                         {dir.file("s/dangling.txt"), CannotOpen}}));
  ASSERT_EQ(burner.Root()->Children.size(), 1u);
  EXPECT_EQ(burner.Root()->Children.front()->JolietName, "keep.txt");
}

TEST(ISOEntries, FilesOfFourGigabytesAreLeftOut) {
  TempDir dir;
  const std::string big = dir.file("big.bin");
  WriteFile(big, "");
  ASSERT_EQ(::truncate(big.c_str(), int64_t(1) << 32), 0);  // sparse
  TMCDBurner burner;
  std::vector<std::pair<std::string, TMCDBurner::TRefusal>> refused;
  burner.OnRefuse = [&](TMCDBurner&, const std::string& path, TMCDBurner::TRefusal reason) {
    refused.emplace_back(path, reason);
  };
  EXPECT_EQ(burner.InsertFile("\\", big, false), 1);
  EXPECT_TRUE(burner.Root()->Children.empty());
  EXPECT_EQ(refused, (std::vector<std::pair<std::string, TMCDBurner::TRefusal>>{{big, TMCDBurner::TRefusal::TooLarge}}));
}

// Every source left out is told with its reason: a folder once, with
// nothing below it added; the walk goes on past it.
TEST(ISOEntries, WhatTheImageCannotHoldIsRefusedByName) {
  TempDir dir;
  const std::string tooLong(104, 'x'), tooLongFile = std::string(100, 'y') + ".txt";
  WriteFile(dir.file("a/s/" + tooLong + "/below.txt"), "below");
  WriteFile(dir.file("a/s/" + tooLongFile), "file");
  WriteFile(dir.file("a/s/same.txt"), "first");
  WriteFile(dir.file("a/s/sub.d"), "a file");
  WriteFile(dir.file("b/s/same.txt"), "second");
  WriteFile(dir.file("b/s/sub.d/in.txt"), "in a folder named as a file");
  WriteFile(dir.file("b/s/z.txt"), "after the refusals");
  WriteFile(dir.file(tooLong + "/top.txt"), "top");
  TMCDBurner burner;
  using enum TMCDBurner::TRefusal;
  std::vector<std::pair<std::string, TMCDBurner::TRefusal>> refused;
  burner.OnRefuse = [&](TMCDBurner&, const std::string& path, TMCDBurner::TRefusal reason) {
    refused.emplace_back(path, reason);
  };
  IsoWriterKit::AddSources(burner, {dir.file("a/s"), dir.file("b/s"), dir.file(tooLong)});
  EXPECT_EQ(refused, (std::vector<std::pair<std::string, TMCDBurner::TRefusal>>{
                         {dir.file("a/s/" + tooLong), NameTooLong},
                         {dir.file("a/s/" + tooLongFile), NameTooLong},
                         {dir.file("b/s/sub.d"), NameTaken},
                         {dir.file("b/s/same.txt"), NameTaken},
                         {dir.file(tooLong), NameTooLong}}));
  const TDEntry* s = burner.FindDir("\\s");
  ASSERT_NE(s, nullptr);
  std::vector<std::string> names;
  for (const TFEntry* child : s->Children) names.push_back(child->JolietName);
  EXPECT_EQ(names, (std::vector<std::string>{"same.txt", "sub.d", "z.txt"}));
  EXPECT_EQ(Child(s, "same.txt")->SourcePath, dir.file("a/s/same.txt"));
  EXPECT_EQ(burner.DirCount(), 1);
}

}  // namespace
