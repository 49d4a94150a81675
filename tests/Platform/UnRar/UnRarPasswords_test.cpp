// Encrypted RAR archives through the library: AES-128 of RAR 2.9-4 and
// AES-256 of RAR 5, for entry data and for headers. The password is asked
// for through the callback when first needed and kept; a wrong one is asked
// for once more, and no output is left by an entry that did not decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UnRarTestKit.h"

namespace {

using namespace UnRarTest;

// Walks encrypted archives with a scripted CallbackLog and judges three things together: the
// result of each entry, the number of password questions and the files left on disk. Callback
// picks its answer by the running count of questions and repeats the last one, so the order of
// `passwords` is the order of asking and each walk needs a fresh log. The question counts then
// show whether the library kept a password, dropped it or asked again. The libarchive samples are
// compared by content with this table, the sharpcompress samples by CRC-32, and one pair of
// archives is enciphered on the spot by a Python script.
const std::map<std::string, std::string> kSmallFiles = {{"a.txt", "This is from a.txt"},
                                                        {"b.txt", "This is from b.txt"},
                                                        {"c.txt", "This is from c.txt"},
                                                        {"d.txt", "This is from d.txt"}};

// Picks part of kSmallFiles as the expected outcome of a walk. A name that is not in the table
// makes at() throw, so a slip in a test cannot turn into an expected empty file.
std::map<std::string, std::string> Only(std::initializer_list<const char*> names) {
  std::map<std::string, std::string> files;
  for (const char* name : names) files[name] = kSmallFiles.at(name);
  return files;
}

// Covers both formats, each with plain and with encrypted headers. One password has to serve the
// headers, where they are encrypted, and the data of all entries after them.
TEST(UnRarEncryption, EncryptedEntriesDecodeWithThePasswordAskedOnce) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name :
       {"sharpcompress/Rar.encrypted_filesOnly.rar", "sharpcompress/Rar5.encrypted_filesOnly.rar",
        "sharpcompress/Rar.encrypted_filesAndHeader.rar", "sharpcompress/Rar5.encrypted_filesAndHeader.rar"}) {
    SCOPED_TRACE(name);
    TestKit::TempDir dest;
    CallbackLog log;
    // Callback would repeat this single answer to a second question, and the walk would still
    // succeed. Only the count of questions below can show that the password was not kept.
    log.passwords = {"test"};
    const Walk walk = WalkArchive(Public(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
    EXPECT_EQ(walk.end, RAR_END_ARCHIVE);
    int encrypted = 0;
    for (const Entry& e : walk.entries) {
      EXPECT_EQ(e.processed, RAR_SUCCESS) << e.name;
      if (e.flags & RAR_ENTRY_ENCRYPTED) ++encrypted;
    }
    // The three files checked below must carry the flag; without this bound a library that lost
    // the flag would still pass.
    EXPECT_GE(encrypted, 3);
    EXPECT_EQ(log.passwordQuestions, 1);
    // The checksum is taken from the file read back from disk, so it does not rest on the
    // library's own verdict.
    EXPECT_EQ(TestKit::Crc32Of(TestKit::ReadFile(dest.file("exe/test.exe"))), 0xcfb109c8u);
    EXPECT_EQ(TestKit::Crc32Of(TestKit::ReadFile(dest.file("jpg/test.jpg"))), 0x088814e3u);
    EXPECT_EQ(TestKit::Crc32Of(TestKit::ReadFile(dest.file("тест.txt"))), 0x9bd160fau);
  }
}

TEST(UnRarEncryption, ARefusedPasswordFailsTheEncryptedEntriesOnly) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name :
       {"libarchive/test_read_format_rar4_encrypted.rar", "libarchive/test_read_format_rar5_encrypted.rar"}) {
    SCOPED_TRACE(name);
    TestKit::TempDir dest;
    // With no passwords in the log Callback counts the question and returns -1, which is how a
    // user's refusal looks to the library.
    CallbackLog refusing;
    const Walk walk = WalkArchive(Public(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &refusing, dest.path());
    // The loop below would pass on an empty walk, so the count is settled first.
    ASSERT_EQ(walk.entries.size(), 4u);
    for (const Entry& e : walk.entries)
      EXPECT_EQ(e.processed, (e.flags & RAR_ENTRY_ENCRYPTED) ? RAR_MISSING_PASSWORD : RAR_SUCCESS) << e.name;
    // The encrypted entries are b.txt and d.txt, with one question each. A refusal is not put
    // again for the same entry, unlike a wrong answer, and it is not remembered for the next one.
    EXPECT_EQ(refusing.passwordQuestions, 2);  // asked again for the next encrypted entry
    // The whole map is compared, so an empty or partial b.txt or d.txt left behind would fail here
    // too.
    EXPECT_EQ(FilesBelow(dest.path()), Only({"a.txt", "c.txt"}));
  }
}

TEST(UnRarEncryption, EachEntryMayHaveItsOwnPassword) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  // b.txt was encrypted with "password", d.txt with "password2": the first
  // is kept until it fails d.txt, which asks again. RAR 5 knows the password
  // wrong by its check value, RAR 4 by the checksum of the decoded data.
  for (const char* name :
       {"libarchive/test_read_format_rar4_encrypted.rar", "libarchive/test_read_format_rar5_encrypted.rar"}) {
    SCOPED_TRACE(name);
    TestKit::TempDir dest;
    CallbackLog log;
    // The answers stand in the order of the entries. The question for b.txt is turn 0 and gets
    // "password"; d.txt first tries that one, fails and asks as turn 1, which gets "password2".
    log.passwords = {"password", "password2"};
    const Walk walk = WalkArchive(Public(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
    for (const Entry& e : walk.entries) EXPECT_EQ(e.processed, RAR_SUCCESS) << e.name;
    EXPECT_EQ(log.passwordQuestions, 2);
    // Full content is compared because the first try at d.txt used the wrong key, and none of what
    // that produced may remain.
    EXPECT_EQ(FilesBelow(dest.path()), kSmallFiles);
  }
}

TEST(UnRarEncryption, AWrongPasswordIsAskedAgainAndLeavesNoOutput) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"sharpcompress/Rar.encrypted_filesOnly.rar", "sharpcompress/Rar5.encrypted_filesOnly.rar",
                           "libarchive/test_read_format_rar4_solid_encrypted.rar",
                           "libarchive/test_read_format_rar5_solid_encrypted.rar"}) {
    SCOPED_TRACE(name);
    // The same wrong answer twice: the entry fails as having no password.
    TestKit::TempDir wrongDest;
    CallbackLog wrong;
    // One entry in the list means the same wrong answer at each turn, however often the library
    // asks.
    wrong.passwords = {"wrong"};
    const Walk failed = WalkArchive(Public(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &wrong, wrongDest.path());
    for (const Entry& e : failed.entries) {
      if (e.flags & RAR_ENTRY_ENCRYPTED) {
        EXPECT_EQ(e.processed, RAR_MISSING_PASSWORD) << e.name;
      }
    }
    // The first encrypted entry alone accounts for two questions. The total is left open, since
    // the entries after it may ask as well.
    EXPECT_GE(wrong.passwordQuestions, 2);
    EXPECT_TRUE(FilesBelow(wrongDest.path()).empty());  // every file of these is encrypted

    // A wrong answer, then the right one: everything comes out, nothing of the
    // first try is left (the first entry of a solid set starts again).
    TestKit::TempDir dest;
    // A new log starts again at turn 0; reusing the one above would skip past "wrong" and hide the
    // retry.
    CallbackLog corrected;
    // The folder in the sample's name decides both the right password and the way the output is
    // checked.
    const bool sharp = std::string(name).find("sharpcompress") != std::string::npos;
    corrected.passwords = {"wrong", sharp ? "test" : "password"};
    const Walk walk = WalkArchive(Public(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &corrected, dest.path());
    for (const Entry& e : walk.entries) EXPECT_EQ(e.processed, RAR_SUCCESS) << e.name;
    // Turn 0 gives "wrong" and turn 1 the right one, which is then kept: the entries that follow
    // add no question.
    EXPECT_EQ(corrected.passwordQuestions, 2);
    if (sharp) {
      EXPECT_EQ(TestKit::Crc32Of(TestKit::ReadFile(dest.file("exe/test.exe"))), 0xcfb109c8u);
    } else {
      EXPECT_EQ(FilesBelow(dest.path()), kSmallFiles);
    }
  }
}

// Lists without touching entry data, so the questions counted here come from the headers alone.
// The three walks stand for a refusal, a repeated wrong answer and a corrected one.
TEST(UnRarEncryption, EncryptedHeadersAskForThePasswordBeforeTheFirstHeader) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name :
       {"sharpcompress/Rar.encrypted_filesAndHeader.rar", "sharpcompress/Rar5.encrypted_filesAndHeader.rar",
        "libarchive/test_read_format_rar4_encrypted_filenames.rar",
        "libarchive/test_read_format_rar5_encrypted_filenames.rar"}) {
    SCOPED_TRACE(name);
    const bool sharp = std::string(name).find("sharpcompress") != std::string::npos;
    CallbackLog refused;
    const Walk none = WalkArchive(Public(fixtures, name), RAR_OPEN_LIST, RAR_OP_SKIP, &refused);
    // Opening succeeds without a password and already reports the encrypted headers. The failure
    // comes from the first header read, which is why `end` holds it and no entry is recorded.
    EXPECT_EQ(none.openResult, RAR_SUCCESS);
    EXPECT_TRUE(none.archiveFlags & RAR_ARCHIVE_ENCRYPTED_HEADERS);
    EXPECT_EQ(none.end, RAR_MISSING_PASSWORD);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(refused.passwordQuestions, 1);

    CallbackLog wrong;
    wrong.passwords = {"wrong"};
    const Walk failed = WalkArchive(Public(fixtures, name), RAR_OPEN_LIST, RAR_OP_SKIP, &wrong);
    EXPECT_EQ(failed.end, RAR_MISSING_PASSWORD);
    EXPECT_TRUE(failed.entries.empty());
    EXPECT_EQ(wrong.passwordQuestions, 2);  // asked again, given the same wrong one

    CallbackLog right;
    right.passwords = {"wrong", sharp ? "test" : "password"};
    const Walk listed = WalkArchive(Public(fixtures, name), RAR_OPEN_LIST, RAR_OP_SKIP, &right);
    EXPECT_EQ(listed.end, RAR_END_ARCHIVE);
    // Four is the number of files in kSmallFiles, the content of the libarchive samples.
    EXPECT_EQ(listed.entries.size(), sharp ? 6u : 4u);
    EXPECT_EQ(right.passwordQuestions, 2);
    // Finding a known name shows that the headers were really deciphered, which the number of
    // entries alone would not.
    EXPECT_NE(listed.Find(sharp ? "exe/test.exe" : "d.txt"), nullptr);
  }
}

// Writes, with Python's own AES and hashes, an archive of one stored entry
// enciphered with the password "secret": RAR 2.9-4 (AES-128, key by SHA-1
// over the UTF-16 password and the salt) or RAR 5 (AES-256, PBKDF2 with a
// check value, the CRC keyed).
void WriteStoredEncrypted(const std::string& path, bool rar5, const std::string& data) {
  // The cipher pads with zeros to whole blocks of 16: the 62 bytes of the test's text become 64,
  // and the header gives both sizes so that the reader can cut the padding. For RAR 4 the key
  // comes from 0x40000 hash rounds, and each 0x4000th round yields one of the 16 IV bytes. For RAR
  // 5 the chain runs 32768 rounds for the key, 16 more for the checksum key and 16 more for the
  // check value. The stored exponent 15 must agree with n=1<<15, or the reader derives another
  // key.
  const TestKit::ToolResult run = TestKit::RunTool(
      {"python3", "-c",
       "import hashlib,hmac,struct,sys,zlib\n"
       "from cryptography.hazmat.primitives.ciphers import Cipher,algorithms,modes\n"
       "path,rar5,data=sys.argv[1],sys.argv[2]=='5',sys.argv[3].encode()\n"
       "pw='secret'\n"
       "def aes(key,iv,b): return Cipher(algorithms.AES(key),modes.CBC(iv)).encryptor().update(b+bytes(-len(b)%16))\n"
       "def vint(v):\n"
       "  o=b''\n"
       "  while True:\n"
       "    o+=bytes([(v&0x7f)|(0x80 if v>0x7f else 0)]); v>>=7\n"
       "    if not v: return o\n"
       "def h5(f): s=vint(len(f))+f; return struct.pack('<I',zlib.crc32(s))+s\n"
       "if not rar5:\n"
       "  salt=bytes(range(1,9)); raw=pw.encode('utf-16-le')+salt; sha=hashlib.sha1(); iv=bytearray(16)\n"
       "  for i in range(0x40000):\n"
       "    sha.update(raw+bytes([i&255,(i>>8)&255,i>>16]))\n"
       "    if i%0x4000==0: iv[i//0x4000]=sha.copy().digest()[19]\n"
       "  d=sha.digest(); key=bytes(d[w*4+3-b] for w in range(4) for b in range(4))\n"
       "  enc=aes(key,bytes(iv),data); name=b'secret.txt'\n"
       "  head=struct.pack('<BHHIIBIIBBHI',0x74,0x8404,40+len(name),len(enc),len(data),3,zlib.crc32(data),"
       "0x58220000,29,0x30,len(name),0o100644)+name+salt\n"
       "  main=struct.pack('<BHH',0x73,0,13)+bytes(6)\n"
       "  end=struct.pack('<BHH',0x7b,0x4000,7)\n"
       "  blk=lambda b: struct.pack('<H',zlib.crc32(b)&0xffff)+b\n"
       "  out=b'Rar!\\x1a\\x07\\x00'+blk(main)+blk(head)+enc+blk(end)\n"
       "else:\n"
       "  salt=bytes(range(16,32)); iv=bytes(range(32,48)); n=1<<15\n"
       "  u=hmac.new(pw.encode(),salt+b'\\0\\0\\0\\1',hashlib.sha256).digest(); f=bytearray(u); vals={}\n"
       "  for i in range(1,n+33):\n"
       "    if i in (n,n+16,n+32): vals[i]=bytes(f)\n"
       "    u=hmac.new(pw.encode(),u,hashlib.sha256).digest(); f=bytearray(a^b for a,b in zip(f,u))\n"
       "  key,hashkey,chk=vals[n],vals[n+16],vals[n+32]\n"
       "  check=bytearray(8)\n"
       "  for i in range(32): check[i%8]^=chk[i]\n"
       "  mac=hmac.new(hashkey,struct.pack('<I',zlib.crc32(data)),hashlib.sha256).digest(); crc=0\n"
       "  for i in range(32): crc^=mac[i]<<((i&3)*8)\n"
       "  enc=aes(key,iv,data); name=b'secret.txt'\n"
       "  rec=vint(1)+vint(0)+vint(3)+bytes([15])+salt+iv+bytes(check)+hashlib.sha256(bytes(check)).digest()[:4]\n"
       "  extra=vint(len(rec))+rec\n"
       "  fields=vint(2)+vint(3)+vint(len(extra))+vint(len(enc))+vint(4)+vint(len(data))+vint(0o100644)"
       "+struct.pack('<I',crc)+vint(0)+vint(1)+vint(len(name))+name+extra\n"
       "  out=b'Rar!\\x1a\\x07\\x01\\x00'+h5(vint(1)+vint(0)+vint(0))+h5(fields)+enc+h5(vint(5)+vint(0)+vint(0))\n"
       "open(path,'wb').write(out)\n",
       path, rar5 ? "5" : "4", data});
  // ASSERT leaves this helper but not the test that called it; there the missing archive shows up
  // as a wrong number of entries.
  ASSERT_EQ(run.exitCode, 0) << run.output;
}

TEST(UnRarEncryption, StoredEncryptedEntriesOfBothFormatsNeedTheRightPassword) {
  MOFRA_REQUIRE_TOOL("python3");
  // Python may be present without this package, so it is probed on its own and its absence skips
  // the test instead of failing it.
  if (TestKit::RunTool({"python3", "-c", "import cryptography"}).exitCode != 0)
    GTEST_SKIP() << "python3-cryptography is not installed";
  // These 62 bytes fill three blocks and 14 bytes of a fourth, so both the chaining of blocks and
  // the cut of two padding bytes are exercised.
  const std::string data = "stored, enciphered, and longer than one block of sixteen bytes";
  for (const bool rar5 : {false, true}) {
    SCOPED_TRACE(rar5 ? "RAR 5" : "RAR 4");
    TestKit::TempDir dir;
    WriteStoredEncrypted(dir.file("s.rar"), rar5, data);
    CallbackLog wrongThenRight;
    wrongThenRight.passwords = {"wrong", "secret"};
    const Walk walk =
        WalkArchive(dir.file("s.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &wrongThenRight, dir.file("out"));
    ASSERT_EQ(walk.entries.size(), 1u);
    EXPECT_TRUE(walk.entries[0].flags & RAR_ENTRY_ENCRYPTED);
    EXPECT_EQ(walk.entries[0].processed, RAR_SUCCESS);
    // The RAR 4 archive carries no check value, so there "wrong" can be noticed only after
    // decoding, by the CRC. Both formats must still end with exactly one repeated question.
    EXPECT_EQ(wrongThenRight.passwordQuestions, 2);
    EXPECT_EQ(FilesBelow(dir.file("out")), (std::map<std::string, std::string>{{"secret.txt", data}}));

    CallbackLog wrong;
    wrong.passwords = {"wrong"};
    // Extracts to a folder of its own; in "out" the file of the successful walk would hide whether
    // this one wrote anything.
    const Walk failed = WalkArchive(dir.file("s.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &wrong, dir.file("none"));
    EXPECT_EQ(failed.entries[0].processed, RAR_MISSING_PASSWORD);
    EXPECT_TRUE(FilesBelow(dir.file("none")).empty());
  }
}

TEST(UnRarEncryption, APasswordSetBeforeHandIsUsedWithoutAsking) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const Library& rar = Library::Get();
  CallbackLog log;
  void* handle = OpenForExtraction(Public(fixtures, "sharpcompress/Rar5.encrypted_filesAndHeader.rar"), &log);
  ASSERT_NE(handle, nullptr);
  char password[] = "test";
  // Must come before the first header is read, because the headers of this archive are encrypted
  // themselves. The log holds no passwords, so if the library asked after all it would be refused.
  rar.setPassword(handle, password);
  auto header = std::make_unique<RarHeaderDataEx>();
  int files = 0;
  while (rar.readHeaderEx(handle, header.get()) == RAR_SUCCESS) {
    EXPECT_EQ(rar.process(handle, RAR_OP_TEST, nullptr, nullptr), RAR_SUCCESS) << header->FileName;
    ++files;
  }
  rar.close(handle);
  // The loop stops at any result other than success, so the count is what proves that the walk
  // reached the last entry.
  EXPECT_EQ(files, 6);
  EXPECT_EQ(log.passwordQuestions, 0);
}

// RAR 5 can store the checksum of an encrypted entry mixed with a key from the password. Such a
// value never serves as a CRC to compare output with, so the listing has to say that the CRC is
// unknown.
TEST(UnRarEncryption, KeyedChecksumsOfRar5AreNotShownAsCrcs) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  CallbackLog log;
  const Walk walk =
      WalkArchive(Public(fixtures, "libarchive/test_read_format_rar5_encrypted.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log);
  ASSERT_EQ(walk.entries.size(), 4u);
  EXPECT_EQ(walk.Find("a.txt")->crc, 0xee5a6e55u);  // not encrypted
  EXPECT_EQ(walk.Find("b.txt")->crc, RAR_UNKNOWN);  // stored keyed with the password
}

TEST(UnRarEncryption, ArchivesWhosePasswordIsUnknownFailWithoutOutput) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dest;
  // Refuses each question, since it has no answers.
  CallbackLog data;
  const Walk dataWalk = WalkArchive(Public(fixtures, "libarchive/test_read_format_rar_encryption_data.rar"),
                                    RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &data, dest.path());
  ASSERT_EQ(dataWalk.entries.size(), 2u);
  for (const Entry& e : dataWalk.entries) EXPECT_EQ(e.processed, RAR_MISSING_PASSWORD) << e.name;
  CallbackLog partly;
  partly.passwords = {"guess"};
  const Walk partlyWalk = WalkArchive(Public(fixtures, "libarchive/test_read_format_rar_encryption_partially.rar"),
                                      RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &partly, dest.path());
  ASSERT_EQ(partlyWalk.entries.size(), 2u);
  EXPECT_EQ(partlyWalk.entries[0].processed, RAR_MISSING_PASSWORD);
  // Needs no password, and must come out although the entry before it failed.
  EXPECT_EQ(partlyWalk.entries[1].processed, RAR_SUCCESS);
  CallbackLog header;
  header.passwords = {"guess"};
  EXPECT_EQ(WalkArchive(Public(fixtures, "libarchive/test_read_format_rar_encryption_header.rar"), RAR_OPEN_LIST,
                        RAR_OP_SKIP, &header)
                .end,
            RAR_MISSING_PASSWORD);
  // Both extracting walks wrote to this folder. A single file, bar.txt from the second one,
  // therefore also proves that the first left nothing.
  const auto written = FilesBelow(dest.path());
  EXPECT_EQ(written.size(), 1u);
  EXPECT_EQ(written.count("bar.txt"), 1u);
}

}  // namespace
