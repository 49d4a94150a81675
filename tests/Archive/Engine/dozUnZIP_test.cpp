// The ZIP extractor over archives made at test time by zip, 7zz and Python:
// every method the decoders read, traditional encryption with and without a
// data descriptor, split and spanned sets, programs in front of the archive,
// damaged data and hostile names. Outputs are compared byte for byte with
// what 7zz extracts from the same archive.
#include "Exe/Archive/Engine/dozUnZIP.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "CodecKit.h"
#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDozView.h"
#include "Exe/Archive/Engine/dozUnJar.h"
#include "Platform/Volumes.h"

namespace fs = std::filesystem;
using EngineTest::Noise;
using EngineTest::Python;
using EngineTest::RunPeer;
using EngineTest::Tree;

namespace {

class UnZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(100000));
    TestKit::WriteFile(dir.file("in/sub/more.txt"), EngineTest::Compressible(7000, 3));
    TestKit::WriteFile(dir.file("in/noise.bin"), Noise(30000, 5));
    TestKit::WriteFile(dir.file("in/empty.txt"), "");
  }
  void TearDown() override {
    Platform::SetVolumeSource(nullptr);
    ResetEngineContext();
  }

  // Sets up an extractor on the archive (a fresh one per call).
  TUnZip& Prepare(const std::string& archive, const std::string& out) {
    unzip = std::make_unique<TUnZip>();
    unzip->SetArchiveFile(dir.file(archive));
    unzip->SetExtractDir(dir.file(out));
    unzip->CreateStoredDirs = true;
    unzip->OnError = [this](TZipCommon&, const std::string& file, const std::string&, const std::string&,
                            int32_t code) { errors.push_back({code, file}); };
    unzip->OnNextVolume = [](TZipCommon&, std::string&, int32_t, bool, bool& cancel) { cancel = false; };
    errors.clear();
    return *unzip;
  }
  int32_t ExtractTo(const std::string& archive, const std::string& out, const std::string& password = "") {
    TUnZip& z = Prepare(archive, out);
    if (!password.empty()) z.SetPasswords({password});
    return z.Extract();
  }
  // What 7zz extracts from the same archive.
  std::map<std::string, std::string> Reference(const std::string& archive, const std::string& password = "") {
    const std::string out = dir.file("ref-" + archive);
    std::vector<std::string> argv = {"7zz", "x", "-y", "-bd", "-o" + out, dir.file(archive)};
    if (!password.empty()) argv.push_back("-p" + password);
    RunPeer(argv, dir.path());
    return Tree(out);
  }
  int Count(int32_t code) const {
    return static_cast<int>(std::count_if(errors.begin(), errors.end(), [&](const auto& e) { return e.first == code; }));
  }

  TestKit::TempDir dir;
  std::unique_ptr<TUnZip> unzip;
  std::vector<std::pair<int32_t, std::string>> errors;
};

TEST_F(UnZipTest, PeerArchivesOfEveryMethodExtractLike7zz) {
  MOFRA_REQUIRE_TOOL("7zz");
  std::vector<std::string> archives;
  if (TestKit::HaveTool("zip")) {
    RunPeer({"zip", "-q", "-r", "../deflate.zip", "."}, dir.file("in"));
    RunPeer({"zip", "-q", "-r", "-0", "../stored.zip", "."}, dir.file("in"));
    RunPeer({"zip", "-q", "-r", "-Z", "bzip2", "../zbzip2.zip", "."}, dir.file("in"));
    archives.insert(archives.end(), {"deflate.zip", "stored.zip", "zbzip2.zip"});
  }
  for (const char* method : {"Deflate64", "BZip2", "Deflate", "PPMd"}) {
    const std::string name = std::string("7z-") + method + ".zip";
    RunPeer({"7zz", "a", "-bd", "-tzip", "-mm=" + std::string(method), "../" + name, "."}, dir.file("in"));
    archives.push_back(name);
  }
  // PPMd at its highest order and the engine's own model size, and encrypted.
  RunPeer({"7zz", "a", "-bd", "-tzip", "-mm=PPMd", "-mo=16", "-mmem=64m", "../7z-PPMd16.zip", "."}, dir.file("in"));
  archives.push_back("7z-PPMd16.zip");
  for (const std::string& archive : archives) {
    const std::string out = "out-" + archive;
    const int32_t count = ExtractTo(archive, out);
    EXPECT_EQ(Tree(dir.file(out)), Reference(archive)) << archive;
    EXPECT_EQ(unzip->FailedEntries(), 0) << archive;
    EXPECT_EQ(count, 4) << archive;
    // Testing decodes every entry again and writes nothing.
    TUnZip& tester = Prepare(archive, "never");
    EXPECT_EQ(tester.Test(), 4) << archive;
    EXPECT_EQ(tester.FailedEntries(), 0) << archive;
    EXPECT_TRUE(Tree(dir.file("never")).empty());
  }
}

TEST_F(UnZipTest, TraditionalEncryptionWithAndWithoutDataDescriptor) {
  MOFRA_REQUIRE_TOOL("7zz");
  std::vector<std::string> archives;
  RunPeer({"7zz", "a", "-bd", "-tzip", "-mem=ZipCrypto", "-psecret", "../7z-crypt.zip", "."}, dir.file("in"));
  RunPeer({"7zz", "a", "-bd", "-tzip", "-mm=Copy", "-mem=ZipCrypto", "-psecret", "../7z-crypt-stored.zip", "."},
          dir.file("in"));
  RunPeer({"7zz", "a", "-bd", "-tzip", "-mm=PPMd", "-mem=ZipCrypto", "-psecret", "../7z-crypt-ppmd.zip", "."},
          dir.file("in"));
  RunPeer({"7zz", "a", "-bd", "-tzip", "-mm=BZip2", "-mem=ZipCrypto", "-psecret", "../7z-crypt-bzip2.zip", "."},
          dir.file("in"));
  archives = {"7z-crypt.zip", "7z-crypt-stored.zip", "7z-crypt-ppmd.zip", "7z-crypt-bzip2.zip"};
  if (TestKit::HaveTool("zip")) {
    RunPeer({"zip", "-q", "-r", "-P", "secret", "../zip-crypt.zip", "."}, dir.file("in"));  // data descriptors
    archives.push_back("zip-crypt.zip");
  }
  for (const std::string& archive : archives) {
    const std::string out = "out-" + archive;
    ExtractTo(archive, out, "secret");
    EXPECT_EQ(Tree(dir.file(out)), Reference(archive, "secret")) << archive;
    EXPECT_EQ(unzip->FailedEntries(), 0) << archive;
  }
}

// Entries keyed with the UTF-8 bytes of a Korean password, two of them with
// headers whose check byte the CP949 bytes pass as well: they decode with the
// UTF-8 key once the CP949 key's data fails its CRC, as unzip decodes them.
TEST_F(UnZipTest, KoreanPasswordWhoseCp949KeyPassesTheCheckByChance) {
  MOFRA_REQUIRE_TOOL("unzip");
  TestKit::WriteFile(dir.file("k/collide-text.txt"), EngineTest::Compressible(40000, 7));
  TestKit::WriteFile(dir.file("k/folder/collide-stored.raw"), Noise(5000, 9));
  TestKit::WriteFile(dir.file("k/folder/plain.txt"), EngineTest::Compressible(9000, 2));
  TestKit::WriteFile(dir.file("k/plain.raw"), "stored as it is");
  EngineTest::KoreanPasswordZip(dir.file("k.zip"), dir.file("k"));
  RunPeer({"unzip", "-q", "-P", EngineTest::kKoreanPassword, dir.file("k.zip"), "-d", dir.file("ref")}, dir.path());
  ASSERT_EQ(Tree(dir.file("ref")), Tree(dir.file("k")));

  EXPECT_EQ(ExtractTo("k.zip", "out", EngineTest::kKoreanPassword), 4);
  EXPECT_EQ(Tree(dir.file("out")), Tree(dir.file("k")));
  EXPECT_TRUE(errors.empty()) << errors.front().second;
  EXPECT_EQ(unzip->FailedEntries(), 0);

  // Testing decodes them the same way and writes nothing.
  TUnZip& tester = Prepare("k.zip", "never");
  tester.SetPasswords({EngineTest::kKoreanPassword});
  EXPECT_EQ(tester.Test(), 4);
  EXPECT_EQ(tester.FailedEntries(), 0);
  EXPECT_TRUE(Tree(dir.file("never")).empty());
}

TEST_F(UnZipTest, WrongPasswordAsksThreeTimesAndWritesNothing) {
  MOFRA_REQUIRE_TOOL("7zz");
  RunPeer({"7zz", "a", "-bd", "-tzip", "-mem=ZipCrypto", "-psecret", "../c.zip", "text.txt"}, dir.file("in"));
  // One wrong password in 256 passes the single check byte; the guesses are
  // ones this archive's header refuses.
  const std::string bytes = TestKit::ReadFile(dir.file("c.zip"));
  const TZipLocalHeader local = TZipLocalHeader::Read(reinterpret_cast<const uint8_t*>(bytes.data()));
  const size_t headerAt = kZipLocalHeaderSize + local.NameLength + local.ExtraLength;
  std::vector<std::string> guesses;
  for (int n = 0; guesses.size() < 3; ++n) {
    std::string header = bytes.substr(headerAt, 12);
    const std::string guess = "guess" + std::to_string(n);
    if (!CheckEncryptionHeader(reinterpret_cast<uint8_t*>(header.data()), guess, local.Flags, local.Crc32,
                               local.DosDateTime))
      guesses.push_back(guess);
  }
  TUnZip& z = Prepare("c.zip", "out");
  size_t asked = 0;
  z.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& password, TSeedKeyRecord&, TSeedKeyRecord&,
                        bool& tryAgain) {
    password = guesses.at(asked++);
    tryAgain = true;
  };
  z.Extract();
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(Count(E_WRONG_PASSWORD), 3);
  EXPECT_EQ(z.FailedEntries(), 1);
  EXPECT_FALSE(fs::exists(dir.file("out/text.txt")));
}

TEST_F(UnZipTest, DamagedDataFailsItsEntryAndNamesIt) {
  MOFRA_REQUIRE_TOOL("zip");
  RunPeer({"zip", "-q", "../a.zip", "text.txt", "noise.bin"}, dir.file("in"));
  std::string bytes = TestKit::ReadFile(dir.file("a.zip"));
  const size_t data = bytes.find("noise.bin") + 9 + 100;  // inside the stored or deflated noise
  bytes[data] = static_cast<char>(bytes[data] ^ 0x55);
  TestKit::WriteFile(dir.file("bad.zip"), bytes);
  TUnZip& z = Prepare("bad.zip", "out");
  EXPECT_EQ(z.Test(), 2);
  EXPECT_EQ(z.FailedEntries(), 1);
  ASSERT_EQ(Count(E_DAMAGED_FILE), 1);
  const auto failed = std::find_if(errors.begin(), errors.end(), [](const auto& e) { return e.first == E_DAMAGED_FILE; });
  EXPECT_EQ(failed->second, "noise.bin");
  // Extracting keeps the good entry and leaves no damaged file.
  Prepare("bad.zip", "out").Extract();
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/text.txt")), TestKit::ReadFile(dir.file("in/text.txt")));
  EXPECT_FALSE(fs::exists(dir.file("out/noise.bin")));
}

TEST_F(UnZipTest, HostileNamesStayInsideTheDestination) {
  Python(R"(
import zipfile
z = zipfile.ZipFile('evil.zip', 'w')
for name in ['../up.txt', '/abs/x.txt', 'C:\\win\\y.txt', 'a/../../z.txt', 'ok.txt']:
    i = zipfile.ZipInfo(name); i.create_system = 0
    z.writestr(i, name)
z.close()
)", dir.path());
  ExtractTo("evil.zip", "box/out");
  // Every name but the plain one is refused, not trimmed into the destination.
  EXPECT_EQ(Tree(dir.file("box")), (std::map<std::string, std::string>{{"out", "/"}, {"out/ok.txt", "ok.txt"}}));
  EXPECT_EQ(unzip->FailedEntries(), 4);
}

TEST_F(UnZipTest, SplitSetIsJoinedAcrossVolumes) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("in/big.bin"), Noise(200000, 9));
  RunPeer({"zip", "-q", "-r", "-s", "64k", "../set.zip", "."}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("set.z02")));
  std::vector<std::string> asked;
  TUnZip& z = Prepare("set.zip", "out");
  z.OnNextVolume = [&](TZipCommon&, std::string& name, int32_t, bool exists, bool& cancel) {
    asked.push_back(fs::path(name).filename().string());
    EXPECT_TRUE(exists);
    cancel = false;
  };
  z.Extract();
  EXPECT_EQ(Tree(dir.file("out")), Reference("set.zip"));
  EXPECT_EQ(z.FailedEntries(), 0);
  EXPECT_FALSE(asked.empty());
}

TEST_F(UnZipTest, ProgramInFrontAndLocalHeadersOnly) {
  MOFRA_REQUIRE_TOOL("zip");
  RunPeer({"zip", "-q", "-r", "../a.zip", "."}, dir.file("in"));
  const std::string zipped = TestKit::ReadFile(dir.file("a.zip"));
  TestKit::WriteFile(dir.file("a.sfx"), "\x7F" "ELF" + Noise(20000, 1) + zipped);
  ExtractTo("a.sfx", "out-sfx");
  EXPECT_EQ(Tree(dir.file("out-sfx")), Tree(dir.file("in")));
  EXPECT_EQ(unzip->ArcType(), atZipExe);

  // Without the directory the local headers are walked (deflated entries
  // from zip carry their sizes in the local headers), and the archive is
  // said to be damaged once.
  TestKit::WriteFile(dir.file("cut.zip"), zipped.substr(0, zipped.find("PK\x01\x02")));
  ExtractTo("cut.zip", "out-cut");
  EXPECT_EQ(Tree(dir.file("out-cut")), Tree(dir.file("in")));
  EXPECT_EQ(errors, (std::vector<std::pair<int32_t, std::string>>{{E_HEADER_DAMAGED, dir.file("cut.zip")}}));
  EXPECT_EQ(unzip->FailedEntries(), 1);
  TUnZip& z = Prepare("cut.zip", "out-cancel");
  z.OnCorruptZipHeader = [](TZipCommon&, THeaderTypeState, bool& cancel) { cancel = true; };
  EXPECT_EQ(z.Extract(), 0);
  EXPECT_TRUE(Tree(dir.file("out-cancel")).empty());
}

TEST_F(UnZipTest, UnsupportedEncryptionAndMethodsFailTheirEntriesOnly) {
  MOFRA_REQUIRE_TOOL("7zz");
  RunPeer({"7zz", "a", "-bd", "-tzip", "-mem=AES256", "-psecret", "../aes.zip", "text.txt"}, dir.file("in"));
  ExtractTo("aes.zip", "out-aes", "secret");
  // Named once as unsupported, and not called damaged.
  EXPECT_EQ(Count(E_UNSUPPORTED_METHOD), 1);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(unzip->FailedEntries(), 1);
  EXPECT_FALSE(fs::exists(dir.file("out-aes/text.txt")));

  RunPeer({"7zz", "a", "-bd", "-tzip", "-mm=LZMA", "../lzma.zip", "text.txt"}, dir.file("in"));
  ExtractTo("lzma.zip", "out-lzma");
  EXPECT_EQ(Count(E_UNSUPPORTED_METHOD), 1);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(unzip->FailedEntries(), 1);
  EXPECT_FALSE(fs::exists(dir.file("out-lzma/text.txt")));
}

// A damaged shrunk entry and a reduced one with a follower set past its
// table: each fails with the decoder's "bad block" message.
TEST_F(UnZipTest, DamagedShrinkAndReduceEntriesRaiseBadBlock) {
  CodecKit::BitWriter shrunk;
  shrunk.Put('a', 9);
  shrunk.Put(256, 9);
  shrunk.Put(7, 9);  // no such special code
  CodecKit::BitWriter reduced;
  reduced.Put(40, 6);  // 40 followers for byte 255: more than a set holds
  for (int i = 0; i < 40; ++i) reduced.Put(static_cast<uint32_t>(i), 8);
  for (const auto& [name, method, packed] : {std::tuple{"shrunk.zip", 1, shrunk.Bytes()},
                                            std::tuple{"reduced.zip", 2, reduced.Bytes()}}) {
    SCOPED_TRACE(name);
    TestKit::WriteFile(dir.file(name), CodecKit::SingleEntryZip("a.txt", static_cast<uint16_t>(method), 0, packed,
                                                                 0x12345678u, 100));
    ExtractTo(name, std::string("out-") + name);
    EXPECT_EQ(Count(25116), 1);
    EXPECT_EQ(unzip->FailedEntries(), 1);
  }
}

TEST_F(UnZipTest, SelectionAndTheNamesTheDirectoryShows) {
  // The local header names the entry differently from the directory: the
  // directory's name, the one the user saw, is written.
  Python(R"(
import zipfile
z = zipfile.ZipFile('n.zip', 'w')
for name in ['first.txt', 'shown.txt', 'third.txt']: z.writestr(name, name * 3)
z.close()
d = bytearray(open('n.zip', 'rb').read())
i = d.find(b'shown.txt')
d[i:i+9] = b'HIDDE.txt'
open('n.zip', 'wb').write(d)
)", dir.path());
  EngineContext().EntrySelectedHook = [](int32_t index) { return index != 0; };
  ExtractTo("n.zip", "out");
  EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"shown.txt", "shown.txtshown.txtshown.txt"},
                                                                       {"third.txt", "third.txtthird.txtthird.txt"}}));
}

// Python lines that define Cp949Info: an entry whose name is stored in CP949
// without the UTF-8 flag, as older Korean archivers wrote names.
const std::string kCp949ZipInfo = R"(
import zipfile
class Cp949Info(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode('cp949'), self.flag_bits
)";

TEST_F(UnZipTest, KoreanNamesFromBothKindsOfArchive) {
  Python(kCp949ZipInfo + R"(
z = zipfile.ZipFile('k.zip', 'w')
i = Cp949Info('한글/문서.txt'); i.create_system = 0
z.writestr(i, 'cp949')
z.writestr('유니코드.txt', 'utf8')
z.close()
)", dir.path());
  ExtractTo("k.zip", "out");
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/한글/문서.txt")), "cp949");
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/유니코드.txt")), "utf8");
}

// A stored name of 43,650 CP949 bytes grows to 65,475 bytes once converted,
// more than a 16-bit length can carry beside the entry's header copy: the
// entry keeps its whole name (no file system takes it, so it fails by that
// name) and the next entry is untouched.
TEST_F(UnZipTest, NameThatGrowsPastSixtyFourKilobytesKeepsItsLength) {
  Python(kCp949ZipInfo + R"(
z = zipfile.ZipFile('long.zip', 'w')
i = Cp949Info('\uac00' * 21825); i.create_system = 0
z.writestr(i, 'long')
z.writestr('ok.txt', 'fine')
z.close()
)", dir.path());
  ExtractTo("long.zip", "out");
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/ok.txt")), "fine");
  const size_t fullNameSize = 3 * 21825;  // every syllable is three bytes in UTF-8
  const bool failedByFullName = std::any_of(errors.begin(), errors.end(), [&](const auto& e) {
    return e.second.size() >= fullNameSize && e.second.rfind("\xea\xb0\x80") == e.second.size() - 3;
  });
  EXPECT_TRUE(failedByFullName);
}

TEST_F(UnZipTest, JarFilesGetNoRestoredAttributes) {
  Python(R"(
import zipfile
z = zipfile.ZipFile('a.jar', 'w')
i = zipfile.ZipInfo('ro.txt'); i.external_attr = 0o100444 << 16 | 1
z.writestr(i, 'x')
z.close()
)", dir.path());
  TUnJar jar;
  jar.SetArchiveFile(dir.file("a.jar"));
  jar.SetExtractDir(dir.file("out"));
  EXPECT_EQ(jar.ArcType(), atJar);
  EXPECT_EQ(jar.Extract(), 1);
  EXPECT_EQ(fs::status(dir.file("out/ro.txt")).permissions() & fs::perms::owner_write, fs::perms::owner_write);
  // The same bytes as a plain ZIP keep their mode.
  fs::copy_file(dir.file("a.jar"), dir.file("a.zip"));
  ExtractTo("a.zip", "out-zip");
  EXPECT_EQ(fs::status(dir.file("out-zip/ro.txt")).permissions() & fs::perms::all, fs::perms(0444));
}

// Samples made by other programs: every entry of every method the decoders
// read passes its CRC, and the split sets are joined.
TEST_F(UnZipTest, PublicSamplesTestClean) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  struct Sample {
    const char* path;
    const char* password;
  };
  const Sample samples[] = {
      {"sharpcompress/Zip.shrink.zip", ""},      {"sharpcompress/Zip.ppmd.zip", ""},
      {"sharpcompress/Zip.reduce1.zip", ""},     {"sharpcompress/Zip.reduce2.zip", ""},
      {"sharpcompress/Zip.reduce3.zip", ""},     {"sharpcompress/Zip.reduce4.zip", ""},
      {"sharpcompress/Zip.implode.zip", ""},     {"sharpcompress/Zip.deflate64.zip", ""},
      {"sharpcompress/Zip.bzip2.zip", ""},       {"sharpcompress/Zip.zip64.zip", ""},
      {"sharpcompress/Infozip.nocomp.multi.zip", ""}, {"sharpcompress/WinZip26.nocomp.multi.zip", ""},
      {"sharpcompress/zipcrypto.zip", "test"},   {"sharpcompress/Zip.bzip2.pkware.zip", "test"},
      {"libarchive/test_read_format_zip_traditional_encryption_data.zip", "12345678"},
      {"libarchive/test_read_format_zip_zip64a.zip", ""}, {"libarchive/test_read_format_zip_zip64b.zip", ""},
  };
  for (const Sample& sample : samples) {
    const fs::path path = fs::path(fixtures) / "zip" / sample.path;
    // Each set with its volumes, in a folder of its own.
    const std::string folder = "samples/" + path.stem().string();
    fs::create_directories(dir.file(folder));
    for (const auto& item : fs::directory_iterator(path.parent_path()))
      if (item.path().stem() == path.stem()) fs::copy_file(item.path(), dir.file(folder + "/" + item.path().filename().string()));
    TUnZip& z = Prepare(folder + "/" + path.filename().string(), "never");
    if (*sample.password != 0) z.SetPasswords({sample.password});
    EXPECT_GT(z.Test(), 0) << sample.path;
    EXPECT_EQ(z.FailedEntries(), 0) << sample.path;
  }
}

TEST_F(UnZipTest, SpannedDisksAreAskedForInOrder) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/big.bin"), Noise(150000, 4));
  RunPeer({"zip", "-q", "-s", "64k", "../set.zip", "big.bin", "text.txt"}, dir.file("in"));
  auto fake = std::make_shared<Platform::FakeVolumes>();
  Platform::SetVolumeSource(fake);
  const std::string drive = dir.file("A");
  const int disks = EngineTest::PutOnSpannedDisks(*fake, drive, EngineTest::SplitSetPieces(dir.path(), "set"), "arc.zip");
  ASSERT_TRUE(fake->Insert(drive, 0));
  TUnZip z;
  z.SetArchiveFile(drive + "/arc.zip");
  ASSERT_EQ(z.ArcType(), atZipDS);
  z.SetExtractDir(dir.file("out"));
  std::vector<std::string> asked;
  int next = 0;
  z.OnGetZipLastDisk = [&](TZipCommon&, bool& cancel) {
    asked.push_back("last");
    fake->Insert(drive, disks - 1);
    cancel = false;
  };
  z.OnGetZipFirstDisk = [&](TZipCommon&, bool& cancel) {
    asked.push_back("first");
    fake->Insert(drive, next = 0);
    cancel = false;
  };
  z.OnGetZipNextDisk = [&](TZipCommon&, const std::string&, bool& cancel) {
    asked.push_back("next");
    fake->Insert(drive, ++next);
    cancel = false;
  };
  z.Extract();
  EXPECT_EQ(z.FailedEntries(), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/big.bin")), TestKit::ReadFile(dir.file("in/big.bin")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/text.txt")), TestKit::ReadFile(dir.file("in/text.txt")));
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0], "last");
  EXPECT_EQ(asked[1], "first");
  EXPECT_EQ(asked[2], "next");
}

}  // namespace

namespace {

// Damaged copies of small archives: every byte changed in turn, and cuts at
// many lengths. Detection, listing and (for ZIP types) extraction must come
// back and write nothing outside the destination.
class DamageSweepTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }

  void Sweep(const std::string& archive, const std::string& password = "", size_t stride = 1) {
    const std::string good = TestKit::ReadFile(dir.file(archive));
    const std::string out = dir.file("box/out");
    auto run = [&](const std::string& bytes) {
      TestKit::WriteFile(dir.file("box/damaged.zip"), bytes);
      TDozView view;
      view.SetArchiveFile(dir.file("box/damaged.zip"));
      view.OnRead = [](TZipCommon&, int64_t, int32_t) {};
      view.Activate();
      if (!IsZipArcType(view.ArcType())) return;
      TUnZip z;
      z.SetArchiveFile(dir.file("box/damaged.zip"));
      z.SetExtractDir(out);
      if (!password.empty()) z.SetPasswords({password});
      z.Extract();
      fs::remove_all(out);
      ++extracted;
    };
    for (size_t i = 0; i < good.size(); i += stride) {
      std::string bytes = good;
      bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
      run(bytes);
    }
    for (size_t length = 0; length < good.size(); length += 7) run(good.substr(0, length));
    for (const auto& item : fs::directory_iterator(dir.file("box")))
      EXPECT_EQ(item.path().filename(), "damaged.zip") << item.path();
  }

  TestKit::TempDir dir;
  int extracted = 0;
};

TEST_F(DamageSweepTest, ZipMethodsFromPython) {
  Python(R"(
import zipfile
z = zipfile.ZipFile('p.zip', 'w')
z.writestr('stored.txt', 'stored ' * 20, zipfile.ZIP_STORED)
z.writestr('dir/deflated.txt', 'deflated text ' * 40, zipfile.ZIP_DEFLATED)
z.writestr('bz.txt', 'bzip2 text ' * 40, zipfile.ZIP_BZIP2)
z.close()
)", dir.path());
  Sweep("p.zip");
}

TEST_F(DamageSweepTest, ZipMethodsFrom7zz) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(600));
  RunPeer({"7zz", "a", "-bd", "-tzip", "-mm=Deflate64", "../d64.zip", "a.txt"}, dir.file("in"));
  RunPeer({"7zz", "a", "-bd", "-tzip", "-mm=PPMd", "-mem=ZipCrypto", "-pk", "../ppmd.zip", "a.txt"}, dir.file("in"));
  Sweep("d64.zip");
  Sweep("ppmd.zip", "k");
  EXPECT_GT(extracted, 0);
}

TEST_F(DamageSweepTest, TarWithLongNames) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("in/" + std::string(130, 'x') + "/a.txt"), "a");
  TestKit::WriteFile(dir.file("in/b.txt"), EngineTest::Compressible(700));
  RunPeer({"tar", "--format=gnu", "-cf", "../t.tar", "."}, dir.file("in"));
  // Only the headers matter to the walk: a copy without the end padding.
  std::string tar = TestKit::ReadFile(dir.file("t.tar"));
  while (tar.size() > 512 && tar.compare(tar.size() - 512, 512, std::string(512, '\0')) == 0) tar.resize(tar.size() - 512);
  TestKit::WriteFile(dir.file("short.tar"), tar);
  Sweep("short.tar", "", 5);
}

}  // namespace

namespace {

// Turns a ZIP into the engine's encrypted-header form: every local and
// central header after its signature, and each name after it, enciphered
// with the header keys; the signatures read "PL".
std::string WithEncryptedHeaders(std::string zip) {
  auto encipher = [&](size_t at, uint8_t kind, size_t fixedSize, size_t nameLengthAt) {
    const size_t nameLength = ReadLe16(reinterpret_cast<const uint8_t*>(zip.data()) + at + nameLengthAt);
    auto* record = reinterpret_cast<uint8_t*>(zip.data()) + at;
    EXPECT_TRUE(EncryptZipHeader(record, fixedSize, kind));
    EncryptHeaderBlock(record + fixedSize, nameLength);
    record[1] = 'L';
  };
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4))
    encipher(at, skLocal, kZipLocalHeaderSize, 26);
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4))
    encipher(at, skCentral, kZipCentralHeaderSize, 28);
  return zip;
}

TEST(EncryptedHeaderRecords, ListAndExtractLikeThePlainArchive) {
  ResetEngineContext();
  TestKit::TempDir dir;
  Python(R"(
import zipfile
z = zipfile.ZipFile('plain.zip', 'w')
z.writestr('one.txt', 'first ' * 30, zipfile.ZIP_DEFLATED)
z.writestr('dir/two.txt', 'second', zipfile.ZIP_STORED)
z.close()
)", dir.path());
  const std::string encrypted = WithEncryptedHeaders(TestKit::ReadFile(dir.file("plain.zip")));
  ASSERT_EQ(encrypted.find("one.txt"), std::string::npos);  // the names are hidden
  TestKit::WriteFile(dir.file("hidden.zip"), encrypted);

  TDozView view;
  view.SetArchiveFile(dir.file("hidden.zip"));
  EXPECT_EQ(view.ArcType(), atZip);
  std::vector<std::string> names;
  view.OnRead = [&](TZipCommon& sender, int64_t, int32_t) { names.push_back(sender.CurrentFileName); };
  EXPECT_TRUE(view.Activate());
  EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "dir\\two.txt"}));

  TUnZip z;
  z.SetArchiveFile(dir.file("hidden.zip"));
  z.SetExtractDir(dir.file("out"));
  EXPECT_EQ(z.Extract(), 2);
  EXPECT_EQ(z.FailedEntries(), 0);
  std::string first;
  for (int i = 0; i < 30; ++i) first += "first ";
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/one.txt")), first);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/dir/two.txt")), "second");
}

}  // namespace

namespace {

TEST(UnZipDisplacement, LocalHeadersFoundAfterDataInFrontThatOnlyTheDirectoryKnowsOf) {
  ResetEngineContext();
  TestKit::TempDir dir;
  // 1000 bytes in front; the end record says where the directory now is, the
  // directory's own offsets still count from the old start.
  Python(R"(
import zipfile, struct
z = zipfile.ZipFile('a.zip', 'w')
z.writestr('one.txt', 'one ' * 50, zipfile.ZIP_DEFLATED)
z.writestr('two.txt', 'two', zipfile.ZIP_STORED)
z.close()
d = bytearray(b'\0' * 1000 + open('a.zip', 'rb').read())
e = d.rfind(b'PK\x05\x06')
struct.pack_into('<I', d, e + 16, struct.unpack_from('<I', d, e + 16)[0] + 1000)
open('moved.zip', 'wb').write(d)
)", dir.path());
  TUnZip z;
  z.SetArchiveFile(dir.file("moved.zip"));
  z.SetExtractDir(dir.file("out"));
  EXPECT_EQ(z.Extract(), 2);
  EXPECT_EQ(z.FailedEntries(), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/two.txt")), "two");
}

TEST(UnZipDestination, NoDestinationMeansTheCurrentFolder) {
  ResetEngineContext();
  TestKit::TempDir dir;
  Python("import zipfile\nzipfile.ZipFile('a.zip','w').writestr('here.txt','here')", dir.path());
  const std::string previous = GetCurrentDir();
  ::mkdir(dir.file("cwd").c_str(), 0755);
  ASSERT_EQ(::chdir(dir.file("cwd").c_str()), 0);
  TUnZip z;
  z.SetArchiveFile(dir.file("a.zip"));
  EXPECT_EQ(z.Extract(), 1);
  ::chdir(previous.c_str());
  EXPECT_EQ(TestKit::ReadFile(dir.file("cwd/here.txt")), "here");
}

}  // namespace
