// ZIP signature kinds, the encrypted-header records and stored-name code pages.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "Exe/Archive/Engine/dozBase.h"

namespace {

// Checks how ZIP records are recognised by signature, enciphered and deciphered in place, and how
// stored names move between CP949 and UTF-8. The fixture resets the engine context and the seeds
// before each test, because the header keys depend on seeds that one test alters. Record tests
// build a patterned buffer, run it through the header cipher and compare it with a copy taken
// before. Name tests build a central header of which only the host byte and the flags matter, and
// compare the decoded name with a UTF-8 string that uses backslashes.
class ZipRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    ResetAllSeeds();
  }
  void TearDown() override { ResetEngineContext(); }
};

TEST_F(ZipRecordTest, SignatureKindTable) {
  struct Case {
    uint32_t signature;
    uint8_t expected;
    uint8_t kind;
    bool encrypted;
  };
  const Case cases[] = {
      {kLocalSignature, skLocal, skLocal, false},
      {kLocalSignatureEncrypted, skLocal, skLocal, true},
      {kCentralSignature, skCentral, skCentral, false},
      {kCentralSignatureEncrypted, skCentral, skCentral, true},  // "PL" 01 02
      {kCentralSignature, skLocal, skOther, false},              // "PK" 01 02 asked as local
      {kEndSignature, skEnd, skEnd, false},
      {kEnd64Signature, skEnd, skEnd, false},
      {kEndSignatureEncrypted, skEnd, skEnd, true},
      {kEnd64SignatureEncrypted, skEnd, skEnd, true},
      {kDataDescriptorSignature, skLocal, skOther, false},
      {0x06064B50u, skEnd, skOther, false},  // the standard Zip64 end record is not kind 2
      {0, skCentral, skOther, false},
  };
  for (const Case& c : cases) {
    // The out parameter starts as the opposite of the expected value, so a call that leaves it
    // unwritten fails the second check.
    bool encrypted = !c.encrypted;
    EXPECT_EQ(GetZipSignatureKind(c.signature, c.expected, encrypted), c.kind) << std::hex << c.signature;
    EXPECT_EQ(encrypted, c.encrypted) << std::hex << c.signature;
  }
}

TEST_F(ZipRecordTest, SignaturesToWrite) {
  // On disk 0x04034B50 is the bytes 50 4B 03 04, "PK" 03 04. The encrypted form raises the second
  // byte to 4C, which reads "PL".
  EXPECT_EQ(ZipSignatureFor(skLocal, false), 0x04034B50u);
  EXPECT_EQ(ZipSignatureFor(skLocal, true), 0x04034C50u);
  EXPECT_EQ(ZipSignatureFor(skCentral, true), 0x02014C50u);
  EXPECT_EQ(ZipSignatureFor(skEnd, true), 0x06054B50u);  // always the published form
  // Asking for encryption does not change the data descriptor's signature either: its second byte
  // stays 4B.
  EXPECT_EQ(ZipSignatureFor(skDataDescriptor, true), 0x08074B50u);
  EXPECT_TRUE(IsEncryptedHeaderSignature(kEnd64SignatureEncrypted));
  EXPECT_FALSE(IsEncryptedHeaderSignature(kEnd64Signature));
  EXPECT_TRUE(IsLocalOrCentralSignature(kCentralSignatureEncrypted));
  EXPECT_FALSE(IsLocalOrCentralSignature(kEndSignature));
}

// Fills the record with a pattern in which neighbouring bytes differ (byte 4 is 31, byte 5 is 38)
// and then lays the signature over the first four bytes. The size must be at least 4, or the copy
// would run past the buffer.
std::vector<uint8_t> RecordWithSignature(uint32_t signature, size_t size) {
  std::vector<uint8_t> record(size);
  for (size_t i = 0; i < size; ++i) record[i] = static_cast<uint8_t>(i * 7 + 3);
  std::memcpy(record.data(), &signature, 4);
  return record;
}

TEST_F(ZipRecordTest, FixedSizesByKind) {
  const auto end = RecordWithSignature(kEndSignature, 22);
  const auto end64 = RecordWithSignature(kEnd64SignatureEncrypted, 46);
  // The fixed size leaves out the 4-byte signature: 30 - 4 = 26 for a local header, 46 - 4 = 42
  // for a central one. An end record is passed for both, so these sizes follow from the kind
  // alone; only skEnd looks at the signature, to choose between 18 and 42.
  EXPECT_EQ(ZipHeaderFixedSize(end.data(), skLocal), 26u);
  EXPECT_EQ(ZipHeaderFixedSize(end.data(), skCentral), 42u);
  EXPECT_EQ(ZipHeaderFixedSize(end.data(), skEnd), 18u);
  EXPECT_EQ(ZipHeaderFixedSize(end64.data(), skEnd), 42u);
  EXPECT_EQ(ZipHeaderFixedSize(end.data(), skDataDescriptor), 0u);
}

TEST_F(ZipRecordTest, DecipheringAnEndRecordTouchesExactlyItsFixedPart) {
  // An end record covers 4 + 18 = 22 bytes, so a buffer of 40 leaves 18 bytes behind it that show
  // any overrun.
  std::vector<uint8_t> buffer = RecordWithSignature(kEndSignatureEncrypted, 40);
  const std::vector<uint8_t> before = buffer;
  EXPECT_TRUE(DecryptZipHeader(buffer.data(), buffer.size(), skEnd));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4, before.begin()));
  EXPECT_TRUE(std::equal(buffer.begin() + 22, buffer.end(), before.begin() + 22));
  size_t changed = 0;
  for (size_t i = 4; i < 22; ++i) changed += buffer[i] != before[i];
  EXPECT_GE(changed, 14u);  // a key stream leaves an occasional byte as it was
}

TEST_F(ZipRecordTest, RecordShorterThanItsKindIsRefusedUntouched) {
  // A record needs 4 bytes plus its fixed size: 30, 46, 22 and 46 for the first four rows. The
  // data descriptor has a fixed size of 0 and is refused even with 64 bytes, and a length of 3
  // does not even hold a signature.
  struct Case {
    uint32_t signature;
    uint8_t kind;
    size_t length;  // one byte short of what the kind covers
  } const cases[] = {{kLocalSignatureEncrypted, skLocal, 29},
                     {kCentralSignatureEncrypted, skCentral, 45},
                     {kEndSignatureEncrypted, skEnd, 21},
                     {kEnd64SignatureEncrypted, skEnd, 45},  // the signature asks for 42 bytes
                     {kLocalSignatureEncrypted, skDataDescriptor, 64},
                     {kLocalSignatureEncrypted, skLocal, 3}};
  for (const Case& c : cases) {
    // The record sits at the front of a larger buffer: nothing past `length` may change.
    std::vector<uint8_t> buffer = RecordWithSignature(c.signature, 64);
    const std::vector<uint8_t> before = buffer;
    EXPECT_FALSE(DecryptZipHeader(buffer.data(), c.length, c.kind)) << c.length;
    EXPECT_FALSE(EncryptZipHeader(buffer.data(), c.length, c.kind)) << c.length;
    EXPECT_EQ(buffer, before) << c.length;
  }
  // The other side of the limit: 46 bytes are exactly 4 + 42, and the record is accepted.
  std::vector<uint8_t> exact = RecordWithSignature(kEnd64SignatureEncrypted, 46);
  EXPECT_TRUE(DecryptZipHeader(exact.data(), exact.size(), skEnd));
}

TEST_F(ZipRecordTest, EncryptedRecordAndNameRoundTrip) {
  for (uint8_t kind : {skLocal, skCentral}) {
    // Null is enough here because the size of these two kinds does not depend on the record. An
    // end record could not be sized this way, since its signature decides.
    const size_t size = 4 + ZipHeaderFixedSize(nullptr, kind);
    std::vector<uint8_t> record = RecordWithSignature(ZipSignatureFor(kind, true), size);
    std::string name = "docs/readme.txt";
    const std::vector<uint8_t> plainRecord = record;
    const std::string plainName = name;

    ASSERT_TRUE(EncryptZipHeader(record.data(), record.size(), kind));
    // The name needs its own call, as the record cipher covers only the fixed part of the header.
    EncryptHeaderBlock(reinterpret_cast<uint8_t*>(name.data()), name.size());
    EXPECT_NE(record, plainRecord);
    EXPECT_NE(name, plainName);

    ASSERT_TRUE(DecryptZipHeader(record.data(), record.size(), kind));
    DecryptHeaderBlock(reinterpret_cast<uint8_t*>(name.data()), name.size());
    EXPECT_EQ(record, plainRecord);
    EXPECT_EQ(name, plainName);
  }
}

TEST_F(ZipRecordTest, HeaderKeysFollowTheirSeeds) {
  // A reader with other header seeds cannot read the records.
  std::vector<uint8_t> record = RecordWithSignature(kLocalSignatureEncrypted, 30);
  const std::vector<uint8_t> plain = record;
  EncryptZipHeader(record.data(), record.size(), skLocal);
  // One flipped bit in the seed between the two calls must be enough to spoil the result, so the
  // second call may not go on using keys made for the first.
  SeedsOf(TKeySetKind::Header).Key0 ^= 1;
  DecryptZipHeader(record.data(), record.size(), skLocal);
  EXPECT_NE(record, plain);
}

TEST_F(ZipRecordTest, SaveDataKeysCopiesTheWorkingDataKeys) {
  ApplyPassword("secret");
  const TSeedKeyRecord applied = EngineContext().Keys.DataKeys;
  // Clearing the saved keys first makes sure that the values compared below were put there by
  // SaveDataKeys and not by ApplyPassword.
  EngineContext().Keys.SavedDataKeys = {};
  SaveDataKeys();
  EXPECT_EQ(EngineContext().Keys.SavedDataKeys.Key0, applied.Key0);
  EXPECT_EQ(EngineContext().Keys.SavedDataKeys.Key2, applied.Key2);
}

// ---------------------------------------------------------------------------
// Stored names

std::array<uint8_t, 46> CentralHeader(uint8_t host, uint16_t flags) {
  // All bytes not set here stay zero. The flags are stored low byte first, so bit 11 (0x0800)
  // gives 0 in byte 8 and 8 in byte 9.
  std::array<uint8_t, 46> header{};
  const uint32_t signature = kCentralSignature;
  std::memcpy(header.data(), &signature, 4);
  header[4] = 20;
  header[5] = host;
  header[8] = static_cast<uint8_t>(flags);
  header[9] = static_cast<uint8_t>(flags >> 8);
  return header;
}

const std::string kKoreanUtf8 = "\xED\x95\x9C\xEA\xB8\x80/\xEB\xAC\xB8\xEC\x84\x9C.txt";  // 한글/문서.txt
const std::string kKoreanCp949 = "\xC7\xD1\xB1\xDB/\xB9\xAE\xBC\xAD.txt";
// The decoded form differs from the stored one in its separator too: the slash comes back as a
// backslash.
const std::string kKoreanShown = "\xED\x95\x9C\xEA\xB8\x80\\\xEB\xAC\xB8\xEC\x84\x9C.txt";

TEST_F(ZipRecordTest, StoredNamesAreDecodedByTheirMarks) {
  struct Case {
    const char* what;
    uint8_t host;
    uint16_t flags;
    std::string raw;
    std::string expected;
  };
  // The UTF-8 flag makes even a host 0 name UTF-8. Without it the host decides: 3 means UTF-8,
  // while 0 and 11 mean CP949.
  const Case cases[] = {
      {"MS-DOS host, CP949 bytes", 0, 0, kKoreanCp949, kKoreanShown},
      {"flag bit 11, UTF-8 bytes", 0, kZipFlagUtf8, kKoreanUtf8, kKoreanShown},
      {"Unix host, raw UTF-8 without flag", 3, 0, kKoreanUtf8, kKoreanShown},
      {"NTFS host, CP949 bytes", 11, 0, kKoreanCp949, kKoreanShown},
      // C4 A1 is also valid UTF-8 (U+0121): only a Unix host means that.
      {"NTFS host, CP949 bytes that are valid UTF-8", 11, 0, "\xC4\xA1.txt", "\xEC\xB9\x98.txt"},
      {"FAT host, CP949 bytes that are valid UTF-8", 0, 0, "\xC4\xA1.txt", "\xEC\xB9\x98.txt"},
      {"Unix host, the same bytes are UTF-8", 3, 0, "\xC4\xA1.txt", "\xC4\xA1.txt"},
      {"plain ASCII", 0, 0, "dir/a.txt", "dir\\a.txt"},
  };
  for (const Case& c : cases) {
    const auto header = CentralHeader(c.host, c.flags);
    EXPECT_EQ(OemToAnsiName(atZip, header.data(), c.raw, false), c.expected) << c.what;
  }
}

TEST_F(ZipRecordTest, LocalHeaderNamesUseTheirFlagsAndUnicodePath) {
  // Without a central header there is no host byte to go by, so the bytes count as CP949 unless
  // the flags passed as the last argument say UTF-8.
  EXPECT_EQ(OemToAnsiName(atZip, nullptr, kKoreanCp949, false), kKoreanShown);
  EXPECT_EQ(OemToAnsiName(atZip, nullptr, kKoreanUtf8, false, kZipFlagUtf8), kKoreanShown);
  // A Unicode-path name wins over the stored bytes.
  EXPECT_EQ(OemToAnsiName(atZip, nullptr, "????.txt", false, 0, kKoreanUtf8), kKoreanShown);
  // Not a ZIP-family type: the host byte is not looked at; names are OEM.
  const auto header = CentralHeader(3, 0);
  EXPECT_EQ(OemToAnsiName(atLha, header.data(), kKoreanCp949, false), kKoreanShown);
}

TEST_F(ZipRecordTest, NamesAreStoredInCp949WhenItHoldsThem) {
  EXPECT_TRUE(IsOemRepresentable("readme.txt"));
  EXPECT_TRUE(IsOemRepresentable(kKoreanUtf8));
  const std::string greekAndEmoji = "\xCE\xB1\xF0\x9F\x98\x80.txt";  // CP949 has alpha, not the emoji
  EXPECT_FALSE(IsOemRepresentable(greekAndEmoji));

  const auto korean = AnsiToOemName(kKoreanUtf8);
  EXPECT_EQ(korean.bytes, kKoreanCp949);
  EXPECT_FALSE(korean.utf8);
  // One character outside CP949 sends the whole name to UTF-8, alpha included; the two encodings
  // are not mixed within a name.
  const auto other = AnsiToOemName(greekAndEmoji);
  EXPECT_EQ(other.bytes, greekAndEmoji);
  EXPECT_TRUE(other.utf8);

  // The result packs the host into the high byte and the version into the low one: 20 is host 0
  // with version 20, and 0x0B14 is host 11 with the same version. With 2 as second argument even
  // the emoji name gets 20.
  EXPECT_EQ(HostOsFor("readme.txt", 0), 20);
  EXPECT_EQ(HostOsFor(kKoreanUtf8, 0), 20);
  EXPECT_EQ(HostOsFor(greekAndEmoji, 0), 0x0B14);
  EXPECT_EQ(HostOsFor(greekAndEmoji, 2), 20);
}

}  // namespace
