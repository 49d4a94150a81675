// Cancelling an extraction of the outside-library handlers from the progress
// window: the run stops, answers failure and leaves no partial file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Exe/Archive/ArchiveClass_7z.h"
#include "Exe/Archive/ArchiveClass_EGG.h"
#include "Exe/Archive/ArchiveClass_LHA32.h"
#include "Exe/Archive/ArchiveClass_RAR.h"
#include "CancellingWindow.h"
#include "ExtractedFiles.h"
#include "HandlerTestData.h"
#include "NotificationsGuard.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

// The map in complete gives the CRC-32 of each entry's whole content by its path below the
// destination. It serves both as the set of files allowed to appear and as the count that a
// cancelled run must stay under.
struct TCancelCase {
  const char* name;
  std::function<std::unique_ptr<TExtracter>()> make;
  std::string archive;  // below the fixtures folder
  std::map<std::string, uint32_t> complete;
};

class OutsideLibraryCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The raw pointer is taken before the move because owned is null afterwards. The window then
    // belongs to the progress window slot, so the pointer is good only until TearDown passes
    // nullptr there.
    auto owned = std::make_unique<CancellingWindow>();
    window = owned.get();
    SetProgressWindow(std::move(owned));
  }
  void TearDown() override { SetProgressWindow(nullptr); }
  bool Run(TExtracter& extracter, const std::string& archive, const std::string& dest) {
    extracter.SetArchiveFile(QString::fromStdString(archive));
    extracter.DestPath = QString::fromStdString(dest) + '/';
    extracter.KeepFolders = true;
    return extracter.Extract(false);
  }
  // Built before SetUp and destroyed after TearDown, so the notifier is in place for as long as
  // the window is installed.
  TNotificationsGuard guard;
  CancellingWindow* window = nullptr;
};

}  // namespace

TEST_F(OutsideLibraryCancel, EachHandlerStopsFailsAndLeavesNoPartialFile) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::vector<TCancelCase> cases = {
      {"rar", [] { return std::make_unique<TRARExtracter>(); }, "/rar/sharpcompress/Rar5.rar",
       ExtractedFiles::kSampleSetCrcs},
      {"lha", [] { return std::make_unique<TLHA32Extracter>(); }, "/lha/lhasa/lha_os2_208/h3_lh5.lzh",
       {{"GPL-2", 0x4e46f4a1}}},
      {"egg", [] { return std::make_unique<TEGGExtracter>(); }, "/egg/eggdotnet/lzma_simple.egg",
       {{"test.txt", 0xc6c3c95d}, {"lorem_ipsum.txt", 0x80fe8573}}},
  };
  for (const TCancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One window serves all the cases. Without this reset, the press from an earlier case would
    // satisfy the check on pressed below even if this handler never reached the window.
    window->pressed = false;
    TestKit::TempDir dest;
    auto extracter = c.make();
    EXPECT_FALSE(Run(*extracter, fixtures + c.archive, dest.path()));
    EXPECT_TRUE(window->pressed);
    // Whatever came out before the cancel is complete: no file is cut short.
    const auto files = ExtractedFiles::FilesBelow(dest.path());
    // The bound is strict: the one-entry lha archive must leave nothing at all, and the two-entry
    // egg archive at most one file.
    EXPECT_LT(files.size(), c.complete.size());
    for (const auto& [name, crc] : files) {
      // An unexpected name has to end the test here, since at() on the next line would throw for
      // it.
      ASSERT_TRUE(c.complete.count(name)) << name;
      EXPECT_EQ(crc, c.complete.at(name)) << name;
    }
  }
}

TEST_F(OutsideLibraryCancel, SevenZipStopsBetweenFiles) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir src, out;
  for (int i = 0; i < 4; ++i)
    TestKit::WriteFile(src.file("f" + std::to_string(i) + ".bin"), HandlerTestData::RandomBytes(300000, unsigned(i)));
  // Solid mode is off, so each file is packed on its own and the run can stop between two of them.
  // The archive goes to a second folder, which keeps it out of the "." being packed.
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-ms=off", out.file("t.7z"), "."}, src.path()).exitCode, 0);
  T7zExtracter extracter;
  EXPECT_FALSE(Run(extracter, out.file("t.7z"), out.file("dest")));
  EXPECT_TRUE(window->pressed);
  EXPECT_LT(ExtractedFiles::FilesBelow(out.file("dest")).size(), 4u);
}
