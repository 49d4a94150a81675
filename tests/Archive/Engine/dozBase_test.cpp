// The component base: cancel flag, error reports, settings and the
// replacement of an archive by its temporary archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <filesystem>
#include <memory>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Platform/FileSystem.h"
#include "TestKit/TestKit.h"

namespace {

// Exercises the component base: cancelling, error reports, the stopwatch, settings with their
// limits, and the replacement of an archive by a temporary one. The first fixture gives each test
// a fresh component whose error handler appends to a list, and the tests read codes and names from
// that list. The second fixture adds an archive on disk and counters for the move events. Its
// tests write a temporary stream and destroy it, which triggers the replacement, then look at the
// archive's content, the leftover files and the reports. Failures are provoked by exchanging the
// engine's rename function.
struct Report {
  std::string fileName, extendedMsg, volumeID;
  int32_t code;
};

// The error handler captures the fixture and stores reports in the order they arrive. A test that
// assigns its own OnError replaces this handler, and the list then stays empty.
class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    component = std::make_unique<TZipCommon>();
    component->OnError = [this](TZipCommon&, const std::string& f, const std::string& e,
                                const std::string& v, int32_t code) {
      reports.push_back({f, e, v, code});
    };
  }
  void TearDown() override { ResetEngineContext(); }

  std::unique_ptr<TZipCommon> component;
  std::vector<Report> reports;
};

// Other tests build on some of these values: atNA is also the type left by a file that is refused,
// and emNone is the state from which a password switches encryption on.
TEST_F(ComponentTest, StartValues) {
  EXPECT_EQ(component->ArcType(), atNA);
  EXPECT_TRUE(component->UseStoredDirs);
  EXPECT_TRUE(component->RecurseDirs);
  EXPECT_EQ(component->PasswordAttempts, 3);
  EXPECT_EQ(component->EncryptionMethod(), emNone);
  EXPECT_EQ(component->ArchiveOffset, -1);
  EXPECT_TRUE(component->Attributes.Contains(fsArchive));
  EXPECT_FALSE(component->Attributes.Contains(fsHidden));
  EXPECT_TRUE(component->AttributesEx.Contains(fsReparsePoints));
  EXPECT_EQ(component->VersionYear, 2010);
  EXPECT_EQ(component->VersionMonth, 4);
  EXPECT_FALSE(component->GetCancel());
}

TEST_F(ComponentTest, SetCancelReportsOnceWithTheCurrentNames) {
  component->CurrentFileName = "out/a.txt";
  component->CurrentVolumeName = "vol1";
  // Clearing a flag that is not set reports nothing. Setting it sends one report, filled from the
  // file and volume names the component holds at that moment.
  component->SetCancel(false);
  EXPECT_TRUE(reports.empty());
  component->SetCancel(true);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, E_USER_CANCELLED);
  EXPECT_EQ(reports[0].fileName, "out/a.txt");
  EXPECT_EQ(reports[0].volumeID, "vol1");
  EXPECT_TRUE(component->GetCancel());
}

TEST_F(ComponentTest, CancelTurnsReportsIntoCancelledExceptPermissionOnes) {
  component->SetCancel(true);
  // Drops the report that SetCancel itself has just made, so that only the three calls below are
  // counted.
  reports.clear();
  component->DoError("f", "", "", E_DAMAGED_FILE);
  component->DoError("f", "", "", 25274);
  component->DoError("f", "", "", 25275);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].code, E_USER_CANCELLED);
  EXPECT_EQ(reports[1].code, 25274);
  EXPECT_EQ(reports[2].code, 25275);
  reports.clear();
  // After a cancel RaiseError reports and then returns instead of throwing. Code that follows such
  // a call therefore still runs and cannot count on the exception to leave the function.
  EXPECT_NO_THROW(component->RaiseError("f", "", "", E_DISK_FULL));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, E_USER_CANCELLED);
}

TEST_F(ComponentTest, RaiseErrorReportsThenThrowsTheMessageText) {
  try {
    // The handler is told before the exception leaves, so a caller that catches it finds exactly
    // one report already made. The exception carries the same code and the text that belongs to
    // it.
    component->RaiseError("a.zip", "", "0", E_DISK_FULL);
    FAIL() << "no exception";
  } catch (const E_RAISE& e) {
    EXPECT_EQ(std::string(e.what()), LoadStr(E_DISK_FULL));
    EXPECT_EQ(e.ECode(), E_DISK_FULL);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, E_DISK_FULL);
}

TEST_F(ComponentTest, ReportsDoNotCountOnTheStopwatch) {
  // A hand-driven clock in milliseconds. The handler moves it on by 5000, but only the 1000 ticks
  // outside the handler may count, which gives 1.0 second.
  uint32_t now = 0;
  Platform::SetTickSource([&] { return now; });
  component->OnElapsedTime = [](TZipCommon&, float) {};
  component->OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&,
                           int32_t) { now += 5000; };
  component->ZipTimer.Start();
  now += 1000;
  component->DoError("", "", "", E_DAMAGED_FILE);
  component->ZipTimer.Stop();
  EXPECT_FLOAT_EQ(component->ZipTimer.ElapsedSeconds, 1.0f);
  // The tick source refers to the local variable, so it has to be taken out before the test
  // returns.
  Platform::SetTickSource({});
}

TEST_F(ComponentTest, ThrowingErrorHandlerLeavesTheStopwatchRunning) {
  uint32_t now = 0;
  Platform::SetTickSource([&] { return now; });
  component->OnElapsedTime = [](TZipCommon&, float) {};
  component->OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&,
                           int32_t) {
    now += 5000;
    throw std::runtime_error("handler failed");
  };
  component->ZipTimer.Start();
  now += 1000;
  EXPECT_THROW(component->DoError("", "", "", E_DAMAGED_FILE), std::runtime_error);
  now += 2000;  // the stopwatch counts again after the handler
  component->ZipTimer.Stop();
  // 1000 ticks before the handler and 2000 after it make 3.0 seconds; the 5000 inside are left
  // out. If the stopwatch were resumed only after a normal return, the exception would leave it
  // paused and the result would be 1.0.
  EXPECT_FLOAT_EQ(component->ZipTimer.ElapsedSeconds, 3.0f);
  Platform::SetTickSource({});
}

TEST_F(ComponentTest, FileSpecsAreMatchedAsTheyWereSet) {
  component->SetFileSpec({"*.txt", "docs\\*.doc"});
  component->SetExcludeSpec({"secret*"});
  EXPECT_TRUE(component->FileSpecNamesEntry("a.txt", false));
  EXPECT_TRUE(component->FileSpecNamesEntry("docs\\b.doc", false));
  EXPECT_FALSE(component->FileSpecNamesEntry("other\\b.doc", false));
  EXPECT_TRUE(component->MatchesExcludeSpec(false, "/", "secret.txt", 0));
  EXPECT_FALSE(component->MatchesExcludeSpec(false, "/", "a.txt", 0));
  // A mask that cannot be compiled fails when it is reached, as before.
  component->SetFileSpec({"*.txt", "[a-"});
  // The first mask already matches, so the broken second one is not looked at. The name a.doc does
  // not match it and reaches "[a-", which throws.
  EXPECT_TRUE(component->FileSpecNamesEntry("a.txt", false));
  EXPECT_THROW(component->FileSpecNamesEntry("a.doc", false), EMaskException);
}

TEST_F(ComponentTest, ArchiveFileMustBeAnExistingFile) {
  TestKit::TempDir dir;
  // A folder and a missing file are both turned down quietly: the name stays empty, the type stays
  // atNA and no error is reported.
  component->SetArchiveFile(dir.path());
  EXPECT_EQ(component->ArchiveFile(), "");
  EXPECT_EQ(component->ArcType(), atNA);
  component->SetArchiveFile(dir.file("missing.zip"));
  EXPECT_EQ(component->ArchiveFile(), "");
  EXPECT_EQ(component->ArcType(), atNA);
  TestKit::WriteFile(dir.file("tiny.zip"), "PK");
  // Name and type are settled separately. This two-byte file exists, so its name is kept, although
  // it is too short to be given a type.
  component->SetArchiveFile(dir.file("tiny.zip"));
  EXPECT_EQ(component->ArchiveFile(), dir.file("tiny.zip"));
  EXPECT_EQ(component->ArcType(), atNA);  // 19 bytes or less is no archive
  EXPECT_TRUE(reports.empty());
}

TEST_F(ComponentTest, ArcTypeIsTakenOnlyWithoutAnArchiveFile) {
  component->SetArcType(atTar);
  EXPECT_EQ(component->ArcType(), atTar);
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.bin"), "x");
  component->SetArchiveFile(dir.file("a.bin"));
  // The file holds a single byte, so detection finds no type. Neither the atTar set earlier nor
  // the atZip asked for here survives once a file is named.
  component->SetArcType(atZip);
  EXPECT_EQ(component->ArcType(), atNA);  // detected again from the file
}

TEST_F(ComponentTest, PasswordSwitchesTraditionalEncryption) {
  component->SetPassword("pw");
  EXPECT_EQ(component->EncryptionMethod(), emZip_V2);
  // An empty password undoes what a password did: the method goes from emZip_V2 back to emNone.
  component->SetPassword("");
  EXPECT_EQ(component->EncryptionMethod(), emNone);
  component->SetEncryptionMethod(emUnsupported);
  component->SetPassword("pw");
  EXPECT_EQ(component->EncryptionMethod(), emUnsupported);  // another method stays
}

TEST_F(ComponentTest, SettingLimits) {
  // Values are clamped to the range 2000 to 32767 instead of being refused. 65536 has only zeros
  // in its low 16 bits, so narrowing it before the clamp would give 2000 here, not 32767.
  component->SetZipCmntBufSize(65536);
  EXPECT_EQ(component->ZipCmntBufSize(), 32767);
  component->SetZipCmntBufSize(10);
  EXPECT_EQ(component->ZipCmntBufSize(), 2000);
  component->SetZipCmntBufSize(5000);
  EXPECT_EQ(component->ZipCmntBufSize(), 5000);

  std::vector<std::string> masks;
  // The masks run from "*.0" to "*.149". The list keeps the first 100 and drops the rest without
  // an error, so the last one kept is "*.99".
  for (int i = 0; i < 150; ++i) masks.push_back("*." + std::to_string(i));
  component->SetFileSpec(masks);
  ASSERT_EQ(component->FileSpec().size(), 100u);
  EXPECT_EQ(component->FileSpec().back(), "*.99");
  component->SetExcludeSpec({"*.bak"});
  EXPECT_EQ(component->ExcludeSpec().size(), 1u);
}

TEST_F(ComponentTest, CompressMethodMustBeAllowed) {
  component->SetCompressMethod(cmDeflate);
  EXPECT_EQ(component->CompressMethod(), cmStore);  // nothing allowed yet
  component->SetAllowedMethod(cmDeflate, true);
  component->SetAllowedMethod(cmPPMDi, true);  // 16: cannot be changed this way
  component->SetCompressMethod(cmDeflate);
  EXPECT_EQ(component->CompressMethod(), cmDeflate);
  // A method that is not allowed leaves the current one in place. The earlier attempt to allow
  // cmPPMDi had no effect, so cmDeflate stays.
  component->SetCompressMethod(cmPPMDi);
  EXPECT_EQ(component->CompressMethod(), cmDeflate);
  component->SetAllowedMethod(cmDeflate, false);
  EXPECT_FALSE(component->IsMethodAllowed(cmDeflate));
}

TEST_F(ComponentTest, TempDirFallsBackToTheSystemFolder) {
  TestKit::TempDir dir;
  component->SetTempDir(dir.path());
  // The folder comes back with a slash at its end, ready for a file name to be appended.
  EXPECT_EQ(component->GetTempDir(), dir.path() + "/");
  // Unlike the extract folder, a missing temporary folder is not created; the system folder takes
  // its place.
  component->SetTempDir(dir.file("missing"));
  EXPECT_EQ(component->GetTempDir(), GetSystemTempDir());
}

// The folder a caller names lazily is asked for once, when a file first goes
// there; a run that puts nothing there never asks. A folder set outright
// replaces a source not yet asked.
TEST_F(ComponentTest, TempDirSourceIsAskedOnlyWhenAFileGoesThere) {
  TestKit::TempDir dir;
  int asked = 0;
  component->SetTempDirSource([&] {
    ++asked;
    return dir.path();
  });
  EXPECT_EQ(asked, 0);
  // The first call runs the source and the second uses the answer kept from it, which leaves the
  // count at 1.
  EXPECT_EQ(component->GetTempDir(), dir.path() + "/");
  EXPECT_EQ(component->GetTempDir(), dir.path() + "/");
  EXPECT_EQ(asked, 1);
  component->SetTempDirSource([&] {
    ++asked;
    return dir.path();
  });
  // Setting a folder discards the second source before it was ever run, so the count does not
  // move. The folder set does not exist, hence the system folder.
  component->SetTempDir(dir.file("missing"));
  EXPECT_EQ(component->GetTempDir(), GetSystemTempDir());
  EXPECT_EQ(asked, 1);
}

TEST_F(ComponentTest, ExtractDirIsCreatedOrReported) {
  TestKit::TempDir dir;
  // Neither level of the path exists yet; both are created, and the stored name gains a slash at
  // its end.
  component->SetExtractDir(dir.file("new/sub"));
  EXPECT_EQ(component->ExtractDir(), dir.file("new/sub/"));
  struct stat info{};
  EXPECT_EQ(::stat(dir.file("new/sub").c_str(), &info), 0);
  EXPECT_TRUE(reports.empty());

  TestKit::WriteFile(dir.file("file"), "x");
  // A folder cannot be made below a regular file. The failure is reported, yet the name is kept,
  // so a filled ExtractDir does not prove that the folder exists.
  component->SetExtractDir(dir.file("file/below"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, E_CREATE_DIR);
  EXPECT_EQ(reports[0].extendedMsg, "ExtractDir");
  EXPECT_EQ(component->ExtractDir(), dir.file("file/below/"));

  TestKit::WriteFile(dir.file("arc.zip"), std::string(40, 'x'));
  component->SetArchiveFile(dir.file("arc.zip"));
  // With an archive named, an empty extract folder stands for the folder the archive lies in.
  component->SetExtractDir("");
  EXPECT_EQ(component->ExtractDir(), dir.path() + "/");
}

TEST_F(ComponentTest, DoBeginAsksAndRenamesAgainstTheHeaderList) {
  TCompressHeaderObj list;
  list.InitList();
  ASSERT_TRUE(list.AddEntry({}, 0, 0, nullptr, "taken.txt"));
  ASSERT_TRUE(list.AddEntry({}, 0, 0, nullptr, "mine.txt"));
  std::string name = "mine.txt";
  // Without a list and without handlers there is nothing to ask, and the result is false.
  EXPECT_FALSE(component->DoBegin(name, 1, nullptr));

  std::vector<std::string> offered;
  component->OnRenameFile = [&](TZipCommon&, const std::string&, std::string& newName) {
    // The first answer differs from "taken.txt" only in case and still counts as taken, so the
    // comparison ignores case. The second answer is free and ends the loop.
    newName = offered.size() == 0 ? "TAKEN.TXT" : "free.txt";
    offered.push_back(newName);
  };
  component->CurrentFileName = "mine.txt";
  component->CurrentEntry = 1;
  EXPECT_TRUE(component->DoBegin(name, 1, &list));
  EXPECT_EQ(offered.size(), 2u);  // asked again while the name was taken
  EXPECT_EQ(component->CurrentFileName, "free.txt");
  // Taking over the new name also marks the entry in the list, by setting its Action to 3.
  EXPECT_EQ(list.GetRecord(1)->Action, 3);

  // A handler that keeps answering the same taken name ends the asking.
  component->OnRenameFile = [&](TZipCommon&, const std::string&, std::string& newName) {
    newName = "taken.txt";
    offered.push_back(newName);
  };
  // The earlier rename left "free.txt" here, so the name is put back before the next round.
  component->CurrentFileName = "mine.txt";
  offered.clear();
  // The first taken answer leads to a second question, and the same answer again stops the asking.
  // The result is true although the old name stays, so true does not mean that the entry was
  // renamed.
  EXPECT_TRUE(component->DoBegin(name, 1, &list));
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(component->CurrentFileName, "mine.txt");

  // Refusing the entry in OnBegin ends the call before the rename handler is reached.
  component->OnBegin = [](TZipCommon&, const std::string&, int32_t, bool& extract) { extract = false; };
  offered.clear();
  EXPECT_FALSE(component->DoBegin(name, 1, &list));
  EXPECT_TRUE(offered.empty());
}

// ---------------------------------------------------------------------------
// Replacing an archive

class ReplaceArchiveTest : public ComponentTest {
 protected:
  void SetUp() override {
    // The base fixture has to run first, because it creates the component that is set up below.
    ComponentTest::SetUp();
    archive = dir.file("arc.zip");
    TestKit::WriteFile(archive, "old archive");
    // The temporary archive is made in the archive's own folder, so the final rename stays within
    // one file system. Tests that need another place pass it to the stream themselves.
    component->SetTempDir(dir.path());
    component->OnTmpFileMoveBegin = [this](TStream32&, const std::string&, const std::string&,
                                           bool& cancel) {
      ++begins;
      if (cancelInBegin) cancel = true;
    };
    component->OnTmpFileMoveEnd = [this](TStream32&) { ++ends; };
  }

  // Writes a temporary archive through the component and frees it.
  std::string WriteTemp(const std::string& content) {
    auto stream = std::make_unique<TTempFileStream>(component.get(), fmCreate, archive, component->GetTempDir());
    // A non-fatal check is needed here, since the ASSERT macros of GoogleTest return without a
    // value and do not compile in a function that returns a string.
    EXPECT_GE(stream->Handle(), 0);
    stream->WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
    // The name must be read before the reset, which destroys the stream and with it sets off the
    // replacement.
    const std::string tempName = stream->TempFileName();
    stream.reset();
    return tempName;
  }

  static bool Exists(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
  }

  // Files beside the archive that a rewrite made ("MF...").
  int TemporaryFilesLeft() const {
    // Searching backwards from position 0 can match only at the start of the name, so the
    // comparison is a prefix test that adds 1 or 0.
    int left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      left += entry.path().filename().string().rfind("MF", 0) == 0;
    return left;
  }

  TestKit::TempDir dir;
  std::string archive;
  int begins = 0, ends = 0;
  bool cancelInBegin = false;
};

TEST_F(ReplaceArchiveTest, SmallArchiveIsReplacedWithoutMoveEnd) {
  // The size is set by hand and is what decides about the end event, not the few bytes on disk: 40
  // KiB brings no end event, while 100 KiB in the next test does. The begin event comes in both
  // cases.
  component->ArchiveSize = 40 * 1024;
  const std::string temp = WriteTemp("new archive");
  EXPECT_EQ(TestKit::ReadFile(archive), "new archive");
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(component->LastReplaceSucceeded());
  EXPECT_TRUE(reports.empty());
}

TEST_F(ReplaceArchiveTest, LargeArchiveFiresMoveEndAlsoWhenBeginCancels) {
  component->ArchiveSize = 100 * 1024;
  WriteTemp("new archive");
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(TestKit::ReadFile(archive), "new archive");

  // Cancelling in the begin handler keeps the old archive and removes the temporary file, but the
  // end event still follows, so a handler pair that opens and closes something stays balanced.
  cancelInBegin = true;
  const std::string temp = WriteTemp("newer archive");
  EXPECT_EQ(begins, 2);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(TestKit::ReadFile(archive), "new archive");  // cancelled: left as it was
  EXPECT_FALSE(Exists(temp));
}

TEST_F(ReplaceArchiveTest, CancelBeforeTheEndLeavesTheArchiveAndRemovesTheTemp) {
  auto stream = std::make_unique<TTempFileStream>(component.get(), fmCreate, archive, dir.path());
  stream->WriteBuffer("new", 3);
  const std::string temp = stream->TempFileName();
  // The cancel arrives while the stream is still open. Destroying it then skips the replacement
  // altogether, so not even the begin event fires.
  component->SetCancel(true);
  stream.reset();
  EXPECT_EQ(TestKit::ReadFile(archive), "old archive");
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(begins, 0);
}

TEST_F(ReplaceArchiveTest, FailedRenameKeepsTheOldArchiveReportsAndLeavesNoTemporaryFile) {
  EngineContext().RenameFile = [](const std::string&, const std::string&) {
    errno = EIO;
    return -1;
  };
  const std::string temp = WriteTemp("new archive");
  EXPECT_EQ(TestKit::ReadFile(archive), "old archive");
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(TemporaryFilesLeft(), 0);
  EXPECT_FALSE(component->LastReplaceSucceeded());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, E_WRITE_ERROR);
  EXPECT_EQ(reports[0].fileName, archive);
}

TEST_F(ReplaceArchiveTest, FailedRenameOfAMemoryArchiveLeavesNoTemporaryFile) {
  EngineContext().RenameFile = [](const std::string&, const std::string&) {
    errno = EIO;
    return -1;
  };
  {
    // Leaving the inner block destroys the stream and starts the replacement. The failed rename
    // shows up only as a report; no exception comes out of the destructor.
    TTempMemStream stream(component.get(), fmCreate, archive);
    stream.WriteBuffer("new archive", 11);
  }
  EXPECT_EQ(TestKit::ReadFile(archive), "old archive");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, E_WRITE_ERROR);
  EXPECT_EQ(TemporaryFilesLeft(), 0);
}

TEST_F(ReplaceArchiveTest, MemoryArchiveThatCannotBeWrittenReportsAndIsNoSuccess) {
  // A replacement that works comes first, so that the flag is true beforehand. The false at the
  // end is then the work of the failed attempt and not a leftover start value.
  WriteTemp("new archive");
  ASSERT_TRUE(component->LastReplaceSucceeded());
  // No file can be made in /proc, not even by root.
  {
    TTempMemStream stream(component.get(), fmCreate, "/proc/mofra-archive.zip");
    stream.WriteBuffer("newer", 5);
    // Calling Release directly lets the caller see the failure as an exception. It is reported
    // once, and the destructor that runs afterwards adds no second report.
    EXPECT_THROW(stream.Release(), EStreamError);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, E_WRITE_ERROR);
  EXPECT_FALSE(component->LastReplaceSucceeded());
}

TEST_F(ReplaceArchiveTest, CancelledReplacementIsNoSuccess) {
  WriteTemp("new archive");
  ASSERT_TRUE(component->LastReplaceSucceeded());
  component->SetCancel(true);
  {
    // The flag is true from the first replacement, and a cancelled one has to clear it although
    // nothing went wrong on disk.
    TTempMemStream stream(component.get(), fmCreate, archive);
    stream.WriteBuffer("newer", 5);
  }
  EXPECT_FALSE(component->LastReplaceSucceeded());
  EXPECT_EQ(TestKit::ReadFile(archive), "new archive");
}

TEST_F(ReplaceArchiveTest, DiskFullDuringTheRenameIsReportedAsSuch) {
  EngineContext().RenameFile = [](const std::string&, const std::string&) {
    errno = ENOSPC;
    return -1;
  };
  WriteTemp("new archive");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, E_DISK_FULL);
  EXPECT_EQ(TestKit::ReadFile(archive), "old archive");
}

TEST_F(ReplaceArchiveTest, NewArchiveKeepsTheOldPermissions) {
  // The mode is set explicitly so that the check does not depend on the mask of the process. The
  // new archive starts as a separate file and has to take over these bits from the one it
  // replaces.
  ASSERT_EQ(::chmod(archive.c_str(), 0644), 0);
  WriteTemp("new archive");
  struct stat info{};
  ASSERT_EQ(::stat(archive.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(ReplaceArchiveTest, ArchiveThatDidNotExistIsCreated) {
  ASSERT_EQ(::unlink(archive.c_str()), 0);
  WriteTemp("first archive");
  EXPECT_EQ(TestKit::ReadFile(archive), "first archive");
  struct stat info{};
  ASSERT_EQ(::stat(archive.c_str(), &info), 0);
  // With no old archive to copy from, the mode is that of an ordinary new file: 0666 without the
  // bits of the mask, for example 0644 with a mask of 022.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~Platform::FileCreationMask());
}

TEST_F(ReplaceArchiveTest, TempOnAnotherFileSystemIsCopiedNextToTheArchive) {
  // /dev/shm is a tmpfs on Linux; skip when the test folder is on it as well.
  struct stat shm{}, here{};
  // The test makes sense only if the two folders lie on different devices, because rename works
  // only within one file system.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system for the temporary archive";
  std::vector<std::string> renamed;
  // Notes the source of each rename and then carries it out, so the replacement still happens.
  EngineContext().RenameFile = [&](const std::string& from, const std::string& to) {
    renamed.push_back(from);
    return std::rename(from.c_str(), to.c_str());
  };
  auto stream = std::make_unique<TTempFileStream>(component.get(), fmCreate, archive, "/dev/shm");
  stream->WriteBuffer("moved across", 12);
  const std::string temp = stream->TempFileName();
  stream.reset();
  EXPECT_EQ(TestKit::ReadFile(archive), "moved across");
  EXPECT_FALSE(Exists(temp));
  // One rename means that no direct attempt from /dev/shm was made first. The data is copied
  // beside the archive and only that copy is renamed, so the archive is swapped in a single step.
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0].rfind(dir.path() + "/MF", 0), 0u);  // renamed from the archive's folder
}

TEST_F(ReplaceArchiveTest, FailedCrossFileSystemRenameLeavesNeitherTheTempNorItsCopy) {
  struct stat shm{}, here{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system for the temporary archive";
  EngineContext().RenameFile = [](const std::string&, const std::string&) {
    errno = EIO;
    return -1;
  };
  // Two files are at stake here, the temporary archive in /dev/shm and its copy beside the
  // archive; when the rename fails, both have to go.
  auto stream = std::make_unique<TTempFileStream>(component.get(), fmCreate, archive, "/dev/shm");
  stream->WriteBuffer("new", 3);
  const std::string temp = stream->TempFileName();
  stream.reset();
  EXPECT_EQ(TestKit::ReadFile(archive), "old archive");
  EXPECT_FALSE(Exists(temp));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, E_WRITE_ERROR);
  EXPECT_EQ(TemporaryFilesLeft(), 0);  // nor the copy made beside the archive
}

}  // namespace
