// The local-header ZIP lister and extracter with the entry decoding
// procedures behind them, against archives made by peers at test time.
#include "Exe/Archive/ArchiveClass_Zip.h"
#include "Exe/Archive/ArchiveFuncs_Deflate.h"

#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "tests/Archive/Engine/EngineTestArchives.h"
#include "tests/TestKit/TestKit.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <limits>
#include <random>

namespace {

namespace fs = std::filesystem;

// A wrong password that the first entry's one-byte check refuses: zip picks
// the encryption header's random bytes anew for every archive, and about one
// wrong password in 256 passes the check by chance.
QByteArray WrongFor(const std::string& archive) {
  // The fixed offsets assume a local header at byte 0: flags at 6, time at 10, CRC at 14, name
  // length at 26 and extra length at 28.
  const std::string zip = TestKit::ReadFile(archive);
  const auto u16 = [&](size_t at) { return uint16_t(uint8_t(zip[at]) | uint8_t(zip[at + 1]) << 8); };
  const TEntryCheck check{uint32_t(u16(14) | uint32_t(u16(16)) << 16), u16(6), u16(10)};
  // The encryption header is the first thing after the 30 fixed bytes, the name and the extra
  // field.
  const auto* header = reinterpret_cast<const uint8_t*>(zip.data() + 30 + u16(26) + u16(28));
  // Most archives refuse the first candidate, "wrong0"; the loop goes on only while a candidate
  // passes by chance.
  for (int n = 0;; ++n) {
    const QByteArray candidate = "wrong" + QByteArray::number(n);
    TZipCryptKeys keys{};
    if (!ZipCryptCheckHeader(keys, header, check, candidate)) return candidate;
  }
}

std::string RandomBytes(size_t count, unsigned seed) {
  // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform,
  // and a failure can be repeated.
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

std::string Text(size_t count) {
  std::string text;
  // The counter makes each line unique, which lets a test find one spot in stored data. The count
  // is in bytes and "줄" takes three of them, so the final cut may fall inside a character.
  for (size_t i = 0; text.size() < count; ++i) text += "줄 " + std::to_string(i) + " hello archive\n";
  return text.substr(0, count);
}

// Each test gets its own temporary folder with the input tree in src and the results in out. The
// password list and the notifications live outside the fixture, so they are cleared on both sides
// of a test; otherwise a remembered password could open the next test's archive without a prompt.
class ZipExtracterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNotifications();
    PasswordList().Clear();
    src = dir.path() + "/src";
    TestKit::WriteFile(src + "/a.txt", Text(300000));  // several chunks
    TestKit::WriteFile(src + "/empty.txt", "");
    TestKit::WriteFile(src + "/dir/b.bin", RandomBytes(5000, 1));
    fs::create_directories(src + "/empty-dir");
  }
  void TearDown() override {
    ResetNotifications();
    PasswordList().Clear();
    // A test may have installed its own progress window, which must not carry over into the next
    // one.
    FinalizeProgress();
  }
  // Runs inside src so the entry names are relative. a.txt is named first and so becomes the first
  // entry, which WrongFor and the tests that damage or cancel it count on. The check is an EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  std::string Zip(std::vector<std::string> options, const std::string& name = "t.zip") {
    std::vector<std::string> argv = {"zip", "-q", "-r"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {dir.file(name), "a.txt", "empty.txt", "dir", "empty-dir"});
    const TestKit::ToolResult result = TestKit::RunTool(argv, src);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return dir.file(name);
  }
  // Builds a new extracter for every run so no state passes from one to the next. It stays in the
  // fixture after the call, until the next run replaces it. An empty password leaves the extracter
  // to the remembered passwords and the prompt.
  bool Extract(const std::string& archive, bool test, const QByteArray& password = {}) {
    extracter = std::make_unique<TZipExtracter>();
    extracter->SetArchiveFile(QString::fromStdString(archive));
    extracter->DestPath = QString::fromStdString(out()) + QLatin1Char('/');
    extracter->KeepFolders = true;
    extracter->AllFiles = true;
    extracter->Password = password;
    return extracter->Extract(test);
  }
  // The ASSERT leaves only this helper, not the calling test. The empty folder is checked by
  // itself because no file inside it would reveal its absence.
  void ExpectSameTree() {
    for (const char* file : {"a.txt", "empty.txt", "dir/b.bin"}) {
      ASSERT_TRUE(fs::exists(out() + "/" + file)) << file;
      EXPECT_EQ(TestKit::ReadFile(out() + "/" + file), TestKit::ReadFile(src + "/" + file)) << file;
    }
    EXPECT_TRUE(fs::is_directory(out() + "/empty-dir"));
  }
  // out lies one level below the temporary folder, so an entry that climbs out with ".." would
  // land where a test can look for it.
  std::string out() const { return dir.path() + "/out"; }
  TestKit::TempDir dir;
  std::string src;
  std::unique_ptr<TZipExtracter> extracter;
};

TEST_F(ZipExtracterTest, MethodsTimesEncryptionTimesExtractAndTest) {
  MOFRA_REQUIRE_TOOL("zip");
  const struct {
    const char* name;
    std::vector<std::string> options;
  } methods[] = {{"stored", {"-0"}}, {"deflate", {}}, {"bzip2", {"-Z", "bzip2"}}};
  for (const auto& method : methods) {
    for (const bool encrypted : {false, true}) {
      for (const bool test : {false, true}) {
        SCOPED_TRACE(std::string(method.name) + (encrypted ? " encrypted" : " plain") + (test ? " test" : " extract"));
        // Old output would let an extraction that wrote nothing pass, and zip adds to an existing
        // archive instead of starting a new one.
        fs::remove_all(out());
        fs::remove(dir.file("t.zip"));
        std::vector<std::string> options = method.options;
        // An ASCII password: a non-ASCII one is tried in two keyings, and the
        // check byte lets a wrong keying through once in 256 headers.
        if (encrypted) options.insert(options.end(), {"-P", "secret"});
        const std::string archive = Zip(options);
        EXPECT_TRUE(Extract(archive, test, encrypted ? QByteArray("secret") : QByteArray()));
        EXPECT_TRUE(ErrorList().IsEmpty()) << ErrorList().Lines().join(QLatin1Char('|')).toStdString();
        if (test) {
          // Test mode must not even create the destination folder.
          EXPECT_FALSE(fs::exists(out()));
        } else {
          ExpectSameTree();
        }
        // The error list is expected to be empty in every round, so one round's messages must not
        // reach the next.
        ResetNotifications();
      }
    }
  }
}

TEST_F(ZipExtracterTest, SevenZipZipCryptoWithoutDescriptor) {
  MOFRA_REQUIRE_TOOL("7zz");
  const TestKit::ToolResult made = TestKit::RunTool(
      {"7zz", "a", "-bd", "-tzip", "-mem=ZipCrypto", "-pkey", dir.file("t.zip"), "a.txt", "empty.txt", "dir", "empty-dir"},
      src);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  int prompts = 0;
  // No password is handed to Extract, so the first encrypted entry has to ask through this
  // callback. The count then shows whether later entries reuse the answer.
  PasswordQueryProc = [&](const QString&, const QString&, QByteArray& p, QChar, bool) -> uint8_t {
    ++prompts;
    p = "key";
    return pqOK;
  };
  EXPECT_TRUE(Extract(dir.file("t.zip"), false));
  ExpectSameTree();
  EXPECT_EQ(prompts, 1);  // asked once, then remembered for the other entries
  EXPECT_FALSE(ProgressWindow()->OnAbort);  // the cancel button no longer reaches the freed run
}

// Entries keyed with the UTF-8 bytes of a Korean password, two of them with
// headers whose check byte the CP949 bytes pass as well: the data that fails
// its CRC with the CP949 key is decoded again with the UTF-8 key.
TEST_F(ZipExtracterTest, KoreanPasswordWhoseCp949KeyPassesTheCheckByChance) {
  const std::string korean = dir.file("k");
  TestKit::WriteFile(korean + "/collide-한글.txt", Text(200000));
  TestKit::WriteFile(korean + "/폴더/collide-stored.raw", RandomBytes(5000, 2));
  TestKit::WriteFile(korean + "/폴더/보통.txt", Text(9000));
  EngineTest::KoreanPasswordZip(dir.file("k.zip"), korean);
  for (const bool test : {false, true}) {
    SCOPED_TRACE(test ? "test" : "extract");
    // The extract round must start without a destination, and the test round must be seen to leave
    // none.
    fs::remove_all(out());
    EXPECT_TRUE(Extract(dir.file("k.zip"), test, QByteArray::fromStdString(EngineTest::kKoreanPassword)));
    EXPECT_TRUE(ErrorList().IsEmpty()) << ErrorList().Lines().join(QLatin1Char('|')).toStdString();
    if (test) {
      EXPECT_FALSE(fs::exists(out()));
    } else {
      for (const char* file : {"collide-한글.txt", "폴더/collide-stored.raw", "폴더/보통.txt"})
        EXPECT_EQ(TestKit::ReadFile(out() + "/" + file), TestKit::ReadFile(korean + "/" + file)) << file;
    }
    ResetNotifications();
  }
}

// Without its central directory the walk finds each entry's data descriptor
// (zip -P writes every entry with one).
TEST_F(ZipExtracterTest, DataDescriptorsFoundWithoutTheCentralDirectory) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip({"-P", "pw"});
  std::string bytes = TestKit::ReadFile(archive);
  // The first central record starts right after the last entry's data, so cutting there drops both
  // the directory and the end record. Only local headers, data and descriptors remain.
  const size_t directory = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(directory, std::string::npos);
  TestKit::WriteFile(archive, bytes.substr(0, directory));
  EXPECT_TRUE(Extract(archive, false, "pw"));
  EXPECT_TRUE(ErrorList().IsEmpty()) << ErrorList().Lines().join(QLatin1Char('|')).toStdString();
  ExpectSameTree();
}

TEST_F(ZipExtracterTest, ProgramInFrontOfTheArchive) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip({});
  // The stub is 5002 bytes long, so every offset stored in the central directory is too small by
  // that amount, and reading has to allow for the shift.
  const std::string stub = "MZ" + RandomBytes(5000, 2);
  TestKit::WriteFile(dir.file("sfx.exe"), stub + TestKit::ReadFile(archive));
  EXPECT_TRUE(IsRecoverableZip(QString::fromStdString(dir.file("sfx.exe"))));
  EXPECT_TRUE(Extract(dir.file("sfx.exe"), false));
  ExpectSameTree();
  TestKit::WriteFile(dir.file("text.txt"), "just text, no archive");
  EXPECT_FALSE(IsRecoverableZip(QString::fromStdString(dir.file("text.txt"))));
}

// As the widget installer unpacks: without folders, every file lands in the
// destination by its name and the folder entries have nothing to report.
TEST_F(ZipExtracterTest, WithoutFoldersTheFolderEntriesAreNoFailures) {
  MOFRA_REQUIRE_TOOL("zip");
  // KeepFolders is left at its default here, unlike in the fixture's Extract, which turns it on.
  TZipExtracter flat;
  flat.SetArchiveFile(QString::fromStdString(Zip({})));
  flat.DestPath = QString::fromStdString(out()) + QLatin1Char('/');
  flat.AllFiles = true;
  EXPECT_TRUE(flat.Extract(false));
  EXPECT_TRUE(ErrorList().IsEmpty()) << ErrorList().Lines().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(TestKit::ReadFile(out() + "/b.bin"), TestKit::ReadFile(src + "/dir/b.bin"));
  EXPECT_FALSE(fs::exists(out() + "/dir"));
}

// Only a whole archive has its central directory; the walk still lists the
// first entries of one cut short.
TEST_F(ZipExtracterTest, CentralDirectoryTellsAWholeArchive) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip({});
  EXPECT_TRUE(HasZipDirectory(QString::fromStdString(archive)));
  const std::string bytes = TestKit::ReadFile(archive);
  // Without a comment the end record is the last 22 bytes of the archive, so losing a single byte
  // already leaves it incomplete.
  TestKit::WriteFile(dir.file("cut.zip"), bytes.substr(0, bytes.size() - 1));
  EXPECT_FALSE(HasZipDirectory(QString::fromStdString(dir.file("cut.zip"))));
  // A file that does not exist gives a plain false, like one that is no archive.
  EXPECT_FALSE(HasZipDirectory(QString::fromStdString(dir.file("missing.zip"))));
  TestKit::WriteFile(dir.file("text.txt"), "just text, no archive");
  EXPECT_FALSE(HasZipDirectory(QString::fromStdString(dir.file("text.txt"))));
}

// Python's zipfile: Zip64 records and names that try to leave the folder.
TEST_F(ZipExtracterTest, Zip64AndHostileNames) {
  MOFRA_REQUIRE_TOOL("python3");
  // force_zip64 writes the 64-bit size fields although the entry holds only 10,000 bytes, which
  // exercises them without a file of several gigabytes. The three names cover a leading "..", an
  // absolute path, and a ".." hidden behind a folder.
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
      "with z.open('big/ok.txt','w',force_zip64=True) as f: f.write(b'zip64 data'*1000)\n"
      "z.writestr('../evil.txt','x')\n"
      "z.writestr('/abs-evil.txt','x')\n"
      "z.writestr('a/../../evil2.txt','x')\n"
      "z.close()\n";
  ASSERT_EQ(TestKit::RunTool({"python3", "-c", script, dir.file("h.zip")}).exitCode, 0);
  EXPECT_TRUE(Extract(dir.file("h.zip"), false));
  EXPECT_EQ(TestKit::ReadFile(out() + "/big/ok.txt"), [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "zip64 data";
    return s;
  }());
  // From out, "../evil.txt" would resolve to the temporary folder. "a/../../evil2.txt" ends there
  // too, because the first ".." only cancels "a".
  EXPECT_FALSE(fs::exists(dir.file("evil.txt")));
  EXPECT_FALSE(fs::exists(dir.file("evil2.txt")));
  EXPECT_FALSE(fs::exists("/abs-evil.txt"));
  // Each error adds an empty line and a message, so three refusals make six lines.
  EXPECT_EQ(ErrorList().Lines().size(), 6);  // three refused entries
}

TEST_F(ZipExtracterTest, CorruptDataIsAnErrorAndKeepsTheOldFile) {
  MOFRA_REQUIRE_TOOL("zip");
  // Stored data keeps the text searchable, and a changed byte still decodes, so the CRC alone can
  // reveal the damage.
  const std::string archive = Zip({"-0"});
  std::string bytes = TestKit::ReadFile(archive);
  const size_t at = bytes.find("줄 100 ");
  ASSERT_NE(at, std::string::npos);
  // "줄" is three bytes and the space one, so offset 5 is the first zero of "100"; the flip turns
  // 0x30 into 0x10. The recorded CRC stays as it was.
  bytes[at + 5] ^= 0x20;  // one flipped bit inside a.txt's stored data
  TestKit::WriteFile(archive, bytes);
  // The old file can survive only if the new data is kept apart until its CRC has been verified.
  TestKit::WriteFile(out() + "/a.txt", "what the user had");
  EXPECT_TRUE(Extract(archive, false));  // the other entries succeed
  EXPECT_EQ(TestKit::ReadFile(out() + "/a.txt"), "what the user had");
  EXPECT_EQ(ErrorList().Lines(), (QStringList{QString(), "<a.txt> 파일을 풀던 중 오류가 발생했습니다."}));
  // Makes sure the loop below has something to look at, since it would pass on an empty folder.
  EXPECT_EQ(fs::directory_iterator(out()) == fs::directory_iterator(), false);
  for (const auto& file : fs::directory_iterator(out()))
    EXPECT_EQ(file.path().string().find(".mfpart"), std::string::npos) << file.path();
}

TEST_F(ZipExtracterTest, TruncatedArchiveFailsItsEntryAndEveryFailureIsNoSuccess) {
  MOFRA_REQUIRE_TOOL("zip");
  // The archive holds this one file, so no other entry can succeed and turn the result into true,
  // as happens when one entry of several is corrupt.
  TestKit::WriteFile(src + "/only.txt", Text(100000));
  const TestKit::ToolResult made = TestKit::RunTool({"zip", "-q", dir.file("one.zip"), "only.txt"}, src);
  ASSERT_EQ(made.exitCode, 0);
  const std::string bytes = TestKit::ReadFile(dir.file("one.zip"));
  TestKit::WriteFile(dir.file("one.zip"), bytes.substr(0, bytes.size() / 2));
  // The walk's declared size runs past the end: nothing can be listed.
  EXPECT_FALSE(Extract(dir.file("one.zip"), false));
  EXPECT_FALSE(fs::exists(out() + "/only.txt"));
}

TEST_F(ZipExtracterTest, WrongPasswordThenCancelEndsTheRun) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip({"-P", "right"});
  // The first prompt hands out this password; the second finds the queue empty and cancels. A
  // password that passed the check by chance would not bring up the second prompt.
  QList<QByteArray> typed = {WrongFor(archive)};
  PasswordQueryProc = [&](const QString&, const QString&, QByteArray& p, QChar, bool) -> uint8_t {
    if (typed.isEmpty()) return pqCancel;
    p = typed.takeFirst();
    return pqOK;
  };
  EXPECT_FALSE(Extract(archive, false));
  EXPECT_FALSE(fs::exists(out() + "/a.txt"));
  // A refused password must not be remembered.
  EXPECT_TRUE(PasswordList().Items().isEmpty());
}

// The cancel button pressed while a large Deflate entry is being written.
TEST_F(ZipExtracterTest, CancelInsideAnEntryRemovesItsPartialOutput) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip({});  // a.txt: several chunks of Deflate
  // Stands in for the progress window and presses cancel by itself. The run reports its position
  // to the bar from FileProgress, and the first position above zero calls DoAbort, so the stop
  // falls after some data has been handled. The bar needs the pointer back to its window because a
  // nested struct has no link to the enclosing object.
  struct CancellingWindow : TProgressWindow {
    struct Bar : TProgressForNull {
      CancellingWindow* window = nullptr;
      void SetPosition(int64_t position) override {
        // Setting the bar back to 0 at the start of an entry must not cancel, or nothing would
        // have been written yet.
        if (position > 0) window->DoAbort();
      }
    } bar;
    CancellingWindow() { bar.window = this; }
    TProgress& FileProgress() override { return bar; }
  };
  SetProgressWindow(std::make_unique<CancellingWindow>());
  EXPECT_FALSE(Extract(archive, false));
  EXPECT_FALSE(fs::exists(out() + "/a.txt"));
  for (const auto& file : fs::recursive_directory_iterator(out()))
    EXPECT_EQ(file.path().string().find(".mfpart"), std::string::npos) << file.path();
}

TEST_F(ZipExtracterTest, UnsupportedMethodIsReportedAndTheRestExtracts) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip({"-0"});
  std::string bytes = TestKit::ReadFile(archive);
  // Mark empty.txt as imploded (method 6) in its local and central headers.
  for (const std::string& sig : {std::string("PK\x03\x04", 4), std::string("PK\x01\x02", 4)}) {
    // The signature bytes could also occur inside file data, so a match counts only if the
    // expected name follows at the right distance.
    for (size_t at = bytes.find(sig); at != std::string::npos; at = bytes.find(sig, at + 1)) {
      const bool central = sig[2] == 1;
      // A central record has 46 fixed bytes before the name and a local header 30; the other
      // fields used here sit two bytes later in the central record, with the name length at 28
      // against 26 and the method at 10 against 8.
      const size_t nameAt = at + (central ? 46 : 30);
      const size_t nameLength = uint8_t(bytes[at + (central ? 28 : 26)]);
      // The entry changed is dir/b.bin. Its method was 0 (stored), so setting the low byte alone
      // makes it 6. Both headers are changed so that they agree, whichever one is read.
      if (bytes.compare(nameAt, nameLength, "dir/b.bin") == 0) bytes[at + (central ? 10 : 8)] = 6;
    }
  }
  TestKit::WriteFile(archive, bytes);
  EXPECT_TRUE(Extract(archive, false));
  // The message names the file without its folder.
  EXPECT_EQ(ErrorList().Lines(), (QStringList{QString(), "<b.bin> 파일은 지원하지 않는 압축 형식입니다."}));
  EXPECT_EQ(TestKit::ReadFile(out() + "/a.txt"), TestKit::ReadFile(src + "/a.txt"));
}

TEST_F(ZipExtracterTest, ListerNamesFoldersAndFiles) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip({});
  TFileList list;
  TRecoveryZipLister lister;
  // The lister fills a list owned by the caller, so the pointer has to be set before List and the
  // list has to stay alive during the call.
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(archive));
  ASSERT_EQ(lister.List(), lrListed);
  QStringList names;
  for (int32_t i = 0; i < list.Count(); ++i) names << list.Items(i)->FullName;
  // Sorting keeps the comparison independent of the order of entries in the archive.
  names.sort();
  // Names are listed with backslashes, and a folder is told by the one at its end.
  EXPECT_EQ(names, (QStringList{"a.txt", "dir\\", "dir\\b.bin", "empty-dir\\", "empty.txt"}));
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TFileItem& item = *list.Items(i);
    if (item.FullName == QStringLiteral("dir\\b.bin")) {
      // Path keeps its trailing backslash, so Path and Name joined give FullName again.
      EXPECT_EQ(item.Path, QStringLiteral("dir\\"));
      EXPECT_EQ(item.Name, QStringLiteral("b.bin"));
      EXPECT_EQ(item.Size, 5000);
      EXPECT_EQ(item.CRC, TestKit::Crc32Of(TestKit::ReadFile(src + "/dir/b.bin")));
    }
    if (item.FullName == QStringLiteral("dir\\")) {
      EXPECT_EQ(item.Attributes, faDirectory);
    }
  }
  TRecoveryZipLister missing;
  missing.FileList = &list;
  missing.SetArchiveFile(QString::fromStdString(dir.file("missing.zip")));
  EXPECT_EQ(missing.List(), lrCannotOpen);
}

// One stored entry "a.txt" holding "x", whose central record gives the
// packed size `packed`.
std::string OneEntryZip(uint32_t packed) {
  std::string zip;
  // Writes the lowest byte first, as ZIP fields are stored: put(20, 2) appends 0x14 and then 0x00.
  const auto put = [&zip](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) zip += char(value >> (8 * i));
  };
  const uint32_t crc = TestKit::Crc32Of("x");
  // Version 2.0, no flags, method 0, zero time and date, then the CRC and both sizes. The packed
  // size is the true 1 here, so only the central record carries the odd value.
  put(0x04034B50, 4), put(20, 2), put(0, 2), put(0, 2), put(0, 4), put(crc, 4), put(1, 4), put(1, 4);
  put(5, 2), put(0, 2), zip += "a.txtx";
  // The local part takes 30 + 5 + 1 = 36 bytes, so the directory starts at 36; its single record
  // takes 46 + 5 = 51.
  const size_t central = zip.size();
  put(0x02014B50, 4), put(20, 2), put(20, 2), put(0, 2), put(0, 2), put(0, 4), put(crc, 4), put(packed, 4);
  put(1, 4), put(5, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 4), put(0, 4), zip += "a.txt";
  const size_t end = zip.size();
  put(0x06054B50, 4), put(0, 2), put(0, 2), put(1, 2), put(1, 2), put(end - central, 4), put(central, 4), put(0, 2);
  return zip;
}

// A packed size many times the size, as a damaged header gives it, makes a
// percentage that stays within what an int takes.
TEST(ZipLister, PackedSizeFarBeyondTheSizeKeepsItsPercentInRange) {
  TestKit::TempDir dir;
  // With a size of 1 the percentage is the packed size times 100. The last case would give
  // 429,496,728,000, far above the int32 maximum of 2,147,483,647, and has to stop at that limit.
  const struct {
    uint32_t packed;
    int32_t percent;
  } cases[] = {{1, 100}, {3, 300}, {0xFFFFFFF0u, std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packed);
    TestKit::WriteFile(dir.file("p.zip"), OneEntryZip(c.packed));
    TFileList list;
    TRecoveryZipLister lister;
    lister.FileList = &list;
    lister.SetArchiveFile(QString::fromStdString(dir.file("p.zip")));
    ASSERT_EQ(lister.List(), lrListed);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Ratio, c.percent);
  }
}

}  // namespace
