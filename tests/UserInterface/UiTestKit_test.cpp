// The test kit's clock stands in for the tick count and gives it back.
#include "Platform/FileSystem.h"
#include "TestKit/UiTestKit.h"

namespace {

TEST(FakeClock, DrivesTheTickCountAndRestoresTheClock) {
  {
    UiTestKit::FakeClock clock(5000);
    EXPECT_EQ(Platform::TickCount(), 5000u);
    clock.Advance(3000);
    EXPECT_EQ(Platform::TickCount(), 8000u);
  }
  const uint32_t first = Platform::TickCount();
  EXPECT_NE(first, 8000u);  // the real clock again
}

}  // namespace
