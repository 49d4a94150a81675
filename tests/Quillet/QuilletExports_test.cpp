// The three exports: argument and record checks, the end of the stream, and
// the allocation callbacks.
#include "tests/TestKit/TestKit.h"
#include "tests/Quillet/BlockStreamKit.h"
#include "tests/Quillet/QuilletLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace {

using QuilletTest::Library;

// Checks the library's calling contract: which arguments and records are accepted, what each call
// returns once a stream has ended, and how memory is requested and given back. A record goes
// through init, decompress and end in that order, and the tests also break this order on purpose.
// For the memory tests, SpiedRecord routes the callbacks to an AllocationSpy, whose counters show
// when buffers are taken, whether all are released and what happens when one is refused.
bool SameBytes(const QuilletStream& a, const QuilletStream& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(QuilletExports, LibraryExportsTheThreeFunctions) {
  const Library& lib = Library::Get();
  ASSERT_NE(lib.handle, nullptr);
  EXPECT_NE(lib.init, nullptr);
  EXPECT_NE(lib.decompress, nullptr);
  EXPECT_NE(lib.end, nullptr);
}

TEST(QuilletExports, NothingElseIsExported) {
  MOFRA_REQUIRE_TOOL("nm");
  // Whole sets are compared, so an extra exported name fails the test just as a missing one does.
  EXPECT_EQ(TestKit::ExportedNames(QUILLET_LIBRARY_PATH),
            (std::set<std::string>{"QuilletDecompress", "QuilletDecompressEnd", "QuilletDecompressInit"}));
}

TEST(QuilletExports, InitRejectsBadArgumentsAndLeavesTheRecord) {
  const Library& lib = Library::Get();
  EXPECT_EQ(lib.init(nullptr, 0, 0), QUILLET_PARAM_ERROR);
  const struct {
    int verbosity;
    int small;
  } bad[] = {{5, 0}, {-1, 0}, {0, 2}, {0, -1}, {4, 7}};
  for (const auto& args : bad) {
    QuilletStream s{};
    // In an all-zero record a reset of this counter would go unnoticed, so a nonzero value is
    // planted before the comparison.
    s.total_in_lo32 = 77;  // Init would reset it
    const QuilletStream before = s;
    EXPECT_EQ(lib.init(&s, args.verbosity, args.small), QUILLET_PARAM_ERROR);
    EXPECT_TRUE(SameBytes(s, before));
  }
  for (int verbosity = 0; verbosity <= 4; ++verbosity) {
    QuilletStream s{};
    EXPECT_EQ(lib.init(&s, verbosity, verbosity % 2), QUILLET_OK);
    EXPECT_NE(s.state, nullptr);
    EXPECT_NE(s.bzalloc, nullptr);  // the library's own allocator was filled in
    EXPECT_NE(s.bzfree, nullptr);
    EXPECT_EQ(lib.end(&s), QUILLET_OK);
    EXPECT_EQ(s.state, nullptr);
  }
}

TEST(QuilletExports, CallsOnMissingOrForeignRecordsAreRejected) {
  const Library& lib = Library::Get();
  QuilletStream zeroed{};
  EXPECT_EQ(lib.end(nullptr), QUILLET_PARAM_ERROR);
  EXPECT_EQ(lib.decompress(nullptr), QUILLET_PARAM_ERROR);
  EXPECT_EQ(lib.end(&zeroed), QUILLET_PARAM_ERROR);
  EXPECT_EQ(lib.decompress(&zeroed), QUILLET_PARAM_ERROR);

  QuilletStream s{};
  ASSERT_EQ(lib.init(&s, 0, 0), QUILLET_OK);
  // The copy holds the same state pointer but lies at another address, and both calls must reject
  // it. A record therefore has to stay where it was initialised. The original's End still succeeds
  // afterwards, so the rejected End on the copy must not have released the shared state.
  QuilletStream copy = s;  // carries the state of another record
  EXPECT_EQ(lib.decompress(&copy), QUILLET_PARAM_ERROR);
  EXPECT_EQ(lib.end(&copy), QUILLET_PARAM_ERROR);
  EXPECT_EQ(lib.end(&s), QUILLET_OK);
  EXPECT_EQ(lib.end(&s), QUILLET_PARAM_ERROR);

  // The record can be initialised again after End.
  ASSERT_EQ(lib.init(&s, 0, 1), QUILLET_OK);
  EXPECT_EQ(lib.end(&s), QUILLET_OK);
}

TEST(QuilletExports, EndMarkerAloneEndsTheStreamForGood) {
  const Library& lib = Library::Get();
  const std::string input("\x17trailing", 9);
  QuilletStream s{};
  ASSERT_EQ(lib.init(&s, 0, 0), QUILLET_OK);
  s.next_in = input.data();
  s.avail_in = static_cast<unsigned int>(input.size());
  char out[16];
  s.next_out = out;
  s.avail_out = sizeof out;
  EXPECT_EQ(lib.decompress(&s), QUILLET_STREAM_END);
  EXPECT_EQ(s.avail_in, 8u);  // nothing after the marker is read
  EXPECT_EQ(s.next_in, input.data() + 1);
  EXPECT_EQ(QuilletTest::TotalIn(s), 1u);
  for (int i = 0; i < 3; ++i) {
    // A finished stream answers with a sequence error, unlike a damaged one, which repeats its
    // data error. Neither reads more input.
    EXPECT_EQ(lib.decompress(&s), QUILLET_SEQUENCE_ERROR);
    EXPECT_EQ(s.avail_in, 8u);
  }
  EXPECT_EQ(s.avail_out, sizeof out);
  EXPECT_EQ(lib.end(&s), QUILLET_OK);
}

TEST(QuilletExports, BytesAfterTheEndMarkerAreLeftToTheCaller) {
  const std::string data(3000, 'k');
  const std::string stream = BlockStreamKit::MakeStream(data + "tail");
  const auto d = QuilletTest::Decode(stream + "NEXT ENTRY");
  EXPECT_EQ(d.result, QUILLET_STREAM_END);
  EXPECT_EQ(d.output, data + "tail");
  // The end marker may finish in the middle of a byte; the zero bits that pad this byte count as
  // part of the stream, so the next entry starts at a whole byte.
  EXPECT_EQ(d.totalIn, stream.size());
  EXPECT_EQ(d.unusedInput, 10u);
}

// Counts the callbacks and can refuse one allocation.
struct AllocationSpy {
  int allocations = 0;
  int releases = 0;
  // The default -1 refuses nothing, because numbering starts at 0.
  int refuse = -1;  // number of the allocation to refuse, from 0
  int live = 0;

  static void* Alloc(void* opaque, int count, int size) {
    auto* spy = static_cast<AllocationSpy*>(opaque);
    // Counts the request even when it is refused. With refuse = 1, the first request is number 0
    // and succeeds, and the second is number 1 and returns null.
    if (spy->allocations++ == spy->refuse) return nullptr;
    ++spy->live;
    return std::malloc(static_cast<size_t>(count) * static_cast<size_t>(size));
  }
  static void Free(void* opaque, void* block) {
    auto* spy = static_cast<AllocationSpy*>(opaque);
    if (block) {
      ++spy->releases;
      --spy->live;
    }
    std::free(block);
  }
};

// The record keeps a pointer to the spy, so the spy must outlive it. Returning the record by value
// is fine only because Init has not run yet.
QuilletStream SpiedRecord(AllocationSpy& spy) {
  QuilletStream s{};
  s.bzalloc = AllocationSpy::Alloc;
  s.bzfree = AllocationSpy::Free;
  s.opaque = &spy;
  return s;
}

TEST(QuilletExports, WorkBuffersAreAllocatedOncePerStream) {
  const Library& lib = Library::Get();
  std::string data;
  for (int i = 0; i < 40000; ++i) data += std::to_string(i * 7919 % 10007) + ' ';
  const std::string stream = BlockStreamKit::MakeStream(data, 1);  // several blocks
  for (int small : {0, 1}) {
    AllocationSpy spy;
    QuilletStream s = SpiedRecord(spy);
    ASSERT_EQ(lib.init(&s, 0, small), QUILLET_OK);
    EXPECT_EQ(spy.allocations, 1);  // the state
    // The spare byte keeps avail_out above zero after the last data byte, so a full buffer cannot
    // stop the call before the end marker.
    std::string out(data.size() + 1, '\0');
    s.next_in = stream.data();
    s.avail_in = static_cast<unsigned int>(stream.size());
    s.next_out = out.data();
    s.avail_out = static_cast<unsigned int>(out.size());
    EXPECT_EQ(lib.decompress(&s), QUILLET_STREAM_END);
    EXPECT_EQ(out.substr(0, data.size()), data);
    // The state plus one buffer in fast mode or two in small mode. Buffers allocated anew for each
    // block would push the count higher, which is why the stream needs several blocks.
    EXPECT_EQ(spy.allocations, small ? 3 : 2);
    EXPECT_EQ(lib.end(&s), QUILLET_OK);
    EXPECT_EQ(spy.live, 0);
  }
}

// A record initialised again without End gives back the state and the work
// buffers of the stream it was decoding, and decodes the new stream.
TEST(QuilletExports, InitAgainWithoutEndReleasesTheEarlierStream) {
  const Library& lib = Library::Get();
  const std::string first = BlockStreamKit::MakeStream(std::string(5000, 'a') + "first");
  const std::string second = BlockStreamKit::MakeStream("the second stream");
  for (int small : {0, 1}) {
    SCOPED_TRACE(small ? "small" : "fast");
    AllocationSpy spy;
    QuilletStream s = SpiedRecord(spy);
    ASSERT_EQ(lib.init(&s, 0, small), QUILLET_OK);
    ASSERT_EQ(lib.init(&s, 0, small), QUILLET_OK);
    EXPECT_EQ(spy.live, 1);  // one state, not two

    char out[16];
    s.next_in = first.data();
    s.avail_in = static_cast<unsigned int>(first.size());
    s.next_out = out;
    s.avail_out = sizeof out;
    // The first stream decodes to 5,005 bytes, so 16 bytes of room fill up long before its end.
    ASSERT_EQ(lib.decompress(&s), QUILLET_OK);  // stopped inside the block: its buffers are in use
    ASSERT_GT(spy.live, 1);
    ASSERT_EQ(lib.init(&s, 0, small), QUILLET_OK);
    EXPECT_EQ(spy.live, 1);

    std::string decoded(64, '\0');
    s.next_in = second.data();
    s.avail_in = static_cast<unsigned int>(second.size());
    s.next_out = decoded.data();
    s.avail_out = static_cast<unsigned int>(decoded.size());
    EXPECT_EQ(lib.decompress(&s), QUILLET_STREAM_END);
    // The text has 17 bytes, so 47 of the 64 stay free and 64 - 47 = 17 are compared.
    EXPECT_EQ(decoded.substr(0, decoded.size() - s.avail_out), "the second stream");
    EXPECT_EQ(lib.end(&s), QUILLET_OK);
    EXPECT_EQ(spy.live, 0);
  }
}

TEST(QuilletExports, MemoryShortageIsReported) {
  const Library& lib = Library::Get();
  {
    AllocationSpy spy;
    spy.refuse = 0;
    QuilletStream s = SpiedRecord(spy);
    EXPECT_EQ(lib.init(&s, 0, 0), QUILLET_MEM_ERROR);
    EXPECT_EQ(s.state, nullptr);
  }
  const std::string stream = BlockStreamKit::MakeStream("some bytes to decode");
  for (int refuse : {1, 2}) {  // fast: the block vector; small: either of its two parts
    for (int small : {0, 1}) {
      // Fast mode makes only requests 0 and 1, so refusing number 2 would never take effect and
      // the stream would decode normally.
      if (refuse == 2 && !small) continue;
      AllocationSpy spy;
      spy.refuse = refuse;
      QuilletStream s = SpiedRecord(spy);
      ASSERT_EQ(lib.init(&s, 0, small), QUILLET_OK);
      char out[64];
      s.next_in = stream.data();
      s.avail_in = static_cast<unsigned int>(stream.size());
      s.next_out = out;
      s.avail_out = sizeof out;
      // Init succeeded because it requests only the state; the work buffers are requested during
      // decompress, so the shortage shows up here.
      EXPECT_EQ(lib.decompress(&s), QUILLET_MEM_ERROR);
      EXPECT_EQ(lib.end(&s), QUILLET_OK);
      // When small mode is refused its second part, the first one has already been granted, and
      // End must release it along with the state.
      EXPECT_EQ(spy.live, 0);
    }
  }
}

}  // namespace
