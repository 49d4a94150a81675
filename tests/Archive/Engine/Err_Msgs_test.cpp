/*
 * Pins the table from message numbers to user texts: exact wording, texts shared by several
 * numbers, and the empty result for a number that has none. Expected texts are literal copies
 * compared character by character, so rewording or respelling a message means changing it here as
 * well. MessageText is the lookup under test; LoadStr is checked beside it for some numbers and
 * supplies the filter text of the last test. The tests share only a row type and no state, so
 * their order does not matter.
 */
#include "Exe/Archive/Engine/Err_Msgs.h"

#include <gtest/gtest.h>

namespace {

struct MessageCase {
  int32_t number;
  const char* text;
};

// Every number an engine component reports, with the text the user reads in
// the error window and in the boxes its exceptions raise.
TEST(EngineMessages, ReportedNumbersShowTheirTexts) {
  const MessageCase cases[] = {
      {25114, "파일의 헤더가 손상되었습니다."},
      {25115, "잘못된 오프셋이 발견되었습니다."},
      {25116, "손상된 블럭이 발견되었습니다."},
      {25134, "비트수가 올바르지 않습니다."},
      {25135, "Broken multi-volume chain"},
      {25136, "파일에 쓰는중 오류가 발생했습니다."},
      {25137, "Unsupported file attrib for overwrite"},
      {25142, "파일을 닫는 중 오류가 발생했습니다."},
      {25144, "Incomplete code set"},
      {25146, "Corrupt input"},
      {25150, "디렉토리를 만드는 중 오류가 발생했습니다. 대상 경로가 꽉 찾거나 쓰기금지가 되어있는지 확인하십시오."},
      {25151, "손상된 파일입니다."},
      {25152, "File contains invalid decode tree"},
      {25154, "Error writing spanned-disk label"},
      {25156, "Not enough disk space"},
      {25157, "디렉토리를 생성할 수 없습니다."},
      {25158, "디렉토리리가 없습니다."},
      {25160, "디스크가 꽉 찾습니다."},
      {25170, "드라이브에 접근할수 없습니다."},
      {25173, "끝부분을 찾을 수 없습니다."},
      {25177, "Unexpected end of line"},
      {25178, "EOL not found"},
      {25180, "파일 삭제 중 오류가 발생했습니다."},
      {25191, "같은 파일명 입니다."},
      {25192, "파일을 찾을 수 없습니다."},
      {25235, "파일을 열 수 없습니다."},
      {25236, "파일을 읽는 중 오류가 발생했습니다."},
      {25241, "Line found before 'BEGIN'"},
      {25244, "Invalid or unsupported archive type for this operation"},
      {25245, "파일명을 알 수 없습니다."},
      {25251, "최대 볼륨은 999까지입니다."},
      {25253, "메모리가 부족합니다."},
      {25265, "Multi-Part GZIP files not supported"},
      {25272, "Nothing to do"},
      {25274, "Access permissions"},
      {25277, "Required event not assigned"},
      {25278, "Required property not assigned"},
      {25290, "패스워드가 설정되어 있습니다."},
      {25305, "내부오류가 발생하였습니다."},
      {25326, "지원되지 않는 압축 형식입니다."},
      {25327, "Unsupported password encryption"},
      {25328, "알 수 없는 파일 형식입니다."},
      {25402, "버전 에러"},
      {25443, "사용자가 취소했습니다."},
      {26517, "패스워드가 일치하지 않습니다."},
      {26522, "패스워드가 일치하지 않습니다."},
      {26859, "실행할 수 없습니다."},
      {26001, "ALL Archives |*.ace;*.arc;*.arj;*.bh;*.cab;*.enc;*.exe;*.gz;*.ha;*.jar;*.lha;*.lzh;*.mbf;*.mim;*.pak;"
              "*.pk3;*.pk_;*.rar;*.tar;*.tgz;*.uue;*.xxe;*.z;*.zip;*.zoo"},
  };
  // A mismatch does not stop the loop, and the streamed number names the row, so one run lists
  // every wrong text.
  for (const auto& c : cases) EXPECT_EQ(MessageText(c.number), c.text) << c.number;
}

// Sends each number through both lookups, so they cannot drift apart on these rows. 25101, 25275
// and 26899 are checked only here; the other rows repeat the table above.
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
  // Two empty results would also be equal, so the text itself is pinned too.
  EXPECT_EQ(MessageText(26517), "패스워드가 일치하지 않습니다.");
  EXPECT_EQ(MessageText(25238), MessageText(25239));
  // 25305 has its text fixed in the first test, so this equality fixes that of 25254.
  EXPECT_EQ(MessageText(25254), MessageText(25305));
}

TEST(EngineMessages, UnknownNumbersGiveEmptyText) {
  // Picks zero, a negative, and numbers right beside used ones: 25100 precedes 25101, 25276 sits
  // between 25275 and 25277, and 26900 follows 26899.
  for (int32_t number : {0, -1, 25100, 25105, 25276, 26900, 99999})
    EXPECT_TRUE(MessageText(number).empty()) << number;
}

TEST(EngineMessages, AllArchivesFilterListsTheExtensions) {
  const std::string filter = LoadStr(E_ALL_ARCHIVES_FILTER);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(filter.rfind("ALL Archives |*.ace;", 0), 0u);
  EXPECT_NE(filter.find(";*.zip;*.zoo"), std::string::npos);
}

}  // namespace
