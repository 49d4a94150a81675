/*
 * Runs TISOImage over real image files and checks what it lists and extracts, then tests the two
 * name helpers StripFileVersion and JolietNameToString on their own. The image tests build a
 * source folder or hand-made sectors in a TempDir, turn them into an image through IsoKit, call
 * Open, and only then read the tree or extract from it. Listings are compared as sorted text from
 * DumpTree and contents by reading the extracted file back. Tests that patch or convert an image
 * work on its raw bytes between making and opening it.
 */
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Archive/ISOReadLib/IsoImageKit.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;
using IsoKit::Layout;
using TestKit::ReadFile;
using TestKit::TempDir;
using TestKit::WriteFile;

// Every file of the image extracted next to its dump path, compared with the
// source folder byte for byte.
void ExpectSameContents(TISOImage& image, const std::string& source, const TempDir& out) {
  // DumpLocal gives "path size" for a file and "path/" for a folder. The cut is at the last blank
  // because names may hold blanks themselves: "한글 문서.txt 22" must lose only its size.
  for (const std::string& line : IsoKit::DumpLocal(source)) {
    if (line.back() == '/') continue;
    const std::string path = line.substr(0, line.rfind(' '));
    const TFileEntry* entry = IsoKit::FindFile(image, path);
    ASSERT_NE(entry, nullptr) << path;
    // Each file goes to the same target, so extraction also has to replace the previous, possibly
    // longer, output completely. A failed ASSERT here leaves only this helper, and the calling
    // test goes on.
    const std::string target = out.file("extracted.bin");
    ASSERT_TRUE(image.ExtractFile(entry, target)) << path;
    EXPECT_EQ(ReadFile(target), ReadFile(source + "/" + path)) << path;
  }
}

class PeerImages : public ::testing::TestWithParam<const char*> {};

TEST_P(PeerImages, KoreanJolietTreeListsAndExtractsByteIdentically) {
  MOFRA_REQUIRE_TOOL(GetParam());
  TempDir dir;
  const std::string source = dir.file("src");
  IsoKit::MakeSourceTree(source);
  const std::string iso = dir.file("x.iso");
  const auto made = IsoKit::MakeImageWith(GetParam(), source, iso);
  ASSERT_EQ(made.exitCode, 0) << made.output;

  TISOImage image(iso);
  ASSERT_TRUE(image.Open());
  // The Korean names come from the Joliet tree, which hangs on the supplementary descriptor.
  // Without it the comparison below would run against ISO names.
  EXPECT_NE(image.SupplementaryDescriptor(), nullptr);
  EXPECT_EQ(IsoKit::DumpTree(image), IsoKit::DumpLocal(source));
  ASSERT_NE(IsoKit::FindFile(image, "empty.txt"), nullptr) << "empty files are files";
  ExpectSameContents(image, source, dir);
}

TEST_P(PeerImages, EveryLayoutWithFullSectorsGivesTheSameTree) {
  MOFRA_REQUIRE_TOOL(GetParam());
  TempDir dir;
  const std::string source = dir.file("src");
  IsoKit::MakeSourceTree(source);
  const std::string iso = dir.file("x.iso");
  ASSERT_EQ(IsoKit::MakeImageWith(GetParam(), source, iso).exitCode, 0);
  // All layouts are converted from this one plain copy, so a difference in the result can only
  // come from the sector layout.
  const std::string plain = ReadFile(iso);

  // Offset keeps 2048-byte sectors behind a lead of 307200 zero bytes. Raw1 wraps each sector in a
  // 2352-byte frame: 16 bytes of sync and header, 2048 of data, 288 of trailer. Raw1Offset has
  // both, and its lead is the same 307200 bytes, not a multiple of the frame size.
  for (const Layout layout : {Layout::Offset, Layout::Raw1, Layout::Raw1Offset}) {
    SCOPED_TRACE(int(layout));
    const std::string converted = dir.file("converted.img");
    WriteFile(converted, IsoKit::ConvertLayout(plain, layout));
    TISOImage image(converted);
    ASSERT_TRUE(image.Open());
    EXPECT_EQ(image.ISOFile()->ImageOffset,
              layout == Layout::Raw1 ? 0 : kISOImageOffset);
    EXPECT_EQ(IsoKit::DumpTree(image), IsoKit::DumpLocal(source));
    ExpectSameContents(image, source, dir);
  }
}

TEST_P(PeerImages, Mode2LayoutsAreNotOpened) {
  MOFRA_REQUIRE_TOOL(GetParam());
  TempDir dir;
  WriteFile(dir.file("src/a.txt"), "a");
  const std::string iso = dir.file("x.iso");
  ASSERT_EQ(IsoKit::MakeImageWith(GetParam(), dir.file("src"), iso).exitCode, 0);
  // Mode2 sectors take 2336 bytes without a header, while Raw2 has full 2352-byte frames whose
  // mode byte is 2. Both must be recognised, since SectorMode is checked, and then turned down by
  // a false result, not by an exception.
  for (const Layout layout : {Layout::Mode2, Layout::Raw2}) {
    const std::string converted = dir.file("m2.img");
    WriteFile(converted, IsoKit::ConvertLayout(ReadFile(iso), layout));
    TISOImage image(converted);
    EXPECT_FALSE(image.Open());
    EXPECT_EQ(image.ISOFile()->SectorMode, TISOFile::kMode2);
    // DumpTree gives an empty list when there is no tree, so this holds whether the tree is null
    // or has no entries.
    EXPECT_TRUE(IsoKit::DumpTree(image).empty());
  }
}

// MakeImageWith takes any name but "xorriso" as genisoimage, so another maker needs its own branch
// there before it is added here.
INSTANTIATE_TEST_SUITE_P(Makers, PeerImages, ::testing::Values("xorriso", "genisoimage"));

TEST(ISOImage, JolietBeforePrimaryGivesIsoNamesWithoutVersion) {
  MOFRA_REQUIRE_TOOL("genisoimage");
  TempDir dir;
  WriteFile(dir.file("src/README"), "read me");
  WriteFile(dir.file("src/notes.txt"), "notes");
  const std::string iso = dir.file("x.iso");
  ASSERT_EQ(IsoKit::MakeImageWith("genisoimage", dir.file("src"), iso).exitCode, 0);
  {
    // This block ends the first reader before the image file is rewritten below. It also shows the
    // unpatched result: Joliet names in their own case.
    TISOImage image(iso);
    ASSERT_TRUE(image.Open());
    EXPECT_EQ(IsoKit::DumpTree(image), (std::vector<std::string>{"README 7", "notes.txt 5"}));
  }
  std::string bytes = ReadFile(iso);
  // The descriptors start at sector 16, with the primary in 16 and the Joliet one in 17. Swapping
  // the two sectors changes nothing but their order, and the descriptor read last decides which
  // tree is shown.
  const std::string primary = bytes.substr(16 * 2048, 2048);
  ASSERT_EQ(primary[0], 1);
  bytes.replace(16 * 2048, 2048, bytes.substr(17 * 2048, 2048));
  bytes.replace(17 * 2048, 2048, primary);
  WriteFile(iso, bytes);
  TISOImage image(iso);
  ASSERT_TRUE(image.Open());
  // The ISO name "README.;1" loses only its version, so the dot stays.
  EXPECT_EQ(IsoKit::DumpTree(image), (std::vector<std::string>{"NOTES.TXT 5", "README. 7"}));
}

TEST(ISOImage, FolderSpanningSeveralSectorsListsEveryRecordOnce) {
  MOFRA_REQUIRE_TOOL("genisoimage");
  TempDir dir;
  // Each name has 60 + 4 + 4 = 68 characters, 136 bytes in Joliet, and its record takes at least
  // 33 + 136 + 1 = 170 bytes. At most 12 fit into a sector, so 100 records need several sectors.
  // Counting from 1000 keeps the names equally long.
  for (int i = 0; i < 100; ++i)
    WriteFile(dir.file("src/" + std::string(60, 'n') + std::to_string(1000 + i) + ".txt"),
              std::to_string(i));
  const std::string iso = dir.file("x.iso");
  ASSERT_EQ(IsoKit::MakeImageWith("genisoimage", dir.file("src"), iso).exitCode, 0);
  TISOImage image(iso);
  ASSERT_TRUE(image.Open());
  EXPECT_GT(image.SupplementaryDescriptor()->RootDirectoryRecord().DataLength(), 4096u);
  EXPECT_EQ(IsoKit::DumpTree(image), IsoKit::DumpLocal(dir.file("src")));
}

TEST(ISOImage, ShortOrMissingFilesAreRefused) {
  TempDir dir;
  // 32768 is 16 * 2048, so the file ends exactly where the first volume descriptor would begin.
  WriteFile(dir.file("small.iso"), std::string(32768, 'x'));
  TISOImage small(dir.file("small.iso"));
  try {
    small.Open();
    FAIL() << "no exception";
  } catch (const EISOError& e) {
    EXPECT_STREQ(e.what(), "unkown image format!");
  }
  TISOImage missing(dir.file("missing.iso"));
  EXPECT_THROW(missing.Open(), EISOError);
  TISOImage folder(dir.path());
  EXPECT_THROW(folder.Open(), EISOError);
}

TEST(ISOImage, ProgressReportsBytesAndPosition) {
  MOFRA_REQUIRE_TOOL("xorriso");
  TempDir dir;
  // Data is copied in pieces and progress comes a few times a second and
  // once the file is complete, its counts adding up to the file's size.
  const std::string data = std::string(5000, 'f') + std::string((3 << 20) + 1000, 'g');
  WriteFile(dir.file("src/f.bin"), data);
  WriteFile(dir.file("src/small.bin"), std::string(5000, 's'));
  const std::string iso = dir.file("x.iso");
  ASSERT_EQ(IsoKit::MakeImageWith("xorriso", dir.file("src"), iso).exitCode, 0);
  TISOImage image(iso);
  ASSERT_TRUE(image.Open());
  std::vector<std::pair<int64_t, int64_t>> steps;
  image.OnProgress = [&](TISOImage&, int64_t count, int64_t position) {
    steps.emplace_back(count, position);
  };
  ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, "f.bin"), dir.file("out")));
  EXPECT_EQ(ReadFile(dir.file("out")), data);
  ASSERT_FALSE(steps.empty());
  // The data is 3151728 bytes long. The limit allows for a few timed calls besides the final one,
  // but not for one call per small piece.
  EXPECT_LE(steps.size(), 4u);
  int64_t total = 0;
  for (const auto& [count, position] : steps) {
    total += count;
    // The count is what was copied since the previous call, and the position is the running sum of
    // the counts.
    EXPECT_EQ(position, total);
  }
  EXPECT_EQ(steps.back().second, static_cast<int64_t>(data.size()));
  steps.clear();
  ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, "small.bin"), dir.file("out")));
  // The position starts again from zero for each extracted file, and a small file gives a single
  // call. The target still held the large file, so the read below also proves that no tail of it
  // is left.
  EXPECT_EQ(steps, (std::vector<std::pair<int64_t, int64_t>>{{5000, 5000}}));
  EXPECT_EQ(ReadFile(dir.file("out")), std::string(5000, 's'));
  EXPECT_FALSE(image.ExtractFile(nullptr, dir.file("out")));
  // A folder that cannot be made (a file has its name): nothing is written.
  EXPECT_FALSE(image.ExtractFile(IsoKit::FindFile(image, "f.bin"), dir.file("out/inside/f.bin")));
  EXPECT_TRUE(image.Close());
  // After Close there is no tree. FindFile goes straight to the tree's root, so it must not be
  // called from here on.
  EXPECT_EQ(image.Tree(), nullptr);
}

TEST(ISOImage, ExtractReplacesALinkInsteadOfWritingThroughIt) {
  MOFRA_REQUIRE_TOOL("xorriso");
  TempDir dir;
  WriteFile(dir.file("src/f.txt"), "data");
  const std::string iso = dir.file("x.iso");
  ASSERT_EQ(IsoKit::MakeImageWith("xorriso", dir.file("src"), iso).exitCode, 0);
  WriteFile(dir.file("victim"), "keep");
  fs::create_symlink(dir.file("victim"), dir.file("out"));
  // Both links lead to the same data as "victim". Opening either name and truncating it would
  // destroy "keep", so extraction has to put a new file in place of the name. A link count of 1
  // afterwards shows that the output shares nothing with the victim.
  fs::create_hard_link(dir.file("victim"), dir.file("hard"));
  TISOImage image(iso);
  ASSERT_TRUE(image.Open());
  for (const char* name : {"out", "hard"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, "f.txt"), dir.file(name)));
    EXPECT_EQ(ReadFile(dir.file("victim")), "keep");
    EXPECT_FALSE(fs::is_symlink(dir.file(name)));
    EXPECT_EQ(fs::hard_link_count(dir.file(name)), 1u);
    EXPECT_EQ(ReadFile(dir.file(name)), "data");
  }
}

// Bytes that differ from sector to sector and from seed to seed.
std::string SectorPattern(size_t size, int seed) {
  std::string data(size, '\0');
  // For seed 1, byte 0 is 101 and byte 2048 is 37 + 24 + 101 = 162, so a swapped or repeated
  // sector shows up in the comparison.
  for (size_t i = 0; i < size; ++i) data[i] = char(i / 2048 * 37 + i % 253 + seed * 101);
  return data;
}

// A file past 4 GiB is stored in several extents, with one record each, one
// after another under one name, every one but the last flagged. Here three
// small extents lie in the image out of their order, the chain crosses from
// one sector of the folder into the next, and another file follows it.
TEST(ISOImage, FileOfSeveralExtentsIsOneEntryOfItsExtentsInOrder) {
  const std::string first = SectorPattern(2 * 2048, 1), second = SectorPattern(2048, 2),
                    last = SectorPattern(1000, 3);
  const uint32_t at = IsoKit::kFirstDataSector;
  // Each inner list is one sector of the root folder, so the chain of BIG.BIN is still open when
  // the first sector ends. In the image its parts lie as last, first (two sectors), second.
  // Reading on from the first extent, or sorting by location, would give wrong data.
  const std::vector<std::vector<IsoKit::FileRecord>> root = {
      {{"BIG.BIN", at + 1, 4096, 0x80}},
      {{"BIG.BIN", at + 3, 2048, 0x80}, {"BIG.BIN", at, 1000, 0}, {"NEXT.TXT", at + 4, 4, 0}}};
  for (const bool joliet : {true, false}) {
    IsoKit::Builder built = IsoKit::ImageWithRoots(root, joliet);
    built.Put(at, last);
    built.Put(at + 1, first);
    built.Put(at + 3, second);
    built.Put(at + 4, "next");
    for (const Layout layout : {Layout::Plain, Layout::Raw1Offset}) {
      SCOPED_TRACE(std::string(joliet ? "Joliet" : "primary") + " tree, layout " + std::to_string(int(layout)));
      TempDir dir;
      WriteFile(dir.file("x.iso"), IsoKit::ConvertLayout(built.Bytes(), layout));
      TISOImage image(dir.file("x.iso"));
      ASSERT_TRUE(image.Open());
      // 4096 + 2048 + 1000 = 7144: the entry's size is the sum of its extents.
      EXPECT_EQ(IsoKit::DumpTree(image), (std::vector<std::string>{"BIG.BIN 7144", "NEXT.TXT 4"}));
      int64_t reported = 0;
      image.OnProgress = [&](TISOImage&, int64_t, int64_t position) { reported = position; };
      ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, "BIG.BIN"), dir.file("big")));
      EXPECT_EQ(ReadFile(dir.file("big")), first + second + last);
      // The last position covers the whole file, so it must run on across extents instead of
      // restarting with each.
      EXPECT_EQ(reported, 7144);
      ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, "NEXT.TXT"), dir.file("next")));
      EXPECT_EQ(ReadFile(dir.file("next")), "next");
    }
  }
}

TEST(ISONames, StripFileVersion) {
  // Only the last ";" counts, and it goes only when nothing but digits, or nothing at all, follows
  // it. One version is removed per call: "X;12;3" becomes "X;12".
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"FILE.TXT;1", u"FILE.TXT"}, {u"A;", u"A"},        {u"A;B", u"A;B"},
      {u"README.;1", u"README."},   {u"X;12;3", u"X;12"}, {u"NOVERSION", u"NOVERSION"},
      {u"semi;colon.txt;1", u"semi;colon.txt"}, {u"a;1;1", u"a;1"}, {u"semi;colon.txt", u"semi;colon.txt"},
  };
  for (const auto& [in, expected] : cases) {
    std::u16string name = in;
    StripFileVersion(name);
    EXPECT_EQ(name, expected) << IsoKit::Utf8(in);
  }
}

TEST(ISONames, JolietNameToString) {
  // The same string takes every result, so each call must replace the old text and not append to
  // it.
  std::u16string name;
  const uint8_t korean[] = {0xD5, 0x5C, 0xAE, 0x00, 0x00, 0x3B, 0x00, 0x31};  // "한글;1"
  JolietNameToString(korean, sizeof korean, name);
  EXPECT_EQ(name, u"한글");
  const uint8_t padded[] = {0x00, 0x20, 0x00, 0x41, 0x00, 0x20, 0x00, 0x09};  // " A \t"
  JolietNameToString(padded, sizeof padded, name);
  EXPECT_EQ(name, u" A") << "a blank starting the name is part of it";
  const uint8_t odd[] = {0x00, 0x41, 0x42};  // the odd last byte stays the low byte
  JolietNameToString(odd, sizeof odd, name);
  EXPECT_EQ(name, u"AB");
  const uint8_t inner[] = {0x00, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00};  // inner NUL kept, trailing one trimmed
  JolietNameToString(inner, sizeof inner, name);
  // The length is given because the literal would otherwise end at its inner NUL.
  EXPECT_EQ(name, std::u16string(u"A\0B", 3));
  // A name past the longest Joliet name (260 units) is cut there.
  std::vector<uint8_t> longName;
  for (int i = 0; i < 300; ++i) longName.insert(longName.end(), {0x00, uint8_t('a' + i % 26)});
  JolietNameToString(longName.data(), static_cast<int>(longName.size()), name);
  ASSERT_EQ(name.size(), 260u);
  // The last unit kept has index 259, and 259 % 26 = 25 makes it 'z'.
  EXPECT_EQ(name.back(), char16_t('a' + 259 % 26));
}

}  // namespace
