#include "Exe/Archive/MimeDec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <QBuffer>

#include "Exe/Archive/HandlerStreams.h"
#include "TestKit/TestKit.h"
#include "HandlerTestData.h"

using namespace HandlerTestData;

namespace {

// A read-only device over a string that hands out at most Chunk bytes a read.
class TTrickleDevice : public QIODevice {
 public:
  TTrickleDevice(std::string data, qint64 chunk) : data_(std::move(data)), chunk_(chunk) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* buffer, qint64 count) override {
    const qint64 n = std::min({count, chunk_, static_cast<qint64>(data_.size() - pos_)});
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::string data_;
  qint64 chunk_;
  size_t pos_ = 0;
};

// What one decoding run produced: the destination's bytes, the data of each
// part by part number, the events in order and the decoder's final values.
struct DecodeRun {
  std::string dest;
  std::map<int, std::string> parts;
  std::vector<std::string> events;
  std::vector<std::string> inlineLines;
  std::string subject, from, to, date, returnPath, mimeVersion, contentType, encoding, boundary;
  std::vector<std::string> fileNames;  // PartFileName at each part header end
  bool cutShort = false;
};

DecodeRun Decode(const std::string& message, qint64 chunk = 1 << 20) {
  DecodeRun run;
  TTrickleDevice source(message, chunk);
  QBuffer dest;
  dest.open(QIODevice::WriteOnly);
  TMimeDecode decoder;
  decoder.DestStream = &dest;
  auto note = [&run](const char* name) { return [&run, name](TMimeDecode&) { run.events.push_back(name); }; };
  decoder.OnHeaderBegin = note("HeaderBegin");
  decoder.OnHeaderEnd = note("HeaderEnd");
  decoder.OnPartHeaderBegin = note("PartHeaderBegin");
  decoder.OnPartHeaderEnd = [&run](TMimeDecode& d) {
    run.events.push_back("PartHeaderEnd");
    run.fileNames.push_back(d.PartFileName);
  };
  decoder.OnPartBegin = note("PartBegin");
  decoder.OnPartEnd = note("PartEnd");
  decoder.OnPartLine = [&run](TMimeDecode& d, const char* data, int32_t length) {
    run.parts[d.PartNumber].append(data, static_cast<size_t>(length));
  };
  decoder.OnInlineDecodeBegin = [&run](TMimeDecode&, const std::string& name) {
    run.events.push_back("InlineBegin " + name);
  };
  decoder.OnInlineDecodeLine = [&run](TMimeDecode&, std::string_view line) { run.inlineLines.emplace_back(line); };
  decoder.OnInlineDecodeEnd = [&run](TMimeDecode&, const std::string& name) {
    run.events.push_back("InlineEnd " + name);
  };
  decoder.DecodeFromStream(source);
  run.dest = dest.data().toStdString();
  run.subject = decoder.MessageSubject;
  run.from = decoder.MessageFrom;
  run.to = decoder.MessageTo;
  run.date = decoder.MessageDate;
  run.returnPath = decoder.ReturnPath;
  run.mimeVersion = decoder.MimeVersion;
  run.contentType = decoder.ContentType;
  run.encoding = decoder.TransferEncoding;
  run.boundary = decoder.Boundary;
  run.cutShort = decoder.DataCutShort;
  return run;
}

const std::string kTwoParts =
    "From: Kim <kim@example.org>\r\n"
    "To: lee@example.org\r\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0900\r\n"
    "Return-Path: <bounce@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Subject: abc\r\n"
    " def\r\n"
    "Content-Type: multipart/mixed; boundary=\"XyZ\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--XyZ--\r\n"
    "--xyz\r\n"
    "Content-Type: text/plain; charset=euc-kr\r\n"
    "\r\n"
    "line one\r\n"
    "line two\r\n"
    "--XYZ\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"a b.bin\"\r\n"
    "\r\n"
    "aGVsbG8g\r\n"
    "d29ybGQ=\r\n"
    "--XyZ--\r\n";

}  // namespace

TEST(MimeDecode, MessageHeaderValuesAndContinuationLines) {
  DecodeRun run = Decode(kTwoParts);
  EXPECT_EQ(run.subject, "abc   def");  // CR, LF and the leading blank each became a blank
  EXPECT_EQ(run.from, "Kim <kim@example.org>");
  EXPECT_EQ(run.to, "lee@example.org");
  EXPECT_EQ(run.date, "Mon, 1 Jan 2024 10:00:00 +0900");
  EXPECT_EQ(run.returnPath, "bounce@example.org");
  EXPECT_EQ(run.mimeVersion, "1.0");
  EXPECT_EQ(run.contentType, "multipart/mixed");
  EXPECT_EQ(run.boundary, "--xyz");

  const DecodeRun lfOnly = Decode("Subject: abc\n def\n\nbody\n");
  EXPECT_EQ(lfOnly.subject, "abc  def");
  EXPECT_EQ(lfOnly.dest, "body\n");
}

TEST(MimeDecode, MultipartPartsBoundariesAndEvents) {
  DecodeRun run = Decode(kTwoParts);
  // The closing boundary before the first part is data; afterwards any letter
  // case of it ends the part.
  EXPECT_EQ(run.parts[0], "preamble\r\n--XyZ--");
  // Text lines keep their line ends, except the one before a boundary line.
  EXPECT_EQ(run.parts[1], "line one\r\nline two");
  EXPECT_EQ(run.parts[2], "hello world");
  EXPECT_EQ(run.dest, "preamble\r\n--XyZ--line one\r\nline twohello world");
  EXPECT_EQ(run.fileNames, (std::vector<std::string>{"", "a b.bin"}));
  // The closing boundary ends the last part; no header follows it.
  const std::vector<std::string> expected = {
      "HeaderBegin", "HeaderEnd",       "PartBegin",     "PartEnd",   "PartHeaderBegin", "PartHeaderEnd",
      "PartBegin",   "PartEnd",         "PartHeaderBegin", "PartHeaderEnd", "PartBegin", "PartEnd"};
  EXPECT_EQ(run.events, expected);
}

TEST(MimeDecode, SameResultWhateverTheReadSizes) {
  const std::string payload = RandomBytes(5000, 7);
  const std::string message = "Subject: x\r\n\tcontinued\r\nContent-Type: multipart/mixed;\r\n boundary=\"b1\"\r\n\r\n"
                              "--b1\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                              Base64(payload, 76) + "--b1--\r\n";
  const DecodeRun whole = Decode(message);
  EXPECT_EQ(whole.parts.at(1), payload);
  for (const qint64 chunk : {1, 2, 3, 7, 2047, 2048, 4099}) {
    const DecodeRun pieces = Decode(message, chunk);
    EXPECT_EQ(pieces.dest, whole.dest) << "chunk " << chunk;
    EXPECT_EQ(pieces.events, whole.events) << "chunk " << chunk;
    EXPECT_EQ(pieces.subject, "x   continued") << "chunk " << chunk;
  }
}

TEST(MimeDecode, SinglePartBodiesByTransferEncoding) {
  struct Case {
    const char* encoding;
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"quoted-printable", "a=3Db=\r\n", "a=b"},
      {"quoted-printable", "caf=C3=A9 =e2=82=ac\r\nx=4\r\n", "caf\xC3\xA9 \xE2\x82\xAC\r\nx\x04\r\n"},
      {"quoted-printable", "soft=\nhard\n\nend", "softhard\n\nend"},
      {"base64", "aGVs\r\nbG8=\r\n", "hello"},
      {"base64", "  aGVsbG8=  trailing words\r\n", "hello"},  // stops at a blank
      {"7bit", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"", "one\ntwo\n", "one\ntwo\n"},
      {"x-uuencode", "begin 644 f.txt\r\n%9F]O8F%R\r\n`\r\nend\r\nafter\r\n", "fooba"},
      {"x-xxencode", "begin 644 f.txt\r\n3NaxjMa2+\r\n+\r\nend\r\nafter\r\n", "fooba"},
  };
  for (const Case& c : cases) {
    const std::string message =
        std::string("Content-Transfer-Encoding: ") + c.encoding + "\r\n\r\n" + c.body;
    DecodeRun run = Decode(message);
    EXPECT_EQ(run.dest, c.expected) << c.encoding << ": " << c.body;
    EXPECT_EQ(run.encoding, c.encoding);
  }
}

// Data that plainly stops before its end is told apart from whole data: a
// base64 line ending inside a group of four without the "=" fill, a
// uuencoded block of an x-uuencode part without its "end" line (where the
// stream ends, or where the next part starts, which ends the block).
TEST(MimeDecode, DataCutShortIsTold) {
  struct Case {
    const char* encoding;
    std::string body;
    bool cutShort;
  };
  const std::string uuencoded = "begin 644 f.txt\r\n%9F]O8F%R\r\n`\r\n";
  const std::vector<Case> cases = {
      {"base64", "aGVs\r\nbG8=\r\n", false},
      {"base64", "aGVsbG8g\r\nd29y\r\n", false},
      {"base64", "aGVsbG8g\r\nd29", true},
      {"base64", "aGVsbG8\r\nd29ybGQ=\r\n", true},
      {"base64", "a\r\n", true},
      {"base64", "aGVsbA=\r\n", true},  // short of its second "="
      {"base64", "aGVsbA=\r\n=\r\n", false},
      {"x-uuencode", uuencoded + "end\r\n", false},
      {"x-uuencode", uuencoded, true},
      {"x-xxencode", "begin 644 f.txt\r\n3NaxjMa2+\r\n", true},
      {"quoted-printable", "a=3Db", false},
  };
  for (const Case& c : cases) {
    const DecodeRun run = Decode(std::string("Content-Transfer-Encoding: ") + c.encoding + "\r\n\r\n" + c.body);
    EXPECT_EQ(run.cutShort, c.cutShort) << c.encoding << ": " << c.body;
  }
  const std::string unendedPart =
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n" +
      uuencoded + "--b\r\n\r\nplain text\r\n--b--\r\n";
  // The block ends with its part: the plain part after it is written.
  const DecodeRun unended = Decode(unendedPart);
  EXPECT_TRUE(unended.cutShort);
  EXPECT_EQ(unended.dest, "foobaplain text");
  EXPECT_FALSE(Decode(kTwoParts).cutShort);
}

// A group of four characters may go on in the next line: the lines are read
// as one text, the "=" fill included.
TEST(MimeDecode, Base64GroupsGoOnAcrossLines) {
  const struct {
    std::string body, expected;
  } cases[] = {
      {"aGVsb\r\nG8gd29\r\nybGQ=\r\n", "hello world"},
      {"a\nG\nV\ns\nbA\n=\n=\n", "hell"},
      {"aGVsbG8g\r\n d29y\tignored\r\nbA==", "hello worl"},  // each line ends at a blank
  };
  for (const auto& c : cases) {
    const DecodeRun run = Decode("Content-Transfer-Encoding: base64\r\n\r\n" + c.body);
    EXPECT_EQ(run.dest, c.expected) << c.body;
    EXPECT_FALSE(run.cutShort) << c.body;
  }
  // A part's unfinished group ends with the part.
  const DecodeRun parts = Decode(
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "aGVsbG8\r\n--b\r\nContent-Transfer-Encoding: base64\r\n\r\nd29y\r\nbGQ=\r\n--b--\r\n");
  EXPECT_EQ(parts.dest, "helloworld");
  EXPECT_TRUE(parts.cutShort);
}

TEST(MimeDecode, LineDecodersStayWithinTheLine) {
  using namespace MimeDecode;
  EXPECT_EQ(DecodeBase64Line("aGVsbG8"), "hello");   // unfinished group: its whole bytes
  EXPECT_EQ(DecodeBase64Line("aGVsbA"), "hell");
  EXPECT_EQ(DecodeBase64Line("a"), "");
  EXPECT_EQ(DecodeBase64Line("aG!V-s*bG8="), "hello");  // characters outside the alphabet skipped
  EXPECT_EQ(DecodeBase64Line("aA==aA=="), "hh");
  EXPECT_EQ(DecodeQuotedPrintableLine("="), "");
  EXPECT_EQ(DecodeQuotedPrintableLine("x=4"), "x\x04");
  EXPECT_EQ(DecodeQuotedPrintableLine("=41=4a=4A"), "AJJ");
  // A length character that promises more than the line carries: the missing
  // characters count as zero (blanks stripped in transit).
  EXPECT_EQ(DecodeUUDataLine("&9F]O"), std::string("foo\0\0\0", 6));
  EXPECT_EQ(DecodeUUDataLine("M"), std::string(45, '\0'));
  EXPECT_EQ(DecodeUUDataLine(""), "");
}

TEST(MimeDecode, NestedBoundariesStartParts) {
  const std::string message =
      "Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
      "--outer\r\n"
      "Content-Type: multipart/alternative; boundary=\"InNer\"\r\n\r\n"
      "--inner\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "plain\r\n"
      "--inner--\r\n"
      "--outer\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
      "q=3D1\r\n"
      "--outer--\r\n";
  DecodeRun run = Decode(message);
  EXPECT_EQ(run.boundary, "--outer");
  EXPECT_EQ(run.parts[2], "plain");
  // The inner closing boundary starts a part whose header takes in the outer
  // boundary line; the outer part's own header follows.
  EXPECT_EQ(run.parts[3], "q=1");
  EXPECT_EQ(run.dest, "plainq=1");
}

TEST(MimeDecode, MessageWithoutHeaderEndWritesNothing) {
  DecodeRun run = Decode("Subject: s\r\nFrom: a\r\nno blank line follows");
  EXPECT_EQ(run.dest, "");
  EXPECT_EQ(run.subject, "s");
}

TEST(MimeDecode, InlineUuencodeInPlainPartsOnly) {
  // A plain part with an inline uuencoded block: the block goes to the inline
  // events, the text around it to the destination.
  const std::string plain =
      "Content-Type: text/plain\r\n\r\n"
      "begin the letter\r\n"
      "begin 644 foo.txt\r\n"
      "%9F]O8F%R\r\n"
      "end\r\n"
      "end of letter\r\n";
  DecodeRun run = Decode(plain);
  EXPECT_EQ(run.dest, "begin the letter\r\nend of letter\r\n");
  EXPECT_EQ(run.inlineLines, std::vector<std::string>{"%9F]O8F%R"});
  EXPECT_EQ(run.events, (std::vector<std::string>{"HeaderBegin", "HeaderEnd", "PartBegin", "InlineBegin foo.txt",
                                                  "InlineEnd foo.txt", "PartEnd"}));

  // Decoded data that happens to read like a uuencode marker is kept.
  const std::string data = "begin 644 x\nend\n";
  const DecodeRun encoded = Decode("Content-Transfer-Encoding: base64\r\n\r\n" + Base64(data) + "\r\n");
  EXPECT_EQ(encoded.dest, data);
  const DecodeRun qp = Decode("Content-Transfer-Encoding: quoted-printable\r\n\r\nbegin 644 x=\r\nend\r\n");
  EXPECT_EQ(qp.dest, "begin 644 xend\r\n");
}

TEST(MimeDecode, CutHereMarkersAreNotBlockBounds) {
  const std::string message =
      "Content-Transfer-Encoding: x-uuencode\r\n\r\n"
      "begin 644 a.txt\r\n"
      "#86)C\r\n"
      "end --- cut here ---\r\n"
      "#9&5F\r\n"
      "end\r\n"
      "#>'EZ\r\n";
  EXPECT_EQ(Decode(message).dest, "abcdef");
}

TEST(MimeDecode, UnclosedQuoteAndOverlongLines) {
  // An unclosed quote runs to the line end.
  DecodeRun run = Decode("Content-Type: multipart/mixed; boundary=\"abc\r\n\r\n--abc\r\n\r\nx\r\n");
  EXPECT_EQ(run.boundary, "--abc");
  EXPECT_EQ(run.parts[1], "x\r\n");  // the stream ends with the line end, no boundary takes it

  // One base64 line of several megabytes decodes in one pass.
  const std::string payload = RandomBytes(3 << 20, 11);
  const DecodeRun big = Decode("Content-Transfer-Encoding: base64\r\n\r\n" + Base64(payload) + "\r\n", 65536);
  EXPECT_EQ(big.dest.size(), payload.size());
  EXPECT_TRUE(big.dest == payload);
}

TEST(MimeDecode, DamagedMessagesDecodeTheSameWhateverTheReadSizes) {
  // Random damage to a message with every kind of part: the decoder must stay
  // within its input and its result must not depend on how reads are cut.
  const std::string message =
      kTwoParts + "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 u\r\nM" + std::string(20, 'A') +
      "\r\nend\r\n--xyz\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=4=\r\n=";
  std::mt19937 gen(99);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = message;
    for (int hits = 1 + int(gen() % 8); hits > 0; --hits) {
      const size_t at = gen() % damaged.size();
      switch (gen() % 3) {
        case 0: damaged[at] = static_cast<char>(gen()); break;
        case 1: damaged.erase(at, 1 + gen() % 5); break;
        default: damaged.insert(at, 1, "\r\n \t=\"-;:"[gen() % 10]); break;
      }
    }
    const DecodeRun whole = Decode(damaged);
    const DecodeRun trickle = Decode(damaged, 1 + qint64(gen() % 5));
    ASSERT_EQ(whole.dest, trickle.dest) << "round " << round;
    ASSERT_EQ(whole.events, trickle.events) << "round " << round;
  }
}

TEST(MimeDecode, EmptyStreamEndsWithoutData) {
  DecodeRun run = Decode("");
  EXPECT_EQ(run.dest, "");
  EXPECT_EQ(run.events, std::vector<std::string>{"PartEnd"});
}

TEST(MimeDecode, ReadErrorsReachTheCaller) {
  class TFailingDevice : public QIODevice {
   public:
    TFailingDevice() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

   protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
  } failing;
  TMimeDecode decoder;
  EXPECT_THROW(decoder.DecodeFromStream(failing), EHandlerStreamError);
}

// ---- messages written by mail tools --------------------------------------

TEST(MimeDecodePeers, MpackMessageDecodesByteIdentical) {
  MOFRA_REQUIRE_TOOL("mpack");
  TestKit::TempDir dir;
  const std::string payload = RandomBytes(70000, 3);
  TestKit::WriteFile(dir.file("payload.bin"), payload);
  const auto made = TestKit::RunTool({"mpack", "-s", "test", "-o", "mail.msg", "payload.bin"}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string message = TestKit::ReadFile(dir.file("mail.msg"));
  for (const qint64 chunk : {1 << 20, 13}) {
    DecodeRun run = Decode(message, chunk);
    ASSERT_EQ(run.parts.count(1), 1u);
    EXPECT_TRUE(run.parts.at(1) == payload) << "chunk " << chunk;
    EXPECT_EQ(run.fileNames.at(0), "payload.bin");
  }
}

TEST(MimeDecodePeers, UuenviewAttachmentsDecodeByteIdentical) {
  MOFRA_REQUIRE_TOOL("uuenview");
  TestKit::TempDir dir;
  const std::string first = RandomBytes(12345, 5);
  const std::string second = "한글 내용\r\nsecond line\n";
  TestKit::WriteFile(dir.file("first.bin"), first);
  TestKit::WriteFile(dir.file("한글.txt"), second);
  for (const char* encoding : {"-b", "-u"}) {
    const auto made =
        TestKit::RunTool({"uuenview", "-a", encoding, "first.bin", "한글.txt"}, dir.path(), "message body\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    DecodeRun run = Decode(made.output);
    // The closing boundary opens one more, empty part.
    ASSERT_EQ(run.fileNames.size(), 4u) << encoding;
    EXPECT_EQ(run.fileNames[1], "first.bin");
    EXPECT_EQ(run.fileNames[2], "한글.txt");
    EXPECT_EQ(run.parts[1], "message body\n");
    EXPECT_TRUE(run.parts[2] == first) << encoding;
    EXPECT_EQ(run.parts[3], second) << encoding;
  }
}
