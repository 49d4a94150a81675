// The review tool renders every window it names to a readable PNG.
#include "TestKit/TestKit.h"

#include <QImage>
#include <QString>

#include <sstream>

namespace {

// Runs the tool at UISHOT_PATH once with --list and then once per listed name, loading each PNG it
// writes. A picture whose pixels all equal the top-left one counts as blank. A second test pins
// the exit code for a name the tool does not know.
bool IsOneColour(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != image.pixel(0, 0)) return false;
  // An image that failed to load has no pixels and ends here too, so it also counts as blank.
  return true;
}

TEST(Uishot, RendersEveryNamedWindow) {
  const TestKit::ToolResult list = TestKit::RunTool({UISHOT_PATH, "--list"});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  std::istringstream names(list.output);
  TestKit::TempDir dir;
  int count = 0;
  for (std::string name; std::getline(names, name);) {
    if (name.empty() || name.find(' ') != std::string::npos) continue;
    const std::string png = dir.file(name + ".png");
    const TestKit::ToolResult shot = TestKit::RunTool({UISHOT_PATH, name, "-o", png});
    EXPECT_EQ(shot.exitCode, 0) << name << ": " << shot.output;
    const QImage image(QString::fromStdString(png));
    EXPECT_GE(image.width(), 16) << name;
    EXPECT_GE(image.height(), 16) << name;
    EXPECT_FALSE(IsOneColour(image)) << name << " shows nothing";
    ++count;
  }
  // With an empty list the loop would check nothing and the test would pass.
  EXPECT_GT(count, 0);
}

TEST(Uishot, UnknownNameFails) {
  TestKit::TempDir dir;
  EXPECT_EQ(TestKit::RunTool({UISHOT_PATH, "no-such-window", "-o", dir.file("x.png")}).exitCode, 2);
}

}  // namespace
