// The BH extractor over archives put together here: data packed by zlib
// (raw deflate), libbzip2 and the LZH encoder, stored data, traditional
// encryption, an extra area, and damaged entries.
#include "Exe/Archive/Engine/dozUnBH.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "CodecKit.h"
#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "LzhKit.h"

using EngineTest::Tree;

namespace {

// Appends the low `bytes` bytes of the value, lowest first, whatever the machine's own byte order:
// 0x5A216000 over 4 bytes becomes 00 60 21 5A. Higher bits are dropped without notice, so a 2-byte
// field holds at most 65535.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

std::string BZip2(const std::string& data) {
  // libbzip2 needs room for the input plus 1% plus 600 bytes to be sure its output fits; 50000
  // bytes of input get 51100. `size` goes in as that capacity and comes back as the packed length,
  // which the resize below cuts to.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()), 9,
                           0, 0);
  out.resize(size);
  return out;
}

struct BhMember {
  std::string Name;
  uint8_t Method;
  std::string Plain;
  std::string Password;  // encrypted when not empty
  // The default lets a member's braces end after the password.
  std::string Extra = {};
  bool ComplementCrc = false;  // the CRC as the LZH writer keeps it
};

std::string Packed(const BhMember& m) {
  switch (m.Method) {
    case 0: return m.Plain;
    case 1: return LzhKit::EncodeToString(kLh5EncoderParams, m.Plain);
    case 3: return LzhKit::EncodeToString(kBh3EncoderParams, m.Plain);
    case 12: return BZip2(m.Plain);
    // Methods 2 and 8 both end here as raw deflate, and so would a number without a case of its
    // own.
    default: return CodecKit::RawDeflate(m.Plain, 6);
  }
}

// Builds one whole entry: 37 fixed bytes, the name, the extra area, then the data. Tests that edit
// an entry in place count on these offsets, so a field added or resized here moves them.
std::string BhEntry(const BhMember& m) {
  const uint32_t standard = TestKit::Crc32Of(m.Plain);
  // Always taken over the plain data, so it stays the same whichever method packs the entry or
  // whether it is encrypted.
  const uint32_t crc = m.ComplementCrc ? ~standard : standard;
  std::string data = Packed(m);
  if (!m.Password.empty()) {
    // The order matters: EncipherBuffer is given no password and works with the key state this
    // call leaves. The header goes in front only afterwards, or it would be enciphered a second
    // time.
    const TEncryptionHeader header = MakeEncryptionHeader(m.Password, crc);
    EncipherBuffer(TKeySetKind::Data, reinterpret_cast<uint8_t*>(data.data()), data.size());
    data.insert(0, reinterpret_cast<const char*>(header.data()), header.size());
  }
  std::string out = "BH\x05\x07";
  // The header size counts from the signature and leaves out the data: "a.txt" without an extra
  // area gives 37 + 5 = 42.
  PutLe(out, static_cast<uint32_t>(37 + m.Name.size() + m.Extra.size()), 2);
  out += '\x25';
  out += '\xDA';
  out += '\x04';
  out += static_cast<char>(m.Password.empty() ? 0 : 1);
  out += static_cast<char>(m.Method);
  PutLe(out, 0x5A216000, 4);
  // Taken after encryption, so the packed size includes the encryption header, while the plain
  // size below does not.
  PutLe(out, static_cast<uint32_t>(data.size()), 4);
  PutLe(out, static_cast<uint32_t>(m.Plain.size()), 4);
  PutLe(out, crc, 4);
  PutLe(out, 0x20, 2);
  PutLe(out, 0, 4);
  PutLe(out, static_cast<uint32_t>(m.Name.size()), 2);
  PutLe(out, static_cast<uint32_t>(m.Extra.size()), 2);
  return out + m.Name + m.Extra + data;
}

class UnBhTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    text = EngineTest::Compressible(50000);
  }
  void TearDown() override { ResetEngineContext(); }

  void Write(const std::string& name, const std::vector<BhMember>& members) {
    std::string archive;
    for (const BhMember& m : members) archive += BhEntry(m);
    TestKit::WriteFile(dir.file(name), archive);
  }
  TUnBh& Prepare(const std::string& archive, const std::string& out) {
    // The new extractor replaces the one held before, so a reference from an earlier Prepare must
    // not be used after this, and settings such as the password have to be made again.
    bh = EngineTest::MakeExtractor<TUnBh>(dir.file(archive), atBh, dir.file(out), errors);
    return *bh;
  }

  TestKit::TempDir dir;
  std::string text;
  std::unique_ptr<TUnBh> bh;
  std::vector<int32_t> errors;
};

TEST_F(UnBhTest, EveryMethodPlainAndEncryptedExtractsIdentically) {
  std::vector<BhMember> members;
  for (const std::string password : {"", "secret"}) {
    for (const uint8_t method : {0, 1, 2, 3, 8, 12}) {
      const std::string name = (password.empty() ? "plain" : "crypt") + std::to_string(method) + ".txt";
      members.push_back({name, method, text, password});
    }
  }
  // A directory is a stored, empty entry whose name ends in a backslash.
  members.push_back({"sub\\", 0, "", ""});
  members.push_back({"sub\\lzh.txt", 3, text, "", "", true});
  Write("all.bh", members);
  TUnBh& extractor = Prepare("all.bh", "out");
  extractor.SetPassword("secret");
  // Six methods under two passwords make 12 files, and sub\lzh.txt is the 13th; the directory
  // entry is extracted but not counted.
  EXPECT_EQ(extractor.Extract(), 13);
  EXPECT_EQ(extractor.FailedEntries(), 0);
  const auto out = Tree(dir.file("out"));
  for (const BhMember& m : members) {
    std::string local = m.Name;
    std::replace(local.begin(), local.end(), '\\', '/');
    // Tree lists a directory without a trailing slash and gives "/" as its contents, which is what
    // the comparison below expects.
    if (local.back() == '/') local.pop_back();
    ASSERT_TRUE(out.count(local)) << local;
    EXPECT_TRUE(out.at(local) == (m.Name.back() == '\\' ? "/" : m.Plain)) << local;
  }
  TUnBh& tester = Prepare("all.bh", "never");
  tester.SetPassword("secret");
  EXPECT_EQ(tester.Test(), 13);
  EXPECT_EQ(tester.FailedEntries(), 0);
}

TEST_F(UnBhTest, AfterAFailedPasswordLaterEncryptedEntriesAreSkippedWithoutAsking) {
  Write("pw.bh", {{"a.txt", 8, text, "secret"}, {"b.txt", 3, text, "secret"}, {"c.txt", 0, "plain", ""}});
  TUnBh& extractor = Prepare("pw.bh", "out");
  extractor.PasswordAttempts = 2;
  int asked = 0;
  extractor.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& password, TSeedKeyRecord&,
                                TSeedKeyRecord&, bool& tryAgain) {
    ++asked;
    password = "wrong";
    tryAgain = true;
  };
  EXPECT_EQ(extractor.Extract(), 1);
  // Both attempts go to a.txt; b.txt then fails without a question, and c.txt, which needs no
  // password, is still extracted.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(extractor.FailedEntries(), 2);
  EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"c.txt", "plain"}}));
}

TEST_F(UnBhTest, EncryptedEntryShorterThanItsHeaderIsDamaged) {
  std::string archive = BhEntry({"short.txt", 0, "abc", ""});
  // Offset 9 is the flag byte, after 4 signature bytes, 2 of header size and 3 single bytes. The
  // packed size still says 3, so the next entry can be found.
  archive[9] = '\x01';  // says encrypted, holds 3 bytes
  archive += BhEntry({"next.txt", 0, "fine", ""});
  TestKit::WriteFile(dir.file("short.bh"), archive);
  TUnBh& extractor = Prepare("short.bh", "out");
  extractor.SetPassword("secret");
  EXPECT_EQ(extractor.Extract(), 1);
  EXPECT_EQ(extractor.FailedEntries(), 1);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), E_HEADER_DAMAGED), 1);
  EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"next.txt", "fine"}}));
}

// The archive has no end marker: where no header begins, it ends. A header
// cut off by the end of the file is damage, reported after the entries
// before it are extracted; bytes that are no header end it quietly.
TEST_F(UnBhTest, AHeaderCutOffByTheEndOfTheFileIsDamage) {
  const std::string first = BhEntry({"a.txt", 0, "first", ""});
  const std::string next = BhEntry({"next.txt", 0, "second", ""});
  struct Row {
    const char* what;
    std::string tail;
    bool damaged;
  };
  // The header of next.txt is 37 + 8 = 45 bytes long: 20 bytes end inside the fixed part, 2 leave
  // just "BH", and 40 hold the fixed part and "nex".
  const Row rows[] = {
      {"fixed part cut", next.substr(0, 20), true},
      {"signature cut", next.substr(0, 2), true},
      {"name cut", next.substr(0, 40), true},
      {"nothing after", "", false},
      {"bytes that are no header", std::string(50, 'z'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestKit::WriteFile(dir.file("cut.bh"), first + row.tail);
    // The error list is shared by all rows, so without this a later row would count the damage
    // reported for an earlier one.
    errors.clear();
    TUnBh& tester = Prepare("cut.bh", "out");
    EXPECT_EQ(tester.Test(), 1);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), E_HEADER_DAMAGED), row.damaged ? 1 : 0);
  }
}

// Another program cuts the archive short while its first entry is written:
// the entries walked before that are not in it any more. That is damage, not
// a run that took everything.
TEST_F(UnBhTest, AnArchiveCutShortDuringTheRunFailsTheEntriesItLost) {
  // Stored, so the entry takes its full 1 MiB in the archive: with 37 + 5 header bytes, next.txt
  // begins at 1048618, the first.size() passed below.
  const std::string large = EngineTest::Noise(1 << 20, 5);
  const std::string first = BhEntry({"a.bin", 0, large, ""});
  TestKit::WriteFile(dir.file("cut.bh"), first + BhEntry({"next.txt", 0, "second", ""}));
  EngineTest::ExpectACutShortRunToFailTheEntriesItLost(Prepare("cut.bh", "out"), errors, dir.file("cut.bh"),
                                                       first.size(), dir.file("out"), "a.bin", large);
}

TEST_F(UnBhTest, ExtraAreaIsSteppedOver) {
  // The 10 extra bytes put the data of a.txt at offset 52 instead of 42. Reading b.txt correctly
  // shows that they were counted in finding the next header too.
  Write("extra.bh", {{"a.txt", 8, text, "", "EXTRA-AREA"}, {"b.txt", 0, "second", ""}});
  TUnBh& extractor = Prepare("extra.bh", "out");
  EXPECT_EQ(extractor.Extract(), 2);
  EXPECT_EQ(extractor.FailedEntries(), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/b.txt")), "second");
}

TEST_F(UnBhTest, DamagedDataFailsItsEntryAndLeavesNoFile) {
  std::string archive = BhEntry({"bad.txt", 8, text, ""});
  // The data begins at 37 + 7 = 44, after the fixed part and "bad.txt", so this changes a byte 40
  // into the deflate stream. The header and its sizes stay intact, which is why good.txt can still
  // be reached.
  archive[37 + 7 + 40] ^= 0x55;
  archive += BhEntry({"good.txt", 12, text, ""});
  TestKit::WriteFile(dir.file("bad.bh"), archive);
  TUnBh& extractor = Prepare("bad.bh", "out");
  extractor.Extract();
  EXPECT_EQ(extractor.FailedEntries(), 1);
  const auto out = Tree(dir.file("out"));
  EXPECT_EQ(out.count("bad.txt"), 0u);
  EXPECT_TRUE(out.count("good.txt") && out.at("good.txt") == text);
}

}  // namespace
