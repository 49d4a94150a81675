// arctool over UUE and XXE files: uuencode's output (plain and with -m) and
// an XXE file written by the test, listed, tested and extracted to the
// encoded file; uudecode is the judge where it applies.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class ArctoolUueTest : public ::testing::Test {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  // list names the file, test passes, extract gives its bytes.
  void ExpectDecodes(const std::string& encoded, const std::string& name, const std::string& bytes) {
    SCOPED_TRACE(encoded);
    const TestKit::ToolResult list = Arctool({"list", dir.file(encoded)});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output.rfind(name + "\t", 0), 0u) << list.output;
    EXPECT_EQ(Arctool({"test", dir.file(encoded)}).exitCode, 0);
    const std::string out = "out-" + encoded;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(encoded), "--dest", dir.file(out)});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/" + name)) == bytes);
  }
  TestKit::TempDir dir;
};

TEST_F(ArctoolUueTest, UuencodeOutputOpensListsAndExtracts) {
  MOFRA_REQUIRE_TOOL("uuencode");
  const std::string big = EngineTest::Noise(100000, 11);
  const std::string text = "한글 이름\nline two\n";  // one short line: 23 bytes
  TestKit::WriteFile(dir.file("big.bin"), big);
  TestKit::WriteFile(dir.file("짧은 파일.txt"), text);
  TestKit::WriteFile(dir.file("big.uue"), EngineTest::RunPeer({"uuencode", "big.bin", "big.bin"}, dir.path()));
  TestKit::WriteFile(dir.file("short.uu"),
                     EngineTest::RunPeer({"uuencode", "짧은 파일.txt", "짧은 파일.txt"}, dir.path()));
  TestKit::WriteFile(dir.file("base64.uue"), EngineTest::RunPeer({"uuencode", "-m", "big.bin", "big.bin"}, dir.path()));
  // Older encoders wrote the begin line in capitals; the file is listed, so
  // it must come out too, not a run that writes nothing and says success.
  std::string capitals = TestKit::ReadFile(dir.file("big.uue"));
  ASSERT_EQ(capitals.rfind("begin ", 0), 0u);
  TestKit::WriteFile(dir.file("capitals.uue"), capitals.replace(0, 5, "BEGIN"));
  ExpectDecodes("big.uue", "big.bin", big);
  ExpectDecodes("short.uu", "짧은 파일.txt", text);
  ExpectDecodes("base64.uue", "big.bin", big);
  ExpectDecodes("capitals.uue", "big.bin", big);
}

TEST_F(ArctoolUueTest, XxeFileOpensListsAndExtracts) {
  const std::string data = EngineTest::Noise(5000, 12) + "tail";
  TestKit::WriteFile(dir.file("x.bin"), data);
  EngineTest::Python(R"(
xx = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
data = open("x.bin", "rb").read()
lines = ["begin 644 x.bin"]
for i in range(0, len(data), 45):
    chunk = data[i:i + 45]
    line = xx[len(chunk)]
    padded = chunk + b"\0" * ((3 - len(chunk) % 3) % 3)
    for j in range(0, len(padded), 3):
        a, b, c = padded[j:j + 3]
        line += xx[a >> 2] + xx[((a & 3) << 4) | (b >> 4)] + xx[((b & 15) << 2) | (c >> 6)] + xx[c & 63]
    lines.append(line)
lines += [xx[0], "end", ""]
open("x.xxe", "w").write("\n".join(lines))
)",
                     dir.path());
  ExpectDecodes("x.xxe", "x.bin", data);
}

// A begin line that names the file in the Korean code page, as encoders on
// older Korean systems wrote it (and one in UTF-8 beside it): the file comes
// out under the name the list shows, in UTF-8, with its bytes.
TEST_F(ArctoolUueTest, AKoreanNameComesOutAsListed) {
  const std::string data = EngineTest::Noise(2000, 14);
  TestKit::WriteFile(dir.file("data.bin"), data);
  EngineTest::Python(R"(
import binascii
data = open("data.bin", "rb").read()
def uuencode(name, encoding, line_end):
    lines = [b"begin 644 " + name.encode(encoding)]
    lines += [binascii.b2a_uu(data[i:i + 45], backtick=True).rstrip(b"\n") for i in range(0, len(data), 45)]
    lines += [b"`", b"end", b""]
    return line_end.join(lines)
open("cp949.uue", "wb").write(uuencode("한글 자료.bin", "cp949", b"\r\n"))
open("utf8.uue", "wb").write(uuencode("보고서 최종.bin", "utf-8", b"\n"))
)",
                     dir.path());
  for (const auto& [encoded, name] : {std::pair<std::string, std::string>{"cp949.uue", "한글 자료.bin"},
                                      {"utf8.uue", "보고서 최종.bin"}}) {
    ExpectDecodes(encoded, name, data);
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.file("out-" + encoded)))
      written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{name}) << encoded;
  }
}

// A file encoded with blanks for 0 (as Python's encoder writes by default)
// whose lines lost their trailing blanks on the way, as mail often does: the
// missing characters are blanks, and the file comes out whole, as Python's
// own decoder reads the same lines.
TEST_F(ArctoolUueTest, LinesCutOfTheirTrailingBlanksDecodeWhole) {
  const std::string data = EngineTest::Noise(3000, 15) + std::string(200, '\0') + "middle" +
                           std::string(40, '\0') + EngineTest::Noise(500, 16) + "abc" + std::string(3, '\0');
  TestKit::WriteFile(dir.file("zeros.bin"), data);
  EngineTest::Python(R"(
import binascii
data = open("zeros.bin", "rb").read()
full = [binascii.b2a_uu(data[i:i + 45], backtick=False).rstrip(b"\n") for i in range(0, len(data), 45)]
cut = [line.rstrip(b" ") for line in full]
assert sum(len(a) != len(b) for a, b in zip(full, cut)) >= 5, "few lines were cut"
assert b"".join(binascii.a2b_uu(line) for line in cut) == data
open("cut.uue", "wb").write(b"\n".join([b"begin 644 zeros.bin"] + cut + [b"", b"end", b""]))
)",
                     dir.path());
  ExpectDecodes("cut.uue", "zeros.bin", data);
}

// A mail saved with its header, whose uuencoded file follows more than a
// hundred header lines (relays add one each, signatures several): the file
// the list shows comes out, and a test reads it, where before nothing was
// written and the run said it went well.
TEST_F(ArctoolUueTest, AFileAfterAMailHeaderOfManyLinesComesOut) {
  MOFRA_REQUIRE_TOOL("uuencode");
  const std::string data = EngineTest::Noise(20000, 17);
  TestKit::WriteFile(dir.file("첨부.bin"), data);
  std::string header = "From: a@example.org\r\nSubject: file\r\n";
  for (int relay = 0; relay < 150; ++relay)
    header += "Received: from relay" + std::to_string(relay) + ".example.org by mx.example.org\r\n";
  header += "\r\nThe file follows.\r\n\r\n";
  TestKit::WriteFile(dir.file("mail.eml"),
                     header + EngineTest::RunPeer({"uuencode", "첨부.bin", "첨부.bin"}, dir.path()));
  ExpectDecodes("mail.eml", "첨부.bin", data);
}

// A note before the uuencoded file whose lines start with the word "begin"
// ("begin now", "Begin 7 days ago") is text, as the list reads it: the file
// the list shows comes out as uudecode reads the block alone, with LF or CRLF
// line ends, where before such a line was taken for the begin line and the
// run failed as an unsupported method.
TEST_F(ArctoolUueTest, TextLinesStartingWithBeginAreText) {
  MOFRA_REQUIRE_TOOL("uuencode");
  MOFRA_REQUIRE_TOOL("uudecode");
  const std::string data = EngineTest::Noise(7000, 19);
  TestKit::WriteFile(dir.file("보고서.bin"), data);
  const std::string block = EngineTest::RunPeer({"uuencode", "보고서.bin", "보고서.bin"}, dir.path());
  const std::string lf = "Hi,\nbegin now with the file below.\nBegin 7 days ago it was sent.\nbegin-here\n\n" + block;
  std::string crlf;
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  TestKit::WriteFile(dir.file("note.uue"), lf);
  TestKit::WriteFile(dir.file("note-crlf.uue"), crlf);
  fs::create_directory(dir.file("judge"));
  TestKit::WriteFile(dir.file("judge/block.uue"), block);
  ASSERT_EQ(TestKit::RunTool({"uudecode", "block.uue"}, dir.file("judge")).exitCode, 0);
  ASSERT_TRUE(TestKit::ReadFile(dir.file("judge/보고서.bin")) == data);
  ExpectDecodes("note.uue", "보고서.bin", data);
  ExpectDecodes("note-crlf.uue", "보고서.bin", data);
}

// Encoders write the file's own mode on the begin line: a read-only file
// gives "begin 444" (or "begin 400"), some encoders write four digits. Such
// a file opens, lists, tests and extracts as any other, as uudecode reads
// it, where before it could not be opened at all. So does mode 999.
TEST_F(ArctoolUueTest, AnyModeOnTheBeginLineOpens) {
  MOFRA_REQUIRE_TOOL("uuencode");
  const std::string data = EngineTest::Noise(5000, 18);
  for (const auto mode : {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                          fs::perms::owner_read, fs::perms::owner_read | fs::perms::owner_exec}) {
    TestKit::WriteFile(dir.file("잠긴 파일.bin"), data);
    fs::permissions(dir.file("잠긴 파일.bin"), mode);
    const std::string digits = std::to_string((static_cast<int>(mode) >> 6) * 100 +
                                              ((static_cast<int>(mode) >> 3) & 7) * 10 + (static_cast<int>(mode) & 7));
    for (const std::string& option : {std::string(), std::string("-m")}) {
      std::vector<std::string> argv = {"uuencode", "잠긴 파일.bin", "잠긴 파일.bin"};
      if (!option.empty()) argv.insert(argv.begin() + 1, option);
      const std::string encoded = EngineTest::RunPeer(argv, dir.path());
      ASSERT_NE(encoded.find(" " + digits + " "), std::string::npos) << encoded.substr(0, 40);
      const std::string name = "mode" + digits + option + ".uue";
      TestKit::WriteFile(dir.file(name), encoded);
      ExpectDecodes(name, "잠긴 파일.bin", data);
    }
    fs::remove(dir.file("잠긴 파일.bin"));
  }
  std::string fourDigits = EngineTest::RunPeer({"uuencode", "-m", "자료.bin"}, dir.path(), data);
  ASSERT_EQ(fourDigits.rfind("begin-base64 6", 0), 0u);
  TestKit::WriteFile(dir.file("four.uue"), fourDigits.insert(13, "0"));
  ExpectDecodes("four.uue", "자료.bin", data);
  // Mode 999 marks a set with a file in each volume; a set of one opens.
  std::string perVolume = EngineTest::RunPeer({"uuencode", "자료.bin"}, dir.path(), data);
  ASSERT_EQ(perVolume.rfind("begin 6", 0), 0u);
  TestKit::WriteFile(dir.file("per-volume.uue"), perVolume.replace(6, 3, "999"));
  ExpectDecodes("per-volume.uue", "자료.bin", data);
}

// Begin lines that name the file with blanks, with an extension or without:
// the file comes out under the whole name the list shows and uudecode
// writes, where a name without a dot was cut at its first blank. A name with
// blanks that leads out of the destination is still refused.
TEST_F(ArctoolUueTest, NamesWithBlanksComeOutWhole) {
  MOFRA_REQUIRE_TOOL("uuencode");
  MOFRA_REQUIRE_TOOL("uudecode");
  const std::string data = EngineTest::Noise(3000, 19);
  TestKit::WriteFile(dir.file("data.bin"), data);
  int number = 0;
  for (const std::string name : {"my file", "my file.txt", "three word name", "둘 셋"}) {
    SCOPED_TRACE(name);
    const std::string encoded = "blank-" + std::to_string(++number) + ".uue";
    TestKit::WriteFile(dir.file(encoded), EngineTest::RunPeer({"uuencode", "data.bin", name}, dir.path()));
    ExpectDecodes(encoded, name, data);
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.file("out-" + encoded)))
      written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{name});
    const std::string judge = dir.file("judge-" + encoded);
    fs::create_directories(judge);
    EngineTest::RunPeer({"uudecode", dir.file(encoded)}, judge);
    EXPECT_TRUE(TestKit::ReadFile(judge + "/" + name) == data);
  }
  TestKit::WriteFile(dir.file("up.uue"), EngineTest::RunPeer({"uuencode", "data.bin", "../up one"}, dir.path()));
  const TestKit::ToolResult up = Arctool({"extract", dir.file("up.uue"), "--dest", dir.file("deep/out")});
  EXPECT_EQ(up.exitCode, 1) << up.output;
  EXPECT_FALSE(fs::exists(dir.file("deep/up one")));
  EXPECT_FALSE(fs::exists(dir.file("deep/up")));
}

// Lines longer than 256 characters (a long header line before the begin
// line, a data line followed by trailing garbage, data lines padded with
// blanks before their CR LF) are read whole: the file comes out with every
// byte uudecode gives, where such a line ended the text and asked for a next
// volume, so that the data after it was lost.
TEST_F(ArctoolUueTest, LongLinesDoNotEndTheText) {
  MOFRA_REQUIRE_TOOL("uudecode");
  const std::string data = EngineTest::Noise(4000, 20);
  TestKit::WriteFile(dir.file("long.bin"), data);
  EngineTest::Python(R"(
import binascii
data = open("long.bin", "rb").read()
lines = [binascii.b2a_uu(data[i:i + 45], backtick=True).rstrip(b"\n") for i in range(0, len(data), 45)]
def text(before, data_lines, line_end=b"\n"):
    return line_end.join(before + [b"begin 644 long.bin"] + data_lines + [b"`", b"end", b""])
garbage = list(lines)
garbage[3] += b" " + b"trailing garbage " * 30
open("header.uue", "wb").write(text([b"X-Note: " + b"n" * 400, b""], lines))
open("garbage.uue", "wb").write(text([], garbage))
open("blanks.uue", "wb").write(text([], [line + b" " * 300 for line in lines], b"\r\n"))
)",
                     dir.path());
  for (const std::string encoded : {"header.uue", "garbage.uue", "blanks.uue"}) {
    SCOPED_TRACE(encoded);
    const std::string judge = dir.file("judge-" + encoded);
    fs::create_directories(judge);
    TestKit::RunTool({"uudecode", dir.file(encoded)}, judge);
    ASSERT_TRUE(TestKit::ReadFile(judge + "/long.bin") == data) << "uudecode reads the text whole";
    ExpectDecodes(encoded, "long.bin", data);
  }
}

// The names and sizes arctool lists, line by line.
std::vector<std::pair<std::string, int64_t>> ListedNamesAndSizes(const std::string& listing) {
  std::vector<std::pair<std::string, int64_t>> entries;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    entries.emplace_back(line.substr(0, tab), std::stoll(line.substr(tab + 1)));
  }
  return entries;
}

// The regular files below Root with their bytes.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = TestKit::ReadFile(entry.path());
  return files;
}

// A text holding several files one after another, as uuencode writes each
// (plain and with -m), with notes between them, a Korean name, a name
// without a dot and an empty file, with LF or CRLF line ends: every file is
// listed in the text's order, the sizes adding up to the text's, tested, and
// extracted byte for byte, where only the first one was and the others were
// left out without a word.
TEST_F(ArctoolUueTest, EveryFileOfATextHoldingSeveralComesOut) {
  MOFRA_REQUIRE_TOOL("uuencode");
  const std::map<std::string, std::string> sources = {{"a.bin", EngineTest::Noise(5000, 21)},
                                                      {"b", "hello\n"},
                                                      {"빈 파일", ""},
                                                      {"한글 이름.bin", EngineTest::Noise(70000, 22)},
                                                      {"m.txt", EngineTest::Noise(3000, 23)}};
  const std::vector<std::string> order = {"a.bin", "b", "빈 파일", "m.txt", "한글 이름.bin"};
  std::string lf = "Here are the files.\nbegin now, said the note.\n\n";
  for (const std::string& name : order) {
    TestKit::WriteFile(dir.file(name), sources.at(name));
    std::vector<std::string> argv = {"uuencode", name, name};
    if (name == "m.txt") argv.insert(argv.begin() + 1, "-m");
    lf += EngineTest::RunPeer(argv, dir.path()) + "end of " + name + "\n-- next --\n\n";
  }
  std::string crlf;
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  TestKit::WriteFile(dir.file("all.uue"), lf);
  TestKit::WriteFile(dir.file("all-crlf.uue"), crlf);
  for (const std::string encoded : {"all.uue", "all-crlf.uue"}) {
    SCOPED_TRACE(encoded);
    const TestKit::ToolResult list = Arctool({"list", dir.file(encoded)});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    const auto listed = ListedNamesAndSizes(list.output);
    std::vector<std::string> names;
    int64_t sizes = 0;
    for (const auto& [name, size] : listed) {
      names.push_back(name);
      sizes += size;
    }
    EXPECT_EQ(names, order);
    EXPECT_EQ(sizes, int64_t(fs::file_size(dir.file(encoded))));
    const TestKit::ToolResult test = Arctool({"test", dir.file(encoded)});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    const std::string out = dir.file("out-" + encoded);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(encoded), "--dest", out});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_TRUE(FilesBelow(out) == sources);
  }
}

// XX files as uuenview writes them, one after another and with a UU file
// after them: each file is decoded in its own alphabet, listed and
// extracted byte for byte.
TEST_F(ArctoolUueTest, XxAndUuFilesOfOneTextEachComeOut) {
  MOFRA_REQUIRE_TOOL("uuenview");
  MOFRA_REQUIRE_TOOL("uuencode");
  const std::map<std::string, std::string> sources = {
      {"짧은.txt", "xx file\n"}, {"x2.bin", EngineTest::Noise(3000, 27)}, {"uu.bin", EngineTest::Noise(800, 28)}};
  for (const auto& [name, bytes] : sources) TestKit::WriteFile(dir.file(name), bytes);
  TestKit::WriteFile(dir.file("mixed.xxe"), EngineTest::RunPeer({"uuenview", "-x", "짧은.txt"}, dir.path()) + "note\n" +
                                                EngineTest::RunPeer({"uuenview", "-x", "x2.bin"}, dir.path()) +
                                                EngineTest::RunPeer({"uuencode", "uu.bin", "uu.bin"}, dir.path()));
  const TestKit::ToolResult list = Arctool({"list", dir.file("mixed.xxe")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  std::vector<std::string> names;
  for (const auto& [name, size] : ListedNamesAndSizes(list.output)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"짧은.txt", "x2.bin", "uu.bin"}));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("mixed.xxe"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(FilesBelow(dir.file("out")) == sources);
}

// Begin lines among several whose names lead out of the destination ("../",
// an absolute path): those files are refused and named, nothing is written
// outside the destination, and the files around them still come out.
TEST_F(ArctoolUueTest, NamesLeadingOutOfTheDestinationAreRefusedAndTheOthersComeOut) {
  MOFRA_REQUIRE_TOOL("uuencode");
  const std::string data = EngineTest::Noise(2000, 24);
  TestKit::WriteFile(dir.file("data.bin"), data);
  const std::string outside = dir.file("outside.bin");
  std::string text;
  for (const std::string& name : std::vector<std::string>{"first.bin", "../up.bin", outside, "last.bin"})
    text += EngineTest::RunPeer({"uuencode", "data.bin", name}, dir.path());
  TestKit::WriteFile(dir.file("names.uue"), text);
  fs::create_directories(dir.file("deep"));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("names.uue"), "--dest", dir.file("deep/out")});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_TRUE(FilesBelow(dir.file("deep/out")) ==
              (std::map<std::string, std::string>{{"first.bin", data}, {"last.bin", data}}));
  EXPECT_FALSE(fs::exists(dir.file("deep/up.bin")));
  EXPECT_FALSE(fs::exists(outside));
}

// A text cut short inside its file (the end missing), alone or followed by
// the begin line of another file: test and extract say the file is
// damaged, keep what it gave as far as it goes, and the file after it comes
// out whole, where the run named a next volume nobody made as missing and
// the file after it was decoded into the cut one.
TEST_F(ArctoolUueTest, ATextCutShortSaysTheFileIsDamaged) {
  MOFRA_REQUIRE_TOOL("uuencode");
  const std::string data = EngineTest::Noise(5000, 25);
  TestKit::WriteFile(dir.file("자료.bin"), data);
  TestKit::WriteFile(dir.file("next.txt"), "the next file\n");
  const std::string block = EngineTest::RunPeer({"uuencode", "자료.bin", "자료.bin"}, dir.path());
  const std::string cut = block.substr(0, 3000);
  TestKit::WriteFile(dir.file("cut.uue"), cut);
  TestKit::WriteFile(dir.file("cut-then-next.uue"),
                     cut + "\n" + EngineTest::RunPeer({"uuencode", "next.txt", "next.txt"}, dir.path()));
  for (const std::string encoded : {"cut.uue", "cut-then-next.uue"}) {
    SCOPED_TRACE(encoded);
    const TestKit::ToolResult test = Arctool({"test", dir.file(encoded)});
    EXPECT_EQ(test.exitCode, 1) << test.output;
    const std::string out = dir.file("out-" + encoded);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(encoded), "--dest", out});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    for (const TestKit::ToolResult* run : {&test, &extract}) {
      EXPECT_NE(run->output.find("<자료.bin>\t손상된 파일입니다.\n"), std::string::npos) << run->output;
      EXPECT_EQ(run->output.find(".uu2"), std::string::npos) << run->output;
    }
    const std::string kept = TestKit::ReadFile(out + "/자료.bin");
    EXPECT_GT(kept.size(), 2000u);
    EXPECT_TRUE(data.compare(0, kept.size(), kept) == 0);
  }
  EXPECT_EQ(TestKit::ReadFile(dir.file("out-cut-then-next.uue/next.txt")), "the next file\n");
}

// A ".b64" file as uuencode -m writes it (begin-base64 lines, no mail
// around them), with one file or two: the files it holds are listed,
// tested and extracted byte for byte, where nothing was listed.
TEST_F(ArctoolUueTest, AB64FileOfUuencodeMinusMGivesItsFiles) {
  MOFRA_REQUIRE_TOOL("uuencode");
  const std::string data = EngineTest::Noise(9000, 26);
  TestKit::WriteFile(dir.file("사진.jpg"), data);
  TestKit::WriteFile(dir.file("memo.txt"), "memo\n");
  const std::string photo = EngineTest::RunPeer({"uuencode", "-m", "사진.jpg", "사진.jpg"}, dir.path());
  TestKit::WriteFile(dir.file("one.b64"), photo);
  TestKit::WriteFile(dir.file("two.b64"), photo + EngineTest::RunPeer({"uuencode", "-m", "memo.txt", "memo.txt"}, dir.path()));
  ExpectDecodes("one.b64", "사진.jpg", data);
  ExpectDecodes("two.b64", "사진.jpg", data);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out-two.b64/memo.txt")), "memo\n");
}

}  // namespace

// Decoding onto a disk that fills up, plain and base64 (-m): the run fails
// saying the disk is full, and no part of the file is left as if it were the
// whole.
TEST_F(ArctoolUueTest, AFullDiskSaysSoAndLeavesNoPartOfTheFile) {
  MOFRA_REQUIRE_TOOL("uuencode");
  TestKit::WriteFile(dir.file("큰 파일.bin"), EngineTest::Noise(600000, 13));
  TestKit::WriteFile(dir.file("plain.uue"), EngineTest::RunPeer({"uuencode", "큰 파일.bin", "큰 파일.bin"}, dir.path()));
  TestKit::WriteFile(dir.file("base64.uue"),
                     EngineTest::RunPeer({"uuencode", "-m", "큰 파일.bin", "큰 파일.bin"}, dir.path()));
  fs::create_directories(dir.file("small"));
  const std::optional<TestKit::ToolResult> run = TestKit::RunOnSmallFileSystem(
      dir.file("small"), "256k",
      "for a in plain base64; do echo \"== $a\"; \"$2\" extract \"$3/$a.uue\" --dest \"$1/$a\" 2>&1; "
      "echo \"exit $?\"; ls -A \"$1/$a\"; done\n",
      {ARCTOOL_PATH, dir.path()});
  if (!run) GTEST_SKIP() << "no small file system can be mounted here for the full disk";
  ASSERT_EQ(run->exitCode, 0) << run->output;
  for (const std::string encoded : {"plain", "base64"}) {
    const size_t from = run->output.find("== " + encoded + "\n");
    ASSERT_NE(from, std::string::npos) << run->output;
    const std::string part = run->output.substr(from, run->output.find("==", from + 3) - from);
    EXPECT_NE(part.find("\t디스크가 꽉 찾습니다.\n"), std::string::npos) << part;
    EXPECT_EQ(part.find("EOL not found"), std::string::npos) << part;
    EXPECT_EQ(part.substr(part.rfind("exit ")), "exit 1\n") << "something was left: " << part;
  }
}
