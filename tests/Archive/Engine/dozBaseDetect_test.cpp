// Type detection over archives made by peer tools, programs with an archive
// behind them, split and spanned ZIP sets and the standard Zip64 records.
#include <gtest/gtest.h>

#include <memory>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozTar.h"
#include "Exe/Archive/Engine/dozZipLayout.h"
#include "Platform/Volumes.h"

using EngineTest::Python;
using EngineTest::RunPeer;

namespace {

class DetectTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override {
    Platform::SetVolumeSource(nullptr);
    ResetEngineContext();
  }
  TArcType Detect(const std::string& name) {
    component = std::make_unique<TZipCommon>();
    component->SetArchiveFile(dir.file(name));
    return component->ArcType();
  }
  void Write(const std::string& name, const std::string& data) { TestKit::WriteFile(dir.file(name), data); }
  // The file is a ZIP whose directory starts at `directory` and whose first
  // entry's local header is where the directory says.
  void ExpectZipFoundWhole(const std::string& name, int64_t directory) {
    EXPECT_EQ(Detect(name), atZip);
    EXPECT_EQ(component->ArchiveOffset, directory);
    EXPECT_EQ(component->HeaderTypeState, (THeaderTypeState{htEnding, htCentral, htLocal}));
  }
  std::string Read(const std::string& name) { return TestKit::ReadFile(dir.file(name)); }

  TestKit::TempDir dir;
  std::unique_ptr<TZipCommon> component;
};

TEST_F(DetectTest, SizeLimitAndPlainSignatures) {
  struct Case {
    std::string bytes;
    TArcType type;
  };
  const std::string pad(40, 'x');
  const Case cases[] = {
      {"Rar!" + std::string(15, 'x'), atNA},  // 19 bytes: too small for any archive
      {"Rar!" + std::string(16, 'x'), atRar},
      {"PKG5" + pad, atUnknown},
      {"BH\x05\x07" + pad, atBh},
      {"MSCF" + pad, atCab},
      {std::string("\x1A\x08", 2) + pad, atArc},
      {std::string("\x1A\x0A", 2) + pad, atPak},
      {std::string("\x13\x5D\x65\x8C", 4) + pad, atMsGZ},
      {"HA" + pad, atHA},
      {"ZOO " + pad, atZoo},
      {std::string("\x60\xEA", 2) + pad, atArj},
      {std::string("\x1F\x9D", 2) + pad, atGZip},
      {"BZh91AY&SY" + pad, atBz2},
      {"xx" + pad + "\nbegin 644 file\n", atUUE},
      {"xx" + pad + "\nbegin 444 read-only file\n", atUUE},
      {"xx" + pad + "\nBEGIN-BASE64 0400 key\n", atUUE},
      {"xx" + pad + "\nbegin 7 days of rest\n", atNA},
      {"Subject: x\ncontent-transfer-encoding: BASE64\n" + pad, atB64},
      {std::string(7, 'x') + "**ace**" + pad, atAce},
      {pad, atNA},
  };
  for (const Case& c : cases) {
    Write("sample", c.bytes);
    EXPECT_EQ(Detect("sample"), c.type) << c.bytes.substr(0, 12);
  }
}

// An LHA archive of its end mark alone, as deleting every entry leaves it
// (two zero bytes here, one from other writers), is an empty LHA archive
// under an LHA name; zero bytes under any other name are no archive.
TEST_F(DetectTest, AnLhaEndMarkAloneIsAnEmptyLhaArchive) {
  for (const std::string& bytes : {std::string(1, '\0'), std::string(2, '\0')}) {
    for (const char* name : {"empty.lzh", "EMPTY.LHA"}) {
      Write(name, bytes);
      EXPECT_EQ(Detect(name), atLha) << name << " " << bytes.size();
    }
    Write("empty.bin", bytes);
    EXPECT_EQ(Detect("empty.bin"), atNA) << bytes.size();
  }
}

TEST_F(DetectTest, ZipFromPeerFindsDirectoryAndLocalHeader) {
  MOFRA_REQUIRE_TOOL("zip");
  Write("in/a.txt", EngineTest::Compressible(5000));
  Write("in/b.txt", "b");
  RunPeer({"zip", "-q", "-r", "../a.zip", "."}, dir.file("in"));
  const std::string directory = Python(
      "import zipfile,struct\nd=open('a.zip','rb').read()\ne=d.rfind(b'PK\\x05\\x06')\n"
      "print(struct.unpack('<I',d[e+16:e+20])[0])",
      dir.path());
  ExpectZipFoundWhole("a.zip", std::stoll(directory));
  EXPECT_EQ(component->ZipOffsetAdjust, 0);

  // The same bytes under a .JAR name, and behind 1000 zero bytes.
  Write("A.JAR", Read("a.zip"));
  EXPECT_EQ(Detect("A.JAR"), atJar);
  Write("zeros.zip", std::string(1000, '\0') + Read("a.zip"));
  EXPECT_EQ(Detect("zeros.zip"), atZip);
  EXPECT_EQ(component->ArchiveOffset, std::stoll(directory) + 1000);
  EXPECT_EQ(component->ZipOffsetAdjust, 1000);
  EXPECT_TRUE(component->HeaderTypeState.Contains(htLocal));
}

// An end record whose directory offset is damaged, either way: the entries'
// offsets hold as recorded, so nothing is taken to stand in front of the
// archive. Data put in front of such an archive still moves them.
TEST_F(DetectTest, ZipWhoseDirectoryOffsetIsDamagedKeepsItsEntryOffsets) {
  MOFRA_REQUIRE_TOOL("zip");
  Write("in/a.txt", EngineTest::Compressible(5000));
  Write("in/b.txt", EngineTest::Noise(3000, 2));
  RunPeer({"zip", "-q", "../a.zip", "a.txt", "b.txt"}, dir.file("in"));
  const std::string whole = Read("a.zip");
  const size_t offsetField = whole.size() - 22 + 16;
  const uint32_t recorded = ReadLe32(reinterpret_cast<const uint8_t*>(whole.data()) + offsetField);
  for (const int change : {100, -100, 7, 0}) {
    SCOPED_TRACE(change);
    std::string bytes = whole;
    PutLe32(reinterpret_cast<uint8_t*>(bytes.data()) + offsetField, static_cast<uint32_t>(recorded + change));
    Write("damaged.zip", bytes);
    ExpectZipFoundWhole("damaged.zip", recorded);
    EXPECT_EQ(component->ZipOffsetAdjust, 0);
  }
  Write("behind.zip", std::string(500, 'x') + whole);
  EXPECT_EQ(Detect("behind.zip"), atZip);
  EXPECT_EQ(component->ZipOffsetAdjust, 500);
  EXPECT_TRUE(component->HeaderTypeState.Contains(htLocal));
}

// An archive comment that holds an end record's signature (with an empty
// directory at offset 0 behind it) does not hide the archive's own end
// record, whose comment runs to the end of the file. An archive cut before
// its directory that stores another ZIP last is still read from its local
// headers, not as the stored one.
TEST_F(DetectTest, EndRecordInsideTheCommentGivesWayToTheArchivesOwn) {
  const std::string directory = Python(
      "import zipfile,struct\n"
      "with zipfile.ZipFile('c.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
      "  z.writestr('a.txt',b'a'*500); z.writestr('b.txt',b'b'*300)\n"
      "  z.comment=b'note PK\\x05\\x06'+bytes(18)+b' end'\n"
      "d=open('c.zip','rb').read(); e=d.find(b'PK\\x05\\x06')\n"
      "print(struct.unpack('<I',d[e+16:e+20])[0])\n"
      "with zipfile.ZipFile('outer.zip','w') as z:\n"
      "  z.writestr('first.txt',b'f'*100); z.write('c.zip')\n"
      "d=open('outer.zip','rb').read(); open('cut.zip','wb').write(d[:d.find(b'PK\\x01\\x02')])\n",
      dir.path());
  ExpectZipFoundWhole("c.zip", std::stoll(directory));
  EXPECT_EQ(Detect("cut.zip"), atZip);
  EXPECT_EQ(component->ArchiveOffset, 0);
  EXPECT_EQ(component->HeaderTypeState, THeaderTypeState{htLocal});
}

TEST_F(DetectTest, ZipWithoutDirectoryIsReadFromLocalHeaders) {
  MOFRA_REQUIRE_TOOL("zip");
  Write("in/a.txt", EngineTest::Compressible(3000));
  RunPeer({"zip", "-q", "../a.zip", "a.txt"}, dir.file("in"));
  const std::string whole = Read("a.zip");
  const size_t central = whole.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  Write("cut.zip", std::string(300, '\0') + whole.substr(0, central));
  EXPECT_EQ(Detect("cut.zip"), atZip);
  EXPECT_EQ(component->ArchiveOffset, 300);
  EXPECT_EQ(component->HeaderTypeState, THeaderTypeState{htLocal});
}

TEST_F(DetectTest, ProgramsWithAnArchiveBehindThem) {
  MOFRA_REQUIRE_TOOL("zip");
  Write("in/a.txt", EngineTest::Compressible(3000));
  RunPeer({"zip", "-q", "../a.zip", "a.txt"}, dir.file("in"));
  // A Windows program made elsewhere, and our own ELF stub, each 12 KB.
  std::string windows = "MZ" + std::string(12286, '\x01');
  windows[2] = 0; windows[3] = 0; windows[4] = 1; windows[5] = 0;  // a one-page image
  std::string elf = "\x7F" "ELF" + std::string(12284, '\x02');
  for (const auto& [name, stub] : {std::pair{"w.exe", windows}, std::pair{"e.sfx", elf}}) {
    Write(name, stub + Read("a.zip"));
    EXPECT_EQ(Detect(name), atZipExe) << name;
    EXPECT_TRUE(component->HeaderTypeState.Contains(htSfx)) << name;
    EXPECT_TRUE(component->HeaderTypeState.Contains(htLocal)) << name;
    EXPECT_EQ(component->ZipOffsetAdjust, 12288) << name;
  }
  // A ZIP .exe keeps its type under a .jar name too.
  Write("x.jar", elf + Read("a.zip"));
  EXPECT_EQ(Detect("x.jar"), atZipExe);
}

TEST_F(DetectTest, StandardZip64RecordsFromStreamedInput) {
  MOFRA_REQUIRE_TOOL("zip");
  RunPeer({"zip", "-q", "s.zip", "-"}, dir.path(), EngineTest::Compressible(20000));
  EXPECT_EQ(Detect("s.zip"), atZip);
  EXPECT_TRUE(component->HeaderTypeState.Contains(htLocator));
  EXPECT_TRUE(component->HeaderTypeState.Contains(htEnding64));
  EXPECT_TRUE(component->HeaderTypeState.Contains(htCentral));
  EXPECT_TRUE(component->HeaderTypeState.Contains(htLocal));
  const std::string whole = Read("s.zip");
  EXPECT_EQ(component->ArchiveOffset, static_cast<int64_t>(whole.find("PK\x01\x02")));
}

TEST_F(DetectTest, SplitSetOnAFixedDrive) {
  MOFRA_REQUIRE_TOOL("zip");
  Write("in/big.bin", EngineTest::Noise(200000, 7));
  RunPeer({"zip", "-q", "-s", "64k", "../set.zip", "big.bin"}, dir.file("in"));
  EXPECT_EQ(Detect("set.zip"), atZipMV);
  EXPECT_EQ(Detect("set.z01"), atZipMV);  // starts with the spanning marker
}

TEST_F(DetectTest, SpannedDiskLabelDecidesBetweenDisksAndVolumes) {
  auto fake = std::make_shared<Platform::FakeVolumes>();
  Platform::SetVolumeSource(fake);
  const std::string drive = dir.file("A");
  TestKit::WriteFile(dir.file("disk1/x.zip"), std::string("PK\x07\x08PK\x03\x04", 8) + std::string(60, 'z'));
  TestKit::WriteFile(dir.file("disk2/keep"), "");
  fake->AddDrive(drive, true);
  fake->AddDisk(drive, {"PKBACK# 001", 0x1234, 1457664, 0, dir.file("disk1")});
  fake->AddDisk(drive, {"HOLIDAY", 0x99, 1457664, 0, dir.file("disk2")});
  ASSERT_TRUE(fake->Insert(drive, 0));
  EXPECT_EQ(Detect("A/x.zip"), atZipDS);
  // The same file on a disk with another label, and on a fixed drive.
  ASSERT_TRUE(fake->Insert(drive, 1));
  TestKit::WriteFile(dir.file("A/x.zip"), std::string("PK\x07\x08PK\x03\x04", 8) + std::string(60, 'z'));
  EXPECT_EQ(Detect("A/x.zip"), atZipMV);
  Platform::SetVolumeSource(nullptr);
  EXPECT_EQ(Detect("A/x.zip"), atZipMV);
}

// A signature deep inside a file that starts with nothing known is found
// where it stands, at every alignment and in later blocks of the search,
// behind bytes full of the first bytes of other signatures.
TEST_F(DetectTest, SignaturesInsideAFileAreFoundWhereTheyStandBehindDecoys) {
  struct Case {
    std::string signature;
    TArcType type;
    int64_t before;  // the archive starts this many bytes before the signature
  };
  const Case cases[] = {
      {"Rar!", atRarExe, 0},
      {"BH\x05\x07", atBhExe, 0},
      {"-lh5-", atLhaExe, 2},
      {"**ACE**", atAceExe, 7},
      {"ZOO 2", atZoo, 0},
      // Two ARJ headers: the second follows the first's 2 + 10 bytes.
      {std::string("\x60\xEA\x02\x00xxxxxxxx\x60\xEA", 14), atArjExe, 0},
  };
  // No run of these bytes makes a signature.
  const std::string decoys = "PRBMZ-*\x60" "arKlx";
  uint32_t noise = 7;
  std::string stub(200000, 'x');
  for (char& byte : stub) {
    noise = noise * 1103515245u + 12345u;
    byte = decoys[(noise >> 16) % decoys.size()];
  }
  stub.replace(0, 4, "xxxx");
  for (const Case& c : cases) {
    for (const int64_t at : {int64_t{3001}, int64_t{3002}, int64_t{3003}, int64_t{3004}, int64_t{3005},
                             int64_t{3006}, int64_t{3007}, int64_t{3008}, int64_t{70001}, int64_t{300005}}) {
      SCOPED_TRACE(c.signature.substr(0, 5) + " at " + std::to_string(at));
      const std::string before = stub.substr(0, std::min<size_t>(static_cast<size_t>(at), stub.size()));
      Write("sample", before + std::string(static_cast<size_t>(at) - before.size(), 'x') + c.signature +
                          std::string(64, '\x01'));
      EXPECT_EQ(Detect("sample"), c.type);
      EXPECT_EQ(component->ArchiveOffset, at - c.before);
    }
  }
  // Beyond the blocks the search reads, nothing is found.
  Write("sample", stub + std::string(200000, 'x') + "Rar!" + std::string(64, '\x01'));
  EXPECT_EQ(Detect("sample"), atNA);
}

// A file that starts as a 7z archive is none of the engine's, whatever its
// packed data holds: a ZIP stored in it as it is, or bytes that look like
// another format's signature. The same bytes behind another start are found.
TEST_F(DetectTest, A7zArchiveIsNoneOfTheEnginesWhateverItHolds) {
  MOFRA_REQUIRE_TOOL("zip");
  Write("in/a.txt", EngineTest::Compressible(3000));
  RunPeer({"zip", "-q", "../a.zip", "a.txt"}, dir.file("in"));
  const std::string filler(3000, 'x');
  for (const std::string& held : {Read("a.zip"), filler + "BH\x05\x07" + std::string(64, '\x01'),
                                  filler + "Rar!" + std::string(64, '\x01'), filler + "**ACE**" + filler}) {
    SCOPED_TRACE(held.substr(held.size() > 3000 ? 3000 : 0, 4));
    // The rest of the 32-byte start header, then what the archive stores.
    Write("a.7z", std::string(k7zSignature) + std::string(26, '\0') + held);
    EXPECT_EQ(Detect("a.7z"), atNA);
    Write("a.bin", std::string(32, 'x') + held);
    EXPECT_TRUE(IsValidArcType(Detect("a.bin")));
  }
}

TEST_F(DetectTest, TarHeadersWithAndWithoutLabel) {
  MOFRA_REQUIRE_TOOL("tar");
  Write("in/a.txt", "hello");
  RunPeer({"tar", "--format=gnu", "-cf", "../g.tar", "a.txt"}, dir.file("in"));
  RunPeer({"tar", "--format=pax", "-cf", "../p.tar", "a.txt"}, dir.file("in"));
  RunPeer({"tar", "--format=gnu", "-V", "LABEL", "-cf", "../v.tar", "a.txt"}, dir.file("in"));
  EXPECT_EQ(Detect("g.tar"), atTar);
  EXPECT_EQ(component->ArchiveOffset, 0);
  EXPECT_EQ(Detect("p.tar"), atTar);
  EXPECT_EQ(Detect("v.tar"), atTar);
  EXPECT_EQ(component->ArchiveOffset, 512);
  std::string damaged = Read("g.tar");
  damaged[0] ^= 1;
  Write("bad.tar", damaged);
  EXPECT_EQ(Detect("bad.tar"), atNA);
}

TEST_F(DetectTest, OtherPeerFormats) {
  Write("in/a.txt", EngineTest::Compressible(4000));
  struct Case {
    const char* tool;
    std::vector<std::string> argv;
    const char* output;
    TArcType type;
  };
  const Case cases[] = {
      {"gzip", {"sh", "-c", "gzip -c a.txt > ../a.gz"}, "a.gz", atGZip},
      {"bzip2", {"sh", "-c", "bzip2 -c a.txt > ../a.bz2"}, "a.bz2", atBz2},
      {"jlha", {"jlha", "a", "../a.lzh", "a.txt"}, "a.lzh", atLha},
      {"arj", {"arj", "a", "-y", "../a.arj", "a.txt"}, "a.arj", atArj},
      {"gcab", {"gcab", "-c", "-z", "../a.cab", "a.txt"}, "a.cab", atCab},
      {"uuencode", {"sh", "-c", "uuencode a.txt a.txt > ../a.uue"}, "a.uue", atUUE},
      {"7zz", {"7zz", "a", "-bd", "-tzip", "-mm=Deflate64", "../a7.zip", "a.txt"}, "a7.zip", atZip},
  };
  for (const Case& c : cases) {
    if (!TestKit::HaveTool(c.tool)) continue;
    RunPeer(c.argv, dir.file("in"));
    EXPECT_EQ(Detect(c.output), c.type) << c.output;
  }
  if (TestKit::HaveTool("jlha")) {
    // An LHA archive behind a 128-byte prefix that starts with a zero byte.
    Write("mac.lzh", std::string(128, '\0') + Read("a.lzh"));
    EXPECT_EQ(Detect("mac.lzh"), atLha);
    EXPECT_EQ(component->ArchiveOffset, 128);
  }
  Python("import base64\nopen('m.eml','w').write('From: a\\nContent-Transfer-Encoding: base64\\n\\n'+"
         "base64.b64encode(b'x'*300).decode()+'\\n')",
         dir.path());
  EXPECT_EQ(Detect("m.eml"), atB64);
}

}  // namespace
