#include "Exe/Archive/Engine/dozGbls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Exe/Archive/Engine/dozStreams.h"
#include "TestKit/TestKit.h"

using namespace std::string_literals;

namespace {

// ---- masks ------------------------------------------------------------------

struct MaskCase {
  const char* mask;
  const char* name;
  bool matches;
};

TEST(Masks, MatchTable) {
  const MaskCase cases[] = {
      {"*.txt", "a.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.*", "README", true},
      {"*.", "README", true},
      {"*.", "a.b", false},
      {"a?.txt", "a.txt", false},
      {"a?", "a", true},  // "a" is matched as "a."
      {"a[!b].x", "a.x", false},
      {"a[!b].x", "ac.x", true},
      {"a[!b].x", "ab.x", false},
      {"[a-c]x.txt", "Bx.txt", true},
      {"[a-c]x.txt", "dx.txt", false},
      {"readme", "README", true},
      {"a.", "a", true},
      {"*", "", true},
      {"*?", "", true},  // "*?" is the same as "*"
      {"*a*b*c", "xxaYYbZZc", true},
      {"*a*b*c", "xxaYYcZZb", false},
      {"*ab", "aab", true},  // needs a step back after the first "a"
      {"*ab.x", "aab.x", true},
      {"*.tar.gz", "x.tar.tar.gz", true},
      {"?", "", true},  // the empty name is matched as "."
      {"??", "a", true},
      {"???", "a", false},
      {"한*", "한글.txt", true},  // one UTF-8 sequence is one character
      {"?글.txt", "한글.txt", true},
      {"??.txt", "한글.txt", true},
      {"?.txt", "한글.txt", false},
      {"*글*", "한글.txt", true},
      {"*글*", "한국.txt", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << "mask " << c.mask << " name " << c.name;
}

TEST(Masks, EmptyMaskMatchesEverything) {
  EXPECT_TRUE(MatchesMask("anything.at.all", ""));
  EXPECT_TRUE(MatchesMask("", ""));
}

struct BadMask {
  std::string mask;
  int position;
};

TEST(Masks, InvalidMasksNameThePosition) {
  const BadMask cases[] = {{"[-a]x", 2}, {"[]x", 2}, {"ab[cd", 5}, {"[!]", 3}};
  for (const auto& c : cases) {
    try {
      TInternalMask compiled(c.mask);
      ADD_FAILURE() << c.mask << " compiled";
    } catch (const EMaskException& error) {
      EXPECT_EQ(error.what(), "'" + c.mask + "' is an invalid mask at (" +
                                  std::to_string(c.position) + ")");
    }
  }
}

TEST(Masks, AtMostThirtyStarGroups) {
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "*a";
  EXPECT_NO_THROW(TInternalMask{thirty});
  EXPECT_TRUE(MatchesMask("." + std::string(40, 'a'), thirty));
  // A mask that cannot match must still give up quickly, not try every way.
  EXPECT_FALSE(MatchesMask(std::string(200, 'a'), thirty + "b"));
  EXPECT_THROW(TInternalMask{thirty + "*a"}, EMaskException);
}

TEST(Masks, PathMasks) {
  EXPECT_EQ(MatchPathMask("a/b/", "a/b/", false), "a/b/");
  // The mask's "*" also takes b and leaves b/ unscanned.
  EXPECT_EQ(MatchPathMask("a/b/", "*/b/", false), "");
  EXPECT_EQ(MatchPathMask("a/x/", "a/b/", true), "a/");
  EXPECT_EQ(MatchPathMask("a/x/", "a/b/", false), "");
  EXPECT_EQ(MatchPathMask("a/", "a/b/", true), "");

  std::string matched;
  EXPECT_TRUE(MatchDirMask("/docs/", "docs", matched, false));
  EXPECT_EQ(matched, "docs/");
  EXPECT_TRUE(MatchDirMask("docs\\sub\\", "docs/s*/", matched, false));
  EXPECT_EQ(matched, "docs/sub/");
  EXPECT_FALSE(MatchDirMask("other/", "docs/", matched, false));
  EXPECT_FALSE(MatchDirMask("docs/", "Docs/", matched, false, TLetterCase::Counts));
}

// A line that writes its names out, as the program writes a selection of
// entries, tells "A" from "a", also when it takes a folder whole; a line
// with wildcards does not.
TEST(Masks, LinesThatWriteNamesOutCountLetterCase) {
  for (const char* line : {"A.txt", "Docs/A.txt", "Docs\\a[*].txt", "Docs/*.*", "Docs\\*", "Docs/", "[[]x]/*.*"})
    EXPECT_EQ(LetterCaseOfLine(line), TLetterCase::Counts) << line;
  for (const char* line : {"*.TXT", "Docs/*.txt", "D?cs/*.*", "a?.txt", "[Aa].txt", "[!a].txt", "[a-c].txt", "a[.txt"})
    EXPECT_EQ(LetterCaseOfLine(line), TLetterCase::Ignored) << line;
}


// Which stored entries a line names: a file line takes that file alone (never
// its folder, nor a file of the same name in a folder elsewhere), a line
// naming a whole folder takes the folder and everything below it; letter
// case counts, as entries of both cases are two files here.
TEST(Masks, LinesNameStoredEntries) {
  struct Case {
    std::string line;
    std::string entry;  // folders end in a separator
    bool named;
  };
  const Case cases[] = {
      {"src/small.txt", "src/small.txt", true},
      {"src\\small.txt", "src\\small.txt", true},
      // Letter case counts: README and readme are two entries.
      {"src\\small.txt", "SRC\\Small.TXT", false},
      {"src/*.TXT", "src/a.txt", false},
      {"src/[A-C].txt", "src/B.txt", true},
      {"src/[a-c].txt", "src/B.txt", false},
      {"Small.txt", "src/small.txt", false},
      {"src/small.txt", "src/", false},
      {"src/small.txt", "lib/src/small.txt", false},
      {"src/small.txt", "src/sub/small.txt", false},
      {"src/*.txt", "src/a.txt", true},
      {"src/*.txt", "src/a.doc", false},
      {"src/*.txt", "src/", false},
      {"src/*.txt", "src/sub/", false},
      {"src/*.txt", "src/sub/b.txt", false},
      {"src/*.*", "src/", true},
      {"src/*.*", "src/noext", true},
      {"src/*.*", "src/sub/", true},
      {"src/*.*", "src/sub/deeper/b.txt", true},
      {"src/*.*", "lib/src/a.txt", false},
      {"src/*.*", "srcold/a.txt", false},
      {"src/*.*", "top.txt", false},
      {"src\\*", "src\\sub\\b.txt", true},
      {"src/", "src/sub/", true},
      {"/src/", "src/a.txt", true},
      {"src/sub/", "src/", false},
      {"src/sub/", "src/a.txt", false},
      {"한글 폴더/문서.txt", "한글 폴더/문서.txt", true},
      {"한글 폴더/*.*", "한글 폴더/빈 폴더/", true},
      {"한글 폴더/문서.txt", "한글 폴더/", false},
      // Masks in the folder part: each folder of the line names one folder
      // from the root; a folder's own name stands for itself too.
      {"many/d1*/*", "many/d10/f1.txt", true},
      {"many/d1*/*", "many/d19/", true},
      {"many/d1*/*", "many/d00/f1.txt", false},
      {"many/d1*/*", "other/d10/f1.txt", false},
      {"*/noext", "src/noext", true},
      {"*/noext", "src/sub/noext", false},
      {"*/noext", "noext", false},
      {"*/*/b.txt", "src/sub/b.txt", true},
      {"*/*.*", "src/sub/deeper/b.txt", true},
      {"D*/a.txt", "d1/a.txt", false},
      {"한*/*.txt", "한글 폴더/문서.txt", true},
      {"한*/*.txt", "한글 폴더/하위/문서.txt", false},
      {"d*/a.txt", "d*/a.txt", true},
      {"d[*]/a.txt", "d*/a.txt", true},
      {"d[*]/a.txt", "dx/a.txt", false},
      {"[[]x]/a.txt", "[x]/a.txt", true},
      {"[[]x]/a.txt", "x/a.txt", false},
      {"[x/a.txt", "[x/a.txt", true},
      // A line without a folder: files by name in every folder.
      {"small.txt", "small.txt", true},
      {"small.txt", "src/sub/small.txt", true},
      {"*.txt", "src/sub/b.txt", true},
      {"*.txt", "src/", false},
      {"*.*", "src/sub/", true},
      {"*", "src/sub/b.txt", true},
      // A name without a dot is matched as if it ended with one, in the
      // line's folders as in its name; blanks around the folder part go.
      {"src/noext.", "src/noext", true},
      {"noext.", "src/noext", true},
      {"src./a.txt", "src/a.txt", true},
      {"src/noext", "src/noext.", false},
      {"  src/a.txt", "src/a.txt", true},
  };
  for (const Case& c : cases) {
    const bool folder = IsDirDelim(c.entry.back());
    EXPECT_EQ(TFileSpecMatcher({c.line}).NamesStoredEntry(c.entry, folder), c.named) << c.line << " | " << c.entry;
  }
}

// A list of thousands of names beside masks names what its lines name one
// by one; a mask that cannot be compiled is reported where the walk of the
// lines in their order reaches it.
TEST(Masks, AListOfManyNamesNamesWhatEachLineNames) {
  std::vector<std::string> lines = {"src/*.doc", "Small.txt", "lib/"};
  for (int i = 0; i < 5000; ++i) lines.push_back("d" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".txt");
  const TFileSpecMatcher list(lines);
  EXPECT_TRUE(list.NamesStoredEntry("d7/file4907.txt", false));
  EXPECT_FALSE(list.NamesStoredEntry("d8/file4907.txt", false));
  EXPECT_FALSE(list.NamesStoredEntry("D7/file4907.txt", false));
  EXPECT_FALSE(list.NamesStoredEntry("d7/file4907.txt/", true));
  EXPECT_TRUE(list.NamesStoredEntry("x/Small.txt", false));
  EXPECT_TRUE(list.NamesStoredEntry("src/a.doc", false));
  EXPECT_TRUE(list.NamesStoredEntry("lib/sub/", true));
  EXPECT_FALSE(list.NamesStoredEntry("src/a.txt", false));

  // Which lines take an entry: the same name given twice, by its path and
  // by a mask, each counts.
  const TFileSpecMatcher named({"src/*.doc", "Small.txt", "lib/", "x/Small.txt", "Small.txt", "*.txt"});
  const auto linesNaming = [&](const std::string& entry, bool folder) {
    std::vector<size_t> lines = named.LinesNamingStoredEntry(entry, folder);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(linesNaming("x/Small.txt", false), (std::vector<size_t>{1, 3, 4, 5}));
  EXPECT_EQ(linesNaming("y/Small.txt", false), (std::vector<size_t>{1, 4, 5}));
  EXPECT_EQ(linesNaming("src/a.doc", false), (std::vector<size_t>{0}));
  EXPECT_EQ(linesNaming("lib/sub/", true), (std::vector<size_t>{2}));
  EXPECT_EQ(linesNaming("Small.txt/", true), (std::vector<size_t>{}));

  const TFileSpecMatcher withError({"a.txt", "b[.txt"});
  EXPECT_TRUE(withError.NamesStoredEntry("a.txt", false));
  EXPECT_THROW(withError.NamesStoredEntry("c.txt", false), EMaskException);
}
// ---- paths and names --------------------------------------------------------

TEST(Paths, SlashesAndJoins) {
  EXPECT_EQ(AppendSlash(""), "");
  EXPECT_EQ(AppendSlash("a"), "a/");
  EXPECT_EQ(AppendSlash("a/"), "a/");
  EXPECT_EQ(RemoveSlash("a/"), "a");
  EXPECT_EQ(RemoveSlash("a"), "a");
  EXPECT_EQ(AppendPath("", "n"), "");
  EXPECT_EQ(AppendPath("d", "n"), "d/n");
  EXPECT_EQ(AppendPath("d/", "n"), "d/n");
  EXPECT_EQ(StripLeadingSlash("/a"), "a/");
  EXPECT_EQ(StripLeadingSlash("/"), "/");
  EXPECT_EQ(ToForwardSlashes("a\\b\\c"), "a/b/c");
  EXPECT_EQ(ToBackslashes("a/b/c"), "a\\b\\c");
}

TEST(Paths, NormalizeSeparators) {
  EXPECT_EQ(NormalizeSeparators(" a\\b\xFF" "c"), "a/b/c");
  EXPECT_EQ(NormalizeSeparators("\t x/y \r\n"), "x/y");
  EXPECT_EQ(NormalizeSeparators("한\\글"), "한/글");  // UTF-8 bytes are left alone
  EXPECT_EQ(NormalizeSeparators("   "), "");
}

TEST(Paths, CleanPath) {
  EXPECT_EQ(CleanPath("a. /b../"), "a/b/");
  EXPECT_EQ(CleanPath("a//b"), "a/b/");
  EXPECT_EQ(CleanPath("..\\x"), "x/");
  EXPECT_EQ(CleanPath(""), "");
}

// Stored names never climb out of the folder a reader extracts to, and keep
// every other part as it is spelled.
TEST(Paths, ConfinedArchivePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"..\\x", "x"},
      {"..\\..\\a\\b.txt", "a\\b.txt"},
      {"\\home\\u\\x", "home\\u\\x"},
      {"a\\..\\b", "b"},
      {"a\\b\\..\\..\\..\\c", "c"},
      {".\\a\\.\\\\b\\", "a\\b\\"},
      {"..\\", ""},
      {"\\", ""},
      {"...\\x..y\\. z", "...\\x..y\\. z"},
      {"한글\\..\\폴더\\", "폴더\\"},
      {"", ""},
  };
  for (const auto& [path, confined] : cases) EXPECT_EQ(ConfinedArchivePath(path), confined) << path;
}

// "./" in front of stored names goes, short of the whole name: "./" alone is
// the folder the archive holds, and a name such as ".hidden" stays.
TEST(Paths, LeadingCurrentFolderLength) {
  const std::pair<std::string, size_t> cases[] = {
      {".\\a.txt", 2},  {".\\.\\sub\\b", 4}, {".\\", 0},       {".\\.\\", 2},  {".", 0},
      {".hidden", 0},   {"..\\x", 0},        {"a\\.\\b", 0}, {".\\한글", 2}, {"", 0},
  };
  for (const auto& [name, length] : cases) EXPECT_EQ(LeadingCurrentFolderLength(name), length) << name;
}

TEST(Paths, SplitFirstAndCounts) {
  std::string text = "one;two;three";
  std::string first;
  SplitFirst(text, ";", first);
  EXPECT_EQ(first, "one");
  EXPECT_EQ(text, "two;three");
  text = "last";
  SplitFirst(text, ";", first);
  EXPECT_EQ(first, "last");
  EXPECT_EQ(text, "");
  EXPECT_EQ(CountSeparators("a/b\\c/"), 2);  // "\" is part of a local name
  EXPECT_EQ(CountSeparators(std::string(300, '/')), 255);
}

TEST(Paths, ShallowestFolder) {
  EXPECT_EQ(ShallowestFolder({}), "");
  EXPECT_EQ(ShallowestFolder({"a/b/c.txt", "a/d.txt", "x/y.txt", "z.txt"}), "x/");
  EXPECT_EQ(ShallowestFolder({"a/b/c.txt", "a/b/d/e.txt"}), "a/b/");
  EXPECT_EQ(ShallowestFolder({"/x/a\\b\\c.txt", "/x/y/d.txt"}), "/x/");
}

TEST(Paths, SmallNameHelpers) {
  EXPECT_TRUE(IsUNCPath("\\\\server\\share"));
  EXPECT_FALSE(IsUNCPath("\\\\"));
  EXPECT_EQ(LastChar(""), '\0');
  EXPECT_EQ(LastChar("ab"), 'b');
  EXPECT_EQ(LastChar("a한"), "한"[0]);  // the lead byte of the last character
  EXPECT_EQ(UpCaseAscii('q'), 'Q');
  EXPECT_EQ(UpCaseAscii('\xE1'), '\xE1');
  EXPECT_EQ(CompareStrNoCase("ABC", "abc"), 0);
  EXPECT_NE(CompareStrCase("ABC", "abc"), 0);
  EXPECT_EQ(ExtractPath("/x/y/z.tar.gz"), "/x/y/");
  EXPECT_EQ(ExtractDir("/x/y/z.tar.gz"), "/x/y");
  EXPECT_EQ(ExtractDir("/z"), "/");
  EXPECT_EQ(ExtractName("/x/y/z.tar.gz"), "z.tar.gz");
  // "\" is a character of a local name, also of an archive's.
  EXPECT_EQ(ExtractPath("/x/back\\slash.zip"), "/x/");
  EXPECT_EQ(ExtractDir("/x/back\\slash.zip"), "/x");
  EXPECT_EQ(ExtractName("/x/back\\slash.zip"), "back\\slash.zip");
  EXPECT_EQ(ExtractExt("/x/a.b\\c"), ".b\\c");
  EXPECT_EQ(ExtractExt("/x/y.d/z"), "");
  EXPECT_EQ(ExtractExt("/x/y/z.tar.gz"), ".gz");
  EXPECT_EQ(ChangeExt("/x/a.zip", ".exe"), "/x/a.exe");
  // An extension that differs only in its letters is kept: it names another file here.
  EXPECT_EQ(WithExtension("/x/백업.TGZ", ".tgz"), "/x/백업.TGZ");
  EXPECT_EQ(WithExtension("/x/a.Tgz", ".tgz"), "/x/a.Tgz");
  EXPECT_EQ(WithExtension("/x/a.tar", ".tgz"), "/x/a.tgz");
  EXPECT_EQ(WithExtension("/x/a", ".tgz"), "/x/a.tgz");
  EXPECT_EQ(ExpandName("/a/./b/../c"), "/a/c");
}

// ---- folders and files --------------------------------------------------------

TEST(Folders, ForceDirsMakesEveryLevel) {
  TestKit::TempDir dir;
  EXPECT_TRUE(ForceDirs(dir.file("a/b/c/")));
  EXPECT_TRUE(DirectoryExists(dir.file("a/b/c")));
  EXPECT_TRUE(ForceDirs(dir.file("a/b/c")));  // existing: nothing to do
  EXPECT_THROW(ForceDirs(""), std::runtime_error);
  TestKit::WriteFile(dir.file("file"), "x");
  EXPECT_FALSE(ForceDirs(dir.file("file/sub")));
}

TEST(Folders, RemoveDirsStopsAtTheFirstFolderInUse) {
  TestKit::TempDir dir;
  ASSERT_TRUE(ForceDirs(dir.file("keep/a/b")));
  TestKit::WriteFile(dir.file("keep/file"), "x");
  RemoveDirs(dir.file("keep/a/b/"));
  EXPECT_FALSE(DirectoryExists(dir.file("keep/a")));
  EXPECT_TRUE(DirectoryExists(dir.file("keep")));
}

TEST(Folders, FileTests) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("plain"), "x");
  uint32_t attributes = 0;
  EXPECT_TRUE(FileExistsAttr(dir.file("plain"), attributes));
  EXPECT_NE(attributes & 0x20u, 0u);
  EXPECT_FALSE(FileExistsAttr(dir.path(), attributes));  // a folder is not a file
  EXPECT_EQ(attributes, 0u);
  EXPECT_FALSE(FileExists(dir.file("missing")));
  EXPECT_TRUE(IsPlainFile(dir.file("plain")));
  TestKit::WriteFile(dir.file(".hidden"), "x");
  EXPECT_FALSE(IsPlainFile(dir.file(".hidden")));
  EXPECT_FALSE(IsPlainFile(dir.file("missing")));
}

TEST(Folders, EraseFileDeletesOrMovesToTheTrash) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("gone"), "x");
  EXPECT_TRUE(EraseFile(dir.file("gone"), 0));
  EXPECT_FALSE(FileExists(dir.file("gone")));
  EXPECT_FALSE(EraseFile(dir.file("gone"), 0));

  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string saved = oldData != nullptr ? oldData : "";
  setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
  TestKit::WriteFile(dir.file("binned"), "contents");
  TestKit::WriteFile(dir.file("sub/binned"), "other");
  const bool first = EraseFile(dir.file("binned"), 1);
  const bool second = EraseFile(dir.file("sub/binned"), 1);
  if (oldData != nullptr) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_FALSE(FileExists(dir.file("binned")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("data/Trash/files/binned")), "contents");
  EXPECT_EQ(TestKit::ReadFile(dir.file("data/Trash/files/binned.1")), "other");
  const std::string info = TestKit::ReadFile(dir.file("data/Trash/info/binned.trashinfo"));
  EXPECT_NE(info.find("Path=" + dir.file("binned")), std::string::npos);
}

// A relative $XDG_DATA_HOME counts as unset: the file goes to the home
// folder's trash, not to a trash below the folder the program runs in.
TEST(Folders, ARelativeDataHomeLeavesTheTrashInTheHomeFolder) {
  TestKit::TempDir dir;
  const auto saved = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> oldHome = saved("HOME"), oldData = saved("XDG_DATA_HOME");
  setenv("HOME", dir.file("home").c_str(), 1);
  setenv("XDG_DATA_HOME", "relative-data", 1);
  TestKit::WriteFile(dir.file("binned"), "contents");
  const bool erased = EraseFile(dir.file("binned"), 1);
  for (const auto& [name, value] : {std::pair{"HOME", oldHome}, std::pair{"XDG_DATA_HOME", oldData}}) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ASSERT_TRUE(erased);
  EXPECT_EQ(TestKit::ReadFile(dir.file("home/.local/share/Trash/files/binned")), "contents");
  EXPECT_FALSE(std::filesystem::exists("relative-data"));
}

// Without an absolute $HOME (unset, empty, relative) the trash is the one of
// the home folder the user database gives, as for the settings, and never a
// folder below the one the program runs in. The step runs as an ordinary user
// whose home folder cannot be written, so it touches no real trash: the file
// stays where it was.
TEST(Folders, WithoutAnAbsoluteHomeTheTrashIsNeverBelowTheCurrentFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the step as a user without a home folder";
  TestKit::TempDir dir;
  const std::string work = dir.file("work");
  std::filesystem::create_directories(work);
  // Elsewhere the file would rightly go to the trash of its own file system.
  if (!TestKit::OnRootFileSystem(work)) GTEST_SKIP() << "the temporary folder is not on the root file system";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser(
      [&] {
        ASSERT_EQ(::chdir(work.c_str()), 0);
        unsetenv("XDG_DATA_HOME");
        const char* homes[] = {nullptr, "", "relative-home", "./here"};
        for (const char* home : homes) {
          const std::string label = home ? home : "(unset)";
          if (home)
            setenv("HOME", home, 1);
          else
            unsetenv("HOME");
          TestKit::WriteFile(work + "/binned", "contents");
          EXPECT_FALSE(EraseFile(work + "/binned", 1)) << label;
          EXPECT_EQ(TestKit::ReadFile(work + "/binned"), "contents") << label;
          std::vector<std::string> made;
          for (const auto& entry : std::filesystem::directory_iterator(work))
            if (entry.path().filename() != "binned") made.push_back(entry.path().filename().string());
          EXPECT_TRUE(made.empty()) << label << ": " << (made.empty() ? "" : made.front());
        }
      },
      {work}));
}

// The top folder of the file system that holds `path` (a folder).
std::string MountTopOfForTest(std::string path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return path;
  while (path != "/") {
    std::string parent = path.substr(0, path.rfind('/'));
    if (parent.empty()) parent = "/";
    struct stat up{};
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    path = parent;
  }
  return path;
}

// Files on another file system than the home trash go to that file system's
// own trash ($top/.Trash-$uid), by a rename.
TEST(Folders, EraseFileUsesTheTrashOfTheFilesOwnFileSystem) {
  TestKit::TempDir home;
  struct stat shm{}, here{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(home.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  const std::string top = MountTopOfForTest("/dev/shm");
  const std::string trash = top + "/.Trash-" + std::to_string(::getuid());
  const bool trashExisted = ::access(trash.c_str(), F_OK) == 0;
  char pattern[] = "/dev/shm/mofra-trash-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string name = "erased-" + ExtractName(folder);
  TestKit::WriteFile(folder + "/" + name, "on tmpfs");

  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string saved = oldData != nullptr ? oldData : "";
  setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
  const bool erased = EraseFile(folder + "/" + name, 1);
  if (oldData != nullptr) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");

  EXPECT_TRUE(erased);
  EXPECT_FALSE(FileExists(folder + "/" + name));
  EXPECT_EQ(TestKit::ReadFile(trash + "/files/" + name), "on tmpfs");
  const std::string info = TestKit::ReadFile(trash + "/info/" + name + ".trashinfo");
  // Paths in a top-folder trash are relative to that folder.
  const std::string relative = folder.substr(top.size() + 1) + "/" + name;
  EXPECT_NE(info.find("Path=" + relative + "\n"), std::string::npos) << info;
  struct stat trashInfo{};
  ASSERT_EQ(::lstat(trash.c_str(), &trashInfo), 0);
  if (!trashExisted) {
    EXPECT_EQ(trashInfo.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(trashInfo.st_uid, ::getuid());

  ::unlink((trash + "/files/" + name).c_str());
  ::unlink((trash + "/info/" + name + ".trashinfo").c_str());
  ::rmdir(folder.c_str());
  if (!trashExisted) {
    ::rmdir((trash + "/files").c_str());
    ::rmdir((trash + "/info").c_str());
    ::rmdir(trash.c_str());
  }
}

TEST(Folders, FolderTreeEmpty) {
  TestKit::TempDir dir;
  ASSERT_TRUE(ForceDirs(dir.file("t/a/b")));
  EXPECT_TRUE(IsFolderTreeEmpty(dir.file("t")));
  TestKit::WriteFile(dir.file("t/a/b/deep"), "x");
  EXPECT_FALSE(IsFolderTreeEmpty(dir.file("t")));
  ASSERT_EQ(::symlink("/etc", dir.file("u").c_str()), 0);
  ASSERT_TRUE(ForceDirs(dir.file("v")));
  ASSERT_EQ(::symlink("/etc", dir.file("v/link").c_str()), 0);
  EXPECT_FALSE(IsFolderTreeEmpty(dir.file("v")));  // a link counts, and is not followed
  // Only a folder that could be looked through is empty.
  EXPECT_FALSE(IsFolderTreeEmpty(dir.file("missing")));
  EXPECT_FALSE(IsFolderTreeEmpty(dir.file("t/a/b/deep")));
}

TEST(Folders, TemporaryFiles) {
  TestKit::TempDir dir;
  const std::string name = GetTempFileNameIn(dir.path());
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(ExtractPath(name), AppendSlash(dir.path()));
  EXPECT_EQ(ExtractName(name).rfind("MF", 0), 0u);
  EXPECT_TRUE(FileExists(name));
  EXPECT_NE(GetTempFileNameIn(dir.path()), name);
  const std::string elsewhere = GetTempFileNameIn(dir.file("missing"));
  EXPECT_EQ(ExtractPath(elsewhere), GetSystemTempDir());
  ::unlink(elsewhere.c_str());
}

TEST(Folders, CanCreateInRemovesOnlyWhatItMade) {
  TestKit::TempDir dir;
  EXPECT_TRUE(CanCreateIn(dir.file("x.zip")));
  ASSERT_TRUE(ForceDirs(dir.file("empty")));
  EXPECT_TRUE(CanCreateIn(dir.file("empty/new/deeper/x.zip")));
  EXPECT_FALSE(DirectoryExists(dir.file("empty/new")));
  EXPECT_TRUE(DirectoryExists(dir.file("empty")));  // it was there before
  EXPECT_TRUE(IsFolderTreeEmpty(dir.path()));
}

TEST(Folders, LongAndShortPaths) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("f"), "x");
  ASSERT_EQ(::symlink(dir.file("f").c_str(), dir.file("l").c_str()), 0);
  EXPECT_EQ(GetLongPath(dir.file("l")), GetLongPath(dir.file("f")));
  EXPECT_THROW(GetLongPath(dir.file("missing")), std::runtime_error);
  EXPECT_EQ(GetShortPath("/any/name"), "/any/name");
}

// ---- dates --------------------------------------------------------------------

TEST(Dates, DosTimesDecode) {
  // 0 is taken as 1980-01-01 00:01:00.
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(0), 29221.0 + 60.0 / 86400.0);
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(0x00210000u | (25u << 11)), kInvalidDosDateTime);
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(0x00210000u | (60u << 5)), kInvalidDosDateTime);
  // 2024-02-29 13:45:58
  const uint32_t leap = ((44u << 9 | 2u << 5 | 29u) << 16) | (13u << 11 | 45u << 5 | 29u);
  TDateTime date = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, date));
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(leap), date + (13 * 3600 + 45 * 60 + 58) / 86400.0);
  // An invalid date keeps the default as its date part and adds the time.
  const uint32_t badDate = ((44u << 9 | 2u << 5 | 30u) << 16) | (1u << 11);
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(badDate), kInvalidDosDateTime + 1.0 / 24.0);
}

TEST(Dates, EncodeDate) {
  TDateTime date = -1;
  EXPECT_TRUE(TryEncodeDate(1899, 12, 30, date));
  EXPECT_EQ(date, 0.0);
  EXPECT_TRUE(TryEncodeDate(1980, 1, 1, date));
  EXPECT_EQ(date, 29221.0);
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, date));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, date));
  EXPECT_FALSE(TryEncodeDate(2023, 13, 1, date));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, date));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, date));
  EXPECT_EQ(EncodeDateOrDefault(2023, 4, 31), kInvalidDosDateTime);
}

TEST(Dates, FileTimesRoundTripThroughDosTimes) {
  // TZ=UTC under ctest; set it here too so the test stands alone.
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz != nullptr ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t when = 1709214358;  // 2024-02-29 13:45:58 UTC
  const uint32_t packed = FileTimeToDosTime(when);
  EXPECT_EQ(packed, ((44u << 9 | 2u << 5 | 29u) << 16) | (13u << 11 | 45u << 5 | 29u));
  TDateTime date = 0;
  TryEncodeDate(2024, 2, 29, date);
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(packed), date + (13 * 3600 + 45 * 60 + 58) / 86400.0);
  EXPECT_EQ(FileTimeToDosTime(when + 1), packed);  // odd seconds round down
  EXPECT_EQ(FileTimeToDosTime(0), 0x00210000u);    // before 1980: the first DOS day
  if (oldTz != nullptr) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// ---- arithmetic, names and tests ------------------------------------------------

TEST(Arithmetic, Percentages) {
  EXPECT_EQ(Percent(0, 5), 0);
  EXPECT_EQ(Percent(-3, 5), 0);
  EXPECT_EQ(Percent(3, 5), 100);
  EXPECT_EQ(Percent(3, -5), 0);
  EXPECT_EQ(Percent(200, 101), 50);  // halves go to even
  EXPECT_EQ(Percent(200, 103), 52);
  EXPECT_EQ(Percent(int64_t{1} << 62, int64_t{1} << 61), 50);  // no overflow
  EXPECT_EQ(Percent((int64_t{1} << 56) - 2, (int64_t{1} << 55) - 1), 50);  // both widths of the sum
  EXPECT_EQ(Percent((int64_t{1} << 56) - 1, (int64_t{1} << 56) - 2), 100);
  EXPECT_EQ(Percent(int64_t{400} << 48, int64_t{6} << 48), 2);  // 1.5 past 2^56: even
  EXPECT_EQ(Percent(200, 3), 2);    // 1.5: even
  EXPECT_EQ(Percent(200, 5), 2);    // 2.5: even
  EXPECT_EQ(Percent(200, 199), 100);  // 99.5: even
  EXPECT_EQ(Percent(3, 1), 33);
  EXPECT_EQ(Percent(3, 2), 67);
  EXPECT_EQ(Percent(INT64_MAX, INT64_MAX - 1), 100);
  EXPECT_EQ(SavedPercent(100, 40), 60);
  EXPECT_EQ(SavedPercent(0, 0), 0);
  EXPECT_EQ(SavedPercent(100, 100), 0);
  EXPECT_EQ(SavedPercent(100, 150), 0);
}

TEST(Names, CompressionOptionNames) {
  struct Case {
    TArcType type;
    uint32_t options;
    const char* name;
  } const cases[] = {
      {atZip, 0, "DFLT-N"}, {atZip, 1, "DFLT-N"}, {atZip, 2, "DFLT-X"}, {atZip, 4, "DFLT-F"},
      {atZip, 6, "DFLT-S"}, {atZip, 7, "DFLT-N"}, {atZip, 255, "DFLT-N"}, {atBh, 5, "BZip2-F"},
      {atBhExe, 3, "BZip2-X"}, {atBh, 9, "BZip2-N"},
  };
  for (const auto& c : cases) {
    std::string name;
    CompressionOptionName(c.type, c.options, name);
    EXPECT_EQ(name, c.name) << int(c.type) << "/" << c.options;
  }
  EXPECT_EQ(Deflate64OptionName(3), "DFLT-64X");
}

TEST(Names, VolumeInfo) {
  struct Case {
    const char* name;
    TArcType type;
    const char* letter;
    int32_t number;
  } const cases[] = {
      {"x.ace", atAce, "C", 0}, {"x.c00", atAce, "c", 1}, {"x.c01", atAce, "c", 2},
      {"x.arj", atArj, "a", 1}, {"x.a01", atArj, "a", 2}, {"x.j05", atJar, "j", 6},
      {"noext", atArj, "a", 1}, {"x.zip", atZip, "?", 0},
  };
  for (const auto& c : cases) {
    std::string letter = "?";
    int32_t number = -7;
    VolumeInfo(c.name, c.type, letter, number);
    EXPECT_EQ(letter, c.letter) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
  std::string letter;
  int32_t number = 0;
  EXPECT_THROW(VolumeInfo("x.a1x", atArj, letter, number), std::invalid_argument);
  EXPECT_THROW(VolumeInfo("x.a99999999999", atArj, letter, number), std::invalid_argument);
}

TEST(Names, ExtensionList) {
  std::vector<std::string> list;
  LoadExtensionList(list);
  ASSERT_EQ(list.size(), 25u);
  EXPECT_EQ(list.front(), ".ace");
  EXPECT_EQ(list.back(), ".zoo");
  EXPECT_NE(std::find(list.begin(), list.end(), ".pk_"), list.end());
}

TEST(Signatures, SmallTests) {
  EXPECT_FALSE(IsKnownArcType(atNA));
  EXPECT_FALSE(IsKnownArcType(atUnknown));
  EXPECT_TRUE(IsKnownArcType(atZip));
  EXPECT_TRUE(IsKnownArcType(static_cast<TArcType>(50)));
  EXPECT_TRUE(IsBZip2Header(reinterpret_cast<const uint8_t*>("BZh91AY&SY")));
  EXPECT_FALSE(IsBZip2Header(reinterpret_cast<const uint8_t*>("BZh91AY&SX")));
  for (uint16_t v : {0x1E1F, 0x8B1F, 0x9D1F, 0x9E1F, 0xA01F}) EXPECT_TRUE(IsCompressSignature(v));
  EXPECT_FALSE(IsCompressSignature(0x1F8B));
  EXPECT_TRUE(IsEndOfCentralSignature(0x06054B50u));
  EXPECT_TRUE(IsEndOfCentralSignature(0x06054C50u));
  EXPECT_FALSE(IsEndOfCentralSignature(0x02014B50u));
  EXPECT_TRUE(SameBytes("abc", "abd", 2));
  EXPECT_FALSE(SameBytes("abc", "abd", 3));
  EXPECT_TRUE(SameBytes(nullptr, nullptr, 0));
  EXPECT_EQ(SwapWords(0x12345678u), 0x56781234u);
}

TEST(Attributes, Conversions) {
  EXPECT_EQ(AttributeSetToWin({}), 0u);
  EXPECT_EQ(AttributeSetToWin({fsZeroAttr}), 0u);
  EXPECT_EQ(AttributeSetToWin({fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted}),
            0x01u | 0x20u | 0x800u | 0x4000u);
  EXPECT_EQ(AttributeSetToWin({fsHidden, fsSysFile, fsVolumeID, fsDirectory, fsReparsePoints}),
            0x02u | 0x04u | 0x08u | 0x10u | 0x400u);
  EXPECT_EQ(KeepFileAttributes(0xFFFFFFFFu), 0x40BFu);
}

// ---- texts from streams -------------------------------------------------------

TEST(StreamTexts, ZeroTerminatedAndFixed) {
  TMemoryStream32 stream;
  const std::string data = "first\0second\0"s + std::string(600, 'x');
  stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));

  int64_t offset = 0;
  std::string text;
  ReadZString(stream, offset, text);
  EXPECT_EQ(text, "first");
  EXPECT_EQ(offset, 6);
  ReadZString(stream, offset, text);
  EXPECT_EQ(text, "second");
  ReadZString(stream, offset, text);
  EXPECT_EQ(text, std::string(256, 'x'));  // no NUL within 256 bytes
  EXPECT_EQ(offset, 13 + 257);

  offset = 13;
  ReadFixedStringAt(stream, offset, 600, text);
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(offset, 613);
  stream.SetPosition(static_cast<int64_t>(data.size()) - 3);
  ReadFixedString(stream, 10, text);
  EXPECT_EQ(text, "xxx");  // only what is there
  ReadFixedString(stream, -5, text);
  EXPECT_EQ(text, "");
}

TEST(StreamTexts, Tokens) {
  const std::string line = "name\"rest";
  size_t pos = 0;
  std::string text;
  ReadToken(line.data(), line.size(), pos, text);
  EXPECT_EQ(text, "name");
  EXPECT_EQ(pos, line.size());

  const std::string tail = "abc";
  pos = 1;
  ReadToken(tail.data(), tail.size(), pos, text);
  EXPECT_EQ(text, "bc");
  EXPECT_EQ(pos, tail.size());

  const std::string longLine(300, 'k');
  pos = 0;
  ReadToken(longLine.data(), longLine.size(), pos, text);
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(pos, 255u);
}

}  // namespace
