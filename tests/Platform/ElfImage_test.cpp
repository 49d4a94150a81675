#include "Platform/ElfImage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestKit/TestKit.h"

namespace {

// A linked program ends with its section header table, so its image is the
// whole file; data appended behind it does not move the end.
TEST(ElfImage, RunningProgramIsItsWholeFile) {
  const auto size = Platform::OwnElfImageSize();
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size, std::filesystem::file_size("/proc/self/exe"));
}

TEST(ElfImage, DataAppendedBehindTheImageIsNotPartOfIt) {
  TestKit::TempDir dir;
  const std::string image = TestKit::ReadFile("/proc/self/exe");
  TestKit::WriteFile(dir.file("stub-and-data"), image + std::string("PK\3\4 appended archive"));
  EXPECT_EQ(Platform::ElfImageSize(dir.file("stub-and-data")), image.size());
}

TEST(ElfImage, RefusesWhatIsNoWholeElfImage) {
  TestKit::TempDir dir;
  const std::string image = TestKit::ReadFile("/proc/self/exe");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not-elf", "MZ" + std::string(200, '\0')},
      {"header-only", image.substr(0, 64)},
      {"cut-short", image.substr(0, image.size() / 2)},
  };
  for (const auto& c : cases) {
    TestKit::WriteFile(dir.file(c.name), c.bytes);
    EXPECT_FALSE(Platform::ElfImageSize(dir.file(c.name)).has_value()) << c.name;
  }
  EXPECT_FALSE(Platform::ElfImageSize(dir.file("missing")).has_value());
}

}  // namespace
