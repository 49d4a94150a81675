/*
 * Checks how paths from an archive are turned into paths below a destination folder, and which of
 * them are refused. One table of spellings drives both the text rules of SafeRelativePath and the
 * joins of SafeJoin in an empty folder. The fixture then adds real symlinks, some leading out and
 * some staying inside, because these can be judged only by looking at the disk. SafeJoiner keeps
 * what it has learned from one call to the next, so its tests use one object over many paths and
 * hold its answers against SafeJoin, which gets no such object.
 */
#include "Platform/SafePath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestKit/TestKit.h"

using namespace Platform;

namespace {

// One row serves the join tests as well: the expected joined path is the destination, a slash and
// relative, and a refusal stays a refusal.
struct PathCase {
  const char* what;
  // A std::string and not a C string, because some rows contain a NUL byte and need their full
  // length, as in the three bytes of a, NUL, b.
  std::string archivePath;
  std::optional<std::string> relative;  // std::nullopt: refused
};

// Built once, on first use, and shared by three tests. A letter and a colon are refused only at
// the very start, so C:x fails but ab:c and a/C:x pass. A part made up of nothing but dots and
// blanks is refused, except for a single dot, which is dropped: a//./b\\c becomes a/b/c.
const std::vector<PathCase>& PathCases() {
  static const std::vector<PathCase> cases = {
      // Refused.
      {"parent with backslash", "..\\x", std::nullopt},
      {"parent in the middle", "a/../../x", std::nullopt},
      {"parent that would stay inside is still refused", "a/../x", std::nullopt},
      {"parent at the end", "a\\..", std::nullopt},
      {"absolute", "/etc/x", std::nullopt},
      {"absolute with backslash", "\\etc\\x", std::nullopt},
      {"drive", "C:\\x", std::nullopt},
      {"drive with slash", "c:/x", std::nullopt},
      {"drive-relative", "C:x", std::nullopt},
      {"bare drive", "D:", std::nullopt},
      {"UNC", "\\\\server\\share\\x", std::nullopt},
      {"UNC with slashes", "//server/share/x", std::nullopt},
      {"device path", "\\\\?\\C:\\x", std::nullopt},
      {"NUL byte", std::string("a\0b", 3), std::nullopt},
      {"NUL byte hiding a parent", std::string("x\0/../../y", 10), std::nullopt},
      {"parent followed by a blank", "a/.. /x", std::nullopt},
      {"three dots", "a/.../x", std::nullopt},
      {"dot and blank", ". ", std::nullopt},
      {"only blanks", "a/  /b", std::nullopt},
      {"empty", "", std::nullopt},
      {"only separators and dots", "./\\./", std::nullopt},
      // Accepted.
      {"Korean name", "문서\\보고서.hwp", "문서/보고서.hwp"},
      {"mixed separators", "a\\b/c.txt", "a/b/c.txt"},
      {"leading dot part", "./a", "a"},
      {"dot parts and doubled separators", "a//./b\\\\c", "a/b/c"},
      {"trailing separator", "folder\\", "folder"},
      {"trailing dot and blank keep their spelling", "x. ", "x. "},
      {"hidden file", ".profile", ".profile"},
      {"dots inside a name", "a..b/..c", "a..b/..c"},
      {"colon after the first character", "ab:c", "ab:c"},
      {"colon in a later part", "a/C:x", "a/C:x"},
  };
  return cases;
}

TEST(SafePath, RelativePathTable) {
  for (const auto& c : PathCases())
    EXPECT_EQ(SafeRelativePath(c.archivePath), c.relative) << c.what;
}

TEST(SafePath, JoinTable) {
  // Empty, so no link can influence the outcome and the results depend on the spelling alone.
  TestKit::TempDir dest;
  for (const auto& c : PathCases()) {
    const auto expected = c.relative ? std::optional(dest.path() + "/" + *c.relative) : std::nullopt;
    EXPECT_EQ(SafeJoin(dest.path(), c.archivePath), expected) << c.what;
  }
}

// Slashes at the end of the destination are cut before the join, and the destination need not
// exist. A relative one stays relative, but an empty one is refused, since the result would
// otherwise be a path below the current folder or the root.
TEST(SafePath, JoinNormalisesTheDestination) {
  EXPECT_EQ(SafeJoin("/nonexistent/dest/", "a\\b"), "/nonexistent/dest/a/b");
  EXPECT_EQ(SafeJoin("/nonexistent/dest///", "a"), "/nonexistent/dest/a");
  EXPECT_EQ(SafeJoin("relative", "a"), "relative/a");
  EXPECT_EQ(SafeJoin("", "a"), std::nullopt);
}

// Gives each test a destination with links of several kinds and a second folder outside it for
// them to lead to.
class SafeJoinLinks : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    TestKit::WriteFile(outside_.file("secret"), "outside");
    fs::create_directories(dest_.file("real/sub"));
    fs::create_symlink(outside_.path(), dest_.file("out"));          // absolute, leaves
    // Resolved from real, where the link lies: the first step up reaches the destination, the
    // second its parent. It arrives only because both temporary folders have the same parent.
    fs::create_symlink("../../" + fs::path(outside_.path()).filename().string(),
                       dest_.file("real/up"));                         // relative, leaves
    fs::create_symlink("real/sub", dest_.file("in"));                 // stays inside
    fs::create_symlink(outside_.file("secret"), dest_.file("file-out"));
    // The target lies inside the destination by name but does not exist, so the link cannot be
    // followed to a real place.
    fs::create_symlink(dest_.file("nowhere"), dest_.file("dangling"));
    fs::create_symlink(".", dest_.file("self"));
  }

  // The answer of a single call without a joiner, which later tests use as the measure.
  std::optional<std::string> Join(const std::string& archivePath) const {
    return SafeJoin(dest_.path(), archivePath);
  }

  TestKit::TempDir outside_;
  TestKit::TempDir dest_;
};

TEST_F(SafeJoinLinks, RefusesLinksThatLeaveTheDestination) {
  // A link that leaves is refused as the last part too, not only on the way to something below it,
  // because writing to that name could follow the link.
  for (const char* path : {"out/x", "out\\secret", "out", "real/up/x", "file-out", "dangling", "dangling/x"})
    EXPECT_EQ(Join(path), std::nullopt) << path;
}

TEST_F(SafeJoinLinks, AcceptsLinksThatStayInside) {
  // The result keeps the spelling of the entry: in/x gives in/x below the destination, not
  // real/sub/x. Parts that do not exist yet are accepted.
  for (const char* path : {"in/x", "in", "self/real/sub/new", "real/sub/new/deeper", "real/new"})
    EXPECT_EQ(Join(path), dest_.path() + "/" + path) << path;
}

TEST_F(SafeJoinLinks, ADestinationThatIsItselfALinkIsTrusted) {
  // The user chose that folder; only links below it are judged.
  TestKit::TempDir holder;
  std::filesystem::create_symlink(dest_.path(), holder.file("dest-link"));
  EXPECT_EQ(SafeJoin(holder.file("dest-link"), "in/x"), holder.file("dest-link") + "/in/x");
  EXPECT_EQ(SafeJoin(holder.file("dest-link"), "out/x"), std::nullopt);
}

// The joiner tells what its look found at the joined path, so that the
// caller need not look again; after a refusal it tells nothing.
TEST_F(SafeJoinLinks, AJoinerTellsWhatItFoundAtTheJoinedPath) {
  using Found = SafeJoiner::Found;
  TestKit::WriteFile(dest_.file("real/file.txt"), "x");
  std::filesystem::create_symlink("file.txt", dest_.file("real/inner-link"));
  SafeJoiner joiner;
  // The repeated path checks that a remembered folder gives the same answer as a first look. The
  // path in counts as a link although it leads to a folder, because the name itself is judged and
  // not its target. Refused paths come after accepted ones, so an answer left over from the
  // previous call would show.
  const std::vector<std::pair<std::string, Found>> cases = {
      {"real/new.txt", Found::Missing},   {"real/sub", Found::Folder},      {"real/file.txt", Found::Other},
      {"real/inner-link", Found::Link},   {"real/sub/new.txt", Found::Missing}, {"real/sub/new.txt", Found::Missing},
      {"missing/deeper/x", Found::Missing}, {"in", Found::Link},           {"out/x", Found::NotLooked},
      {"real/file.txt/under", Found::NotLooked}};
  for (const auto& [path, found] : cases) {
    joiner.Join(dest_.path(), path);
    EXPECT_EQ(joiner.FoundAtJoinedPath(), found) << path;
  }
  SafeJoiner fresh;
  fresh.Join(dest_.file("no-such-destination"), "a/b");
  EXPECT_EQ(fresh.FoundAtJoinedPath(), Found::Missing);
}

// The folder that holds a joined path is handed on, held open, when the join
// found it a real folder inside the destination; never through a symlink,
// for a folder still to be made, or after a refusal.
TEST_F(SafeJoinLinks, AJoinerHandsOnTheFolderThatHoldsTheJoinedPath) {
  SafeJoiner joiner;
  // The second string is the holding folder relative to the destination, and an empty one means
  // that none is handed on. The paths in/x and self/real/x are such cases although their links
  // stay inside.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"top.txt", "."},         {"real/sub/new.txt", "real/sub"}, {"real/sub/new.txt", "real/sub"},
      {"real/other.txt", "real"}, {"missing/deeper/x", ""},        {"in/x", ""},
      {"out/x", ""},            {"real/up/x", ""},               {"self/real/x", ""}};
  for (const auto& [path, holder] : cases) {
    const auto joined = joiner.Join(dest_.path(), path);
    const auto& folder = joiner.JoinedFolder();
    if (holder.empty()) {
      EXPECT_EQ(folder, nullptr) << path;
      continue;
    }
    ASSERT_TRUE(joined) << path;
    ASSERT_NE(folder, nullptr) << path;
    // Inode numbers are unique only within one file system, so the device is compared too;
    // together they show that the open descriptor is the very folder at that path.
    struct stat held {}, expected {};
    ASSERT_EQ(::fstat(folder->Descriptor(), &held), 0);
    ASSERT_EQ(::stat(dest_.file(holder).c_str(), &expected), 0);
    EXPECT_EQ(held.st_ino, expected.st_ino) << path;
    EXPECT_EQ(held.st_dev, expected.st_dev) << path;
  }
}

// One joiner over many entries, as an extraction run uses it: the folders it
// has found real are remembered, and a remembered folder that is no longer the
// same folder (replaced by a link or by another folder, itself or above it)
// makes the joiner check the whole path again.
TEST_F(SafeJoinLinks, AJoinerNoticesARememberedFolderReplacedBetweenEntries) {
  namespace fs = std::filesystem;
  SafeJoiner joiner;
  const auto join = [&](const std::string& path) { return joiner.Join(dest_.path(), path); };
  // These give the links below something to arrive at: with d leading to the outside folder or to
  // its a, d/b still names an existing folder. A check that asks only whether the folder is there
  // would miss the exchange.
  fs::create_directories(outside_.file("a/b"));
  fs::create_directories(outside_.file("b"));
  struct Step {
    const char* what;
    std::function<void()> replace;  // done after the first entry
    const char* next;
    bool accepted;
  };
  const std::vector<Step> steps = {
      {"nothing changed", [] {}, "d/e/two", true},
      {"the folder itself becomes a link out",
       [&] { fs::remove_all(dest_.file("d/e")), fs::create_symlink(outside_.path(), dest_.file("d/e")); },
       "d/e/two", false},
      {"a folder above becomes a link out",
       [&] { fs::remove_all(dest_.file("d")), fs::create_symlink(outside_.path(), dest_.file("d")); },
       "d/b/two", false},
      {"a folder above becomes a link out to a look-alike",
       [&] { fs::remove_all(dest_.file("d")), fs::create_symlink(outside_.file("a"), dest_.file("d")); },
       "d/b/two", false},
      {"the folder becomes a link that stays inside",
       [&] { fs::remove_all(dest_.file("d/e")), fs::create_symlink("../real", dest_.file("d/e")); },
       "d/e/two", true},
      {"the folder is made again", [&] { fs::remove_all(dest_.file("d")), fs::create_directories(dest_.file("d/e")); },
       "d/e/two", true},
      {"the folder is removed", [&] { fs::remove_all(dest_.file("d")); }, "d/e/two", true},
      {"a link below a remembered folder", [&] { fs::create_symlink(outside_.path(), dest_.file("d/e/link")); },
       "d/e/link/two", false},
      {"the entry's own name becomes a link out",
       [&] { fs::create_symlink(outside_.file("secret"), dest_.file("d/e/two")); }, "d/e/two", false},
  };
  for (const auto& step : steps) {
    // Resets d for every step. If the last step left a link there, remove_all takes away the link
    // and not what it leads to.
    fs::remove_all(dest_.file("d"));
    fs::create_directories(dest_.file("d/e"));
    fs::create_directories(dest_.file("d/b"));
    // Two joins before the change, so that the joiner has met both d/e and d/b and either can be
    // the remembered folder the next path relies on.
    ASSERT_TRUE(join("d/e/one")) << step.what;
    ASSERT_TRUE(join("d/b/one")) << step.what;
    step.replace();
    const auto joined = join(step.next);
    if (step.accepted)
      EXPECT_EQ(joined, dest_.path() + "/" + step.next) << step.what;
    else
      EXPECT_EQ(joined, std::nullopt) << step.what;
  }
  // Neither the joins nor the clean-up between the steps may have touched the folder the links led
  // to.
  EXPECT_TRUE(fs::is_empty(outside_.file("b")));
}

TEST_F(SafeJoinLinks, AJoinerJudgesLikeSafeJoin) {
  SafeJoiner joiner;
  // In the second round the joiner already knows the folders from the first, and its answers must
  // still equal those of a fresh SafeJoin. Accepted and refused paths alternate, so a refusal must
  // not spoil the call after it.
  for (int round = 0; round < 2; ++round) {
    for (const char* path : {"real/sub/x", "out/x", "real/up/x", "in/x", "real/sub/y", "dangling/x", "self/real/sub/z"})
      EXPECT_EQ(joiner.Join(dest_.path(), path), Join(path)) << path;
    for (const auto& c : PathCases())
      EXPECT_EQ(joiner.Join(dest_.path(), c.archivePath), SafeJoin(dest_.path(), c.archivePath)) << c.what;
  }
}

}  // namespace
