// Volume names, spanned-disk labels, the volume question and the drive layer.
#include "Exe/Archive/Engine/dozBaseVolumes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/Volumes.h"
#include "TestKit/TestKit.h"

namespace {

// Checks how the parts of a split archive are named, how the next part is asked for and opened,
// and what is read from a drive and its disk label. The fixture supplies a temporary directory and
// resets the engine context around a test; TearDown also takes out a volume source that a test has
// put in. Handlers installed on the component record what they are called with, so the tests can
// compare the questions and errors as well as the results.
class VolumeTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override {
    Platform::SetVolumeSource(nullptr);
    ResetEngineContext();
  }
  TestKit::TempDir dir;
};

TEST_F(VolumeTest, VolumeNames) {
  TZipCommon component;
  component.VolumeLetter = "a";
  EXPECT_EQ(component.BuildVolumeName("/x/arc.arj", 1), "/x/arc.a01");
  EXPECT_EQ(component.BuildVolumeName("/x/arc.arj", 10), "/x/arc.a10");
  // From 100 on the letter gives way to the third digit, whereas the ZIP form below keeps its z
  // and grows to z100.
  EXPECT_EQ(component.BuildVolumeName("/x/arc.arj", 100), "/x/arc.100");
  EXPECT_EQ(component.BuildVolumeName("", 1), "");
  // An empty archive name or a negative number gives an empty name.
  EXPECT_EQ(component.BuildVolumeName("/x/arc.arj", -1), "");
  EXPECT_EQ(FormatZipVolumeName(3, "arc.zip"), "arc.z03");
  EXPECT_EQ(FormatZipVolumeName(100, "arc.zip"), "arc.z100");
  // The number is passed by reference and raised before the name is built: 2 becomes 3, which
  // equals the part count and selects arc.zip, while 0 becomes 1 and gives z01.
  int32_t number = 2;
  EXPECT_EQ(NextZipVolumeName("arc.zip", number, true, 3), "arc.zip");  // the last part keeps the name
  EXPECT_EQ(number, 3);
  number = 0;
  EXPECT_EQ(NextZipVolumeName("arc.zip", number, true, 3), "arc.z01");
}

TEST_F(VolumeTest, LabelNumbers) {
  EXPECT_EQ(TDiskManager::VolumeNumberFromLabel("PKBACK# 003"), 3);
  // A single non-digit voids the whole number, so this is 0 and not 3; 0 stands for a label
  // without a number.
  EXPECT_EQ(TDiskManager::VolumeNumberFromLabel("PKBACK# 3A"), 0);
  EXPECT_EQ(TDiskManager::VolumeNumberFromLabel("PKBACK# "), 0);
  EXPECT_EQ(TDiskManager::VolumeNumberFromLabel("BACKUP 003"), 0);
}

TEST_F(VolumeTest, AskForVolumeAsksUntilTheFileExistsAndStopsAtOneThousand) {
  TZipCommon component;
  std::vector<int32_t> errors;
  component.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
    errors.push_back(c);
  };
  int asked = 0;
  component.OnNextVolume = [&](TZipCommon&, std::string& name, int32_t, bool exists, bool& cancel) {
    ++asked;
    EXPECT_FALSE(exists);
    // The name is a reference, so the handler's choice reaches the caller. Creating the file as
    // well ends the questions after one round.
    name = dir.file("found.a02");  // the user points at another file
    TestKit::WriteFile(name, "x");
    cancel = false;
  };
  std::string name = dir.file("arc.a02");
  EXPECT_TRUE(component.AskForVolume(name, 999));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(name, dir.file("found.a02"));
  // 999 is the last number that is asked for. 1000 is refused before the handler runs, so asked
  // stays at 1 and only the error is reported.
  EXPECT_FALSE(component.AskForVolume(name, 1000));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(errors, std::vector<int32_t>{25251});

  TZipCommon unhandled;
  std::string missing = dir.file("missing.a03");
  // With no handler to ask, a missing volume counts as a cancel.
  EXPECT_FALSE(unhandled.AskForVolume(missing, 3));
  EXPECT_TRUE(unhandled.GetCancel());
}

TEST_F(VolumeTest, DiskManagerOnFakeDrives) {
  auto fake = std::make_shared<Platform::FakeVolumes>();
  Platform::SetVolumeSource(fake);
  const std::string drive = dir.file("A");
  fake->AddDrive(drive, true);
  // The fields are label, serial number, capacity, free bytes and the directory that holds the
  // disk's files.
  fake->AddDisk(drive, {"PKBACK# 002", 0xCAFE, 1457664, 1000, dir.file("d1")});
  fake->AddDisk(drive, {"DATA", 1, 1474560, 1000, dir.file("d2")});
  TestKit::WriteFile(dir.file("d1/file"), "on disk one");
  TestKit::WriteFile(dir.file("d2/other"), "");

  TDiskManager disks;
  int prompts = 0;
  // No disk in the drive: the handler is asked and inserts one.
  EXPECT_TRUE(disks.CheckDrive(drive + "/file", [&](bool& abort) {
    ++prompts;
    fake->Insert(drive, 0);
    abort = false;
  }, nullptr, nullptr, nullptr));
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(disks.DriveType, dtRemovable);
  EXPECT_EQ(disks.LabelVolumeNumber, 2);
  // The serial number is shown as eight hex digits with leading zeros.
  EXPECT_EQ(disks.SerialNumberText, "0000CAFE");
  EXPECT_TRUE(disks.IsFloppy);
  EXPECT_EQ(TestKit::ReadFile(drive + "/file"), "on disk one");
  // A 1,474,560-byte disk is not a standard diskette.
  fake->Insert(drive, 1);
  EXPECT_TRUE(disks.CheckDrive(drive, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(disks.IsFloppy);
  EXPECT_FALSE(FileExists(drive + "/file"));
  // Files on a disk take its room; a label is written unless the disk is
  // write-protected.
  fake->Insert(drive, 0);
  TestKit::WriteFile(drive + "/more", std::string(10000, 'm'));
  disks.ReadDiskSpace(drive);
  // The free figure set on the disk still applies, as it is lower than the room left by the files.
  EXPECT_EQ(disks.FreeBytes, 1000);
  fake->CurrentDisk(drive)->FreeBytes = 1457664;
  disks.ReadDiskSpace(drive);
  // With that figure raised to the full capacity, the files set the limit: 10000 bytes plus the 11
  // of "on disk one" leave 1447653.
  EXPECT_EQ(disks.FreeBytes, 1457664 - 10000 - 11);
  EXPECT_TRUE(Platform::Volumes().SetLabel(drive + "/file", "PKBACK# 007"));
  // The label is read during the check, so the new number appears only after another call.
  EXPECT_TRUE(disks.CheckDrive(drive, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(disks.LabelVolumeNumber, 7);
  fake->CurrentDisk(drive)->WriteProtected = true;
  EXPECT_FALSE(Platform::Volumes().SetLabel(drive, "OTHER"));
  EXPECT_FALSE(Platform::SystemVolumes().SetLabel(dir.path(), "X"));
  // An empty drive without a handler: False, silently.
  fake->Eject(drive);
  EXPECT_FALSE(disks.CheckDrive(drive, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(VolumeTest, SplitVolumesForReadingAndForUpdates) {
  // Each piece holds its own name as content, 7 bytes, which explains the sizes checked below.
  for (const char* piece : {"set.z01", "set.z02", "set.zip"}) TestKit::WriteFile(dir.file(piece), piece);
  TZipCommon component;
  component.SetArchiveFile(dir.file("set.zip"));
  std::vector<int32_t> ids;
  component.OnNextVolume = [&](TZipCommon&, std::string& name, int32_t id, bool exists, bool& cancel) {
    ids.push_back(id);
    // The handler is called even though the volume is already there, so it can confirm or cancel
    // each step.
    EXPECT_TRUE(exists) << name;
    cancel = false;
  };
  std::unique_ptr<TStream32> stream;
  ASSERT_TRUE(component.OpenNextReadVolume(stream, 1, 3));  // the volume after the first
  EXPECT_EQ(component.CurrentVolumeName, dir.file("set.z02"));
  EXPECT_EQ(component.VolumeNumber, 2);
  // The caller's number goes in as the current volume and comes back as the one opened, here 3.
  int32_t number = 2;
  ASSERT_TRUE(component.NextVolumeForUpdate(stream, number, 3));  // the last volume keeps the name
  EXPECT_EQ(component.CurrentVolumeName, dir.file("set.zip"));
  EXPECT_EQ(number, 3);
  EXPECT_EQ(component.ArchiveSize, 7);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 4}));  // the update step names the volume after the one it opens
  // A volume opened for update has to come as a TTempFileStream.
  ASSERT_NE(dynamic_cast<TTempFileStream*>(stream.get()), nullptr);

  // Giving up: the volume stays unopened and the run is told.
  component.OnNextVolume = [](TZipCommon&, std::string&, int32_t, bool, bool& cancel) { cancel = true; };
  std::vector<int32_t> errors;
  component.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
    errors.push_back(c);
  };
  EXPECT_FALSE(component.OpenNextReadVolume(stream, 0, 3));
  EXPECT_TRUE(component.GetCancel());
  // The cancel is reported once, as an error code, besides the False result and the cancel flag.
  EXPECT_EQ(errors, std::vector<int32_t>{E_USER_CANCELLED});

  int handle = -1;
  EXPECT_TRUE(component.OpenFileHandle(handle, dir.file("set.z01")));
  EXPECT_EQ(component.ArchiveSize, 7);
  ::close(handle);
  EXPECT_FALSE(component.OpenFileHandle(handle, dir.file("missing")));
  // A failed open sets the size back to 0, so the 7 from the previous file does not linger.
  EXPECT_EQ(component.ArchiveSize, 0);
}

TEST_F(VolumeTest, SystemDriveIsFixedOrMemory) {
  TDiskManager disks;
  // Runs on the machine's real volumes, as no fake source is set.
  ASSERT_TRUE(disks.CheckDrive(dir.path(), nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(disks.DriveType, dtRemovable);
  EXPECT_GT(disks.TotalBytes, 0);
  EXPECT_EQ(disks.DriveRoot.back(), '/');
}

}  // namespace
