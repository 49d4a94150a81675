// The TAR header sum, numeric fields and the shared header walk.
#include "Exe/Archive/Engine/dozTar.h"

#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "TestKit/TestKit.h"

namespace {

std::string Header(const std::string& name, char type, uint64_t size, const char* checksumFormat = "%06o") {
  std::string block(kTarBlockSize, '\0');
  std::memcpy(block.data(), name.data(), std::min<size_t>(name.size(), 100));
  char field[16];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  std::memcpy(block.data() + kTarSizeOffset, field, 11);
  block[kTarTypeOffset] = type;
  std::memcpy(block.data() + 257, "ustar  ", 8);
  const uint32_t sum = TarHeaderSum(reinterpret_cast<const uint8_t*>(block.data()));
  std::snprintf(field, sizeof field, checksumFormat, sum);
  std::memcpy(block.data() + kTarChecksumOffset, field, std::strlen(field));
  return block;
}

std::string Padded(const std::string& data) {
  return data + std::string(static_cast<size_t>(TarPaddedSize(static_cast<int64_t>(data.size())) - data.size()), '\0');
}

std::vector<std::string> Walk(const std::string& archive, const std::string& path) {
  TestKit::WriteFile(path, archive);
  TFileStream32 stream(path, fmOpenRead);
  TTarWalker walker;
  std::vector<std::string> names;
  int64_t position = 0;
  TTarEntry entry;
  while (walker.Next(stream, position, stream.Size(), entry) == TTarWalker::TStep::Entry)
    names.push_back(entry.RawName + ":" + std::string(1, entry.TypeFlag) + ":" + std::to_string(entry.Size));
  return names;
}

TEST(TarLayout, ChecksumFieldFormsAndAllZeroBlock) {
  for (const char* format : {"%06o", "%07o", " %6o", "%06o "}) {
    const std::string block = Header("a", '0', 0, format);
    EXPECT_TRUE(TarHeaderChecksumOk(reinterpret_cast<const uint8_t*>(block.data()))) << format;
  }
  const std::string zero(kTarBlockSize, '\0');
  EXPECT_FALSE(TarHeaderChecksumOk(reinterpret_cast<const uint8_t*>(zero.data())));
}

// Older Unix tars summed the header's bytes as signed values, which differs
// for a name with bytes of 128 or more: that sum is valid too, and a sum
// that is neither is not.
TEST(TarLayout, ChecksumSummedOverSignedBytesIsValid) {
  std::string block = Header("\xed\x95\x9c\xea\xb8\x80.txt", '0', 0);  // "한글.txt" in UTF-8
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  int32_t signedSum = 0;
  for (int32_t i = 0; i < kTarBlockSize; ++i)
    signedSum += (i >= kTarChecksumOffset && i < kTarChecksumOffset + kTarChecksumWidth) ? ' '
                                                                                         : static_cast<int8_t>(bytes[i]);
  ASSERT_NE(static_cast<uint32_t>(signedSum), TarHeaderSum(bytes));
  for (int32_t sum : {signedSum, signedSum + 1}) {
    char field[16];
    std::snprintf(field, sizeof field, "%06o", static_cast<unsigned>(sum));
    std::memcpy(block.data() + kTarChecksumOffset, field, 7);
    EXPECT_EQ(TarHeaderChecksumOk(bytes), sum == signedSum) << sum;
  }
}

TEST(TarLayout, NumericFields) {
  const uint8_t octal[12] = {' ', '0', '0', '0', '0', '6', '4', '4', ' ', 0, '7', '7'};
  EXPECT_EQ(TarNumericField(octal, 12), 0644);
  uint8_t big[12] = {0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // base-256: 2^32
  EXPECT_EQ(TarNumericField(big, 12), int64_t{1} << 32);
  const uint8_t eleven[12] = {'7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', 0};
  EXPECT_EQ(TarNumericField(eleven, 12), 077777777777);  // above 2^31: no negative size
}

// Times and sizes are written as GNU tar writes them: eleven octal digits and
// a zero byte while they fit, base-256 past them and before 1970; each reads
// back as written.
TEST(TarLayout, NumericFieldsWrittenInOctalOrBase256ReadBack) {
  const struct {
    int64_t Value;
    std::string Bytes;
  } cases[] = {
      {0, std::string("00000000000\0", 12)},
      {1700000000, std::string("14524770400\0", 12)},
      {077777777777, std::string("77777777777\0", 12)},
      {int64_t{1} << 33, std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12)},
      {10424585291, std::string("\x80\0\0\0\0\0\0\x02\x6d\x5a\x8c\x4b", 12)},
      {-1, std::string(12, '\xff')},
      {-152423633, std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xf6\xea\x33\x2f", 12)},
  };
  for (const auto& c : cases) {
    uint8_t field[12] = {};
    PutTarNumericField(c.Value, 12, field);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), 12), c.Bytes) << c.Value;
    EXPECT_EQ(TarTimeField(field, 12), c.Value);
    if (c.Value >= 0) {
      EXPECT_EQ(TarNumericField(field, 12), c.Value);
    }
  }
}

// A pax record "<length> <key>=<value>\n", its length counting itself.
std::string PaxRecord(const std::string& keyAndValue) {
  const size_t rest = keyAndValue.size() + 2;  // the blank and the line end
  size_t length = rest + std::to_string(rest).size();
  if (std::to_string(length).size() != std::to_string(rest).size()) ++length;
  return std::to_string(length) + " " + keyAndValue + "\n";
}

// The time of a pax record, a decimal number of seconds, is taken to the
// nanosecond; one before 1970 is the second before it and the fraction after
// that second, as the number stands.
TEST(TarLayout, PaxTimesKeepTheirFractions) {
  struct Case {
    const char* value;
    int64_t seconds;
    int32_t nanoseconds;
  };
  const Case cases[] = {
      {"1626356727.123456789", 1626356727, 123456789},
      {"1700000000.5", 1700000000, 500000000},
      {"1561939199", 1561939199, 0},
      {"7.1234567891", 7, 123456789},  // past nanoseconds: dropped
      {"-3", -3, 0},
      {"-1.5", -2, 500000000},
      {"-86399.25", -86400, 750000000},
  };
  TestKit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string records = PaxRecord(std::string("mtime=") + c.value);
    const std::string tar = Header("PaxHeaders/a.txt", 'x', records.size()) + Padded(records) + Header("a.txt", '0', 0) +
                            std::string(1024, '\0');
    TestKit::WriteFile(dir.file("pax.tar"), tar);
    TFileStream32 stream(dir.file("pax.tar"), fmOpenRead);
    TTarWalker walker;
    int64_t position = 0;
    TTarEntry entry;
    ASSERT_EQ(walker.Next(stream, position, stream.Size(), entry), TTarWalker::TStep::Entry);
    EXPECT_EQ(entry.RawName, "a.txt");
    EXPECT_EQ(entry.Time, c.seconds);
    EXPECT_EQ(entry.TimeFraction, c.nanoseconds);
  }
}

TEST(TarLayout, WalkTakesLongNamesSkipsNothingElseAndStops) {
  TestKit::TempDir dir;
  const std::string longName = std::string(101, 'x');
  std::string tar = Header("././@LongLink", 'L', longName.size() + 1) + Padded(longName + '\0');
  tar += Header(longName.substr(0, 100), '0', 3) + Padded("abc");
  // GNU tar's old layout: the next header holds the first 99 bytes and a zero.
  const std::string oldLayoutName = std::string(120, 'z');
  tar += Header("././@LongLink", 'L', oldLayoutName.size() + 1) + Padded(oldLayoutName + '\0');
  tar += Header(oldLayoutName.substr(0, 99), '0', 0);
  // A long name whose next header does not match keeps that header's name.
  tar += Header("././@LongLink", 'L', longName.size() + 1) + Padded(std::string(101, 'y') + '\0');
  tar += Header("own", '0', 0);
  tar += Header("link", '2', 0);
  tar += Header("dir/", '5', 0);
  tar += std::string(1024, '\0');
  EXPECT_EQ(Walk(tar, dir.file("a.tar")), (std::vector<std::string>{longName + ":0:3", oldLayoutName + ":0:0",
                                                                     "own:0:0", "link:2:0", "dir/:5:0"}));
}

// 7-Zip puts a stand-in under "@PathCut/" into the name field after a long
// name: the entry takes the long name, as tar gives it; a stand-in with no
// long name before it stays as it is.
TEST(TarLayout, CutPathStandInsTakeTheLongNameBeforeThem) {
  TestKit::TempDir dir;
  const std::string folder = std::string(150, 'b') + "/";
  const std::string file = folder + "target";
  std::string tar = Header("././@LongLink", 'L', folder.size() + 1) + Padded(folder + '\0');
  tar += Header("@PathCut/_pc_root/" + std::string(52, 'b'), '5', 0);
  tar += Header("././@LongLink", 'L', file.size() + 1) + Padded(file + '\0');
  tar += Header("@PathCut/_pc_crc32/1769A4C4/target", '0', 2) + Padded("t\n");
  tar += Header("@PathCut/alone", '0', 0);
  tar += std::string(1024, '\0');
  EXPECT_EQ(Walk(tar, dir.file("cut.tar")),
            (std::vector<std::string>{folder + ":5:0", file + ":0:2", "@PathCut/alone:0:0"}));
}

// A name past any path's length is read whole, never cut to another name
// (a cut after a "/" turned a file into a folder); one longer than any name
// can be is damage.
TEST(TarLayout, LongNamesAreTakenWholeOrTheWalkEndsDamaged) {
  TestKit::TempDir dir;
  std::string deep;
  while (deep.size() < 5000) deep += "d/";
  deep += "file.txt";
  std::string tar = Header("././@LongLink", 'L', deep.size() + 1) + Padded(deep + '\0');
  tar += Header(deep.substr(0, 100), '0', 3) + Padded("abc");
  const std::string tooLong(kTarMaxLongName + 1, 'n');
  tar += Header("././@LongLink", 'L', tooLong.size()) + Padded(tooLong);
  tar += Header(tooLong.substr(0, 100), '0', 0);
  TestKit::WriteFile(dir.file("l.tar"), tar);
  TFileStream32 stream(dir.file("l.tar"), fmOpenRead);
  TTarWalker walker;
  int64_t position = 0;
  TTarEntry entry;
  ASSERT_EQ(walker.Next(stream, position, stream.Size(), entry), TTarWalker::TStep::Entry);
  EXPECT_EQ(entry.RawName, deep);
  EXPECT_EQ(walker.Next(stream, position, stream.Size(), entry), TTarWalker::TStep::Damaged);
}

// An entry whose data runs past the end of the file is given, marked as cut
// (tar lists it so), and the walk ends with it as damaged: the header that
// its claimed data would cover is never read.
TEST(TarLayout, SizesBeyondTheFileEndTheWalk) {
  TestKit::TempDir dir;
  std::string tar = Header("a", '0', 2) + Padded("hi");
  tar += Header("huge", '0', 077777777777);
  tar += Header("after", '0', 0);
  EXPECT_EQ(Walk(tar, dir.file("h.tar")), (std::vector<std::string>{"a:0:2", "huge:0:8589934591"}));
  TFileStream32 stream(dir.file("h.tar"), fmOpenRead);
  TTarWalker walker;
  int64_t position = 0;
  TTarEntry entry;
  ASSERT_EQ(walker.Next(stream, position, stream.Size(), entry), TTarWalker::TStep::Entry);
  EXPECT_FALSE(entry.DataCut);
  ASSERT_EQ(walker.Next(stream, position, stream.Size(), entry), TTarWalker::TStep::Entry);
  EXPECT_TRUE(entry.DataCut);
  EXPECT_EQ(walker.Next(stream, position, stream.Size(), entry), TTarWalker::TStep::Damaged);
  // A long name whose bytes the file cuts short is damage at once.
  TestKit::WriteFile(dir.file("l.tar"), Header("././@LongLink", 'L', 5000) + Padded(std::string(300, 'n')));
  TFileStream32 cutName(dir.file("l.tar"), fmOpenRead);
  position = 0;
  EXPECT_EQ(walker.Next(cutName, position, cutName.Size(), entry), TTarWalker::TStep::Damaged);
}

// An archive written the way the writer lays entries out.
std::string WrittenArchive(const std::vector<std::pair<TTarHeaderFields, std::string>>& entries) {
  std::string tar;
  for (const auto& [fields, data] : entries) tar += MakeTarHeaders(fields) + Padded(data);
  return tar + std::string(static_cast<size_t>(TarEndPadding(static_cast<int64_t>(tar.size()))), '\0');
}

TTarHeaderFields Fields(const std::string& name, bool folder, int64_t size) {
  TTarHeaderFields fields;
  fields.StoredName = TarStoredName(name, folder);
  fields.Folder = folder;
  fields.Mode = folder ? 0755 : 0600;
  fields.Size = size;
  fields.Time = 1700000000;
  fields.Uid = 1000;
  fields.Gid = 100;
  fields.UName = "user";
  fields.GName = std::string(40, 'g');  // cut to 32
  return fields;
}

TEST(TarLayout, WrittenHeadersHaveTheirExactBytes) {
  const std::string folder = MakeTarHeaders(Fields("docs", true, 0));
  ASSERT_EQ(folder.size(), 512u);
  EXPECT_EQ(folder.substr(0, 6), std::string("docs/\0", 6));
  EXPECT_EQ(folder.substr(100, 8), std::string("0000755\0", 8));
  EXPECT_EQ(folder.substr(124, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(folder[156], '5');
  EXPECT_EQ(folder.substr(108, 8), std::string("0001750\0", 8));
  EXPECT_EQ(folder.substr(297 + 31, 2), std::string("g\0", 2));

  const std::string hundred = MakeTarHeaders(Fields(std::string(100, 'h'), false, 1));
  EXPECT_EQ(hundred.size(), 512u);  // no long-name entry
  EXPECT_EQ(hundred.substr(0, 101), std::string(100, 'h') + "0");  // no terminator before the mode

  const std::string longer = MakeTarHeaders(Fields(std::string(101, 'l'), false, 1));
  ASSERT_EQ(longer.size(), 512u * 3);
  EXPECT_EQ(longer.substr(0, 14), std::string("././@LongLink\0", 14));
  EXPECT_EQ(longer.substr(100, 8), std::string("     0 \0", 8));
  EXPECT_EQ(longer.substr(124, 12), std::string("        146\0", 12));  // 102
  EXPECT_EQ(longer.substr(136, 12), std::string("          0 ", 12));
  EXPECT_EQ(longer[156], 'L');
  EXPECT_EQ(longer.substr(297, 8), "systemgg");
  EXPECT_EQ(longer.substr(512, 102), std::string(101, 'l') + '\0');
  for (size_t block = 0; block < 3; block += 2)
    EXPECT_TRUE(TarHeaderChecksumOk(reinterpret_cast<const uint8_t*>(longer.data() + block * 512))) << block;
}

TEST(TarLayout, ArchivesOfWrittenHeadersReadBackAndPeersAgree) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::TempDir dir;
  const std::string longName = "docs/" + std::string(120, 'n') + ".txt";
  const std::string data = EngineTest::Compressible(1000);
  const std::string archive = WrittenArchive({{Fields("docs", true, 0), ""},
                                              {Fields("docs\\a.txt", false, 1000), data},
                                              {Fields(longName, false, 4), "long"},
                                              {Fields("empty", false, 0), ""}});
  EXPECT_EQ(archive.size() % 10240, 0u);
  EXPECT_EQ(Walk(archive, dir.file("w.tar")),
            (std::vector<std::string>{"docs/:5:0", "docs/a.txt:0:1000", longName + ":0:4", "empty:0:0"}));
  EngineTest::RunPeer({"mkdir", "x"}, dir.path());
  EngineTest::RunPeer({"tar", "-xf", "../w.tar"}, dir.file("x"));
  EXPECT_EQ(TestKit::ReadFile(dir.file("x/docs/a.txt")), data);
  EXPECT_EQ(TestKit::ReadFile(dir.file("x/" + longName)), "long");
  EngineTest::RunPeer({"chmod", "-R", "u+w", "x"}, dir.path());  // the folder mode is read-only
  // A length that is already whole records gets no padding.
  EXPECT_EQ(TarEndPadding(20480), 0);
  EXPECT_EQ(TarEndPadding(512), 10240 - 512);
}

// Sizes of 4 GiB and more keep every bit: eleven octal digits up to
// 8 GiB - 1, base-256 past that. The headers stand in a sparse archive whose
// holes are the data, and GNU tar and bsdtar list the sizes as written.
TEST(TarLayout, HeadersOfFilesPastFourGibibytesCarryTheirWholeSize) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::TempDir dir;
  const std::vector<int64_t> sizes = {(int64_t{1} << 32) - 1, int64_t{1} << 32, 077777777777,
                                      (int64_t{9} << 30) + 5};
  {
    TFileStream32 archive(dir.file("big.tar"), fmCreate);
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string headers = MakeTarHeaders(Fields("f" + std::to_string(i), false, sizes[i]));
      EXPECT_EQ(TarNumericField(reinterpret_cast<const uint8_t*>(headers.data()) + kTarSizeOffset, kTarSizeWidth),
                sizes[i]);
      archive.WriteBuffer(headers.data(), static_cast<int32_t>(headers.size()));
      archive.Seek(TarPaddedSize(sizes[i]), soCurrent);
    }
    const std::string end(2 * kTarBlockSize, '\0');
    archive.WriteBuffer(end.data(), static_cast<int32_t>(end.size()));
  }
  std::string expected;
  for (int64_t size : sizes) expected += std::to_string(size) + "\n";
  for (const char* peer : {"tar", "bsdtar"}) {
    const TestKit::ToolResult listed = TestKit::RunTool({peer, "-tvf", dir.file("big.tar")});
    EXPECT_EQ(listed.exitCode, 0) << peer << ": " << listed.output;
    std::string found;
    for (int64_t size : sizes)
      if (listed.output.find(" " + std::to_string(size) + " ") != std::string::npos) found += std::to_string(size) + "\n";
    EXPECT_EQ(found, expected) << peer << ": " << listed.output;
  }
}

}  // namespace
