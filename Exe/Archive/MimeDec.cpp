#include "Exe/Archive/MimeDec.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/HandlerStreams.h"
#include "Platform/CodePage.h"

using MimeDecode::LowerCopy;

namespace {

constexpr size_t kInitialLineBuffer = 2048;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view& rest) {
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
}

// The next token, lower-cased: leading blanks and line ends are skipped; it
// runs to NUL, a blank, ":", ";" or "="; Delimiter tells which ('\0' at the
// end). Reading continues after the delimiter and the blanks that follow it.
std::string GetToken(std::string_view& rest, char& delimiter) {
  while (!rest.empty() && (IsBlank(rest.front()) || rest.front() == '\r' || rest.front() == '\n'))
    rest.remove_prefix(1);
  std::string token;
  delimiter = '\0';
  while (!rest.empty()) {
    const char c = rest.front();
    if (c == '\0') return token;
    if (IsBlank(c) || c == ':' || c == ';' || c == '=') {
      delimiter = c;
      rest.remove_prefix(1);
      SkipBlanks(rest);
      return token;
    }
    token += LowerAscii(c);
    rest.remove_prefix(1);
  }
  return token;
}

// A parameter value: text in double quotes (no escapes; an unclosed quote
// runs to the line end), or else the rest of the line unchanged.
std::string GetQuoted(std::string_view& rest) {
  SkipBlanks(rest);
  if (rest.empty() || rest.front() != '"') {
    std::string value(rest);
    rest = {};
    return value;
  }
  rest.remove_prefix(1);
  const size_t close = rest.find('"');
  std::string value(rest.substr(0, close));
  rest = close == std::string_view::npos ? std::string_view{} : rest.substr(close + 1);
  SkipBlanks(rest);
  return value;
}

// After a quoted value: ';' when another parameter follows.
char ParameterDelimiter(std::string_view& rest) {
  if (rest.empty() || rest.front() != ';') return '\0';
  rest.remove_prefix(1);
  SkipBlanks(rest);
  return ';';
}

// "begin" and "end" lines of decorated separators ("--- cut here ---") are
// not uuencode markers.
bool IsCutHereLine(std::string_view line) {
  return line.find("--") != std::string_view::npos &&
         LowerCopy(line).find("cut here") != std::string::npos;
}

// The text after the second blank of a "begin" line.
std::string UUBeginName(std::string_view line) {
  const size_t first = line.find(' ');
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  return second == std::string_view::npos ? std::string() : std::string(line.substr(second + 1));
}

// A "begin MODE NAME" line: the mode in octal digits and a name.
bool IsUUBeginLine(std::string_view line) {
  if (!StartsWithNoCase(line, "begin ")) return false;
  std::string_view rest = line.substr(6);
  const size_t digits = std::min(rest.find_first_not_of("01234567"), rest.size());
  return digits > 0 && digits < rest.size() && rest[digits] == ' ' && digits + 1 < rest.size();
}

// "end" alone, or followed by blanks.
bool IsUUEndLine(std::string_view line) {
  return StartsWithNoCase(line, "end") && (line.size() == 3 || IsBlank(line[3]));
}

int8_t Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A quoted-printable digit: '0'-'9' count 0-9, anything else its low four
// bits + 9 (so 'A'-'F' and 'a'-'f' give 10-15).
int QPDigit(char c) { return (c >= '0' && c <= '9') ? c - '0' : (c & 15) + 9; }

int UUValue(std::string_view line, size_t at) {
  return at < line.size() ? (static_cast<uint8_t>(line[at]) - 32) & 63 : 0;
}

constexpr std::string_view kXXAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A character outside the XX alphabet, or one the line lacks, counts as zero.
int XXValue(std::string_view line, size_t at) {
  const size_t value = at < line.size() ? kXXAlphabet.find(line[at]) : std::string_view::npos;
  return value == std::string_view::npos ? 0 : static_cast<int>(value);
}

// The transfer encodings whose data is a block from a "begin" line to an
// "end" line, each line led by its length: uuencode, and xxencode (as
// uuenview writes it) with the same layout in another alphabet.
bool IsLineBlockEncoding(const std::string& encoding) { return encoding == "x-uuencode" || encoding == "x-xxencode"; }

// A data line of such a block; ValueAt reads the character at a position.
std::string DecodeBlockDataLine(std::string_view line, int (*ValueAt)(std::string_view, size_t)) {
  if (line.empty()) return {};
  const size_t length = static_cast<size_t>(ValueAt(line, 0));
  std::string out;
  out.reserve(length);
  for (size_t at = 1; out.size() < length; at += 4) {
    const int c1 = ValueAt(line, at), c2 = ValueAt(line, at + 1);
    const int c3 = ValueAt(line, at + 2), c4 = ValueAt(line, at + 3);
    out += static_cast<char>(c1 * 4 + c2 / 16);
    if (out.size() < length) out += static_cast<char>((c2 & 15) * 16 + c3 / 4);
    if (out.size() < length) out += static_cast<char>((c3 & 3) * 64 + c4);
  }
  return out;
}

}  // namespace

namespace MimeDecode {

std::string DecodeBase64Continued(std::string_view line, TBase64Group& group) {
  std::string out;
  out.reserve(line.size() / 4 * 3 + 2);
  SkipBlanks(line);
  for (const char c : line) {
    if (c == '\0' || IsBlank(c)) break;
    if (c == '=') {
      // Two characters of a group owe two "=", three owe one.
      const int owed = group.Held == 2 ? 1 : group.Held == 0 ? std::max(group.FillOwed - 1, 0) : 0;
      EndBase64(group, out);
      group.FillOwed = owed;
      continue;
    }
    const int8_t value = Base64Value(c);
    if (value < 0) continue;
    group.FillOwed = 0;
    group.Bits = (group.Bits << 6) | static_cast<uint32_t>(value);
    if (++group.Held == 4) {
      out += static_cast<char>(group.Bits >> 16);
      out += static_cast<char>(group.Bits >> 8);
      out += static_cast<char>(group.Bits);
      group.Held = 0;
      group.Bits = 0;
    }
  }
  return out;
}

bool EndBase64(TBase64Group& group, std::string& out) {
  const bool cutShort = group.Held != 0 || group.FillOwed > 0;
  if (group.Held == 2) out += static_cast<char>(group.Bits >> 4);
  if (group.Held == 3) {
    out += static_cast<char>(group.Bits >> 10);
    out += static_cast<char>(group.Bits >> 2);
  }
  group = {};
  return cutShort;
}

std::string DecodeBase64Line(std::string_view line) {
  TBase64Group group;
  std::string out = DecodeBase64Continued(line, group);
  EndBase64(group, out);
  return out;
}

std::string DecodeQuotedPrintableLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '=') {
      out += line[i];
    } else if (i + 2 < line.size()) {
      out += static_cast<char>(QPDigit(line[i + 1]) * 16 + QPDigit(line[i + 2]));
      i += 2;
    } else if (i + 1 < line.size()) {
      out += static_cast<char>(QPDigit(line[i + 1]));
      i += 1;
    }
  }
  return out;
}

std::string DecodeUUDataLine(std::string_view line) { return DecodeBlockDataLine(line, UUValue); }

std::string DecodeXXDataLine(std::string_view line) { return DecodeBlockDataLine(line, XXValue); }

}  // namespace MimeDecode

namespace {

std::string DecodeQEncodedWord(std::string_view text) {
  std::string underscoresAsBlanks(text);
  std::replace(underscoresAsBlanks.begin(), underscoresAsBlanks.end(), '_', ' ');
  return MimeDecode::DecodeQuotedPrintableLine(underscoresAsBlanks);
}

std::string CharsetToUtf8(std::string_view bytes, std::string charset) {
  charset = LowerCopy(charset.substr(0, charset.find('*')));  // RFC 2231 language suffix
  if (charset == "utf-8" || charset == "utf8" || charset == "us-ascii") {
    if (Platform::IsValidUtf8(bytes)) return std::string(bytes);
    charset = "cp949";
  }
  static const char* const kKoreanNames[] = {"euc-kr", "ks_c_5601-1987", "ks_c_5601", "cp949", "x-windows-949",
                                             "windows-949", "uhc"};
  for (const char* name : kKoreanNames)
    if (charset == name) return Platform::LegacyToUtf8(bytes);
  std::transform(charset.begin(), charset.end(), charset.begin(), [](char c) { return char(std::toupper(c)); });
  return Platform::LegacyToUtf8(bytes, nullptr, charset.c_str());
}

// One encoded word at the start of text: its charset, the bytes it carries
// and its length.
bool ReadEncodedWord(std::string_view text, std::string& charset, std::string& bytes, size_t& length) {
  if (!text.starts_with("=?")) return false;
  const size_t charsetEnd = text.find('?', 2);
  if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?')
    return false;
  const size_t close = text.find("?=", charsetEnd + 3);
  if (close == std::string_view::npos) return false;
  const char encoding = LowerAscii(text[charsetEnd + 1]);
  const std::string_view payload = text.substr(charsetEnd + 3, close - charsetEnd - 3);
  if (encoding == 'b')
    bytes = MimeDecode::DecodeBase64Line(payload);
  else if (encoding == 'q')
    bytes = DecodeQEncodedWord(payload);
  else
    return false;
  charset = LowerCopy(text.substr(2, charsetEnd - 2));
  length = close + 2;
  return true;
}

}  // namespace

namespace {

// Folded header text on one line: a line break (CR LF or LF) followed by
// blanks or TABs becomes one blank together with them.
std::string UnfoldHeader(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t lf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? i + 1 : i;
    if (text[lf] == '\n' && lf + 1 < text.size() && IsBlank(text[lf + 1])) {
      out += ' ';
      for (i = lf + 1; i + 1 < text.size() && IsBlank(text[i + 1]);) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "%XY" is the byte of two hexadecimal digits; anything else stays.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// One parameter "attribute=value" at the start of rest, up to the ";" after
// it: the attribute lower-cased, the value without its quotes.
bool ReadParameter(std::string_view& rest, std::string& attribute, std::string& value) {
  SkipBlanks(rest);
  const size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view name = rest.substr(0, equals);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  attribute = LowerCopy(name);
  rest.remove_prefix(equals + 1);
  SkipBlanks(rest);
  size_t end = 0;
  if (!rest.empty() && rest.front() == '"') {
    const size_t close = rest.find('"', 1);
    value = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    end = close == std::string_view::npos ? rest.size() : close + 1;
  } else {
    end = std::min(rest.find(';'), rest.size());
    std::string_view token = rest.substr(0, end);
    while (!token.empty() && IsBlank(token.back())) token.remove_suffix(1);
    value = token;
  }
  rest.remove_prefix(std::min(rest.find(';', end), rest.size()));
  if (!rest.empty()) rest.remove_prefix(1);
  return true;
}

constexpr int kMostParameterPieces = 1000;

// The piece number and whether the piece is percent-encoded, for an
// attribute "name*", "name*N" or "name*N*"; false for other attributes.
bool ReadPieceAttribute(std::string_view attribute, std::string_view name, int& number, bool& encoded) {
  if (!attribute.starts_with(name) || attribute.substr(name.size(), 1) != "*") return false;
  std::string_view rest = attribute.substr(name.size() + 1);
  if (rest.empty()) {
    number = 0;
    encoded = true;
    return true;
  }
  encoded = rest.back() == '*';
  if (encoded) rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string_view::npos) return false;
  number = std::stoi(std::string(rest));
  return number < kMostParameterPieces;
}

}  // namespace

namespace MimeDecode {

std::string LowerCopy(std::string_view Text) {
  std::string lower(Text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
}

bool IsBoundaryOf(std::string_view LowerLine, std::string_view Boundary, bool AllowClosing) {
  if (Boundary.empty()) return false;
  if (LowerLine == Boundary) return true;
  return AllowClosing && LowerLine.size() == Boundary.size() + 2 && LowerLine.starts_with(Boundary) &&
         LowerLine.ends_with("--");
}

// Adjacent encoded words of one charset are joined before they are read:
// mailers cut a long name into words wherever the bytes fall, even inside a
// character.
std::string DecodeHeaderWords(std::string_view folded) {
  const std::string unfolded = UnfoldHeader(folded);
  std::string_view text = unfolded;
  std::string out, plain, wordCharset, wordBytes;
  auto flushPlain = [&] {
    out += Platform::DecodeStoredText(plain, {.markedUtf8 = false, .preferValidUtf8 = true});
    plain.clear();
  };
  auto flushWords = [&] {
    if (!wordBytes.empty()) out += CharsetToUtf8(wordBytes, wordCharset);
    wordBytes.clear();
  };
  bool afterWord = false;
  size_t pendingBlanks = 0;  // blanks after an encoded word, dropped when another follows
  while (!text.empty()) {
    std::string charset, bytes;
    size_t length = 0;
    if (ReadEncodedWord(text, charset, bytes, length)) {
      flushPlain();
      if (charset != wordCharset) flushWords();
      wordCharset = charset;
      wordBytes += bytes;
      text.remove_prefix(length);
      afterWord = true;
      pendingBlanks = 0;
      continue;
    }
    if (afterWord && IsBlank(text.front())) {
      ++pendingBlanks;
      text.remove_prefix(1);
      continue;
    }
    flushWords();
    if (afterWord) plain.append(pendingBlanks, ' ');
    afterWord = false;
    pendingBlanks = 0;
    plain += text.front();
    text.remove_prefix(1);
  }
  flushWords();
  plain.append(pendingBlanks, ' ');
  flushPlain();
  return out;
}

std::string DecodeExtendedParameter(std::string_view Text, std::string_view Name) {
  const std::string unfolded = UnfoldHeader(Text);
  std::string_view rest = std::string_view(unfolded).substr(0, unfolded.find_first_of("\r\n"));
  std::map<int, std::string> pieces;  // bytes by piece number
  std::string charset = "utf-8";
  std::string attribute, value;
  while (ReadParameter(rest, attribute, value)) {
    int number = 0;
    bool encoded = false;
    if (!ReadPieceAttribute(attribute, Name, number, encoded) || pieces.contains(number)) continue;
    std::string_view data = value;
    if (encoded && number == 0) {
      const size_t charsetEnd = data.find('\'');
      const size_t languageEnd = charsetEnd == std::string_view::npos ? charsetEnd : data.find('\'', charsetEnd + 1);
      if (languageEnd != std::string_view::npos) {
        if (charsetEnd > 0) charset = data.substr(0, charsetEnd);
        data.remove_prefix(languageEnd + 1);
      }
    }
    pieces[number] = encoded ? PercentDecode(data) : std::string(data);
  }
  std::string bytes;
  for (int number = 0; pieces.contains(number); ++number) bytes += pieces[number];
  return bytes.empty() ? std::string() : CharsetToUtf8(bytes, charset);
}

}  // namespace MimeDecode

// ---- events ---------------------------------------------------------------

void TMimeDecode::Fire(const TMimeDecodeNotify& Event) {
  if (Event) Event(*this);
}

void TMimeDecode::DoHeaderBegin() { Fire(OnHeaderBegin); }
void TMimeDecode::DoHeaderLine() { Fire(OnHeaderLine); }
void TMimeDecode::DoHeaderEnd() { Fire(OnHeaderEnd); }
void TMimeDecode::DoPartHeaderBegin() { Fire(OnPartHeaderBegin); }
void TMimeDecode::DoPartHeaderLine() { Fire(OnPartHeaderLine); }
void TMimeDecode::DoPartHeaderEnd() { Fire(OnPartHeaderEnd); }
void TMimeDecode::DoPartBegin() { Fire(OnPartBegin); }
void TMimeDecode::DoPartLine(const char* Data, int32_t DataLength) {
  if (OnPartLine) OnPartLine(*this, Data, DataLength);
}
void TMimeDecode::DoPartEnd() { Fire(OnPartEnd); }

// ---- the run --------------------------------------------------------------

void TMimeDecode::DecodeFromStream(QIODevice& Stream) {
  UUFileName.clear();
  NestedBoundaries.clear();
  ReadLines(Stream);
}

void TMimeDecode::ClearPartValues() {
  PartContentType.clear();
  PartEncoding.clear();
  PartName.clear();
  PartCharset.clear();
  PartDisposition.clear();
  PartFileName.clear();
}

void TMimeDecode::InitDecode() {
  MessageFrom.clear();
  MessageTo.clear();
  MessageSubject.clear();
  MessageDate.clear();
  ReturnPath.clear();
  MimeVersion.clear();
  ContentType.clear();
  TransferEncoding.clear();
  Boundary.clear();
  ClearPartValues();
  PartNumber = 0;
  LineCount = 0;
  PartHadHeader = false;
  NestedBoundaries.clear();
  PendingLineEnd.clear();
  HeaderMode = true;
  InPart = false;
  DataCutShort = false;
  Base64Text = {};
  LineHandler = TLineHandler::MessageHeader;
}

// Splits the stream into lines. One buffer serves the whole stream: the
// unfinished line moves to its front before each read, and the buffer doubles
// when a line fills it, so lines of any length cost linear time. In header
// mode a line followed by one that begins with a blank or TAB is joined to it
// (its CR, LF and that first character become blanks). Text lines keep their
// line ends: the one before a boundary line belongs to that line, and so
// does the last one when the stream EndsBeforeBoundary.
void TMimeDecode::ReadLines(QIODevice& Stream) {
  InitDecode();
  std::vector<char> buffer(kInitialLineBuffer);
  size_t held = 0, lineStart = 0, scan = 0;
  bool atEnd = false;
  for (;;) {
    // Room for the data, its terminating zero and one look-ahead byte.
    if (lineStart > 0) {
      std::memmove(buffer.data(), buffer.data() + lineStart, held - lineStart);
      held -= lineStart;
      scan -= lineStart;
      lineStart = 0;
    }
    if (buffer.size() - held < 3) buffer.resize(buffer.size() * 2);
    if (!atEnd) {
      const qint64 got = ReadSome(Stream, buffer.data() + held, static_cast<qint64>(buffer.size() - held - 2));
      if (got == 0)
        atEnd = true;
      else
        held += static_cast<size_t>(got);
    }
    while (scan < held) {
      char* const lf = static_cast<char*>(std::memchr(buffer.data() + scan, '\n', held - scan));
      if (lf == nullptr) {
        scan = held;
        break;
      }
      const size_t lfAt = static_cast<size_t>(lf - buffer.data());
      const bool cr = lfAt > lineStart && buffer[lfAt - 1] == '\r';
      const size_t contentEnd = cr ? lfAt - 1 : lfAt;
      if (HeaderMode && contentEnd > lineStart) {
        if (lfAt + 1 == held && !atEnd) {
          scan = lfAt;  // read the next line's first character first
          break;
        }
        if (lfAt + 1 < held && IsBlank(buffer[lfAt + 1])) {
          if (cr) buffer[lfAt - 1] = ' ';
          buffer[lfAt] = ' ';
          buffer[lfAt + 1] = ' ';
          scan = lfAt + 2;
          continue;
        }
      }
      buffer[contentEnd] = '\0';
      FCurrentLineEnd = cr ? "\r\n" : "\n";
      HandleLine(buffer.data() + lineStart, contentEnd - lineStart);
      lineStart = scan = lfAt + 1;
    }
    if (atEnd && scan >= held) break;
  }
  if (lineStart < held) {
    buffer[held] = '\0';
    FCurrentLineEnd = {};
    HandleLine(buffer.data() + lineStart, held - lineStart);
  }
  if (!EndsBeforeBoundary && !PendingLineEnd.empty()) WritePartData(PendingLineEnd.data(), PendingLineEnd.size());
  EndDataOfPart(LineHandler == TLineHandler::MessageBody ? TransferEncoding : PartEncoding);
  if (!UUFileName.empty()) DataCutShort = true;  // an inline block without its "end" line
  if (Boundary.empty() || InPart) DoPartEnd();
}

void TMimeDecode::HandleLine(char* Line, size_t Length) {
  FCurrentLine = std::string_view(Line, Length);
  switch (LineHandler) {
    case TLineHandler::MessageHeader: HandleMessageHeaderLine(Line, Length); break;
    case TLineHandler::MessageBody: HandleMessageBodyLine(Line, Length); break;
    case TLineHandler::WaitBoundary: HandleWaitBoundaryLine(Line, Length); break;
    case TLineHandler::PartHeader: HandlePartHeaderLine(Line, Length); break;
    case TLineHandler::PartData: HandlePartLine(Line, Length); break;
  }
}

// ---- message header and body ----------------------------------------------

void TMimeDecode::HandleMessageHeaderLine(char* Line, size_t Length) {
  if (Length == 0) {
    HeaderMode = false;
    DoHeaderEnd();
    LineCount = 0;
    if (!Boundary.empty()) {
      DoPartBegin();
      LineHandler = TLineHandler::WaitBoundary;
    } else {
      LineHandler = TLineHandler::MessageBody;
    }
    return;
  }
  if (LineCount++ == 0) DoHeaderBegin();
  std::string_view rest(Line, Length);
  char delimiter;
  const std::string name = GetToken(rest, delimiter);
  if (delimiter == ':') {
    const std::string_view afterName = rest;
    const std::string value = GetToken(rest, delimiter);
    if (name == "content-type") {
      ContentType = value;
      if (value.starts_with("multipart/") && GetToken(rest, delimiter) == "boundary")
        Boundary = LowerCopy("--" + GetQuoted(rest));
    } else if (name == "mime-version") {
      MimeVersion = afterName;
    } else if (name == "from") {
      MessageFrom = afterName;
    } else if (name == "to") {
      MessageTo = afterName;
    } else if (name == "subject") {
      MessageSubject = afterName;
    } else if (name == "date") {
      MessageDate = afterName;
    } else if (name == "return-path") {
      std::string_view path = afterName;
      if (path.size() > 1 && path.front() == '<' && path.back() == '>') path = path.substr(1, path.size() - 2);
      ReturnPath = path;
    } else if (name == "content-transfer-encoding") {
      TransferEncoding = value;
    }
  }
  DoHeaderLine();
}

void TMimeDecode::HandleMessageBodyLine(char* Line, size_t Length) {
  if (LineCount++ == 0) DoPartBegin();
  DecodeLine(TransferEncoding, Line, Length);
}

void TMimeDecode::HandleWaitBoundaryLine(char* Line, size_t Length) {
  if (IsBoundaryLine(LowerCopy(std::string_view(Line, Length)), false)) {
    StartPart();
    return;
  }
  WriteTextLine(std::string_view(Line, Length), FCurrentLineEnd, true);
}

// ---- parts ----------------------------------------------------------------

void TMimeDecode::StartPart() {
  EndDataOfPart(PartEncoding);
  PendingLineEnd.clear();
  InPart = false;
  DoPartEnd();
  ClearPartValues();
  HeaderMode = true;
  LineCount = 0;
  PartHadHeader = false;
  LineHandler = TLineHandler::PartHeader;
}

void TMimeDecode::EndPartHeader() {
  DoPartHeaderEnd();
  HeaderMode = false;
  LineCount = 0;
  LineHandler = TLineHandler::PartData;
}

void TMimeDecode::HandlePartHeaderLine(char* Line, size_t Length) {
  if (Length == 0) {
    if (!PartHadHeader) {
      ++PartNumber;
      DoPartHeaderBegin();
    }
    EndPartHeader();
    return;
  }
  if (!PartHadHeader) {
    ++PartNumber;
    PartHadHeader = true;
    DoPartHeaderBegin();
  }
  if (HeaderMode && IsBlank(Line[0])) {
    EndPartHeader();
    HandlePartLine(Line, Length);
    return;
  }
  std::string_view rest(Line, Length);
  char delimiter;
  const std::string name = GetToken(rest, delimiter);
  if (name == "content-type") {
    ReadPartContentType(rest);
  } else if (name == "content-transfer-encoding") {
    PartEncoding = GetToken(rest, delimiter);
  } else if (name == "content-disposition") {
    ReadPartDisposition(rest);
  }
  DoPartHeaderLine();
}

void TMimeDecode::ReadPartContentType(std::string_view& Rest) {
  char delimiter;
  PartContentType = GetToken(Rest, delimiter);
  while (delimiter == ';') {
    const std::string parameter = GetToken(Rest, delimiter);
    if (delimiter != '=') continue;
    if (parameter == "boundary") {
      NestedBoundaries.push_back("--" + LowerCopy(GetQuoted(Rest)));
      delimiter = ParameterDelimiter(Rest);
      continue;
    }
    const std::string value = GetToken(Rest, delimiter);
    if (parameter == "name") PartName = value;
    if (parameter == "charset") PartCharset = value;
  }
}

// Only the first parameter after the disposition type is examined.
void TMimeDecode::ReadPartDisposition(std::string_view& Rest) {
  char delimiter;
  PartDisposition = GetToken(Rest, delimiter);
  if (delimiter != ';') return;
  if (GetToken(Rest, delimiter) == "filename" && delimiter == '=') PartFileName = GetQuoted(Rest);
}

bool TMimeDecode::IsBoundaryLine(std::string_view LowerLine, bool AllowClosing) const {
  auto matches = [&](const std::string& boundary) { return MimeDecode::IsBoundaryOf(LowerLine, boundary, AllowClosing); };
  return matches(Boundary) || std::any_of(NestedBoundaries.begin(), NestedBoundaries.end(), matches);
}

void TMimeDecode::HandlePartLine(char* Line, size_t Length) {
  if (Length > 0 && IsBoundaryLine(LowerCopy(std::string_view(Line, Length)), true)) {
    StartPart();
    return;
  }
  if (!InPart) {
    InPart = true;
    DoPartBegin();
  }
  DecodeLine(PartEncoding, Line, Length);
}

// ---- decoding and writing -------------------------------------------------

// Base64 and uuencoded lines carry bytes only; quoted-printable lines keep
// their line ends except after a soft line break, and lines without a
// transfer encoding keep theirs.
void TMimeDecode::DecodeLine(const std::string& Encoding, char* Line, size_t Length) {
  const std::string_view line(Line, Length);
  if (Encoding == "base64") {
    const std::string data = MimeDecode::DecodeBase64Continued(line, Base64Text);
    WritePartData(data.data(), data.size());
  } else if (Encoding == "quoted-printable") {
    const bool softLineBreak = line.ends_with('=');
    WriteTextLine(MimeDecode::DecodeQuotedPrintableLine(line), softLineBreak ? "" : FCurrentLineEnd, false);
  } else if (IsLineBlockEncoding(Encoding)) {
    DecodeUULine(Encoding, Line, Length);
  } else {
    WriteTextLine(line, FCurrentLineEnd, !CarriesAMessage());
  }
}

// A mail carried whole (a forwarded message) is written as it stands: a
// uuencoded block in it is part of that mail.
bool TMimeDecode::CarriesAMessage() const {
  const std::string& type = LineHandler == TLineHandler::MessageBody ? ContentType : PartContentType;
  return type.starts_with("message/");
}

void TMimeDecode::DecodeUULine(const std::string& Encoding, char* Line, size_t Length) {
  const std::string_view line(Line, Length);
  if (StartsWithNoCase(line, "begin ")) {
    if (!IsCutHereLine(line)) UUFileName = UUBeginName(line);
    return;
  }
  if (IsUUEndLine(line)) {
    if (!IsCutHereLine(line)) UUFileName.clear();
    return;
  }
  if (UUFileName.empty()) return;
  const std::string data =
      Encoding == "x-xxencode" ? MimeDecode::DecodeXXDataLine(line) : MimeDecode::DecodeUUDataLine(line);
  WritePartData(data.data(), data.size());
}

// Encoded data ends with its part: base64 text that stopped inside a group
// gives the bytes it holds, and a uuencoded (or xxencoded) block of its part
// that is still open lost its last lines and its "end" line.
void TMimeDecode::EndDataOfPart(const std::string& Encoding) {
  std::string data;
  if (MimeDecode::EndBase64(Base64Text, data)) DataCutShort = true;
  if (!data.empty()) WritePartData(data.data(), data.size());
  if (!IsLineBlockEncoding(Encoding) || UUFileName.empty()) return;
  DataCutShort = true;
  UUFileName.clear();
}

// A text line is written after the line end of the text line before it; its
// own waits for the next one. Lines of parts without a transfer encoding
// (MayHoldInlineUU) may carry an inline uuencoded block, which is taken with
// its line ends; decoded data is never taken for one.
void TMimeDecode::WriteTextLine(std::string_view Data, std::string_view LineEnd, bool MayHoldInlineUU) {
  if (!Data.empty() && MayHoldInlineUU && InlineUUTakes(Data)) return;
  if (!PendingLineEnd.empty()) WritePartData(PendingLineEnd.data(), PendingLineEnd.size());
  WritePartData(Data.data(), Data.size());
  PendingLineEnd = LineEnd;
}

void TMimeDecode::WritePartData(const char* Data, size_t Length) {
  DoPartLine(Data, static_cast<int32_t>(Length));
  if (DestStream != nullptr && Length > 0) WriteAll(*DestStream, Data, static_cast<qint64>(Length));
}

// An inline uuencoded block runs from a "begin MODE NAME" line to an "end"
// line; its lines go to the inline events instead of the destination.
bool TMimeDecode::InlineUUTakes(std::string_view Data) {
  const std::string_view line = Data.substr(0, Data.find('\0'));
  if (IsUUBeginLine(line)) {
    if (!IsCutHereLine(line)) {
      UUFileName = UUBeginName(line);
      if (OnInlineDecodeBegin) OnInlineDecodeBegin(*this, UUFileName);
    }
    return true;
  }
  if (UUFileName.empty()) return false;
  if (IsUUEndLine(line)) {
    if (!IsCutHereLine(line)) {
      if (OnInlineDecodeEnd) OnInlineDecodeEnd(*this, UUFileName);
      UUFileName.clear();
    }
    return true;
  }
  if (OnInlineDecodeLine) OnInlineDecodeLine(*this, line);
  return true;
}
