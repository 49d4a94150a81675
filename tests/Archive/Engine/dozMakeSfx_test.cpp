// Self-extractors: TMakeSFX writes the stub and an archive behind it, and
// sliding the ZIP offsets of an archive put behind a program stub makes the
// result equal what zip -A makes of the same file, unzip reads it without a
// warning, the engine's 64-bit fields move with the 32-bit ones, and
// archives the slide cannot serve stay untouched.
#include "Exe/Archive/Engine/dozMakeSfx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Exe/Archive/Engine/dozStreams.h"
#include "Exe/Archive/Engine/dozZipLayout.h"

#include "EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class SlideZipOffsetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(30000, 1));
    TestKit::WriteFile(dir.file("in/sub/more.bin"), EngineTest::Noise(5000, 2));
    TestKit::WriteFile(dir.file("stub"), EngineTest::Noise(4321, 3));
  }
  // The stub followed by the archive, as two files of the same bytes.
  void MakePrefixed(const std::string& archive) {
    const std::string bytes = TestKit::ReadFile(dir.file("stub")) + TestKit::ReadFile(dir.file(archive));
    TestKit::WriteFile(dir.file("ours.exe"), bytes);
    TestKit::WriteFile(dir.file("peer.exe"), bytes);
  }
  TestKit::TempDir dir;
};

TEST_F(SlideZipOffsetsTest, MatchesZipAdjustAndUnzipReadsItSilently) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  struct TCase {
    const char* Name;
    std::vector<std::string> Flags;
  };
  for (const TCase& c : {TCase{"plain", {}}, TCase{"commented", {"-z"}}, TCase{"stored", {"-0"}}}) {
    SCOPED_TRACE(c.Name);
    const std::string archive = std::string(c.Name) + ".zip";
    std::vector<std::string> argv = {"zip", "-qr"};
    argv.insert(argv.end(), c.Flags.begin(), c.Flags.end());
    argv.insert(argv.end(), {"../" + archive, "."});
    const TestKit::ToolResult made = std::string(c.Name) == "commented"
                                         ? TestKit::RunTool({"sh", "-c", "echo a comment | zip -qrz ../" + archive + " ."},
                                                            dir.file("in"))
                                         : TestKit::RunTool(argv, dir.file("in"));
    if (made.exitCode != 0) {
      ADD_FAILURE() << made.output;
      continue;
    }
    MakePrefixed(archive);
    ASSERT_TRUE(SlideZipOffsets(dir.file("ours.exe"), 4321));
    EngineTest::RunPeer({"zip", "-qA", "peer.exe"}, dir.path());
    EXPECT_TRUE(TestKit::ReadFile(dir.file("ours.exe")) == TestKit::ReadFile(dir.file("peer.exe")));
    const TestKit::ToolResult tested = TestKit::RunTool({"unzip", "-tq", "ours.exe"}, dir.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_EQ(tested.output.find("warning"), std::string::npos) << tested.output;
  }
}

TEST_F(SlideZipOffsetsTest, WhatTheSlideCannotServeIsLeftUnchanged) {
  MOFRA_REQUIRE_TOOL("zip");
  EngineTest::RunPeer({"zip", "-qr", "../a.zip", "."}, dir.file("in"));
  MakePrefixed("a.zip");
  const std::string before = TestKit::ReadFile(dir.file("ours.exe"));
  // An offset that would pass 32 bits.
  EXPECT_FALSE(SlideZipOffsets(dir.file("ours.exe"), 0xFFFFFF00u));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("ours.exe")) == before);
  // No end record: a cut archive.
  TestKit::WriteFile(dir.file("cut.exe"), before.substr(0, before.size() - 30));
  EXPECT_FALSE(SlideZipOffsets(dir.file("cut.exe"), 10));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("cut.exe")) == before.substr(0, before.size() - 30));
  // A directory whose headers are damaged.
  std::string damaged = before;
  const size_t central = damaged.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  damaged[central + 2] = 'X';
  TestKit::WriteFile(dir.file("damaged.exe"), damaged);
  EXPECT_FALSE(SlideZipOffsets(dir.file("damaged.exe"), 10));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("damaged.exe")) == damaged);
  EXPECT_FALSE(SlideZipOffsets(dir.file("missing.exe"), 10));
}

// ---- the engine's 64-bit records ----------------------------------------------

std::string Le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

std::string Bytes(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// One stored entry "a.txt" whose central header keeps its local-header
// offset in a Zip64 block (the field reads the marker) and carries the high
// parts block 0x0064; the directory is closed by the standard Zip64 records,
// the 22-byte record (its offset the marker too) and the engine's own 64-bit
// record, the way the ZIP writer closes a large archive.
std::string WideArchive(uint32_t localOffsetField, uint64_t zip64Offset, bool withZip64Block) {
  const std::string data = "wide records";
  std::string archive = "PK\x03\x04" + Le(10, 2) + Le(0, 2) + Le(0, 2) + Le(0x5A215C00, 4) +
                        Le(TestKit::Crc32Of(data), 4) + Le(data.size(), 4) + Le(data.size(), 4) + Le(5, 2) +
                        Le(0, 2) + "a.txt" + data;
  const int64_t directory = static_cast<int64_t>(archive.size());
  const auto high = MakeHighPartsBlock(data.size(), data.size(), static_cast<int64_t>(zip64Offset));
  std::string extra = Bytes(high.data(), high.size());
  if (withZip64Block) extra += Le(kZip64ExtraId, 2) + Le(8, 2) + Le(zip64Offset, 8);
  TZipCentralHeader central;
  central.Signature = kCentralSignature;
  central.VersionMadeBy = central.VersionNeeded = 45;
  central.DosDateTime = 0x5A215C00;
  central.Crc32 = TestKit::Crc32Of(data);
  central.PackedSize = central.UnpackedSize = static_cast<uint32_t>(data.size());
  central.NameLength = 5;
  central.ExtraLength = static_cast<uint16_t>(extra.size());
  central.LocalHeaderOffset = localOffsetField;
  std::array<uint8_t, kZipCentralHeaderSize> header{};
  central.Write(header.data());
  archive += Bytes(header.data(), header.size()) + "a.txt" + extra;
  const int64_t directorySize = static_cast<int64_t>(archive.size()) - directory;
  archive += Zip64EndRecords(1, directorySize, directory, static_cast<int64_t>(archive.size()));
  TZipEndRecord narrow;
  narrow.Signature = kEndSignature;
  narrow.EntriesOnDisk = narrow.TotalEntries = 1;
  narrow.DirectorySize = static_cast<uint32_t>(directorySize);
  narrow.DirectoryOffset = kZip64Marker;
  narrow.CommentLength = kZipEnd64RecordSize;
  std::array<uint8_t, kZipEndRecordSize> narrowBytes{};
  narrow.Write(narrowBytes.data());
  TZipEnd64Record wide;
  wide.Signature = kEnd64Signature;
  wide.EntriesOnDisk = wide.TotalEntries = 1;
  wide.DirectorySize = static_cast<uint64_t>(directorySize);
  wide.DirectoryOffset = static_cast<uint64_t>(directory);
  std::array<uint8_t, kZipEnd64RecordSize> wideBytes{};
  wide.Write(wideBytes.data());
  return archive + Bytes(narrowBytes.data(), narrowBytes.size()) + Bytes(wideBytes.data(), wideBytes.size());
}

TEST(SlideZipOffsets64, EveryRecordOfALargeArchiveMovesAndPeersStillReadIt) {
  TestKit::TempDir dir;
  const std::string archive = WideArchive(kZip64Marker, 0, true);
  const std::string stub(3000, 'S');
  TestKit::WriteFile(dir.file("wide.exe"), stub + archive);
  ASSERT_TRUE(SlideZipOffsets(dir.file("wide.exe"), 3000));
  const std::string slid = TestKit::ReadFile(dir.file("wide.exe"));
  const auto* bytes = reinterpret_cast<const uint8_t*>(slid.data());
  const size_t size = slid.size();
  const uint64_t directory = ReadLe64(bytes + size - kZipEnd64RecordSize + 36);
  EXPECT_EQ(directory, 3000u + 30 + 5 + 12);
  const size_t zip64End = size - kZipEnd64RecordSize - kZipEndRecordSize - 76;
  EXPECT_EQ(ReadLe64(bytes + zip64End + 48), directory);
  EXPECT_EQ(ReadLe64(bytes + zip64End + 56 + 8), zip64End);  // the locator's record offset
  EXPECT_EQ(ReadLe32(bytes + size - kZipEnd64RecordSize - kZipEndRecordSize + 16), kZip64Marker);
  const size_t central = static_cast<size_t>(directory);
  EXPECT_EQ(ReadLe32(bytes + central + 42), kZip64Marker);
  EXPECT_EQ(ReadLe64(bytes + central + 46 + 5 + 12 + 4), 3000u);  // the Zip64 block after 0x0064
  if (TestKit::HaveTool("python3")) {
    const std::string read = EngineTest::Python(
        "import zipfile; z = zipfile.ZipFile('wide.exe'); assert z.testzip() is None; print(z.read('a.txt').decode())",
        dir.path());
    EXPECT_EQ(read, "wide records\n");
  }
}

TEST(SlideZipOffsets64, TheHighPartTakesTheCarryOfTheLowField) {
  TestKit::TempDir dir;
  // An offset just under 4 GiB kept as low field and 0x0064 high part.
  const std::string archive = WideArchive(0xFFFFFF00u, 0xFFFFFF00u, false);
  TestKit::WriteFile(dir.file("carry.exe"), archive);
  ASSERT_TRUE(SlideZipOffsets(dir.file("carry.exe"), 0x200));
  const std::string slid = TestKit::ReadFile(dir.file("carry.exe"));
  const auto* bytes = reinterpret_cast<const uint8_t*>(slid.data());
  const size_t central = static_cast<size_t>(ReadLe64(bytes + slid.size() - kZipEnd64RecordSize + 36)) - 0x200;
  EXPECT_EQ(ReadLe32(bytes + central + 42), 0x100u);
  EXPECT_EQ(ReadLe32(bytes + central + 46 + 5 + 8), 1u);  // the high part of 0x0064
}

// ---- TMakeSFX ------------------------------------------------------------------------

class MakeSfxTest : public SlideZipOffsetsTest {
 protected:
  void SetUp() override {
    SlideZipOffsetsTest::SetUp();
    stub_ = TestKit::ReadFile(dir.file("stub"));
    RegisterResource("ZIPSFX", "EXE", stub_.data(), stub_.size());
    maker.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
      errors.push_back(code);
    };
  }
  void TearDown() override { UnregisterResource("ZIPSFX", "EXE"); }

  std::string stub_;
  TMakeSFX maker;
  std::vector<int32_t> errors;
};

TEST_F(MakeSfxTest, WritesTheStubAndTheArchiveWithTheOffsetsZipAdjustGives) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  EngineTest::RunPeer({"zip", "-qr", "../a.zip", "."}, dir.file("in"));
  maker.SetArchiveFile(dir.file("a.zip"));
  EXPECT_EQ(maker.TargetFile(), dir.file("a.exe"));
  ASSERT_TRUE(maker.MakeSFX());
  EXPECT_TRUE(errors.empty());
  MakePrefixed("a.zip");
  EngineTest::RunPeer({"zip", "-qA", "peer.exe"}, dir.path());
  EXPECT_TRUE(TestKit::ReadFile(dir.file("a.exe")) == TestKit::ReadFile(dir.file("peer.exe")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("a.exe").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  const TestKit::ToolResult tested = TestKit::RunTool({"unzip", "-tq", "a.exe"}, dir.path());
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_EQ(tested.output.find("warning"), std::string::npos) << tested.output;
}

TEST_F(MakeSfxTest, TheDefaultTargetLowerCasesTheNameAndKeepsTheFolder) {
  MOFRA_REQUIRE_TOOL("zip");
  fs::create_directories(dir.file("Mixed Case"));
  EngineTest::RunPeer({"zip", "-qr", "../Mixed Case/Data.ZIP", "."}, dir.file("in"));
  maker.SetArchiveFile(dir.file("Mixed Case/Data.ZIP"));
  EXPECT_EQ(maker.TargetFile(), dir.file("Mixed Case/data.exe"));
  maker.SetTargetFile("");
  maker.SetArchiveFile(dir.file("missing.zip"));
  EXPECT_EQ(maker.TargetFile(), "");
}

TEST_F(MakeSfxTest, RefusalsWriteNothing) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("zip");
  // A TAR archive has no self-extractor.
  EngineTest::RunPeer({"tar", "cf", "../t.tar", "."}, dir.file("in"));
  maker.SetArchiveFile(dir.file("t.tar"));
  EXPECT_FALSE(maker.MakeSFX());
  EXPECT_EQ(errors, std::vector<int32_t>{25244});
  EXPECT_FALSE(fs::exists(dir.file("t.exe")));

  // The target is the archive itself; the archive is missing.
  EngineTest::RunPeer({"zip", "-qr", "../a.zip", "."}, dir.file("in"));
  const std::string archive = TestKit::ReadFile(dir.file("a.zip"));
  errors.clear();
  maker.SetTargetFile(dir.file("a.zip"));
  maker.SetArchiveFile(dir.file("a.zip"));
  EXPECT_FALSE(maker.MakeSFX());
  maker.SetTargetFile(dir.file("b.exe"));
  maker.SetArchiveFile(dir.file("gone.zip"));
  EXPECT_FALSE(maker.MakeSFX());
  EXPECT_EQ(errors, (std::vector<int32_t>{25191, 25192}));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("a.zip")) == archive);
  EXPECT_FALSE(fs::exists(dir.file("b.exe")));
}

// Streaming writers keep each entry's CRC (and, when they pack it, its packed
// size) for a data descriptor after the data. The stub reads local headers
// only and could extract none of it: such a ZIP is refused before anything
// is written, packed or stored.
TEST_F(MakeSfxTest, AZipWhoseLocalHeadersDeferTheirSizesIsRefused) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  for (const char* compression : {"deflate", "store"}) {
    SCOPED_TRACE(compression);
    errors.clear();
    fs::remove(dir.file("d.zip"));
    EngineTest::RunPeer({"bsdtar", "--format", "zip", "--options", std::string("zip:compression=") + compression,
                         "-cf", "../d.zip", "."},
                        dir.file("in"));
    maker.SetTargetFile(dir.file("d.exe"));
    maker.SetArchiveFile(dir.file("d.zip"));
    ASSERT_EQ(maker.ArcType(), atZip);
    EXPECT_FALSE(maker.MakeSFX());
    EXPECT_EQ(errors, std::vector<int32_t>{25352});
    EXPECT_FALSE(fs::exists(dir.file("d.exe")));
  }
}

TEST_F(MakeSfxTest, AnExistingTargetIsKeptUnlessTheHandlerSaysOverwrite) {
  MOFRA_REQUIRE_TOOL("zip");
  EngineTest::RunPeer({"zip", "-qr", "../a.zip", "."}, dir.file("in"));
  TestKit::WriteFile(dir.file("a.exe"), "keep me");
  // Nobody to ask: reported, kept.
  maker.SetArchiveFile(dir.file("a.zip"));
  EXPECT_FALSE(maker.MakeSFX());
  EXPECT_EQ(errors, std::vector<int32_t>{25277});
  EXPECT_EQ(TestKit::ReadFile(dir.file("a.exe")), "keep me");

  int asked = 0;
  TOverwriteMode answer = omSkip;
  maker.OnFileExists = [&](TZipCommon&, const std::string& name, TDateTime, TOverwriteMode& mode) {
    ++asked;
    EXPECT_EQ(name, dir.file("a.exe"));
    mode = answer;
  };
  maker.Cancelled = false;
  EXPECT_FALSE(maker.MakeSFX());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("a.exe")), "keep me");
  answer = omOverwrite;
  maker.Cancelled = false;
  EXPECT_TRUE(maker.MakeSFX());
  EXPECT_EQ(TestKit::ReadFile(dir.file("a.exe")).substr(0, stub_.size()), stub_);
}

TEST_F(MakeSfxTest, AJarWrittenWithDataDescriptorsGetsItsLocalSizesBack) {
  MOFRA_REQUIRE_TOOL("python3");
  MOFRA_REQUIRE_TOOL("unzip");
  // Written to a stream that cannot seek: every local header defers its CRC
  // and sizes to a data descriptor.
  EngineTest::Python(
      "import io, zipfile\n"
      "class Out(io.RawIOBase):\n"
      "  def __init__(s, f): s.f = f\n"
      "  def writable(s): return True\n"
      "  def write(s, b): return s.f.write(b)\n"
      "with open('a.jar', 'wb') as f:\n"
      "  z = zipfile.ZipFile(Out(f), 'w', zipfile.ZIP_DEFLATED)\n"
      "  for n in ('one', 'two', 'three'): z.writestr(n + '.txt', n * 500)\n"
      "  z.close()\n",
      dir.path());
  maker.SetArchiveFile(dir.file("a.jar"));
  ASSERT_EQ(maker.ArcType(), atJar);
  ASSERT_TRUE(maker.MakeSFX());
  const TestKit::ToolResult tested = TestKit::RunTool({"unzip", "-tq", "a.exe"}, dir.path());
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  // The local headers of all but the last entry now say what the central
  // ones say; the last one still defers its sizes.
  const std::string sizes = EngineTest::Python(
      "import struct, zipfile\n"
      "d = open('a.exe', 'rb').read()\n"
      "for i in zipfile.ZipFile('a.exe').infolist():\n"
      "  crc, packed, size = struct.unpack('<III', d[i.header_offset + 14:i.header_offset + 26])\n"
      "  print(i.filename, crc == i.CRC and packed == i.compress_size and size == i.file_size)\n",
      dir.path());
  EXPECT_EQ(sizes, "one.txt True\ntwo.txt True\nthree.txt False\n");
}

TEST_F(MakeSfxTest, AnArchiveThatEndsEarlyDuringTheCopyIsAReadErrorNotAnEndlessLoop) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("big/noise.bin"), EngineTest::Noise(400000, 9));
  EngineTest::RunPeer({"zip", "-q0r", "../big.zip", "."}, dir.file("big"));
  maker.SetArchiveFile(dir.file("big.zip"));
  int chunks = 0;
  maker.OnSfxProgress = [&](TZipCommon&, int32_t) {
    // The archive shrinks under the copy after its first chunk.
    if (++chunks == 1) fs::resize_file(dir.file("big.zip"), 150000);
  };
  EXPECT_FALSE(maker.MakeSFX());
  EXPECT_EQ(errors, std::vector<int32_t>{25236});
  EXPECT_LE(chunks, 3);
  EXPECT_FALSE(fs::exists(dir.file("big.exe")));
}

// What the folder holds besides the archive's own inputs: no temporary file
// of a run may stay behind.
std::vector<std::string> SfxFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (name != "in" && name != "stub" && name != "big" && name != "big.zip") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(MakeSfxTest, AnOldProgramIsReplacedOnlyByACompleteOne) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("big/noise.bin"), EngineTest::Noise(400000, 9));
  EngineTest::RunPeer({"zip", "-q0r", "../big.zip", "."}, dir.file("big"));
  TestKit::WriteFile(dir.file("big.exe"), "the old program");
  maker.OnFileExists = [](TZipCommon&, const std::string&, TDateTime, TOverwriteMode& mode) { mode = omOverwrite; };
  maker.SetArchiveFile(dir.file("big.zip"));
  maker.OnSfxProgress = [&](TZipCommon&, int32_t written) {
    if (written > 0) maker.Cancelled = true;
  };
  EXPECT_FALSE(maker.MakeSFX());
  EXPECT_EQ(TestKit::ReadFile(dir.file("big.exe")), "the old program");
  EXPECT_EQ(SfxFolderNames(dir.path()), std::vector<std::string>{"big.exe"});

  maker.Cancelled = false;
  maker.OnSfxProgress = nullptr;
  ASSERT_TRUE(maker.MakeSFX());
  EXPECT_EQ(TestKit::ReadFile(dir.file("big.exe")).substr(0, stub_.size()), stub_);
  EXPECT_EQ(SfxFolderNames(dir.path()), std::vector<std::string>{"big.exe"});
  EXPECT_TRUE(errors.empty());
}

TEST_F(MakeSfxTest, AFileThatTakesANewTargetsNameDuringTheRunStaysWhole) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("big/noise.bin"), EngineTest::Noise(400000, 9));
  EngineTest::RunPeer({"zip", "-q0r", "../big.zip", "."}, dir.file("big"));
  maker.SetArchiveFile(dir.file("big.zip"));
  // Another run puts its program under the same name while this one copies.
  maker.OnSfxProgress = [&](TZipCommon&, int32_t written) {
    if (written > 0 && !fs::exists(dir.file("big.exe"))) TestKit::WriteFile(dir.file("big.exe"), "the other run's");
  };
  EXPECT_FALSE(maker.MakeSFX());
  EXPECT_EQ(errors, std::vector<int32_t>{25191});
  EXPECT_EQ(TestKit::ReadFile(dir.file("big.exe")), "the other run's");
  EXPECT_EQ(SfxFolderNames(dir.path()), std::vector<std::string>{"big.exe"});
}

}  // namespace
