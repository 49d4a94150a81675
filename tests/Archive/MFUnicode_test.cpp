/*
 * Checks that names and comments arriving as raw bytes become readable text, whether they hold
 * UTF-8 or legacy Korean bytes, and that local names and date labels are read as UTF-8.
 */
#include "Exe/Archive/MFUnicode.h"

#include "Exe/Archive/MFFileList.h"
#include "ShellInfoFake.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const QString kHangul = QString::fromUtf8("한글.txt");
// Not valid UTF-8: 0xC7 must be followed by a byte from 0x80 to 0xBF, and 0xD1 is not one, so a
// decoder can tell these bytes from kHangulUtf8.
const QByteArray kHangulCp949("\xC7\xD1\xB1\xDB.txt");
const QByteArray kHangulUtf8("\xED\x95\x9C\xEA\xB8\x80.txt");

TEST(UnicodeTest, AnsiToWideReadsUtf8AndLegacyKoreanBytes) {
  EXPECT_EQ(AnsiToWide(kHangulUtf8), kHangul);
  EXPECT_EQ(AnsiToWide(kHangulCp949), kHangul);
  EXPECT_EQ(AnsiToWide(QByteArray("plain\\name.zip")), "plain\\name.zip");
  EXPECT_EQ(AnsiToWide(QByteArray()), QString());
  // The engine hands over std::string; the view takes it as it is.
  EXPECT_EQ(AnsiToWide(std::string(kHangulCp949.constData())), kHangul);
}

TEST(UnicodeTest, LocalNamesAndDateLabelsAreUtf8) {
  EXPECT_EQ(FileNameToWide(kHangulUtf8), kHangul);
  EXPECT_EQ(DateTextToWide(QByteArray("2024-01-05")), "2024-01-05");
  EXPECT_EQ(DateTimeTextToWide(QByteArray("2024-01-05 \xEC\x98\xA4\xED\x9B\x84 3:07")),
            QString::fromUtf8("2024-01-05 오후 3:07"));
}

TEST(UnicodeTest, EntryCommentInLegacyBytesShowsAsOneLine) {
  FakeShellInfo shell;
  TFileList list;
  auto item = std::make_unique<TFileItem>();
  item->Name = "a.txt";
  item->SetComment(QByteArray("\xC7\xD1\r\n\xB1\xDB"));  // 한, line break, 글
  list.Add(std::move(item));
  list.FillDisplayStrings(0);
  // Carriage return and line feed each turn into a space, hence two spaces here.
  EXPECT_EQ(list.Items(0)->Strings->CommentText, QString::fromUtf8("한  글"));
}

}  // namespace
