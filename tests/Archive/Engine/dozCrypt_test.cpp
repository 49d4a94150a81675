/*
 * Exercises traditional ZIP encryption, first against itself and then against archives exchanged
 * with other programs. The cipher's keys live in the engine context, not in the arguments: making
 * or checking a header leaves the Data keys just past its 12 bytes, and the entry's data must be
 * processed next with those same keys. The helpers build a small stored archive byte by byte and
 * take the first local entry out of a peer's archive, so that the cipher can be tested without the
 * engine's own archive reader.
 */
#include "Exe/Archive/Engine/dozCrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "TestKit/TestKit.h"

using namespace std::string_literals;

namespace {

// Starts and ends each test with a fresh engine context, because the working keys are shared state
// and a password applied in one test would otherwise carry over into the next.
class ZipCryptoTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }
};

using TestKit::Crc32Of;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Encrypts data as one entry: the 12-byte header, then the data.
std::string EncryptEntry(const std::string& password, const std::string& data, uint32_t crc) {
  // Must come before the body is enciphered: it keys the Data set from the password and runs it
  // over the 12 header bytes, and the body continues from there. Swapping the two steps would give
  // data that no reader can decipher.
  const TEncryptionHeader header = MakeEncryptionHeader(password, crc);
  std::vector<uint8_t> body = Bytes(data);
  EncipherBuffer(TKeySetKind::Data, body.data(), body.size());
  std::string out(header.begin(), header.end());
  out.append(body.begin(), body.end());
  return out;
}

// ---- little-endian helpers for reading and writing ZIP records in tests ----

uint16_t Get16(const std::string& s, size_t at) {
  // The casts to uint8_t matter where char is signed: a byte such as 0xFF would become -1 and
  // overwrite the other half with ones. The bytes 50 4B give 0x4B50.
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
uint32_t Get32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(Get16(s, at)) | static_cast<uint32_t>(Get16(s, at + 2)) << 16;
}
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<uint16_t>(v >> 16));
}

// A ZIP archive with one stored, encrypted entry (no data descriptor).
std::string StoredEncryptedZip(const std::string& name, const std::string& data,
                               const std::string& password) {
  const uint32_t crc = Crc32Of(data);
  const std::string payload = EncryptEntry(password, data, crc);
  // In DOS format 0x6000 is 12:00:00, since the hour is in the top five bits and 0x6000 >> 11 is
  // 12. The time does not take part in the password check here, because flag bit 3 stays clear.
  const uint16_t time = 0x6000, date = 0x5A21;
  std::string zip;
  // Flags (encrypted), method (stored), time, date, CRC, sizes, name length:
  // the same in the local and the central header.
  auto putEntryFields = [&] {
    Put16(zip, 1);
    Put16(zip, 0);
    Put16(zip, time);
    Put16(zip, date);
    Put32(zip, crc);
    // The packed size counts the encryption header too, so it is 12 more than the plain size
    // written next.
    Put32(zip, static_cast<uint32_t>(payload.size()));
    Put32(zip, static_cast<uint32_t>(data.size()));
    Put16(zip, static_cast<uint16_t>(name.size()));
  };
  Put32(zip, 0x04034B50);
  Put16(zip, 20);
  putEntryFields();
  // The extra field length, zero, completes the 30 fixed bytes of the local header; the name and
  // the payload follow directly.
  Put16(zip, 0);
  zip += name + payload;
  // Taken before the central record is written, because the end record needs the offset at which
  // the directory starts.
  const uint32_t central = static_cast<uint32_t>(zip.size());
  Put32(zip, 0x02014B50);
  Put16(zip, 20);
  Put16(zip, 20);
  putEntryFields();
  for (int i = 0; i < 4; ++i) Put16(zip, 0);  // extra, comment, disk, internal attributes
  Put32(zip, 0);                              // external attributes
  Put32(zip, 0);                              // local header offset
  zip += name;
  // Covers the central header's 46 fixed bytes and the name. It has to be measured before the end
  // record is appended.
  const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - central;
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, centralSize);
  Put32(zip, central);
  Put16(zip, 0);
  return zip;
}

TEST_F(ZipCryptoTest, DefaultSeedsAreThePublishedInitialKeys) {
  TSeedKeys data(TKeySetKind::Data);
  EXPECT_EQ(data.Key0(), 0x12345678u);
  EXPECT_EQ(data.Key1(), 0x23456789u);
  EXPECT_EQ(data.Key2(), 0x34567890u);
  TSeedKeys header(TKeySetKind::Header);
  EXPECT_NE(header.Key0(), data.Key0());
  // The setter writes through to the shared working keys of its own set, as the next two lines
  // show: Header changes and Data keeps its seed.
  header.SetKey1(7);
  EXPECT_EQ(WorkingKeys(TKeySetKind::Header).Key1, 7u);
  EXPECT_EQ(WorkingKeys(TKeySetKind::Data).Key1, 0x23456789u);
  // The keys have the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_THROW(data.Key(3), std::out_of_range);
}

TEST_F(ZipCryptoTest, EncryptThenDecryptGivesTheDataBack) {
  // The s suffix builds the string with its full length; as a plain C literal it would be cut at
  // the \x00 byte.
  const std::string data = "Mofra keeps every byte: \x00\x01\xFF and more"s;
  const uint32_t crc = Crc32Of(data);
  std::string entry = EncryptEntry("secret", data, crc);
  ASSERT_EQ(entry.size(), data.size() + kEncryptionHeaderSize);
  EXPECT_NE(entry.substr(kEncryptionHeaderSize), data);

  auto* bytes = reinterpret_cast<uint8_t*>(entry.data());
  ResetKeys(TKeySetKind::Data);  // nothing of the writer's state may help the reader
  // Besides testing the password, a successful check leaves the Data keys advanced past the
  // header, which is what the next call relies on. Flags 0 select the CRC's high byte for the
  // comparison.
  ASSERT_TRUE(CheckEncryptionHeader(bytes, "secret", 0, crc, 0));
  DecipherBuffer(TKeySetKind::Data, bytes + kEncryptionHeaderSize, data.size());
  EXPECT_EQ(entry.substr(kEncryptionHeaderSize), data);
}

TEST_F(ZipCryptoTest, CheckByteFollowsFlagBitThree) {
  const uint32_t crc = 0xAB000000u;
  TEncryptionHeader header = MakeEncryptionHeader("pw", crc);
  // With bit 3 the check byte is the DOS time's high byte: 0xAB here as well.
  TEncryptionHeader copy = header;
  // The CRC is passed as 0, so the match must come from the time: 0xAB00 >> 8 is 0xAB, the byte
  // the header was made with.
  EXPECT_TRUE(CheckEncryptionHeader(copy.data(), "pw", 0x0008, 0, 0x0000AB00u));
  copy = header;
  // Here the CRC is the right one, but bit 3 makes the time decide, and 0x12 is not 0xAB.
  EXPECT_FALSE(CheckEncryptionHeader(copy.data(), "pw", 0x0008, crc, 0x00001200u));
  copy = header;
  // With bit 3 clear the same time is ignored and the CRC's high byte, 0xAB, matches.
  EXPECT_TRUE(CheckEncryptionHeader(copy.data(), "pw", 0x0001, crc, 0x00001200u));
}

TEST_F(ZipCryptoTest, EmptyPasswordMakesAHeaderButNeverChecks) {
  TEncryptionHeader header = MakeEncryptionHeader("", 0x12345678u);
  EXPECT_EQ(header.size(), 12u);
  EXPECT_FALSE(CheckEncryptionHeader(header.data(), "", 0, 0x12345678u, 0));
}

TEST_F(ZipCryptoTest, HeadersMadeInOneInstantDiffer) {
  const TEncryptionHeader first = MakeEncryptionHeader("same", 0xCAFEBABEu);
  const TEncryptionHeader second = MakeEncryptionHeader("same", 0xCAFEBABEu);
  // Password and CRC are the same for both, so a difference in the first ten bytes has to come
  // from what the maker fills in itself.
  EXPECT_NE(std::memcmp(first.data(), second.data(), 10), 0);
}

TEST_F(ZipCryptoTest, WrongPasswordsPassAboutOnceIn256) {
  const uint32_t crc = 0x5EED1234u;
  const TEncryptionHeader header = MakeEncryptionHeader("right", crc);
  int accepted = 0;
  const int tries = 10000;
  for (int i = 0; i < tries; ++i) {
    // Each try starts from the untouched header, since the check receives a writable buffer.
    TEncryptionHeader copy = header;
    if (CheckEncryptionHeader(copy.data(), "wrong" + std::to_string(i), 0, crc, 0)) ++accepted;
  }
  // 10000 / 256 is about 39; far outside this band means a broken check.
  EXPECT_GT(accepted, 10);
  // The header changes from run to run, and so does the count. Its standard deviation is about 6,
  // so 10 and 90 lie more than four deviations from 39 and chance hardly ever reaches them.
  EXPECT_LT(accepted, 90);
}

TEST_F(ZipCryptoTest, RestoreDataKeysStartsTheNextEntryFromThePassword) {
  ApplyPassword("abc");
  const TSeedKeyRecord applied = WorkingKeys(TKeySetKind::Data);
  uint8_t bytes[4] = {1, 2, 3, 4};
  EncipherBuffer(TKeySetKind::Data, bytes, sizeof bytes);
  // Enciphering moves the keys on with every byte, so four bytes are enough to leave the state the
  // password gave.
  EXPECT_NE(WorkingKeys(TKeySetKind::Data).Key0, applied.Key0);
  // Goes back to the state right after ApplyPassword, not to the default seeds, so the password
  // need not be applied again for each entry.
  RestoreDataKeys();
  EXPECT_EQ(WorkingKeys(TKeySetKind::Data).Key0, applied.Key0);
  EXPECT_EQ(WorkingKeys(TKeySetKind::Data).Key2, applied.Key2);
}

TEST_F(ZipCryptoTest, HeaderKeysAreSeparateFromDataKeys) {
  ApplyPassword("abc");
  const TSeedKeyRecord data = WorkingKeys(TKeySetKind::Data);
  uint8_t record[8] = {'r', 'e', 'c', 'o', 'r', 'd', 0, 1};
  ResetKeys(TKeySetKind::Header);
  EncipherBuffer(TKeySetKind::Header, record, sizeof record);
  EXPECT_EQ(WorkingKeys(TKeySetKind::Data).Key0, data.Key0);
  // Deciphering has to start from the same key state as enciphering did; without this second reset
  // the record would not come back.
  ResetKeys(TKeySetKind::Header);
  DecipherBuffer(TKeySetKind::Header, record, sizeof record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 6), "record");
}

TEST_F(ZipCryptoTest, SupportedMethodsAreThoseBelowSeven) {
  EXPECT_TRUE(IsSupportedMethod(emAes1_128));
  EXPECT_TRUE(IsSupportedMethod(emZip_V2));
  EXPECT_FALSE(IsSupportedMethod(emPkAes1_128));
  EXPECT_FALSE(IsSupportedMethod(emNone));
  EXPECT_FALSE(IsSupportedMethod(emUnsupported));
}

// ---- against peer programs ------------------------------------------------

struct LocalEntry {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint32_t crc = 0;
  uint32_t packedSize = 0;
  std::string data;  // from the encryption header on
};

// Reads just enough of the first local header.
LocalEntry FirstLocalEntry(const std::string& zip) {
  LocalEntry entry;
  EXPECT_GE(zip.size(), 30u);
  EXPECT_EQ(Get32(zip, 0), 0x04034B50u);
  entry.flags = Get16(zip, 6);
  entry.method = Get16(zip, 8);
  entry.time = Get16(zip, 10);
  entry.crc = Get32(zip, 14);
  entry.packedSize = Get32(zip, 18);
  // The local header has 30 fixed bytes, followed by a name and an extra field whose lengths are
  // at 26 and 28. With the name "a.txt" and no extra field the data starts at 35.
  const size_t dataStart = 30u + Get16(zip, 26) + Get16(zip, 28);
  // Runs to the end of the archive, so the central directory is included; callers take the part
  // they need by the known plain size or by the end of the deflate stream.
  entry.data = zip.substr(dataStart);
  return entry;
}

// Checks the header of a stored entry and deciphers its data.
void ExpectStoredEntryDecrypts(const std::string& zip, const std::string& plain, bool descriptor) {
  LocalEntry entry = FirstLocalEntry(zip);
  ASSERT_EQ(entry.flags & 1, 1) << "entry is not encrypted";
  ASSERT_EQ((entry.flags & 8) != 0, descriptor);
  ASSERT_EQ(entry.method, 0) << "the peer did not store the entry";
  ASSERT_GE(entry.data.size(), kEncryptionHeaderSize + plain.size());
  const uint32_t crc = descriptor ? 0 : entry.crc;  // with a descriptor the local CRC may be 0
  std::string copy = entry.data;
  auto* bytes = reinterpret_cast<uint8_t*>(copy.data());
  ASSERT_TRUE(CheckEncryptionHeader(bytes, "secret", entry.flags, crc, entry.time));
  DecipherBuffer(TKeySetKind::Data, bytes + kEncryptionHeaderSize, plain.size());
  EXPECT_EQ(copy.substr(kEncryptionHeaderSize, plain.size()), plain);

  // A wrong password is refused by this header (the check byte differs here).
  int refused = 0;
  for (const char* wrong : {"Secret", "secreT", "s3cret", "wrong"}) {
    copy = entry.data;
    if (!CheckEncryptionHeader(reinterpret_cast<uint8_t*>(copy.data()), wrong, entry.flags, crc,
                               entry.time))
      ++refused;
  }
  // Each wrong password has a 1 in 256 chance of passing the one-byte check, so one of the four
  // may slip through without failing the test.
  EXPECT_GE(refused, 3);
}

const std::string kPlain = "plain text that the peer stores without compressing it\n";

TEST_F(ZipCryptoTest, DecryptsInfoZipEntriesWithTheTimeCheckByte) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.txt"), kPlain);
  // -0 stores the text, so the deciphered bytes can be compared directly without inflating. The
  // tool runs inside the temporary directory, which keeps the entry name to "a.txt".
  const auto made = TestKit::RunTool({"zip", "-q", "-0", "-P", "secret", "a.zip", "a.txt"}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  ExpectStoredEntryDecrypts(TestKit::ReadFile(dir.file("a.zip")), kPlain, /*descriptor=*/true);
}

TEST_F(ZipCryptoTest, DecryptsSevenZipEntriesWithTheCrcCheckByte) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.txt"), kPlain);
  const auto made = TestKit::RunTool(
      {"7zz", "a", "-tzip", "-mx=0", "-mem=ZipCrypto", "-psecret", "a.zip", "a.txt"}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  ExpectStoredEntryDecrypts(TestKit::ReadFile(dir.file("a.zip")), kPlain, /*descriptor=*/false);
}

// Deciphers and inflates a deflated entry: the whole entry must come out.
void ExpectDeflatedEntryDecrypts(const std::string& zip, const std::string& plain,
                                 const std::string& password) {
  LocalEntry entry = FirstLocalEntry(zip);
  ASSERT_EQ(entry.flags & 1, 1) << "entry is not encrypted";
  ASSERT_EQ(entry.method, 8) << "the peer did not deflate the entry";
  const uint32_t crc = (entry.flags & 8) != 0 ? 0 : entry.crc;
  TMemoryStream32 source;
  source.WriteBuffer(entry.data.data(), static_cast<int32_t>(entry.data.size()));
  // Writing left the position at the end; the header has to be read from the start.
  source.SetPosition(0);
  TEncryptionHeader header;
  source.ReadBuffer(header.data(), static_cast<int32_t>(header.size()));
  // Has to succeed before the inflating stream reads anything, because that stream deciphers with
  // the Data keys this call leaves behind. The source now stands at the first byte after the
  // header.
  ASSERT_TRUE(CheckEncryptionHeader(header.data(), password, entry.flags, crc, entry.time));
  // Negative window bits mean raw deflate without a zlib header, as ZIP entries hold it; 15 is the
  // 32 KB window.
  TDecompressStream inflate(source, -15, emZip_V2);
  // The 100 spare bytes let output beyond the expected text show up as a mismatch instead of being
  // cut off.
  std::string out(plain.size() + 100, '\0');
  const int32_t got = inflate.Read(out.data(), static_cast<int32_t>(out.size()));
  ASSERT_GT(got, 0);
  out.resize(static_cast<size_t>(got));
  EXPECT_EQ(out, plain);
  EXPECT_TRUE(inflate.EndOfStream());
}

std::string CompressibleText() {
  std::string text;
  // Only 37 different lines repeat over 2000, so the peers gain by deflating and do not fall back
  // to storing.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + " of a compressible text\n";
  return text;
}

TEST_F(ZipCryptoTest, DecryptsDeflatedEntriesOfBothPeers) {
  const std::string text = CompressibleText();
  struct Peer {
    const char* tool;
    std::vector<std::string> argv;
  } const peers[] = {
      {"zip", {"zip", "-q", "-6", "-P", "secret", "a.zip", "a.txt"}},
      {"7zz", {"7zz", "a", "-tzip", "-mm=Deflate", "-mx=5", "-mem=ZipCrypto", "-psecret", "a.zip", "a.txt"}},
  };
  for (const Peer& peer : peers) {
    if (!TestKit::HaveTool(peer.tool)) {
      std::printf("peer tool '%s' is not installed\n", peer.tool);
      // A missing tool skips just this peer; the other one is still tested.
      continue;
    }
    TestKit::TempDir dir;
    TestKit::WriteFile(dir.file("a.txt"), text);
    const auto made = TestKit::RunTool(peer.argv, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    SCOPED_TRACE(peer.tool);
    ExpectDeflatedEntryDecrypts(TestKit::ReadFile(dir.file("a.zip")), text, "secret");
  }
}

TEST_F(ZipCryptoTest, KoreanPasswordsAreKeyedWithTheirLegacyBytes) {
  const std::string password = "\xED\x95\x9C\xEA\xB8\x80";  // 한글
  // The two syllables take three bytes each in UTF-8 and two each in CP949, so six bytes become
  // four.
  EXPECT_EQ(KeyedPasswordBytes(password), "\xC7\xD1\xB1\xDB");
  const uint32_t crc = 0xA1B2C3D4u;
  const TEncryptionHeader made = MakeEncryptionHeader(password, crc);
  // A reader that keys with the CP949 bytes, as Korean Windows tools do.
  TEncryptionHeader copy = made;
  ApplyPassword("\xC7\xD1\xB1\xDB");
  DecipherBuffer(TKeySetKind::Data, copy.data(), copy.size());
  // Deciphering the 12 bytes by hand exposes the last one, the check byte: the high byte of
  // 0xA1B2C3D4.
  EXPECT_EQ(copy[11], 0xA1);
  copy = made;
  EXPECT_TRUE(CheckEncryptionHeader(copy.data(), password, 0, crc, 0));
}

TEST_F(ZipCryptoTest, Utf8PasswordBytesAreTriedSecond) {
  MOFRA_REQUIRE_TOOL("zip");
  // zip on this machine keys with the UTF-8 bytes of the password.
  const std::string password = "\xED\x95\x9C\xEA\xB8\x80";  // 한글
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.txt"), kPlain);
  // The header's bytes are random, and once in 256 archives the CP949 key
  // passes its one-byte check by chance (extraction then meets the CRC and
  // tries the UTF-8 key): such an archive is made again.
  LocalEntry entry;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // zip would update an existing archive, so the old one is removed to get a new header.
    std::filesystem::remove(dir.file("a.zip"));
    const auto made = TestKit::RunTool({"zip", "-q", "-0", "-P", password, "a.zip", "a.txt"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    entry = FirstLocalEntry(TestKit::ReadFile(dir.file("a.zip")));
    std::string header = entry.data.substr(0, kEncryptionHeaderSize);
    // Tests exactly the key bytes it is given, here the CP949 ones, and works on a copy so that
    // entry.data stays intact. A refusal is the wanted case and ends the loop.
    if (!OpensEncryptionHeader(reinterpret_cast<uint8_t*>(header.data()), KeyedPasswordBytes(password), entry.flags,
                               0, entry.time))
      break;
  }
  std::string copy = entry.data;
  auto* bytes = reinterpret_cast<uint8_t*>(copy.data());
  // The CP949 key has been refused, so success here means the UTF-8 bytes were tried as well. The
  // Data keys are then those of the UTF-8 password, and the next call can decipher the text.
  ASSERT_TRUE(CheckEncryptionHeader(bytes, password, entry.flags, 0, entry.time));
  DecipherBuffer(TKeySetKind::Data, bytes + kEncryptionHeaderSize, kPlain.size());
  EXPECT_EQ(copy.substr(kEncryptionHeaderSize, kPlain.size()), kPlain);
}

TEST_F(ZipCryptoTest, PeersReadWhatWeEncrypt) {
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir dir;
  const std::string data = "written by the engine, read by a peer\n";
  TestKit::WriteFile(dir.file("ours.zip"), StoredEncryptedZip("ours.txt", data, "secret"));
  const auto read = TestKit::RunTool(
      {"python3", "-c",
       "import sys, zipfile\n"
       "z = zipfile.ZipFile(sys.argv[1])\n"
       "sys.stdout.write(z.read('ours.txt', pwd=b'secret').decode())\n",
       dir.file("ours.zip")});
  // Python raises an exception if the password check or the CRC fails, which gives a nonzero exit
  // code; the output comparison then confirms the text itself.
  ASSERT_EQ(read.exitCode, 0) << read.output;
  EXPECT_EQ(read.output, data);
}

}  // namespace
