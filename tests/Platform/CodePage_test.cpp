/*
 * Pins down the conversions between the Korean code page CP949 and UTF-8, UTF-16 and UTF-32, and
 * the choice of encoding for stored names and passwords. The plain conversions replace what they
 * cannot map and report it through an optional flag, while the byte-keeping and stored-name
 * functions must give back the same name. Expected CP949 text is spelt out in bytes, so a mistake
 * made alike in both directions still shows. Korean literals are compared as UTF-8, so the source
 * has to be saved and compiled that way. The closing tests run through whole ranges of byte
 * sequences to check that damage never spreads to the text after it.
 */
#include "Platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Platform;

namespace {

const std::string kHangulUtf8 = "한글.txt";
// C7 D1 is 한 and B1 DB is 글, two bytes for each syllable.
const std::string kHangulCp949 = "\xC7\xD1\xB1\xDB.txt";
// Syllables outside the older KS X 1001 set, present only in the extended
// part of the code page.
const std::string kExtendedUtf8 = "똠방각하 햏";
// The first and last syllables, 8C 63 and C1 64, have second bytes that are ASCII letters. A
// decoder that took every byte below 80 for a character of its own would break them.
const std::string kExtendedCp949 = "\x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF\x20\xC1\x64";
const std::string kReplacementUtf8 = "\xEF\xBF\xBD";

TEST(CodePage, RoundTripsKoreanThroughUtf8) {
  for (const auto& [utf8, cp949] : {std::pair{kHangulUtf8, kHangulCp949}, std::pair{kExtendedUtf8, kExtendedCp949},
                                    std::pair{std::string("plain ascii"), std::string("plain ascii")},
                                    std::pair{std::string(), std::string()}}) {
    // Both flags start out false, so finding them true proves that the calls set them, even for
    // the empty string.
    bool encodedWhole = false, decodedWhole = false;
    EXPECT_EQ(Utf8ToLegacy(utf8, &encodedWhole), cp949) << utf8;
    EXPECT_TRUE(encodedWhole) << utf8;
    EXPECT_EQ(LegacyToUtf8(cp949, &decodedWhole), utf8) << utf8;
    EXPECT_TRUE(decodedWhole) << utf8;
  }
}

TEST(CodePage, RoundTripsKoreanThroughUtf16) {
  const std::u16string text = u"똠방각하 한글";
  bool whole = false;
  const std::string legacy = Utf16ToLegacy(text, &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(LegacyToUtf16(legacy, &whole), text);
  EXPECT_TRUE(whole);
}

TEST(CodePage, RoundTripsLongText) {
  // Longer than any internal buffer, so conversion has to resume.
  std::string utf8;
  // Each round adds 13 bytes of UTF-8, or 9 in the code page, so the text reaches 39000 and 27000
  // bytes. Multibyte characters then fall across buffer ends.
  for (int i = 0; i < 3000; ++i) utf8 += "똠방각하 ";
  bool whole = false;
  const std::string legacy = Utf8ToLegacy(utf8, &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(LegacyToUtf8(legacy), utf8);
}

struct InvalidLegacyCase {
  const char* what;
  std::string bytes;
  std::string expected;
};

TEST(CodePage, InvalidLegacyBytesBecomeReplacementCharacters) {
  // Literals are split after a hex escape because the escape would otherwise take in following
  // characters such as 1 or a as further digits. In the last case only 80 is replaced; dropping B1
  // along with it would lose 글.
  const std::vector<InvalidLegacyCase> cases = {
      {"lone lead byte at the end", "ab\xC7", "ab" + kReplacementUtf8},
      {"lead byte followed by ASCII that is no trail byte", "\xC7" "1x", kReplacementUtf8 + "1x"},
      {"byte that never starts a character", "\xFF" "a", kReplacementUtf8 + "a"},
      {"bad byte between good characters", "\xC7\xD1\x80\xB1\xDB", "한" + kReplacementUtf8 + "글"},
  };
  for (const auto& c : cases) {
    // Starts true, so the check below proves that the call cleared it.
    bool whole = true;
    EXPECT_EQ(LegacyToUtf8(c.bytes, &whole), c.expected) << c.what;
    EXPECT_FALSE(whole) << c.what;
  }
}

TEST(CodePage, UnrepresentableCharactersBecomeQuestionMarks) {
  // A valid character that does not fit costs one question mark however many bytes it has, while
  // broken UTF-8 costs one for each stray byte: the four bytes of the emoji give one, the two
  // bytes of the cut sequence give two.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"₩100", "?100"},                       // U+20A9, not in the code page
      {"a😀b", "a?b"},                         // outside the BMP: one '?' for the whole character
      {"한₩글", "\xC7\xD1?\xB1\xDB"},
      {"bad\xFF" "byte", "bad?byte"},          // invalid UTF-8 counts as unrepresentable
      {"cut\xED\x95", "cut?" "?"},             // a sequence cut short at the end
  };
  for (const auto& [utf8, expected] : cases) {
    bool whole = true;
    EXPECT_EQ(Utf8ToLegacy(utf8, &whole), expected) << utf8;
    EXPECT_FALSE(whole) << utf8;
  }
}

TEST(CodePage, LosslessFlagIsOptional) {
  EXPECT_EQ(Utf8ToLegacy("₩"), "?");
  EXPECT_EQ(LegacyToUtf8("\xFF"), kReplacementUtf8);
}

// An unknown code page name is not an error for the caller. Decoding marks each non-ASCII byte, so
// C7 D1 gives two replacements; encoding marks each character, so 한 gives one question mark.
TEST(CodePage, UnknownCodePageKeepsAsciiAndMarksTheRest) {
  bool whole = true;
  EXPECT_EQ(LegacyToUtf8("a\xC7\xD1", &whole, "NO-SUCH-CODEPAGE"), "a" + kReplacementUtf8 + kReplacementUtf8);
  EXPECT_FALSE(whole);
  whole = true;
  EXPECT_EQ(Utf8ToLegacy("a한", &whole, "NO-SUCH-CODEPAGE"), "a?");
  EXPECT_FALSE(whole);
}

TEST(CodePage, Utf8Validity) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"ascii", true},
      {"한글", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC7\xD1", false},          // CP949 "한"
      {"\xE1\x80", false},          // cut short
      {"\x80", false},              // stray continuation byte
  };
  // The bytes are printed in escaped form because several of them are not valid text.
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(IsValidUtf8(bytes), valid) << testing::PrintToString(bytes);
  EXPECT_FALSE(HasNonAscii("plain"));
  // This only looks for a byte of 80 or above; the text need not be valid UTF-8.
  EXPECT_TRUE(HasNonAscii("a\x80"));
}

TEST(CodePage, Utf8AndUtf16) {
  bool whole = false;
  EXPECT_EQ(Utf8ToUtf16("a한😀", &whole), u"a한😀");
  EXPECT_TRUE(whole);
  EXPECT_EQ(Utf16ToUtf8(u"a한😀", &whole), "a한😀");
  EXPECT_TRUE(whole);

  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b", &whole), u"a\uFFFDb");
  EXPECT_FALSE(whole);
  // Built unit by unit, as a universal character name may not denote a surrogate. Each lone half
  // is replaced separately, by U+FFFD in UTF-8 and by a question mark in the code page.
  const std::u16string loneSurrogates = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
  EXPECT_EQ(Utf16ToUtf8(loneSurrogates, &whole), "a" + kReplacementUtf8 + "b" + kReplacementUtf8);
  EXPECT_FALSE(whole);
  EXPECT_EQ(Utf16ToLegacy(loneSurrogates, &whole), "a?b?");
  EXPECT_FALSE(whole);
}

// Names that are no UTF-8 keep their bytes through text: each stray byte is
// a character of its own, and names that differ in such bytes stay apart.
TEST(CodePage, BytesTravelThroughUtf16AndComeBackWhole) {
  // A byte outside any valid sequence becomes the unit DC00 plus its value, so E9 turns into DCE9
  // and back. Real text never holds such a lone low surrogate, which keeps the mapping reversible.
  // Overlong forms and encoded surrogates count as invalid and travel byte by byte.
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"", u""},
      {"a.txt", u"a.txt"},
      {"한\\😀", u"한\\😀"},
      {"caf\xE9.txt", u"caf\xDCE9.txt"},
      {"caf\xE8.txt", u"caf\xDCE8.txt"},
      {"\xE9t\xE9/na\xEFve", u"\xDCE9t\xDCE9/na\xDCEFve"},
      {"\xED\x9C", u"\xDCED\xDC9C"},                 // a sequence cut short
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                 // an overlong "/"
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},      // a surrogate in UTF-8
      {"😀\xFF한", u"😀\xDCFF한"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(BytesToUtf16(bytes), text);
    EXPECT_EQ(Utf16ToBytes(text), bytes);
  }
  // A lone surrogate that stands for no byte is no name's: a replacement.
  EXPECT_EQ(Utf16ToBytes(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC41)}),
            "a" + kReplacementUtf8 + "b" + kReplacementUtf8);
}

struct StoredNameCase {
  const char* what;
  std::string raw;
  // The first flag says that the name is marked as UTF-8, the second that it comes from a Unix
  // host, as the case labels show.
  StoredNameOrigin origin;
  std::string expected;
};

TEST(CodePage, StoredNameDecisionTable) {
  const std::string utf8Name = "한글.txt";
  // The mark decides first. Without it, a Unix host's name is taken as UTF-8 if it is valid;
  // otherwise the legacy code page is tried, and bytes it cannot read are kept. C4 A1 shows why
  // the host matters: it is valid UTF-8 for U+0121, yet without the Unix flag it reads as 치.
  const std::vector<StoredNameCase> cases = {
      {"marked UTF-8", utf8Name, {true, false}, utf8Name},
      {"marked UTF-8 wins over the host rule", utf8Name, {true, true}, utf8Name},
      // C7 starts no valid sequence here, D1 B1 happens to be U+0471, DB is cut off.
      {"marked but not UTF-8: bytes outside valid sequences are replaced", kHangulCp949, {true, false},
       kReplacementUtf8 + "\xD1\xB1" + kReplacementUtf8 + ".txt"},
      {"unmarked legacy bytes", kHangulCp949, {false, false}, utf8Name},
      {"unmarked, Unix host, legacy bytes", kHangulCp949, {false, true}, utf8Name},
      {"unmarked, Unix host, valid UTF-8", utf8Name, {false, true}, utf8Name},
      {"unmarked, Windows host, legacy bytes that happen to be UTF-8 are read as legacy",
       "\xC4\xA1.txt", {false, false}, "치.txt"},
      {"unmarked, bytes the legacy code page cannot read are kept", utf8Name, {false, false},
       utf8Name},
      {"ASCII is the same every way", "readme.txt", {false, false}, "readme.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeStoredText(c.raw, c.origin), c.expected) << c.what;
}

TEST(CodePage, EncodeStoredTextPrefersTheLegacyCodePage) {
  struct Case {
    std::string utf8;
    std::string bytes;
    bool utf8Flag;
  };
  // The choice covers the whole name: 한글 alone would fit the code page, but one emoji after it
  // puts everything into UTF-8 and sets the flag.
  const std::vector<Case> cases = {
      {"readme.txt", "readme.txt", false},
      {kHangulUtf8, kHangulCp949, false},
      {kExtendedUtf8, kExtendedCp949, false},
      {"₩100.txt", "₩100.txt", true},  // the code page cannot hold it
      {"한글😀", "한글😀", true},
  };
  for (const auto& c : cases) {
    const EncodedStoredText encoded = EncodeStoredText(c.utf8);
    EXPECT_EQ(encoded.bytes, c.bytes) << c.utf8;
    EXPECT_EQ(encoded.utf8, c.utf8Flag) << c.utf8;
    // Whatever was chosen reads back as the same name.
    EXPECT_EQ(DecodeStoredText(encoded.bytes, {encoded.utf8, false}), c.utf8) << c.utf8;
  }
}

// A question mark in place of a character would make different passwords give the same key bytes,
// so a password that does not fit the code page falls back to its UTF-8 bytes as a whole.
TEST(CodePage, PasswordBytesUseTheLegacyCodePage) {
  EXPECT_EQ(PasswordBytes("secret"), "secret");
  EXPECT_EQ(PasswordBytes("한글"), "\xC7\xD1\xB1\xDB");
  EXPECT_EQ(PasswordBytes("a₩"), "a₩");  // not in the code page: keyed whole, never as "a?"
}

TEST(CodePage, ConvertsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One counter for each thread, sized before the threads start, so they write to separate
  // elements without a lock. The counters are read only after every thread has been joined.
  std::vector<int> failures(8, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 500; ++i) {
        if (Utf8ToLegacy(kExtendedUtf8) != kExtendedCp949) ++failures[t];
        if (LegacyToUtf8(kExtendedCp949) != kExtendedUtf8) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace

// Every one- and two-byte sequence a damaged or foreign name can hold, at the
// end of a name and before more text: the conversion stays inside the input,
// gives valid UTF-8 and keeps the text that follows.
TEST(CodePage, EveryLegacyByteSequenceDecodesAndKeepsWhatFollows) {
  std::vector<std::string> sequences;
  for (int lead = 0; lead <= 0xFF; ++lead) {
    sequences.push_back(std::string(1, static_cast<char>(lead)));
    // Only bytes 81 to FE can lead a pair here. That makes 256 single bytes and 126 times 256
    // pairs, 32512 sequences in all.
    if (lead < 0x81 || lead > 0xFE) continue;
    for (int trail = 0; trail <= 0xFF; ++trail)
      sequences.push_back({static_cast<char>(lead), static_cast<char>(trail)});
  }
  int failures = 0;
  for (const std::string& sequence : sequences) {
    const std::string atEnd = LegacyToUtf8("a" + sequence);
    const std::string inMiddle = LegacyToUtf8("a" + sequence + ".txt");
    // The size test comes before compare because size() minus 4 would wrap around on a shorter
    // result.
    const bool good = IsValidUtf8(atEnd) && IsValidUtf8(inMiddle) && atEnd.front() == 'a' &&
                      inMiddle.size() >= 5 && inMiddle.compare(inMiddle.size() - 4, 4, ".txt") == 0;
    // Every failure is counted but only the first four are printed, so a broad breakage does not
    // flood the log.
    if (!good && ++failures < 5) ADD_FAILURE() << "sequence " << testing::PrintToString(sequence);
  }
  EXPECT_EQ(failures, 0);
}

TEST(CodePage, UnmappedPairIsReplacedWithoutEatingTheNextByte) {
  // The C library swallows this pair before it reports it.
  EXPECT_EQ(LegacyToUtf8("\xA2\xE8"), kReplacementUtf8 + kReplacementUtf8);
  // The pair counts as two bad bytes with one replacement each, and the x behind it must survive.
  EXPECT_EQ(LegacyToUtf8("\xA2\xE8x.txt"), kReplacementUtf8 + kReplacementUtf8 + "x.txt");
  EXPECT_EQ(LegacyToUtf8("\xC7\xD1\xA2\xE8.\xB1\xDB"), "한" + kReplacementUtf8 + kReplacementUtf8 + ".글");
}

TEST(CodePage, EveryByteSequenceEncodesAndKeepsWhatFollows) {
  int failures = 0;
  for (int lead = 0; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      // All 65536 pairs are tried, valid UTF-8 or not. Whatever they turn into, the a before and
      // the .txt after must remain.
      const std::string sequence{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string legacy = Utf8ToLegacy("a" + sequence + ".txt");
      if (legacy.size() < 5 || legacy.compare(legacy.size() - 4, 4, ".txt") != 0 || legacy.front() != 'a')
        if (++failures < 5) ADD_FAILURE() << "sequence " << testing::PrintToString(sequence);
    }
  }
  EXPECT_EQ(failures, 0);
  // The stray FF costs one question mark and must not pull the first byte of 한 in with it.
  EXPECT_EQ(Utf8ToLegacy("a\xFF한"), "a?\xC7\xD1");
}

// Turning the stray bytes into question marks would make the first two names the same. They are
// stored as they are, without the UTF-8 flag, and decoding returns them unchanged because the code
// page cannot read them.
TEST(CodePage, LocalNameThatIsNotUtf8KeepsItsBytes) {
  const std::vector<std::string> names = {"caf\xE9", "caf\xE8", "\xE9t\xE9.txt"};
  std::vector<std::string> readBack;
  for (const std::string& name : names) {
    const EncodedStoredText encoded = EncodeStoredText(name);
    EXPECT_FALSE(encoded.utf8) << testing::PrintToString(name);
    EXPECT_EQ(encoded.bytes, name);
    readBack.push_back(DecodeStoredText(encoded.bytes, {encoded.utf8, false}));
  }
  EXPECT_EQ(readBack, names);  // two names never become one
}

TEST(CodePage, Utf32RoundTripAndReplacement) {
  const std::string text = "한글 a😀";
  bool whole = false;
  const std::u32string wide = Utf8ToUtf32(text, &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(wide, U"한글 a😀");
  EXPECT_EQ(Utf32ToUtf8(wide, &whole), text);
  EXPECT_TRUE(whole);
  EXPECT_EQ(Utf8ToUtf32("a\xFF", &whole), U"a\uFFFD");
  EXPECT_FALSE(whole);
  // A surrogate and the first value above U+10FFFF are no characters, so each is replaced by one
  // U+FFFD.
  EXPECT_EQ(Utf32ToUtf8(std::u32string{U'a', char32_t(0xD800), char32_t(0x110000)}, &whole),
            "a" + kReplacementUtf8 + kReplacementUtf8);
  EXPECT_FALSE(whole);
}
