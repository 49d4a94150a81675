// The lister over one-entry wrappers made by peers: GZIP files from gzip and
// Python (with an extra field), bzip2 files from bzip2.
#include <gtest/gtest.h>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/dozDozView.h"

using EngineTest::Python;
using EngineTest::RunPeer;

namespace {

// Checks the single entry TDozView makes up for a wrapper file: GZIP, bzip2, uuencoded, xxencoded
// and MIME mail files. WrapperListerTest::List activates a view on a file in the temporary folder,
// copies the entry's fields into a Wrapped during OnRead, and leaves the archive type and totals
// in the fixture. The tests read those two before calling List again, since a later call
// overwrites them. Most of the interest is in where the name comes from: inside the wrapper if it
// is stored there, else from the wrapper's own file name.
struct Wrapped {
  std::string name;
  int64_t packed = 0, unpacked = 0;
  uint32_t crc = 0;
  std::string methodName;
  int64_t offset = 0;
};

class WrapperListerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }

  std::vector<Wrapped> List(const std::string& name) {
    TDozView view;
    view.SetArchiveFile(dir.file(name));
    std::vector<Wrapped> listed;
    view.OnRead = [&listed](TZipCommon& sender, int64_t offset, int32_t) {
      auto& v = static_cast<TDozView&>(sender);
      // Filled by position, so the order must follow the members of Wrapped. Packed comes before
      // unpacked, and as both are int64_t a swap would still compile.
      listed.push_back({v.CurrentFileName, v.EntryPackedSize, v.EntryUnpackedSize, v.EntryCRC, v.EntryMethodName,
                        offset});
    };
    view.OnTotals = [this](TZipCommon&, int64_t unpacked, int64_t packed, int32_t, int32_t count) {
      totals = {unpacked, packed, count};
    };
    EXPECT_TRUE(view.Activate());
    type = view.ArcType();
    return listed;
  }

  TestKit::TempDir dir;
  // Unpacked size, packed size and entry count, in that order, which is the reverse of Wrapped for
  // the sizes. The elements start at zero and List does not clear them, so a value stays until
  // OnTotals replaces it.
  std::tuple<int64_t, int64_t, int32_t> totals;
  TArcType type = atNA;
};

TEST_F(WrapperListerTest, GZipNamesSizesAndCrcFromThePeer) {
  MOFRA_REQUIRE_TOOL("gzip");
  const std::string text = EngineTest::Compressible(70000);
  // The gzip option decides where the name comes from: -n leaves the name out of the header, -N
  // stores it. Source and archive names differ in the last two cases, so a name taken from the
  // wrong place shows.
  struct Case {
    std::string source, gzipArgs, archive, listed;
  } cases[] = {
      {"data.tar", "-n", "data.tar.gz", "data.tar"},       // no stored name: the file's own name
      {"photos_tar", "-n", "photos_tar.gz", "photos.tar"},  // "_tar" becomes ".tar"
      {"x.tgz", "-N", "stored.gz", "x.tar"},                // stored name ".tgz" becomes ".tar"
      {"plain.txt", "-N", "other.gz", "plain.txt"},         // the stored name wins
  };
  for (const Case& c : cases) {
    TestKit::WriteFile(dir.file(c.source), text);
    // With -c the packed data goes to standard output, which RunPeer returns, so the test can save
    // it under a name gzip did not choose.
    const std::string packed = RunPeer({"gzip", "-c", c.gzipArgs, c.source}, dir.path());
    TestKit::WriteFile(dir.file(c.archive), packed);
    const std::vector<Wrapped> listed = List(c.archive);
    ASSERT_EQ(listed.size(), 1u) << c.archive;
    EXPECT_EQ(type, atGZip);
    EXPECT_EQ(listed[0].name, c.listed);
    EXPECT_EQ(listed[0].unpacked, 70000);
    // The 8-byte trailer, CRC-32 and length, is left out of the packed size, while the header is
    // still counted in it.
    EXPECT_EQ(listed[0].packed, static_cast<int64_t>(packed.size()) - 8);
    EXPECT_EQ(listed[0].methodName, "Deflate");
    EXPECT_EQ(std::get<0>(totals), 70000);
    EXPECT_EQ(std::get<2>(totals), 1);
  }
  // Python's print ends the line, so the expected text is given a line feed as well. The lambda is
  // called at once and lists other.gz again, the archive made from plain.txt.
  EXPECT_EQ(Python("import zlib;print('%08x'%zlib.crc32(open('plain.txt','rb').read()))", dir.path()),
            [&] {
              char crc[16];
              std::snprintf(crc, sizeof crc, "%08x\n", List("other.gz").at(0).crc);
              return std::string(crc);
            }());
}

// Bytes after the member (zero padding of any length, other bytes), and
// members one after another whose last trailer cannot stand for all the data
// before it: the file's last 8 bytes are no trailer of the whole, and the
// size and CRC listed are what decoding finds: the size of all members, the
// last member's CRC.
TEST_F(WrapperListerTest, GZipSizeOfPaddedOrSeveralMembersIsTheDecodedOne) {
  MOFRA_REQUIRE_TOOL("gzip");
  TestKit::WriteFile(dir.file("a.txt"), EngineTest::Compressible(70000));
  TestKit::WriteFile(dir.file("b.bin"), EngineTest::Noise(5000, 3));
  const std::string a = RunPeer({"gzip", "-c", "-n", "a.txt"}, dir.path());
  const std::string b = RunPeer({"gzip", "-c", "-n", "b.bin"}, dir.path());
  const auto trailerCrc = [](const std::string& member) {
    // A GZIP member ends with its CRC-32 and then its length, four little-endian bytes each. The
    // CRC therefore starts 8 bytes before the end, and the member must be at least that long.
    return ReadLe32(reinterpret_cast<const uint8_t*>(member.data() + member.size() - 8));
  };
  // The padding in zeros.gz fills up to a multiple of 10240: 300 bytes would get 9940 more, and an
  // exact multiple gets 10240, so it is never empty. Five zeros are shorter than a trailer and
  // leave part of the real one in the last 8 bytes. In two.gz the last trailer is well formed but
  // gives only 5000 of the 75000 bytes.
  struct Case {
    std::string archive, bytes;
    int64_t size;
    uint32_t crc;
  } cases[] = {
      {"zeros.gz", a + std::string(10240 - a.size() % 10240, '\0'), 70000, trailerCrc(a)},
      {"few-zeros.gz", a + std::string(5, '\0'), 70000, trailerCrc(a)},
      {"ones.gz", a + std::string(8, '\xff'), 70000, trailerCrc(a)},
      {"two.gz", a + b, 75000, trailerCrc(b)},
      {"two-padded.gz", a + b + std::string(512, '\0'), 75000, trailerCrc(b)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    TestKit::WriteFile(dir.file(c.archive), c.bytes);
    const std::vector<Wrapped> listed = List(c.archive);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].unpacked, c.size);
    EXPECT_EQ(listed[0].crc, c.crc);
    // The archive's total must agree with the decoded size as well, not just the entry.
    EXPECT_EQ(std::get<0>(totals), c.size);
  }
}

TEST_F(WrapperListerTest, GZipNameAfterTheExtraField) {
  // Flag byte 0x0c announces an extra field and a name. The extra field is 6 bytes: the id AB, a
  // length of 2, and xy; the name follows it, ended by a null. The window value -15 makes zlib
  // write bare Deflate data, since the header and trailer are built by hand.
  Python(
      "import zlib,struct\n"
      "d=b'extra field sample '*50\n"
      "c=zlib.compressobj(9,zlib.DEFLATED,-15);body=c.compress(d)+c.flush()\n"
      "h=b'\\x1f\\x8b\\x08\\x0c'+struct.pack('<I',0)+b'\\x00\\x03'+struct.pack('<H',6)+b'AB\\x02\\x00xy'+b'named.bin\\x00'\n"
      "open('x.gz','wb').write(h+body+struct.pack('<II',zlib.crc32(d),len(d)))\n",
      dir.path());
  const std::vector<Wrapped> listed = List("x.gz");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "named.bin");
  // The sample text is 19 bytes long and repeated 50 times.
  EXPECT_EQ(listed[0].unpacked, 950);
}

TEST_F(WrapperListerTest, Bzip2NameFromTheFileAndBlockSizeMethod) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::WriteFile(dir.file("in.txt"), EngineTest::Compressible(5000));
  const std::string packed = RunPeer({"bzip2", "-c", "-7", "in.txt"}, dir.path());
  // The name is the archive's own without its extension, in either letter case, and the short tar
  // forms turn into ".tar". With no extension to remove, "(2)" is added, so the entry's name
  // differs from the archive's.
  for (const auto& [archive, name] : std::vector<std::pair<std::string, std::string>>{
           {"notes.bz2", "notes"}, {"notes.tbz", "notes.tar"}, {"notes.tbz2", "notes.tar"}, {"n.BZIP2", "n"},
           {"notes", "notes(2)"}}) {
    TestKit::WriteFile(dir.file(archive), packed);
    const std::vector<Wrapped> listed = List(archive);
    ASSERT_EQ(listed.size(), 1u) << archive;
    // Holds for "notes" too, which has no extension to tell the type by.
    EXPECT_EQ(type, atBz2);
    EXPECT_EQ(listed[0].name, name);
    EXPECT_EQ(listed[0].packed, static_cast<int64_t>(packed.size()) - 10);
    EXPECT_EQ(listed[0].offset, 11);
    EXPECT_EQ(std::get<2>(totals), 1);
    // bzip2 stores no unpacked length, unlike the GZIP trailer, yet the entry is still counted as
    // one.
    EXPECT_EQ(std::get<0>(totals), 0);  // the totals are not touched
  }
}

}  // namespace

namespace {

TEST_F(WrapperListerTest, MailFilesNameTheirEncodedFile) {
  MOFRA_REQUIRE_TOOL("uuencode");
  TestKit::WriteFile(dir.file("pic.bin"), EngineTest::Noise(900, 4));
  // The second argument is the name written on the begin line. It differs from pic.bin and has a
  // space, so the name must be read to the end of the line.
  TestKit::WriteFile(dir.file("x.uue"), RunPeer({"uuencode", "pic.bin", "photo one.jpg"}, dir.path()));
  std::vector<Wrapped> listed = List("x.uue");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "photo one.jpg");
  // The size shown is that of the whole encoded file, not the 900 bytes it decodes to.
  EXPECT_EQ(listed[0].unpacked, TestKit::ReadFile(dir.file("x.uue")).size());
  EXPECT_EQ(listed[0].offset, 0);

  TestKit::WriteFile(dir.file("mail.eml"),
                     "From: a@b\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\nQUJDRA==\r\n" +
                         std::string(200, '\n'));
  listed = List("mail.eml");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "report.pdf");

  // A begin line after the scanned bytes is not found.
  TestKit::WriteFile(dir.file("late.uue"), std::string(33000, '\n') + TestKit::ReadFile(dir.file("x.uue")));
  // List still expects Activate to return true here, so a file with no name found gives an empty
  // list and not a failure.
  EXPECT_TRUE(List("late.uue").empty());
}

TEST_F(WrapperListerTest, PeerMailAndXxFilesNameTheirEncodedFile) {
  MOFRA_REQUIRE_TOOL("uuenview");
  TestKit::WriteFile(dir.file("data.bin"), EngineTest::Noise(5000, 6));
  const struct {
    std::vector<std::string> argv;
    std::string file;
  } cases[] = {{{"uuenview", "-a", "-b", "data.bin"}, "mail.eml"}, {{"uuenview", "-x", "data.bin"}, "data.xxe"}};
  for (const auto& c : cases) {
    // The third argument is the tool's standard input, here the text of the mail.
    TestKit::WriteFile(dir.file(c.file), RunPeer(c.argv, dir.path(), "body\n"));
    const std::vector<Wrapped> listed = List(c.file);
    ASSERT_EQ(listed.size(), 1u) << c.file;
    // Neither file is called data.bin, so the name can only come from the encoded contents, in the
    // mail form as in the xxencoded one.
    EXPECT_EQ(listed[0].name, "data.bin") << c.file;
  }
}

}  // namespace
