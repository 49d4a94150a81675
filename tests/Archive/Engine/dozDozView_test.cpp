// The archive lister over ZIP, JAR and TAR archives made by peers, compared
// field by field with Python's own reading.
#include "Exe/Archive/Engine/dozDozView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/Volumes.h"

using EngineTest::Python;
using EngineTest::RunPeer;

namespace {

// Checks TDozView over ZIP archives, whole, damaged, split and spanned, and over TAR archives,
// along with its extension list and ratio rounding. ListerTest::List makes a fresh view and copies
// each entry into a Listed during OnRead. Lines then writes those records in the same text layout
// PythonListing prints, so two independent readings compare as plain string vectors. Tests that
// need other callbacks set up the view member themselves. The fixture's members hold the latest
// listing only, along with its error codes.
struct Listed {
  std::string name;
  int64_t packed = 0, unpacked = 0;
  uint32_t crc = 0;
  uint16_t method = 0;
  std::string methodName;
  std::string comment;
  bool encrypted = false;
  std::string volume;
  int64_t offset = 0;
  std::string more;  // method, date, attributes and versions as Python prints them
};

class ListerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override {
    // Drops the fake disks a test may have installed, so that later tests do not read from them.
    Platform::SetVolumeSource(nullptr);
    ResetEngineContext();
  }

  // Lists an archive; every entry as "name|unpacked|packed|crc|comment" lines.
  std::vector<Listed> List(const std::string& name, bool showDirs = false) {
    // A new view for each listing, so no callback or setting carries over. It is held by the
    // fixture and stays alive after List returns.
    view = std::make_unique<TDozView>();
    view->ShowEmptyDirs = showDirs;
    view->SetArchiveFile(dir.file(name));
    view->OnRead = [this](TZipCommon& sender, int64_t offset, int32_t) {
      auto& v = static_cast<TDozView&>(sender);
      int year, month, day, hour, minute, second;
      DecodeDateTime(v.EntryDate, year, month, day, hour, minute, second);
      char more[128];
      // The order and number formats must follow the tail of the line PythonListing prints: method
      // in decimal, the date, then both attribute fields and both versions in hex. A change on one
      // side needs the same change on the other.
      std::snprintf(more, sizeof more, "%d|%04d-%02d-%02d %02d:%02d:%02d|%x|%x|%x|%x", v.EntryMethod, year, month,
                    day, hour, minute, second, v.EntryAttr, v.EntryAttrEx, v.EntryVersionMadeBy,
                    v.EntryVersionNeeded);
      // Filled by position in the order of Listed's members. The comment and volume name are
      // fetched here, while the view stands on this entry.
      entries.push_back({v.CurrentFileName, v.EntryPackedSize, v.EntryUnpackedSize, v.EntryCRC, v.EntryMethod,
                         v.EntryMethodName, v.EntryComment(), v.EntryEncrypted, v.CurrentVolumeName, offset, more});
    };
    view->OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                           int32_t code) { errors.push_back(code); };
    view->OnTotals = [this](TZipCommon&, int64_t, int64_t, int32_t, int32_t count) { totalCount = count; };
    // Cleared before the walk, because the callbacks append. totalCount is not reset, so it keeps
    // an earlier value if no totals are reported.
    entries.clear();
    errors.clear();
    activated = view->Activate();
    // Returned by copy, so a test may keep one result and call List again.
    return entries;
  }

  // Python's reading: name, size, compressed size less the encryption
  // header, CRC, comment, method, date, attributes and versions per entry,
  // "/" turned into "\".
  std::vector<std::string> PythonListing(const std::string& name) {
    // Names without the UTF-8 flag are decoded by zipfile as CP437; encoding them back gives the
    // raw bytes, which are then read as CP949. The 12 bytes taken off are the header of
    // traditional ZIP encryption. The made-by value joins host and version: host 3 with version 20
    // gives 0x314. Only the low 16 bits of the external attributes are compared, as the upper half
    // can hold Unix modes.
    std::istringstream lines(Python(
        "import zipfile\nfor i in zipfile.ZipFile('" + name + "').infolist():\n"
        "  c=i.compress_size-(12 if i.flag_bits&1 else 0)\n"
        "  n=i.filename if i.flag_bits&0x800 else i.filename.encode('cp437').decode('cp949')\n"
        "  d='%04d-%02d-%02d %02d:%02d:%02d'%i.date_time\n"
        "  v=(i.create_system<<8)|i.create_version\n"
        "  print('%s|%d|%d|%08x|%s|%d|%s|%x|%x|%x|%x'%(n.replace('/','\\\\'),i.file_size,c,i.CRC,"
        "i.comment.decode('utf-8','replace'),i.compress_type,d,i.external_attr&0xFFFF,i.internal_attr,v,"
        "i.extract_version))",
        dir.path()));
    std::vector<std::string> result;
    for (std::string line; std::getline(lines, line);) result.push_back(line);
    return result;
  }

  static std::vector<std::string> Lines(const std::vector<Listed>& listed) {
    std::vector<std::string> result;
    for (const Listed& e : listed) {
      char crc[9];
      std::snprintf(crc, sizeof crc, "%08x", e.crc);
      // Unpacked comes before packed here, unlike in Listed, to match file_size and compress_size
      // in Python's line.
      result.push_back(e.name + "|" + std::to_string(e.unpacked) + "|" + std::to_string(e.packed) + "|" + crc +
                       "|" + e.comment + "|" + e.more);
    }
    return result;
  }

  TestKit::TempDir dir;
  std::unique_ptr<TDozView> view;
  std::vector<Listed> entries;
  std::vector<int32_t> errors;
  int32_t totalCount = -1;
  bool activated = false;
};

// The subclass returns CP949 bytes with the flags unchanged, so the first name carries no UTF-8
// flag and must be decoded by the lister. The second name goes the normal way and gets the flag.
TEST_F(ListerTest, PythonArchiveWithNamesCommentsAndFolders) {
  // CP949 names from an MS-DOS host, UTF-8 names with the flag, an entry
  // comment, a folder and a bzip2 entry.
  Python(R"(
import zipfile
class Cp949Info(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode('cp949'), self.flag_bits
z = zipfile.ZipFile('p.zip', 'w')
i = Cp949Info('한글/문서.txt', (2024, 5, 6, 7, 8, 10)); i.create_system = 0
z.writestr(i, 'korean ' * 50, zipfile.ZIP_DEFLATED)
i = zipfile.ZipInfo('유니코드.txt', (2023, 12, 31, 23, 59, 58)); i.comment = b'entry comment'
z.writestr(i, 'x' * 1000, zipfile.ZIP_BZIP2)
z.writestr('folder/', '')
z.writestr('plain.bin', bytes(range(256)), zipfile.ZIP_STORED)
z.close()
)", dir.path());
  const auto listed = List("p.zip", true);
  EXPECT_TRUE(activated);
  // Compares the fields Python also knows. The method names below are the lister's own wording, so
  // they are checked apart.
  EXPECT_EQ(Lines(listed), PythonListing("p.zip"));
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].methodName, "DFLT-N");
  EXPECT_EQ(listed[1].methodName, "BZip2");
  EXPECT_EQ(listed[2].methodName, "");  // a folder shows no method
  EXPECT_EQ(listed[3].methodName, "Stored");
  // For ZIP the folder is part of the count.
  EXPECT_EQ(totalCount, 4);
  EXPECT_TRUE(errors.empty());
  // Without ShowEmptyDirs the folder is not listed.
  EXPECT_EQ(List("p.zip").size(), 3u);
}

TEST_F(ListerTest, EncryptedEntriesAndPeerMethods) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(20000));
  TestKit::WriteFile(dir.file("in/sub/b.txt"), EngineTest::Compressible(3000, 5));
  // Python reads the DOS date-time, the list the exact time zip keeps beside
  // it: an even second, which both hold alike.
  RunPeer({"find", ".", "-exec", "touch", "-d", "2024-05-06 07:08:10", "{}", "+"}, dir.file("in"));
  RunPeer({"zip", "-q", "-r", "-P", "secret", "../e.zip", "."}, dir.file("in"));
  EXPECT_EQ(Lines(List("e.zip", true)), PythonListing("e.zip"));
  // Reads the records List left in the fixture. A folder has no data to encrypt, and its name ends
  // in a backslash, so the last character tells what to expect.
  for (const Listed& e : entries) EXPECT_EQ(e.encrypted, e.name.back() != '\\') << e.name;
  // 7zz is optional: without it the checks above still stand, whereas a missing zip skips the
  // whole test.
  if (TestKit::HaveTool("7zz")) {
    RunPeer({"7zz", "a", "-bd", "-tzip", "-mm=Deflate64", "../d64.zip", "a.txt"}, dir.file("in"));
    const auto listed = List("d64.zip");
    ASSERT_EQ(listed.size(), 1u);
    // 9 is the ZIP method number of Deflate64.
    EXPECT_EQ(listed[0].method, 9);
    EXPECT_EQ(listed[0].unpacked, 20000);
  }
}

TEST_F(ListerTest, LongEntryCommentIsCutAndTheWalkGoesOn) {
  Python(R"(
import zipfile
z = zipfile.ZipFile('c.zip', 'w')
i = zipfile.ZipInfo('first.txt'); i.comment = b'C' * 65535
z.writestr(i, 'one')
z.writestr('second.txt', 'two')
z.close()
)", dir.path());
  const auto listed = List("c.zip");
  ASSERT_EQ(listed.size(), 2u);
  // 65535 bytes is the longest comment the 16-bit length field allows, far beyond what is kept.
  // The next entry is found only if the walk moves on by the stored length and not by the cut one.
  EXPECT_EQ(listed[0].comment.size(), static_cast<size_t>(TCustomDozView::kEntryCommentSize - 1));
  EXPECT_EQ(listed[1].name, "second.txt");
  // Shows that the long comment of the entry before does not linger.
  EXPECT_TRUE(listed[1].comment.empty());
}

TEST_F(ListerTest, MissingDirectoryListsLocalHeadersUnlessTheUserCancels) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(3000));
  TestKit::WriteFile(dir.file("in/b.txt"), "bee");
  RunPeer({"zip", "-q", "../a.zip", "a.txt", "b.txt"}, dir.file("in"));
  const std::string whole = TestKit::ReadFile(dir.file("a.zip"));
  // Cuts at the first central directory header, leaving just the local headers and their data.
  TestKit::WriteFile(dir.file("cut.zip"), whole.substr(0, whole.find("PK\x01\x02")));
  const auto listed = List("cut.zip");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].name, "b.txt");
  EXPECT_EQ(listed[1].unpacked, 3);
  // The search starts at 4 to pass over the signature of the first local header at 0, and so finds
  // the second.
  EXPECT_EQ(listed[1].offset, static_cast<int64_t>(whole.find("PK\x03\x04", 4)));
  // Without a handler the damage is reported and the walk goes on.
  EXPECT_NE(std::find(errors.begin(), errors.end(), E_EVENT_NOT_ASSIGNED), errors.end());

  // Second round with a handler for the damage. It receives cancel already set to true and leaves
  // it so, which stops the walk: asked once, no entry read, and Activate still returns true.
  view = std::make_unique<TDozView>();
  view->SetArchiveFile(dir.file("cut.zip"));
  int reads = 0, asked = 0;
  view->OnRead = [&](TZipCommon&, int64_t, int32_t) { ++reads; };
  view->OnCorruptZipHeader = [&](TZipCommon&, THeaderTypeState, bool& cancel) {
    ++asked;
    EXPECT_TRUE(cancel);
  };
  EXPECT_TRUE(view->Activate());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(reads, 0);
}

TEST_F(ListerTest, StreamedZip64AndPrefixedArchives) {
  MOFRA_REQUIRE_TOOL("zip");
  // The name "-" makes zip read its standard input, so the size is unknown until the input ends.
  RunPeer({"zip", "-q", "s.zip", "-"}, dir.path(), EngineTest::Compressible(20000));
  EXPECT_EQ(Lines(List("s.zip")), PythonListing("s.zip"));
  EXPECT_TRUE(errors.empty());
  // Junk in front: the offsets reported are those of the local headers in the file.
  const std::string zipped = TestKit::ReadFile(dir.file("s.zip"));
  TestKit::WriteFile(dir.file("j.zip"), std::string(777, 'j') + zipped);
  const auto listed = List("j.zip");
  ASSERT_EQ(listed.size(), 1u);
  // The directory still gives the offset from the start of the original archive, here 0, so the
  // lister has to add the 777 bytes placed in front.
  EXPECT_EQ(listed[0].offset, 777);
}

TEST_F(ListerTest, SplitSetNamesTheVolumeOfEachEntry) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/a.bin"), EngineTest::Noise(150000, 3));
  TestKit::WriteFile(dir.file("in/z.txt"), "last");
  // 150000 bytes of noise in pieces of 65536 give three: set.z01, set.z02 and set.zip. The small
  // file added last lands in the final piece.
  RunPeer({"zip", "-q", "-s", "64k", "../set.zip", "a.bin", "z.txt"}, dir.file("in"));
  const auto listed = List("set.zip");
  ASSERT_EQ(listed.size(), 2u);
  // An entry is given the volume it starts in, although a.bin runs on into later pieces.
  EXPECT_EQ(listed[0].volume, dir.file("set.z01"));
  EXPECT_EQ(listed[1].volume, dir.file("set.zip"));
  EXPECT_EQ(listed[1].unpacked, 4);
}

TEST_F(ListerTest, SpannedSetAsksForTheLastDiskFirst) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/a.bin"), EngineTest::Noise(150000, 11));
  TestKit::WriteFile(dir.file("in/b.txt"), "bee");
  RunPeer({"zip", "-q", "-s", "64k", "../set.zip", "a.bin", "b.txt"}, dir.file("in"));
  auto fake = std::make_shared<Platform::FakeVolumes>();
  Platform::SetVolumeSource(fake);
  const std::string drive = dir.file("A");
  const int disks = EngineTest::PutOnSpannedDisks(*fake, drive, EngineTest::SplitSetPieces(dir.path(), "set"), "arc.zip");
  // The first disk is in the drive when the file name is set, yet the directory is on the last
  // one. This is what makes the view ask for a change of disk.
  ASSERT_TRUE(fake->Insert(drive, 0));
  view = std::make_unique<TDozView>();
  view->SetArchiveFile(dir.file("A/arc.zip"));
  // Known before Activate is called, from the first disk alone.
  EXPECT_EQ(view->ArcType(), atZipDS);
  std::vector<std::string> asked, volumes;
  view->OnGetZipLastDisk = [&](TZipCommon&, bool& cancel) {
    asked.push_back("last");
    // Disks are numbered from 0 here, so the last is disks - 1. The swap has to happen inside the
    // handler, as the view reads the disk once it returns, and clearing cancel lets it go on.
    fake->Insert(drive, disks - 1);
    cancel = false;
  };
  view->OnRead = [&](TZipCommon& sender, int64_t, int32_t) { volumes.push_back(sender.CurrentVolumeName); };
  EXPECT_TRUE(view->Activate());
  EXPECT_EQ(asked, std::vector<std::string>{"last"});
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0], "PKBACK# 001");
  char lastLabel[16];
  // The labels count from 1, so a set of three ends with "PKBACK# 003".
  std::snprintf(lastLabel, sizeof lastLabel, "PKBACK# %03d", disks);
  EXPECT_EQ(volumes[1], lastLabel);
}

TEST_F(ListerTest, TarListingMatchesPython) {
  MOFRA_REQUIRE_TOOL("tar");
  const std::string longName = std::string(120, 'n') + ".txt";
  TestKit::WriteFile(dir.file("in/docs/" + longName), "long");
  TestKit::WriteFile(dir.file("in/docs/empty.txt"), "");
  TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(1500));
  RunPeer({"ln", "-s", "a.txt", "link"}, dir.file("in"));
  // Long names: GNU long-name entries, a pax path record, a ustar prefix.
  const std::string prefixed = std::string(60, 'p') + "/" + std::string(60, 'q') + "/file.txt";
  TestKit::WriteFile(dir.file("in/" + prefixed), "prefixed");
  for (const char* format : {"gnu", "pax", "ustar"}) {
    const std::string tarName = std::string(format) + ".tar";
    std::vector<std::string> argv = {"tar", "--format=" + std::string(format), "-cf", "../" + tarName, "a.txt", "link"};
    // The file in docs has a single part of 124 characters, which ustar cannot split, so that
    // format gets the other long path.
    argv.push_back(std::string(format) == "ustar" ? prefixed : "docs");
    RunPeer(argv, dir.file("in"));
    std::istringstream lines(Python(
        "import tarfile\nfor m in tarfile.open('" + tarName + "'):\n"
        "  print('%s%s|%d'%(m.name.replace('/','\\\\'),'\\\\' if m.isdir() else '',m.size))",
        dir.path()));
    std::vector<std::string> expected;
    for (std::string line; std::getline(lines, line);) expected.push_back(line);
    std::vector<std::string> got;
    // Only names and sizes are compared. Folders are shown because Python lists them too, with a
    // backslash added to match.
    for (const Listed& e : List(tarName, true)) got.push_back(e.name + "|" + std::to_string(e.unpacked));
    EXPECT_EQ(got, expected) << format;
    EXPECT_EQ(entries.at(0).methodName, "Tarred");
  }
}

// The folders of a GNU incremental archive (type "D", their data the list
// of their files) list as folders, with no size, as tar -tv lists them.
TEST_F(ListerTest, IncrementalArchiveFoldersListAsTarListsThem) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("in/docs/a.txt"), "a");
  std::filesystem::create_directories(dir.file("in/empty/deeper"));
  RunPeer({"tar", "--listed-incremental=../snapshot", "-cf", "../inc.tar", "docs", "empty"}, dir.file("in"));
  std::istringstream lines(RunPeer({"tar", "-tvf", "inc.tar"}, dir.path()));
  std::vector<std::string> expected;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string mode, owner, size, day, time, name;
    // Splits at white space, so the test's file names must not contain any.
    fields >> mode >> owner >> size >> day >> time >> name;
    // A mode starting with "d" marks a folder. Its size is set to 0, since the lister shows none
    // for it.
    if (mode[0] == 'd') size = "0";
    std::replace(name.begin(), name.end(), '/', '\\');
    expected.push_back(name + "|" + size);
  }
  // Makes sure the archive really holds the folders docs, empty and empty/deeper; otherwise the
  // comparison could pass without testing them.
  ASSERT_EQ(std::count_if(expected.begin(), expected.end(), [](const std::string& e) { return e.find("\\|") != std::string::npos; }), 3);
  std::vector<std::string> got;
  for (const Listed& e : List("inc.tar", true)) got.push_back(e.name + "|" + std::to_string(e.unpacked));
  EXPECT_EQ(got, expected);
}

// The classic end record counts entries in 16 bits, at most 65535, so one entry more is the
// smallest number that cannot be given there.
TEST_F(ListerTest, MoreEntriesThanTheEndRecordCounts) {
  // 65,536 entries: the count lives only in the standard Zip64 end record.
  Python("import zipfile\nz=zipfile.ZipFile('many.zip','w')\n"
         "for i in range(65536): z.writestr('f%05d'%i, '')\nz.close()",
         dir.path());
  const auto listed = List("many.zip");
  ASSERT_EQ(listed.size(), 65536u);
  // The numbers start at 0, so the last of 65536 entries is f65535; a walk that stopped early or
  // wrapped would end on another name.
  EXPECT_EQ(listed.back().name, "f65535");
  EXPECT_EQ(totalCount, 65536);
  EXPECT_TRUE(errors.empty());
}

TEST(ListerExtensions, ArchiveExtensionsFromTheFilterText) {
  TDozView view;
  const auto& exts = view.ArchiveExts();
  EXPECT_LE(exts.size(), 101u);
  for (const char* ext : {".zip", ".lzh", ".tgz", ".zoo", ".z"})
    EXPECT_NE(std::find(exts.begin(), exts.end(), ext), exts.end()) << ext;
  // The filter text writes patterns such as "*.zip"; the list must hold the bare extension,
  // without the star.
  EXPECT_EQ(std::find(exts.begin(), exts.end(), "*.zip"), exts.end());
}

// The ratio is the share saved, from the unpacked and then the packed size. 200 and 101 give 100 -
// 50.5 = 49.5, which goes up to 50, while 200 and 103 give 48.5, which goes down to 48. An empty
// file gives 0 instead of a division by zero, and data that grew gives 0, not a negative number.
TEST(ListerRatio, RoundsHalvesToEven) {
  EXPECT_EQ(TCustomDozView::CalcRatio(0, 0), 0);
  EXPECT_EQ(TCustomDozView::CalcRatio(100, 150), 0);
  EXPECT_EQ(TCustomDozView::CalcRatio(200, 101), 50);  // 49.5
  EXPECT_EQ(TCustomDozView::CalcRatio(200, 103), 48);  // 48.5
  EXPECT_EQ(TCustomDozView::CalcRatio(3, 1), 67);
}

}  // namespace
