#include "Exe/Archive/Engine/Err_Msgs.h"

#include <gtest/gtest.h>

namespace {

struct MessageCase {
  int32_t number;
  const char* text;
};

TEST(EngineMessages, NumbersShowTheirTexts) {
  const MessageCase cases[] = {
      {25328, "알 수 없는 파일 형식입니다."},
      {25327, "Unsupported password encryption"},
      {25146, "Corrupt input"},
      {25272, "Nothing to do"},
      {25278, "Required property not assigned"},
      {25277, "Required event not assigned"},
      {25101, "64비트 헤더"},
      {25160, "디스크가 꽉 찾습니다."},
      {25443, "사용자가 취소했습니다."},
      {25275, "Registry permissions denied"},
      {26899, "디렉토리가 없습니다. 새로 만드시겠습니까?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageText(c.number), c.text) << c.number;
    EXPECT_EQ(LoadStr(c.number), c.text) << c.number;
  }
}

TEST(EngineMessages, SharedTextsAreEqual) {
  EXPECT_EQ(MessageText(26517), MessageText(26522));
  EXPECT_EQ(MessageText(26517), "패스워드가 일치하지 않습니다.");
  EXPECT_EQ(MessageText(25238), MessageText(25239));
  EXPECT_EQ(MessageText(25254), MessageText(25305));
}

TEST(EngineMessages, UnknownNumbersGiveEmptyText) {
  for (int32_t number : {0, -1, 25100, 25105, 25276, 26900, 99999})
    EXPECT_TRUE(MessageText(number).empty()) << number;
}

TEST(EngineMessages, AllArchivesFilterListsTheExtensions) {
  const std::string filter = LoadStr(E_ALL_ARCHIVES_FILTER);
  EXPECT_EQ(filter.rfind("ALL Archives |*.ace;", 0), 0u);
  EXPECT_NE(filter.find(";*.zip;*.zoo"), std::string::npos);
}

}  // namespace
