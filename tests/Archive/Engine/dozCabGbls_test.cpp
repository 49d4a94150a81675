// The file operations the cabinet library calls back, over engine streams.
#include "Exe/Archive/Engine/dozCabGbls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Exe/Archive/Engine/dozMakeCab.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;

TEST(StreamCabinetFileHandler, OpenFlagsReadWriteSeekCloseAndDelete) {
  TestKit::TempDir dir;
  TStreamCabinetFileHandler handler;
  int err = 0;
  const std::string name = dir.file("data.bin");
  EXPECT_EQ(handler.Open(name, 0, 0, err), -1);  // reading a missing file
  EXPECT_EQ(err, -1);

  // 0x100 and 2 are the values the Microsoft C runtime gives _O_CREAT and _O_RDWR, so this open
  // may create the file that the read-only open above did not find.
  const intptr_t created = handler.Open(name, 0x100 | 2, 0600, err);
  ASSERT_NE(created, -1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(handler.Write(created, "abcdef", 6, err), 6u);
  EXPECT_EQ(err, 0);
  // Six bytes are in the file; from offset 2 four remain, which is why the read of 8 below returns
  // 4 and yields "cdef".
  EXPECT_EQ(handler.Seek(created, 2, SEEK_SET, err), 2);
  EXPECT_EQ(err, 0);
  char buffer[8] = {};
  EXPECT_EQ(handler.Read(created, buffer, 8, err), 4u);  // fewer than asked: the end of the file
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(handler.Close(created, err), 0);
  EXPECT_EQ(err, 0);

  // A closed or unknown handle moves nothing.
  EXPECT_EQ(handler.Read(created, buffer, 4, err), 0u);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(handler.Write(12345, "x", 1, err), 0u);
  EXPECT_EQ(err, -1);

  // Opening again without the create flag keeps the contents.
  const intptr_t again = handler.Open(name, 0, 0, err);
  ASSERT_NE(again, -1);
  EXPECT_EQ(handler.Read(again, buffer, 6, err), 6u);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  handler.Close(again, err);

  EXPECT_EQ(handler.Delete(name, err), 1);
  EXPECT_FALSE(fs::exists(name));
  // The first delete returned 1; repeating it on the missing file returns 0 and sets err, so a
  // caller can tell the two apart.
  EXPECT_EQ(handler.Delete(name, err), 0);
  EXPECT_NE(err, 0);
}

TEST(CabinetError, CarriesTheLibraryRecordInItsText) {
  // The first argument is the operation code and the second the type; the text puts the type in
  // parentheses.
  const ECabinetError failure(4, 17);
  EXPECT_STREQ(failure.what(), "Cabinet error 4 (type 17)");
  EXPECT_EQ(failure.ErrorOper, 4);
  EXPECT_EQ(failure.ErrorType, 17);
}

TEST(CabWriterNextCabinet, WithoutAHandlerTheCabinetIsNotContinued) {
  TMakeCab cab;
  CCAB parameters{};
  std::snprintf(parameters.szCab, sizeof parameters.szCab, "first.cab");
  EXPECT_FALSE(cab.NextCabinet(parameters, 1000));
  // Refusing also empties the old "first.cab", so no stale name stays in the parameters.
  EXPECT_STREQ(parameters.szCab, "");
  EXPECT_STREQ(parameters.szCabPath, "");

  uint32_t seenSize = 0;
  cab.OnGetNextCabinet = [&](TZipCommon&, CCAB&, std::string& name, uint32_t size, bool& abort) {
    seenSize = size;
    // The handler returns one full path. NextCabinet splits it after the last slash: szCabPath
    // keeps "/media/disk2/" with its slash, szCab gets "second.cab".
    name = "/media/disk2/second.cab";
    abort = false;
  };
  EXPECT_TRUE(cab.NextCabinet(parameters, 5000));
  EXPECT_EQ(seenSize, 5000u);
  EXPECT_STREQ(parameters.szCab, "second.cab");
  EXPECT_STREQ(parameters.szCabPath, "/media/disk2/");
}

}  // namespace
