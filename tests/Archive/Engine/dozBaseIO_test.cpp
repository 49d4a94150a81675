// Block I/O of the component base: CRC registers, reads with decryption,
// writes to every output target, stored copies, progress, extra fields and
// name tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "TestKit/TestKit.h"

namespace {

// The customary check input for CRC algorithms, whose results are published for each variant.
const std::string kCheck = "123456789";

// A view into the string, valid only while that string lives and is not changed.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Takes the whole stream from its start, wherever its position is.
std::string Contents(TMemoryStream32& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

TEST(CrcTest, KnownCheckValues) {
  // UpdateCrc32 works on the bare register: the caller starts it with all ones and inverts the
  // result. The CRC-16 below starts at 0 and needs no inversion.
  EXPECT_EQ(UpdateCrc32(0xFFFFFFFFu, Bytes(kCheck), kCheck.size()) ^ 0xFFFFFFFFu, 0xCBF43926u);
  EXPECT_EQ(UpdateCrc16(0, Bytes(kCheck), kCheck.size()), 0xBB3D);  // CRC-16/ARC
  // No data leaves the register as it was, even with a null pointer.
  EXPECT_EQ(UpdateCrc32(0xFFFFFFFFu, nullptr, 0), 0xFFFFFFFFu);
}

// The CRC-16 eight bytes at a time against the plain bit-by-bit register, for
// the lengths around a whole slice, odd start addresses and a register
// carried from one call into the next.
TEST(CrcTest, Crc16MatchesTheBitwiseRegisterForEveryLengthAndAlignment) {
  // Has to cover the largest offset plus the longest length, 7 + 4096 = 4103 bytes.
  std::string data(4200, '\0');
  // The i >> 5 term keeps the pattern from repeating every 256 bytes, so bytes taken from the
  // wrong place change the result.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 151 + (i >> 5));
  // The reference: lowest bit first with the reflected polynomial 0xA001, one bit per step and
  // without tables.
  const auto bitwise = [](uint16_t reg, const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      reg ^= bytes[i];
      for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xA001 : reg >> 1;
    }
    return reg;
  };
  // Eight consecutive offsets cover each alignment modulo 8, whatever address the string itself
  // has.
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 4096u}) {
      const uint8_t* bytes = Bytes(data) + offset;
      // A start value other than 0 shows whether the incoming register really enters the
      // calculation.
      const uint16_t expected = bitwise(0x1234, bytes, length);
      EXPECT_EQ(UpdateCrc16(0x1234, bytes, length), expected) << offset << "+" << length;
      // Cuts where a slice of eight is usually not complete: 17 bytes become 5 and 12. For length
      // 1 the first call gets 0 bytes and must leave the register alone.
      const size_t part = length / 3;
      EXPECT_EQ(UpdateCrc16(UpdateCrc16(0x1234, bytes, part), bytes + part, length - part), expected)
          << offset << "+" << length << " in two calls";
    }
  }
}

TEST(CrcTest, RegistersAddBlocksAndMatchZlib) {
  ResetEngineContext();
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 7));
  TCrcRegisters& registers = EngineContext().Crc;
  registers.Crc32 = 0xFFFFFFFFu;
  registers.Crc16 = 0;
  // The width picks the register to update. The two calls split the data at 12345, which is not a
  // multiple of eight, and must give the same as one call.
  UpdateCrc(32, Bytes(data), 12345);
  UpdateCrc(32, Bytes(data) + 12345, data.size() - 12345);
  UpdateCrc(16, Bytes(kCheck), kCheck.size());
  UpdateCrc(8, Bytes(kCheck), kCheck.size());  // no register of that width
  // zlib's crc32 does the start value and the final inversion itself, so the register is inverted
  // before comparing.
  EXPECT_EQ(registers.Crc32 ^ 0xFFFFFFFFu, crc32(0, Bytes(data), static_cast<uInt>(data.size())));
  EXPECT_EQ(registers.Crc16, 0xBB3D);
}

// Each test gets a component created after the shared context and cipher seeds are reset, so
// nothing set by an earlier test reaches it. Error codes are collected in codes, and the CRC-32
// register stands at its start value.
class BlockIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    ResetAllSeeds();
    component = std::make_unique<TZipCommon>();
    component->OnError = [this](TZipCommon&, const std::string&, const std::string&,
                                const std::string&, int32_t code) { codes.push_back(code); };
    EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  }
  void TearDown() override { ResetEngineContext(); }

  // Sends one block to the fixture's output stream and returns the count from WriteProc. The data
  // is copied, because WriteProc wants writable bytes. Mode 1 feeds the CRC-32 register and mode 0
  // leaves it alone.
  int32_t Write(const std::string& data, uint8_t mode = 1) {
    std::string copy = data;
    TStream32* target = &output;
    return component->WriteProc(target, reinterpret_cast<uint8_t*>(copy.data()), false, 32,
                                static_cast<int32_t>(copy.size()), mode);
  }
  // The finished CRC so far. The register itself is not changed, so writing can go on afterwards.
  uint32_t Crc32() const { return EngineContext().Crc.Crc32 ^ 0xFFFFFFFFu; }

  std::unique_ptr<TZipCommon> component;
  TMemoryStream32 output;
  std::vector<int32_t> codes;
};

TEST_F(BlockIoTest, WritesToTheStreamWithCrc) {
  EXPECT_EQ(Write(kCheck), 9);
  EXPECT_EQ(Contents(output), kCheck);
  EXPECT_EQ(Crc32(), 0xCBF43926u);
  // An empty block returns 0 and leaves the CRC as it was, which the check after the next write
  // confirms.
  EXPECT_EQ(Write(""), 0);
  Write("abc", 0);  // mode 0: no CRC
  EXPECT_EQ(Crc32(), 0xCBF43926u);
}

TEST_F(BlockIoTest, AsciiTranslationInsertsCarriageReturnsBeforeBareLineFeeds) {
  component->AsciiTranslation = true;
  // The result counts the bytes written, not those passed in: six go in, and one inserted CR makes
  // seven. The CR that already stands before the second LF is not doubled.
  EXPECT_EQ(Write("a\nb\r\nc"), 7);
  EXPECT_EQ(Contents(output), "a\r\nb\r\nc");
  EXPECT_EQ(Write("\n\n"), 4);
  EXPECT_EQ(Contents(output), "a\r\nb\r\nc\r\n\r\n");
  // The CRC is that of the data as it came, not as written.
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  // Ten bytes come in and eleven are written. The CRC is compared with that of the ten.
  Write(kCheck + "\n");
  EXPECT_EQ(Crc32(), crc32(0, Bytes(kCheck + "\n"), 10));
}

TEST_F(BlockIoTest, AsciiTranslationSeesACrLfPairSplitAcrossBlocks) {
  component->AsciiTranslation = true;
  // The CR ends one block and its LF opens the next. The component has to remember the last byte
  // written, or it would insert a second CR. The later LF after "b" is a bare one and does get its
  // CR.
  Write("a\r");
  Write("\nb\n");
  EXPECT_EQ(Contents(output), "a\r\nb\r\n");
  // A CR written to another target does not pair with this LF.
  TMemoryStream32 other;
  TStream32* target = &other;
  std::string cr = "x\r";
  component->WriteProc(target, reinterpret_cast<uint8_t*>(cr.data()), false, 32, 2, 1);
  // The last block written ended in a CR, but in the other stream. This stream ends in an LF, so
  // the new LF counts as bare and gets a CR of its own.
  Write("\n");
  EXPECT_EQ(Contents(output), "a\r\nb\r\n\r\n");
}

TEST_F(BlockIoTest, TestTargetsFeedTheCrcWithoutWriting) {
  for (uint8_t target : {otTest, otTestToo}) {
    component->OutputTarget = target;
    EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
    // The full length is returned although nothing is stored, so a caller cannot take testing for
    // a short write.
    EXPECT_EQ(Write(kCheck), 9);
    EXPECT_EQ(Crc32(), 0xCBF43926u);
  }
  EXPECT_EQ(output.Size(), 0);
  EXPECT_TRUE(codes.empty());
}

TEST_F(BlockIoTest, MemoryAndAlternateTargets) {
  uint8_t memory[6] = {};
  component->OutputTarget = otMemory;
  component->OutputBuffer = memory;
  component->OutputBufferEnd = memory + sizeof memory;
  EXPECT_EQ(Write("abcd"), 4);
  // The write pointer moves along with the data, and the next block continues behind it.
  EXPECT_EQ(component->OutputBuffer, memory + 4);
  // More than the buffer holds is a short write, never an overrun, and a
  // write error rather than a full disk whatever errno an earlier call left.
  errno = ENOSPC;
  // Four of the six bytes are taken, so only "ef" fits.
  EXPECT_EQ(Write("efgh"), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory), 6), "abcdef");
  EXPECT_EQ(codes, std::vector<int32_t>{E_WRITE_ERROR});

  // A buffer without an end (or with its end behind the write pointer) has
  // no room: nothing is written and the count is never negative.
  codes.clear();
  // The write pointer stands at memory + 2. The first end is null and the second lies two bytes
  // behind the pointer, where a plain subtraction would give -2.
  for (uint8_t* end : {static_cast<uint8_t*>(nullptr), memory}) {
    component->OutputBuffer = memory + 2;
    component->OutputBufferEnd = end;
    EXPECT_EQ(Write("zz"), 0);
    EXPECT_EQ(component->OutputBuffer, memory + 2);
  }
  EXPECT_EQ(codes, (std::vector<int32_t>{E_WRITE_ERROR, E_WRITE_ERROR}));

  TMemoryStream32 alternate;
  component->AlternateOutputs[1] = &alternate;
  // Target 2 writes to AlternateOutputs[1], set just above.
  component->OutputTarget = 2;
  EXPECT_EQ(Write("alt"), 3);
  EXPECT_EQ(Contents(alternate), "alt");
  component->OutputTarget = 5;  // no such target
  EXPECT_EQ(Write("x"), 0);
}

// Two kinds of failure are kept apart. A full disk raises E_RAISE, which leaves the run, and
// clears FileCount. Other short writes only report and return.
TEST_F(BlockIoTest, FullDiskRaisesAndOtherShortWritesReport) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
  // Writes to this device fail with ENOSPC, which imitates a full disk without filling one.
  TFileStream32 full("/dev/full", fmOpenWrite);
  ASSERT_GE(full.Handle(), 0);
  component->FileCount = 5;
  TStream32* target = &full;
  std::string data = "data";
  try {
    component->WriteProc(target, reinterpret_cast<uint8_t*>(data.data()), false, 32, 4, 1);
    FAIL() << "no exception";
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.ECode(), E_DISK_FULL);
  }
  EXPECT_EQ(component->FileCount, 0);
  EXPECT_EQ(codes, std::vector<int32_t>{E_DISK_FULL});

  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("ro"), "");
  // Opened for reading only, so the write fails for a reason other than missing space. No
  // exception may come here.
  TFileStream32 readOnly(dir.file("ro"), fmOpenRead);
  target = &readOnly;
  component->FileCount = 0;
  codes.clear();
  EXPECT_EQ(component->WriteProc(target, reinterpret_cast<uint8_t*>(data.data()), false, 32, 4, 1), 0);
  EXPECT_EQ(codes, std::vector<int32_t>{E_WRITE_ERROR});
  EXPECT_EQ(component->FileCount, 0);  // not below 0
}

// Enciphers with the data keys of a password, as an archive holds the data.
std::string Encipher(const std::string& plain, const std::string& password) {
  // Sets the data keys anew. Enciphering then moves them on with each byte, so a test has to call
  // ApplyPassword again before it decrypts the result.
  ApplyPassword(password);
  std::string data = plain;
  EncipherBuffer(TKeySetKind::Data, reinterpret_cast<uint8_t*>(data.data()), data.size());
  return data;
}

TEST_F(BlockIoTest, ReadsDecryptZipDataAndFeedTheCrc) {
  component->SetArcType(atZip);
  const std::string stored = Encipher(kCheck, "pw");
  TMemoryStream32 source;
  source.WriteBuffer(stored.data(), static_cast<int32_t>(stored.size()));
  source.SetPosition(0);
  // Enciphering has moved the keys on. They must be back at the start of the password for the
  // first byte to decrypt.
  ApplyPassword("pw");
  uint8_t buffer[16] = {};
  // Asks for 16 bytes and gets the 9 that are there. The CRC below is that of the decrypted text,
  // so decryption comes before the CRC.
  EXPECT_EQ(component->ReadProc(source, buffer, true, 32, 16, 0), 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 9), kCheck);
  EXPECT_EQ(Crc32(), 0xCBF43926u);
  EXPECT_EQ(component->ReadProc(source, buffer, true, 32, 0, 0), 0);
}

TEST_F(BlockIoTest, ArjDecryptionCyclesThroughThePassword) {
  component->SetArcType(atArj);
  component->SetPassword("ab");
  std::string data = "\x01\x02\x03";
  TMemoryStream32 source;
  source.WriteBuffer(data.data(), 3);
  source.SetPosition(0);
  uint8_t buffer[3];
  component->ReadProc(source, buffer, true, 0, 2, 0);
  // Two bytes have been read, so the third takes key index 2 % 2 = 0, which is 'a' again. If each
  // call started afresh, splitting the data differently could change the result.
  component->ReadProc(source, buffer + 2, true, 0, 1, 0);  // the position carries over blocks
  EXPECT_EQ(buffer[0], 0x01 ^ 'a');
  EXPECT_EQ(buffer[1], 0x02 ^ 'b');
  EXPECT_EQ(buffer[2], 0x03 ^ 'a');

  // A Korean password cycles through its CP949 bytes.
  component->SetPassword("\xED\x95\x9C\xEA\xB8\x80");  // 한글 = C7 D1 B1 DB
  // The position counts from 1. It is put back because the reads above have moved it, and this
  // check starts at the first key byte.
  component->ArjPasswordPos = 1;
  // XOR with zero gives the key itself, so the result shows the key bytes directly. The password
  // has four of them in CP949, and the fifth byte wraps round to C7.
  const std::string zeros(5, '\0');
  TMemoryStream32 korean;
  korean.WriteBuffer(zeros.data(), 5);
  korean.SetPosition(0);
  uint8_t keyed[5];
  component->ReadProc(korean, keyed, true, 0, 5, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(keyed), 5), "\xC7\xD1\xB1\xDB\xC7");
}

TEST_F(BlockIoTest, CopyStoredDecryptsOnTheWayOutWithCrcAndProgress) {
  std::string plain(100000, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i % 251);
  const std::string stored = Encipher(plain, "secret");
  TMemoryStream32 source;
  source.WriteBuffer(stored.data(), static_cast<int32_t>(stored.size()));
  source.SetPosition(0);

  component->SetArcType(atZip);
  component->SetPassword("secret");
  // Encipher left the keys at the end of the data, so they are set again for the copy.
  ApplyPassword("secret");
  // The progress is worked out from these counters, which the caller has to fill before the copy
  // starts.
  component->EntryPackedRemaining = static_cast<int64_t>(plain.size());
  component->BytesRemaining = static_cast<int64_t>(plain.size());
  component->TotalPackedSize = static_cast<int64_t>(plain.size());
  std::vector<uint8_t> progress;
  component->OnProgress = [&](TZipCommon&, uint8_t byFile, uint8_t) { progress.push_back(byFile); };
  TStream32* target = &output;
  // The result is the number of bytes left uncopied, so 0 means the entry is complete.
  EXPECT_EQ(component->CopyStored(source, target, 1, static_cast<int64_t>(plain.size()), 32), 0);
  EXPECT_EQ(Contents(output), plain);
  EXPECT_EQ(Crc32(), crc32(0, Bytes(plain), static_cast<uInt>(plain.size())));
  EXPECT_EQ(component->BytesRemaining, 0);
  ASSERT_GE(progress.size(), 3u);
  // Blocks are 32768 bytes here. The first gives 32.768 percent, rounded to 33, and 100000 bytes
  // take four blocks.
  EXPECT_EQ(progress.front(), 33);  // 32768 of 100000
}

TEST_F(BlockIoTest, CopyStoredStopsAtTheEndOfTheSourceAndOnCancel) {
  TMemoryStream32 source;
  source.WriteBuffer("short", 5);
  source.SetPosition(0);
  component->EntryPackedRemaining = 100;
  TStream32* target = &output;
  // The entry claims 100 bytes but the source ends after 5, which leaves 95. The copy stops there
  // instead of waiting for more.
  EXPECT_EQ(component->CopyStored(source, target, 0, 100, 32), 95);

  std::string big(70000, 'x');
  TMemoryStream32 bigSource;
  bigSource.WriteBuffer(big.data(), static_cast<int32_t>(big.size()));
  bigSource.SetPosition(0);
  component->EntryPackedRemaining = 70000;
  // Cancels from inside the first progress call. The block already copied stays, and the remainder
  // comes back as uncopied.
  component->OnProgress = [](TZipCommon& sender, uint8_t, uint8_t) { *sender.CancelFlag = true; };
  EXPECT_EQ(component->CopyStored(bigSource, target, 0, 70000, 32), 70000 - 32768);
}

// Plain stored data from an archive file goes into the output file inside
// the kernel, or through the read and write loop where the kernel refuses;
// when testing it is read through to the end of the entry. Either way the
// counters and the progress move as the copy goes, and a cut archive leaves
// the rest of the entry uncopied.
TEST_F(BlockIoTest, CopyStoredOfPlainFileDataCopiesInTheKernelOrReadsThroughWhenTesting) {
  TestKit::TempDir dir;
  // More than 9 MiB and not a round size, so the copy takes several steps and ends with a partial
  // one.
  std::string data((9u << 20) + 4321, '\0');
  // The pattern shows no short repeat, so a piece that is copied twice or lands in the wrong place
  // makes the comparison fail.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  TestKit::WriteFile(dir.file("archive"), "header" + data);
  const int64_t size = static_cast<int64_t>(data.size());
  struct Case {
    const char* What;
    uint8_t Target;
    int KernelCopyError;  // the kernel refuses at once with this; 0: it copies
  };
  for (const Case& c : {Case{"kernel copy", otStream, 0}, Case{"refused", otStream, EXDEV}, Case{"test", otTest, 0}}) {
    SCOPED_TRACE(c.What);
    // Also removes the CopyFileRange replacement that the case before may have left in the
    // context.
    ResetEngineContext();
    int calls = 0;
    // Stands in for the kernel call: it fails at once with -1 and the chosen errno, and counts how
    // often it is asked.
    if (c.KernelCopyError != 0) EngineContext().CopyFileRange = [&](int, int64_t*, int, int64_t*, size_t) -> int64_t {
      ++calls;
      errno = c.KernelCopyError;
      return -1;
    };
    component->OutputTarget = c.Target;
    TFileStream32 archive(dir.file("archive"), fmOpenRead);
    // Skips the six bytes of "header". The copy has to start at the stream's own position, not at
    // the start of the file.
    archive.SetPosition(6);
    std::unique_ptr<TFileStream32> file;
    // When testing there is no output stream at all, and target stays null.
    if (c.Target == otStream) file = std::make_unique<TFileStream32>(dir.file("out"), fmCreate);
    TStream32* target = file.get();
    component->EntryPackedRemaining = size;
    component->BytesRemaining = component->TotalPackedSize = size;
    std::vector<uint8_t> progress;
    component->OnProgress = [&](TZipCommon&, uint8_t byFile, uint8_t) { progress.push_back(byFile); };
    EXPECT_EQ(component->CopyStored(archive, target, 0, size, 0), 0);
    // The stream position has to end behind the entry in all three cases, also where the kernel
    // moved the data, because the next entry is read from there.
    EXPECT_EQ(archive.Position(), 6 + size);
    EXPECT_EQ(component->BytesRemaining, 0);
    EXPECT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back(), 100);
    // One refusal is enough: the rest of the entry goes through the loop without asking the kernel
    // again.
    EXPECT_EQ(calls, c.KernelCopyError != 0 ? 1 : 0);
    // Closes the output before it is read back.
    file.reset();
    if (c.Target == otStream) {
      // Compared as a plain bool, so that a failure does not print megabytes of data.
      EXPECT_TRUE(TestKit::ReadFile(dir.file("out")) == data);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
    }

    // The archive ends 100 bytes into an entry of 1000.
    archive.SetPosition(6 + size - 100);
    if (c.Target == otStream) file = std::make_unique<TFileStream32>(dir.file("out"), fmCreate);
    target = file.get();
    component->EntryPackedRemaining = 1000;
    EXPECT_EQ(component->CopyStored(archive, target, 0, 1000, 0), 900);
    file.reset();
    // The cut output must not stay behind, or the test case that follows would find a file it is
    // supposed not to create.
    std::filesystem::remove(dir.file("out"));
  }
  // Neither the kernel's refusal nor the early end of the archive is reported as an error by the
  // copy itself.
  EXPECT_TRUE(codes.empty());
}

// A write that fails in the middle of a stored copy is reported once for the
// entry; a full disk ends the run.
TEST_F(BlockIoTest, CopyStoredIntoAFileThatTakesNothingReportsTheFailureOnce) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("archive"), std::string(300000, 'a'));
  TestKit::WriteFile(dir.file("ro"), "");
  TFileStream32 archive(dir.file("archive"), fmOpenRead);
  TFileStream32 readOnly(dir.file("ro"), fmOpenRead);
  TStream32* target = &readOnly;
  component->FileCount = 3;
  component->EntryPackedRemaining = 300000;
  // The 300000 bytes would take many blocks. The copy has to stop at the first failed write, or
  // each further block would add a report.
  component->CopyStored(archive, target, 0, 300000, 0);
  EXPECT_EQ(codes, std::vector<int32_t>{E_WRITE_ERROR});
  // The failed entry is taken off the count once, from 3 to 2.
  EXPECT_EQ(component->FileCount, 2);

  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
  TFileStream32 full("/dev/full", fmOpenWrite);
  target = &full;
  codes.clear();
  // The failed copy has moved the archive's position, so the second one starts over.
  archive.SetPosition(0);
  component->EntryPackedRemaining = 300000;
  try {
    component->CopyStored(archive, target, 0, 300000, 0);
    FAIL() << "no exception";
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.ECode(), E_DISK_FULL);
  }
  EXPECT_EQ(codes, std::vector<int32_t>{E_DISK_FULL});
}

TEST_F(BlockIoTest, ProgressPercentages) {
  std::vector<std::pair<uint8_t, uint8_t>> seen;
  component->OnProgress = [&](TZipCommon&, uint8_t f, uint8_t a) { seen.emplace_back(f, a); };
  component->BytesRemaining = 99;
  // With 99 bytes remaining of 200, both values are 50.5 percent. Halves go to the even number:
  // 50.5 becomes 50 here and 51.5 becomes 52 in the next call.
  component->CalcProgress(200, 200, 101);
  component->CalcProgress(200, 200, 103);
  // A size of 0 and a position past the end must still give values from 0 to 100, without a
  // division by zero.
  component->CalcProgress(0, 100, 150);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, 50);
  EXPECT_EQ(seen[0].second, 50);
  EXPECT_EQ(seen[1].first, 52);
  EXPECT_EQ(seen[2].first, 100);
  EXPECT_EQ(seen[2].second, 0);
  // A throwing handler does not end the run.
  component->OnProgress = [](TZipCommon&, uint8_t, uint8_t) { throw std::runtime_error("x"); };
  EXPECT_NO_THROW(component->CalcProgress(10, 10, 5));
}

TEST_F(BlockIoTest, StreamCrcOfAWholeStream) {
  TMemoryStream32 source;
  source.WriteBuffer(kCheck.data(), 9);
  // Starts in the middle to show that the CRC covers the stream from its beginning. Afterwards the
  // position is 0, not the one it had before.
  source.SetPosition(4);
  EXPECT_EQ(component->CalcStreamCrc(source), 0xCBF43926u);
  EXPECT_EQ(source.Position(), 0);
}

TEST_F(BlockIoTest, DatesBelowTheFirstDosDateAreRaised) {
  // 0x0021 is 1 << 5 | 1, the first of January 1980, and 0x0020 in the lower half is one minute
  // past midnight. As a TDateTime that day is 29221, counted from 1899-12-30.
  const TDateTime first = component->DosDateToDateTime(0x00210020);
  EXPECT_NEAR(first, 29221.0 + 60.0 / 86400, 1e-9);
  EXPECT_DOUBLE_EQ(component->DosDateToDateTime(0), first);
  // One below 0x00210000, the smallest value that is taken as it stands. All lower ones become
  // 00:01 of that day, not midnight.
  EXPECT_DOUBLE_EQ(component->DosDateToDateTime(0x0020FFFF), first);
  // The first minute of 1980 is kept to the second.
  EXPECT_DOUBLE_EQ(component->DosDateToDateTime(0x00210000), 29221.0);
  // The seconds field counts in steps of two, so 1 stands for two seconds.
  EXPECT_NEAR(component->DosDateToDateTime(0x00210001), 29221.0 + 2.0 / 86400, 1e-9);
  component->DateAttribute = daMaxFileDate;
  component->MaxFileDate = 0x58A16000;
  // The argument is ignored in this mode and the newest date takes its place. With daFileDate it
  // comes back unchanged.
  EXPECT_EQ(component->DateForAttribute(0x12345678), 0x58A16000u);
  component->DateAttribute = daFileDate;
  EXPECT_EQ(component->DateForAttribute(0x12345678), 0x12345678u);
}

TEST_F(BlockIoTest, CloseOutputByTarget) {
  // Allocated with new, because for a stream target CloseOutput disposes of the stream and sets
  // the caller's pointer to null.
  TStream32* stream = new TMemoryStream32();
  EXPECT_TRUE(component->CloseOutput(stream));
  EXPECT_EQ(stream, nullptr);
  TMemoryStream32 kept;
  stream = &kept;
  // An alternate output belongs to the caller: the call succeeds but leaves the pointer alone.
  // Here the stream is a local object, which must not be deleted.
  component->OutputTarget = 2;
  EXPECT_TRUE(component->CloseOutput(stream));
  EXPECT_EQ(stream, &kept);
  component->OutputTarget = otTest;
  EXPECT_FALSE(component->CloseOutput(stream));
}

// ---------------------------------------------------------------------------
// Extra fields

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Least significant byte first, as ZIP stores its numbers.
std::string Le64(uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}
// One extra-field block: the id, the size of the data and the data itself. The size is always the
// true one, so tests that need a wrong size build the block by hand.
std::string Block(uint16_t id, const std::string& data) { return Le16(id) + Le16(static_cast<uint16_t>(data.size())) + data; }

// Adds a source stream to the block I/O fixture. Read passes the field to ReadExtraField with kind
// 1 for a central record or 0 for a local header, and checks that the stream ends exactly behind
// the declared length, however broken the blocks inside are.
class ExtraFieldTest : public BlockIoTest {
 protected:
  // Reads `extra` placed after 3 lead bytes and followed by 2 tail bytes.
  void Read(const std::string& extra, uint8_t kind, uint16_t declared = 0xFFFF) {
    source.Clear();
    const std::string bytes = "abc" + extra + "yz";
    source.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    source.SetPosition(3);
    // 0xFFFF stands for the real length. Other values imitate a header that declares less than the
    // field contains.
    const uint16_t length = declared == 0xFFFF ? static_cast<uint16_t>(extra.size()) : declared;
    component->ReadExtraField(source, length, true, kind);
    EXPECT_EQ(source.Position(), 3 + length);
  }
  TMemoryStream32 source;
};

TEST_F(ExtraFieldTest, Zip64FieldsCompleteTheWideHeaderFields) {
  // All ones in a 32-bit field says that the real value is in the Zip64 block. The three values
  // there come in the order unpacked size, packed size, offset, and each is split: 0x2'0000'0007
  // gives 7 for the low field and 2 for the high part.
  component->ZipSizes = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  Read(Block(0x0001, Le64(0x2'0000'0007ull) + Le64(0x1'0000'0005ull) + Le64(0x3'0000'0009ull)), 1);
  EXPECT_EQ(component->ZipSizes.UnpackedSize, 7u);
  EXPECT_EQ(component->HighParts.HighUnpackedSize, 2);
  EXPECT_EQ(component->ZipSizes.PackedSize, 5u);
  EXPECT_EQ(component->HighParts.HighPackedSize, 1);
  EXPECT_EQ(component->ZipSizes.LocalHeaderOffset, 9u);
  EXPECT_EQ(component->HighParts.HighOffset, 3);
  EXPECT_EQ(component->HighParts.Id, 1);

  // A local header takes only the two sizes, and only the wide ones.
  component->ZipSizes = {1234, 0xFFFFFFFFu, 0xFFFFFFFFu};
  Read(Block(0x0001, Le64(0x1'0000'0005ull)), 0);
  EXPECT_EQ(component->ZipSizes.UnpackedSize, 1234u);
  EXPECT_EQ(component->ZipSizes.PackedSize, 5u);
  EXPECT_EQ(component->HighParts.HighPackedSize, 1);
  EXPECT_EQ(component->ZipSizes.LocalHeaderOffset, 0xFFFFFFFFu);
}

TEST_F(ExtraFieldTest, OwnHighPartsAesAndStrongEncryption) {
  // The words of block 0x0064 start with the packed size, while a Zip64 block starts with the
  // unpacked size. Reading one in the order of the other would swap the two high parts.
  Read(Block(0x0064, Le16(1) + Le16(2) + Le16(3) + Le16(4)) +
           Block(0x9901, std::string("\x02\x00" "AE\x03\x08\x00", 7)) +
           Block(0x0017, std::string(12, '\x11')),
       1);
  EXPECT_EQ(component->HighParts.HighPackedSize, 1);
  EXPECT_EQ(component->HighParts.HighUnpackedSize, 2);
  EXPECT_EQ(component->HighParts.HighOffset, 3);
  EXPECT_EQ(component->StrongEncryptionExtra.Id, 0x17);
  EXPECT_EQ(component->StrongEncryptionExtra.Size, 12);
  EXPECT_EQ(component->StrongEncryptionExtra.Data[7], 0x11);
  EXPECT_EQ(component->AesExtra.Id, 0x17);  // the strong-encryption block came last
}

TEST_F(ExtraFieldTest, AesBlockGivesTheActualMethod) {
  // Seven bytes: 2 as a 16-bit version, "AE", strength 3, and method 8 as a 16-bit number. The
  // length is given because the data contains zero bytes. The literal is split because "A" and "E"
  // would otherwise be read as further digits of the hex escape.
  Read(Block(0x9901, std::string("\x02\x00" "AE\x03\x08\x00", 7)), 0);
  EXPECT_EQ(component->AesExtra.Id, 0x9901);
  EXPECT_EQ(component->AesExtra.Strength(), 3);
  EXPECT_EQ(component->AesExtra.ActualMethod(), 8);
}

TEST_F(ExtraFieldTest, UnicodePathAndItsBrokenForms) {
  const std::string name = "\xED\x95\x9C.txt";
  // A version byte of 1, four CRC bytes, then the name in UTF-8. The CRC bytes are made up and the
  // name is taken all the same, so reading the field does not compare them.
  Read(Block(0x7075, std::string("\x01" "CRC!", 5) + name), 0);
  EXPECT_EQ(component->LongFileName, name);

  struct Case {
    const char* what;
    std::string extra;
    uint16_t declared;
  };
  // The size has to cover at least the version and the CRC, five bytes. The third case claims 40
  // bytes but holds 7. In the fourth the declared 8 bytes leave only 4 after the block's own id
  // and size, although the rest lies in the stream.
  const Case broken[] = {
      {"size below 5", Block(0x7075, "\x01\x02"), 0xFFFF},
      {"size 0", Block(0x7075, ""), 0xFFFF},
      {"runs past the field", Le16(0x7075) + Le16(40) + std::string("\x01" "CRC!", 5) + "ab", 0xFFFF},
      {"field shorter than declared by the header", Block(0x7075, std::string("\x01" "CRC!", 5) + name), 8},
      {"unknown version", Block(0x7075, std::string("\x02" "CRC!", 5) + "x"), 0xFFFF},
  };
  for (const Case& c : broken) {
    // Emptied for each case, so that a name found afterwards can only come from this field.
    component->LongFileName.clear();
    Read(c.extra, 0, c.declared);
    EXPECT_EQ(component->LongFileName, "") << c.what;
  }
}

TEST_F(ExtraFieldTest, UnicodePathBelongsToItsOwnEntryOnly) {
  // Two entries read one after the other: only the first carries a Unicode
  // path; the second's name comes from its own bytes.
  const std::string unicodeName = "\xED\x95\x9C.txt";  // 한.txt
  const std::string entries[] = {Block(0x7075, std::string("\x01" "CRC!", 5) + unicodeName),
                                 Block(0x5455, "\x03\x01\x02\x03\x04")};
  const std::string storedNames[] = {"????.txt", "second.txt"};
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    // The second field has a block with another id and no path. Reading it has to empty
    // LongFileName, or the second entry would be called like the first.
    Read(entries[i], 1);
    names.push_back(OemToAnsiName(atZip, nullptr, storedNames[i], false, 0, component->LongFileName));
  }
  EXPECT_EQ(names, (std::vector<std::string>{unicodeName, "second.txt"}));
}

// A two-entry archive made by Python's zipfile, where only the first entry's
// central record carries a Unicode path: its central records read one after
// the other, as a lister does, name each entry by its own fields.
TEST_F(ExtraFieldTest, UnicodePathOfTheFirstEntryDoesNotNameTheSecond) {
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir dir;
  // The script adds a 0x7075 block to the first entry only, with the true CRC of "u.txt" in it.
  // The second entry is written without extra data of its own.
  const auto made = TestKit::RunTool(
      {"python3", "-c",
       "import sys, struct, zlib, zipfile\n"
       "name = '\\ud55c.txt'.encode()\n"
       "first = zipfile.ZipInfo('u.txt')\n"
       "first.extra = struct.pack('<HHB', 0x7075, 5 + len(name), 1) + struct.pack('<I', zlib.crc32(b'u.txt')) + name\n"
       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
       "    z.writestr(first, 'one')\n"
       "    z.writestr('second.txt', 'two')\n",
       dir.file("two.zip")});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string zip = TestKit::ReadFile(dir.file("two.zip"));
  // The signature of the end record, searched from the back because the record stands at the end
  // of the archive. The offset of the first central record is stored 16 bytes into it.
  const size_t end = zip.rfind("PK\x05\x06");
  ASSERT_NE(end, std::string::npos);
  size_t record = ReadLe32(Bytes(zip) + end + 16);
  std::vector<std::string> names;
  for (int entry = 0; entry < 2; ++entry) {
    const uint8_t* central = Bytes(zip) + record;
    ASSERT_EQ(ReadLe32(central), kCentralSignature);
    // A central record has 46 fixed bytes, with the lengths of name, extra field and comment at
    // 28, 30 and 32. The three parts follow in that order.
    const uint16_t nameLength = ReadLe16(central + 28);
    const uint16_t extraLength = ReadLe16(central + 30);
    source.Clear();
    source.WriteBuffer(zip.data() + record + 46 + nameLength, extraLength);
    source.SetPosition(0);
    // Called even when the extra field is empty, since this call is what clears the path of the
    // entry before.
    component->ReadExtraField(source, extraLength, false, 1);
    names.push_back(OemToAnsiName(atZip, central, zip.substr(record + 46, nameLength), false, 0,
                                  component->LongFileName));
    // Goes on to the next record, past the fixed part and all three variable ones.
    record += 46 + nameLength + extraLength + ReadLe16(central + 32);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"\xED\x95\x9C.txt", "second.txt"}));
}

TEST_F(ExtraFieldTest, TinyFieldsAndUnknownBlocksAreSkipped) {
  component->ZipSizes = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};
  // An id and a size of 8 but no data. The wide sizes stay as they are, and no bytes behind the
  // field are taken for the missing value.
  Read(std::string("\x01\x00\x08\x00", 4), 0);  // 4 bytes: no block is read
  EXPECT_EQ(component->HighParts.Id, 0);
  // The unknown block is passed over by its size, 5 bytes, which leads exactly to the Zip64 block
  // behind it.
  Read(Block(0x5455, "\x03\x01\x02\x03\x04") + Block(0x0001, Le64(0x1'0000'0005ull) + Le64(6)), 0);
  EXPECT_EQ(component->ZipSizes.UnpackedSize, 5u);
  EXPECT_EQ(component->ZipSizes.PackedSize, 6u);
  // A Zip64 block too short for the wide fields takes what fits.
  component->ZipSizes = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};
  // Both sizes are wide but there is room for one value. The unpacked size is first in order and
  // takes it, and the packed size keeps its all ones.
  Read(Block(0x0001, Le64(9)), 0);
  EXPECT_EQ(component->ZipSizes.UnpackedSize, 9u);
  EXPECT_EQ(component->ZipSizes.PackedSize, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------
// Name tests and protected folders

TEST(MatchFileSpecTest, MasksAndFolderLines) {
  TZipCommon component;
  struct Case {
    std::string line;
    bool contains;
    std::string path;
    std::string name;
    uint32_t attr;
    bool expected;
  };
  // A line with a folder is compared with the end of the path, ignoring case, and only at the
  // start of a folder name: "docs\" fits "/home/u/Docs/" but not "/home/u/mydocs/". With contains
  // set, the folder may stand further up, so "docs/deeper/" fits too. Attribute 0x10 marks a
  // folder, for which the file mask does not count, so "sub" passes "*.txt".
  const Case cases[] = {
      {"*.txt", false, "any/where/", "a.txt", 0, true},
      {"*.txt", false, "any/where/", "a.doc", 0, false},
      {"docs\\*.txt", false, "/home/u/Docs/", "a.txt", 0, true},
      {"docs\\*.txt", false, "/home/u/docsold/", "a.txt", 0, false},
      {"docs\\*.txt", false, "/home/u/mydocs/", "a.txt", 0, false},  // only the folder's name
      {"docs\\*.txt", false, "/home/u/docs/", "a.doc", 0, false},
      {"docs\\*.txt", true, "/home/u/docs/deeper/", "a.txt", 0, true},
      {"docs\\*.txt", false, "/home/u/docs/deeper/", "a.txt", 0, false},
      {"docs\\*.txt", false, "/home/u/docs/", "sub", 0x10, true},  // folders: the folder decides
      {"docs/*.txt", false, "/home/u/docs/", "b.txt", 0, true},
      {"\\home\\u\\*", false, "/home/u/", "x", 0, true},
      {"toolong\\*", false, "/a/", "x", 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(component.MatchFileSpec({c.line}, c.contains, c.path, c.name, c.attr), c.expected)
        << c.line << " | " << c.path << c.name;
  // One matching line is enough, and an empty list matches nothing.
  EXPECT_TRUE(component.MatchFileSpec({"*.doc", "*.txt"}, false, "/", "a.txt", 0));
  EXPECT_FALSE(component.MatchFileSpec({}, false, "/", "a.txt", 0));
}

TEST(CheckProtectedDirTest, WritableFoldersPassAndOthersAskTheHandler) {
  // Runs as an ordinary user: root may write every folder.
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser([] {
    ResetEngineContext();
    TZipCommon component;
    std::vector<int32_t> codes;
    component.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&,
                            int32_t code) { codes.push_back(code); };
    // Created inside the function, so that the folder belongs to the ordinary user and is writable
    // for it.
    TestKit::TempDir dir;
    std::string target = dir.path();
    EXPECT_TRUE(component.CheckProtectedDir(target));
    // Neither part of this path exists yet. It passes because the folder above them can be
    // written.
    std::string missing = dir.file("new/deeper");
    EXPECT_TRUE(component.CheckProtectedDir(missing));

    const std::string locked = dir.file("locked");
    // Mode 0500 lets the owner list and enter the folder but not create anything in it.
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    // CheckProtectedDir may replace its argument with the folder the handler gives, so each call
    // gets a copy.
    std::string asked = locked;
    EXPECT_FALSE(component.CheckProtectedDir(asked));
    EXPECT_EQ(codes, std::vector<int32_t>{E_EVENT_NOT_ASSIGNED});

    int calls = 0;
    component.OnLimitedUser = [&](TZipCommon&, const std::string&, std::string& userDir, bool&) {
      // The first answer is a folder that does not exist. It is reported and the handler is asked
      // again, although a missing folder given by the caller itself passed above. The second
      // answer exists and is accepted.
      userDir = ++calls == 1 ? dir.file("nowhere") : dir.path();
    };
    codes.clear();
    asked = locked;
    EXPECT_TRUE(component.CheckProtectedDir(asked));
    // The caller's variable now holds the new folder, with a slash added at its end.
    EXPECT_EQ(asked, dir.path() + "/");
    EXPECT_EQ(codes, std::vector<int32_t>{25158});

    // Cancelling ends the questions: the result is false, with a single report of its own code.
    component.OnLimitedUser = [](TZipCommon&, const std::string&, std::string&, bool& cancel) { cancel = true; };
    codes.clear();
    asked = locked;
    EXPECT_FALSE(component.CheckProtectedDir(asked));
    EXPECT_EQ(codes, std::vector<int32_t>{25274});
  }));
}

}  // namespace
