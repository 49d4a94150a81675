// Images made by other programs, from the public samples beside the checkout.
#include <gtest/gtest.h>

#include "Archive/ISOReadLib/IsoImageKit.h"
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"
#include "TestKit/TestKit.h"

namespace {

using TestKit::TempDir;

std::vector<std::string> TreeOf(const std::string& path) {
  TISOImage image(path);
  EXPECT_TRUE(image.Open()) << path;
  return IsoKit::DumpTree(image);
}

// Unpacks a Unix-compressed sample into dir and answers the image's path.
std::string Uncompressed(const std::string& sample, const TempDir& dir) {
  const std::string name = sample.substr(sample.rfind('/') + 1);
  const std::string image = dir.file(name.substr(0, name.size() - 2));
  const auto run = TestKit::RunTool({"uncompress", "-c", sample});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  TestKit::WriteFile(image, run.output);
  return image;
}

TEST(PublicIsoSamples, JolietImageFromAnotherMaker) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("sha256sum");
  TempDir dir;
  TISOImage image(fixtures + "/iso/clamav/iso_normal.logo.iso");
  ASSERT_TRUE(image.Open());
  EXPECT_EQ(IsoKit::DumpTree(image), std::vector<std::string>{"logo.png 25476"});
  ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, "logo.png"), dir.file("logo.png")));
  const auto sum = TestKit::RunTool({"sha256sum", dir.file("logo.png")});
  EXPECT_EQ(sum.output.substr(0, 64),
            "f083e9c704165003f8c065964e4ccb47da48bbad8a80521d571cbf0f1d4762c6");
}

TEST(PublicIsoSamples, EmptyJolietTreeGivesWayToThePrimaryTree) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  // The supplementary descriptor comes last and its tree holds nothing: the
  // primary tree tells what the image holds.
  EXPECT_EQ(TreeOf(fixtures + "/iso/clamav/iso_no_joliet.logo.iso"), std::vector<std::string>{"EICAR.PNG 25476"});
}

TEST(PublicIsoSamples, JolietNamesWithVersionsLoseThem) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("uncompress");
  TempDir dir;
  EXPECT_EQ(TreeOf(Uncompressed(
                fixtures + "/iso/libarchive/test_read_format_iso_joliet_by_nero.iso.Z", dir)),
            (std::vector<std::string>{"test/", "test/test.txt 8"}));
}

TEST(PublicIsoSamples, LongJolietNames) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("uncompress");
  TempDir dir;
  TISOImage image(Uncompressed(
      fixtures + "/iso/libarchive/test_read_format_iso_joliet_long.iso.Z", dir));
  ASSERT_TRUE(image.Open());
  std::string digits;
  while (digits.size() < 100) digits += "1234567890";
  const std::string longName = digits + "123";
  EXPECT_EQ(IsoKit::DumpTree(image),
            (std::vector<std::string>{longName + " 6", digits + "dir/", "hardlink 6"}));
  ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, longName), dir.file("out")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out")), "hello\n");
}

}  // namespace
