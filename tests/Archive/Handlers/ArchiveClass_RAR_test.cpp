// The RAR handler over our RAR library (copied beside the test program, where
// the program keeps it): the public samples listed and extracted, the header
// walk and where damage ends it, password and missing-library behaviour; and
// RAR creation through a scripted `rar` on PATH whose console output the
// parser turns into events.
#include "Exe/Archive/ArchiveClass_RAR.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "Exe/Archive/MFCommonConsts.h"
#include "Platform/UnRar/UnRarApi.h"
#include "Exe/Archive/OutsideLibrary.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "ExtractedFiles.h"
#include "NotificationsGuard.h"
#include "OutsideLibraryGuard.h"
#include "ReplaceQuestions.h"
#include "TestKit/TestKit.h"
#include "../../Platform/UnRar/RarTestArchives.h"

namespace fs = std::filesystem;
using namespace ExtractedFiles;

namespace {


std::string RarSample(const std::string& fixtures, const std::string& name) {
  return fixtures + "/rar/sharpcompress/" + name;
}

struct TListed {
  uint8_t result = 255;
  std::unique_ptr<TFileList> list = std::make_unique<TFileList>();
  bool damaged = false;
  QString damageLine;
};

TListed ListRar(const std::string& archive) {
  TListed listed;
  TRARLister lister;
  lister.FileList = listed.list.get();
  lister.SetArchiveFile(QString::fromStdString(archive));
  listed.result = lister.List();
  listed.damaged = lister.Damaged;
  listed.damageLine = lister.DamageLine;
  return listed;
}

QStringList FullNames(const TFileList& list) {
  QStringList names;
  for (int32_t i = 0; i < list.Count(); ++i) names << list.Items(i)->FullName;
  return names;
}

// The error window's line for an archive whose headers stop being readable.
QString HeaderDamageLine(const std::string& archive) {
  return '<' + QFileInfo(QString::fromStdString(archive)).fileName() + ">\t파일의 헤더가 손상되었습니다.";
}

const TFileItem* Find(const TFileList& list, const QString& fullName) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.Items(i)->FullName == fullName) return list.Items(i);
  return nullptr;
}


// What RarCallback hands the library for a password request during the open
// Open, in a buffer of Size bytes.
std::string RequestPassword(TRarCallbackData& Open, int Size = 64) {
  std::vector<char> buffer(size_t(Size), 'x');
  RarHandler::RarCallback(RAR_MSG_NEED_PASSWORD, reinterpret_cast<intptr_t>(&Open),
                          reinterpret_cast<intptr_t>(buffer.data()), Size);
  return std::string(buffer.data());
}

bool ExtractRar(const std::string& archive, const std::string& dest, const std::vector<int32_t>& selection = {},
                const QString& subPath = QString(), TFileList* list = nullptr) {
  TRARExtracter extracter;
  extracter.SetArchiveFile(QString::fromStdString(archive));
  extracter.DestPath = QString::fromStdString(dest) + '/';
  extracter.FileList = list;
  extracter.SubPath = subPath;
  for (int32_t n : selection) extracter.Selection.Add(n);
  return extracter.Extract(false);
}

}  // namespace

class RarArchives : public ::testing::Test {
 protected:
  void SetUp() override { FreeUnrarLibrary(); }
  void TearDown() override { FreeUnrarLibrary(); }
  TNotificationsGuard guard;
};

TEST_F(RarArchives, PublicSamplesListWithTheirNamesSizesAndFolders) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar4.rar", "Rar5.rar", "Rar5.solid.rar", "Rar15.rar", "Rar2.rar",
                           "Rar4.multi.part01.rar"}) {
    SCOPED_TRACE(name);
    const std::string archive = RarSample(fixtures, name);
    ASSERT_TRUE(IsRARFile(QString::fromStdString(archive)));
    TListed listed = ListRar(archive);
    ASSERT_EQ(listed.result, lrListed);
    EXPECT_FALSE(listed.damaged);  // the archive's end is no damage
    // Old formats spell the names in capitals.
    const bool upper = std::string(name) == "Rar15.rar";
    const TFileItem* exe = Find(*listed.list, upper ? "EXE\\TEST.EXE" : "exe\\test.exe");
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(exe->Size, 45056);
    // A file split over volumes too has its CRC: the library reads all its parts.
    EXPECT_EQ(exe->CRC, 0xcfb109c8u);
    EXPECT_EQ(exe->Name, upper ? "TEST.EXE" : "test.exe");
    EXPECT_EQ(exe->Path, upper ? "EXE\\" : "exe\\");
    EXPECT_EQ(exe->Ratio, PackingRatio(exe->PackedSize, exe->Size));
    EXPECT_GT(exe->DateTime, 0);
    // Every entry is numbered in listing order; folders have no name part.
    for (int32_t i = 0; i < listed.list->Count(); ++i) {
      const TFileItem* item = listed.list->Items(i);
      EXPECT_EQ(item->Number, i);
      if (item->Attributes & faDirectory) {
        EXPECT_TRUE(item->Name.isEmpty());
        EXPECT_TRUE(item->Path.endsWith('\\'));
      }
    }
  }
}

TEST_F(RarArchives, PublicSamplesExtractTheKnownContents) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar2.rar", "Rar4.rar", "Rar5.rar", "Rar5.solid.rar", "Rar4.multi.part01.rar"}) {
    SCOPED_TRACE(name);
    TestKit::TempDir dest;
    EXPECT_TRUE(ExtractRar(RarSample(fixtures, name), dest.path()));
    EXPECT_EQ(FilesBelow(dest.path()), kSampleSetCrcs);
  }
  // RAR 1.5 knew only 8.3 names in capitals.
  TestKit::TempDir old;
  EXPECT_TRUE(ExtractRar(RarSample(fixtures, "Rar15.rar"), old.path()));
  EXPECT_EQ(FilesBelow(old.path()), (std::map<std::string, uint32_t>{{"EXE/TEST.EXE", 0xcfb109c8},
                                                                     {"JPG/TEST.JPG", 0x088814e3},
                                                                     {"TECT.TXT", 0x9bd160fa}}));
}

TEST_F(RarArchives, SelectedEntriesInAnyOrderAreExtractedInOneWalkBelowTheSubPath) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = RarSample(fixtures, "Rar5.rar");
  TListed listed = ListRar(archive);
  ASSERT_EQ(listed.result, lrListed);
  const TFileItem* jpg = Find(*listed.list, "jpg\\test.jpg");
  const TFileItem* exe = Find(*listed.list, "exe\\test.exe");
  ASSERT_TRUE(jpg && exe);
  // Selected later entry first: both come out, the SubPath cut from the one below it.
  TestKit::TempDir dest;
  ASSERT_LT(exe->Index, jpg->Index);
  EXPECT_TRUE(ExtractRar(archive, dest.path(), {jpg->Index, exe->Index}, QString(), listed.list.get()));
  EXPECT_EQ(FilesBelow(dest.path()), (std::map<std::string, uint32_t>{{"exe/test.exe", 0xcfb109c8},
                                                                      {"jpg/test.jpg", 0x088814e3}}));
  TestKit::TempDir sub;
  EXPECT_TRUE(ExtractRar(archive, sub.path(), {jpg->Index}, "jpg\\", listed.list.get()));
  EXPECT_EQ(FilesBelow(sub.path()), (std::map<std::string, uint32_t>{{"test.jpg", 0x088814e3}}));
}

// Files already at the destination are replaced only as the overwrite mode
// says or the user answers, with the answers of the ZIP path: no keeps the
// file, yes to all replaces the rest without asking, cancel stops the run.
TEST_F(RarArchives, ExistingFilesAreReplacedOnlyAsTheUserAnswers) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = RarSample(fixtures, "Rar5.rar");
  const std::vector<std::string> names = {"exe/test.exe", "jpg/test.jpg", "тест.txt"};
  for (const ReplaceQuestions::Case& c : ReplaceQuestions::Cases(names)) {
    SCOPED_TRACE(c.label);
    TestKit::TempDir dest;
    TRARExtracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(archive));
    ReplaceQuestions::Run(c, names, extracter, dest.path());
    const std::map<std::string, uint32_t> crcs = FilesBelow(dest.path());
    for (const std::string& name : names)
      EXPECT_EQ(crcs.at(name) == kSampleSetCrcs.at(name), c.replaced.count(name) == 1) << name;
  }
  // Without anyone to ask, nothing is replaced.
  TestKit::TempDir dest;
  TestKit::WriteFile(dest.file("тест.txt"), "old");
  EXPECT_TRUE(ExtractRar(archive, dest.path()));
  EXPECT_EQ(TestKit::ReadFile(dest.file("тест.txt")), "old");
  EXPECT_EQ(FilesBelow(dest.path()).at("exe/test.exe"), 0xcfb109c8u);
}

// Both header formats cut inside the header of their third file ("тест.txt"):
// the two files before it are listed and extracted, and listing and
// extraction both say that the archive is damaged.
TEST_F(RarArchives, ACutInsideALaterHeaderKeepsTheEntriesBeforeItAndIsReported) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  for (const char* name : {"Rar4.rar", "Rar5.rar"}) {
    SCOPED_TRACE(name);
    ErrorList().Clear();
    const std::string whole = TestKit::ReadFile(RarSample(fixtures, name));
    const size_t third = whole.find(".txt");  // in the third file's stored name
    ASSERT_NE(third, std::string::npos);
    const std::string archive = dir.file(std::string("cut-") + name);
    TestKit::WriteFile(archive, whole.substr(0, third));

    TListed listed = ListRar(archive);
    EXPECT_EQ(listed.result, lrListed);
    EXPECT_EQ(FullNames(*listed.list), (QStringList{"exe\\test.exe", "jpg\\test.jpg"}));
    EXPECT_TRUE(listed.damaged);
    EXPECT_EQ(listed.damageLine, HeaderDamageLine(archive));

    TestKit::TempDir dest;
    EXPECT_FALSE(ExtractRar(archive, dest.path()));
    EXPECT_EQ(FilesBelow(dest.path()), (std::map<std::string, uint32_t>{{"exe/test.exe", 0xcfb109c8},
                                                                        {"jpg/test.jpg", 0x088814e3}}));
    EXPECT_EQ(ErrorList().Lines().count(HeaderDamageLine(archive)), 1);
  }
}

// A volume set whose third volume is missing: jpg\test.jpg, which runs on
// into it, cannot be had and the headers past it cannot be read. What came
// before is listed and extracted; the entry and the damage are reported. The
// entry's packed size is that of its part in the second volume: what is
// known of it, never the library's mark for an unknown size.
TEST_F(RarArchives, AMissingMiddleVolumeKeepsTheEntriesBeforeItAndIsReported) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  for (const char* part : {"01", "02", "04", "05", "06", "07"}) {
    const std::string name = std::string("Rar4.multi.part") + part + ".rar";
    fs::copy_file(RarSample(fixtures, name), dir.file(name));
  }
  const std::string archive = dir.file("Rar4.multi.part01.rar");

  TListed listed = ListRar(archive);
  EXPECT_EQ(listed.result, lrListed);
  EXPECT_EQ(FullNames(*listed.list), (QStringList{"exe\\test.exe", "jpg\\test.jpg"}));
  EXPECT_EQ(listed.list->Items(0)->CRC, 0xcfb109c8u);
  const uint32_t secondPart = UnRarTest::PartPackedSize4(TestKit::ReadFile(dir.file("Rar4.multi.part02.rar")),
                                                         "jpg\\test.jpg");
  ASSERT_GT(secondPart, 0u);
  EXPECT_EQ(listed.list->Items(1)->PackedSize, int64_t{secondPart});
  EXPECT_EQ(listed.list->Items(1)->Ratio, PackingRatio(secondPart, 40372));
  EXPECT_TRUE(listed.damaged);
  EXPECT_EQ(listed.damageLine, HeaderDamageLine(archive));

  TestKit::TempDir dest;
  EXPECT_FALSE(ExtractRar(archive, dest.path()));
  EXPECT_EQ(FilesBelow(dest.path()), (std::map<std::string, uint32_t>{{"exe/test.exe", 0xcfb109c8}}));
  // Named as the window shows it, with "/" between the folders.
  EXPECT_TRUE(ErrorList().Lines().contains("<jpg/test.jpg> 파일을 풀던 중 오류가 발생했습니다."));
  EXPECT_EQ(ErrorList().Lines().count(HeaderDamageLine(archive)), 1);
}

// Opened at a later volume, a set lists only the entries that begin from
// there on: the ends of files begun in earlier volumes are passed over (one
// at the second volume, the pieces of jpg\test.jpg in three volumes at the
// fourth). Extraction takes the entries the list shows, all or one selected.
TEST_F(RarArchives, AVolumeOpenedInTheMiddleExtractsTheEntriesItLists) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const struct {
    const char* volume;
    QStringList listed;
    std::map<std::string, uint32_t> files;
  } cases[] = {
      {"Rar4.multi.part02.rar",
       {"jpg\\test.jpg", "тест.txt", "exe", "jpg"},
       {{"jpg/test.jpg", 0x088814e3}, {"тест.txt", 0x9bd160fa}}},
      {"Rar4.multi.part04.rar", {"тест.txt", "exe", "jpg"}, {{"тест.txt", 0x9bd160fa}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    ErrorList().Clear();
    const std::string archive = RarSample(fixtures, c.volume);
    TListed listed = ListRar(archive);
    ASSERT_EQ(listed.result, lrListed);
    EXPECT_EQ(FullNames(*listed.list), c.listed);

    TestKit::TempDir all;
    EXPECT_TRUE(ExtractRar(archive, all.path()));
    EXPECT_EQ(FilesBelow(all.path()), c.files);
    EXPECT_TRUE(ErrorList().Lines().isEmpty());

    const TFileItem* text = Find(*listed.list, "тест.txt");
    ASSERT_NE(text, nullptr);
    TestKit::TempDir one;
    EXPECT_TRUE(ExtractRar(archive, one.path(), {text->Index}, QString(), listed.list.get()));
    EXPECT_EQ(FilesBelow(one.path()), (std::map<std::string, uint32_t>{{"тест.txt", 0x9bd160fa}}));
  }
}

TEST_F(RarArchives, AnIsoNameIsNeverOfferedAndNonRarFilesAreNotTaken) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  fs::copy_file(RarSample(fixtures, "Rar4.rar"), dir.file("x.iso"));
  fs::copy_file(RarSample(fixtures, "Rar4.rar"), dir.file("x.bin"));
  TestKit::WriteFile(dir.file("text.rar"), "not an archive at all");
  EXPECT_FALSE(IsRARFile(QString::fromStdString(dir.file("x.iso"))));
  EXPECT_FALSE(IsRARFile(QString::fromStdString(dir.file("X.ISO"))));
  EXPECT_TRUE(IsRARFile(QString::fromStdString(dir.file("x.bin"))));
  EXPECT_FALSE(IsRARFile(QString::fromStdString(dir.file("text.rar"))));
  EXPECT_FALSE(IsRARFile(QString::fromStdString(dir.file("missing.rar"))));
  TRARLister lister;
  TFileList list;
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(dir.file("text.rar")));
  EXPECT_EQ(lister.List(), lrCannotOpen);
}

TEST_F(RarArchives, EncryptedHeadersShowThePreviewLinesOrThePasswordMessageOnce) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar5.encrypted_filesAndHeader.rar", "Rar.encrypted_filesAndHeader.rar"}) {
    SCOPED_TRACE(name);
    FreeUnrarLibrary();  // forgets the password too
    guard.Notifier.shown.clear();
    const QString archive = QString::fromStdString(RarSample(fixtures, name));
    QStringList names;
    TRARLister preview;
    preview.Names = &names;
    preview.Preview = true;
    preview.SetArchiveFile(archive);
    EXPECT_EQ(preview.List(), lrListed);
    EXPECT_EQ(names, (QStringList{QString(), "암호화된 목록이므로..", "미리보기를 지원하지", "않습니다"}));

    // A wrong password: asked again when the library finds it wrong (the
    // same wrong answer ends the asking), the message once, and the password
    // is forgotten.
    QByteArray answer = "wrong";
    int asked = 0;
    PasswordQueryProc = [&](const QString&, const QString& message, QByteArray& password, QChar, bool) {
      EXPECT_EQ(message, "패스워드를 입력하세요.");
      ++asked;
      password = answer;
      return uint8_t(pqOK);
    };
    TListed wrong = ListRar(archive.toStdString());
    EXPECT_EQ(wrong.result, lrFailed);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(guard.Notifier.shown, QStringList{"패스워드가 올바르지 않습니다"});

    // So the next listing asks again, and the right password lists every entry.
    answer = "test";
    TListed right = ListRar(archive.toStdString());
    EXPECT_EQ(right.result, lrListed);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(right.list->Count(), 6);
    const TFileItem* exe = Find(*right.list, "exe\\test.exe");
    ASSERT_NE(exe, nullptr);
    EXPECT_TRUE(exe->Encrypted);
    // The extraction of the same archive takes the remembered password.
    TestKit::TempDir dest;
    EXPECT_TRUE(ExtractRar(archive.toStdString(), dest.path()));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(FilesBelow(dest.path()), kSampleSetCrcs);
    PasswordQueryProc = nullptr;

    // A cancelled question shows no message.
    guard.Notifier.shown.clear();
    FreeUnrarLibrary();
    EXPECT_EQ(ListRar(archive.toStdString()).result, lrFailed);
    EXPECT_TRUE(guard.Notifier.shown.isEmpty());
  }
}

TEST_F(RarArchives, EncryptedEntriesExtractWithThePasswordAskedOnce) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar5.encrypted_filesOnly.rar", "Rar.encrypted_filesOnly.rar"}) {
    SCOPED_TRACE(name);
    FreeUnrarLibrary();
    const std::string archive = RarSample(fixtures, name);
    TListed listed = ListRar(archive);
    ASSERT_EQ(listed.result, lrListed);
    const TFileItem* exe = Find(*listed.list, "exe\\test.exe");
    ASSERT_NE(exe, nullptr);
    EXPECT_TRUE(exe->Encrypted);
    std::vector<std::pair<QByteArray, uint8_t>> answers = {{"wrong", pqOK}, {"", pqCancel}};
    size_t asked = 0;
    PasswordQueryProc = [&](const QString&, const QString&, QByteArray& password, QChar, bool) {
      password = answers.at(asked).first;
      return answers.at(asked++).second;
    };
    // A wrong password is asked again; cancelling that question stops the
    // run and leaves no file.
    TestKit::TempDir wrong;
    EXPECT_FALSE(ExtractRar(archive, wrong.path()));
    EXPECT_TRUE(FilesBelow(wrong.path()).empty());
    EXPECT_EQ(asked, 2u);

    // The cancel forgot the wrong password: the next run asks, and the
    // password given once serves every entry of the same archive.
    answers.push_back({"test", pqOK});
    TestKit::TempDir dest;
    EXPECT_TRUE(ExtractRar(archive, dest.path()));
    EXPECT_EQ(FilesBelow(dest.path()), kSampleSetCrcs);
    EXPECT_EQ(asked, 3u);
    PasswordQueryProc = nullptr;
  }
}

// A mistyped password is not kept: the library's second question reaches the
// user, the right answer extracts everything in the same run, and later runs
// take it without asking.
TEST_F(RarArchives, AMistypedPasswordIsAskedAgainNotKeptForTheSession) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::vector<QByteArray> typed = {"mistyped", "test"};
  size_t asked = 0;
  PasswordQueryProc = [&](const QString&, const QString&, QByteArray& password, QChar, bool) {
    password = typed.at(asked++);
    return uint8_t(pqOK);
  };
  for (const char* name : {"Rar5.encrypted_filesOnly.rar", "Rar.encrypted_filesOnly.rar"}) {
    SCOPED_TRACE(name);
    FreeUnrarLibrary();
    asked = 0;
    const std::string archive = RarSample(fixtures, name);
    TestKit::TempDir first;
    EXPECT_TRUE(ExtractRar(archive, first.path()));
    EXPECT_EQ(FilesBelow(first.path()), kSampleSetCrcs);
    EXPECT_EQ(asked, 2u);
    TestKit::TempDir again;
    EXPECT_TRUE(ExtractRar(archive, again.path()));
    EXPECT_EQ(FilesBelow(again.path()), kSampleSetCrcs);
    EXPECT_EQ(asked, 2u);
  }
  PasswordQueryProc = nullptr;
}

// The archive is looked for behind a program of any length up to 4 MiB, also
// where its signature straddles two of the pieces the file is read in.
TEST_F(RarArchives, ASignatureIsFoundWithinTheFirstFourMebibytes) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = TestKit::ReadFile(RarSample(fixtures, "Rar4.rar"));
  TestKit::TempDir dir;
  struct Case {
    size_t programSize;
    bool taken;
  };
  const std::vector<Case> cases = {{0, true},     {1, true},           {65533, true},
                                   {65536, true}, {(4u << 20) - 1, true}, {4u << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programSize);
    const std::string file = dir.file("sfx" + std::to_string(c.programSize) + ".bin");
    TestKit::WriteFile(file, std::string(c.programSize, 'M') + archive);
    EXPECT_EQ(IsRARFile(QString::fromStdString(file)), c.taken);
  }
}

TEST_F(RarArchives, WithoutTheLibraryNothingIsTakenForRar) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir empty;
  TOutsideLibraryGuard missing(empty.path());
  const QString archive = QString::fromStdString(RarSample(fixtures, "Rar4.rar"));
  EXPECT_FALSE(IsRARFile(archive));
  TRARLister lister;
  TFileList list;
  lister.FileList = &list;
  lister.SetArchiveFile(archive);
  EXPECT_EQ(lister.List(), lrFailed);
  TRARExtracter extracter;
  extracter.SetArchiveFile(archive);
  extracter.DestPath = QString::fromStdString(empty.path()) + '/';
  EXPECT_FALSE(extracter.Extract(false));
  EXPECT_TRUE(guard.Notifier.shown.isEmpty());
}

// ---- creation ----------------------------------------------------------------

namespace {

struct TParsed {
  QStringList names, messages;
  std::vector<int64_t> percents;
  QString reported = "start";
};

TParsed Parse(const QString& chunk) {
  TParsed parsed;
  TProgressStrings strings;
  strings.ReportedName = &parsed.reported;
  strings.OnFileName = [&](const QString& n) { parsed.names << n; };
  strings.OnMessage = [&](const QString& n) { parsed.messages << n; };
  strings.OnProgress = [&](int64_t p, int64_t max) {
    EXPECT_EQ(max, 100);
    parsed.percents.push_back(p);
  };
  strings.ParseRarOutput(chunk);
  return parsed;
}

}  // namespace

TEST(RarConsoleParser, NamesCreationLinesAndPercentages) {
  const QString bs(QChar(8));
  {
    TParsed p = Parse("Adding    C:\\dir\\file.txt      " + bs + bs + bs + bs + "  5%");
    EXPECT_EQ(p.names, QStringList{"C:\\dir\\file.txt"});
    EXPECT_EQ(p.percents, std::vector<int64_t>{5});
  }
  {
    TParsed p = Parse("Updating  /home/u/part");  // cut at the end of the chunk
    EXPECT_EQ(p.names, QStringList{"/home/u/part"});
  }
  {
    TParsed p = Parse("\r\nCreating archive C:\\out\\x.part2.rar\r\n");
    EXPECT_EQ(p.reported, "C:\\out\\x.part2.rar");
    EXPECT_EQ(p.messages, QStringList{"C:\\out\\x.part2.rar"});
  }
  {
    TParsed p = Parse(bs + bs + bs + bs + " 45%" + bs + bs + bs + bs + "100%\n");
    EXPECT_EQ(p.percents, (std::vector<int64_t>{45, 100}));
  }
  {
    // Other lines, words that are no numbers and short prefixes fire nothing.
    TParsed p = Parse("RAR 6.0   Copyright\nEvaluation copy 12%\nA\nxx" + bs + " ab%\n");
    EXPECT_TRUE(p.names.isEmpty());
    EXPECT_TRUE(p.percents.empty());
    EXPECT_EQ(p.reported, "start");
  }
}

TEST(RarCompressorNames, FirstVolumeOfASet) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"/out/x.part2.rar", "/out/x.part1.rar"}, {"/out/x.part12.rar", "/out/x.part01.rar"},
      {"/out/x.part123.rar", "/out/x.part001.rar"}, {"/out/x.r00", "/out/x.rar"}, {"/out/x.r17", "/out/x.rar"}};
  for (const auto& [reported, first] : cases) EXPECT_EQ(TRarCompressor::FirstVolumeName(reported), first) << reported.toStdString();
}

TEST(RarCompressorNames, ListFileTakesTheFirstFreeName) {
  TestKit::TempDir dir;
  const QString folder = QString::fromStdString(dir.path()) + '/';
  EXPECT_EQ(TRarCompressor::NewRarListFileName(folder), folder + "filelist.lst");
  TestKit::WriteFile(dir.file("filelist.lst"), "");
  fs::create_directory(dir.file("filelist2.lst"));
  EXPECT_EQ(TRarCompressor::NewRarListFileName(folder), folder + "filelist3.lst");
}

class RarCompressorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeUnrarLibrary();
    const std::string script =
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "printf '%s\\n' \"$@\" > \"$d/args\"\n"
        "pwd > \"$d/cwd\"\n"
        "cat > \"$d/stdin\"\n"
        "for a; do last=$a; done\n"
        "cp \"${last#@}\" \"$d/list\"\n"
        "cat \"$d/console\"\n";
    TestKit::WriteFile(bin.file("rar"), script);
    fs::permissions(bin.file("rar"), fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    oldPath = old ? old : "";
    setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
    TestKit::WriteFile(src.file("a.txt"), "aaa");
    TestKit::WriteFile(src.file("sub/b.txt"), "bbb");
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    FreeUnrarLibrary();
  }
  std::vector<std::string> Arguments() {
    std::vector<std::string> lines;
    std::istringstream in(TestKit::ReadFile(bin.file("args")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  TNotificationsGuard guard;
  TestKit::TempDir bin, src, out;
  std::string oldPath;
};

TEST_F(RarCompressorRun, ArgumentsListFileAndPasswordOnStandardInput) {
  const QString bs(QChar(8));
  TestKit::WriteFile(bin.file("console"), "\nCreating archive " + out.file("x.rar") + "\n\nAdding    " +
                                              src.file("a.txt") + "   \b\b\b\b 50%\b\b\b\b100%\nDone\n");
  TRarCompressor compressor;
  compressor.ArchiveFile = QString::fromStdString(out.file("x.rar"));
  compressor.RootPath = QString::fromStdString(src.path()) + '/';
  compressor.Files = {QString::fromStdString(src.file("a.txt")), QString::fromStdString(src.file("sub/b.txt"))};
  compressor.Level = 2;
  compressor.Password = "pa ss \"word";
  const fs::path ourFolder = fs::current_path();
  compressor.Compress();
  EXPECT_TRUE(compressor.Succeeded());
  // The packer runs in the root folder; ours stays where it was.
  EXPECT_EQ(TestKit::ReadFile(bin.file("cwd")), src.path() + "\n");
  EXPECT_EQ(fs::current_path(), ourFolder);
  const std::string listFile = QString(GetSessionTempFolder() + "filelist.lst").toStdString();
  EXPECT_EQ(Arguments(), (std::vector<std::string>{"a", "-m3", "-p", out.file("x.rar"), "@" + listFile}));
  EXPECT_EQ(TestKit::ReadFile(bin.file("stdin")), "pa ss \"word\n");
  EXPECT_EQ(TestKit::ReadFile(bin.file("list")), "a.txt\nsub/b.txt\n");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(listFile)));  // removed after the run
  EXPECT_EQ(compressor.ArchiveFile, QString::fromStdString(out.file("x.rar")));
}

TEST_F(RarCompressorRun, VolumeSwitchesAndTheFirstVolumeAfterTheRun) {
  TestKit::WriteFile(bin.file("console"), "Creating archive " + out.file("x.part1.rar") + "\nAdding    " +
                                              src.file("a.txt") + "\nCreating archive " + out.file("x.part3.rar") +
                                              "\n");
  for (int level = 0; level < 4; ++level) {
    TRarCompressor compressor;
    compressor.ArchiveFile = QString::fromStdString(out.file("x.rar"));
    compressor.RootPath = QString::fromStdString(src.path());
    compressor.Files = {QString::fromStdString(src.file("a.txt"))};
    compressor.Level = uint8_t(level);
    compressor.VolumeSize = 1457664;
    compressor.OldVolumeNames = level == 3;
    compressor.Compress();
    const std::vector<std::string> args = Arguments();
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[1], std::vector<std::string>({"-m0", "-m1", "-m3", "-m5"})[size_t(level)]);
    EXPECT_EQ(args[2], "-v1457664b");
    EXPECT_EQ(args[3] == "-vn", level == 3);
    EXPECT_EQ(std::find(args.begin(), args.end(), "-p"), args.end());  // no password, no switch
    EXPECT_EQ(TestKit::ReadFile(bin.file("list")), "a.txt\n");
    EXPECT_EQ(compressor.ArchiveFile, QString::fromStdString(out.file("x.part1.rar")));
  }
}

TEST_F(RarCompressorRun, NothingRunsWithoutTheRarLibrary) {
  TestKit::TempDir empty;
  TOutsideLibraryGuard missing(empty.path());
  TestKit::WriteFile(bin.file("console"), "");
  TRarCompressor compressor;
  compressor.ArchiveFile = QString::fromStdString(out.file("x.rar"));
  compressor.RootPath = QString::fromStdString(src.path());
  compressor.Files = {QString::fromStdString(src.file("a.txt"))};
  compressor.Compress();
  EXPECT_FALSE(fs::exists(bin.file("args")));
  EXPECT_EQ(compressor.RunStatus(), TRunStatus::NotRun);
}

// Written afresh, the program makes a work file beside the archive, which
// takes the archive's name with the old archive's permission bits once the
// program has ended well; a program that fails leaves the old archive. No
// work file stays either way.
TEST_F(RarCompressorRun, WrittenAfreshTheNewArchiveTakesTheNameOnlyWhenTheProgramEndsWell) {
  TestKit::WriteFile(bin.file("rar"),
                     "#!/bin/sh\n"
                     "d=$(dirname \"$0\")\n"
                     "for a; do case $a in @*|a|-*) ;; *) archive=$a;; esac; done\n"
                     "printf '%s' \"$archive\" > \"$d/target\"\n"
                     "printf new > \"$archive\"\n"
                     "exit $(cat \"$d/code\")\n");
  const std::string archive = out.file("x.rar");
  for (const int code : {0, 3}) {
    SCOPED_TRACE(code);
    TestKit::WriteFile(bin.file("code"), std::to_string(code));
    TestKit::WriteFile(archive, "old");
    fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    TRarCompressor compressor;
    compressor.ArchiveFile = QString::fromStdString(archive);
    compressor.RootPath = QString::fromStdString(src.path());
    compressor.Files = {QString::fromStdString(src.file("a.txt"))};
    ASSERT_TRUE(compressor.CanWriteAfresh());
    compressor.Afresh = true;
    compressor.Compress();
    const std::string target = TestKit::ReadFile(bin.file("target"));
    EXPECT_EQ(target.rfind(out.file("MF-x.rar-" + std::to_string(::getpid()) + "-"), 0), 0u) << target;
    EXPECT_EQ(TestKit::ReadFile(archive), code == 0 ? "new" : "old");
    EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
  }
  TRarCompressor volumes;
  volumes.VolumeSize = 1 << 20;
  EXPECT_FALSE(volumes.CanWriteAfresh());
}

TEST(RarCompressorClass, AcceptsRarNamesAndCannotModify) {
  EXPECT_TRUE(TRarCompressor::CanCompress("/a/B.RAR"));
  EXPECT_FALSE(TRarCompressor::CanCompress("/a/b.zip"));
  EXPECT_FALSE(TRarCompressor::CanModify("/a/b.rar"));
  EXPECT_EQ(TRarCompressor::CreatableExt(), "rar");
}

TEST_F(RarArchives, PasswordIsRememberedPerArchiveAndACancelIsNoted) {
  int asked = 0;
  uint8_t answer = pqOK;
  PasswordQueryProc = [&](const QString& caption, const QString& prompt, QByteArray& password, QChar, bool) {
    ++asked;
    EXPECT_EQ(caption, "패스워드");
    EXPECT_EQ(prompt, "패스워드를 입력하세요.");
    password = "secret" + QByteArray::number(asked);
    return answer;
  };
  // Each request comes from its own open of the archive.
  const auto request = [](const QString& archive, int size = 64) {
    TRarCallbackData open{archive};
    return RequestPassword(open, size);
  };
  const QString a = "/a.rar", b = "/b.rar";
  EXPECT_EQ(request(a), "secret1");
  EXPECT_EQ(request(a), "secret1");  // remembered for the same archive
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(request(b), "secret2");  // another archive asks again
  EXPECT_EQ(request(b, 4), "sec");   // cut to the library's buffer
  answer = pqCancel;
  FreeUnrarLibrary();                // forgets the password
  EXPECT_EQ(request(a), "");         // refused
  EXPECT_EQ(asked, 3);
}

// The library asks again during one open only when the password it was given
// is wrong: the user is asked, and a cancelled question forgets the password,
// so the next extraction asks again instead of failing with it.
TEST_F(RarArchives, AWrongPasswordIsAskedAgainAndACancelForgetsIt) {
  std::vector<QByteArray> typed = {"wrong", "right"};
  uint8_t answer = pqOK;
  int asked = 0;
  PasswordQueryProc = [&](const QString&, const QString&, QByteArray& password, QChar, bool) {
    password = typed.at(size_t(asked++));
    return answer;
  };
  TRarCallbackData first{"/a.rar"};
  EXPECT_EQ(RequestPassword(first), "wrong");
  EXPECT_EQ(RequestPassword(first), "right");  // asked again, not handed "wrong" a second time
  EXPECT_EQ(asked, 2);
  TRarCallbackData second{"/a.rar"};
  EXPECT_EQ(RequestPassword(second), "right");  // the one that worked last, without a question
  EXPECT_EQ(asked, 2);
  answer = pqCancel;
  typed.push_back("ignored");
  EXPECT_EQ(RequestPassword(second), "");
  TRarCallbackData third{"/a.rar"};
  typed.push_back("asked again");
  answer = pqOK;
  EXPECT_EQ(RequestPassword(third), "asked again");
  EXPECT_EQ(asked, 4);
}

TEST_F(RarCompressorRun, AMissingRarProgramIsReportedOnceAndLeavesNoListFile) {
  setenv("PATH", oldPath.c_str(), 1);  // without the scripted rar
  if (TestKit::HaveTool("rar")) GTEST_SKIP() << "a real rar program is on PATH";
  auto compressor = std::make_unique<TRarCompressor>();
  compressor->ArchiveFile = QString::fromStdString(out.file("x.rar"));
  compressor->RootPath = QString::fromStdString(src.path());
  compressor->Files = {QString::fromStdString(src.file("a.txt"))};
  compressor->Compress();
  EXPECT_EQ(compressor->RunStatus(), TRunStatus::NotStarted);
  ASSERT_EQ(guard.Notifier.shown.size(), 1);
  EXPECT_TRUE(guard.Notifier.shown[0].startsWith("rar.exe를 찾을 수 없습니다\r\n"));
  EXPECT_FALSE(fs::exists(out.file("x.rar")));
  const QString listFile = compressor->ListFile;
  EXPECT_FALSE(listFile.isEmpty());
  compressor.reset();
  EXPECT_FALSE(QFileInfo::exists(listFile));
}
