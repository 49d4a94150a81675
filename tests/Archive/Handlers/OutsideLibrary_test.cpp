// Where the libraries loaded by name are found, and the packing ratio the
// handlers show for each entry.
#include "Exe/Archive/OutsideLibrary.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "OutsideLibraryGuard.h"
#include "Platform/OutsideLibraries.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;

// The folder of this test program, links resolved, with a "/".
QString ProgramFolder() {
  return QString::fromStdString(fs::canonical("/proc/self/exe").parent_path().string()) + u'/';
}

// The checks climb from the weakest source to the strongest: the program's folder with nothing
// set, then the engine context's folder, then the variable over both. A variable left in the
// environment would hide the first two, hence the unsetenv.
TEST(OutsideLibraryLookup, VariableThenModuleFolderThenTheProgramsRealFolder) {
  ResetEngineContext();
  unsetenv("MOFRA_LIBRARY_DIR");
  EXPECT_EQ(TOutsideLibrary::Folder(), ProgramFolder());
  TOutsideLibrary beside(Platform::kUnEggLibraryFile);
  EXPECT_EQ(beside.Path(), ProgramFolder() + "libunegg32.so");

  EngineContext().OutsideLibraryFolder = "/opt/module/";
  EXPECT_EQ(TOutsideLibrary::Folder(), "/opt/module/");
  {
    // The folder is given without a closing slash, yet Folder() answers "/srv/libraries/". When
    // the guard goes out of scope the variable is unset again, and the module folder shows through
    // once more.
    TOutsideLibraryGuard overridden("/srv/libraries");
    EXPECT_EQ(TOutsideLibrary::Folder(), "/srv/libraries/");
    EXPECT_EQ(QString::fromStdString(OutsideLibraryPath("libQuillet.so")), "/srv/libraries/libQuillet.so");
  }
  EXPECT_EQ(TOutsideLibrary::Folder(), "/opt/module/");
  ResetEngineContext();
}

TEST(OutsideLibraryLookup, EveryLibraryLoadsFromTheProgramFolderAndAMissingOneIsNamedOnce) {
  ResetEngineContext();
  for (const char* file : Platform::kLibraryFiles) {
    TOutsideLibrary library(file);
    int (*anything)() = nullptr;
    // No library exports this name, so Load fails even though the file is there. A missing
    // function must not count as a missing library, which is why the list is still empty after the
    // loop.
    EXPECT_FALSE(library.Load(std::pair{&anything, "NoSuchFunction"})) << file;
    EXPECT_FALSE(library.Loaded()) << file;
    EXPECT_TRUE(QFileInfo::exists(library.Path())) << file;
  }
  EXPECT_TRUE(EngineContext().MissingOutsideLibraries.empty());

  TestKit::TempDir empty;
  TOutsideLibraryGuard missing(empty.path());
  // The second round fails in the same way but must not add the name again.
  for (int i = 0; i < 2; ++i) {
    TOutsideLibrary library(Platform::kSevenZipLibraryFile);
    int (*run)() = nullptr;
    EXPECT_FALSE(library.Load(std::pair{&run, "SevenZip"}));
    EXPECT_EQ(run, nullptr);
  }
  EXPECT_EQ(LoadOutsideLibrary(Platform::kUnRarLibraryFile), nullptr);
  // Both ways of loading report to the same list, in the order of the first failures.
  EXPECT_EQ(EngineContext().MissingOutsideLibraries,
            (std::vector<std::string>{Platform::kSevenZipLibraryFile, Platform::kUnRarLibraryFile}));
  ResetEngineContext();
}

// The ratio is 100 minus the packed share in percent, rounded: 1 of 3 is 33 percent, giving 67,
// and 150 of 100 gives -50. A zero or negative size on either side gives 0, so 0 of 5 is not shown
// as 100 saved.
TEST(PackingRatio, PercentSavedHeldToTheIntRange) {
  struct Case {
    int64_t packed;
    int64_t size;
    int32_t ratio;
  };
  // The packed share is capped at this value before the subtraction. 0xFFFFFFFF of 10 would be
  // 42949672950 percent, so it becomes 2147483647 and the ratio -2147483547.
  constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
  const Case cases[] = {
      {50, 100, 50},
      {150, 100, -50},
      {1, 3, 67},
      {0, 5, 0},
      {5, 0, 0},
      {-1, 5, 0},
      {5, -1, 0},
      // An unknown packed size (all ones) or one from a damaged header.
      {0xFFFFFFFF, 10, 100 - kLargest},
      {std::numeric_limits<int64_t>::max(), 1, 100 - kLargest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.packed << " of " << c.size);
    EXPECT_EQ(PackingRatio(c.packed, c.size), c.ratio);
  }
}

}  // namespace
