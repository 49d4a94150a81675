// The ZIP writer through the update engine: archives written for every method
// and level are tested and extracted by unzip, 7zz and Python and compared
// with their sources byte for byte; add, replace, refresh, move, delete and
// comment runs; cancelled and failing runs leave the old archive as it was.
#include "Exe/Archive/Engine/dozZip.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <map>
#include <set>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozUnZIP.h"
#include "Exe/Archive/Engine/dozZipLayout.h"

namespace fs = std::filesystem;
using EngineTest::Python;
using EngineTest::Noise;
using EngineTest::RunPeer;
using EngineTest::Tree;

namespace {

// Base fixture: a test gets its own folder with five source files under src, packs them with the
// engine's writer, and checks the result through other ZIP tools, through the engine's extractor,
// or in the raw bytes. Several runs within one test share the folder and the error list, so later
// runs see the archives and the errors of earlier ones.
class ZipWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    // Five files under src: the literal counts of 5 and the entry names used by many tests rest on
    // this set. Adding a source here changes those counts. The mix covers data that shrinks, data
    // that does not, an empty file and a file in a subfolder.
    TestKit::WriteFile(dir.file("src/text.txt"), EngineTest::Compressible(200000));
    TestKit::WriteFile(dir.file("src/sub/more.txt"), EngineTest::Compressible(7000, 3));
    TestKit::WriteFile(dir.file("src/noise.bin"), Noise(40000, 7));
    TestKit::WriteFile(dir.file("src/empty.txt"), "");
    TestKit::WriteFile(dir.file("src/small.txt"), "hello, hello, hello, hello\n");
  }
  void TearDown() override { ResetEngineContext(); }

  // A writer on archive with the sources of folder src added by its tree.
  TZip& Writer(const std::string& archive) {
    // Replaces the writer of the previous call and destroys it, so a reference returned earlier
    // dangles from here on. The errors gathered so far are kept, which lets Count cover several
    // runs of one test.
    zip = std::make_unique<TZip>();
    zip->SetArchiveFile(dir.file(archive));
    zip->DeleteOptions = doFinal;
    // Temporary files go into the test's own folder, which is why the tests for cancelled and
    // failing runs look there for names that start with MF.
    zip->SetTempDir(dir.path());
    // Only the code and the file name of a message are kept; the two text arguments are dropped.
    zip->OnError = [this](TZipCommon&, const std::string& file, const std::string&, const std::string&,
                          int32_t code) { errors.push_back({code, file}); };
    return *zip;
  }
  // Runs one whole add: the patterns are taken relative to the test folder, and the return value
  // is that of Compress. An existing archive of that name is updated, not started afresh.
  int32_t Add(const std::string& archive, const std::vector<std::string>& patterns,
              const std::function<void(TZip&)>& setup = nullptr) {
    TZip& z = Writer(archive);
    std::vector<std::string> full;
    for (const std::string& pattern : patterns) full.push_back(dir.file(pattern));
    z.SetFileSpec(full);
    // Setup runs last before Compress, so it can override whatever Writer and the file list have
    // set, such as the temporary folder. It is called once; handlers it installs must not refer to
    // locals that end before Compress does.
    if (setup) setup(z);
    return z.Compress();
  }
  std::map<std::string, std::string> Sources() { return Tree(dir.file("src")); }
  // What a peer extracts.
  std::map<std::string, std::string> Extracted(const std::vector<std::string>& argv, const std::string& out) {
    // The command runs in the test folder and must itself name out as its target, because the
    // result is read back from there.
    RunPeer(argv, dir.path());
    return Tree(dir.file(out));
  }
  // unzipReads: Info-ZIP knows the method (it has no PPMd); python likewise.
  void ExpectPeersAccept(const std::string& archive, bool python, const std::string& password = "",
                         bool unzipReads = true) {
    // The peers first test the archive, then unpack it, and the unpacked tree is compared with src
    // as it is at this moment, after the writer has finished. A test that changes sources during
    // the run therefore expects the changed bytes.
    std::vector<std::string> unzip = {"unzip", "-tq"};
    if (!password.empty()) unzip.insert(unzip.end(), {"-P", password});
    unzip.push_back(archive);
    if (unzipReads) RunPeer(unzip, dir.path());
    std::vector<std::string> sevenZip = {"7zz", "t", "-bd", archive};
    if (!password.empty()) sevenZip.push_back("-p" + password);
    RunPeer(sevenZip, dir.path());
    if (python) RunPeer({"python3", "-m", "zipfile", "-t", archive}, dir.path());
    // With unzipReads false the map stays empty and is not compared below. The target folder
    // carries the archive's name, so archives written in one test do not unpack into each other's
    // output.
    const auto byUnzip = !unzipReads ? std::map<std::string, std::string>() : Extracted(password.empty() ? std::vector<std::string>{"unzip", "-q", "-o", archive, "-d", "u-" + archive}
                                                    : std::vector<std::string>{"unzip", "-q", "-o", "-P", password, archive, "-d", "u-" + archive},
                                   "u-" + archive);
    // The -o switch of 7zz takes its folder without a space: for fast.zip the argument is
    // -o7-fast.zip and the output lands in 7-fast.zip, the folder read back here.
    const auto bySevenZip = Extracted(password.empty() ? std::vector<std::string>{"7zz", "x", "-y", "-bd", "-o7-" + archive, archive}
                                                       : std::vector<std::string>{"7zz", "x", "-y", "-bd", "-p" + password, "-o7-" + archive, archive},
                                      "7-" + archive);
    if (unzipReads) { EXPECT_EQ(byUnzip, Sources()); }
    EXPECT_EQ(bySevenZip, Sources());
  }
  // The central headers of an archive by stored name.
  std::map<std::string, TZipCentralHeader> Central(const std::string& archive) {
    // Reads the end record at a fixed distance from the end of the file and trusts its 16-bit
    // entry count. It therefore suits archives without an archive comment and without Zip64
    // records; the tests for those parse the bytes themselves.
    const std::string bytes = TestKit::ReadFile(dir.file(archive));
    std::map<std::string, TZipCentralHeader> headers;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const TZipEndRecord end = TZipEndRecord::Read(data + bytes.size() - kZipEndRecordSize -
                                                  (bytes.size() >= 22 ? 0 : 0));
    size_t position = end.DirectoryOffset;
    for (int i = 0; i < end.TotalEntries; ++i) {
      const TZipCentralHeader header = TZipCentralHeader::Read(data + position);
      // The key is the name as stored, in whatever encoding the writer chose. Two entries of the
      // same name would collapse into one, so comparing the map's size with an expected count also
      // catches duplicates.
      headers[bytes.substr(position + kZipCentralHeaderSize, header.NameLength)] = header;
      position += static_cast<size_t>(header.RecordLength());
    }
    return headers;
  }
  // Counts over all runs since the test began, unless the test clears errors itself.
  int Count(int32_t code) const {
    return static_cast<int>(std::count_if(errors.begin(), errors.end(), [&](const auto& e) { return e.first == code; }));
  }

  // Declared before zip and so destroyed after it: the folder object outlives the writer that
  // works in it.
  TestKit::TempDir dir;
  // Stays alive after Compress, so a test can still read results from it, such as ChangedNames.
  std::unique_ptr<TZip> zip;
  std::vector<std::pair<int32_t, std::string>> errors;
};

// ---------------------------------------------------------------------------
// Methods and levels, read back by the peers

struct MethodCase {
  // The name also becomes the archive's file name, so it must be unique among the cases.
  const char* Name;
  TCompressMethod Method;
  TDeflateType Level;
  // Whether Python's zipfile is asked to test the archive as well.
  bool Python;
  bool Unzip = true;
};

TEST_F(ZipWriterTest, EveryMethodAndLevelIsReadByThePeers) {
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("python3");
  const MethodCase cases[] = {
      {"store", cmStore, dtDeflateN, true},    {"fast", cmDeflate, dtDeflateF, true},
      {"normal", cmDeflate, dtDeflateN, true}, {"extra", cmDeflate, dtDeflateX, true},
      {"level0", cmDeflate, dtDeflateS, true}, {"bzip2", cmBz2, dtDeflateN, true},
      {"bzip2x", cmBz2, dtDeflateX, true},   {"ppmd", cmPPMDi, dtDeflateN, false, false},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = std::string(c.Name) + ".zip";
    // All five sources count as added, the empty one included.
    EXPECT_EQ(Add(archive, {"src/*"}, [&](TZip& z) {
                z.SetCompressMethod(c.Method);
                z.DeflateType = c.Level;
              }),
              5);
    ExpectPeersAccept(archive, c.Python, "", c.Unzip);
    const auto headers = Central(archive);
    ASSERT_EQ(headers.size(), 5u);
    // An empty file is stored whatever method was asked for, and the CRC-32 of no bytes is 0.
    EXPECT_EQ(headers.at("empty.txt").Method, 0);
    EXPECT_EQ(headers.at("empty.txt").Crc32, 0u);
    // The numbers are the method codes of the ZIP format: 0 stored, 8 deflate, 12 bzip2, 98 PPMd.
    // The level dtDeflateS ends as 0 even though deflate was chosen.
    const uint16_t textMethod = headers.at("text.txt").Method;
    if (c.Method == cmStore || c.Level == dtDeflateS)
      EXPECT_EQ(textMethod, 0);
    else
      EXPECT_EQ(textMethod, c.Method == cmBz2 ? 12 : c.Method == cmPPMDi ? 98 : 8);
    if (c.Method == cmDeflate && c.Level != dtDeflateS) {
      // The whole flag word is compared, so a stray bit beside the level bits fails too.
      EXPECT_EQ(headers.at("text.txt").Flags, DeflateLevelBits(c.Level));
      EXPECT_EQ(headers.at("noise.bin").Method, 0) << "incompressible data is stored";
      // An entry that falls back to storing must also lose the level bits, which mean something
      // only for deflated data.
      EXPECT_EQ(headers.at("noise.bin").Flags, 0);
    }
  }
}

// Hundreds of files are packed side by side on the cores while the writer
// stores them in order: every file must land under its own name with its own
// bytes, at every level and encrypted, beside empty files and folders,
// incompressible files (stored) and a file too big to be packed ahead.
TEST_F(ZipWriterTest, HundredsOfFilesPackedSideBySideEachLandUnderTheirOwnNames) {
  // bsdtar serves as a third reader here, for the archives without a password only.
  for (const char* tool : {"unzip", "7zz", "bsdtar"}) MOFRA_REQUIRE_TOOL(tool);
  for (int i = 0; i < 300; ++i) {
    // Every third file goes into one Korean folder, the rest into up to seven numbered ones. The
    // index in the file name keeps all names distinct, so a mix-up of contents shows when the
    // trees are compared.
    const std::string folder = i % 3 == 0 ? "src/가나다/" : "src/d" + std::to_string(i % 7) + "/sub/";
    // Of the 300 files six are empty (0, 50, ... 250) and 13 are noise (23, 46, ... 299). The rest
    // vary in size: file 201 gets 100 + 200397 % 200000 = 497 bytes, file 199 gets 100 + 198403 =
    // 198503. Short and long neighbours make the packing finish out of order more readily.
    const std::string bytes = i % 50 == 0   ? std::string()
                              : i % 23 == 0 ? Noise(static_cast<size_t>(5000 + i), static_cast<uint32_t>(i))
                                            : EngineTest::Compressible(static_cast<size_t>(100 + i * 997 % 200000), i);
    TestKit::WriteFile(dir.file(folder + "파일 " + std::to_string(i) + ".txt"), bytes);
  }
  // Gets an entry only because the runs below set StoreEmptySubDirs.
  fs::create_directories(dir.file("src/빈 폴더"));
  TestKit::WriteFile(dir.file("src/big.txt"), EngineTest::Compressible(TDeflateAhead::kLargestFile + 1000, 9));
  const struct {
    const char* Name;
    TDeflateType Level;
    const char* Password;
  } cases[] = {{"fast", dtDeflateF, ""}, {"normal", dtDeflateN, ""}, {"extra", dtDeflateX, ""},
               {"secret", dtDeflateN, "pass word"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = std::string(c.Name) + ".zip";
    const int32_t added = Add(archive, {"src/*"}, [&](TZip& z) {
      z.DeflateType = c.Level;
      z.StoreEmptySubDirs = true;
      // An empty password stands for no encryption here, so SetPassword is not called for it.
      if (*c.Password != '\0') z.SetPassword(c.Password);
    });
    EXPECT_TRUE(errors.empty());
    ExpectPeersAccept(archive, false, c.Password);
    if (*c.Password == '\0') {
      // bsdtar -C changes into a folder that must already exist, while unzip and 7zz create their
      // targets.
      fs::create_directories(dir.file("b-" + archive));
      EXPECT_EQ(Extracted({"bsdtar", "-xf", archive, "-C", "b-" + archive}, "b-" + archive), Sources());
    }
    const auto headers = Central(archive);
    // Central keeps one header per name, so equal counts mean that no entry was lost and no name
    // was written twice.
    EXPECT_EQ(added, static_cast<int32_t>(headers.size()));
    // Being too big to pack ahead must not turn into being stored: the file is still deflated on
    // the writer's own path.
    EXPECT_EQ(headers.at("big.txt").Method, 8);
  }
}

// A file changed after it was packed ahead is stored as the writer reads it.
TEST_F(ZipWriterTest, AFileChangedAfterItWasPackedAheadIsStoredAsItIsNow) {
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  // Files written an hour ago, changed while the archive is written.
  for (int i = 0; i < 40; ++i) {
    // Names run from f100 to f139. The old date matters for the files rewritten at the same size:
    // a fresh write then differs clearly in time, where two writes in quick succession might carry
    // almost the same time.
    const std::string file = dir.file("src/f" + std::to_string(100 + i));
    TestKit::WriteFile(file, EngineTest::Compressible(30000, i));
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  for (const char* password : {"", "pass word"}) {
    SCOPED_TRACE(password);
    const std::string archive = std::string(*password != '\0' ? "secret" : "plain") + ".zip";
    Add(archive, {"src/*"}, [&](TZip& z) {
      if (*password != '\0') z.SetPassword(password);
      // The set of begun names lives inside the handler, so each run starts with an empty one.
      z.OnBegin = [this, begun = std::set<std::string>()](TZipCommon&, const std::string& name, int32_t,
                                                           bool&) mutable {
        // From the second entry on the next files are being packed: every
        // file not begun yet changes, half of them in size.
        begun.insert(name);
        // Acts once, when the second name begins. The two names begun by then are left alone,
        // since changing a file while it is being read would leave no defined expected content.
        if (begun.size() != 2) return;
        for (int i = 0; i < 40; ++i) {
          // An even index shrinks the file from 30000 bytes to one line, an odd one keeps 30000
          // bytes but other contents. A check of the size alone would miss the second half.
          const std::string file = "f" + std::to_string(100 + i);
          if (begun.count(file) == 0)
            TestKit::WriteFile(dir.file("src/" + file), i % 2 == 0 ? "changed while the archive was written\n"
                                                                   : EngineTest::Compressible(30000, 99 + i));
        }
      };
    });
    // The change must pass without a message. The comparison that follows reads src after the run,
    // so stale bytes packed before the change would show as a difference.
    EXPECT_TRUE(errors.empty());
    ExpectPeersAccept(archive, false, password);
  }
}

TEST_F(ZipWriterTest, EncryptedEntriesOpenWithThePasswordInThePeers) {
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  for (TCompressMethod method : {cmDeflate, cmStore, cmBz2, cmPPMDi}) {
    SCOPED_TRACE(static_cast<int>(method));
    // The method's number in the name gives each method an archive of its own; a shared name would
    // turn the later runs into updates.
    const std::string archive = "secret" + std::to_string(method) + ".zip";
    Add(archive, {"src/*"}, [&](TZip& z) {
      z.SetCompressMethod(method);
      z.SetPassword("pass word");
    });
    // unzip is left out for PPMd, which it cannot unpack.
    ExpectPeersAccept(archive, false, "pass word", method != cmPPMDi);
    // Bit 0 of the flags marks an encrypted entry. Encrypted data is preceded by a 12-byte header
    // that counts towards the packed size, so noise.bin, stored whole, takes 40000 + 12 = 40012
    // bytes.
    const auto headers = Central(archive);
    EXPECT_EQ(headers.at("empty.txt").Flags & 1, 0) << "an empty file is never encrypted";
    const TZipCentralHeader text = headers.at("text.txt");
    EXPECT_EQ(text.Flags & 1, 1);
    // The incompressible file falls back to storing with a fresh valid header.
    if (method == cmDeflate || method == cmStore) { EXPECT_EQ(headers.at("noise.bin").PackedSize, 40000u + 12u); }
    // The counter-check: with another password 7zz has to fail, otherwise the successes above
    // would prove nothing about the encryption. RunTool hands back the exit code, so the failure
    // can be the expected result.
    const TestKit::ToolResult wrong = TestKit::RunTool({"7zz", "t", "-pother", archive}, dir.path());
    EXPECT_NE(wrong.exitCode, 0);
  }
}

// With enciphered headers other tools cannot list the archive, so the engine's own extractor is
// the only reader here. No password is set on either side.
TEST_F(ZipWriterTest, EncryptedHeadersRoundTripThroughOurExtractor) {
  Add("hidden.zip", {"src/*"}, [&](TZip& z) {
    z.EncryptHeaders = true;
  });
  const std::string bytes = TestKit::ReadFile(dir.file("hidden.zip"));
  // The signature of the first local header begins with PL in place of the usual PK, which marks
  // this form.
  EXPECT_EQ(bytes.substr(0, 4), std::string("PL\x03\x04", 4));
  // The search covers the whole file, so the name may appear neither in a local header nor in the
  // central directory.
  EXPECT_EQ(bytes.find("text.txt"), std::string::npos) << "names are enciphered";
  TUnZip unzip;
  unzip.SetArchiveFile(dir.file("hidden.zip"));
  unzip.SetExtractDir(dir.file("out"));
  EXPECT_EQ(unzip.Extract(), 5);
  EXPECT_EQ(unzip.FailedEntries(), 0);
  EXPECT_EQ(Tree(dir.file("out")), Sources());
}

// ---------------------------------------------------------------------------
// Names

TEST_F(ZipWriterTest, KoreanNamesAreStoredInCp949AndOthersAsUtf8) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("python3");
  // These files live outside src, so the helper that compares with src is not used and the names
  // are checked directly.
  TestKit::WriteFile(dir.file("k/한글 문서.txt"), "korean");
  TestKit::WriteFile(dir.file("k/Ωmega ☃.txt"), "snowman");
  Add("names.zip", {"k/*"});
  const std::string bytes = TestKit::ReadFile(dir.file("names.zip"));
  // C7 D1 and B1 DB are the two syllables of the first word. In UTF-8 they would take three bytes
  // each, so finding these four bytes proves the encoding.
  EXPECT_NE(bytes.find("\xc7\xd1\xb1\xdb"), std::string::npos) << "CP949 bytes of the Korean name";
  const std::string listing = RunPeer({"7zz", "l", "names.zip"}, dir.path());
  EXPECT_NE(listing.find("Ωmega ☃.txt"), std::string::npos) << listing;
  // Flag bit 0x800 marks a UTF-8 name. Without it zipfile decodes the name as CP437; encoding it
  // back to CP437 recovers the raw bytes, which are then read as CP949. The expected lines thus
  // end in 0 for the Korean name and in 2048 for the other.
  const std::string names = Python(
      "import zipfile\n"
      "for i in zipfile.ZipFile('names.zip').infolist():\n"
      "  n = i.filename if i.flag_bits & 0x800 else i.filename.encode('cp437').decode('cp949')\n"
      "  print(n, i.flag_bits & 0x800)\n",
      dir.path());
  EXPECT_NE(names.find("한글 문서.txt 0"), std::string::npos) << names;
  EXPECT_NE(names.find("Ωmega ☃.txt 2048"), std::string::npos) << names;
}

// Needs a file system that tells case apart; elsewhere the second write would overwrite the first.
// The writer must not take the second name for a duplicate of the first.
TEST_F(ZipWriterTest, NamesDifferingOnlyInCaseAreTwoEntries) {
  TestKit::WriteFile(dir.file("c/A.txt"), "upper");
  TestKit::WriteFile(dir.file("c/a.txt"), "lower");
  EXPECT_EQ(Add("case.zip", {"c/*"}), 2);
  const auto headers = Central("case.zip");
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_TRUE(headers.count("A.txt") && headers.count("a.txt"));
}

TEST_F(ZipWriterTest, BackslashInALocalNameIsStoredAsUnderscoreAndReported) {
  // The C++ escape stands for one backslash, an ordinary character in a Linux file name but a
  // folder separator to some ZIP readers.
  TestKit::WriteFile(dir.file("b/one\\two.txt"), "slash");
  EXPECT_EQ(Add("slash.zip", {"b/*"}), 1);
  EXPECT_EQ(Central("slash.zip").count("one_two.txt"), 1u);
  // The file is still added and counted; the altered name is recorded in the writer and reported
  // once through OnError, so the change is not silent.
  ASSERT_EQ(zip->ChangedNames.size(), 1u);
  EXPECT_EQ(Count(25245), 1);
}

// ---------------------------------------------------------------------------
// Updating an archive

TEST_F(ZipWriterTest, AddingKeepsUnchangedEntriesByteForByte) {
  MOFRA_REQUIRE_TOOL("unzip");
  Add("a.zip", {"src/text.txt", "src/small.txt"});
  const std::string before = TestKit::ReadFile(dir.file("a.zip"));
  // Taken before the update: the offset and sizes of the old directory are used below to cut the
  // same range out of both files.
  const TZipCentralHeader first = Central("a.zip").at("text.txt");
  TestKit::WriteFile(dir.file("other/new.txt"), "new file");
  EXPECT_EQ(Add("a.zip", {"other/new.txt"}), 1);
  const std::string after = TestKit::ReadFile(dir.file("a.zip"));
  const size_t localLength = kZipLocalHeaderSize + first.NameLength + first.PackedSize;
  // Both cuts use the old offset, so the entry must keep its bytes and also its place in the file.
  EXPECT_EQ(after.substr(first.LocalHeaderOffset, localLength), before.substr(first.LocalHeaderOffset, localLength));
  // The new file joins the two old entries under its bare name, without the folder it came from.
  EXPECT_EQ(Central("a.zip").size(), 3u);
  RunPeer({"unzip", "-tq", "a.zip"}, dir.path());
}

TEST_F(ZipWriterTest, SameFileAsksNothingAndChangedFileIsReplacedWhenAllowed) {
  Add("r.zip", {"src/small.txt"});
  bool asked = false;
  // Nothing about the file has changed since the first run, so the writer skips it without raising
  // the question and returns 0.
  EXPECT_EQ(Add("r.zip", {"src/small.txt"}, [&](TZip& z) {
              z.OnReplaceFile = [&](TZipCommon&, auto&&...) { asked = true; };
            }),
            0);
  EXPECT_FALSE(asked);
  EXPECT_EQ(Count(25272), 1) << "nothing to do";
  // The new length alone already sets the file apart from the entry, whatever the resolution of
  // the file times.
  TestKit::WriteFile(dir.file("src/small.txt"), "changed content, longer than before");
  // The answer goes back through the last reference parameter; this time the handler decides and
  // the entry is replaced.
  EXPECT_EQ(Add("r.zip", {"src/small.txt"}, [&](TZip& z) {
              z.OnReplaceFile = [&](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime, int64_t,
                                    int64_t, int32_t, int32_t, bool& replace) { replace = true; };
            }),
            1);
  TUnZip unzip;
  unzip.SetArchiveFile(dir.file("r.zip"));
  unzip.SetExtractDir(dir.file("r"));
  // One file extracted means the old entry was replaced and not kept beside the new one.
  EXPECT_EQ(unzip.Extract(), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("r/small.txt")), "changed content, longer than before");
}

// zip rounds an odd second up where the engine rounds down: the file is
// still the one the archive holds.
TEST_F(ZipWriterTest, FilesAtAnOddSecondInAPeerArchiveAreTheSameFiles) {
  MOFRA_REQUIRE_TOOL("zip");
  // ZIP times count in steps of two seconds. For second 21 zip stores 22 while the engine would
  // store 20, so the two differ by a whole step for the same file. text.txt, at the even second
  // 20, is the plain case beside it.
  RunPeer({"touch", "-d", "2024-05-01 10:00:21", "small.txt"}, dir.file("src"));
  RunPeer({"touch", "-d", "2024-05-01 10:00:20", "text.txt"}, dir.file("src"));
  // Run inside src so that the entries carry bare names, the same ones the engine gives these
  // files. With a folder in front they would not match and the files would be added.
  RunPeer({"zip", "-q", "../peer.zip", "small.txt", "text.txt"}, dir.file("src"));
  const std::string before = TestKit::ReadFile(dir.file("peer.zip"));
  bool asked = false;
  EXPECT_EQ(Add("peer.zip", {"src/small.txt", "src/text.txt"}, [&](TZip& z) {
              z.OnReplaceFile = [&](TZipCommon&, auto&&...) { asked = true; };
            }),
            0);
  EXPECT_FALSE(asked);
  EXPECT_EQ(Count(25272), 1) << "nothing to do";
  // Finding nothing to do must leave the archive untouched, not rewrite it in the engine's own
  // form.
  EXPECT_EQ(TestKit::ReadFile(dir.file("peer.zip")), before);
}

// Both handlers take part: the replacement is refused first, then a new name is supplied. The new
// name goes to the entry already in the archive, while the incoming file takes the original name,
// as the contents read back below show.
TEST_F(ZipWriterTest, RefusedReplacementWithRenameKeepsBoth) {
  Add("d.zip", {"src/small.txt"});
  TestKit::WriteFile(dir.file("src/small.txt"), "second version");
  EXPECT_EQ(Add("d.zip", {"src/small.txt"}, [&](TZip& z) {
              z.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime, int64_t,
                                   int64_t, int32_t, int32_t, bool& replace) { replace = false; };
              z.OnRenameDupeFile = [](TZipCommon&, const std::string&, std::string& newName, bool& rename) {
                newName = "old small.txt";
                rename = true;
              };
            }),
            1);
  TUnZip unzip;
  unzip.SetArchiveFile(dir.file("d.zip"));
  unzip.SetExtractDir(dir.file("d"));
  EXPECT_EQ(unzip.Extract(), 2);
  EXPECT_EQ(TestKit::ReadFile(dir.file("d/old small.txt")), "hello, hello, hello, hello\n");
  EXPECT_EQ(TestKit::ReadFile(dir.file("d/small.txt")), "second version");
}

TEST_F(ZipWriterTest, RefreshReplacesOnlyNewerFilesAndAddsNothing) {
  Add("f.zip", {"src/small.txt"});
  // small.txt is unchanged and text.txt has no entry to refresh, so neither counts and the
  // directory stays at one entry.
  EXPECT_EQ(Add("f.zip", {"src/small.txt", "src/text.txt"}, [](TZip& z) { z.Switch = swRefresh; }), 0);
  EXPECT_EQ(Central("f.zip").size(), 1u);
  TestKit::WriteFile(dir.file("src/small.txt"), "fresh");
  // Moves the file an hour ahead. The rewrite follows the first run closely, so its own time could
  // round to the one already stored and the file would not count as newer.
  fs::last_write_time(dir.file("src/small.txt"), fs::last_write_time(dir.file("src/small.txt")) + std::chrono::hours(1));
  EXPECT_EQ(Add("f.zip", {"src/small.txt"}, [](TZip& z) { z.Switch = swRefresh; }), 1);
  // The five bytes of the new content, against 27 before.
  EXPECT_EQ(Central("f.zip").at("small.txt").UnpackedSize, 5u);
  // Refreshing an archive that does not exist must not create one; it is reported once with its
  // own code.
  EXPECT_EQ(Add("missing.zip", {"src/small.txt"}, [](TZip& z) { z.Switch = swRefresh; }), 0);
  EXPECT_FALSE(fs::exists(dir.file("missing.zip")));
  EXPECT_EQ(Count(26859), 1);
}

TEST_F(ZipWriterTest, MoveDeletesSourcesOnlyAfterTheArchiveIsInPlace) {
  EXPECT_EQ(Add("m.zip", {"src/small.txt", "src/text.txt"}, [](TZip& z) { z.Switch = swMove; }), 2);
  EXPECT_FALSE(fs::exists(dir.file("src/small.txt")));
  EXPECT_FALSE(fs::exists(dir.file("text.txt")));
  EXPECT_EQ(Central("m.zip").size(), 2u);
  // A swap that fails keeps every source.
  EngineContext().RenameFile = [](const std::string&, const std::string&) {
    // Behaves as a rename the system refuses: -1 with errno set. The function stays in force until
    // TearDown resets the context, so no later run in this test can put an archive in place.
    errno = EACCES;
    return -1;
  };
  const std::string before = TestKit::ReadFile(dir.file("m.zip"));
  // Packing succeeds and only the final swap fails. If sources were deleted before the swap,
  // noise.bin would now exist nowhere, which is the order this test guards.
  EXPECT_EQ(Add("m.zip", {"src/noise.bin"}, [](TZip& z) { z.Switch = swMove; }), 0);  // nothing reached the archive
  EXPECT_TRUE(fs::exists(dir.file("src/noise.bin")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("m.zip")), before);
}

TEST_F(ZipWriterTest, DeletingEntriesAndEveryEntry) {
  MOFRA_REQUIRE_TOOL("unzip");
  Add("x.zip", {"src/*"});
  // Writer is used instead of Add because the patterns for a deletion name entries in the archive;
  // Add would put the test folder in front of them.
  TZip& z = Writer("x.zip");
  z.Switch = swDelete;
  z.SetFileSpec({"*.bin"});
  EXPECT_EQ(z.Compress(), 1);
  EXPECT_EQ(Central("x.zip").count("noise.bin"), 0u);
  EXPECT_EQ(Central("x.zip").size(), 4u);
  RunPeer({"unzip", "-tq", "x.zip"}, dir.path());
  // From here on z refers to a destroyed writer and must not be used.
  TZip& all = Writer("x.zip");
  all.Switch = swDelete;
  all.SetFileSpec({"*"});
  EXPECT_EQ(all.Compress(), 4);
  // Deleting the last entry leaves a valid empty archive, not a missing file: the four signature
  // bytes and 18 zero bytes make up the 22-byte end record.
  EXPECT_EQ(TestKit::ReadFile(dir.file("x.zip")), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST_F(ZipWriterTest, CancelInTheMiddleLeavesTheArchiveUnchanged) {
  Add("c.zip", {"src/small.txt"});
  const std::string before = TestKit::ReadFile(dir.file("c.zip"));
  // The cancel comes from inside the run, as noise.bin begins. The result is 0 because nothing
  // reaches the archive, however much had been written to the temporary file.
  EXPECT_EQ(Add("c.zip", {"src/text.txt", "src/noise.bin"}, [](TZip& z) {
              z.OnBegin = [](TZipCommon& sender, const std::string& name, int32_t, bool&) {
                if (name == "noise.bin") sender.SetCancel(true);
              };
            }),
            0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("c.zip")), before);
  // Searching backwards from position 0 can match only at the start of the name, so the result is
  // 0 exactly for names beginning with MF.
  for (const auto& item : fs::directory_iterator(dir.path()))
    EXPECT_NE(item.path().filename().string().rfind("MF", 0), 0u) << "temporary file left: " << item.path();
}

TEST_F(ZipWriterTest, CancelWhileFilesArePackedAheadLeavesTheArchiveUnchanged) {
  // The archive must exist beforehand so there is something to be left unchanged; the 60 files
  // written next are not part of it.
  Add("c.zip", {"src/small.txt"});
  const std::string before = TestKit::ReadFile(dir.file("c.zip"));
  for (int i = 0; i < 60; ++i)
    TestKit::WriteFile(dir.file("src/many/f" + std::to_string(100 + i)), EngineTest::Compressible(300000, i));
  // Cancelled from the progress of an entry, while the files after it are
  // being packed.
  EXPECT_EQ(Add("c.zip", {"src/many/*"}, [](TZip& z) {
              z.DeflateType = dtDeflateX;
              z.OnProgress = [](TZipCommon& sender, uint8_t, uint8_t) {
                // The files are f100 to f159, so the cancel falls at the 21st with 39 still to
                // come. A worker that is still busy must be stopped before the run returns and its
                // files go away.
                if (sender.CurrentFileName == "f120") sender.SetCancel(true);
              };
            }),
            0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("c.zip")), before);
  for (const auto& item : fs::directory_iterator(dir.path()))
    EXPECT_NE(item.path().filename().string().rfind("MF", 0), 0u) << "temporary file left: " << item.path();
}

TEST_F(ZipWriterTest, FullTemporaryFolderLeavesArchiveAndSourcesIntact) {
  // A file system of 16 KiB cannot hold the new archive: noise.bin alone is 40000 bytes and does
  // not shrink. Mounting needs privileges, so the test is skipped where the call fails.
  const std::string small = dir.file("tiny");
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here";
  Add("full.zip", {"src/small.txt"});
  const std::string before = TestKit::ReadFile(dir.file("full.zip"));
  // Taken before the run, because the run is a move and would delete sources if it wrongly took
  // itself for successful.
  const auto sources = Sources();
  EXPECT_EQ(Add("full.zip", {"src/noise.bin", "src/text.txt"}, [&](TZip& z) {
              z.SetTempDir(small);
              z.Switch = swMove;
            }),
            0);
  ::umount(small.c_str());
  EXPECT_EQ(TestKit::ReadFile(dir.file("full.zip")), before);
  EXPECT_EQ(Sources(), sources);
  // Either of two codes is accepted, and at least one must arrive; the failure must not pass in
  // silence.
  EXPECT_GE(Count(25160) + Count(25136), 1);
}

// ---------------------------------------------------------------------------
// Comments

TEST_F(ZipWriterTest, ArchiveCommentEditKeepsEverythingBeforeTheEndRecord) {
  MOFRA_REQUIRE_TOOL("python3");
  Add("k.zip", {"src/text.txt", "src/small.txt"});
  const std::string before = TestKit::ReadFile(dir.file("k.zip"));
  TZip& z = Writer("k.zip");
  // OpenForComments returns the number of entries; nothing is written until CloseComments is
  // called with true.
  EXPECT_EQ(z.OpenForComments(), 2);
  z.SetArchiveComment("new comment");
  EXPECT_TRUE(z.CloseComments(true));
  const std::string after = TestKit::ReadFile(dir.file("k.zip"));
  // The archive had no comment before, so its end record is exactly the last kZipEndRecordSize
  // bytes. Everything in front of it, entries and directory, must stay identical.
  EXPECT_EQ(after.substr(0, before.size() - kZipEndRecordSize), before.substr(0, before.size() - kZipEndRecordSize));
  EXPECT_EQ(Python("import zipfile\nprint(zipfile.ZipFile('k.zip').comment.decode())", dir.path()), "new comment\n");
}

TEST_F(ZipWriterTest, EntryCommentEditKeepsOtherCommentsAndData) {
  MOFRA_REQUIRE_TOOL("python3");
  MOFRA_REQUIRE_TOOL("unzip");
  Add("e.zip", {"src/text.txt", "src/small.txt"});
  {
    // The block ends the life of this reference before the next Writer call destroys the object
    // behind it.
    TZip& z = Writer("e.zip");
    ASSERT_EQ(z.OpenForComments(), 2);
    z.SetFileComment(0, "first");
    z.SetFileComment(1, "second");
    EXPECT_TRUE(z.CloseComments(true));
  }
  TZip& z = Writer("e.zip");
  ASSERT_EQ(z.OpenForComments(), 2);
  // Setting the text an entry already has must not count as an edit, so the comparison is with the
  // stored comment and not with whether a setter was called.
  z.SetFileComment(1, "second");
  EXPECT_FALSE(z.CommentsChanged()) << "the same comment changes nothing";
  z.SetFileComment(1, "changed");
  EXPECT_TRUE(z.CloseComments(true));
  // zipfile lists entries in directory order, which matches the indexes given to SetFileComment.
  // The first comment was not touched in the second session and has to survive it.
  EXPECT_EQ(Python("import zipfile\nprint([i.comment.decode() for i in zipfile.ZipFile('e.zip').infolist()])",
                   dir.path()),
            "['first', 'changed']\n");
  // A comment of another length changes the size of the directory; the test run shows that offsets
  // and data still fit.
  RunPeer({"unzip", "-tq", "e.zip"}, dir.path());
}

TEST_F(ZipWriterTest, CommentsOfANonZipFileAreRefused) {
  TestKit::WriteFile(dir.file("plain.zip"), "not an archive at all, only text");
  TZip& z = Writer("plain.zip");
  // No entries are offered for a file that is not an archive, and closing with true then succeeds
  // without writing anything.
  EXPECT_EQ(z.OpenForComments(), 0);
  EXPECT_TRUE(z.CloseComments(true));
  EXPECT_EQ(TestKit::ReadFile(dir.file("plain.zip")), "not an archive at all, only text");
}

// ---------------------------------------------------------------------------
// Peer archives updated by us

TEST_F(ZipWriterTest, PeerArchiveWithDataDescriptorsSurvivesAnUpdate) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  // With a password zip writes a data descriptor behind an entry's data, so the entry in the file
  // is longer than its header and packed size together. An update that copied by those sizes alone
  // would cut the descriptor off.
  RunPeer({"zip", "-q", "-P", "pw", "-r", "peer.zip", "src"}, dir.path());
  TestKit::WriteFile(dir.file("extra.txt"), "added later");
  // The writer is given no password: the old encrypted entries are carried over as they are,
  // without being opened.
  EXPECT_EQ(Add("peer.zip", {"extra.txt"}), 1);
  RunPeer({"unzip", "-tq", "-P", "pw", "peer.zip"}, dir.path());
  EXPECT_EQ(Central("peer.zip").size(), 8u);  // five files, two folders and the new one
}

// An entry's bytes in an archive as its local header places them: header,
// name, extra field and packed data.
std::string LocalEntryBytes(const std::string& archive, const TZipCentralHeader& central) {
  // The packed size comes from the central header, because a local header may leave it at zero
  // when a descriptor follows. The lengths of name and extra field come from the local header,
  // since its extra field can differ from the central one.
  const size_t at = central.LocalHeaderOffset;
  const auto* local = reinterpret_cast<const uint8_t*>(archive.data()) + at;
  // Little-endian 16-bit fields at offsets 26 and 28 of the local header; the shift binds tighter
  // than the or.
  const size_t nameLength = local[26] | local[27] << 8;
  const size_t extraLength = local[28] | local[29] << 8;
  return archive.substr(at, kZipLocalHeaderSize + nameLength + extraLength + central.PackedSize);
}

// One way for the copy of old entries to go: the system's own call, an immediate refusal, or a
// copy that ends early.
struct CopyWayCase {
  const char* What;
  int Error;        // the kernel-side copy fails with this errno after its budget
  int64_t Budget;   // (both 0: the system's own copy)
};

// Deleting an entry of a peer's archive and adding a file: every other entry
// reaches the new archive byte for byte, whether the kernel copies the old
// entries, refuses to (another file system: read and write copy them), or
// stops part way through one; the peers read the result.
TEST_F(ZipWriterTest, RewritesKeepOldEntriesByteForByteWhicheverWayTheyAreCopied) {
  for (const char* tool : {"zip", "unzip", "7zz"}) MOFRA_REQUIRE_TOOL(tool);
  // Larger than one kernel-side copy call moves.
  TestKit::WriteFile(dir.file("src/sub/large.bin"), Noise(9u << 20, 11));
  // Its stored name and that of the sub folder come from zip, so the rewrite must also carry over
  // names and extra fields the engine would write differently.
  TestKit::WriteFile(dir.file("src/한글 이름.txt"), EngineTest::Compressible(30000, 5));
  RunPeer({"zip", "-qr", "../peer.zip", "."}, dir.file("src"));
  const std::string original = TestKit::ReadFile(dir.file("peer.zip"));
  const auto oldEntries = Central("peer.zip");
  TestKit::WriteFile(dir.file("new.txt"), "added by the rewrite\n");
  // new.txt lies outside src, so it is not in this tree; it is checked on its own below and
  // removed before the trees are compared.
  auto expected = Sources();
  expected.erase("small.txt");
  for (const CopyWayCase& c : {CopyWayCase{"system", 0, 0}, CopyWayCase{"refused", EXDEV, 0},
                               CopyWayCase{"stops part way", 0, 5000000}}) {
    SCOPED_TRACE(c.What);
    // Drops the copy function of the previous case; the one for this case has to be installed
    // after this call. The budget of 5,000,000 bytes runs out inside large.bin wherever it lies,
    // since it holds 9,437,184 bytes and the other sources come to less than 300,000.
    ResetEngineContext();
    int calls = 0;
    if (c.Error != 0 || c.Budget != 0) EngineContext().CopyFileRange = EngineTest::KernelCopyStandIn(c.Error, c.Budget, &calls);
    // Each case starts from the same peer archive, not from the result of the case before.
    TestKit::WriteFile(dir.file("m.zip"), original);
    TZip& deleting = Writer("m.zip");
    deleting.Switch = swDelete;
    deleting.SetFileSpec({"small.txt"});
    EXPECT_EQ(deleting.Compress(), 1);
    EXPECT_EQ(Add("m.zip", {"new.txt"}), 1);
    const std::string rewritten = TestKit::ReadFile(dir.file("m.zip"));
    const auto newEntries = Central("m.zip");
    // One entry deleted and one added, so the number stays the same.
    EXPECT_EQ(newEntries.size(), oldEntries.size());
    for (const auto& [name, header] : oldEntries) {
      if (name == "small.txt") continue;
      ASSERT_EQ(newEntries.count(name), 1u) << name;
      // Entries move when small.txt goes, so each side is cut out at its own offset. EXPECT_TRUE
      // keeps a mismatch from printing megabytes of binary data.
      EXPECT_TRUE(LocalEntryBytes(rewritten, newEntries.at(name)) == LocalEntryBytes(original, header)) << name;
    }
    if (c.Error != 0) { EXPECT_EQ(calls, 2); }  // once per run: the refusal is remembered
    RunPeer({"unzip", "-tq", "m.zip"}, dir.path());
    // Left from the previous case, old files would hide an entry that is now missing.
    std::filesystem::remove_all(dir.file("out"));
    RunPeer({"7zz", "x", "-y", "-bd", "-oout", "m.zip"}, dir.path());
    EXPECT_EQ(TestKit::ReadFile(dir.file("out/new.txt")), "added by the rewrite\n");
    std::filesystem::remove(dir.file("out/new.txt"));
    EXPECT_TRUE(Tree(dir.file("out")) == expected);
  }
}

// An old entry whose data the directory says runs past the end of the file:
// the copy comes up short, the run fails, the archive stays as it was and no
// temporary file is left, whether the kernel or the read and write loop
// copies.
TEST_F(ZipWriterTest, ARewriteThatComesUpShortLeavesTheArchiveAsItWas) {
  Add("cut.zip", {"src/noise.bin", "src/text.txt"});
  std::string bytes = TestKit::ReadFile(dir.file("cut.zip"));
  const TZipEndRecord end = TZipEndRecord::Read(reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - kZipEndRecordSize);
  // The first central header's packed size reaches past the end of the file.
  const size_t packedSizeField = end.DirectoryOffset + 20;
  // The file's own length is always too much: the data starts behind a header, so start plus
  // length lies past the end.
  const uint32_t tooLong = static_cast<uint32_t>(bytes.size());
  // Written low byte first, as ZIP stores numbers: a length of 0x0000A2B4 becomes B4 A2 00 00.
  for (int i = 0; i < 4; ++i) bytes[packedSizeField + i] = static_cast<char>(tooLong >> (8 * i));
  TestKit::WriteFile(dir.file("cut.zip"), bytes);
  for (const CopyWayCase& c : {CopyWayCase{"system", 0, 0}, CopyWayCase{"refused", EXDEV, 0}}) {
    SCOPED_TRACE(c.What);
    ResetEngineContext();
    int calls = 0;
    if (c.Error != 0) EngineContext().CopyFileRange = EngineTest::KernelCopyStandIn(c.Error, c.Budget, &calls);
    // Emptied for each case, so the message checked below must come from this run.
    errors.clear();
    // Adding another file makes the run copy the old entries, and that is where the shortage
    // shows. The sound new file must not count, as the archive it went into is thrown away.
    EXPECT_EQ(Add("cut.zip", {"src/small.txt"}), 0);
    EXPECT_EQ(TestKit::ReadFile(dir.file("cut.zip")), bytes);
    EXPECT_FALSE(errors.empty());
    for (const auto& item : fs::directory_iterator(dir.path()))
      EXPECT_NE(item.path().filename().string().rfind("MF", 0), 0u) << "temporary file left: " << item.path();
  }
}

// The file has the right extension but no archive in it; the run must end with 0 and not replace
// the text with a new archive.
TEST_F(ZipWriterTest, AFileThatIsNotZipIsNotOverwritten) {
  TestKit::WriteFile(dir.file("text.zip"), "some text that is not an archive");
  EXPECT_EQ(Add("text.zip", {"src/small.txt"}), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("text.zip")), "some text that is not an archive");
}

}  // namespace

// ---------------------------------------------------------------------------
// Zip64: past 65,534 entries or 4 GiB the archive ends with the standard Zip64 records

namespace {

// Adds nothing to the fixture; the name puts these large tests into a suite of their own that can
// be filtered separately.
class ZipWriterZip64Test : public ZipWriterTest {};

TEST_F(ZipWriterZip64Test, PastSixtyFiveThousandEntriesEveryToolReadsTheArchive) {
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("python3");
  constexpr int kFiles = 65540;
  EngineTest::WriteNumberedFiles(dir.file("many"), kFiles);
  // An ASSERT, because everything after it relies on this archive and would only repeat the
  // failure at length.
  ASSERT_EQ(Add("many.zip", {"many/*"}, [](TZip& z) { z.SetArchiveComment("big one"); }), kFiles);
  const std::string bytes = TestKit::ReadFile(dir.file("many.zip"));
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The standard Zip64 end record and locator, then the 22-byte record
  // followed by the archive comment alone.
  const size_t end = bytes.size() - kZipEndRecordSize - 7;
  const TZipEndRecord standard = TZipEndRecord::Read(data + end);
  EXPECT_EQ(standard.Signature, kEndSignature);
  // 65540 does not fit into 16 bits; 0xFFFF tells readers to take the count from the Zip64 record.
  EXPECT_EQ(standard.TotalEntries, 0xFFFF);
  EXPECT_EQ(standard.CommentLength, 7);
  // The locator sits directly in front of the end record and the Zip64 end record in front of
  // that. Its total entry count is a 64-bit field at offset 32.
  EXPECT_EQ(ReadLe32(data + end - kZip64LocatorSize), kZip64LocatorRecordSignature);
  EXPECT_EQ(ReadLe64(data + end - kZip64LocatorSize - kZip64EndRecordSize + 32), static_cast<uint64_t>(kFiles));

  RunPeer({"unzip", "-tq", "many.zip"}, dir.path());
  RunPeer({"7zz", "t", "-bd", "many.zip"}, dir.path());
  // testzip returns the first bad name or None, so None stands for success. The content of the
  // last file shows that entries past the 16-bit limit are found correctly.
  EXPECT_EQ(Python("import zipfile\nz=zipfile.ZipFile('many.zip')\nprint(len(z.infolist()), z.testzip(),"
                   " z.read('f65539').decode())",
                   dir.path()),
            "65540 None 65539\n");
  TUnZip unzip;
  unzip.SetArchiveFile(dir.file("many.zip"));
  EXPECT_EQ(unzip.Test(), kFiles);
  EXPECT_EQ(unzip.FailedEntries(), 0);

  // Deleting entries and editing the comment keep the records readable.
  TZip& remove = Writer("many.zip");
  remove.Switch = swDelete;
  // Matches f1, f10 to f19, f100 to f199 and so on: 1 + 10 + 100 + 1000 + 10000 = 11111 names.
  // That leaves 54429 entries, so this rewrite brings the archive back below the limit.
  remove.SetFileSpec({"f1*"});
  EXPECT_GT(remove.Compress(), 10000);
  TZip& comment = Writer("many.zip");
  ASSERT_GT(comment.OpenForComments(), 50000);
  // The archive comment has to survive the deletion.
  EXPECT_EQ(comment.ArchiveComment(), "big one");
  comment.SetArchiveComment("smaller now");
  EXPECT_TRUE(comment.CloseComments(true));
  RunPeer({"unzip", "-tq", "many.zip"}, dir.path());
  EXPECT_EQ(Python("import zipfile\nz=zipfile.ZipFile('many.zip')\nprint(z.testzip(), z.read('f65539').decode(),"
                   " z.comment == b'smaller now')",
                   dir.path()),
            "None 65539 True\n");
  TZip& reread = Writer("many.zip");
  EXPECT_GT(reread.OpenForComments(), 50000);
  EXPECT_EQ(reread.ArchiveComment(), "smaller now");
  reread.CloseComments(false);
}

TEST_F(ZipWriterZip64Test, AnEntryPastFourGibibytesCarriesItsSizesInZip64Blocks) {
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("python3");
  // A sparse file: 4 GiB of zeros and a few bytes behind them, which deflate
  // shrinks to a few megabytes.
  constexpr int64_t kBig = (int64_t{1} << 32) + 4096;
  {
    TestKit::WriteFile(dir.file("big/huge.bin"), "");
    // Grows the file to 4294971392 bytes, 4097 more than the largest number a 32-bit size field
    // can hold.
    fs::resize_file(dir.file("big/huge.bin"), kBig);
  }
  TestKit::WriteFile(dir.file("big/small.txt"), "after the big one");
  ASSERT_EQ(Add("big.zip", {"big/*"}, [](TZip& z) { z.DeflateType = dtDeflateF; }), 2);
  const std::string listing = Python(
      "import zipfile\nfor i in sorted(zipfile.ZipFile('big.zip').infolist(), key=lambda i: i.filename):"
      " print(i.filename, i.file_size)",
      dir.path());
  EXPECT_EQ(listing, "huge.bin " + std::to_string(kBig) + "\nsmall.txt 17\n");
  const std::string unzipListing = RunPeer({"unzip", "-l", "big.zip"}, dir.path());
  EXPECT_NE(unzipListing.find(std::to_string(kBig)), std::string::npos) << unzipListing;
  RunPeer({"7zz", "t", "-bd", "big.zip"}, dir.path());
  const std::string bytes = TestKit::ReadFile(dir.file("big.zip"));
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The first occurrence of the name is in its local header, since the directory comes after all
  // the data; the fixed part of the header ends right where the name begins.
  const size_t localAt = bytes.find("huge.bin") - kZipLocalHeaderSize;
  const TZipLocalHeader local = TZipLocalHeader::Read(data + localAt);
  // Both sizes carry the marker, although the packed size would fit into 32 bits; the real ones
  // are in the extra field.
  EXPECT_EQ(local.UnpackedSize, kZip64Marker);
  EXPECT_EQ(local.PackedSize, kZip64Marker);
  // 12 bytes are a 4-byte block head and 8 bytes of high parts, 20 are another head and two 64-bit
  // sizes. An ASSERT, because the reads below rely on this layout.
  ASSERT_EQ(local.ExtraLength, 12 + 20) << "the engine's high parts, then the Zip64 sizes";
  const uint8_t* extra = data + localAt + kZipLocalHeaderSize + local.NameLength;
  EXPECT_EQ(ReadLe16(extra), kHighPartsExtraId);
  EXPECT_EQ(ReadLe16(extra + 12), kZip64ExtraId);
  // The second block starts at 12, its values 4 bytes later at 16, and the unpacked size comes
  // first.
  EXPECT_EQ(ReadLe64(extra + 16), static_cast<uint64_t>(kBig));
  TUnZip unzip;
  unzip.SetArchiveFile(dir.file("big.zip"));
  EXPECT_EQ(unzip.Test(), 2);
  EXPECT_EQ(unzip.FailedEntries(), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Disk spanning onto removable disks (folders standing in for them)

namespace {

// Adds a pretend drive to the base fixture. Inserting a disk makes another folder the content of
// the drive, so a test decides which disk the writer or the extractor finds there, and can examine
// each disk afterwards.
class ZipSpanTest : public ZipWriterTest {
 protected:
  void SetUp() override {
    ZipWriterTest::SetUp();
    fake = std::make_shared<Platform::FakeVolumes>();
    // The volume source is global to the process; TearDown has to clear it, or later tests would
    // work on this drive.
    Platform::SetVolumeSource(fake);
    drive = dir.file("A");
    fake->AddDrive(drive, true);
    // Disks are numbered from 0 here, while the writer asks for volumes from 1. They differ in
    // number and folder but share the label and the capacity of 1457664 bytes.
    for (int n = 0; n < 5; ++n) {
      const std::string store = drive + "-disk" + std::to_string(n);
      fs::create_directories(store);
      fake->AddDisk(drive, {"BLANK", 0x200u + static_cast<uint32_t>(n), 1457664, 1457664, store});
    }
  }
  void TearDown() override {
    Platform::SetVolumeSource(nullptr);
    ZipWriterTest::TearDown();
  }
  // Spans src onto the drive; the disk handler puts in the disk the test
  // chooses for each volume.
  int32_t Span(const std::function<int(int volume)>& diskFor) {
    // The writer gets the path of the drive's folder, so the archive is written to whichever disk
    // is inserted.
    TZip& z = Writer("A/span.zip");
    z.SetFileSpec({dir.file("src/*")});
    z.OnInsertDisk = [&, diskFor](TZipCommon&, const std::string& volume, bool& cancel) {
      // Each request is logged before it is answered, refused and repeated ones included, so asked
      // shows the exact dialogue.
      asked.push_back(std::stoi(volume));
      // A disk that cannot be inserted cancels the run; diskFor uses this by returning -1.
      cancel = !fake->Insert(drive, diskFor(std::stoi(volume)));
    };
    return z.Compress();
  }
  // The volume on a disk (which is then in the drive).
  std::string DiskFile(int disk) {
    fake->Insert(drive, disk);
    return TestKit::ReadFile(drive + "/span.zip");
  }
  // Reads the set back through the extractor, asking for disks as it needs them.
  void ExpectExtractsToSources(int disks) {
    // Reading starts with the first disk in the drive, whatever disk an earlier check left there.
    fake->Insert(drive, 0);
    TUnZip unzip;
    unzip.SetArchiveFile(drive + "/span.zip");
    EXPECT_EQ(unzip.ArcType(), disks > 1 ? atZipDS : atZip);
    unzip.SetExtractDir(dir.file("out"));
    int next = 0;
    // The directory is on the last volume, so that disk is wanted first. For three disks the
    // handlers then supply 2, then 0, then 1 and 2 in turn, with next holding the disk last given.
    unzip.OnGetZipLastDisk = [&](TZipCommon&, bool& cancel) { cancel = !fake->Insert(drive, disks - 1); };
    unzip.OnGetZipFirstDisk = [&](TZipCommon&, bool& cancel) { cancel = !fake->Insert(drive, next = 0); };
    unzip.OnGetZipNextDisk = [&](TZipCommon&, const std::string&, bool& cancel) {
      cancel = !fake->Insert(drive, ++next);
    };
    unzip.OnError = [](TZipCommon&, const std::string& file, const std::string&, const std::string&, int32_t code) {
      // A message while reading fails the test at once, even if the files come out right in the
      // end.
      ADD_FAILURE() << "reading the set: " << code << " " << file;
    };
    unzip.Extract();
    EXPECT_EQ(unzip.FailedEntries(), 0);
    EXPECT_TRUE(Tree(dir.file("out")) == Sources()) << "the set extracts to the sources";
  }

  std::shared_ptr<Platform::FakeVolumes> fake;
  std::string drive;
  std::vector<int> asked;
};

TEST_F(ZipSpanTest, AnArchiveLargerThanADiskGoesOntoLabelledVolumesAndReadsBack) {
  // Three million bytes of noise do not fit on two disks, which hold 2 x 1457664 = 2915328, so the
  // set needs three. With the five usual sources it has 8 entries.
  for (int i = 0; i < 3; ++i) TestKit::WriteFile(dir.file("src/big" + std::to_string(i)), Noise(1000000, 11 + i));
  EXPECT_EQ(Span([](int volume) { return volume - 1; }), 8);
  fake->Eject(drive);
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
  for (int disk = 0; disk < 3; ++disk) {
    SCOPED_TRACE(disk);
    char label[16];
    // The label is counted from 1, so disk 0 is expected to carry PKBACK# 001.
    std::snprintf(label, sizeof label, "PKBACK# %03d", disk + 1);
    fake->Insert(drive, disk);
    EXPECT_EQ(fake->CurrentDisk(drive)->Label, label);
    EXPECT_LE(DiskFile(disk).size(), 1457664u);
  }
  EXPECT_EQ(DiskFile(0).substr(0, 4), std::string("PK\x07\x08", 4)) << "the spanning marker starts the first volume";
  EXPECT_FALSE(fs::exists(dir.file("span.zip")));
  // Each central header names the volume on which its local header starts.
  const std::string last = DiskFile(2);
  const auto* data = reinterpret_cast<const uint8_t*>(last.data());
  const TZipEndRecord end = TZipEndRecord::Read(data + last.size() - kZipEndRecordSize);
  EXPECT_EQ(end.TotalEntries, 8);
  // Counted from 0, so 2 stands for three volumes.
  EXPECT_EQ(end.ThisDisk, 2) << "the last volume's number, as other readers expect";
  size_t at = end.DirectoryOffset;
  for (int i = 0; i < end.TotalEntries; ++i) {
    const TZipCentralHeader central = TZipCentralHeader::Read(data + at);
    // The disk number picks the volume and the offset is relative to the start of that volume, not
    // of the whole set.
    const std::string volume = DiskFile(central.DiskNumber);
    // Stops before the substr below, which would throw for an offset past the end.
    ASSERT_LT(central.LocalHeaderOffset + 4u, volume.size());
    EXPECT_EQ(volume.substr(central.LocalHeaderOffset, 4), std::string("PK\x03\x04", 4));
    at += static_cast<size_t>(central.RecordLength());
  }
  ExpectExtractsToSources(3);
}

TEST_F(ZipSpanTest, AnArchiveThatFitsTakesOneVolumeWithoutMarker) {
  EXPECT_EQ(Span([](int volume) { return volume - 1; }), 5);
  fake->Eject(drive);
  // Even a single volume is asked for once.
  EXPECT_EQ(asked, std::vector<int>{1});
  fake->Insert(drive, 0);
  EXPECT_EQ(fake->CurrentDisk(drive)->Label, "PKBACK# 001");
  // The volume begins directly with a local header, so a set of one disk is an ordinary ZIP file.
  EXPECT_EQ(DiskFile(0).substr(0, 4), std::string("PK\x03\x04", 4));
  ExpectExtractsToSources(1);
}

TEST_F(ZipSpanTest, TheSameDiskAgainIsRefusedAndAskedFor) {
  TestKit::WriteFile(dir.file("src/big"), Noise(1600000, 5));
  int attempts = 0;
  // The counter moves only for volume 2, because the first half of the condition is checked first.
  // The first request for it gets disk 0 again, already holding volume 1; the second gets disk 1.
  EXPECT_EQ(Span([&](int volume) { return volume == 2 && ++attempts == 1 ? 0 : volume - 1; }), 6);
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 2}));
  // Extracting both disks also shows that volume 1 was not overwritten when disk 0 was offered
  // again.
  ExpectExtractsToSources(2);
}

TEST_F(ZipSpanTest, GivingUpLeavesNoArchiveBehindTheDisks) {
  TestKit::WriteFile(dir.file("src/big"), Noise(1600000, 5));
  // The noise needs a second disk, and -1 as the answer for it cancels the run. The result is 0
  // even though the first volume was already asked for and supplied.
  EXPECT_EQ(Span([](int volume) { return volume == 1 ? 0 : -1; }), 0);
  EXPECT_FALSE(fs::exists(dir.file("span.zip")));
  for (const auto& item : fs::directory_iterator(dir.path()))
    EXPECT_NE(item.path().filename().string().rfind("MF", 0), 0u) << "temporary file left: " << item.path();
}

}  // namespace
