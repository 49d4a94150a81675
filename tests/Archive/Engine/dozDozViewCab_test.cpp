// The lister over cabinets made by gcab, plain and deflated, and over a
// cabinet that announces a next cabinet of its set.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDozView.h"

using EngineTest::Python;
using EngineTest::RunPeer;

namespace {

class CabListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(40000));
    TestKit::WriteFile(dir.file("in/sub/b.bin"), EngineTest::Noise(3000, 7));
    TestKit::WriteFile(dir.file("in/empty.txt"), "");
  }
  void TearDown() override { ResetEngineContext(); }

  // Every entry as "name|unpacked|packed|method name".
  std::vector<std::string> List(const std::string& name) {
    // The view is kept in the fixture so that tests can read its counters and cancel state after
    // the listing. Another call replaces it, but errors and asked keep growing over the calls of
    // one test.
    view = std::make_unique<TDozView>();
    view->SetArchiveFile(dir.file(name));
    std::vector<std::string> listed;
    // The callback holds a reference to the local list, so this view must not be activated again
    // once List has returned.
    view->OnRead = [&listed](TZipCommon& sender, int64_t, int32_t) {
      auto& v = static_cast<TDozView&>(sender);
      listed.push_back(v.CurrentFileName + "|" + std::to_string(v.EntryUnpackedSize) + "|" +
                       std::to_string(v.EntryPackedSize) + "|" + v.EntryMethodName);
    };
    view->OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                           int32_t code) { errors.push_back(code); };
    // Records the name offered for the next volume and refuses it, so a listing never waits for a
    // cabinet that does not exist.
    view->OnNextVolume = [this](TZipCommon&, std::string& volume, int32_t, bool, bool& cancel) {
      asked.push_back(volume);
      cancel = true;
    };
    EXPECT_TRUE(view->Activate());
    return listed;
  }

  TestKit::TempDir dir;
  std::unique_ptr<TDozView> view;
  std::vector<int32_t> errors;
  std::vector<std::string> asked;
};

TEST_F(CabListerTest, NamesAndSizesMatchThePeer) {
  MOFRA_REQUIRE_TOOL("gcab");
  for (const auto& [cab, args, method] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"stored.cab", "-c", "Stored"}, {"zipped.cab", "-cz", "MsZIP"}}) {
    // Run inside "in" so that the cabinet stores relative names; the cabinet itself goes one level
    // up, where List looks for it.
    RunPeer({"gcab", args, "../" + cab, "a.txt", "sub/b.bin", "empty.txt"}, dir.file("in"));
    std::vector<std::string> listed = List(cab);
    // Sorted because the order of the entries is not part of this test.
    std::sort(listed.begin(), listed.end());
    // The packed size equals the unpacked one even for MsZIP, and the slash given to gcab comes
    // back as a backslash.
    EXPECT_EQ(listed, (std::vector<std::string>{"a.txt|40000|40000|" + method, "empty.txt|0|0|" + method,
                                                "sub\\b.bin|3000|3000|" + method}))
        << cab;
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(view->FileCount, 3);
  }
}

TEST_F(CabListerTest, MissingNextCabinetIsAskedForAndRefusingCancels) {
  MOFRA_REQUIRE_TOOL("gcab");
  // The patch below inserts 17 bytes at offset 36, 11 for "second.cab" with its zero and 6 for
  // "disk2" with its own, and adds 17 to the 32-bit values at 8, 16 and 36. It moves the data
  // offset of one folder record only, so the cabinet is kept to a single small file.
  RunPeer({"gcab", "-c", "../first.cab", "a.txt"}, dir.file("in"));
  // Announce "second.cab" as the next cabinet: flag 0x02, the two names
  // after the fixed header, every offset behind them moved.
  Python(
      "import struct\n"
      "d=bytearray(open('first.cab','rb').read())\n"
      "extra=b'second.cab\\x00disk2\\x00'\n"
      "n=len(extra)\n"
      "struct.pack_into('<I',d,8,struct.unpack_from('<I',d,8)[0]+n)\n"
      "struct.pack_into('<I',d,16,struct.unpack_from('<I',d,16)[0]+n)\n"
      "d[30]|=2\n"
      "struct.pack_into('<I',d,36,struct.unpack_from('<I',d,36)[0]+n)\n"
      "open('first.cab','wb').write(bytes(d[:36]+extra+d[36:]))\n",
      dir.path());
  // The entry of the first cabinet is still listed although its successor is refused.
  EXPECT_EQ(List("first.cab"), (std::vector<std::string>{"a.txt|40000|40000|Stored"}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], dir.file("second.cab"));
  EXPECT_TRUE(view->GetCancel());
}

TEST_F(CabListerTest, DamagedHeaderListsNothing) {
  // 24 bytes with a right signature, short of the 36-byte fixed header. List also expects Activate
  // to return true here, so the damage shows only as an empty list.
  TestKit::WriteFile(dir.file("bad.cab"), std::string("MSCF") + std::string(20, '\0'));
  EXPECT_TRUE(List("bad.cab").empty());
}

}  // namespace
