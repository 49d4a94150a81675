// Decodes a mail message, or a piece of one, line by line: the message header,
// multipart boundaries (nested ones too), part headers and the transfer
// encodings base64, quoted-printable, x-uuencode and x-xxencode. Decoded body
// data goes to DestStream; every stage is reported through events. All text
// is 8-bit; header names and most values are compared lower-cased (ASCII
// letters only).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class TMimeDecode;

namespace MimeDecode {
// Base64 text read line after line: the characters of a group of four not
// yet complete (a line may end anywhere inside one), and the "=" fill a
// finished group still owes.
struct TBase64Group {
  uint32_t Bits = 0;
  int Held = 0;
  int FillOwed = 0;
};
}  // namespace MimeDecode

using TMimeDecodeNotify = std::function<void(TMimeDecode& Sender)>;
using TMimeDecodePartLine = std::function<void(TMimeDecode& Sender, const char* Data, int32_t DataLength)>;
using TInlineDecodeBegin = std::function<void(TMimeDecode& Sender, const std::string& FileName)>;
using TInlineDecodeLine = std::function<void(TMimeDecode& Sender, std::string_view Line)>;
using TInlineDecodeEnd = std::function<void(TMimeDecode& Sender, const std::string& FileName)>;

class TMimeDecode {
 public:
  TMimeDecode() = default;
  virtual ~TMimeDecode() = default;
  TMimeDecode(const TMimeDecode&) = delete;
  TMimeDecode& operator=(const TMimeDecode&) = delete;

  // Decodes the stream from its position to its end. All state is reset first.
  // Stream errors pass to the caller (EHandlerStreamError).
  void DecodeFromStream(QIODevice& Stream);

  // Receives the decoded data; may stay unset. Never freed by the decoder.
  QIODevice* DestStream = nullptr;
  // The stream is a piece of a message that ends where its next boundary
  // line starts: the line end before that line belongs to it, as the one
  // before any boundary line does, and is not written.
  bool EndsBeforeBoundary = false;
  // After decoding: the data plainly stopped before its end. Base64 data
  // ended inside a group of four characters or short of its "=" fill, or a
  // uuencoded block (of an x-uuencode or x-xxencode part, or inline) had no
  // "end" line.
  bool DataCutShort = false;

  // Message header values.
  std::string MessageFrom, MessageTo, MessageSubject, MessageDate, ReturnPath, MimeVersion;
  std::string ContentType;       // lower-cased
  std::string TransferEncoding;  // lower-cased
  std::string Boundary;          // lower-cased, with the leading "--"

  // Values of the part being read.
  std::string PartContentType, PartEncoding, PartName, PartCharset, PartDisposition;
  std::string PartFileName;  // as written, quotes removed
  int32_t PartNumber = 0;    // parts met so far

  std::vector<std::string> NestedBoundaries;  // "--" + value, lower-cased
  std::string UUFileName;  // the uuencoded block being decoded; empty outside one

  TMimeDecodeNotify OnHeaderBegin, OnHeaderLine, OnHeaderEnd;
  TMimeDecodeNotify OnPartHeaderBegin, OnPartHeaderLine, OnPartHeaderEnd;
  TMimeDecodeNotify OnPartBegin;
  TMimeDecodePartLine OnPartLine;
  TMimeDecodeNotify OnPartEnd;
  TInlineDecodeBegin OnInlineDecodeBegin;
  TInlineDecodeLine OnInlineDecodeLine;
  TInlineDecodeEnd OnInlineDecodeEnd;

  // The line being handled (without its line end); valid inside the events.
  std::string_view CurrentLine() const { return FCurrentLine; }

 protected:
  virtual void DoHeaderBegin();
  virtual void DoHeaderLine();
  virtual void DoHeaderEnd();
  virtual void DoPartHeaderBegin();
  virtual void DoPartHeaderLine();
  virtual void DoPartHeaderEnd();
  virtual void DoPartBegin();
  virtual void DoPartLine(const char* Data, int32_t DataLength);
  virtual void DoPartEnd();

 private:
  enum class TLineHandler { MessageHeader, MessageBody, WaitBoundary, PartHeader, PartData };

  void Fire(const TMimeDecodeNotify& Event);
  void InitDecode();
  void ClearPartValues();
  void ReadLines(QIODevice& Stream);
  void HandleLine(char* Line, size_t Length);
  void HandleMessageHeaderLine(char* Line, size_t Length);
  void HandleMessageBodyLine(char* Line, size_t Length);
  void HandleWaitBoundaryLine(char* Line, size_t Length);
  void HandlePartHeaderLine(char* Line, size_t Length);
  void HandlePartLine(char* Line, size_t Length);
  void ReadPartContentType(std::string_view& Rest);
  void ReadPartDisposition(std::string_view& Rest);
  void EndPartHeader();
  void StartPart();
  bool IsBoundaryLine(std::string_view LowerLine, bool AllowClosing) const;
  void DecodeLine(const std::string& Encoding, char* Line, size_t Length);
  void DecodeUULine(const std::string& Encoding, char* Line, size_t Length);
  bool CarriesAMessage() const;
  void WriteTextLine(std::string_view Data, std::string_view LineEnd, bool MayHoldInlineUU);
  void WritePartData(const char* Data, size_t Length);
  bool InlineUUTakes(std::string_view Data);
  void EndDataOfPart(const std::string& Encoding);

  bool HeaderMode = true;
  bool InPart = false;
  int32_t LineCount = 0;
  bool PartHadHeader = false;
  TLineHandler LineHandler = TLineHandler::MessageHeader;
  std::string_view FCurrentLine;
  std::string_view FCurrentLineEnd;  // "\r\n", "\n", or empty for a last unfinished line
  std::string PendingLineEnd;        // of the last text line written, written before the next one
  MimeDecode::TBase64Group Base64Text;  // of the part being decoded
};

// The decoding steps on their own, as the decoder applies them to one line.
// Each answers the decoded bytes; they never read past the line.
namespace MimeDecode {

// Text with its ASCII letters lower-cased; other bytes stay.
std::string LowerCopy(std::string_view Text);
// Whether LowerLine (a lower-cased line without its line end) is the
// boundary line of Boundary (lower-cased, with its leading "--") or, when
// AllowClosing, its closing form with "--" after it.
bool IsBoundaryOf(std::string_view LowerLine, std::string_view Boundary, bool AllowClosing);

// One line of base64 (RFC 2045) text from the first non-blank up to a blank
// or the line end, its first group continuing the one Group holds; characters
// outside the alphabet are skipped. An unfinished last group waits in Group.
std::string DecodeBase64Continued(std::string_view Line, TBase64Group& Group);
// The end of base64 text: appends the whole bytes of an unfinished group and
// empties Group. True when the text stopped inside a group or short of its
// "=" fill.
bool EndBase64(TBase64Group& Group, std::string& Out);
// Base64 text that is all on one line; an unfinished last group yields the
// whole bytes its characters carry.
std::string DecodeBase64Line(std::string_view Line);
// Quoted-printable: "=XY" is the byte of two hexadecimal digits, "=" at the
// end of the line (a soft line break) gives nothing. The line's own line end
// (a hard line break) is the caller's.
std::string DecodeQuotedPrintableLine(std::string_view Line);
// One data line of a uuencoded block: the first character gives the length;
// characters a shortened line lacks count as zero.
std::string DecodeUUDataLine(std::string_view Line);
// The same for a line of an xxencoded block, in the XX alphabet.
std::string DecodeXXDataLine(std::string_view Line);

// Header text with encoded words ("=?charset?B?...?=", "=?charset?Q?...?=")
// as UTF-8. Folded lines are unfolded first: a line break followed by blanks
// or TABs counts as one blank. Blanks between two encoded words are dropped.
// Text outside encoded words that is valid UTF-8 stays, other bytes are read
// as CP949.
std::string DecodeHeaderWords(std::string_view Text);

// The value of the parameter Name (lower case, such as "filename") written
// the RFC 2231 way in header Text that starts at it, as UTF-8: either
// Name*=charset'language'%XX... or numbered pieces Name*0*=..., Name*1*=...
// (a piece without the "*" after its number is plain or quoted text and not
// percent-decoded). Reading ends at a line break that is not a fold. Empty
// when Text does not start with such a parameter.
std::string DecodeExtendedParameter(std::string_view Text, std::string_view Name);

}  // namespace MimeDecode
