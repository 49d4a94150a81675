#include "Exe/Archive/ArchiveClass_B64.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Exe/Archive/MimeDec.h"
#include "Platform/CodePage.h"
#include "TestKit/TestKit.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "HandlerTestData.h"
#include "NotificationsGuard.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"

namespace fs = std::filesystem;
using namespace HandlerTestData;

namespace {

std::vector<TB64Attachment> Scan(const std::string& path) {
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return ScanB64Attachments(file);
}

const auto kReplace = [](const std::string&, int64_t) { return TReplaceAnswer::Replace; };

// Lists the message and extracts every attachment into dest.
std::vector<TB64Attachment> ExtractAll(const std::string& message, const std::string& dest) {
  const std::string path = dest + "/../message.mim";
  TestKit::WriteFile(path, message);
  const auto attachments = Scan(path);
  TB64Stream archive(QString::fromStdString(path));
  for (const auto& attachment : attachments)
    EXPECT_EQ(ExtractB64Attachment(archive, attachment, dest, kReplace), TB64ExtractResult::Written) << attachment.Name;
  return attachments;
}

const std::string kHeader =
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"==B_=_1\"\r\n\r\n";

std::string Part(const std::string& name, const std::string& encodingLine, const std::string& body) {
  return "--==B_=_1\r\nContent-Type: application/octet-stream\r\n" + encodingLine +
         "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + body + "\r\n";
}

}  // namespace

TEST(B64Lister, RecognisesItsExtensionsOnFiles) {
  TestKit::TempDir dir;
  for (const char* name : {"a.b64", "b.MIM", "c.mme", "d.eml", "e.zip"}) TestKit::WriteFile(dir.file(name), "x");
  fs::create_directory(dir.file("folder.mim"));
  EXPECT_TRUE(IsB64File(dir.file("a.b64")));
  EXPECT_TRUE(IsB64File(dir.file("b.MIM")));
  EXPECT_TRUE(IsB64File(dir.file("c.mme")));
  EXPECT_FALSE(IsB64File(dir.file("d.eml")));
  EXPECT_FALSE(IsB64File(dir.file("e.zip")));
  EXPECT_FALSE(IsB64File(dir.file("folder.mim")));
  EXPECT_FALSE(IsB64File(dir.file("missing.mim")));
}

TEST(B64Lister, ListsNamedMarkersWithTheirRanges) {
  TestKit::TempDir dir;
  const std::string first = Part("a.txt", "", "plain");
  const std::string second = Part("  b.zip\t", "Content-Transfer-Encoding: base64\r\n", Base64("zip"));
  const std::string closing = "--==B_=_1--\r\n";
  const std::string message = kHeader + first + second + closing;
  TestKit::WriteFile(dir.file("m.mim"), message);
  const auto attachments = Scan(dir.file("m.mim"));
  ASSERT_EQ(attachments.size(), 2u);  // the closing boundary starts no entry
  EXPECT_EQ(attachments[0].Name, "a.txt");
  EXPECT_EQ(attachments[0].Offset, static_cast<int64_t>(kHeader.size()));
  EXPECT_EQ(attachments[0].PackedSize, static_cast<int64_t>(first.size()));
  EXPECT_EQ(attachments[1].Name, "b.zip");  // trimmed
  EXPECT_EQ(attachments[1].Offset, static_cast<int64_t>(kHeader.size() + first.size()));
  EXPECT_EQ(attachments[1].PackedSize, static_cast<int64_t>(second.size()));
}

// Mailers write a name without quotes where it needs none; it ends at a
// ";", blank or line end. A name opened by a quote that does not close
// before the next boundary names nothing.
TEST(B64Lister, NamesWithoutQuotes) {
  const std::string bare = "--==B_=_1\r\nContent-Type: application/pdf; name=invoice.pdf\r\n"
                           "Content-Disposition: attachment; filename=";
  const struct {
    std::string disposition;
    const char* expected;  // nullptr: no entry
  } cases[] = {
      {"invoice.pdf\r\n", "invoice.pdf"},
      {"invoice.pdf; size=1234\r\n", "invoice.pdf"},
      {"invoice.pdf\tx\r\n", "invoice.pdf"},
      {"\r\n", nullptr},
      {"\"invoice.pdf\r\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition);
    TestKit::TempDir dir;
    TestKit::WriteFile(dir.file("m.mim"),
                       kHeader + bare + c.disposition + "\r\nJVBERi0=\r\n--==B_=_1--\r\n");
    const auto attachments = Scan(dir.file("m.mim"));
    ASSERT_EQ(attachments.size(), c.expected ? 1u : 0u);
    if (c.expected) {
      EXPECT_EQ(attachments[0].Name, c.expected);
    }
  }
}

TEST(B64Lister, NamesBelongToTheMarkerBeforeThem) {
  TestKit::TempDir dir;
  // The first marker's only filename parameter lies after the second marker.
  const std::string message = kHeader + "--==B_=_1\r\nContent-Type: text/plain\r\n\r\nno name here\r\n" +
                              Part("late.bin", "", "x") + "--==B_=_1--\r\n";
  TestKit::WriteFile(dir.file("m.b64"), message);
  const auto attachments = Scan(dir.file("m.b64"));
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].Name, "late.bin");

  TestKit::WriteFile(dir.file("none.mim"), "Subject: hello\r\n\r\nJust text, no attachments.\r\n");
  EXPECT_TRUE(Scan(dir.file("none.mim")).empty());
  TestKit::WriteFile(dir.file("empty.mim"), "");
  EXPECT_TRUE(Scan(dir.file("empty.mim")).empty());
  // A name without its closing quote before the next marker names nothing.
  TestKit::WriteFile(dir.file("open.mim"), "--=x filename=\"abc\r\n--=y\r\n");
  EXPECT_TRUE(Scan(dir.file("open.mim")).empty());
}

TEST(B64Lister, BoundariesWithTheMarkerInsideThem) {
  // Boundaries such as "----=_NextPart_..." hold the marker after their first
  // dashes, and the header line that declares them holds it too.
  TestKit::TempDir dir;
  fs::create_directory(dir.file("out"));
  const std::string payload = RandomBytes(3000, 12);
  const std::string message =
      "Content-Type: multipart/mixed;\r\n\tboundary=\"----=_NextPart_000_0001\"\r\n\r\n"
      "This is a multi-part message in MIME format.\r\n\r\n"
      "------=_NextPart_000_0001\r\nContent-Type: text/plain\r\n\r\nbody\r\n\r\n"
      "------=_NextPart_000_0001\r\nContent-Type: application/octet-stream;\r\n\tname=\"photo.jpg\"\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"photo.jpg\"\r\n\r\n" +
      Base64(payload, 76) + "\r\n------=_NextPart_000_0001--\r\n";
  const auto attachments = ExtractAll(message, dir.file("out"));
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].Name, "photo.jpg");
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/photo.jpg")) == payload);
}

// Mailers make their boundaries of other characters than the marker: the
// boundary lines the message declares start its attachments all the same.
TEST(B64Lister, DeclaredBoundariesWithoutTheMarker) {
  const std::string payload = RandomBytes(4000, 13);
  for (const std::string boundary : {"------------Xy12AbCdEf0123", "000000000000a1b2c3d4e5f6", "Apple-Mail=_0A1B"}) {
    SCOPED_TRACE(boundary);
    TestKit::TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string line = "--" + boundary + "\r\n";
    const std::string message = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n" + line +
                                "Content-Type: text/plain\r\n\r\nbody\r\n" + line +
                                "Content-Type: application/zip; name=\"a b.zip\"\r\n"
                                "Content-Disposition: attachment; filename=\"a b.zip\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" +
                                Base64(payload, 72) + "\r\n" + line +
                                "Content-Disposition: attachment; filename=\"note.txt\"\r\n\r\n"
                                "first\r\nsecond\r\n--" +
                                boundary + "--\r\n";
    const auto attachments = ExtractAll(message, dir.file("out"));
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].Name, "a b.zip");
    EXPECT_EQ(attachments[1].Name, "note.txt");
    EXPECT_TRUE(TestKit::ReadFile(dir.file("out/a b.zip")) == payload);
    EXPECT_EQ(TestKit::ReadFile(dir.file("out/note.txt")), "first\r\nsecond");
  }
}

TEST(B64Lister, FindsMarkersAndNamesAcrossReadWindows) {
  TestKit::TempDir dir;
  // Place a marker and, further on, a filename parameter so that each
  // straddles a 64 KiB boundary of the reads.
  for (const size_t shift : {0u, 1u, 2u, 5u, 9u}) {
    std::string message(65536 - 1 - (shift % 3), 'x');
    message.back() = '\n';
    message += "--==B_=_1\r\nContent-Disposition: attachment;";
    message += std::string(65536 * 2 - 4 - shift - message.size(), ' ');
    message += "filename=\"straddle.bin\"\r\n\r\ndata\r\n";
    TestKit::WriteFile(dir.file("w.mim"), message);
    const auto attachments = Scan(dir.file("w.mim"));
    ASSERT_EQ(attachments.size(), 1u) << "shift " << shift;
    EXPECT_EQ(attachments[0].Name, "straddle.bin");
    EXPECT_EQ(attachments[0].Offset, static_cast<int64_t>(65536 - 1 - (shift % 3)));
  }
}

// The marker's characters inside an encoded body are data: a quoted-printable
// "--=E9" and a uuencoded line holding "--=" do not end their attachment.
TEST(B64Extracter, MarkerCharactersInsideABodyDoNotCutIt) {
  TestKit::TempDir dir;
  fs::create_directory(dir.file("out"));
  const std::string quoted = "Regards--=E9l=E8ve\r\nline two";
  const std::string uuencoded = "begin 644 u.bin\r\n#--=M\r\n`\r\nend";
  const std::string message = kHeader + Part("q.txt", "Content-Transfer-Encoding: quoted-printable\r\n", quoted) +
                              Part("u.bin", "Content-Transfer-Encoding: x-uuencode\r\n", uuencoded) +
                              "--==B_=_1--\r\n";
  const auto attachments = ExtractAll(message, dir.file("out"));
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/q.txt")), "Regards--\xE9l\xE8ve\r\nline two");
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/u.bin")), "4\xd7m");
}

TEST(B64Extracter, DecodesEachAttachmentFromItsOwnRange) {
  TestKit::TempDir dir;
  fs::create_directory(dir.file("out"));
  const std::string payload = RandomBytes(4000, 9);
  const std::string body = Base64(payload, 76);
  const std::string message = kHeader + Part("data.bin", "Content-Transfer-Encoding: BASE64\r\n", body) +
                              Part("note.txt", "", "first line\r\nsecond line") + "--==B_=_1--\r\n";
  const auto attachments = ExtractAll(message, dir.file("out"));
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/data.bin")) == payload);
  // Without a transfer encoding the lines keep their line ends; the one
  // before the boundary line belongs to it.
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/note.txt")), "first line\r\nsecond line");
}

TEST(B64Extracter, NamesThatLeaveTheDestinationAreRefused) {
  TestKit::TempDir dir;
  fs::create_directories(dir.file("deep/out"));
  std::string message = kHeader;
  for (const char* name : {"../../escape1", "..\\escape2", "/tmp/escape3", "sub\\inner.txt", "sub/../../escape4"})
    message += Part(name, "", "payload");
  message += "--==B_=_1--\r\n";
  TestKit::WriteFile(dir.file("deep/m.mim"), message);
  const auto attachments = Scan(dir.file("deep/m.mim"));
  ASSERT_EQ(attachments.size(), 5u);
  TB64Stream archive(QString::fromStdString(dir.file("deep/m.mim")));
  std::vector<TB64ExtractResult> results;
  for (const auto& attachment : attachments)
    results.push_back(ExtractB64Attachment(archive, attachment, dir.file("deep/out"), kReplace));
  EXPECT_EQ(results, (std::vector<TB64ExtractResult>{TB64ExtractResult::Refused, TB64ExtractResult::Refused,
                                                     TB64ExtractResult::Refused, TB64ExtractResult::Written,
                                                     TB64ExtractResult::Refused}));
  EXPECT_EQ(TestKit::ReadFile(dir.file("deep/out/sub/inner.txt")), "payload");
  for (const char* escaped : {"escape1", "deep/escape2", "deep/escape4"}) EXPECT_FALSE(fs::exists(dir.file(escaped)));
  EXPECT_FALSE(fs::exists("/tmp/escape3"));
}

TEST(B64Extracter, AnAttachmentNamedAsTheMailFileIsRefused) {
  TestKit::TempDir dir;
  const std::string message = kHeader + Part("self.mim", "", "overwrite me") + "--==B_=_1--\r\n";
  TestKit::WriteFile(dir.file("self.mim"), message);
  const auto attachments = Scan(dir.file("self.mim"));
  ASSERT_EQ(attachments.size(), 1u);
  TB64Stream archive(QString::fromStdString(dir.file("self.mim")));
  EXPECT_EQ(ExtractB64Attachment(archive, attachments[0], dir.path(), kReplace), TB64ExtractResult::Refused);
  EXPECT_EQ(TestKit::ReadFile(dir.file("self.mim")), message);
}

TEST(B64Extracter, BoundedStreamStopsAtItsEndOffset) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("f.mim"), "0123456789");
  TB64Stream stream(QString::fromStdString(dir.file("f.mim")));
  ASSERT_TRUE(stream.isOpen());
  int64_t advanced = 0;
  stream.OnAdvance = [&](int64_t bytes) { advanced += bytes; };
  stream.seek(2);
  stream.EndOffset = 5;
  char buffer[16] = {};
  EXPECT_EQ(stream.read(buffer, 3), 3);
  EXPECT_EQ(stream.read(buffer + 3, 16), 1);
  EXPECT_EQ(stream.read(buffer + 4, 16), 0);
  EXPECT_EQ(std::string(buffer), "2345");
  EXPECT_EQ(advanced, 4);
  EXPECT_FALSE(TB64Stream(QString::fromStdString(dir.file("missing.mim"))).isOpen());
}

TEST(MimeHeaderWords, EncodedWordsBecomeUtf8) {
  struct Case {
    std::string text, expected;
  };
  const std::string hangulUtf8 = "한글";
  const std::string hangulCp949 = Platform::Utf8ToLegacy(hangulUtf8);
  const std::vector<Case> cases = {
      {"plain.txt", "plain.txt"},
      {"=?UTF-8?B?" + Base64(hangulUtf8) + "?=.txt", "한글.txt"},
      {"=?euc-kr?B?" + Base64(hangulCp949) + "?=", "한글"},
      {"=?ks_c_5601-1987?Q?=C7=D1=B1=DB?=_x", "한글_x"},
      {"=?utf-8?q?a_b?= =?utf-8?q?c?=", "a bc"},      // blanks between encoded words go
      {"=?utf-8?q?a?= and =?utf-8?q?b?=", "a and b"},  // other text stays
      {"=?iso-8859-1?q?caf=E9?=", "caf\xC3\xA9"},
      {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},  // unknown encoding: as it stands
      {"=?broken", "=?broken"},
      {hangulCp949 + ".txt", "한글.txt"},  // raw CP949 bytes
      {hangulUtf8, hangulUtf8},
      // Folded lines: nothing between encoded words, one blank elsewhere.
      {"=?utf-8?q?a_?=\r\n =?utf-8?q?b?=\n\t=?utf-8?q?c?=", "a bc"},
      {"long\r\n  name.txt", "long name.txt"},
      {"=?utf-8?q?x?=\r\n y", "x y"},
      // A name cut into words inside a character: the words of one charset
      // are read together.
      {"=?UTF-8?B?" + Base64(hangulUtf8.substr(0, 4)) + "?=\r\n =?utf-8?B?" + Base64(hangulUtf8.substr(4)) + "?=.zip",
       "한글.zip"},
      {"=?euc-kr?B?" + Base64(hangulCp949.substr(0, 1)) + "?= =?euc-kr?B?" + Base64(hangulCp949.substr(1)) + "?=",
       "한글"},
      {"=?utf-8?q?=ED=95?= =?utf-8?q?=9C?= x =?euc-kr?q?=C7?==?euc-kr?q?=D1?=", "한 x 한"},
      {"=?euc-kr?q?=C7=D1?= =?utf-8?q?=EA=B8=80?=", "한글"},  // another charset: each on its own
  };
  for (const Case& c : cases) EXPECT_EQ(MimeDecode::DecodeHeaderWords(c.text), c.expected) << c.text;
}

TEST(MimeHeaderWords, ExtendedParametersBecomeUtf8) {
  using MimeDecode::DecodeExtendedParameter;
  EXPECT_EQ(DecodeExtendedParameter("filename*=utf-8''%ED%95%9C%EA%B8%80.bin\r\nMIME-Version: 1.0", "filename"),
            "한글.bin");
  // Pieces in any order, folded, a plain one among them; reading ends with
  // the field.
  const std::string pieces =
      "filename*1*=%EA%B8%80;\r\n filename*2=\".bin\";\n\tfilename*0*=UTF-8'ko'%ED%95%9C\r\nX: filename*3*=x";
  EXPECT_EQ(DecodeExtendedParameter(pieces, "filename"), "한글.bin");
  EXPECT_EQ(DecodeExtendedParameter("filename*=euc-kr''%C7%D1%B1%DB", "filename"), "한글");
  EXPECT_EQ(DecodeExtendedParameter("filename=\"plain\"", "filename"), "");
}

// ---- messages written by mail tools --------------------------------------

// Attachments in base64 (-b), uuencoded (-u) or xxencoded (-x) form.
class B64Peers : public testing::TestWithParam<const char*> {};

TEST_P(B64Peers, UuenviewAttachmentsExtractByteIdentical) {
  MOFRA_REQUIRE_TOOL("uuenview");
  TestKit::TempDir dir;
  fs::create_directory(dir.file("src"));
  fs::create_directory(dir.file("out"));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"binary.dat", RandomBytes(50000, 1)},
      {"한글 문서.txt", "첫 줄\r\n둘째 줄\r\n"},
      {"empty.bin", ""},
      {"encoded.bin", RandomBytes(777, 2)},
  };
  std::vector<std::string> argv = {"uuenview", "-a", GetParam()};
  for (const auto& [name, data] : files) {
    TestKit::WriteFile(dir.file("src/" + name), data);
    argv.push_back(name);
  }
  const auto made = TestKit::RunTool(argv, dir.file("src"), "see the attachments\n");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // Mail clients write non-ASCII names as encoded words: do so for the last
  // file, whose name becomes Korean.
  std::string message = made.output;
  const std::string plainName = "filename=\"encoded.bin\"";
  const size_t at = message.find(plainName);
  ASSERT_NE(at, std::string::npos);
  message.replace(at, plainName.size(), "filename=\"=?UTF-8?B?" + Base64("인코딩.bin") + "?=\"");

  // Opened and extracted as the program does: the document lists the file
  // with the registered handler, the extracter decodes every entry.
  TNotificationsGuard notifications;
  TestKit::WriteFile(dir.file("message.mim"), message);
  RegisterHandlers();
  TMofra document;
  ASSERT_EQ(document.Open(QString::fromStdString(dir.file("message.mim")), 0), lrListed);
  ASSERT_EQ(document.FileList.Count(), int32_t(files.size()));
  const QStringList expectedNames = {"binary.dat", "한글 문서.txt", "empty.bin", "인코딩.bin"};
  const std::unique_ptr<TExtracter> extracter = FindExtracterClass(document.GetArchiveName())->Create();
  extracter->SetArchiveFile(document.GetArchiveName());
  extracter->FileList = &document.FileList;
  document.IndexAll(extracter->Selection);
  extracter->DestPath = QString::fromStdString(dir.file("out/"));
  EXPECT_TRUE(extracter->Extract(false));
  for (int32_t i = 0; i < document.FileList.Count(); ++i) {
    EXPECT_EQ(document.FileList.Items(i)->Name, expectedNames[i]);
    const std::string extracted = dir.file("out/" + expectedNames[i].toStdString());
    ASSERT_TRUE(fs::exists(extracted)) << extracted;
    EXPECT_TRUE(TestKit::ReadFile(extracted) == files[size_t(i)].second) << extracted;
  }
  EXPECT_TRUE(ErrorList().IsEmpty());
  document.Close(crPlain);
  ResetHandlerRegistries();
}

INSTANTIATE_TEST_SUITE_P(Encodings, B64Peers, testing::Values("-b", "-u", "-x"));

// ---- the handler classes ---------------------------------------------------

TEST(B64Handler, ListerAndExtracterOverTheSelection) {
  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  const std::string message = kHeader + Part("one.txt", "", "first") +
                              Part("two.bin", "Content-Transfer-Encoding: base64\r\n", Base64("second")) +
                              Part("..\\three.txt", "", "third") + "--==B_=_1--\r\n";
  TestKit::WriteFile(dir.file("m.b64"), message);
  const QString archive = QString::fromStdString(dir.file("m.b64"));

  TFileList list;
  TB64Lister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(archive);
  EXPECT_EQ(lister.List(), lrListed);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(1)->Name, "two.bin");
  EXPECT_EQ(list.Items(1)->Attributes, faArchive);
  EXPECT_EQ(list.Items(1)->HandlerValue1, int64_t(message.find("--==B_=_1", kHeader.size() + 1)));

  // Only the second entry is selected.
  TB64Extracter some;
  some.SetArchiveFile(archive);
  some.FileList = &list;
  some.Selection.Add(1);
  some.DestPath = QString::fromStdString(dir.file("some"));
  EXPECT_TRUE(some.Extract(false));
  EXPECT_EQ(TestKit::ReadFile(dir.file("some/two.bin")), "second");
  EXPECT_FALSE(fs::exists(dir.file("some/one.txt")));

  // Without a list the extracter lists the file itself and takes everything;
  // the name that leaves the destination is reported.
  TB64Extracter all;
  all.SetArchiveFile(archive);
  all.DestPath = QString::fromStdString(dir.file("all"));
  EXPECT_TRUE(all.Extract(false));
  EXPECT_EQ(TestKit::ReadFile(dir.file("all/one.txt")), "first");
  EXPECT_EQ(TestKit::ReadFile(dir.file("all/two.bin")), "second");
  EXPECT_FALSE(fs::exists(dir.file("three.txt")));
  EXPECT_TRUE(ErrorList().Lines().contains("<..\\three.txt> 파일을 생성할 수 없습니다."));

  QStringList names;
  TB64Lister nameLister;
  nameLister.Names = &names;
  nameLister.SetArchiveFile(archive);
  EXPECT_EQ(nameLister.List(), lrListed);
  EXPECT_EQ(names, QStringList({"one.txt", "two.bin", "..\\three.txt"}));

  TB64Lister missing;
  missing.FileList = &list;
  missing.SetArchiveFile(QString::fromStdString(dir.file("missing.b64")));
  EXPECT_EQ(missing.List(), lrFailed);
}

// In the program the extraction asks, as the overwrite mode says, before an
// attachment replaces what an earlier one of the same name wrote. The
// question gives both files' sizes and the attachment's date as the list
// shows it; no keeps the earlier one without a word and the run goes on,
// cancel ends the run there, again without a line of its own.
TEST(B64Handler, AnAttachmentOfAnEarlierOnesNameIsAskedAbout) {
  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  TestKit::WriteFile(dir.file("m.mim"), kHeader + Part("same.txt", "", "first") +
                                            Part("same.txt", "Content-Transfer-Encoding: base64\r\n",
                                                 Base64("the second")) +
                                            Part("after.txt", "", "third") + "--==B_=_1--\r\n");
  struct {
    int32_t answer;
    const char* folder;
    const char* kept;
    bool goesOn;
  } const cases[] = {{mrNo, "no", "first", true}, {mrYes, "yes", "the second", true}, {mrCancel, "cancel", "first", false}};
  for (const auto& run : cases) {
    SCOPED_TRACE(run.folder);
    ErrorList().Clear();
    TFileList list;
    TB64Lister lister;
    lister.FileList = &list;
    lister.SetArchiveFile(QString::fromStdString(dir.file("m.mim")));
    ASSERT_EQ(lister.List(), lrListed);
    ASSERT_EQ(list.Count(), 3);
    const std::string dest = dir.file(run.folder);
    int questions = 0;
    ExchangeQueryProc = [&, answer = run.answer](const QString&, const QString& file, const TSystemImageList*,
                                                 int64_t presentSize, TDateTime presentDate, int64_t newSize,
                                                 TDateTime newDate) {
      ++questions;
      EXPECT_EQ(file.toStdString(), dest + "/same.txt");
      EXPECT_EQ(presentSize, 5);
      EXPECT_GT(presentDate, 0);
      EXPECT_EQ(newSize, 10);
      EXPECT_EQ(newDate, list.Items(1)->DateTime);
      return answer;
    };
    TB64Extracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(dir.file("m.mim")));
    extracter.FileList = &list;
    for (int32_t i = 0; i < list.Count(); ++i) extracter.Selection.Add(i);
    extracter.OverwriteMode = 0;
    extracter.DestPath = QString::fromStdString(dest) + '/';
    EXPECT_EQ(extracter.Extract(false), run.goesOn);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(TestKit::ReadFile(dest + "/same.txt"), run.kept);
    EXPECT_EQ(fs::exists(dest + "/after.txt"), run.goesOn);
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), {}), run.goesOn ? 2 : 1) << "nothing is left aside";
    EXPECT_TRUE(ErrorList().IsEmpty()) << ErrorList().Lines().join('\n').toStdString();
  }
  ExchangeQueryProc = nullptr;
}

// ---- what a user meets ------------------------------------------------------

namespace {

// Mail written by python's email package: its own parser is the judge of what
// each attachment holds and what it is named (expected/<mail>/<name>).
const char* const kMailsScript = R"(
import email, email.policy, os, random
from email import encoders
from email.header import Header
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
rng = random.Random(5)
data = bytes(rng.randrange(256) for _ in range(3000))
modern = EmailMessage()
modern['Subject'] = 'attachments'
modern.set_content('see the attachments')
modern.add_attachment('first\nsecond\n--é 로 시작하는 줄\n--===\nthird\n', subtype='plain',
                      cte='quoted-printable', filename='qp.txt')
modern.add_attachment('Report\n--==== Section 2 ====--\nbody of section two\n', subtype='plain', cte='7bit',
                      filename='7bit.txt')
modern.add_attachment(data, maintype='application', subtype='octet-stream',
                      filename='2024년도 하반기 사업계획서 및 예산 집행 현황 보고서 최종본 수정판.bin')
modern.add_attachment(b'short', maintype='application', subtype='octet-stream', filename='한글.bin')
legacy = MIMEMultipart()
for name, part in (('2024년도 하반기 사업계획서 및 예산 집행 현황 보고서 최종본 수정판.hwp', MIMEApplication(b'hwp')),
                   ('random.qp', MIMEApplication(data, _encoder=encoders.encode_quopri))):
    part.add_header('Content-Disposition', 'attachment', filename=Header(name, 'utf-8').encode())
    legacy.attach(part)
mails = {'lf.mim': bytes(modern), 'crlf.mim': modern.as_bytes(policy=modern.policy.clone(linesep='\r\n')),
         'legacy.mim': legacy.as_bytes()}
for mail, raw in mails.items():
    open(mail, 'wb').write(raw)
    os.makedirs('expected/' + mail)
    for part in email.message_from_bytes(raw, policy=email.policy.default).walk():
        if part.get_filename():
            open('expected/' + mail + '/' + part.get_filename(), 'wb').write(part.get_payload(decode=True))
)";

std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::directory_iterator(folder))
    files[item.path().filename().string()] = TestKit::ReadFile(item.path().string());
  return files;
}

}  // namespace

TEST(B64Arctool, AttachmentsComeOutAsTheMailPackageOfPythonReadsThem) {
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir dir;
  const auto made = TestKit::RunTool({"python3", "-c", kMailsScript}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  for (const char* mail : {"lf.mim", "crlf.mim", "legacy.mim"}) {
    SCOPED_TRACE(mail);
    const std::string out = dir.file(std::string("out/") + mail);
    const auto extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file(mail), "--dest", out}, dir.path());
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    const auto expected = FilesIn(dir.file(std::string("expected/") + mail));
    ASSERT_EQ(expected.size(), std::string_view(mail) == "legacy.mim" ? 2u : 4u);
    const auto files = FilesIn(out);
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& [name, data] : expected)
      EXPECT_TRUE(files.contains(name) && files.at(name) == data) << name << " (" << data.size() << " bytes)";
  }
}

// Names in quotes that hold quotes of their own, which mailers write with a
// backslash before each (on a line of their own, and folded inside the
// quotes): each attachment comes out under its whole name, as python's
// parser reads it, instead of under the text before the first inner quote.
TEST(B64Arctool, QuotesInsideAQuotedNameArePartOfIt) {
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir dir;
  const auto made = TestKit::RunTool({"python3", "-c", R"(
import email, email.policy, os
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
names = ['a "quoted" name; with semicolon.txt', '"quoted at both ends".bin', 'say "hi"']
modern = EmailMessage()
modern.set_content('see the attachments')
legacy = MIMEMultipart()
for number, name in enumerate(names):
    modern.add_attachment(b'modern %d' % number, maintype='application', subtype='octet-stream', filename=name)
    part = MIMEApplication(b'legacy %d' % number)
    part.add_header('Content-Disposition', 'attachment', filename=name)
    legacy.attach(part)
for mail, message in (('modern.mim', modern), ('legacy.mim', legacy)):
    raw = message.as_bytes()
    assert raw.count(b'\\"') >= 2 * len(names), 'the quotes are not escaped'
    open(mail, 'wb').write(raw)
    os.makedirs('expected/' + mail)
    for part in email.message_from_bytes(raw, policy=email.policy.default).walk():
        if part.get_filename():
            open('expected/' + mail + '/' + part.get_filename(), 'wb').write(part.get_payload(decode=True))
)"},
                                     dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  for (const char* mail : {"modern.mim", "legacy.mim"}) {
    SCOPED_TRACE(mail);
    const std::string out = dir.file(std::string("out/") + mail);
    const auto extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file(mail), "--dest", out}, dir.path());
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    const auto expected = FilesIn(dir.file(std::string("expected/") + mail));
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(FilesIn(out), expected);
  }
}

TEST(B64Arctool, AnAttachmentReplacesAFileOnlyWhenToldTo) {
  TestKit::TempDir dir;
  const std::string message = kHeader + Part("plain.txt", "", "from the mail") +
                              Part("new.txt", "", "new") + "--==B_=_1--\r\n";
  TestKit::WriteFile(dir.file("m.mim"), message);
  TestKit::WriteFile(dir.file("out/plain.txt"), "the user's own");
  const auto kept =
      TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file("m.mim"), "--dest", dir.file("out")}, dir.path());
  EXPECT_EQ(kept.exitCode, 0) << kept.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/plain.txt")), "the user's own");
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/new.txt")), "new");
  const auto replaced = TestKit::RunTool(
      {ARCTOOL_PATH, "extract", dir.file("m.mim"), "--dest", dir.file("out"), "--overwrite"}, dir.path());
  EXPECT_EQ(replaced.exitCode, 0) << replaced.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/plain.txt")), "from the mail");
}

// A mail with two attachments of one name, as Python's email package writes
// it (and its parser reads both): without --overwrite the first comes out and
// the second, which nothing replaced, is named and fails the run, where the
// run said success; with --overwrite the second replaces the first, as for
// entries of one name in other archives. A file that was there before the run
// is kept without a word, as before.
TEST(B64Arctool, AttachmentsOfOneNameAreNotLostWithoutAWord) {
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir dir;
  const auto made = TestKit::RunTool({"python3", "-c", R"(
import email, email.policy
from email.message import EmailMessage
mail = EmailMessage()
mail['Subject'] = 'two reports'
mail.set_content('both attached')
for body, name in ((b'first report', 'report.txt'), (b'other', 'other.txt'), (b'second report', 'report.txt')):
    mail.add_attachment(body, maintype='application', subtype='octet-stream', filename=name)
raw = bytes(mail)
open('two.mim', 'wb').write(raw)
parts = [p for p in email.message_from_bytes(raw, policy=email.policy.default).walk() if p.get_filename()]
assert [(p.get_filename(), p.get_payload(decode=True)) for p in parts] == [
    ('report.txt', b'first report'), ('other.txt', b'other'), ('report.txt', b'second report')]
)"},
                                     dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string mail = dir.file("two.mim");
  const std::string sameName = "<report.txt>\t같은 파일명 입니다.";
  struct {
    std::vector<std::string> options;
    int exitCode;
    const char* report;
    bool named;
  } const cases[] = {{{}, 1, "first report", true}, {{"--overwrite"}, 0, "second report", false}};
  for (const auto& run : cases) {
    SCOPED_TRACE(run.report);
    const std::string out = dir.file(std::string("out-") + run.report);
    std::vector<std::string> argv{ARCTOOL_PATH, "extract", mail, "--dest", out};
    argv.insert(argv.end(), run.options.begin(), run.options.end());
    const TestKit::ToolResult extracted = TestKit::RunTool(argv, dir.path());
    EXPECT_EQ(extracted.exitCode, run.exitCode) << extracted.output;
    EXPECT_EQ(extracted.output.find(sameName) != std::string::npos, run.named) << extracted.output;
    EXPECT_EQ(FilesIn(out), (std::map<std::string, std::string>{{"report.txt", run.report}, {"other.txt", "other"}}));
  }
  TestKit::WriteFile(dir.file("kept/report.txt"), "the user's own");
  const TestKit::ToolResult kept =
      TestKit::RunTool({ARCTOOL_PATH, "extract", mail, "--dest", dir.file("kept")}, dir.path());
  EXPECT_EQ(kept.exitCode, 0) << kept.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("kept/report.txt")), "the user's own");
}

// An attachment whose data plainly stops early comes out as far as it goes,
// and the run says the file is damaged and fails: a mail file cut off
// inside it (no boundary line after it), a base64 line cut inside a group
// of four, a uuencoded file (of an x-uuencode part, or of a part without a
// transfer encoding) without its "end" line. The whole attachment
// before it comes out without a word.
TEST(B64Arctool, AttachmentsCutShortAreSaidToBeDamagedAndKeptAsFarAsTheyGo) {
  const std::string payload = RandomBytes(3000, 4);
  const std::string base64 = Base64(payload, 76);
  const std::string base64Line = "Content-Transfer-Encoding: base64\r\n";
  const std::string uuencoded = "begin 644 f.txt\r\n%9F]O8F%R\r\n`\r\n";
  const std::string closing = "--==B_=_1--\r\n";
  const struct {
    const char* what;
    std::string lastPart;
    std::string expected;
  } cases[] = {
      {"mail cut off", Part("data.bin", base64Line, base64.substr(0, 10 * 78)), payload.substr(0, 10 * 57)},
      // Its line end and three characters of its last group cut off.
      {"base64 cut inside a group", Part("data.bin", base64Line, base64.substr(0, base64.size() - 5)) + closing,
       payload.substr(0, payload.size() - 3)},
      {"uuencoded without its end line",
       Part("data.bin", "Content-Transfer-Encoding: x-uuencode\r\n", uuencoded) + closing, "fooba"},
      {"inline uuencoded without its end line", Part("data.bin", "", uuencoded) + closing, "fooba"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestKit::TempDir dir;
    TestKit::WriteFile(dir.file("m.mim"), kHeader + Part("whole.txt", "", "all of it") + c.lastPart);
    const auto extracted =
        TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file("m.mim"), "--dest", dir.file("out")}, dir.path());
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find("<data.bin>\t손상된 파일입니다."), std::string::npos) << extracted.output;
    EXPECT_EQ(extracted.output.find("whole.txt>"), std::string::npos) << extracted.output;
    EXPECT_EQ(TestKit::ReadFile(dir.file("out/whole.txt")), "all of it");
    EXPECT_TRUE(TestKit::ReadFile(dir.file("out/data.bin")) == c.expected);
  }
}

// Files were mailed uuencoded in the body before MIME, and some mailers
// still attach them so, without a transfer encoding: the attachment comes
// out as the file the block carries, as uudecode reads the block, with LF or
// CRLF line ends, where before the block's lines were held back and an empty
// file came out with success said.
TEST(B64Arctool, AnAttachmentHoldingAUuencodedBlockComesOutAsItsFile) {
  MOFRA_REQUIRE_TOOL("uuencode");
  MOFRA_REQUIRE_TOOL("uudecode");
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("자료.bin"), RandomBytes(20000, 9));
  const auto encoded = TestKit::RunTool({"uuencode", "자료.bin", "자료.bin"}, dir.path());
  ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
  fs::create_directory(dir.file("judge"));
  TestKit::WriteFile(dir.file("judge/block.uue"), encoded.output);
  ASSERT_EQ(TestKit::RunTool({"uudecode", "block.uue"}, dir.file("judge")).exitCode, 0);
  const std::string expected = TestKit::ReadFile(dir.file("judge/자료.bin"));
  ASSERT_EQ(expected.size(), 20000u);
  std::string crlf;
  for (const char c : encoded.output) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& block : {encoded.output, crlf}) {
    TestKit::TempDir run;
    TestKit::WriteFile(run.file("m.mim"), kHeader + Part("whole.txt", "", "all of it") +
                                              Part("자료.bin", "Content-Transfer-Encoding: 7bit\r\n", block) +
                                              "--==B_=_1--\r\n");
    const auto extracted =
        TestKit::RunTool({ARCTOOL_PATH, "extract", run.file("m.mim"), "--dest", run.file("out")}, run.path());
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(TestKit::ReadFile(run.file("out/whole.txt")), "all of it");
    EXPECT_TRUE(TestKit::ReadFile(run.file("out/자료.bin")) == expected);
  }
}

// Encoders may break base64 lines at any length, also inside a group of four
// characters: a group goes on in the next line, and the attachment comes out
// whole, without a word.
TEST(B64Arctool, Base64LinesOfAnyLengthExtractByteIdentical) {
  const std::string payload = RandomBytes(5000, 7);
  for (const size_t width : {73u, 75u, 77u, 1u, 0u}) {
    SCOPED_TRACE(width);
    TestKit::TempDir dir;
    TestKit::WriteFile(dir.file("m.mim"), kHeader +
                                              Part("data.bin", "Content-Transfer-Encoding: base64\r\n",
                                                   Base64(payload, width, width % 2 ? "\n" : "\r\n")) +
                                              "--==B_=_1--\r\n");
    const auto extracted =
        TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file("m.mim"), "--dest", dir.file("out")}, dir.path());
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(extracted.output.find("data.bin>"), std::string::npos) << extracted.output;
    EXPECT_TRUE(TestKit::ReadFile(dir.file("out/data.bin")) == payload);
  }
}

// An attachment that cannot be written, for a folder of its name in the way or
// a disk that fills up, is named and fails the run; nothing of it is left, and
// the folder stays as it was.
TEST(B64Arctool, AnAttachmentThatCannotBeWrittenIsNamedAndFailsTheRun) {
  TestKit::TempDir dir;
  const std::string mail = kHeader +
                           Part("큰 자료.bin", "Content-Transfer-Encoding: base64\r\n", Base64(RandomBytes(400000, 3), 76)) +
                           "--==B_=_1--\r\n";
  TestKit::WriteFile(dir.file("m.mim"), mail);
  fs::create_directories(dir.file("out/큰 자료.bin/inside"));
  const auto ontoFolder = TestKit::RunTool(
      {ARCTOOL_PATH, "extract", dir.file("m.mim"), "--dest", dir.file("out"), "--overwrite"}, dir.path());
  EXPECT_EQ(ontoFolder.exitCode, 1) << ontoFolder.output;
  EXPECT_NE(ontoFolder.output.find("<큰 자료.bin> 파일을 생성할 수 없습니다."), std::string::npos) << ontoFolder.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("out")), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_directory(dir.file("out/큰 자료.bin/inside")));

  fs::create_directories(dir.file("small"));
  const std::optional<TestKit::ToolResult> full =
      TestKit::ExtractOntoSmallFileSystem(dir.file("small"), "128k", ARCTOOL_PATH, dir.file("m.mim"));
  if (!full) GTEST_SKIP() << "no small file system can be mounted here for the full disk";
  ASSERT_EQ(full->exitCode, 0) << full->output;
  EXPECT_NE(full->output.find("<큰 자료.bin>\t디스크가 꽉 찾습니다.\n"), std::string::npos) << full->output;
  EXPECT_EQ(full->output.substr(full->output.rfind("exit ")), "exit 1\n") << "something was left: " << full->output;
}

TEST(B64Lister, ANameEndsAtANul) {
  TestKit::TempDir dir;
  const std::string message = kHeader + Part("=?utf-8?q?report=00.exe?=", "", "x") + "--==B_=_1--\r\n";
  TestKit::WriteFile(dir.file("m.mim"), message);
  const auto attachments = Scan(dir.file("m.mim"));
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].Name, "report");
}

// A mail attached to a mail (a forwarded message, as mail clients attach it
// with a name) comes out whole, its own parts and their boundary lines
// included, as the bytes between its part header and the next boundary line
// of the mail that carries it; a uuencoded block in its body stays text. The
// attachments of the forwarded mail are listed as well and come out as
// python's parser reads them, and so does the attachment after it.
TEST(B64Arctool, AForwardedMailComesOutWhole) {
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir dir;
  const auto made = TestKit::RunTool({"python3", "-c", R"(
import email, email.policy, os, random, re
from email.message import EmailMessage
data = bytes(random.Random(3).randrange(256) for _ in range(5000))
inner = EmailMessage()
inner['Subject'] = '원래 메일'
inner.set_content('본문\nbegin 644 x.txt\n#86)C\n`\nend\n')
inner.add_attachment(data, maintype='application', subtype='octet-stream', filename='내부 첨부.bin')
inner.add_attachment(b'inner text\n', maintype='text', subtype='plain', filename='inner.txt')
outer = EmailMessage()
outer['Subject'] = 'Fwd: 원래 메일'
outer.set_content('forwarding\n')
outer.add_attachment(b'outer attachment', maintype='application', subtype='octet-stream', filename='outer.bin')
outer.add_attachment(inner, filename='원래 메일.eml')
outer.add_attachment(b'after', maintype='application', subtype='octet-stream', filename='after.bin')
for linesep, mail in (('\n', 'lf.mim'), ('\r\n', 'crlf.mim')):
    raw = outer.as_bytes(policy=outer.policy.clone(linesep=linesep))
    open(mail, 'wb').write(raw)
    os.makedirs('expected/' + mail)
    for part in email.message_from_bytes(raw, policy=email.policy.default).walk():
        if part.get_filename() and part.get_content_type() != 'message/rfc822':
            open('expected/' + mail + '/' + part.get_filename(), 'wb').write(part.get_payload(decode=True))
    boundary = re.escape(outer.get_boundary().encode())
    nl = linesep.encode()
    forwarded = re.search(b'--' + boundary + nl + b'Content-Type: message/rfc822.*?' + nl + nl +
                          b'(.*?)' + nl + b'--' + boundary + nl, raw, re.S).group(1)
    assert b'--' + inner.get_boundary().encode() + b'--' in forwarded
    open('expected/' + mail + '/원래 메일.eml', 'wb').write(forwarded)
)"},
                                     dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  for (const char* mail : {"lf.mim", "crlf.mim"}) {
    SCOPED_TRACE(mail);
    const auto listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file(mail)}, dir.path());
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    std::vector<std::string> names;
    for (size_t at = 0; at < listed.output.size(); at = listed.output.find('\n', at) + 1)
      names.push_back(listed.output.substr(at, listed.output.find('\t', at) - at));
    EXPECT_EQ(names, (std::vector<std::string>{"outer.bin", "원래 메일.eml", "내부 첨부.bin", "inner.txt", "after.bin"}));
    const std::string out = dir.file(std::string("out/") + mail);
    const auto extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file(mail), "--dest", out}, dir.path());
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(FilesIn(out), FilesIn(dir.file(std::string("expected/") + mail)));
  }
}

// Mailers that name an attachment only in its Content-Type line (name=, as
// an encoded word in the Korean code page or the RFC 2231 way, and without a
// Content-Disposition) have it listed and extracted under that name, as
// python's parser reads it, where it was left out of the list. An HTML body
// holding name= in its text names nothing, and a part whose file name
// parameter is empty is still left out.
TEST(B64Arctool, ANameGivenOnlyInTheContentTypeLineNamesTheAttachment) {
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir dir;
  const auto made = TestKit::RunTool({"python3", "-c", R"(
import base64, email, email.policy, os
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
mail = MIMEMultipart()
mail.attach(MIMEText('<form><input name="q"></form>', 'html', 'utf-8'))
encoded = '=?ks_c_5601-1987?B?' + base64.b64encode('견적서.pdf'.encode('cp949')).decode() + '?='
for number, name in enumerate(('plain-name.dat', encoded, ('utf-8', '', '한글 이름.txt'))):
    part = MIMEApplication(b'attachment %d' % number)
    part.set_param('name', name)
    mail.attach(part)
empty = MIMEApplication(b'no file name')
empty.set_param('name', 'typed.bin')
empty['Content-Disposition'] = 'attachment; filename=""'
mail.attach(empty)
for linesep, name in (('\n', 'lf.mim'), ('\r\n', 'crlf.mim')):
    raw = mail.as_bytes(policy=mail.policy.clone(linesep=linesep))
    open(name, 'wb').write(raw)
    os.makedirs('expected/' + name)
    for part in email.message_from_bytes(raw, policy=email.policy.default).walk():
        if part.get_filename():
            open('expected/' + name + '/' + part.get_filename(), 'wb').write(part.get_payload(decode=True))
)"},
                                     dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  for (const char* mail : {"lf.mim", "crlf.mim"}) {
    SCOPED_TRACE(mail);
    const auto expected = FilesIn(dir.file(std::string("expected/") + mail));
    ASSERT_EQ(expected.size(), 3u);
    const std::string out = dir.file(std::string("out/") + mail);
    const auto extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file(mail), "--dest", out}, dir.path());
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(FilesIn(out), expected);
  }
}
