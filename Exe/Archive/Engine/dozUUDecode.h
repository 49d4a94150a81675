// TUUDecode restores files carried in text: uuencoded, xxencoded (also with
// their own alphabet given by "table" or "charmap" lines), "begin-base64"
// blocks and Base64 MIME attachments (one file per attachment), also when the
// text is split over several volume files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseExtract.h"

enum TDecodeMethod : uint8_t { uudecode, xxdecode, B64Decode };
enum TNextVolumeName : uint8_t { nvChangeFilename, nvChangeExt };

// Reads a stream line by line through a 32 KB buffer; one line can be put
// back to be read again.
class TTextLineReader {
 public:
  explicit TTextLineReader(TStream32& stream);
  // The next line without its line end and carriage returns, however long
  // (what passes 1 MB is dropped); false at the end of the input.
  bool ReadLine(std::string& line);
  void PutBack(const std::string& line);
  // Where in the stream the line ReadLine gave last starts.
  int64_t LineOffset() const { return lineOffset_; }
  // Whether that line ended with its line feed.
  bool LineEnded() const { return lineEnded_; }

 private:
  bool Fill();
  TStream32& stream_;
  std::string buffer_;
  int64_t bufferOffset_;  // of buffer_[0] in the stream
  size_t at_ = 0;
  int64_t lineOffset_ = 0;
  bool lineEnded_ = false;
  bool putBack_ = false;
  std::string backLine_;
  int64_t backOffset_ = 0;
  bool backEnded_ = false;
  int64_t unread_;
};

// The header of one encoded file in a text: a begin line ("begin-base64"
// too), or a MIME part's Base64 transfer-encoding line with the attachment
// line that names its file.
struct TEncodedFileHeader {
  std::string Name;  // as the text writes it; empty names no file
  std::string Mode;  // the begin line's mode digits
  bool Mime = false;
  bool Base64Block = false;  // "begin-base64": a "====" line ends it
};

// The header that Line starts, or nullopt. A MIME header reads the line
// after it from Reader (and puts it back when it names no attachment).
std::optional<TEncodedFileHeader> EncodedFileHeader(const std::string& line, TTextLineReader& reader);

// Reads the lines of an encoded file up to the one that ends it (its end
// line, a MIME boundary, or the begin line of the next file, which is put
// back); false when the input ends first.
bool SkipToEndOfEncodedFile(TTextLineReader& reader, bool base64Block);

struct TEncodedFile {
  std::string Name;    // as the text writes it
  int64_t Offset = 0;  // of its header line
};

// The named files of a text in text order, as the decoder finds them one
// after another: the first header must start before FirstWithin, each
// file's lines up to the one that ends it are passed over.
std::vector<TEncodedFile> FindEncodedFiles(TStream32& stream, int64_t firstWithin);

class TUUDecode : public TUnBase {
 public:
  TDecodeMethod Algorithm = uudecode;
  int32_t MaxHeaderLines = 100;
  TNextVolumeName NextVolumeName = nvChangeExt;
  bool VolumeLongFilenames = false;
  uint8_t VolumeStartNum() const { return FVolumeStartNum; }
  void SetVolumeStartNum(uint8_t value) { FVolumeStartNum = value > 10 ? 10 : value; }

  void ExtractArchive(TStream32& archive) override;
  // The name of volume `number` of the text set of ArchiveFile.
  std::string UUVolumeName(int32_t number) const;

 private:
  enum class TLineKind : uint8_t { Data, End, NextFile, NextVolume };

  // Finds the next file's header among the next MaxLines lines, with the
  // alphabet a "table" or "charmap" line before it gives; false when there
  // is none.
  bool SearchHeader(TTextLineReader& reader, int64_t maxLines, TEncodedFileHeader& header, std::string& alphabet);
  bool UseFileAlphabet(TTextLineReader& reader, const TEncodedFileHeader& header, const std::string& alphabet);
  void UseAlphabet(const std::string& alphabet);
  void DecodeFile(std::unique_ptr<TTextLineReader>& reader, std::unique_ptr<TStream32>& volume,
                  const std::string& fileName);
  TLineKind DecodeLine(const std::string& line, std::string& bytes);
  bool IsFullDataLine(const std::string& line) const;
  bool MayGoOnInNextVolume(bool volumeLikeEnd) const;
  bool OpenContinuation(std::unique_ptr<TTextLineReader>& reader, std::unique_ptr<TStream32>& volume,
                        std::string& line, std::string& newName);
  bool OpenOutput(TStream32*& output, const std::string& fileName);
  // Closes the output; it keeps its name when kept, else it goes.
  void CloseOutput(TStream32*& output, bool kept);

  uint8_t FVolumeStartNum = 0;
  int16_t FTable[256] = {};
  char FFullLineChar = 'h';
  bool FBase64Block = false;  // "begin-base64": a "====" line ends it
  bool FBlankForZero = false;  // the text's data lines write 0 as a blank
  bool FPerVolumeFiles = false;
  int32_t FVolume = 1;
};
