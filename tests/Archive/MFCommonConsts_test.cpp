/*
 * Pins the fixed product texts and checks that the module path is the running program's own
 * folder, which is also where the icon library path must point.
 */
#include "Exe/Archive/MFCommonConsts.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

TEST(CommonConstsTest, ProductTexts) {
  EXPECT_EQ(ProductName, "Mofra");
  EXPECT_EQ(ProductVersion, "4");
}

TEST(CommonConstsTest, ModulePathIsTheTestProgramsFolder) {
  const QString folder = GetModulePath();
  ASSERT_TRUE(folder.endsWith('/'));
  const QFileInfo self(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
  EXPECT_EQ(folder, self.absolutePath() + '/');
  InitializeCommonConsts();
  EXPECT_EQ(AppIconsPath, folder + "AppIcons.dll");
}

}  // namespace
