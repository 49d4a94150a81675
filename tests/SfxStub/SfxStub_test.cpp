// The self-extractor driven through its windows (offscreen): archives made
// by 7zz, zip and by hand are put behind a stand-in program image, the main
// dialog lists and extracts them while the test answers its questions, and
// what lands on disk is compared with what 7zz extracts. Hostile names and
// damaged entries are refused and named; "done" is shown only when every
// entry was written.
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "../Archive/Engine/EngineTestArchives.h"
#include "Platform/CodePage.h"
#include "Platform/ElfImage.h"
#include "Platform/FileSystem.h"
#include "SfxStub/SfxDialogs.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"
#include "TestKit/WindowScript.h"
#include "TestKit/UiTestKit.h"

namespace fs = std::filesystem;
using namespace SfxStub;

namespace {

using Answer = std::function<void(QWidget*)>;

// ---- answers ---------------------------------------------------------------------

// Accepts a message box and keeps its caption and text.
Answer Acknowledge(QStringList& seen) {
  return [&seen](QWidget* dialog) {
    seen << dialog->windowTitle().trimmed() + u'|' + UiTestKit::MessageBoxText(dialog).trimmed();
    static_cast<QDialog*>(dialog)->accept();
  };
}

Answer TypePassword(const QString& password) {
  return [password](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("패스워드를 입력하십시오"));
    if (auto* edit = UiTestKit::Child<QLineEdit>(dialog, QStringLiteral("PasswordEdit"))) edit->setText(password);
    UiTestKit::Click(dialog, QStringLiteral("OkButton"));
  };
}

Answer AnswerExisting(bool overwrite, bool forAll) {
  return [=](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("파일 중복"));
    if (auto* all = UiTestKit::Child<QCheckBox>(dialog, QStringLiteral("OverwriteAll"))) all->setChecked(forAll);
    UiTestKit::Click(dialog, overwrite ? QStringLiteral("YesButton") : QStringLiteral("NoButton"));
  };
}

// ---- archives ---------------------------------------------------------------------

std::string Le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// A stored entry's local header and data, as the stub reads them (no
// central directory is needed).
struct TCrafted {
  std::string Name;
  std::string Data;
  std::string Extra = {};
  bool Descriptor = false;  // a 16-byte data descriptor follows the data
  uint32_t Crc = 0;         // 0: the data's own
};

std::string Crafted(const std::vector<TCrafted>& entries) {
  std::string bytes;
  for (const TCrafted& entry : entries) {
    const uint32_t crc = entry.Crc ? entry.Crc : TestKit::Crc32Of(entry.Data);
    bytes += "PK\x03\x04" + Le(10, 2) + Le(entry.Descriptor ? 8 : 0, 2) + Le(0, 2) + Le(0x5A215C00, 4) +
             Le(crc, 4) + Le(entry.Data.size(), 4) + Le(entry.Data.size(), 4) + Le(entry.Name.size(), 2) +
             Le(entry.Extra.size(), 2) + entry.Name + entry.Extra + entry.Data;
    if (entry.Descriptor) bytes += "PK\x07\x08" + Le(crc, 4) + Le(entry.Data.size(), 4) + Le(entry.Data.size(), 4);
  }
  return bytes;
}

const QString kDone = QStringLiteral("완료|압축을 다 풀었습니다. ^^;");

class SfxStubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTestKit::EnsureApplication();
    previous_ = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.path()));
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(60000, 1));
    TestKit::WriteFile(dir.file("in/sub/deeper/more.txt"), EngineTest::Compressible(5000, 2));
    TestKit::WriteFile(dir.file("in/noise.bin"), EngineTest::Noise(20000, 3));
    TestKit::WriteFile(dir.file("in/empty.txt"), "");
    fs::create_directories(dir.file("in/empty folder"));
  }
  void TearDown() override { QDir::setCurrent(previous_); }

  // A program image of a few kilobytes followed by the archive's bytes.
  void MakeProgram(const std::string& archiveBytes) {
    TestKit::WriteFile(dir.file("prog.exe"), std::string(kImageSize, '\x7f') + archiveBytes);
  }
  void MakeProgramOf(const std::string& archive) { MakeProgram(TestKit::ReadFile(dir.file(archive))); }

  // The main dialog on the program, opened (entries listed).
  std::unique_ptr<TSfxMainDialog> OpenDialog(std::vector<Answer> openingAnswers = {},
                                             const std::string& program = "prog", uint64_t imageSize = kImageSize) {
    EXPECT_TRUE(archive.Open(dir.file(program + ".exe"), imageSize));
    auto dialog = std::make_unique<TSfxMainDialog>(archive, QString::fromStdString(program));
    UiTestKit::ModalScript script(std::move(openingAnswers));
    dialog->Open();
    return dialog;
  }
  // Clicks "압축 풀기" and answers the questions of the run in order.
  int Extract(TSfxMainDialog& dialog, std::vector<Answer> answers) {
    UiTestKit::ModalScript script(std::move(answers));
    dialog.setResult(QDialog::Rejected);
    UiTestKit::Click(&dialog, QStringLiteral("ExtractButton"));
    return script.Answered();
  }
  std::map<std::string, std::string> SevenZipTree(const std::string& archive, const std::string& password = "") {
    std::vector<std::string> argv = {"7zz", "x", "-y", "-bd", "-o" + dir.file("ref"), dir.file(archive)};
    if (!password.empty()) argv.push_back("-p" + password);
    EngineTest::RunPeer(argv, dir.path());
    return EngineTest::Tree(dir.file("ref"));
  }
  std::map<std::string, std::string> Extracted(const std::string& folder = "prog") {
    return EngineTest::Tree(dir.file(folder));
  }

  // arctool makes a ZIP of the folder's contents and a program of it: the
  // program extracts the folder whole and says it is done.
  void ExpectProgramOfFolderExtractsItWhole(const std::string& folder) {
    EngineTest::RunPeer({ARCTOOL_PATH, "add", "../" + folder + ".zip", "."}, dir.file(folder));
    EngineTest::RunPeer({ARCTOOL_PATH, "sfx", folder + ".zip", "made.exe"}, dir.path());
    const std::optional<uint64_t> image = Platform::ElfImageSize(dir.file("made.exe"));
    ASSERT_TRUE(image);
    auto dialog = OpenDialog({}, "made", *image);
    EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
    EXPECT_EQ(seen, QStringList{kDone});
    EXPECT_EQ(Extracted("made"), EngineTest::Tree(dir.file(folder)));
  }

  // Runs the program that arctool made, its image measured by its ELF
  // headers: it extracts what 7zz extracts from the archive and says so.
  void ExpectMadeProgramExtractsWhat7zzDoes(const std::string& program, const std::string& archive) {
    const std::optional<uint64_t> image = Platform::ElfImageSize(dir.file(program + ".exe"));
    ASSERT_TRUE(image);
    auto dialog = OpenDialog({}, program, *image);
    EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
    EXPECT_EQ(seen, QStringList{kDone});
    EXPECT_EQ(Extracted(program), SevenZipTree(archive));
  }

  static constexpr size_t kImageSize = 12345;
  TestKit::TempDir dir;
  TSfxArchive archive;
  QStringList seen;

 private:
  QString previous_;
};

TEST_F(SfxStubTest, ExtractsWhat7zzExtractsIntoTheFolderNamedAfterTheProgram) {
  MOFRA_REQUIRE_TOOL("7zz");
  struct TCase {
    const char* Name;
    const char* Method;
  };
  for (const TCase& c : {TCase{"deflate", "-mm=Deflate"}, TCase{"store", "-mx=0"}}) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(dir.file("prog"));
    fs::remove_all(dir.file("ref"));
    fs::remove(dir.file("a.zip"));
    EngineTest::RunPeer({"7zz", "a", "-tzip", "-bd", c.Method, "../a.zip", "."}, dir.file("in"));
    MakeProgramOf("a.zip");
    auto dialog = OpenDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Mofra 자동 풀림"));
    EXPECT_EQ(dialog->Entries().join(u','),
              QStringLiteral("empty folder/,empty.txt,noise.bin,sub/,sub/deeper/,sub/deeper/more.txt,text.txt"));
    EXPECT_EQ(UiTestKit::Child<QLineEdit>(dialog.get(), QStringLiteral("PathEdit"))->text(),
              QString::fromStdString(dir.file("prog")));
    seen.clear();
    EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
    EXPECT_EQ(seen, QStringList{kDone});
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Extracted(), SevenZipTree("a.zip"));
    archive.Close();
  }
}

// Count wrong passwords that the first encrypted entry of the archive refuses
// (Python's reader checks the same byte): its single check byte lets one wrong
// password in 256 through, and the encryption header differs each time the
// archive is made.
QStringList RefusedPasswords(const std::string& archive, int count) {
  const std::string script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
first = next(i for i in z.infolist() if i.flag_bits & 1)
found, n = [], 0
while len(found) < int(sys.argv[2]):
    guess = 'wrong%d' % n
    n += 1
    try:
        z.open(first, pwd=guess.encode()).close()
    except RuntimeError:
        found.append(guess)
print(' '.join(found), end='')
)";
  const TestKit::ToolResult result = TestKit::RunTool({"python3", "-c", script, archive, std::to_string(count)}, ".");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return QString::fromStdString(result.output).split(u' ');
}

TEST_F(SfxStubTest, EncryptedEntriesAskUpToThreeTimesAndKeepThePassword) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  EngineTest::RunPeer({"zip", "-qr", "-P", "secret", "../a.zip", "."}, dir.file("in"));
  MakeProgramOf("a.zip");
  const QStringList wrong = RefusedPasswords(dir.file("a.zip"), 4);
  ASSERT_EQ(wrong.size(), 4);
  auto dialog = OpenDialog();
  // A wrong password, then the right one; later entries take it unasked.
  EXPECT_EQ(Extract(*dialog, {TypePassword(wrong[0]), TypePassword(QStringLiteral("secret")),
                              Acknowledge(seen)}),
            3);
  EXPECT_EQ(seen, QStringList{kDone});
  EXPECT_EQ(dialog->State().LastPassword, "secret");
  EXPECT_EQ(Extracted(), SevenZipTree("a.zip", "secret"));

  // Three wrong answers end the run without a word; the dialog stays usable.
  auto again = OpenDialog();
  fs::remove_all(dir.file("prog"));
  EXPECT_EQ(Extract(*again, {TypePassword(wrong[1]), TypePassword(wrong[2]), TypePassword(wrong[3])}),
            3);
  EXPECT_NE(again->result(), QDialog::Accepted);
  auto* button = UiTestKit::Child<QPushButton>(again.get(), QStringLiteral("ExtractButton"));
  EXPECT_EQ(button->text(), QStringLiteral("압축 풀기"));
  EXPECT_TRUE(UiTestKit::Child<QLineEdit>(again.get(), QStringLiteral("PathEdit"))->isEnabled());
  EXPECT_FALSE(again->RunActive());
}

TEST_F(SfxStubTest, OverwriteAllAnswersOnceAndShowsTheChoice) {
  TestKit::WriteFile(dir.file("prog/one.txt"), "old one");
  TestKit::WriteFile(dir.file("prog/two.txt"), "old two");
  MakeProgram(Crafted({{"one.txt", "new one"}, {"two.txt", "new two"}, {"three.txt", "new three"}}));
  auto dialog = OpenDialog();
  // "No" for all at the first question: no second question, both kept.
  EXPECT_EQ(Extract(*dialog, {AnswerExisting(false, true), Acknowledge(seen)}), 2);
  EXPECT_EQ(seen, QStringList{kDone});
  EXPECT_TRUE(UiTestKit::Child<QRadioButton>(dialog.get(), QStringLiteral("SkipRadio"))->isChecked());
  EXPECT_EQ(dialog->State().OverwriteMode, omSkip);
  EXPECT_EQ(TestKit::ReadFile(dir.file("prog/one.txt")), "old one");
  EXPECT_EQ(TestKit::ReadFile(dir.file("prog/two.txt")), "old two");
  EXPECT_EQ(TestKit::ReadFile(dir.file("prog/three.txt")), "new three");

  // "Yes" for all: everything replaced, the radio button follows.
  UiTestKit::Child<QRadioButton>(dialog.get(), QStringLiteral("AskRadio"))->click();
  seen.clear();
  EXPECT_EQ(Extract(*dialog, {AnswerExisting(true, true), Acknowledge(seen)}), 2);
  EXPECT_TRUE(UiTestKit::Child<QRadioButton>(dialog.get(), QStringLiteral("OverwriteRadio"))->isChecked());
  EXPECT_EQ(TestKit::ReadFile(dir.file("prog/one.txt")), "new one");
  EXPECT_EQ(TestKit::ReadFile(dir.file("prog/two.txt")), "new two");
}

TEST_F(SfxStubTest, ExtraFieldsAndDataDescriptorsBetweenEntriesAreSteppedOver) {
  MakeProgram(Crafted({{"a.txt", "first", std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9), true},
                       {"dir/b.txt", "second", "", true},
                       {"c.txt", "third"}}));
  auto dialog = OpenDialog();
  EXPECT_EQ(dialog->Entries(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt"),
                                            QStringLiteral("dir/b.txt")}));
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  EXPECT_EQ(seen, QStringList{kDone});
  EXPECT_EQ(Extracted(), (std::map<std::string, std::string>{
                             {"a.txt", "first"}, {"dir", "/"}, {"dir/b.txt", "second"}, {"c.txt", "third"}}));
}

// A name stored in the legacy code page carries its UTF-8 form in a Unicode
// path block: some such names ("체크.txt") are valid UTF-8 as they stand and
// would be taken as that otherwise. A block left behind by a tool that
// renamed the entry (its CRC is another name's) is not taken.
TEST_F(SfxStubTest, UnicodePathBlocksNameEntriesStoredInTheLegacyCodePage) {
  const auto block = [](const std::string& stored, const std::string& utf8) {
    const std::string body = '\x01' + Le(TestKit::Crc32Of(stored), 4) + utf8;
    return Le(0x7075, 2) + Le(body.size(), 2) + body;
  };
  const std::string check = Platform::Utf8ToLegacy("체크.txt");
  MakeProgram(Crafted({{check, "a", block(check, "체크.txt")}, {"kept.txt", "b", block("old.txt", "바뀐.txt")}}));
  auto dialog = OpenDialog();
  EXPECT_EQ(dialog->Entries(), (QStringList{QStringLiteral("kept.txt"), QStringLiteral("체크.txt")}));
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  EXPECT_EQ(seen, QStringList{kDone});
  EXPECT_EQ(Extracted(), (std::map<std::string, std::string>{{"체크.txt", "a"}, {"kept.txt", "b"}}));
}

// Unix tools store the folder they were started in as a folder entry "./":
// it is the output folder itself, and the run ends as done.
TEST_F(SfxStubTest, AFolderEntryNamingTheOutputFolderItselfIsDone) {
  MOFRA_REQUIRE_TOOL("python3");
  MOFRA_REQUIRE_TOOL("7zz");
  EngineTest::Python(
      "import zipfile\n"
      "with zipfile.ZipFile('dot.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  for name in ('./', './docs/', './docs/./'): z.writestr(name, '')\n"
      "  z.writestr('./docs/a.txt', 'hello a' * 100)\n"
      "  z.writestr('./b.txt', 'hello b')\n",
      dir.path());
  MakeProgramOf("dot.zip");
  auto dialog = OpenDialog();
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  EXPECT_EQ(seen, QStringList{kDone});
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Extracted(), SevenZipTree("dot.zip"));
  EXPECT_EQ(TestKit::ReadFile(dir.file("prog/b.txt")), "hello b");
}

TEST_F(SfxStubTest, HostileNamesAreRefusedAndNamedAndDoneIsNotShown) {
  const std::string outside = dir.file("outside/x.txt");
  MakeProgram(Crafted({{"../escaped.txt", "bad"},
                       {outside, "bad"},
                       {"/", ""},
                       {"./../", ""},
                       {"a/../../up.txt", "bad"},
                       {"good.txt", "good"}}));
  auto dialog = OpenDialog();
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen[0].startsWith(QStringLiteral("오류가 발생하였습니다.|The selected file(s) couldn't get extracted.")))
      << seen[0].toStdString();
  for (const char* name : {"../escaped.txt", "a/../../up.txt", "\n/\n", "./../"})
    EXPECT_TRUE(seen[0].contains(QString::fromUtf8(name))) << name;
  EXPECT_TRUE(seen[0].contains(QString::fromStdString(outside)));
  EXPECT_FALSE(fs::exists(dir.file("escaped.txt")));
  EXPECT_FALSE(fs::exists(dir.file("up.txt")));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(Extracted(), (std::map<std::string, std::string>{{"good.txt", "good"}}));
  EXPECT_NE(dialog->result(), QDialog::Accepted);
}

TEST_F(SfxStubTest, ADamagedEntryIsNamedLeavesNoFileAndDoneIsNotShown) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in2/first.txt"), EngineTest::Compressible(40000, 4));
  TestKit::WriteFile(dir.file("in2/second.txt"), EngineTest::Compressible(40000, 5));
  EngineTest::RunPeer({"zip", "-q", "../d.zip", "first.txt", "second.txt"}, dir.file("in2"));
  std::string bytes = TestKit::ReadFile(dir.file("d.zip"));
  bytes[30 + 9 + 200] ^= 0x55;  // inside the first entry's deflated data
  MakeProgram(bytes);
  // The same entry with a wrong CRC in its header.
  auto dialog = OpenDialog();
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0], QStringLiteral("오류가 발생하였습니다.|The selected file(s) couldn't get extracted.\nfirst.txt"));
  EXPECT_EQ(Extracted(), (std::map<std::string, std::string>{
                             {"second.txt", TestKit::ReadFile(dir.file("in2/second.txt"))}}));

  archive.Close();
  fs::remove_all(dir.file("prog"));
  MakeProgram(Crafted({{"bad-crc.txt", "data", "", false, 0x12345678}, {"fine.txt", "fine"}}));
  auto second = OpenDialog();
  seen.clear();
  Extract(*second, {Acknowledge(seen)});
  EXPECT_EQ(seen, QStringList{QStringLiteral("오류가 발생하였습니다.|The selected file(s) couldn't get extracted.\nbad-crc.txt")});
  EXPECT_EQ(Extracted(), (std::map<std::string, std::string>{{"fine.txt", "fine"}}));
}

// Bytes after an entry that are neither the next entry, the archive's
// directory nor the file's end: the entries beyond cannot be found, and the
// run says the archive is damaged instead of showing "done".
TEST_F(SfxStubTest, DamageBetweenEntriesFailsTheRunWithItsReason) {
  const std::string first = Crafted({{"first.txt", "first"}});
  const std::string second = Crafted({{"second.txt", "second"}, {"third.txt", "third"}});
  std::string flipped = second;
  flipped[2] ^= 0x20;
  const struct {
    const char* what;
    std::string archive;
  } cases[] = {
      {"a later entry's signature damaged", first + flipped},
      {"the file cut inside a local header", first + second.substr(0, 20)},
      {"the file cut inside a stored name", first + second.substr(0, 34)},
      {"junk where the directory belongs", first + std::string(40, '\xA5')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    archive.Close();
    fs::remove_all(dir.file("prog"));
    MakeProgram(c.archive);
    auto dialog = OpenDialog();
    seen.clear();
    EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
    EXPECT_EQ(seen, QStringList{QStringLiteral(
                        "오류가 발생하였습니다.|The selected file(s) couldn't get extracted.\n압축 데이터가 손상되었습니다.")});
    EXPECT_EQ(Extracted(), (std::map<std::string, std::string>{{"first.txt", "first"}}));
    EXPECT_NE(dialog->result(), QDialog::Accepted);
  }
}

// A program made by arctool and cut short (a broken download) among its
// many small entries: the real program does not claim it extracted it all.
TEST_F(SfxStubTest, AProgramCutShortAmongItsEntriesIsNotDone) {
  for (int i = 0; i < 200; ++i) TestKit::WriteFile(dir.file("many/f" + std::to_string(i) + ".txt"), "small file");
  EngineTest::RunPeer({ARCTOOL_PATH, "add", "../many.zip", "."}, dir.file("many"));
  EngineTest::RunPeer({ARCTOOL_PATH, "sfx", "many.zip", "made.exe"}, dir.path());
  const std::optional<uint64_t> image = Platform::ElfImageSize(dir.file("made.exe"));
  ASSERT_TRUE(image);
  const std::string made = TestKit::ReadFile(dir.file("made.exe"));
  // Cut inside a local header a hundred entries in.
  size_t header = *image;
  for (int i = 0; i < 100 && header != std::string::npos; ++i) header = made.find("PK\x03\x04", header + 1);
  ASSERT_NE(header, std::string::npos);
  TestKit::WriteFile(dir.file("made.exe"), made.substr(0, header + 12));
  auto dialog = OpenDialog({}, "made", *image);
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen[0].endsWith(QStringLiteral("\n압축 데이터가 손상되었습니다."))) << seen[0].toStdString();
  EXPECT_NE(dialog->result(), QDialog::Accepted);
}

TEST_F(SfxStubTest, AnotherMethodStopsTheRunWithItsMessage) {
  MOFRA_REQUIRE_TOOL("zip");
  const TestKit::ToolResult made = TestKit::RunTool({"zip", "-q", "-Z", "bzip2", "../b.zip", "text.txt"}, dir.file("in"));
  if (made.exitCode != 0) GTEST_SKIP() << "zip cannot write bzip2 entries here: " << made.output;
  MakeProgramOf("b.zip");
  auto dialog = OpenDialog();
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0], QStringLiteral("오류가 발생하였습니다.|지원하지 않는 압축 포멧입니다."));
  EXPECT_FALSE(fs::exists(dir.file("prog/text.txt")));
  EXPECT_NE(dialog->result(), QDialog::Accepted);
}

TEST_F(SfxStubTest, NoArchiveBehindTheImageIsToldWhenTheDialogOpens) {
  MakeProgram("");
  auto dialog = OpenDialog({Acknowledge(seen)});
  EXPECT_EQ(seen, QStringList{QStringLiteral("오류가 발생하였습니다.|압축 데이터가 없습니다.")});
  EXPECT_TRUE(dialog->Entries().isEmpty());
}

TEST_F(SfxStubTest, TheOutputFolderIsTheEditsTextAndCancelCanStopARun) {
  MakeProgram(Crafted({{"big.bin", EngineTest::Noise(3 << 20, 7)}, {"after.txt", "after"}}));
  auto dialog = OpenDialog();
  auto* edit = UiTestKit::Child<QLineEdit>(dialog.get(), QStringLiteral("PathEdit"));
  edit->setText(QStringLiteral("chosen/"));
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  EXPECT_EQ(seen, QStringList{kDone});
  EXPECT_EQ(TestKit::ReadFile(dir.file("chosen/after.txt")), "after");
  EXPECT_EQ(dialog->OutputFolder(), QStringLiteral("chosen"));

  // "취소" during a run asks; Yes stops it and closes the dialog, leaving no
  // partial file.
  auto second = OpenDialog();
  UiTestKit::Child<QLineEdit>(second.get(), QStringLiteral("PathEdit"))->setText(QStringLiteral("stopped"));
  QTimer::singleShot(0, [&] {
    if (second->RunActive()) UiTestKit::Click(second.get(), QStringLiteral("ExtractButton"));
  });
  const int answered = Extract(*second, {[](QWidget* question) {
                                           EXPECT_EQ(question->windowTitle(), QStringLiteral("Mofra"));
                                           EXPECT_EQ(UiTestKit::MessageBoxText(question),
                                                     QStringLiteral("취소하시겠습니까?"));
                                           static_cast<QMessageBox*>(question)->button(QMessageBox::Yes)->click();
                                         }});
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(second->result(), QDialog::Rejected);
  EXPECT_EQ(EngineTest::Tree(dir.file("stopped")), (std::map<std::string, std::string>{}));
}

// "~" starts at the home folder, as in a shell and in the main program's
// extract dialog; no folder named "~" is made.
TEST_F(SfxStubTest, ATypedTildeIsTheHomeFolder) {
  TestKit::DesktopFoldersGuard home;
  MakeProgram(Crafted({{"a.txt", "a"}}));
  auto dialog = OpenDialog();
  UiTestKit::Child<QLineEdit>(dialog.get(), QStringLiteral("PathEdit"))->setText(QStringLiteral("~/sfx_out"));
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  EXPECT_EQ(seen, QStringList{kDone});
  EXPECT_EQ(TestKit::ReadFile(home.home() + "/sfx_out/a.txt"), "a");
  EXPECT_FALSE(fs::exists(dir.file("~")));
}

TEST_F(SfxStubTest, BrowsingChoosesTheOutputFolderAndACancelShowsTheOldOne) {
  MakeProgram(Crafted({{"a.txt", "a"}}));
  auto dialog = OpenDialog();
  auto* edit = UiTestKit::Child<QLineEdit>(dialog.get(), QStringLiteral("PathEdit"));
  const QString picked = QString::fromStdString(dir.file("picked"));
  fs::create_directories(dir.file("picked"));
  edit->setText(QStringLiteral("typed, then browsed"));
  {
    UiTestKit::ModalScript script({[](QWidget* browser) {
      EXPECT_EQ(browser->windowTitle(), QStringLiteral("압축 풀어 넣을 경로를 선택하십시오."));
      static_cast<QDialog*>(browser)->reject();
    }});
    UiTestKit::Click(dialog.get(), QStringLiteral("BrowseButton"));
  }
  EXPECT_EQ(edit->text(), QString::fromStdString(dir.file("prog")));
  {
    UiTestKit::ModalScript script({[&](QWidget* browser) {
      auto* files = qobject_cast<QFileDialog*>(browser);
      ASSERT_NE(files, nullptr);
      files->setDirectory(picked);
      static_cast<QDialog*>(files)->accept();
    }});
    UiTestKit::Click(dialog.get(), QStringLiteral("BrowseButton"));
  }
  EXPECT_EQ(QFileInfo(edit->text()).canonicalFilePath(), QFileInfo(picked).canonicalFilePath());
  EXPECT_EQ(QDir::current().canonicalPath(), QFileInfo(picked).canonicalFilePath());
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("picked/a.txt")), "a");
}

// What the program maker writes: arctool (through the self-extractor
// handler) puts the built stub in front of a 7zz archive.
TEST_F(SfxStubTest, ArctoolMakesAProgramThatPeersReadAndThatExtractsWhat7zzDoes) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  EngineTest::RunPeer({"7zz", "a", "-tzip", "-bd", "../a.zip", "."}, dir.file("in"));
  EngineTest::RunPeer({ARCTOOL_PATH, "sfx", "a.zip", "made.exe"}, dir.path());
  EXPECT_NE(fs::status(dir.file("made.exe")).permissions() & fs::perms::owner_exec, fs::perms::none);
  const TestKit::ToolResult tested = TestKit::RunTool({"unzip", "-tq", "made.exe"}, dir.path());
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_EQ(tested.output.find("warning"), std::string::npos) << tested.output;

  // The stub as its own ELF headers measure it, then the archive with the
  // offsets zip -A gives the same bytes.
  const std::optional<uint64_t> image = Platform::ElfImageSize(dir.file("made.exe"));
  ASSERT_TRUE(image);
  const std::string made = TestKit::ReadFile(dir.file("made.exe"));
  TestKit::WriteFile(dir.file("peer.exe"), made.substr(0, *image) + TestKit::ReadFile(dir.file("a.zip")));
  EngineTest::RunPeer({"zip", "-qA", "peer.exe"}, dir.path());
  EXPECT_TRUE(TestKit::ReadFile(dir.file("peer.exe")) == made);

  // The program's windows, answered: the same bytes as 7zz extracts.
  auto dialog = OpenDialog({}, "made", *image);
  EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
  EXPECT_EQ(seen, QStringList{kDone});
  EXPECT_EQ(Extracted("made"), SevenZipTree("a.zip"));
}

// Folders, empty or not, come out with the dates their entries hold, as 7zz
// gives them, set after the files put inside them.
TEST_F(SfxStubTest, FoldersComeOutWithTheirStoredDatesAs7zzGivesThem) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::time_t stored = 1000000000;  // an even second: DOS times keep two-second steps
  const std::vector<std::string> folders = {"empty folder", "sub", "sub/deeper"};
  for (size_t n = 0; n < folders.size(); ++n)
    ASSERT_TRUE(Platform::SetFileTimeByName(dir.file("in/" + folders[n]), stored + 3600 * std::time_t(n)));
  EngineTest::RunPeer({"7zz", "a", "-tzip", "-bd", "../a.zip", "."}, dir.file("in"));
  EngineTest::RunPeer({ARCTOOL_PATH, "sfx", "a.zip", "made.exe"}, dir.path());
  ExpectMadeProgramExtractsWhat7zzDoes("made", "a.zip");
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(fs::last_write_time(dir.file("made/" + folder)), fs::last_write_time(dir.file("ref/" + folder)));
    EXPECT_EQ(fs::last_write_time(dir.file("made/" + folder)), fs::last_write_time(dir.file("in/" + folder)));
  }
}

// The program's own ZIP of Korean names, in folders, made into a
// self-extractor: every file lands under its own name.
TEST_F(SfxStubTest, ArctoolMakesAProgramOfKoreanNamesThatExtractsThemAsNamed) {
  TestKit::WriteFile(dir.file("ko/체크.txt"), "check");
  TestKit::WriteFile(dir.file("ko/회화 자료/표.txt"), "table");
  TestKit::WriteFile(dir.file("ko/일반 문서.txt"), "plain");
  ExpectProgramOfFolderExtractsItWhole("ko");
}

// Files that pack into a few bytes (runs of one byte, longer than the
// 64 KiB the program inflates at a time) come out whole: the output still
// pending when the last packed byte has been read is written too, where
// before such a file was named as failed and left out.
TEST_F(SfxStubTest, ArctoolMakesAProgramOfLongRunsThatExtractsThemWhole) {
  const struct {
    char byte;
    size_t size;
  } runs[] = {{'A', 65537}, {'A', 65742}, {'\0', 100000}, {'\0', size_t{1} << 20}, {'x', size_t{5} << 20}};
  for (const auto& run : runs)
    TestKit::WriteFile(dir.file("runs/" + std::to_string(static_cast<int>(run.byte)) + "-" + std::to_string(run.size)),
                       std::string(run.size, run.byte));
  TestKit::WriteFile(dir.file("runs/after.txt"), "after");
  ExpectProgramOfFolderExtractsItWhole("runs");
}

// Names a Linux folder holds that Windows would refuse or change: characters
// it forbids, trailing dots and blanks, leading dashes, control characters,
// names that differ only in letter case or Unicode form, and names of 255
// bytes, ASCII and Korean. The program writes each back under its own name.
TEST_F(SfxStubTest, ArctoolMakesAProgramOfOddNamesThatExtractsThemAsNamed) {
  const std::vector<std::string> names = {
      "co:lon", "st*ar", "q?m", "dq\"x", "lt<gt>", "pi|pe", "trail.", "trail ", " lead", "-dash", "--two",
      "ctl\x01a", "new\nline", "tab\tx", "Case.txt", "case.txt", "한글.txt",
      "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF.txt",  // the same, decomposed
      std::string(255, 'a'), "폴더/" + [] {
        std::string korean;
        for (int i = 0; i < 85; ++i) korean += "가";
        return korean;
      }()};
  for (size_t i = 0; i < names.size(); ++i) TestKit::WriteFile(dir.file("odd/" + names[i]), std::to_string(i));
  TestKit::WriteFile(dir.file("odd/empty"), "");
  ExpectProgramOfFolderExtractsItWhole("odd");
}

// Entries of 4 GiB or more keep their sizes in the Zip64 blocks of their
// local headers (zip -fz writes such headers for small files too): the
// program is made, and it extracts what 7zz does.
TEST_F(SfxStubTest, ArctoolMakesAProgramOfAZip64ArchiveThatExtractsWhat7zzDoes) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  EngineTest::RunPeer({"zip", "-qr", "-fz", "../wide.zip", "."}, dir.file("in"));
  const TestKit::ToolResult made = TestKit::RunTool({ARCTOOL_PATH, "sfx", "wide.zip", "wide.exe"}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const TestKit::ToolResult tested = TestKit::RunTool({"unzip", "-tq", "wide.exe"}, dir.path());
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  ExpectMadeProgramExtractsWhat7zzDoes("wide", "wide.zip");
}

// A ZIP that keeps its sizes for data descriptors after the data (as bsdtar
// writes one) is refused with the reason, and no program is left behind.
TEST_F(SfxStubTest, ArctoolRefusesAZipWhoseSizesFollowTheData) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  EngineTest::RunPeer({"bsdtar", "--format", "zip", "-cf", "../bsd.zip", "."}, dir.file("in"));
  const TestKit::ToolResult made = TestKit::RunTool({ARCTOOL_PATH, "sfx", "bsd.zip", "bsd.exe"}, dir.path());
  EXPECT_EQ(made.exitCode, 1) << made.output;
  EXPECT_NE(made.output.find("<bsd.zip>\t데이터 뒤에 크기를 적은 항목이 있어 자동 풀림 파일을 만들 수 없습니다."),
            std::string::npos)
      << made.output;
  EXPECT_FALSE(fs::exists(dir.file("bsd.exe")));
}

// The program extracts stored and deflated entries only: an archive with
// entries of another method (bzip2, PPMd, or AES encryption, which reads as
// a method of its own) is refused with the reason, and no program that
// could not extract them is left behind.
TEST_F(SfxStubTest, ArctoolRefusesAZipWithMethodsTheProgramCannotExtract) {
  MOFRA_REQUIRE_TOOL("7zz");
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"bzip2", {"-mm=BZip2"}},
      {"ppmd", {"-mm=PPMd"}},
      {"aes", {"-mem=AES256", "-psecret"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = std::string(c.name) + ".zip";
    const std::string program = std::string(c.name) + ".exe";
    std::vector<std::string> argv = {"7zz", "a", "-tzip", "-bd", "../" + archive, "."};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    EngineTest::RunPeer(argv, dir.file("in"));
    const TestKit::ToolResult made = TestKit::RunTool({ARCTOOL_PATH, "sfx", archive, program}, dir.path());
    EXPECT_EQ(made.exitCode, 1) << made.output;
    EXPECT_NE(made.output.find("<" + archive + ">\t저장이나 Deflate가 아닌 방식으로 압축한 항목이 있어 자동 풀림 "
                                               "파일을 만들 수 없습니다."),
              std::string::npos)
        << made.output;
    EXPECT_FALSE(fs::exists(dir.file(program)));
  }
}

// Compressing straight into ".exe" writes only entries the program itself
// extracts: the writer's default, store and deflate are taken and the
// program extracts its sources; bzip2 and PPMd, which it cannot extract,
// are refused before anything is written.
TEST_F(SfxStubTest, ArctoolCompressesIntoAProgramOnlyWithMethodsTheProgramExtracts) {
  const struct {
    std::string method;  // "": none named
    bool taken;
  } cases[] = {{"", true}, {"store", true}, {"deflate", true}, {"bzip2", false}, {"ppmd", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string program = "by-" + c.method;
    std::vector<std::string> argv = {ARCTOOL_PATH, "add", "../" + program + ".exe", "."};
    if (!c.method.empty()) argv.insert(argv.end(), {"--method", c.method});
    const TestKit::ToolResult made = TestKit::RunTool(argv, dir.file("in"));
    if (!c.taken) {
      EXPECT_EQ(made.exitCode, 2) << made.output;
      EXPECT_NE(made.output.find("unknown method " + c.method), std::string::npos) << made.output;
      EXPECT_FALSE(fs::exists(dir.file(program + ".exe")));
      continue;
    }
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::optional<uint64_t> image = Platform::ElfImageSize(dir.file(program + ".exe"));
    ASSERT_TRUE(image);
    auto dialog = OpenDialog({}, program, *image);
    seen.clear();
    EXPECT_EQ(Extract(*dialog, {Acknowledge(seen)}), 1);
    EXPECT_EQ(seen, QStringList{kDone});
    EXPECT_EQ(Extracted(program), EngineTest::Tree(dir.file("in")));
  }
}

// A shell script run in folder under a virtual X server of its own, where
// the programs it starts show their windows.
TestKit::ToolResult RunUnderAnXServer(const std::string& script, const std::string& folder) {
  return TestKit::RunTool(
      {"timeout", TestKit::kChildTimeout, "env", "QT_QPA_PLATFORM=xcb", "xvfb-run", "-a", "sh", "-c", script}, folder);
}

// The real program, under a virtual X server, its prompts answered by keys:
// Return on the main dialog ("압축 풀기") and on the closing message.
// Started from another folder (as a file manager or a shell elsewhere does),
// it extracts beside its own file, and it ends when its window closes. It
// runs as made from a ZIP and as made by compressing straight into ".exe".
TEST_F(SfxStubTest, TheRealProgramRunsUnderAnXServerAndExtracts) {
  for (const char* tool : {"7zz", "xvfb-run", "xdotool", "timeout"}) MOFRA_REQUIRE_TOOL(tool);
  EngineTest::RunPeer({"7zz", "a", "-tzip", "-bd", "../a.zip", "."}, dir.file("in"));
  EngineTest::RunPeer({ARCTOOL_PATH, "sfx", "a.zip", "setup.exe"}, dir.path());
  EngineTest::RunPeer({ARCTOOL_PATH, "add", "../packed.exe", "."}, dir.file("in"));
  for (const std::string name : {"setup", "packed"}) {
    fs::create_directories(dir.file("run"));
    const std::string script =
        std::string(TestKit::kWindowFunctions) + "../" + name + ".exe & program=$!\n"
        "w=$(window --name 'Mofra 자동 풀림')\n"
        "xdotool windowfocus --sync \"$w\" key Return\n"
        "d=$(window --name '완료')\n"
        "xdotool windowfocus --sync \"$d\" key Return\n"
        "wait $program\n";
    const TestKit::ToolResult ran = RunUnderAnXServer(script, dir.file("run"));
    ASSERT_EQ(ran.exitCode, 0) << name << ": " << ran.output;
    EXPECT_EQ(Extracted(name), SevenZipTree("a.zip")) << name;
    EXPECT_TRUE(fs::is_empty(dir.file("run"))) << name;
  }
}

// The real program under a file-size limit (ulimit -f) smaller than one of
// its files: the entry before it is extracted, the write that fails is named
// in a box of its own, the run ends with the closing error message and
// leaves no part of the file behind, and the program ends when its window is
// closed, where before the limit's signal ended it on the spot without a
// word, its work file half written beside the entries.
TEST_F(SfxStubTest, TheRealProgramPastTheFileSizeLimitSaysWhichFileFailed) {
  for (const char* tool : {"zip", "prlimit", "xvfb-run", "xdotool", "timeout"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("limit/first.txt"), "first");
  TestKit::WriteFile(dir.file("limit/big.bin"), EngineTest::Noise(150000, 9));
  TestKit::WriteFile(dir.file("limit/last.txt"), "last");
  EngineTest::RunPeer({"zip", "-q", "../limit.zip", "first.txt", "big.bin", "last.txt"}, dir.file("limit"));
  EngineTest::RunPeer({ARCTOOL_PATH, "sfx", "limit.zip", "limited.exe"}, dir.path());
  // "window TITLE" prints the shown window whose title matches while the
  // program runs, and fails once it has ended.
  const std::string script =
      "prlimit --fsize=100000 ./limited.exe & program=$!\n"
      "window() {\n"
      "  while kill -0 $program 2>/dev/null; do\n"
      "    w=$(xdotool search --onlyvisible --name \"$1\" 2>/dev/null | head -n1)\n"
      "    if [ -n \"$w\" ]; then echo \"$w\"; return 0; fi\n"
      "    sleep 0.1\n"
      "  done\n"
      "  echo \"the program ended before '$1' showed\"; return 1\n"
      "}\n"
      "press() { w=$(window \"$1\") || { echo \"$w\"; return 1; }; xdotool windowfocus --sync \"$w\" key \"$2\"; }\n"
      "press 'Mofra 자동 풀림' Return && press '파일에 쓸 수 없습니다' Return &&\n"
      "press '^오류가 발생하였습니다' Return && press 'Mofra 자동 풀림' Escape\n"
      "wait $program; echo \"exit $?\"\n";
  const TestKit::ToolResult ran = RunUnderAnXServer(script, dir.path());
  EXPECT_EQ(ran.exitCode, 0) << ran.output;
  EXPECT_NE(ran.output.find("exit 0\n"), std::string::npos) << ran.output;
  const std::map<std::string, std::string> first = {{"first.txt", "first"}};
  EXPECT_TRUE(Extracted("limited") == first) << "a part of big.bin, or a later entry, was left";
}

TEST(SfxWide, PadsToSixtyThreeLegacyBytesAndAddsTwoShortLines) {
  EXPECT_EQ(Wide("abc"), "abc" + std::string(60, ' ') + "\r\n \r\n ");
  // Hangul takes two bytes in the legacy code page.
  EXPECT_EQ(Wide("완료"), "완료" + std::string(59, ' ') + "\r\n \r\n ");
  EXPECT_EQ(Wide(std::string(70, 'x')), std::string(70, 'x') + "\r\n \r\n ");
}

}  // namespace
