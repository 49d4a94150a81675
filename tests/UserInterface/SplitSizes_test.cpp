// The volume size presets and how typed sizes are read.
#include "Exe/UserInterface/SplitSizes.h"
#include "TestKit/UiTestKit.h"

#include <QComboBox>

using namespace UiTestKit;

namespace {

// Checks the volume size table from both ends: each preset text is parsed back to its byte count,
// and typed texts go through the same ParseSplitSize, mostly with index -1. Index and text are
// both inputs, so a case fixes which of the two decides.
class SplitSizes : public UiTest {};

TEST_F(SplitSizes, PresetsGiveTheirBytes) {
  const int64_t bytes[] = {361400, 1048576, 1213000, 1457664, 5242880, 10485760, 52428800, 104857600, 665600000};
  const QStringList presets = SplitSizePresets();
  ASSERT_EQ(presets.size(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ParseSplitSize(i, presets[i]), bytes[i]) << presets[i].toStdString();
  QComboBox combo;
  AddSplitSizes(&combo);
  EXPECT_EQ(combo.count(), 9);
  EXPECT_EQ(combo.itemText(3), QStringLiteral("1.44M"));
}

// Fixed presets ignore what the box says; typed text is read with its unit.
TEST_F(SplitSizes, TypedSizesAreReadWithTheirUnit) {
  const struct {
    int index;
    const char* text;
    int64_t bytes;
  } cases[] = {
      {0, "anything", 361400},  {8, "", 665600000},      {-1, "100K", 102400},
      {-1, "100kb", 102400},    {-1, "2 KByte", 2048},   {-1, "1.5M", 1572864},
      {-1, "3mb", 3145728},     {-1, "1G", 1073741824},  {-1, "2gbyte", 2147483648LL},
      {-1, "1,457,600", 1457600}, {-1, "100000", 100000}, {-1, "512byte", 512},
      {-1, "512B", 512},        {-1, "700바이트", 700},  {-1, "1.9", 1},
      {-1, "", 0},              {-1, "abc", 0},          {-1, "M", 0},
      {-1, "-5M", 0},           {1, "7K", 7168},         {9, "12", 12},
  };
  // Index 0 and 8 give their bytes whatever the text is, but index 1 reads it: "7K" is 7 * 1024 =
  // 7168. Fractions of a byte are cut, so "1.9" gives 1.
  for (const auto& c : cases)
    EXPECT_EQ(ParseSplitSize(c.index, QString::fromUtf8(c.text)), c.bytes) << c.index << " " << c.text;
}

}  // namespace
