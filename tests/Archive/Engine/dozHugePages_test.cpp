// Containers on huge pages: a vector or string that grows from a few bytes
// past a huge page moves from the ordinary heap onto a huge-page-aligned
// block and keeps every element on the way; each block is freed the way it
// was taken.
#include "Exe/Archive/Engine/dozHugePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

TEST(HugePages, ContainersGrowAcrossTheThresholdAndKeepTheirContents) {
  std::vector<uint32_t, THugePageAllocator<uint32_t>> numbers;
  for (uint32_t i = 0; i < 1000000; ++i) numbers.push_back(i * 7);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers.data()) % kHugePage, 0u);
  for (uint32_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], i * 7) << i;
  numbers.shrink_to_fit();
  numbers.resize(10);
  numbers.shrink_to_fit();
  EXPECT_EQ(numbers.back(), 63u);

  std::basic_string<char, std::char_traits<char>, THugePageAllocator<char>> names;
  for (int i = 0; i < 200000; ++i) names += "name" + std::to_string(i) + "/";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(names.data()) % kHugePage, 0u);
  EXPECT_EQ(names.substr(0, 12), "name0/name1/");
  EXPECT_EQ(names.substr(names.size() - 11), "name199999/");
}
