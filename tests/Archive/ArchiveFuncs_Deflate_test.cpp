/*
 * Exercises the conversion of DOS timestamps in both directions and the password handling of
 * ZipCrypto entries, from the one-byte header check up to the prompt loop. Real encryption headers
 * come from archives that zip and 7-Zip make at run time: MakeEntry runs the tool, FirstEntryOf
 * cuts out the first entry's header and check values, and RefusedBy searches for a password which
 * that header refuses. The password list outlives a single test, so the fixture clears it before
 * and after each one.
 */
#include "Exe/Archive/ArchiveFuncs_Deflate.h"

#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "tests/TestKit/TestKit.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Packs the year since 1980 into the top 7 bits, then month, day, hour, minute and half the
// seconds. For 2024-01-05 15:07:30 the date half is 0x5825 and the time half 0x78EF. Nothing is
// range-checked, so the tests can build impossible dates with it; month 13 still fits its 4 bits.
constexpr uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t(year - 1980) << 25) | (uint32_t(month) << 21) | (uint32_t(day) << 16) | (uint32_t(hour) << 11) |
         (uint32_t(minute) << 5) | uint32_t(second / 2);
}

TEST(DosTimeTest, ValidZeroAndInvalidValues) {
  EXPECT_EQ(DosTimeToDateTime(Dos(2024, 1, 5, 15, 7, 30)),
            ComposeDateTime(QDate(2024, 1, 5), QTime(15, 7, 30)));
  EXPECT_EQ(DosTimeToDateTime(0), ComposeDateTime(QDate(1980, 1, 1), QTime(0, 1)));
  // Each value breaks one field: month 13, month 0, day 0, February 30, hour 24, minute 60 and
  // second 62.
  const uint32_t invalid[] = {Dos(2000, 13, 1, 0, 0, 0), Dos(2000, 0, 1, 0, 0, 0), Dos(2000, 1, 0, 0, 0, 0),
                              Dos(2000, 2, 30, 0, 0, 0), Dos(2000, 1, 1, 24, 0, 0), Dos(2000, 1, 1, 0, 60, 0),
                              Dos(2000, 1, 1, 0, 0, 62)};
  // Counted in days from 1899-12-30, 29221 is 1980-01-01 and 0.000694 of a day is one minute.
  // Invalid values thus end at the same moment as zero does.
  for (const uint32_t packed : invalid) EXPECT_NEAR(DosTimeToDateTime(packed), 29221.000694, 1e-6) << packed;
}

// The DOS form is local time: the same moment packs differently by zone.
TEST(DosTimeTest, FileTimeIsPackedInLocalTime) {
  const std::time_t moment = 1718454896;  // 2024-06-15 12:34:56 UTC
  const char* old = std::getenv("TZ");
  // setenv may invalidate the pointer from getenv, so the text is copied first. Afterwards old
  // serves only to tell an unset variable from a set one.
  const std::string saved = old ? old : "";
  const struct {
    const char* zone;
    uint32_t expected;
  } cases[] = {{"UTC", Dos(2024, 6, 15, 12, 34, 56)}, {"Asia/Seoul", Dos(2024, 6, 15, 21, 34, 56)}};
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    // The C library picks up the changed TZ here; Seoul is nine hours ahead, so 12:34:56 becomes
    // 21:34:56.
    tzset();
    EXPECT_EQ(FileTimeToDosTime(moment), c.expected) << c.zone;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The first entry of a ZIP made by a peer: its 12 encryption-header bytes and
// what its password is checked against.
struct PeerEntry {
  std::array<uint8_t, ZipCryptHeaderSize> header{};
  TEntryCheck check;
};

// The bytes pass through uint8_t because char may be signed, and a byte of 0x80 or more would
// otherwise spread its sign into the upper bits.
uint16_t U16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

// A wrong password built on base that this entry's one-byte check refuses:
// about one wrong password in 256 passes the check by chance, and the peers
// pick the header's random bytes anew for every archive.
QByteArray RefusedBy(const PeerEntry& entry, const QByteArray& base) {
  for (int n = 0;; ++n) {
    // The base is tried as it stands, then with 1, 2 and so on appended, so callers can rely only
    // on the beginning of the result.
    const QByteArray candidate = n == 0 ? base : base + QByteArray::number(n);
    TZipCryptKeys keys{};
    if (!ZipCryptCheckHeader(keys, entry.header.data(), entry.check, candidate)) return candidate;
  }
}

PeerEntry FirstEntryOf(const std::string& zip) {
  PeerEntry entry;
  entry.check.Flags = U16(zip, 6);
  entry.check.DosTime = U16(zip, 10);
  entry.check.Crc = U32(zip, 14);
  // Name and extra field vary in length; the encryption header follows them directly. This holds
  // only for an archive that starts with an encrypted entry.
  const size_t data = 30 + U16(zip, 26) + U16(zip, 28);
  std::copy_n(zip.begin() + std::ptrdiff_t(data), ZipCryptHeaderSize, entry.header.begin());
  return entry;
}

class PasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNotifications();
    PasswordList().Clear();
  }
  void TearDown() override {
    ResetNotifications();
    PasswordList().Clear();
  }
  // A peer archive with one encrypted entry; the CRC of a file of 12 "x"
  // and the DOS time of a made-up date never share their high byte.
  PeerEntry MakeEntry(const std::vector<std::string>& tool, const std::string& password) {
    TestKit::WriteFile(dir.file("h.txt"), "hello hello hello\n");
    std::vector<std::string> argv = tool;
    for (std::string& a : argv) {
      // Replaces the placeholder inside an argument too, since 7-Zip wants the password joined to
      // its switch: "-pPASSWORD" becomes "-psecret".
      if (const size_t at = a.find("PASSWORD"); at != std::string::npos) a.replace(at, 8, password);
    }
    const TestKit::ToolResult result = TestKit::RunTool(argv, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return FirstEntryOf(TestKit::ReadFile(dir.file("t.zip")));
  }
  TestKit::TempDir dir;
};

TEST_F(PasswordTest, CheckByteFollowsFlagBitThree) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  // Info-ZIP sets bit 3 and checks against the time; 7-Zip leaves it clear
  // and checks against the CRC.
  const PeerEntry infoZip = MakeEntry({"zip", "-q", "-P", "PASSWORD", "t.zip", "h.txt"}, "secret");
  ASSERT_TRUE(infoZip.check.Flags & 0x08);
  TZipCryptKeys keys{};
  EXPECT_TRUE(ZipCryptCheckHeader(keys, infoZip.header.data(), infoZip.check, "secret"));
  // With bit 3 cleared, the same header is checked against the CRC's high byte, which the correct
  // password does not match.
  TEntryCheck withoutFlags = infoZip.check;
  withoutFlags.Flags = 0;
  // If the two high bytes happen to be equal, both checks accept the same password and the refusal
  // cannot be expected.
  if (uint8_t(infoZip.check.DosTime >> 8) != uint8_t(infoZip.check.Crc >> 24)) {
    EXPECT_FALSE(ZipCryptCheckHeader(keys, infoZip.header.data(), withoutFlags, "secret"));
  }
  EXPECT_FALSE(ZipCryptCheckHeader(keys, infoZip.header.data(), infoZip.check, RefusedBy(infoZip, "Secret")));

  // 7zz would add to the existing archive, and the first entry could still be the one from zip.
  std::remove(dir.file("t.zip").c_str());
  const PeerEntry sevenZip = MakeEntry({"7zz", "a", "-bd", "-tzip", "-mem=ZipCrypto", "-pPASSWORD", "t.zip", "h.txt"}, "secret");
  EXPECT_FALSE(sevenZip.check.Flags & 0x08);
  EXPECT_TRUE(ZipCryptCheckHeader(keys, sevenZip.header.data(), sevenZip.check, "secret"));
}

TEST_F(PasswordTest, EmptyPasswordFailsAndLeavesTheKeys) {
  const std::array<uint8_t, ZipCryptHeaderSize> header{};
  // Nonzero start values show whether the refusal comes before the keys are touched.
  TZipCryptKeys keys{1, 2, 3};
  EXPECT_FALSE(ZipCryptCheckHeader(keys, header.data(), TEntryCheck{}, ""));
  EXPECT_EQ(keys.Key0, 1u);
  EXPECT_EQ(keys.Key2, 3u);
}

TEST_F(PasswordTest, ListIsSortedAndIgnoresCase) {
  EXPECT_TRUE(PasswordList().Add("beta"));
  EXPECT_TRUE(PasswordList().Add("Alpha"));
  // A duplicate is refused and the first spelling stays, so "Alpha" remains as it was typed.
  EXPECT_FALSE(PasswordList().Add("ALPHA"));
  EXPECT_FALSE(PasswordList().Add("Beta"));
  EXPECT_EQ(PasswordList().Items(), (QList<QByteArray>{"Alpha", "beta"}));
}

TEST_F(PasswordTest, RememberedPasswordsFirstThenOnePromptForTheRightOne) {
  MOFRA_REQUIRE_TOOL("zip");
  const PeerEntry entry = MakeEntry({"zip", "-q", "-P", "PASSWORD", "t.zip", "h.txt"}, "third");
  // The wrong passwords must fail this header's check; one that passed by chance would be returned
  // in place of "third".
  const QByteArray first = RefusedBy(entry, "first");
  PasswordList().Add(first);
  PasswordList().Add(RefusedBy(entry, "second"));
  PasswordList().Add("third");
  int prompts = 0;
  PasswordQueryProc = [&](const QString&, const QString&, QByteArray&, QChar, bool) -> uint8_t {
    ++prompts;
    // Answering with cancel makes an unexpected prompt end the request instead of repeating it.
    return pqCancel;
  };
  TZipCryptKeys keys{};
  QByteArray password;
  EXPECT_EQ(RequestHeaderPassword(keys, entry.header.data(), entry.check, password), gpOK);
  EXPECT_EQ(password, "third");
  EXPECT_EQ(prompts, 0);

  // Wrong remembered ones, then the prompt: a wrong typed password asks again,
  // the right one is remembered; its other spelling is not added twice.
  PasswordList().Clear();
  PasswordList().Add(first);
  const QByteArray notThird = RefusedBy(entry, "THIRD-not");
  PasswordList().Add(notThird);
  QList<QByteArray> typed = {RefusedBy(entry, "wrong"), "third"};
  QStringList captions;
  PasswordQueryProc = [&](const QString& caption, const QString&, QByteArray& p, QChar mask, bool showSkip) -> uint8_t {
    captions << caption;
    EXPECT_EQ(mask, QChar(7));
    EXPECT_FALSE(showSkip);
    p = typed.takeFirst();
    return pqOK;
  };
  // The earlier result is cleared so that "third" can only come from the second request.
  password.clear();
  EXPECT_EQ(RequestHeaderPassword(keys, entry.header.data(), entry.check, password), gpOK);
  EXPECT_EQ(password, "third");
  EXPECT_EQ(captions, (QStringList{"패스워드", "패스워드"}));
  // The list sorts without regard to case, so "third" comes before the longer "THIRD-not". The
  // mistyped password is not in it.
  EXPECT_EQ(PasswordList().Items(), (QList<QByteArray>{first, "third", notThird}));

  PasswordQueryProc = [](const QString&, const QString&, QByteArray&, QChar, bool) -> uint8_t { return pqSkip; };
  // "third" is remembered by now and would open the entry without a prompt, so the list has to be
  // emptied first.
  PasswordList().Clear();
  EXPECT_EQ(RequestHeaderPassword(keys, entry.header.data(), entry.check, password), gpSkipped);
  // With no callback set there is nobody to ask, and the request counts as cancelled.
  PasswordQueryProc = nullptr;
  EXPECT_EQ(RequestHeaderPassword(keys, entry.header.data(), entry.check, password), gpCancelled);
}

TEST_F(PasswordTest, StreamVersionRestoresThePositionAndNeedsTwelveBytes) {
  MOFRA_REQUIRE_TOOL("zip");
  // The comma operator runs MakeEntry only for the t.zip it leaves behind; the string read from
  // that file is the value kept.
  const std::string zip = (MakeEntry({"zip", "-q", "-P", "PASSWORD", "t.zip", "h.txt"}, "pw"),
                           TestKit::ReadFile(dir.file("t.zip")));
  const PeerEntry entry = FirstEntryOf(zip);
  PasswordList().Add("pw");
  QByteArray bytes = QByteArray::fromStdString(zip);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  const qint64 at = 30 + U16(zip, 26) + U16(zip, 28);
  buffer.seek(at);
  TZipCryptKeys keys{};
  QByteArray password;
  EXPECT_EQ(GetEntryPassword(buffer, keys, entry.check, password), gpOK);
  // The 12 header bytes are read for the check and then given back, so the caller still finds them
  // in front of the data.
  EXPECT_EQ(buffer.pos(), at);
  // Only 5 bytes remain, fewer than the 12 of a header, so the call gives up although the right
  // password is remembered.
  buffer.seek(bytes.size() - 5);
  EXPECT_EQ(GetEntryPassword(buffer, keys, entry.check, password), gpCancelled);
}

}  // namespace
