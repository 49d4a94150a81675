#include "Exe/Archive/Engine/dozStreams.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozCrypt.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Platform/FileSystem.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"

using namespace std::string_literals;

namespace {

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }
  TestKit::TempDir dir;
};

// Text with some repetition and some noise, so deflate has work at every level.
std::string SampleData(size_t size) {
  std::string data;
  data.reserve(size);
  uint32_t noise = 12345;
  while (data.size() < size) {
    data += "line " + std::to_string(data.size() % 977) + " of the sample; ";
    noise = noise * 1103515245u + 12345u;
    data += static_cast<char>(noise >> 24);
  }
  data.resize(size);
  return data;
}

using TestKit::Crc32Of;

void WriteAll(TStream32& stream, const std::string& data) {
  stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

std::string ReadAll(TStream32& stream, size_t limit = 64u << 20) {
  std::string out;
  std::vector<char> buffer(50000);
  while (out.size() < limit) {
    const int32_t got = stream.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (got <= 0) break;
    out.append(buffer.data(), static_cast<size_t>(got));
  }
  return out;
}

// Raw deflate of a file, made by python's zlib.
bool PythonDeflate(const std::string& in, const std::string& out, int level) {
  const auto result = TestKit::RunTool(
      {"python3", "-c",
       "import sys, zlib\n"
       "c = zlib.compressobj(int(sys.argv[3]), zlib.DEFLATED, -15)\n"
       "d = open(sys.argv[1], 'rb').read()\n"
       "open(sys.argv[2], 'wb').write(c.compress(d) + c.flush())\n",
       in, out, std::to_string(level)});
  return result.exitCode == 0;
}

// Python's raw inflate of a file; answers the bytes or "<error>".
std::string PythonInflate(const std::string& in) {
  const auto result = TestKit::RunTool(
      {"python3", "-c",
       "import sys, zlib\n"
       "d = zlib.decompressobj(-15)\n"
       "out = d.decompress(open(sys.argv[1], 'rb').read())\n"
       "assert d.eof, 'deflate stream not ended'\n"
       "sys.stdout.buffer.write(out)\n",
       in});
  return result.exitCode == 0 ? result.output : "<error>" + result.output;
}

// ---- files ----------------------------------------------------------------

TEST_F(StreamTest, FilePositionsPastFourGiB) {
  const std::string name = dir.file("sparse");
  const int64_t far = (int64_t{5} << 30) + 7;  // 5 GiB + 7, a hole before it
  {
    TFileStream32 file(name, fmCreate);
    ASSERT_GE(file.Handle(), 0);
    EXPECT_EQ(file.Seek(far, soBeginning), far);
    WriteAll(file, "tail");
    EXPECT_EQ(file.Position(), far + 4);
    EXPECT_EQ(file.Size(), far + 4);
  }
  TFileStream32 file(name, fmOpenRead | fmShareDenyWrite);
  ASSERT_GE(file.Handle(), 0);
  EXPECT_EQ(file.Size(), far + 4);
  EXPECT_EQ(file.Seek(-4, soEnd), far);
  char tail[4];
  file.ReadBuffer(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "tail");
  EXPECT_EQ(file.Seek(-(far + 4), soCurrent), 0);
}

// Small and large reads at positions reached every way, across the edges of
// the read-ahead buffer, against the file's bytes.
TEST_F(StreamTest, ReadsAndSeeksAgreeWithTheFileAcrossTheReadAhead) {
  const std::string data = SampleData(900000);
  const std::string name = dir.file("walk");
  {
    TFileStream32 file(name, fmCreate);
    WriteAll(file, data);
  }
  TFileStream32 file(name, fmOpenRead);
  ASSERT_GE(file.Handle(), 0);
  const int64_t size = static_cast<int64_t>(data.size());
  uint32_t random = 7;
  auto next = [&random](uint32_t limit) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % limit;
  };
  constexpr int32_t kSizes[] = {1, 4, 46, 4095, 4096, 4097, 20000, 32767, 32768, 131072, 200000};
  std::vector<char> buffer(200000);
  for (int step = 0; step < 3000; ++step) {
    int64_t at = file.Position();
    switch (next(4)) {
      case 0: at = file.Seek(next(static_cast<uint32_t>(size)), soBeginning); break;
      case 1: at = file.Seek(-static_cast<int64_t>(next(static_cast<uint32_t>(std::min<int64_t>(at, 10000)) + 1)), soCurrent); break;
      case 2: at = file.Seek(-static_cast<int64_t>(next(300000)) - 1, soEnd); break;
      default: break;  // read on where the last read ended
    }
    ASSERT_EQ(at, file.Position());
    const int32_t count = kSizes[next(std::size(kSizes))];
    const int32_t got = file.Read(buffer.data(), count);
    const int64_t expected = std::clamp<int64_t>(size - at, 0, count);
    ASSERT_EQ(got, expected) << "step " << step << " at " << at << " count " << count;
    ASSERT_EQ(std::string(buffer.data(), static_cast<size_t>(got)), data.substr(static_cast<size_t>(at), static_cast<size_t>(got)))
        << "step " << step << " at " << at << " count " << count;
    ASSERT_EQ(file.Position(), at + got);
  }
  EXPECT_EQ(file.Seek(-1, soBeginning), -1);
}

// Writes land where the stream stands, and reads after them see them, also
// when the bytes were read ahead before.
TEST_F(StreamTest, WritesBetweenReadsAreReadBack) {
  const std::string data = SampleData(50000);
  const std::string name = dir.file("rw");
  {
    TFileStream32 file(name, fmCreate);
    WriteAll(file, data);
  }
  TFileStream32 file(name, fmOpenReadWrite);
  char head[10];
  file.ReadBuffer(head, 10);  // reads ahead past 1000
  file.SetPosition(1000);
  WriteAll(file, "CHANGED");
  EXPECT_EQ(file.Position(), 1007);
  file.SetPosition(995);
  char around[17];
  file.ReadBuffer(around, 17);
  EXPECT_EQ(std::string(around, 17), data.substr(995, 5) + "CHANGED" + data.substr(1007, 5));
  file.SetSize(2000);
  EXPECT_EQ(file.Size(), 2000);
  file.SetPosition(1990);
  EXPECT_EQ(ReadAll(file), data.substr(1990, 10));
}

// A handle given to the stream is read from where its file offset stands.
TEST_F(StreamTest, HandleStreamStartsAtTheHandlesOffset) {
  const std::string name = dir.file("offset");
  {
    TFileStream32 file(name, fmCreate);
    WriteAll(file, "0123456789abcdef");
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 10, SEEK_SET), 10);
  {
    THandleStream32 stream(fd);
    EXPECT_EQ(stream.Position(), 10);
    EXPECT_EQ(ReadAll(stream), "abcdef");
    EXPECT_EQ(stream.Size(), 16);
    EXPECT_EQ(stream.Position(), 16);
  }
  ::close(fd);
}

TEST_F(StreamTest, FailedOpensLeaveANegativeHandle) {
  TFileStream32 missing(dir.file("missing"), fmOpenRead);
  EXPECT_LT(missing.Handle(), 0);
  EXPECT_EQ(missing.LastError(), ENOENT);
  TFileStream32 folder(dir.path(), fmOpenRead);
  EXPECT_LT(folder.Handle(), 0);
  EXPECT_EQ(folder.LastError(), EISDIR);
}

// Opened for reading, only a plain file is taken: a FIFO is refused at once
// instead of waiting for a writer, and a device is refused as well.
TEST_F(StreamTest, OpensForReadingRefuseFifosAndDevicesWithoutWaiting) {
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(TestKit::SucceedsWithinSeconds(TestKit::kChildSeconds, [&] {
    TFileStream32 stream(fifo, fmOpenRead | fmShareDenyWrite);
    return stream.Handle() < 0 && stream.LastError() == ENXIO;
  }));
  TFileStream32 device("/dev/null", fmOpenRead | fmShareDenyNone);
  EXPECT_LT(device.Handle(), 0);
  EXPECT_EQ(device.LastError(), ENXIO);
}

TEST_F(StreamTest, LongNamesNeedNothingSpecial) {
  const std::string longName = dir.file(std::string(250, 'n') + "/" + std::string(255, 'm'));
  ASSERT_TRUE(ForceDirs(ExtractDir(longName)));
  { TFileStream32 file(longName, fmCreate); WriteAll(file, "x"); }
  TFileStream32 file(longName, fmOpenRead);
  EXPECT_GE(file.Handle(), 0);
  EXPECT_EQ(file.Size(), 1);
}

TEST_F(StreamTest, WritingToAFullDiskSaysSo) {
  TFileStream32 full("/dev/full", fmOpenWrite);
  ASSERT_GE(full.Handle(), 0) << "no /dev/full on this machine";
  EXPECT_EQ(full.Write("abc", 3), 0);
  EXPECT_EQ(full.LastError(), ENOSPC);
  try {
    full.WriteBuffer("abc", 3);
    ADD_FAILURE() << "no error";
  } catch (const EWriteError& error) {
    EXPECT_TRUE(Platform::IsDiskFull(error.Errno()));
  }

  // A deflate stream onto a full disk fails on its first full block or at Finish.
  const std::string data = SampleData(300000);
  TCompressStream deflate(full, dtDeflateS);
  try {
    WriteAll(deflate, data);
    deflate.Finish();
    ADD_FAILURE() << "no error";
  } catch (const EWriteError& error) {
    EXPECT_EQ(error.Errno(), ENOSPC);
  }
}

TEST_F(StreamTest, ReadNotificationLowersTheCounter) {
  TestKit::WriteFile(dir.file("in"), "0123456789");
  TFileStream32 file(dir.file("in"), fmOpenRead);
  int64_t remaining = 100;
  int calls = 0;
  file.BytesRemaining = &remaining;
  file.OnRead = [&](TStream32&) { ++calls; };
  char buffer[8];
  EXPECT_EQ(file.Read(buffer, 8), 8);
  EXPECT_EQ(file.Read(buffer, 8), 2);
  EXPECT_EQ(file.Read(buffer, 8), 0);  // nothing read: no notification
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(remaining, 84);  // lowered by the requested counts
}

// ---- memory and copies --------------------------------------------------------

TEST_F(StreamTest, MemoryStreamBasics) {
  TMemoryStream32 memory;
  WriteAll(memory, "hello world");
  EXPECT_EQ(memory.Size(), 11);
  EXPECT_EQ(memory.Capacity(), 8192);
  EXPECT_EQ(memory.Seek(-5, soEnd), 6);
  char word[5];
  memory.ReadBuffer(word, 5);
  EXPECT_EQ(std::string(word, 5), "world");
  EXPECT_EQ(memory.Read(word, 5), 0);
  memory.SetSize(5);
  EXPECT_EQ(memory.Position(), 5);  // moved back to the new end
  memory.SetPosition(8);
  WriteAll(memory, "!");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Memory()), 9), "hello\0\0\0!"s);
  EXPECT_THROW(memory.Seek(int64_t{1} << 40, soBeginning), ERangeError);
  memory.LoadFromFile(dir.file("missing"));  // no error, nothing loaded
  EXPECT_EQ(memory.Size(), 9);
  TestKit::WriteFile(dir.file("f"), "from a file");
  memory.LoadFromFile(dir.file("f"));
  EXPECT_EQ(memory.Size(), 11);
}

TEST_F(StreamTest, CopyFromZeroCopiesTheWholeSource) {
  TMemoryStream32 source;
  WriteAll(source, "everything from the start");
  source.SetPosition(10);
  TMemoryStream32 target;
  EXPECT_EQ(target.CopyFrom(source, 0), 25);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Memory()), 25),
            "everything from the start");
  source.SetPosition(11);
  EXPECT_EQ(target.CopyFrom(source, 4), 4);
  EXPECT_THROW(target.CopyFrom(source, 100), EReadError);  // a short source
}

TEST_F(StreamTest, CopyFromStopsWhenCancelled) {
  TMemoryStream32 source;
  WriteAll(source, SampleData(400000));
  TMemoryStream32 target;
  bool cancel = true;
  target.CancelFlag = &cancel;
  EXPECT_EQ(target.CopyFrom(source, 0), 0);

  // Cancelled from the message pump after the first block.
  cancel = false;
  int pumps = 0;
  EngineContext().MessagePump = [&] {
    if (++pumps == 2) cancel = true;
  };
  EXPECT_EQ(target.CopyFrom(source, 0), 131072);
}

// How the kernel-side copy behaves: the system's call (Error and Budget 0)
// or a stand-in.
struct KernelCopyCase {
  const char* What;
  int Error;        // the stand-in fails with this errno after its budget
  int64_t Budget;   // bytes the stand-in copies before it fails or stops
  bool AskedAgain;  // a later copy into the same file asks the kernel again
};

// File to file, part of a source from the middle into the middle of a
// target: the same bytes arrive whether the kernel copies them, refuses at
// once, stops after a part (the read and write loop copies the rest) or
// fails with an error of the disk; positions, the files' own offsets and
// the read notifications come out as through reads and writes.
TEST_F(StreamTest, FileToFileCopiesGoThroughTheKernelOrTheReadAndWriteLoopAlike) {
  const std::string data = SampleData(3u << 20);
  TestKit::WriteFile(dir.file("source"), data);
  const KernelCopyCase cases[] = {
      {"system call", 0, 0, true},
      {"other file system", EXDEV, 0, false},
      {"no such call", ENOSYS, 0, false},
      {"unsupported files", EINVAL, 0, false},
      {"stops short", 0, 100000, true},
      {"disk error midway", EIO, 1000000, true},
  };
  for (const KernelCopyCase& c : cases) {
    SCOPED_TRACE(c.What);
    ResetEngineContext();
    int calls = 0;
    if (c.Budget > 0 || c.Error != 0) EngineContext().CopyFileRange = EngineTest::KernelCopyStandIn(c.Error, c.Budget, &calls);
    TFileStream32 source(dir.file("source"), fmOpenRead);
    TFileStream32 target(dir.file("target"), fmCreate);
    WriteAll(target, "head:");
    int64_t remaining = int64_t{10} << 20;
    int notifications = 0;
    source.BytesRemaining = &remaining;
    source.OnRead = [&](TStream32&) { ++notifications; };
    // A read first, so that the source's read-ahead holds bytes around the copy's start.
    char first[10];
    source.ReadBuffer(first, 10);
    EXPECT_EQ(target.CopyFrom(source, 2500000), 2500000);
    EXPECT_EQ(source.Position(), 2500010);
    EXPECT_EQ(target.Position(), 2500005);
    char next[6];
    source.ReadBuffer(next, 6);
    EXPECT_EQ(std::string(next, 6), data.substr(2500010, 6));
    WriteAll(target, ":tail");
    EXPECT_EQ(target.CopyFrom(source, 4), 4);
    target.CloseHandle();
    EXPECT_EQ(TestKit::ReadFile(dir.file("target")), "head:" + data.substr(10, 2500000) + ":tail" + data.substr(2500016, 4));
    EXPECT_GE(notifications, 3);
    // Every byte asked for is counted off once, by whichever path copied it.
    EXPECT_EQ(remaining, (int64_t{10} << 20) - 10 - 2500000 - 6 - 4);
    if (!c.AskedAgain) { EXPECT_EQ(calls, 1); }
    if (c.Budget > 0) { EXPECT_GE(calls, 2); }
    std::filesystem::remove(dir.file("target"));
  }
}

// Reading through moves the position over bytes without handing them out,
// counts them off like a read and stops at the end of the file; what the
// read-ahead held before stays right for the reads after.
TEST_F(StreamTest, ReadingThroughMovesOverTheBytesAndCountsThemOff) {
  const std::string data = SampleData((9u << 20) + 333);
  TestKit::WriteFile(dir.file("source"), data);
  TFileStream32 source(dir.file("source"), fmOpenRead);
  int64_t remaining = int64_t{20} << 20;
  int notifications = 0;
  source.BytesRemaining = &remaining;
  source.OnRead = [&](TStream32&) { ++notifications; };
  char head[10];
  source.ReadBuffer(head, 10);
  EXPECT_EQ(source.ReadThrough(100), 100);
  char next[6];
  source.ReadBuffer(next, 6);
  EXPECT_EQ(std::string(next, 6), data.substr(110, 6));
  // More than one kernel call's worth, then past the end.
  EXPECT_EQ(source.ReadThrough(int64_t{9} << 20), int64_t{9} << 20);
  EXPECT_EQ(source.Position(), 116 + (int64_t{9} << 20));
  source.ReadBuffer(next, 6);
  EXPECT_EQ(std::string(next, 6), data.substr(116 + (9u << 20), 6));
  EXPECT_EQ(source.ReadThrough(1000), 333 - 116 - 6);
  EXPECT_EQ(source.ReadThrough(1000), 0);
  EXPECT_EQ(source.Position(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(notifications, 6);
  EXPECT_EQ(remaining, (int64_t{20} << 20) - static_cast<int64_t>(data.size()));
}

std::optional<TCachedPages> CachedPagesIn(const std::string& path, int64_t offset, int64_t length) {
  TFileStream32 file(path, fmOpenRead);
  return CachedPagesOf(file.Handle(), offset, length);
}

std::optional<uint64_t> DirtyPagesIn(const std::string& path, int64_t offset, int64_t length) {
  const std::optional<TCachedPages> pages = CachedPagesIn(path, offset, length);
  if (!pages) return std::nullopt;
  return pages->Dirty;
}

// A new archive's bytes, written or copied in, start for the disk while the
// writing goes on, a large piece of whole pages at a time behind the
// furthest byte written (the pages still being filled wait), so that making
// it durable before it replaces the old archive has little left to do.
TEST_F(StreamTest, WriteBackOfANewArchiveStartsInWholePiecesBehindTheWriting) {
  const int64_t piece = THandleStream32::kWriteBackPiece;
  const std::string chunk = SampleData(1 << 16);
  const std::string copied = SampleData(static_cast<size_t>(piece * 3 / 4));
  TestKit::WriteFile(dir.file("source"), copied);
  auto writeLikeARewrite = [&](const std::string& name, bool writeBack) {
    TFileStream32 source(dir.file("source"), fmOpenRead);
    TFileStream32 target(dir.file(name), fmCreate);
    if (writeBack) target.WriteBackAsWritten();
    for (int64_t written = 0; written < 2 * piece; written += static_cast<int64_t>(chunk.size())) WriteAll(target, chunk);
    EXPECT_EQ(target.CopyFrom(source, static_cast<int64_t>(copied.size())), static_cast<int64_t>(copied.size()));
    WriteAll(target, "the end");
  };
  // Where the kernel cannot tell dirty pages or start their write-back
  // (older kernels, file systems in memory), nothing shows.
  writeLikeARewrite("plain", false);
  const std::optional<uint64_t> before = DirtyPagesIn(dir.file("plain"), 0, piece);
  if (!before || *before == 0) GTEST_SKIP() << "the kernel tells no dirty pages of this file system";
  ::sync_file_range(TFileStream32(dir.file("plain"), fmOpenRead).Handle(), 0, piece, SYNC_FILE_RANGE_WRITE);
  if (DirtyPagesIn(dir.file("plain"), 0, piece) != 0u) GTEST_SKIP() << "this file system starts no write-back of a range";

  writeLikeARewrite("archive", true);
  EXPECT_EQ(DirtyPagesIn(dir.file("archive"), 0, 2 * piece), 0u);
  const std::optional<uint64_t> tail = DirtyPagesIn(dir.file("archive"), 2 * piece, piece);
  // Unless the system wrote everything back meanwhile (the plain file's
  // later pages are still dirty), the tail waits for the next piece, the
  // kernel's copy into it as well.
  if (DirtyPagesIn(dir.file("plain"), piece, piece) != 0u) {
    EXPECT_GE(tail.value_or(0), copied.size() / static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)));
  }
  EXPECT_EQ(TestKit::ReadFile(dir.file("archive")), TestKit::ReadFile(dir.file("plain")));
}

// Copying out of a file that is about to go (an old archive being
// replaced) lets go of the copied pages a piece at a time, but only of
// pages already on the disk: letting go of dirty ones would write them.
TEST_F(StreamTest, CopiesOutOfAFileAboutToGoLetGoOfItsPagesThatAreOnTheDisk) {
  const int64_t piece = THandleStream32::kWriteBackPiece;
  const std::string data = SampleData(static_cast<size_t>(3 * piece));
  auto copyOut = [&](const std::string& name) {
    TFileStream32 source(dir.file(name), fmOpenRead);
    source.LetGoOfCopiedPages();
    TFileStream32 target(dir.file(name + ".copy"), fmCreate);
    EXPECT_EQ(target.CopyFrom(source, 2 * piece + 100), 2 * piece + 100);
  };
  TestKit::WriteFile(dir.file("synced"), data);
  {
    TFileStream32 synced(dir.file("synced"), fmOpenRead);
    ASSERT_EQ(::fsync(synced.Handle()), 0);
  }
  const std::optional<TCachedPages> before = CachedPagesIn(dir.file("synced"), 0, 3 * piece);
  if (!before || before->Cached == 0) GTEST_SKIP() << "the kernel tells nothing of this file system's cached pages";
  copyOut("synced");
  const std::optional<TCachedPages> after = CachedPagesIn(dir.file("synced"), 0, 2 * piece);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Cached, 0u);
  // What was not copied stays.
  const auto pageSize = static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(CachedPagesIn(dir.file("synced"), 2 * piece + pageSize, piece - pageSize)->Cached,
            static_cast<uint64_t>((piece - pageSize) / pageSize));
  EXPECT_EQ(TestKit::ReadFile(dir.file("synced.copy")), data.substr(0, static_cast<size_t>(2 * piece + 100)));

  // A file not yet on the disk, beside one that is not copied: unless the
  // system wrote that one back meanwhile, the copied one is as dirty after.
  TestKit::WriteFile(dir.file("unsynced"), data);
  TestKit::WriteFile(dir.file("beside"), data);
  const uint64_t dirty = CachedPagesIn(dir.file("unsynced"), 0, 2 * piece)->Dirty;
  const uint64_t dirtyBeside = CachedPagesIn(dir.file("beside"), 0, 2 * piece)->Dirty;
  copyOut("unsynced");
  const uint64_t dirtyAfter = CachedPagesIn(dir.file("unsynced"), 0, 2 * piece)->Dirty;
  if (dirty == 0 || CachedPagesIn(dir.file("beside"), 0, 2 * piece)->Dirty < dirtyBeside)
    GTEST_SKIP() << "the system wrote the files back meanwhile";
  EXPECT_EQ(dirtyAfter, dirty);
}

TEST_F(StreamTest, CommentStream) {
  TMemoryStream32 archive;
  WriteAll(archive, "....the comment");
  archive.SetPosition(4);
  TMainCommentStream comment;
  EXPECT_EQ(comment.LoadFrom("a.zip", archive, 11), 11);
  EXPECT_EQ(comment.CommentPos, 4);
  EXPECT_FALSE(comment.Modified);
  std::string text;
  EXPECT_EQ(comment.ReadComment(text), 11);
  EXPECT_EQ(text, "the comment");
  comment.SetPosition(5);
  char start[3];
  EXPECT_EQ(comment.Read(start, 3), 3);  // always from the start
  EXPECT_EQ(std::string(start, 3), "the");
  WriteAll(comment, "!");
  EXPECT_TRUE(comment.Modified);
  // An empty comment copies nothing, not the whole archive.
  archive.SetPosition(archive.Size());
  EXPECT_EQ(comment.LoadFrom("a.zip", archive, 0), 0);
  EXPECT_EQ(comment.Size(), 0);
}

// ---- deflate and inflate ----------------------------------------------------------

TEST_F(StreamTest, DeflateMatchesPythonAtEveryLevel) {
  MOFRA_REQUIRE_TOOL("python3");
  const std::string data = SampleData(200000);
  for (TDeflateType level : {dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX}) {
    const std::string name = dir.file("level" + std::to_string(level));
    {
      TFileStream32 file(name, fmCreate);
      TCompressStream deflate(file, level);
      WriteAll(deflate, data.substr(0, 1000));
      WriteAll(deflate, data.substr(1000));
      deflate.Finish();
      EXPECT_EQ(deflate.Seek(0, soCurrent), static_cast<int64_t>(data.size()));
      EXPECT_EQ(deflate.ZExt.Crc ^ 0xFFFFFFFFu, Crc32Of(data));
    }
    EXPECT_EQ(PythonInflate(name), data) << "level " << level;
    const size_t packedSize = TestKit::ReadFile(name).size();
    if (level == dtDeflateS) {
      EXPECT_GT(packedSize, data.size());
    } else {
      EXPECT_LT(packedSize, data.size());
    }
  }
}

TEST_F(StreamTest, DeflateFreedWithoutFinishStillEnds) {
  MOFRA_REQUIRE_TOOL("python3");
  const std::string data = SampleData(70000);
  {
    TFileStream32 file(dir.file("unfinished"), fmCreate);
    TCompressStream deflate(file, dtDeflateN);
    WriteAll(deflate, data);
  }
  EXPECT_EQ(PythonInflate(dir.file("unfinished")), data);
}

TEST_F(StreamTest, DeflateRefusesOtherSeeks) {
  TMemoryStream32 target;
  TCompressStream deflate(target, dtDeflateN);
  EXPECT_EQ(deflate.Read(nullptr, 1), -1);
  EXPECT_EQ(deflate.Seek(0, soBeginning), -1);
  EXPECT_THROW(deflate.Seek(int64_t{1} << 33, soCurrent), ERangeError);
}

TEST_F(StreamTest, InflatesPythonDeflateAndGivesBackUnusedInput) {
  MOFRA_REQUIRE_TOOL("python3");
  const std::string data = SampleData(300000);
  TestKit::WriteFile(dir.file("plain"), data);
  ASSERT_TRUE(PythonDeflate(dir.file("plain"), dir.file("packed"), 6));
  const std::string packed = TestKit::ReadFile(dir.file("packed"));
  TestKit::WriteFile(dir.file("packed"), "HEAD" + packed + "TRAILER");

  TFileStream32 source(dir.file("packed"), fmOpenRead);
  source.SetPosition(4);
  {
    TDecompressStream inflate(source, -15);
    EXPECT_EQ(ReadAll(inflate), data);
    EXPECT_TRUE(inflate.EndOfStream());
    EXPECT_EQ(inflate.TotalOut(), static_cast<int64_t>(data.size()));
  }
  // The source stands right after the deflate data.
  EXPECT_EQ(source.Position(), 4 + static_cast<int64_t>(packed.size()));
  char trailer[7];
  source.ReadBuffer(trailer, 7);
  EXPECT_EQ(std::string(trailer, 7), "TRAILER");
}

TEST_F(StreamTest, InflateSeeks) {
  const std::string data = SampleData(50000);
  TMemoryStream32 packed;
  {
    TCompressStream deflate(packed, dtDeflateN);
    WriteAll(deflate, data);
  }
  packed.SetPosition(0);
  TDecompressStream inflate(packed, -15);
  char piece[10];
  EXPECT_EQ(inflate.Seek(1000, soCurrent), 1000);  // forward: decode and discard
  inflate.ReadBuffer(piece, 10);
  EXPECT_EQ(std::string(piece, 10), data.substr(1000, 10));
  EXPECT_EQ(inflate.Seek(30000, soBeginning), 30000);
  inflate.ReadBuffer(piece, 10);
  EXPECT_EQ(std::string(piece, 10), data.substr(30000, 10));
  EXPECT_EQ(inflate.Seek(5, soBeginning), 30010);  // backwards: nothing changes
  EXPECT_EQ(inflate.Seek(0, soBeginning), 0);  // restarts from the start of the data
  inflate.ReadBuffer(piece, 10);
  EXPECT_EQ(std::string(piece, 10), data.substr(0, 10));
  EXPECT_EQ(inflate.Write("x", 1), -1);
  EXPECT_THROW(inflate.Seek(-(int64_t{1} << 33), soCurrent), ERangeError);
}

TEST_F(StreamTest, DamagedDeflateDataGivesANegativeAnswer) {
  const std::string data = SampleData(100000);
  TMemoryStream32 packed;
  {
    TCompressStream deflate(packed, dtDeflateN);
    WriteAll(deflate, data);
  }
  std::string bytes(reinterpret_cast<const char*>(packed.Memory()), packed.Size());

  // Truncated: the data ends inside the stream.
  TMemoryStream32 truncated;
  WriteAll(truncated, bytes.substr(0, bytes.size() / 2));
  truncated.SetPosition(0);
  TDecompressStream shortInflate(truncated, -15);
  std::vector<char> out(data.size());
  int32_t got = 0;
  int32_t result = 0;
  for (int i = 0; i < 10 && (result = shortInflate.Read(out.data() + got, 1000)) > 0; ++i) got += result;
  while ((result = shortInflate.Read(out.data(), 65536)) > 0) {
  }
  EXPECT_LT(result, 0);
  EXPECT_FALSE(shortInflate.EndOfStream());

  // Garbage: a block type that does not exist.
  TMemoryStream32 garbage;
  WriteAll(garbage, "\xFF\xFF\xFF\xFF garbage"s);
  garbage.SetPosition(0);
  TDecompressStream badInflate(garbage, -15);
  EXPECT_EQ(badInflate.Read(out.data(), 100), Z_DATA_ERROR);
}

TEST_F(StreamTest, EncryptedDeflateRoundTrip) {
  const std::string data = SampleData(150000);
  const uint32_t crc = Crc32Of(data);
  TMemoryStream32 archive;
  {
    const TEncryptionHeader header = MakeEncryptionHeader("secret", crc);
    archive.WriteBuffer(header.data(), static_cast<int32_t>(header.size()));
    TCompressStream deflate(archive, dtDeflateN);
    deflate.ZExt.Encryption = emZip_V2;
    WriteAll(deflate, data);
  }
  ResetKeys(TKeySetKind::Data);
  archive.SetPosition(0);
  TEncryptionHeader header;
  archive.ReadBuffer(header.data(), static_cast<int32_t>(header.size()));
  ASSERT_TRUE(CheckEncryptionHeader(header.data(), "secret", 0, crc, 0));
  TDecompressStream inflate(archive, -15, emZip_V2);
  EXPECT_EQ(ReadAll(inflate), data);

  // Without decryption the same bytes do not give the data back. The
  // ciphertext is random, so it may decode to a few bytes (or even end as a
  // short stream) before the decoder finds it damaged.
  archive.SetPosition(12);
  TDecompressStream raw(archive, -15);
  std::vector<char> out(1000);
  std::string decoded;
  int32_t got = 0;
  while ((got = raw.Read(out.data(), 1000)) > 0) decoded.append(out.data(), static_cast<size_t>(got));
  EXPECT_NE(decoded, data);
}

// ---- stored data and CRC sinks ---------------------------------------------------

TEST_F(StreamTest, CrcOfKnownValues) {
  const std::string check = "123456789";
  struct Case {
    uint8_t width;
    uint32_t expected;  // after the final step
  } const cases[] = {{32, 0xCBF43926u}, {16, 0xBB3Du}};
  for (const auto& c : cases) {
    TMemoryStream32 source;
    WriteAll(source, check);
    TCalcStreamCRC sink(source, nullptr, nullptr, TStreamInfo{}, c.width, 0);
    const uint32_t value = c.width == 32 ? sink.ZExt.Crc ^ 0xFFFFFFFFu : sink.ZExt.Crc;
    EXPECT_EQ(value, c.expected) << int(c.width);
    EXPECT_EQ(sink.Read(nullptr, 1), -1);
  }
}

TEST_F(StreamTest, StoreStreamKeepsCrcCounterAndProgress) {
  const std::string data = SampleData(250000);
  TMemoryStream32 source;
  WriteAll(source, data);
  source.SetPosition(1234);
  TMemoryStream32 target;
  int64_t remaining = static_cast<int64_t>(data.size());
  TStreamInfo info;
  info.BytesRemaining = &remaining;
  TStoreStream store(target, info, 32);
  int progress = 0;
  store.ProgressProc = [&](TStream32& sender) {
    EXPECT_EQ(&sender, &source);  // progress names the stream being stored
    ++progress;
  };
  EXPECT_EQ(store.StoreFrom(source, 0), static_cast<int64_t>(data.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Memory()), target.Size()), data);
  EXPECT_EQ(store.ZExt.Crc ^ 0xFFFFFFFFu, Crc32Of(data));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(progress, 3);  // 100 KB pieces
  EXPECT_EQ(store.Seek(0, soCurrent), static_cast<int64_t>(data.size()));
  EXPECT_EQ(store.Seek(5, soBeginning), -1);
}

TEST_F(StreamTest, EncryptedStoreKeepsTheSharedCrcAndDecrypts) {
  const std::string data = SampleData(80000);
  EngineContext().Crc.Crc32 = 0x01020304u;
  ApplyPassword("pw");
  TMemoryStream32 target;
  TStreamInfo info;
  info.EncryptionMethod = emZip_V2;
  {
    TStoreStream store(target, info, 32);
    EXPECT_EQ(store.ZExt.Crc, 0x01020304u);
    WriteAll(store, data);
    EXPECT_EQ(store.ZExt.Crc, 0x01020304u);
  }
  std::string stored(reinterpret_cast<const char*>(target.Memory()), target.Size());
  ASSERT_EQ(stored.size(), data.size());
  EXPECT_NE(stored, data);
  ApplyPassword("pw");
  DecipherBuffer(TKeySetKind::Data, reinterpret_cast<uint8_t*>(stored.data()), stored.size());
  EXPECT_EQ(stored, data);
}

TEST_F(StreamTest, StoredSourceDoesNotKeepTheStoreProgressProcedure) {
  const std::string data = SampleData(5000);
  TMemoryStream32 source;
  WriteAll(source, data);
  bool storeGone = false;
  int staleCalls = 0, ownCalls = 0;
  {
    TMemoryStream32 target;
    TStoreStream store(target, TStreamInfo{}, 32);
    store.ProgressProc = [&](TStream32&) { staleCalls += storeGone ? 1 : 0; };
    store.StoreFrom(source, 0);
  }
  storeGone = true;
  // Later work on the source reports to the source's own procedure only.
  source.ProgressProc = [&](TStream32&) { ++ownCalls; };
  TStreamInfo info;
  TCalcStreamCRC sink(source, source.ProgressProc, nullptr, info, 32, 0);
  EXPECT_EQ(sink.ZExt.Crc ^ 0xFFFFFFFFu, Crc32Of(data));
  EXPECT_EQ(staleCalls, 0);
  EXPECT_GT(ownCalls, 0);
}

TEST_F(StreamTest, ScopedProgressIsRestoredWhenTheCopyFails) {
  TMemoryStream32 source;
  WriteAll(source, "short");
  int ownCalls = 0;
  source.ProgressProc = [&](TStream32&) { ++ownCalls; };
  TMemoryStream32 target;
  TStoreStream store(target, TStreamInfo{}, 32);
  store.ProgressProc = [](TStream32&) {};
  EXPECT_THROW(store.StoreFrom(source, 100), EReadError);  // more than the source has
  TStream32::DoProgress(source);
  EXPECT_EQ(ownCalls, 1);
}

TEST_F(StreamTest, RestartOfAnEncryptedInflateRestoresItsKeys) {
  const std::string data = SampleData(200000);
  const uint32_t crc = Crc32Of(data);
  TMemoryStream32 archive;
  {
    const TEncryptionHeader header = MakeEncryptionHeader("secret", crc);
    archive.WriteBuffer(header.data(), static_cast<int32_t>(header.size()));
    TCompressStream deflate(archive, dtDeflateN);
    deflate.ZExt.Encryption = emZip_V2;
    WriteAll(deflate, data);
    deflate.Finish();
  }
  archive.SetPosition(0);
  TEncryptionHeader header;
  archive.ReadBuffer(header.data(), static_cast<int32_t>(header.size()));
  ASSERT_TRUE(CheckEncryptionHeader(header.data(), "secret", 0, crc, 0));
  TDecompressStream inflate(archive, -15, emZip_V2);
  std::vector<char> part(70000);
  ASSERT_EQ(inflate.Read(part.data(), static_cast<int32_t>(part.size())), 70000);
  EXPECT_EQ(inflate.Seek(0, soBeginning), 0);
  EXPECT_EQ(ReadAll(inflate), data);
}

// A target that takes `room` bytes and then fails like a full disk.
class FullTarget : public TMemoryStream32 {
 public:
  explicit FullTarget(int32_t room) : room_(room) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const int32_t taken = std::min(count, room_ - static_cast<int32_t>(Size()));
    if (taken < count) errno = ENOSPC;
    return taken > 0 ? TMemoryStream32::Write(buffer, taken) : 0;
  }

 private:
  int32_t room_;
};

TEST_F(StreamTest, DeflateFinishShowsAFullDiskAndTheDestructorNeverHidesOne) {
  const std::string data = SampleData(20000);  // fits the first deflate block: written by Finish
  std::vector<std::string> unseen;
  EngineContext().UnseenError = [&](const std::string& message) { unseen.push_back(message); };
  {
    FullTarget target(100);
    TCompressStream deflate(target, dtDeflateN);
    WriteAll(deflate, data);
    try {
      deflate.Finish();
      ADD_FAILURE() << "Finish answered success on a full disk";
    } catch (const EWriteError& error) {
      EXPECT_TRUE(Platform::IsDiskFull(error.Errno()));
    }
  }
  EXPECT_TRUE(unseen.empty());  // the writer saw it: nothing more to report
  {
    FullTarget target(100);
    TCompressStream deflate(target, dtDeflateN);
    WriteAll(deflate, data);
  }
  EXPECT_EQ(unseen.size(), 1u);
}

TEST_F(StreamTest, StartingZlibAgainKeepsOneState) {
  // Run under the sanitizer build, a second start that leaked the first
  // state shows as a leak.
  const std::string data = SampleData(30000);
  TMemoryStream32 packed;
  {
    TCompressStream deflate(packed, dtDeflateX);
    deflate.InitDeflate(1, Z_DEFAULT_STRATEGY);
    WriteAll(deflate, data);
    deflate.Finish();
  }
  packed.SetPosition(0);
  TDecompressStream inflate(packed, -15);
  inflate.InflateInit(-15);
  EXPECT_EQ(ReadAll(inflate), data);
}

TEST_F(StreamTest, ShortReadAtTheEndIsNotTakenForAnOldError) {
  TMemoryStream32 source;
  WriteAll(source, "abc");
  source.SetPosition(0);
  char buffer[10];
  errno = ENOSPC;  // left by some earlier call
  try {
    source.ReadBuffer(buffer, 10);
    ADD_FAILURE() << "a short read must raise";
  } catch (const EReadError& error) {
    EXPECT_EQ(error.Errno(), 0);
  }
  FullTarget target(0);
  errno = 0;
  try {
    target.WriteBuffer("x", 1);
    ADD_FAILURE() << "a short write must raise";
  } catch (const EWriteError& error) {
    EXPECT_EQ(error.Errno(), ENOSPC);
  }
}

TEST_F(StreamTest, WorkBufferIsMadeOnlyWhenUsed) {
  TMemoryStream32 source, target;
  WriteAll(source, SampleData(1000));
  TCalcStreamCRC sink(source, nullptr, nullptr, TStreamInfo{}, 32, 0);
  EXPECT_FALSE(sink.HasBuffer());
  TStoreStream store(target, TStreamInfo{}, 32);
  store.StoreFrom(source, 0);
  EXPECT_FALSE(store.HasBuffer());
  source.SetPosition(0);
  TDecompressStream inflate(source, -15);
  EXPECT_FALSE(inflate.HasBuffer());
}

// ---- temporary archives ---------------------------------------------------------

class RecordingOwner : public TTempArchiveOwner {
 public:
  bool* TempCancelFlag() override { return &cancel; }
  int64_t* TempBytesRemaining() override { return &remaining; }
  void ReplaceArchiveByTemp(TTempFileStream& stream) override {
    ++replaced;
    replacedWhileOpen = stream.Handle() >= 0;
    replacedTemp = stream.TempFileName();
    replacedTarget = stream.TargetName;
  }
  void MoveTempArchive(TStream32&, const std::string& archiveName, const std::string& tempFileName) override {
    if (diskFull) throw EWriteError("write error", ENOSPC);
    moved = ::rename(tempFileName.c_str(), archiveName.c_str()) == 0;
  }
  void DoTmpFileMoveBegin(TStream32&, const std::string&, const std::string&, bool& c) override {
    ++begins;
    c = cancelAtBegin;
  }
  void DoTmpFileMoveEnd(TStream32&) override { ++ends; }
  void DoTmpFileProgress(TStream32&) override { ++progress; }
  void ReportTempError(int32_t code) override { errors.push_back(code); }

  bool cancel = false;
  bool cancelAtBegin = false;
  bool diskFull = false;
  int64_t remaining = 0;
  int replaced = 0, begins = 0, ends = 0, progress = 0;
  bool replacedWhileOpen = false, moved = false;
  std::string replacedTemp, replacedTarget;
  std::vector<int32_t> errors;
};

TEST_F(StreamTest, TempFileStreamHandsItselfToItsOwnerOnce) {
  RecordingOwner owner;
  std::string tempName;
  {
    TTempFileStream temp(&owner, fmCreate, dir.file("target.zip"), dir.path());
    ASSERT_GE(temp.Handle(), 0);
    EXPECT_TRUE(temp.IsTemp);
    tempName = temp.TempFileName();
    EXPECT_EQ(ExtractPath(tempName), AppendSlash(dir.path()));
    EXPECT_EQ(ExtractName(tempName).rfind("MF", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(tempName.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // made by mkstemp
    EXPECT_EQ(temp.CancelFlag, &owner.cancel);
    WriteAll(temp, "archive bytes");
    temp.Release();
    temp.Release();
  }
  EXPECT_EQ(owner.replaced, 1);
  EXPECT_TRUE(owner.replacedWhileOpen);
  EXPECT_EQ(owner.replacedTemp, tempName);
  EXPECT_EQ(owner.replacedTarget, dir.file("target.zip"));
  ::unlink(tempName.c_str());
}

TEST_F(StreamTest, TempFileStreamOpenedOnAnExistingFile) {
  RecordingOwner owner;
  owner.remaining = 10;
  TestKit::WriteFile(dir.file("old.zip"), "0123456789ABCDEF");
  {
    TTempFileStream temp(&owner, fmOpenRead, dir.file("old.zip"), "");
    EXPECT_FALSE(temp.IsTemp);
    char buffer[8];
    EXPECT_EQ(temp.Read(buffer, 8), 8);
    EXPECT_EQ(temp.Read(buffer, 8), 8);
    EXPECT_EQ(temp.Read(buffer, 8), 0);
    EXPECT_EQ(owner.remaining, -6);  // lowered only while above 0
    EXPECT_EQ(owner.progress, 2);
  }
  EXPECT_EQ(owner.replaced, 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("old.zip")), "0123456789ABCDEF");
}

TEST_F(StreamTest, TempFileCopyEndsAtAnEmptyRead) {
  TMemoryStream32 source;
  WriteAll(source, "short");
  TTempFileStream temp(nullptr, fmCreate, dir.file("t.zip"), dir.path());
  source.SetPosition(0);
  EXPECT_EQ(temp.CopyFrom(source, 100), 5);
  const std::string tempName = temp.TempFileName();
  temp.Release();  // no owner: given up, the temporary file goes
  EXPECT_FALSE(FileExists(tempName));
}

TEST_F(StreamTest, MemoryTempArchiveReachesItsTarget) {
  RecordingOwner owner;
  TestKit::WriteFile(dir.file("mem.zip"), "old");
  {
    TTempMemStream temp(&owner, fmCreate, dir.file("mem.zip"));
    EXPECT_EQ(temp.FileName, "NoName");
    WriteAll(temp, "new archive");
  }
  EXPECT_EQ(owner.begins, 1);
  EXPECT_EQ(owner.ends, 1);
  EXPECT_TRUE(owner.moved);
  EXPECT_EQ(TestKit::ReadFile(dir.file("mem.zip")), "new archive");

  owner.cancelAtBegin = true;
  {
    TTempMemStream temp(&owner, fmCreate, dir.file("mem.zip"));
    WriteAll(temp, "cancelled");
  }
  EXPECT_EQ(owner.ends, 2);
  EXPECT_EQ(TestKit::ReadFile(dir.file("mem.zip")), "new archive");
  // No temporary file is left beside the target.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(StreamTest, MemoryTempArchiveOnAFullDiskReportsIt) {
  RecordingOwner owner;
  owner.diskFull = true;
  TestKit::WriteFile(dir.file("mem.zip"), "old");
  TTempMemStream temp(&owner, fmCreate, dir.file("mem.zip"));
  WriteAll(temp, "new archive");
  EXPECT_THROW(temp.Release(), EWriteError);
  EXPECT_EQ(owner.errors, std::vector<int32_t>{25160});
  EXPECT_EQ(owner.ends, 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("mem.zip")), "old");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // the temporary file is gone
}

// ---- resources and self-extractor archives -----------------------------------------

TEST_F(StreamTest, MissingResourceRaises) {
  try {
    TResourceStream32 missing("NOSUCH", "EXE");
    ADD_FAILURE() << "no error";
  } catch (const EResNotFound& error) {
    EXPECT_STREQ(error.what(), "Resource Not Found");
  }
  static const char kBlob[] = "blob";
  RegisterResource("Thing", "Bin", kBlob, 4);
  TResourceStream32 found("THING", "bin");
  EXPECT_EQ(found.Size(), 4);
  EXPECT_EQ(found.Write("x", 1), 0);
  UnregisterResource("thing", "BIN");
}

// The registrar named for the resources runs once, when the first one is
// looked for, and not before.
TEST_F(StreamTest, ResourceRegistrarRunsOnceAtTheFirstLook) {
  static const char kBlob[] = "later";
  int runs = 0;
  SetResourceRegistrar([&runs] {
    ++runs;
    RegisterResource("Late", "Bin", kBlob, 5);
  });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(TResourceStream32("LATE", "BIN").Size(), 5);
  EXPECT_THROW(TResourceStream32("NOSUCH", "BIN"), EResNotFound);
  EXPECT_EQ(TResourceStream32("late", "bin").Size(), 5);
  EXPECT_EQ(runs, 1);
  UnregisterResource("Late", "Bin");
}

TEST_F(StreamTest, ExeFileStreamHidesItsStub) {
  static const std::string kStub(4000, 'S');
  RegisterResource("ZIPSFX", "EXE", kStub.data(), kStub.size());
  RecordingOwner owner;
  std::string tempName;
  {
    TExeFileStream exe(&owner, fmCreate, dir.file("x.exe"), dir.path());
    tempName = exe.TempFileName();
    EXPECT_EQ(exe.StubSize(), 4000u);
    EXPECT_EQ(exe.Size(), 0);
    EXPECT_EQ(exe.Position(), 0);
    WriteAll(exe, "PK\x03\x04");
    EXPECT_EQ(exe.Position(), 4);
    EXPECT_EQ(exe.Size(), 4);
    EXPECT_EQ(exe.Seek(2, soBeginning), 4002);  // answers the position in the file
    EXPECT_EQ(exe.Position(), 2);
    WriteAll(exe, "\x05\x06 trailing");
    exe.SetSize(4);  // cuts after the stub's part of the file
    EXPECT_EQ(exe.Size(), 4);
  }
  EXPECT_EQ(TestKit::ReadFile(tempName), kStub + "PK\x05\x06");
  ::unlink(tempName.c_str());

  UnregisterResource("ZIPSFX", "EXE");
  EXPECT_THROW(TExeFileStream(&owner, fmCreate, dir.file("y.exe"), dir.path()), EResNotFound);
  EXPECT_EQ(owner.replaced, 1);  // the failed one replaced nothing
  EXPECT_TRUE(IsFolderTreeEmpty(dir.path()));
}

}  // namespace
