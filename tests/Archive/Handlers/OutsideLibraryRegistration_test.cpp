// With every handler registered in the program's order, the archives of the
// outside-library formats reach their own handlers, and level-3 LHA archives
// reach the LHA library while the engine keeps the others.
#include <gtest/gtest.h>

#include <string>

#include "Exe/Archive/ArchiveClass_7z.h"
#include "Exe/Archive/ArchiveClass_EGG.h"
#include "Exe/Archive/ArchiveClass_LHA32.h"
#include "Exe/Archive/ArchiveClass_RAR.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "NotificationsGuard.h"
#include "TestKit/TestKit.h"

namespace {

struct TRegistered {
  TRegistered() { RegisterHandlers(); }
  ~TRegistered() { ResetHandlerRegistries(); }
};

}  // namespace

TEST(OutsideLibraryRegistration, EachSampleReachesItsHandler) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TNotificationsGuard guard;
  TRegistered registered;
  const auto lister = [&](const std::string& name) { return FindListerClass(QString::fromStdString(fixtures + name)); };
  EXPECT_EQ(lister("/lha/lhasa/lha_os2_208/h3_lh5.lzh"), ListerClassOf<TLHA32Lister>());
  EXPECT_EQ(lister("/lha/libarchive/test_read_format_lha_header3.lzh"), ListerClassOf<TLHA32Lister>());
  EXPECT_NE(lister("/lha/libarchive/test_read_format_lha_header2.lzh"), ListerClassOf<TLHA32Lister>());
  EXPECT_EQ(lister("/7z/sharpcompress/7Zip.LZMA2.7z"), ListerClassOf<T7zLister>());
  EXPECT_EQ(lister("/egg/eggdotnet/lzma_simple.egg"), ListerClassOf<TEGGLister>());
  EXPECT_EQ(lister("/rar/sharpcompress/Rar5.rar"), ListerClassOf<TRARLister>());
  EXPECT_EQ(lister("/rar/sharpcompress/Rar4.multi.part01.rar"), ListerClassOf<TRARLister>());
  EXPECT_EQ(FindCompressorClass("/tmp/new.rar"), CompressorClassOf<TRarCompressor>());
  EXPECT_EQ(FindExtracterClass(QString::fromStdString(fixtures + "/7z/sharpcompress/7Zip.LZMA2.7z")),
            ExtracterClassOf<T7zExtracter>());
}
