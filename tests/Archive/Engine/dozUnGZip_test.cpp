// The GZIP and .Z extractor over files made at test time by gzip, compress
// and tar, and by Python for the header forms those programs do not write.
#include "Exe/Archive/Engine/dozUnGZip.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/FileSystem.h"

namespace fs = std::filesystem;
using EngineTest::Python;
using EngineTest::RunPeer;
using EngineTest::Tree;

namespace {

// Every test gets a fresh temporary folder with a small source tree under src: two files at its
// top and one two folders down. Prepare builds an extractor over an archive in that folder, and
// the error handler gathers the codes in errors for the test to compare.
class UnGZipTest : public ::testing::Test {
 protected:
  // The engine context is shared by all engine objects, so it is reset on both sides of a test. A
  // switch set in one test, such as UseDeflateLibraries, must not reach the next.
  void SetUp() override {
    ResetEngineContext();
    TestKit::WriteFile(dir.file("src/notes.txt"), EngineTest::Compressible(120000));
    TestKit::WriteFile(dir.file("src/more.bin"), EngineTest::Noise(40000, 9));
    TestKit::WriteFile(dir.file("src/sub/deep/in.txt"), "deep");
  }
  void TearDown() override { ResetEngineContext(); }

  // Both names are relative to dir. Each call replaces the engine, so no handler, option or count
  // carries over, and a reference from an earlier call dangles afterwards. The errors are cleared
  // too, so they belong to the latest run alone. The type atGZip serves .Z files as well.
  TUnGZip& Prepare(const std::string& archive, const std::string& out) {
    gz = std::make_unique<TUnGZip>();
    gz->SetArchiveFile(dir.file(archive));
    gz->SetArcType(atGZip);
    gz->SetExtractDir(dir.file(out));
    // This mask also has to take names without a dot: tests below expect outputs such as "data"
    // and "blank".
    gz->SetFileSpec({"*.*"});
    gz->CreateStoredDirs = true;
    gz->OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
      errors.push_back(code);
    };
    errors.clear();
    return *gz;
  }
  std::string Src(const std::string& name) { return TestKit::ReadFile(dir.file("src/" + name)); }

  // Declared before gz, so the folder outlives the engine that works in it.
  TestKit::TempDir dir;
  std::unique_ptr<TUnGZip> gz;
  std::vector<int32_t> errors;
};

// A stored name that is empty (the name flag set, nothing before its zero)
// names nothing either.
TEST_F(UnGZipTest, GzipFilesExtractUnderTheirStoredOrArchiveName) {
  MOFRA_REQUIRE_TOOL("gzip");
  TestKit::WriteFile(dir.file("named.gz"), RunPeer({"gzip", "-c", "notes.txt"}, dir.file("src")));
  TestKit::WriteFile(dir.file("data.gz"), RunPeer({"gzip", "-c", "-n", "more.bin"}, dir.file("src")));
  // With -n gzip stores neither name nor time, which leaves the bare ten-byte header that the next
  // two lines edit.
  std::string emptyName = RunPeer({"gzip", "-c", "-n", "sub/deep/in.txt"}, dir.file("src"));
  // Byte 3 holds the header flags, and 0x08 says that a name follows. The fixed header takes bytes
  // 0 to 9, so the zero inserted at 10 is the end of a name with no characters.
  emptyName[3] = '\x08';
  emptyName.insert(10, 1, '\0');
  TestKit::WriteFile(dir.file("blank.gz"), emptyName);
  EXPECT_EQ(Prepare("named.gz", "out").Extract(), 1);
  EXPECT_EQ(Prepare("data.gz", "out").Extract(), 1);
  EXPECT_EQ(Prepare("blank.gz", "out").Extract(), 1);
  // All three runs share one folder, and comparing the whole tree also shows that no extra file
  // was left. The second and third outputs are named after their archives, without ".gz".
  EXPECT_TRUE(Tree(dir.file("out")) == (std::map<std::string, std::string>{
                                           {"notes.txt", Src("notes.txt")}, {"data", Src("more.bin")}, {"blank", "deep"}}));
  EXPECT_TRUE(errors.empty());
}

// Every member's CRC-32 is checked, not only the last one's: a damaged first
// member fails the file, through the library decoder and our own.
TEST_F(UnGZipTest, ConcatenatedMembersExtractOneAfterTheOtherAndEachIsChecked) {
  MOFRA_REQUIRE_TOOL("gzip");
  const std::string a = RunPeer({"gzip", "-c", "notes.txt"}, dir.file("src"));
  const std::string b = RunPeer({"gzip", "-c", "-9", "more.bin"}, dir.file("src"));
  std::string damaged = a;
  // The trailer is the last eight bytes, four of CRC-32 and then four of length. Flipping one bit
  // at size - 8 leaves the packed data intact, so only the CRC comparison can notice it.
  damaged[damaged.size() - 8] = static_cast<char>(damaged[damaged.size() - 8] ^ 0x01);  // its trailer's CRC
  TestKit::WriteFile(dir.file("two.gz"), a + b);
  TestKit::WriteFile(dir.file("bad.gz"), damaged + b);
  for (const bool libraries : {true, false}) {
    SCOPED_TRACE(libraries ? "libraries" : "own decoder");
    // The switch sits in the engine context and not in the extractor, so Prepare does not change
    // it and each round has to set it.
    EngineContext().UseDeflateLibraries = libraries;
    // Without this the file of the first round would still be there, and the second decoder could
    // pass on it.
    fs::remove_all(dir.file("out"));
    TUnGZip& g = Prepare("two.gz", "out");
    EXPECT_EQ(g.Extract(), 1);
    EXPECT_EQ(g.FailedEntries(), 0);
    // The members join into one output under the first member's name, although the second stores
    // "more.bin" as its own.
    EXPECT_TRUE(TestKit::ReadFile(dir.file("out/notes.txt")) == Src("notes.txt") + Src("more.bin"));
    // This call destroys the engine behind g, so g may not be used from here on.
    TUnGZip& bad = Prepare("bad.gz", "out-bad");
    bad.Extract();
    EXPECT_EQ(bad.FailedEntries(), 1);
    // The second member is good, yet nothing is kept: one failed member takes the whole output
    // with it.
    EXPECT_FALSE(fs::exists(dir.file("out-bad/notes.txt")));
  }
}

// Flags 0x1C are 0x04 + 0x08 + 0x10: extra field, name and comment, in that order. The extra field
// starts with its length, low byte first, so 05 00 is followed by the five bytes "abcde". Flags
// 0x1E add 0x02, a 16-bit CRC over all header bytes before it. A reader that miscounts any part
// would start inflating at the wrong byte. The file old.gz has only two magic bytes before its
// packed data.
TEST_F(UnGZipTest, HeaderFieldsAreSteppedOverAndRefusalsFail) {
  // FEXTRA, FCOMMENT and the header CRC (gzip -t accepts such members); flag
  // 0x02 of the old 1F 9E form (a part of a multi-part file) and 0x20.
  Python("import struct, zlib\n"
         "data = open('src/notes.txt','rb').read()\n"
         "c = zlib.compressobj(6, zlib.DEFLATED, -15); body = c.compress(data) + c.flush()\n"
         "tail = struct.pack('<II', zlib.crc32(data), len(data))\n"
         "def member(flags, extra=b'', magic=b'\\x1f\\x8b'):\n"
         "  head = magic + b'\\x08' + bytes([flags]) + b'\\0\\0\\0\\0\\0\\3' + extra\n"
         "  if flags & 2 and magic == b'\\x1f\\x8b': head += struct.pack('<H', zlib.crc32(head) & 0xffff)\n"
         "  return head + body + tail\n"
         "open('extra.gz','wb').write(member(0x1C, b'\\x05\\0abcde' + b'x.txt\\0' + b'a comment\\0'))\n"
         "open('hcrc.gz','wb').write(member(0x1E, b'\\x05\\0abcde' + b'y.txt\\0' + b'a comment\\0'))\n"
         "open('hcrc-only.gz','wb').write(member(0x02))\n"
         "open('multi.gz','wb').write(member(0x02, magic=b'\\x1f\\x9e'))\n"
         "open('crypt.gz','wb').write(member(0x20))\n"
         "open('old.gz','wb').write(b'\\x1f\\x1e' + body + tail)\n",
         dir.path());
  EXPECT_EQ(Prepare("extra.gz", "out").Extract(), 1);
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/x.txt")) == Src("notes.txt"));
  EXPECT_TRUE(errors.empty());
  // Asked for only here, since the check above needs no gzip.
  MOFRA_REQUIRE_TOOL("gzip");
  // The second file has a header CRC but no name, so its output is named after the archive.
  for (const auto& [file, name] : {std::pair<const char*, const char*>{"hcrc.gz", "y.txt"}, {"hcrc-only.gz", "hcrc-only"}}) {
    RunPeer({"gzip", "-t", file}, dir.path());
    TUnGZip& g = Prepare(file, "out");
    EXPECT_EQ(g.Extract(), 1) << file;
    EXPECT_EQ(g.FailedEntries(), 0) << file;
    EXPECT_TRUE(TestKit::ReadFile(dir.file(std::string("out/") + name)) == Src("notes.txt")) << file;
    EXPECT_TRUE(errors.empty()) << file;
  }
  // Each refusal has a code of its own. Each file also gets its own output folder, so the check
  // for an empty tree sees one run only.
  for (const auto& [file, code] : {std::pair<const char*, int32_t>{"multi.gz", 25265}, {"crypt.gz", 25290}, {"old.gz", 25326}}) {
    TUnGZip& g = Prepare(file, std::string("out-") + file);
    g.Extract();
    EXPECT_EQ(g.FailedEntries(), 1) << file;
    // The reason alone: the member is not called damaged as well.
    EXPECT_EQ(errors, std::vector<int32_t>{code}) << file;
    EXPECT_TRUE(Tree(dir.file(std::string("out-") + file)).empty()) << file;
  }
}

TEST_F(UnGZipTest, DamagedDataFailsAndLeavesNoOutput) {
  MOFRA_REQUIRE_TOOL("gzip");
  std::string packed = RunPeer({"gzip", "-c", "notes.txt"}, dir.file("src"));
  // The middle byte lies in the deflate data. The header with its name takes 20 bytes and the
  // trailer 8, while 120000 bytes cannot deflate to much less than 120, so the middle is clear of
  // both.
  packed[packed.size() / 2] = static_cast<char>(packed[packed.size() / 2] ^ 0x55);
  TestKit::WriteFile(dir.file("bad.gz"), packed);
  TUnGZip& g = Prepare("bad.gz", "out");
  g.Extract();
  EXPECT_EQ(g.FailedEntries(), 1);
  EXPECT_FALSE(fs::exists(dir.file("out/notes.txt")));
  // Cut short: the trailer is missing.
  const std::string whole = RunPeer({"gzip", "-c", "more.bin"}, dir.file("src"));
  // The 100 bytes are the 8 of the trailer and the last 92 of the deflate data, so the stream
  // breaks off before its end mark.
  TestKit::WriteFile(dir.file("cut.gz"), whole.substr(0, whole.size() - 100));
  TUnGZip& c = Prepare("cut.gz", "out");
  c.Extract();
  EXPECT_EQ(c.FailedEntries(), 1);
  EXPECT_FALSE(fs::exists(dir.file("out/more.bin")));
}

TEST_F(UnGZipTest, CompressFilesDecodeUnderTheirNameWithoutDotZ) {
  MOFRA_REQUIRE_TOOL("compress");
  // The file is plain text under a TAR's name. Only the name matters here: ".Z" goes and ".tar"
  // stays.
  fs::copy_file(dir.file("src/notes.txt"), dir.file("data.tar"));
  TestKit::WriteFile(dir.file("data.tar.Z"), RunPeer({"compress", "-c", "data.tar"}, dir.path()));
  TUnGZip& g = Prepare("data.tar.Z", "out");
  EXPECT_EQ(g.Extract(), 1);
  EXPECT_EQ(g.FailedEntries(), 0);
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/data.tar")) == Src("notes.txt"));
  // A damaged .Z fails its check.
  std::string packed = TestKit::ReadFile(dir.file("data.tar.Z"));
  // The first half still decodes. The 0xFF bytes after it read as codes of all ones, the highest
  // number of their width. A .Z file has no checksum, so the failure must come from the decoder
  // refusing a code.
  packed.resize(packed.size() / 2);
  packed += std::string(40, '\xFF');
  TestKit::WriteFile(dir.file("bad.Z"), packed);
  TUnGZip& b = Prepare("bad.Z", "out2");
  b.Extract();
  EXPECT_EQ(b.FailedEntries(), 1);
  EXPECT_FALSE(fs::exists(dir.file("out2/bad")));
}

// Odd seconds included: the header's time (what "gzip -dN" restores), or for
// a file without one and for .Z the archive file's own (what "gzip -d" and
// "uncompress" give).
TEST_F(UnGZipTest, ExtractedFilesKeepTheirTimeToTheSecond) {
  MOFRA_REQUIRE_TOOL("gzip");
  MOFRA_REQUIRE_TOOL("compress");
  // A missing file fails the expectation and yields 0, as st starts out zeroed, and the test goes
  // on to the other cases.
  const auto secondsOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<int64_t>(st.st_mtime);
  };
  // This must come before gzip runs, because gzip copies the file's time into the header. An odd
  // second exposes any step through a two-second clock, which could give 1700000000 but not
  // 1700000001.
  Platform::SetFileTimeByName(dir.file("src/notes.txt"), 1700000001);
  TestKit::WriteFile(dir.file("named.gz"), RunPeer({"gzip", "-c", "notes.txt"}, dir.file("src")));
  TestKit::WriteFile(dir.file("bare.gz"), RunPeer({"gzip", "-c", "-n", "notes.txt"}, dir.file("src")));
  TestKit::WriteFile(dir.file("bare.Z"), RunPeer({"compress", "-c", "notes.txt"}, dir.file("src")));
  // Set after the archives are written, since writing gives them the current time. The two values
  // differ, so a mix-up of the files would show.
  Platform::SetFileTimeByName(dir.file("bare.gz"), 1600000003);
  Platform::SetFileTimeByName(dir.file("bare.Z"), 1500000005);
  fs::create_directories(dir.file("peer"));
  // gzip -d replaces its archive with the output, so it works on a copy and named.gz stays for the
  // extractor.
  fs::copy_file(dir.file("named.gz"), dir.file("peer/named.gz"));
  RunPeer({"gzip", "-d", "-N", "named.gz"}, dir.file("peer"));
  const struct {
    const char *archive, *output;
    int64_t expected;
  } cases[] = {{"named.gz", "notes.txt", secondsOf(dir.file("peer/notes.txt"))},
               {"bare.gz", "bare", 1600000003},
               {"bare.Z", "bare", 1500000005}};
  for (const auto& c : cases) {
    const std::string out = std::string("out-") + c.archive;
    EXPECT_EQ(Prepare(c.archive, out).Extract(), 1) << c.archive;
    EXPECT_EQ(secondsOf(dir.file(out + "/" + c.output)), c.expected) << c.archive;
  }
  // Checks the yardstick itself: had gzip not stored and restored the time, the first case would
  // have compared against a wrong value.
  EXPECT_EQ(cases[0].expected, 1700000001);
}

TEST_F(UnGZipTest, PublicCompressSamplesExtractTheirListedContents) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const struct {
    const char *sample, *name;
    size_t size;
    uint32_t crc;
  } samples[] = {{"sharpcompress/large_test.txt.Z", "large_test.txt", 22300, 0xd97484f5},
                 {"sharpcompress/Tar.tar.Z", "Tar.tar", 105472, 0xb4fa045b},
                 {"patool/t.txt.Z", "t.txt", 2, 0x3224b088}};
  for (const auto& s : samples) {
    SCOPED_TRACE(s.sample);
    const std::string archive = fs::path(s.sample).filename().string();
    // Copied in because Prepare looks for archives under dir only.
    fs::copy_file(fixtures + "/compress/" + s.sample, dir.file(archive));
    TUnGZip& g = Prepare(archive, std::string("out-") + s.name);
    EXPECT_EQ(g.Extract(), 1);
    const std::string data = TestKit::ReadFile(dir.file(std::string("out-") + s.name + "/" + s.name));
    EXPECT_EQ(data.size(), s.size);
    // Size and CRC-32 are compared here because .Z carries no checksum by which the extractor
    // could judge its own output.
    EXPECT_EQ(TestKit::Crc32Of(data), s.crc);
  }
}

TEST_F(UnGZipTest, StoredNamesNeverLeaveTheDestination) {
  Python("import gzip\n"
         "for i, n in enumerate(['../../up.txt', '/tmp/abs-" + std::to_string(::getpid()) + ".txt']):\n"
         "  f = open('evil%d.gz' % i, 'wb')\n"
         "  g = gzip.GzipFile(filename=n, mode='wb', fileobj=f); g.write(b'evil'); g.close(); f.close()\n",
         dir.path());
  for (const char* file : {"evil0.gz", "evil1.gz"}) {
    // The destination lies two folders below dir, so one step up ends in box and two steps up in
    // dir itself. Both places are looked at below.
    fs::create_directories(dir.file("box/out"));
    Prepare(file, "box/out").Extract();
  }
  EXPECT_FALSE(fs::exists(dir.file("up.txt")));
  EXPECT_FALSE(fs::exists(dir.file("box/up.txt")));
  // The process number in the name keeps test runs going on at the same time from seeing each
  // other's file.
  EXPECT_FALSE(fs::exists("/tmp/abs-" + std::to_string(::getpid()) + ".txt"));
  // Tree gives "/" as the content of a folder. A file inside the destination is allowed, as is
  // none at all, but it must hold the member's data.
  for (const auto& [name, bytes] : Tree(dir.file("box/out"))) EXPECT_TRUE(bytes == "evil" || bytes == "/") << name;
}

TEST_F(UnGZipTest, CutAndDamagedFilesNeverSucceedWithWrongBytes) {
  MOFRA_REQUIRE_TOOL("gzip");
  MOFRA_REQUIRE_TOOL("compress");
  const std::string data = EngineTest::Compressible(3000) + EngineTest::Noise(2000, 1);
  TestKit::WriteFile(dir.file("d.bin"), data);
  for (const char* tool : {"gzip", "compress"}) {
    const std::string packed = RunPeer({tool, "-c", "d.bin"}, dir.path());
    for (size_t at = 0; at < packed.size(); at += 37) {
      for (int variant = 0; variant < 2; ++variant) {
        // Variant 0 keeps only the first at bytes, which for 0 is an empty file. Variant 1 keeps
        // the length and flips two bits of one byte. The positions are 0, 37, 74 and so on.
        std::string bad = variant == 0 ? packed.substr(0, at) : packed;
        if (variant == 1) bad[at] = static_cast<char>(bad[at] ^ 0x24);
        TestKit::WriteFile(dir.file("bad.z"), bad);
        // Any file found after the run must come from this round and not from an earlier one.
        fs::remove_all(dir.file("o"));
        // The return value is ignored on purpose: the run may fail or succeed, but a file it
        // leaves must be right.
        Prepare("bad.z", "o").Extract();
        // .Z carries no check of its data: there only the decoder's own
        // refusals count, and nothing may crash.
        if (std::string(tool) == "compress") continue;
        for (const auto& [name, bytes] : Tree(dir.file("o")))
          EXPECT_TRUE(bytes == data) << tool << " at " << at << " variant " << variant << ": " << name;
      }
    }
  }
}

TEST(GZipNames, ExtensionRules) {
  // Builds the header in memory, so no archive needs to exist. A null stored name means that the
  // name flag was not set. The magic is the first two bytes read low byte first: 0x8B1F is 1F 8B
  // of gzip and 0x9D1F is 1F 9D of compress.
  auto named = [](const char* stored, uint16_t magic, const char* archive) {
    TGZipHeader header;
    header.Magic = magic;
    header.HasName = stored != nullptr;
    if (stored != nullptr) header.StoredName = stored;
    return GZipEntryName(header, archive);
  };
  EXPECT_EQ(named("backup.tgz", 0x8B1F, "/x/a.gz"), "backup.tar");
  EXPECT_EQ(named(nullptr, 0x8B1F, "/x/data.gz"), "data");
  // "\" of a local name would separate folders in the entry's name.
  EXPECT_EQ(named(nullptr, 0x8B1F, "/x/back\\slash.gz"), "back_slash");
  // An ending "_tar" left after ".gz" is dropped becomes a real ".tar" extension.
  EXPECT_EQ(named(nullptr, 0x8B1F, "/x/photos_tar.gz"), "photos.tar");
  EXPECT_EQ(named(nullptr, 0x8B1F, "/x/report.tgz"), "report.tar");
  // The extension is matched in either case, while the rest of the name keeps its own.
  EXPECT_EQ(named(nullptr, 0x8B1F, "/x/REPORT.TGZ"), "REPORT.tar");
  EXPECT_EQ(named(nullptr, 0x9D1F, "/x/data.tar.Z"), "data.tar");
  EXPECT_EQ(named(nullptr, 0x9D1F, "/x/site.tgz"), "site.tar");
  // compress's short name of a packed TAR: the inner file is the TAR, never
  // a file of the archive's own name.
  EXPECT_EQ(named(nullptr, 0x9D1F, "/x/site.taz"), "site.tar");
  EXPECT_EQ(named(nullptr, 0x9D1F, "/x/SITE.TAZ"), "SITE.tar");
  EXPECT_EQ(named(nullptr, 0x8B1F, "/x/site.taz"), "site.tar");
  // Folders in a stored name are kept, with "\" as the separator that entry names use.
  EXPECT_EQ(named("dir/sub/f.txt", 0x8B1F, "/x/a.gz"), "dir\\sub\\f.txt");
  // A name that is the archive's own takes "(2)": extracting beside the
  // archive never replaces it with its own contents.
  EXPECT_EQ(named(nullptr, 0x8B1F, "/x/blob"), "blob(2)");
  EXPECT_EQ(named(nullptr, 0x9D1F, "/x/blob"), "blob(2)");
  // There is no ".Z" to drop, so the name would equal the archive's. The "(2)" goes before the
  // last extension, which keeps the output a ".tar".
  EXPECT_EQ(named(nullptr, 0x9D1F, "/x/data.tar"), "data(2).tar");
  EXPECT_EQ(named("a.txt", 0x8B1F, "/x/a.txt"), "a(2).txt");
  // The stored name differs from the archive's, so no number is added.
  EXPECT_EQ(named("blob", 0x8B1F, "/x/other"), "blob");
}

class NestedTarTest : public UnGZipTest {
 protected:
  // tar runs inside src, so the entry names are relative and match Tree of src. The archive lands
  // beside src.
  void MakeTgz() {
    MOFRA_REQUIRE_TOOL("tar");
    RunPeer({"tar", "-czf", "../site.tgz", "notes.txt", "more.bin", "sub"}, dir.file("src"));
  }
};

TEST_F(NestedTarTest, TgzFromTarUnpacksItsTreeAndKeepsTheUsersFiles) {
  MakeTgz();
  // Files of the user beside the output that the old way of unpacking
  // deleted or renamed.
  TestKit::WriteFile(dir.file("out/site.tar~"), "mine");
  fs::create_directories(dir.file("out/keep-empty"));
  TUnGZip& g = Prepare("site.tgz", "out");
  std::vector<std::string> asked, changed;
  // The answer comes back through doUnTar. Setting it makes the extractor go on into the TAR
  // instead of leaving it as the result.
  g.OnNestedTarFile = [&](TZipCommon&, const std::string& name, bool& doUnTar) {
    asked.push_back(name);
    doUnTar = true;
  };
  g.OnChangeArchive = [&](TZipCommon&, const std::string& name, TArcType type) {
    EXPECT_EQ(type, atTar);
    changed.push_back(name);
  };
  // The count is of the files in the TAR: notes.txt, more.bin and sub/deep/in.txt. Neither the
  // folders nor site.tar itself are counted.
  EXPECT_EQ(g.Extract(), 3);
  EXPECT_EQ(g.FailedEntries(), 0);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(changed, std::vector<std::string>{dir.file("out/site.tar")});
  auto expected = Tree(dir.file("src"));
  expected["site.tar~"] = "mine";
  expected["keep-empty"] = "/";
  // site.tar is not in the expected tree, so this also proves that the TAR was removed after
  // unpacking.
  EXPECT_TRUE(Tree(dir.file("out")) == expected);
  EXPECT_TRUE(errors.empty());
}

TEST_F(NestedTarTest, WithoutAHandlerTheTarIsWrittenAndReportedOnce) {
  MakeTgz();
  TUnGZip& g = Prepare("site.tgz", "out");
  // Here the one file counted is the TAR itself. The missing handler is reported, but the output
  // is still kept.
  EXPECT_EQ(g.Extract(), 1);
  EXPECT_EQ(errors, std::vector<int32_t>{E_EVENT_NOT_ASSIGNED});
  ASSERT_TRUE(fs::exists(dir.file("out/site.tar")));
  // Listing it with tar shows that the file left behind is a readable TAR.
  EXPECT_EQ(RunPeer({"tar", "-tf", "site.tar"}, dir.file("out")).find("notes.txt") != std::string::npos, true);
}

TEST_F(NestedTarTest, TestRunChecksTheTarEntriesAndWritesNothing) {
  MakeTgz();
  TUnGZip& g = Prepare("site.tgz", "out");
  // A test run must leave nothing here either, so the temporary folder is put where the test can
  // look into it.
  g.SetTempDir(dir.file("tmp"));
  fs::create_directories(dir.file("tmp"));
  g.OnNestedTarFile = [](TZipCommon&, const std::string&, bool& doUnTar) { doUnTar = true; };
  int passed = 0;
  g.OnEnd = [&](TZipCommon&, const std::string&, bool pass) { passed += pass ? 1 : 0; };
  EXPECT_EQ(g.Test(), 3);
  // OnEnd reports a pass for each of the three files inside, and none for the TAR around them.
  EXPECT_EQ(passed, 3);
  EXPECT_TRUE(Tree(dir.file("out")).empty());
  EXPECT_TRUE(Tree(dir.file("tmp")).empty());
}

}  // namespace
