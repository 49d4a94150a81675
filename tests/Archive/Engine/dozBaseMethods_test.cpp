// Method names by archive type.
#include <gtest/gtest.h>

#include "Exe/Archive/Engine/dozBase.h"

namespace {

// Checks the names MethodName gives for pairs of archive type and method number; NamedType sets
// the inherited FArcType directly, so no archive has to be opened.
class NamedType : public TZipCommon {
 public:
  explicit NamedType(TArcType type) { FArcType = type; }
};

TEST(MethodNames, TableCases) {
  struct Case {
    TArcType type;
    uint16_t method, options;
    const char* name;
  };
  // The LHA rows pass the method as a character code, so '5' arrives as 53.
  const Case cases[] = {
      {atZip, 0, 0, "Stored"},     {atZip, 8, 2, "DFLT-X"},   {atZip, 12, 0, "BZip2"},
      {atZip, 98, 0, "PPMDi1"},    {atZip, 14, 0, "Unsupported"}, {atCab, 0x1503, 0, "Lzx"},
      {atCab, 0x0005, 0, "Lzx5"},  {atGZip, 7, 0, "Unsupported"}, {atGZip, 144, 0, "LzwMAGIC"},
      {atLha, 's', 0, "Unsupported"}, {atLha, '5', 0, "Frozen-5"}, {atLha, 'd', 0, "<Dir>"},
      {atPak, 8, 0, "Varible"},    {atRar, 51, 0, "Normal"},  {atTar, 0, 0, "Tarred"},
      {atAce, 99, 0, "Unsupported"}, {atNA, 0, 0, "Unsupported"},
  };
  for (const Case& c : cases) {
    NamedType component(c.type);
    EXPECT_EQ(component.MethodName(c.method, c.options), c.name) << int(c.type) << " " << c.method;
  }
}

TEST(MethodNames, AesShowsTheMethodUnderTheEncryptionAndFoldersShowDir) {
  NamedType zip(atZip);
  // The byte in the extra field picks the name, not 99; option 4 adds the suffix.
  zip.AesExtra.Data[5] = 8;  // actual method: deflate
  EXPECT_EQ(zip.MethodName(99, 4), "DFLT-F");
  // The folder flag now outranks method 20.
  zip.CurrentHeaderIsFolder = true;
  EXPECT_EQ(zip.MethodName(20, 0), "<Dir>");
  NamedType tar(atTar);
  // For TAR a trailing backslash is enough, without the flag.
  tar.CurrentFileName = "docs\\";
  EXPECT_EQ(tar.MethodName(1, 0), "<Dir>");
}

}  // namespace
