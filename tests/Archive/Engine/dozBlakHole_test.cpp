// The BH writer: archives of every method, with and without a password,
// read back by the extractor; deflated entries also by zlib itself; the
// stored fallback of incompressible files and the empty file.
#include "Exe/Archive/Engine/dozBlakHole.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/dozUnBH.h"

using EngineTest::Tree;

namespace {

std::string RawInflate(const std::string& packed, size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return result == Z_STREAM_END ? out : std::string();
}

struct Entry {
  TBhHeader Header;
  std::string Name;
  std::string Data;
};

std::map<std::string, Entry> Entries(const std::string& archive) {
  std::map<std::string, Entry> entries;
  TFileStream32 stream(archive, fmOpenRead);
  int64_t position = 0;
  Entry e;
  while (ReadBhHeader(stream, position, e.Header, e.Name)) {
    e.Data.assign(e.Header.PackedSize, '\0');
    stream.SetPosition(position + TBhHeader::kSize + e.Header.NameLength + e.Header.ExtraLength);
    if (!e.Data.empty()) stream.ReadBuffer(e.Data.data(), static_cast<int32_t>(e.Data.size()));
    entries[e.Name] = e;
    position += e.Header.EntrySize();
  }
  return entries;
}

class BlakHoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    TestKit::WriteFile(dir.file("src/text.txt"), EngineTest::Compressible(150000));
    TestKit::WriteFile(dir.file("src/sub/more.txt"), EngineTest::Compressible(7000, 3));
    TestKit::WriteFile(dir.file("src/noise.bin"), EngineTest::Noise(30000, 7));
    TestKit::WriteFile(dir.file("src/empty.txt"), "");
  }
  void TearDown() override { ResetEngineContext(); }

  int32_t Add(const std::string& archive, TCompressMethod method, const std::string& password) {
    writer = std::make_unique<TBlakHole>();
    writer->SetArchiveFile(dir.file(archive));
    writer->SetTempDir(dir.path());
    writer->SetFileSpec({dir.file("src/*")});
    writer->SetCompressMethod(method);
    if (!password.empty()) writer->SetPassword(password);
    return writer->Compress();
  }
  std::map<std::string, std::string> Extract(const std::string& archive, const std::string& out,
                                             const std::string& password, int32_t& failed) {
    TUnBh reader;
    reader.SetArchiveFile(dir.file(archive));
    reader.SetArcType(atBh);
    reader.SetExtractDir(dir.file(out));
    reader.SetFileSpec({"*.*"});
    if (!password.empty()) reader.SetPassword(password);
    reader.Extract();
    failed = reader.FailedEntries();
    return Tree(dir.file(out));
  }

  TestKit::TempDir dir;
  std::unique_ptr<TBlakHole> writer;
};

TEST_F(BlakHoleTest, EveryMethodWithAndWithoutPasswordReadsBack) {
  const auto sources = Tree(dir.file("src"));
  int run = 0;
  for (const std::string password : {"", "se cret"}) {
    for (TCompressMethod method : {cmStore, cmDeflate, cmFuse, cmBz2}) {
      const std::string archive = "a" + std::to_string(run) + ".bh";
      const std::string out = "o" + std::to_string(run++);
      SCOPED_TRACE(archive);
      EXPECT_EQ(Add(archive, method, password), 4);
      int32_t failed = -1;
      auto got = Extract(archive, out, password, failed);
      EXPECT_EQ(failed, 0);
      EXPECT_TRUE(got == sources);
      for (const auto& [name, entry] : Entries(dir.file(archive)))
        EXPECT_EQ(entry.Header.Encrypted(), !password.empty() && name != "empty.txt") << name;
    }
  }
}

TEST_F(BlakHoleTest, DeflatedEntriesInflateWithZlib) {
  ASSERT_EQ(Add("d.bh", cmDeflate, ""), 4);
  const auto entries = Entries(dir.file("d.bh"));
  const Entry& text = entries.at("text.txt");
  EXPECT_EQ(text.Header.Method, 8);
  EXPECT_TRUE(RawInflate(text.Data, text.Header.UnpackedSize) == TestKit::ReadFile(dir.file("src/text.txt")));
  EXPECT_EQ(text.Header.Crc32, TestKit::Crc32Of(TestKit::ReadFile(dir.file("src/text.txt"))));
}

// Deflate stores what does not shrink: an incompressible file is written as
// method 0 without level bits, its packed size the file's own (plus the
// 12-byte header when encrypted), and it reads back; so does a file of one
// byte, whose deflated form is longer than itself.
TEST_F(BlakHoleTest, DeflateStoresWhatDoesNotShrink) {
  TestKit::WriteFile(dir.file("src/one.txt"), "x");
  const auto sources = Tree(dir.file("src"));
  for (const std::string password : {"", "비밀 번호"}) {
    SCOPED_TRACE(password);
    const std::string archive = password.empty() ? "plain.bh" : "locked.bh";
    ASSERT_EQ(Add(archive, cmDeflate, password), 5);
    const auto entries = Entries(dir.file(archive));
    const uint32_t header = password.empty() ? 0 : 12;
    for (const auto& [name, size] : {std::pair<std::string, uint32_t>{"noise.bin", 30000}, {"one.txt", 1}}) {
      SCOPED_TRACE(name);
      const Entry& entry = entries.at(name);
      EXPECT_EQ(entry.Header.Method, 0);
      EXPECT_EQ(entry.Header.PackedSize, size + header);
      EXPECT_EQ(entry.Header.Flags, password.empty() ? 0 : TBhHeader::kEncrypted);
      EXPECT_EQ(entry.Header.Crc32, TestKit::Crc32Of(TestKit::ReadFile(dir.file("src/" + name))));
    }
    EXPECT_EQ(entries.at("text.txt").Header.Method, 8);
    int32_t failed = -1;
    EXPECT_TRUE(Extract(archive, archive + ".out", password, failed) == sources);
    EXPECT_EQ(failed, 0);
  }
}

// The LZH path: an incompressible file is stored and encrypted (its size
// plus the 12-byte header), the empty file stored, unencrypted, CRC 0; a
// packed file keeps the CRC register uninverted.
// Deleting names entries from the archive's root: a file goes alone, an
// empty folder's entry goes when its folder is named whole.
TEST_F(BlakHoleTest, DeletingTakesTheNamedFilesAndFoldersOnly) {
  std::filesystem::create_directories(dir.file("src/empty"));
  TestKit::WriteFile(dir.file("src/sub/text.txt"), "another text");
  writer = std::make_unique<TBlakHole>();
  writer->SetArchiveFile(dir.file("d.bh"));
  writer->SetTempDir(dir.path());
  writer->SetFileSpec({dir.file("src/*")});
  writer->StoreEmptySubDirs = true;
  ASSERT_EQ(writer->Compress(), 6);
  std::map<std::string, Entry> left = Entries(dir.file("d.bh"));
  ASSERT_TRUE(left.count("empty\\") && left.count("sub\\text.txt") && left.count("text.txt"));
  struct Case {
    std::string name;
    std::vector<std::string> goes;
  };
  const Case cases[] = {
      {"text.txt", {"text.txt", "sub\\text.txt"}},  // without a folder: in every folder
      {"sub/more.txt", {"sub\\more.txt"}},
      {"empty/*.*", {"empty\\"}},
      {"sub\\", {"sub\\more.txt", "sub\\text.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(dir.file("d.bh"), dir.file("c.bh"), std::filesystem::copy_options::overwrite_existing);
    TBlakHole deleter;
    deleter.SetArchiveFile(dir.file("c.bh"));
    deleter.SetTempDir(dir.path());
    deleter.Switch = swDelete;
    deleter.SetFileSpec({c.name});
    EXPECT_EQ(deleter.Compress(), static_cast<int32_t>(c.goes.size()));
    std::map<std::string, Entry> expected = left;
    for (const std::string& gone : c.goes) expected.erase(gone);
    std::vector<std::string> names, expectedNames;
    for (const auto& [name, entry] : Entries(dir.file("c.bh"))) names.push_back(name);
    for (const auto& [name, entry] : expected) expectedNames.push_back(name);
    EXPECT_EQ(names, expectedNames);
  }
}

TEST_F(BlakHoleTest, FuseStoresWhatDoesNotShrinkAndKeepsItsOwnCrcForm) {
  ASSERT_EQ(Add("f.bh", cmFuse, "pw"), 4);
  const auto entries = Entries(dir.file("f.bh"));
  const Entry& noise = entries.at("noise.bin");
  EXPECT_EQ(noise.Header.Method, 0);
  EXPECT_EQ(noise.Header.PackedSize, 30000u + 12u);
  EXPECT_TRUE(noise.Header.Encrypted());
  EXPECT_EQ(noise.Header.Crc32, TestKit::Crc32Of(TestKit::ReadFile(dir.file("src/noise.bin"))));
  const Entry& empty = entries.at("empty.txt");
  EXPECT_EQ(empty.Header.Method, 0);
  EXPECT_EQ(empty.Header.PackedSize, 0u);
  EXPECT_FALSE(empty.Header.Encrypted());
  EXPECT_EQ(empty.Header.Crc32, 0u);
  const Entry& text = entries.at("text.txt");
  EXPECT_EQ(text.Header.Method, 3);
  EXPECT_EQ(text.Header.Crc32, ~TestKit::Crc32Of(TestKit::ReadFile(dir.file("src/text.txt"))));
  int32_t failed = -1;
  const auto wrong = Extract("f.bh", "wrong", "nope", failed);
  EXPECT_EQ(wrong.count("text.txt") + wrong.count("noise.bin"), 0u);
}

// The header's size fields hold 32 bits: a file past 4 GiB is refused and
// the files beside it are stored and read back whole.
TEST_F(BlakHoleTest, FileTooLargeForTheSizeFieldsIsRefusedAndTheRestIsStored) {
  const auto sources = Tree(dir.file("src"));
  TestKit::WriteFile(dir.file("src/huge.bin"), "");
  std::filesystem::resize_file(dir.file("src/huge.bin"), (uint64_t{1} << 32) + 1);  // sparse
  EXPECT_EQ(Add("big.bh", cmStore, ""), 4);
  EXPECT_LT(std::filesystem::file_size(dir.file("big.bh")), 1u << 20);
  int32_t failed = -1;
  EXPECT_TRUE(Extract("big.bh", "out", "", failed) == sources);
  EXPECT_EQ(failed, 0);
}

}  // namespace

namespace {

// Move mode: the sources go once the new archive is in place; with
// VerifyBeforeDelete only those whose entries pass their check when the new
// archive is read back.
class BlakHoleMoveTest : public BlakHoleTest {
 protected:
  // Moves src/* into x.bh with the LZH method and a password; the last bytes
  // of big.txt change while its data is being packed, after its CRC was taken.
  int32_t MoveWithBigChangingMidway(bool verify) {
    TestKit::WriteFile(dir.file("src/big.txt"), EngineTest::Compressible(3000000, 5));
    writer = std::make_unique<TBlakHole>();
    writer->SetArchiveFile(dir.file("x.bh"));
    writer->SetTempDir(dir.path());
    writer->SetFileSpec({dir.file("src/*")});
    writer->SetCompressMethod(cmFuse);
    writer->SetPassword("pw");
    writer->Switch = swMove;
    writer->VerifyBeforeDelete = verify;
    bool changed = false;
    writer->OnProgress = [this, &changed](TZipCommon& sender, uint8_t, uint8_t) {
      if (changed || sender.CurrentFileName.find("big.txt") == std::string::npos) return;
      changed = true;
      std::FILE* file = std::fopen(dir.file("src/big.txt").c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      std::fseek(file, -1000, SEEK_END);
      std::fwrite(std::string(1000, 'Z').data(), 1, 1000, file);
      std::fclose(file);
    };
    const int32_t added = writer->Compress();
    EXPECT_TRUE(changed);
    return added;
  }
};

TEST_F(BlakHoleMoveTest, VerifiedMoveDeletesTheSourcesWhoseEntriesReadBack) {
  const auto sources = Tree(dir.file("src"));
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password);
    for (const auto& [name, data] : sources)
      if (data != "/") TestKit::WriteFile(dir.file("src/" + name), data);
    writer = std::make_unique<TBlakHole>();
    writer->SetArchiveFile(dir.file("m" + password + ".bh"));
    writer->SetTempDir(dir.path());
    writer->SetFileSpec({dir.file("src/*")});
    writer->SetCompressMethod(cmFuse);
    writer->SetPassword(password);
    writer->Switch = swMove;
    writer->VerifyBeforeDelete = true;
    EXPECT_EQ(writer->Compress(), 4);
    // Only the emptied folder stays.
    EXPECT_EQ(Tree(dir.file("src")), (std::map<std::string, std::string>{{"sub", "/"}}));
    int32_t failed = -1;
    EXPECT_TRUE(Extract("m" + password + ".bh", "out" + password, password, failed) == sources);
    EXPECT_EQ(failed, 0);
  }
}

TEST_F(BlakHoleMoveTest, SourceWhoseEntryFailsItsCheckIsKept) {
  EXPECT_EQ(MoveWithBigChangingMidway(true), 5);
  const auto left = Tree(dir.file("src"));
  EXPECT_EQ(left.count("big.txt"), 1u);
  EXPECT_EQ(left.count("text.txt") + left.count("noise.bin") + left.count("empty.txt") + left.count("sub/more.txt"),
            0u);
  // The archive holds the others intact; big.txt's entry is the damaged one.
  int32_t failed = -1;
  const auto got = Extract("x.bh", "out", "pw", failed);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(got.count("big.txt"), 0u);
  EXPECT_EQ(got.at("text.txt"), EngineTest::Compressible(150000));
}

TEST_F(BlakHoleMoveTest, WithoutVerificationEveryWrittenSourceGoes) {
  EXPECT_EQ(MoveWithBigChangingMidway(false), 5);
  EXPECT_EQ(Tree(dir.file("src")).count("big.txt"), 0u);
}

}  // namespace
