// TUnARJ, the ARJ extractor: single archives and sets spread over volumes
// (name.arj, name.a01, ...), garbled (password-XORed) entries, methods 0 to 4.
// Methods 1 to 3 run the shared static-Huffman decoder; method 4, the fast
// method, has its own decoder here.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseExtract.h"
#include "Exe/Archive/Engine/dozLzhCodec.h"

// One ARJ header as the extractor reads it.
struct TArjHeader {
  static constexpr uint8_t kGarbled = 0x01;
  static constexpr uint8_t kContinuesNext = 0x04;
  static constexpr uint8_t kContinuedFromPrevious = 0x08;

  uint16_t BasicSize = 0;
  uint8_t FirstSize = 0;
  uint8_t Version = 0;
  uint8_t MinVersion = 0;
  uint8_t HostOs = 0;
  uint8_t Flags = 0;
  uint8_t Method = 0;
  uint8_t FileType = 0;
  uint8_t Modifier = 0;
  uint32_t DosDate = 0;
  // The seconds since 1970 UTC (unsigned 32-bit) that ARJ on a Unix host
  // stamps entries with, to the second and before 1980 too; DosDate is then
  // their DOS form.
  std::optional<std::time_t> UnixTime;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint32_t Crc32 = 0;
  uint16_t AccessMode = 0;
  std::string Name;      // as stored, "/" turned into "\"
  std::string Comment;   // as stored
  // A Unix hard link (file type 6) names the file it links to, as stored
  // ("/" turned into "\"); empty for every other entry.
  std::string HardLinkTarget;
  int64_t DataStart = 0; // the entry's data, after the extended headers
};

enum class TArjHeaderRead : uint8_t { Ok, End, Bad };

// Reads the header at `position`: End for the end header (basic size 0);
// Bad when the id is wrong, the sizes do not fit together (a basic size above
// the format's 2600 bytes, a name outside the basic header), a header's
// CRC-32 does not match or the file ends before the header does: every
// archive and every volume closes with an end header, so a file that stops
// without one was cut short.
TArjHeaderRead ReadArjHeader(TStream32& stream, int64_t position, TArjHeader& header);

// The header's name in UTF-8, "\" as separator. ARJ marks no code page. A
// Unix host stores local names as they are: valid UTF-8 from it is UTF-8.
// Every other name is read in the legacy code page first, since many Korean
// names in it are valid UTF-8 too ("체크" is C3 BC C5 A9).
std::string ArjEntryName(const TArjHeader& header, TArcType arcType, bool namesAreAnsi);

// The entry's attributes as the lister gives them: the access mode of a DOS
// host, whose folder bit follows the file type. A Unix or NeXT host keeps the
// file's mode there, whose bits mean no DOS attribute (0775 and 0666 hold the
// folder bit): its folders give the folder bit, its files a normal file's.
uint16_t ArjEntryAttributes(const TArjHeader& header);

// ARJ method 4: match lengths and positions as runs of 1 bits followed by
// plain bits, literals as 8 bits, over a 32 KB ring.
class TArjFastDecoder : public TLzhStreamDecoder {
 public:
  void Start(int64_t unpackedSize) override;

 private:
  TLzhDecodeStep DecodeSome() override;
  bool copying_ = false;
};

class TUnARJ : public TUnBase {
 public:
  TUnARJ();

  void ExtractArchive(TStream32& archive) override;
  // Garbled data is XORed with the entry's key (the password's bytes raised
  // by the header's modifier), cyclically from the entry's first byte.
  int32_t ReadAndDecrypt(TStream32& stream, uint8_t* buffer, bool decrypt, uint8_t crcWidth, int32_t count,
                         uint8_t spare) override;

 private:
  struct TListed {
    int64_t Offset = 0;
    uint16_t AccessMode = 0;
    // A hard link is extracted as a copy of the file it names: Offset is
    // that file's header then, and this the stored name of the link.
    std::string LinkName;
  };

  int64_t FirstHeaderPosition(TStream32& archive);
  int32_t VolumeAfterOpened() const;
  // Lists the wanted entries of a volume; true when the set goes on in the
  // next volume: its main header says so (arj also ends a volume between two
  // whole files) or its last header goes on there. FScanDamaged tells that a
  // damaged header or data cut short ended the walk early. In the run's first
  // volume (firstOfRun) a piece continued from an earlier volume fails
  // instead of being listed.
  bool ScanVolume(TStream32& volume, int64_t start, bool firstOfRun);
  // Lists a hard link as a copy of the file it names, when that file came
  // whole before it in this volume; otherwise it is left out.
  void ListHardLink(const TArjHeader& header, const std::string& stored);
  void ExtractListed(TStream32& volume);
  void ExtractEntry(TStream32& volume, const TArjHeader& header);
  bool BeginContinuedEntry();
  bool AskGarblePassword(int attempt);
  // One pass over the entry's data into its output; the CRC-32 register holds
  // the decoded bytes' register afterwards. False when the packed data ended
  // before the entry's size was decoded.
  bool DecodeInto(TStream32& volume, const TArjHeader& header, bool garbled);
  // DecodeInto, then the CRC check: true when the entry came out whole and right.
  bool DecodeChecked(TStream32& volume, const TArjHeader& header, bool garbled);
  // Decodes a garbled entry with each byte form of the password in turn (the
  // code page's bytes, then UTF-8: arj on Unix garbles with the bytes typed)
  // until one passes the CRC check.
  bool DecodeGarbled(TStream32& volume, const TArjHeader& header);
  bool OpenNextVolume(std::unique_ptr<TStream32>& volume);
  void DropUnfinishedContinuation();

  std::vector<TListed> FListed;
  // The whole files of the volume scanned so far, by stored name: the
  // header's offset and the header.
  std::map<std::string, std::pair<int64_t, TArjHeader>> FWholeFiles;
  std::string FKey;           // the garbling key of the current entry
  std::string FOpenedKeyForm;  // the password's byte form that opened the last garbled entry
  size_t FKeyPosition = 0;
  bool FLastContinues = false;
  bool FScanDamaged = false;
  // The entry whose first part this run wrote: only its continuation in the
  // next volume is appended to an output.
  std::string FContinuedName;
  std::string FContinuedOutput;
};
