// The TAR header sum, numeric fields and the shared header walk.
#include "Exe/Archive/Engine/dozTar.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Exe/Archive/Engine/dozStreams.h"
#include "TestKit/TestKit.h"

namespace {

std::string Header(const std::string& name, char type, uint64_t size, const char* checksumFormat = "%06o") {
  std::string block(kTarBlockSize, '\0');
  std::memcpy(block.data(), name.data(), std::min<size_t>(name.size(), 100));
  char field[16];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  std::memcpy(block.data() + kTarSizeOffset, field, 11);
  block[kTarTypeOffset] = type;
  std::memcpy(block.data() + 257, "ustar  ", 8);
  const uint32_t sum = TarHeaderSum(reinterpret_cast<const uint8_t*>(block.data()));
  std::snprintf(field, sizeof field, checksumFormat, sum);
  std::memcpy(block.data() + kTarChecksumOffset, field, std::strlen(field));
  return block;
}

std::string Padded(const std::string& data) {
  return data + std::string(static_cast<size_t>(TarPaddedSize(static_cast<int64_t>(data.size())) - data.size()), '\0');
}

std::vector<std::string> Walk(const std::string& archive, const std::string& path) {
  TestKit::WriteFile(path, archive);
  TFileStream32 stream(path, fmOpenRead);
  TTarWalker walker;
  std::vector<std::string> names;
  int64_t position = 0;
  TTarEntry entry;
  while (walker.Next(stream, position, stream.Size(), entry) == TTarWalker::TStep::Entry)
    names.push_back(entry.RawName + ":" + std::string(1, entry.TypeFlag) + ":" + std::to_string(entry.Size));
  return names;
}

TEST(TarLayout, ChecksumFieldFormsAndAllZeroBlock) {
  for (const char* format : {"%06o", "%07o", " %6o", "%06o "}) {
    const std::string block = Header("a", '0', 0, format);
    EXPECT_TRUE(TarHeaderChecksumOk(reinterpret_cast<const uint8_t*>(block.data()))) << format;
  }
  const std::string zero(kTarBlockSize, '\0');
  EXPECT_FALSE(TarHeaderChecksumOk(reinterpret_cast<const uint8_t*>(zero.data())));
}

TEST(TarLayout, NumericFields) {
  const uint8_t octal[12] = {' ', '0', '0', '0', '0', '6', '4', '4', ' ', 0, '7', '7'};
  EXPECT_EQ(TarNumericField(octal, 12), 0644);
  uint8_t big[12] = {0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // base-256: 2^32
  EXPECT_EQ(TarNumericField(big, 12), int64_t{1} << 32);
  const uint8_t eleven[12] = {'7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', 0};
  EXPECT_EQ(TarNumericField(eleven, 12), 077777777777);  // above 2^31: no negative size
}

TEST(TarLayout, WalkTakesLongNamesSkipsNothingElseAndStops) {
  TestKit::TempDir dir;
  const std::string longName = std::string(101, 'x');
  std::string tar = Header("././@LongLink", 'L', longName.size() + 1) + Padded(longName + '\0');
  tar += Header(longName.substr(0, 100), '0', 3) + Padded("abc");
  // A long name whose next header does not match keeps that header's name.
  tar += Header("././@LongLink", 'L', longName.size() + 1) + Padded(std::string(101, 'y') + '\0');
  tar += Header("own", '0', 0);
  tar += Header("link", '2', 0);
  tar += Header("dir/", '5', 0);
  tar += std::string(1024, '\0');
  EXPECT_EQ(Walk(tar, dir.file("a.tar")),
            (std::vector<std::string>{longName + ":0:3", "own:0:0", "link:2:0", "dir/:5:0"}));
}

TEST(TarLayout, SizesBeyondTheFileEndTheWalk) {
  TestKit::TempDir dir;
  std::string tar = Header("a", '0', 2) + Padded("hi");
  tar += Header("huge", '0', 077777777777);
  tar += Header("after", '0', 0);
  EXPECT_EQ(Walk(tar, dir.file("h.tar")), std::vector<std::string>{"a:0:2"});
}

}  // namespace
