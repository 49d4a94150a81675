// The packing ratio the handlers show for each entry.
#include "Exe/Archive/OutsideLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(PackingRatio, PercentSavedHeldToTheIntRange) {
  struct Case {
    int64_t packed;
    int64_t size;
    int32_t ratio;
  };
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
