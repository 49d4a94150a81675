// TUUDecode restores files carried in text: uuencoded, xxencoded (also with
// their own alphabet given by "table" or "charmap" lines), "begin-base64"
// blocks and Base64 MIME attachments (one file per attachment), also when the
// text is split over several volume files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
  // Bytes not yet read (a line put back included).
  int64_t Remaining() const;

 private:
  bool Fill();
  TStream32& stream_;
  std::string buffer_;
  size_t at_ = 0;
  bool putBack_ = false;
  std::string backLine_;
  int64_t unread_;
};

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
  enum class TLineKind : uint8_t { Data, End, Boundary, NextVolume };

  // Finds the next file's header; false when there is none (or the run ends).
  bool SearchHeader(TTextLineReader& reader, std::string& fileName);
  void UseAlphabet(const std::string& alphabet);
  void DecodeFile(std::unique_ptr<TTextLineReader>& reader, std::unique_ptr<TStream32>& volume,
                  const std::string& fileName);
  TLineKind DecodeLine(const std::string& line, std::string& bytes);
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
  bool FLastWasBoundary = false;
};
