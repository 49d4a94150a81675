// TUnGZip, the extractor of single-file wrappers: GZIP members (one or more,
// concatenated, into one output), the older 1F 9E form and Unix compress
// (.Z) files. When the decoded file is itself a TAR archive, the caller is
// asked (OnNestedTarFile) whether to unpack that instead; the TAR is then
// decoded into a temporary file of its own, unpacked by the TAR extractor and
// removed, so that no file the user had is renamed or deleted on the way.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "Exe/Archive/Engine/dozBaseExtract.h"

// What the first bytes of a GZIP or .Z file say.
struct TGZipHeader {
  uint16_t Magic = 0;
  uint8_t Flags = 0;
  uint32_t MTime = 0;
  uint8_t ExtraFlags = 0;
  bool HasName = false;
  std::string StoredName;  // FNAME as stored
  int64_t DataStart = 0;
  bool Complete = false;   // the header could be read to its end
};

// Reads the header at the start of the stream (the stream's position is
// moved). FEXTRA, FNAME and FCOMMENT are stepped over whatever their length;
// the name keeps at most kMaxGZipName bytes.
TGZipHeader ReadGZipHeader(TStream32& stream);
inline constexpr size_t kMaxGZipName = 4096;

// Whether the header gives the time of the file inside: only GZIP has the
// field, and gzip stores 0 there when it has no time (reading a pipe, as
// tar's own compression does). Without one the file takes the archive's date.
bool GZipHeaderHasTime(const TGZipHeader& header);

// The name of the file inside: FNAME (converted, "\" separated) or the
// archive's file name (without its extension for GZIP), then ".z", ".gz" and
// ".gzip" removed, ".tgz" turned into ".tar" and a dotless name ending in
// "_tar" given ".tar"; a name that is the archive's own takes "(2)".
std::string GZipEntryName(const TGZipHeader& header, const std::string& archiveFile);

// Whether the last 8 bytes of a GZIP file, CRC-32 and ISIZE, can be the
// trailer of one member whose deflate data is the dataBytes before them.
// Bytes after the member (zero padding) or further members make them fail,
// unless they happen to look like such a trailer.
bool GZipTrailerFitsData(int64_t dataBytes, uint32_t crc, uint32_t isize);
// The size of the file a member's trailer stands for: ISIZE counts modulo
// 4 GiB, and the size is the least one it stands for that deflate could pack
// into the dataBytes before the trailer. A file that did not shrink keeps its
// own size, not that of its packed data.
int64_t GZipSizeFromTrailer(int64_t dataBytes, uint32_t isize);

// What the members of a GZIP file hold, found by decoding them without
// writing: the size of them all and the CRC-32 of the last one's trailer.
struct TGZipContents {
  int64_t Size = 0;
  uint32_t Crc = 0;
};
// Nothing when the data is damaged or cut short.
std::optional<TGZipContents> DecodedGZipContents(TStream32& stream, const TGZipHeader& header, int64_t archiveSize);

class TUnGZip : public TUnBase {
 public:
  void ExtractArchive(TStream32& archive) override;

  // Published for the settings dialog; deleting is never done here.
  TDeleteOptions GzTarDeleteOptions = doAllowUndo;

 private:
  // Decodes the member data into output through the write path; answers the
  // CRC the bytes must have (a failed decode answers one they cannot have).
  uint32_t DecodeInto(TStream32& archive, const TGZipHeader& header, TStream32*& output);
  // The first decoded bytes, without writing anything.
  std::string PeekDecoded(TStream32& archive, const TGZipHeader& header, size_t count);
  bool AskNestedTar(TStream32& archive, const TGZipHeader& header);
  void ExtractMember(TStream32& archive, const TGZipHeader& header, uint32_t dosDate,
                     std::optional<std::time_t> fileTime);
  void RefuseMember(int32_t reason);
  void UnpackNestedTar(TStream32& archive, const TGZipHeader& header);
  int32_t RunTarStep(const std::string& tarFile);
};
