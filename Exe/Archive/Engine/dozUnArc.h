// TUnArc, the ARC extractor, with the format's own decoders: stored, packed
// (run-length with the marker 0x90), squeezed (Huffman with a stored tree),
// crunched (12-bit LZW with two hash rules, and dynamic 9-12 bit LZW) and
// squashed (dynamic 9-13 bit LZW), and garbled entries (XORed with the
// password). Every table built from the data is checked
// before it is used: a tree or code that points outside what was defined
// ends its entry as damaged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseExtract.h"
#include "Exe/Archive/Engine/dozInflate64.h"

// One ARC header (29 bytes; 25 for the old stored form, method 1).
struct TArcHeader {
  static constexpr int kSize = 29;
  uint8_t Method = 0;
  std::string Name;
  uint32_t PackedSize = 0;
  uint32_t DosDate = 0;  // date in the high half, time in the low half
  uint16_t Crc16 = 0;
  uint32_t UnpackedSize = 0;
  int HeaderSize = kSize;
};

enum : uint8_t { arcEnd = 0, arcDirectory = 30, arcDirectoryEnd = 31 };

enum class TArcHeaderRead : uint8_t { Ok, End, Damaged };

// Reads the header at `position`: End at the end marker; Damaged when no
// marker is there or the header is cut short, also when the archive ends
// without its end marker (cut after an entry).
TArcHeaderRead ReadArcHeader(TStream32& stream, int64_t position, TArcHeader& header);

// The header's name in UTF-8 with "\" as separator. ARC marks no code page
// and records no host: a name that is valid UTF-8 (what arc writes on Linux)
// is read as it is, any other in the legacy code page. Listing, extracting
// and testing all name an entry through here, so it is written under the
// name it is listed by.
std::string ArcEntryName(const TArcHeader& header);

// The decoders, over the packed bytes of one entry; each hands its bytes to
// `put` (run-length decoding first when the method has it). They throw
// EArcData with the message number of the fault.
struct EArcData {
  int32_t Code;
};
class TArcSink;
void ArcUnsqueeze(TPackedInput& input, TArcSink& out);
void ArcUncrunch12(TPackedInput& input, TArcSink& out, bool newHash);
void ArcDynamicLzw(TPackedInput& input, TArcSink& out, int maxBits);

// Where decoded bytes go: straight out, or through the run-length decoder.
class TArcSink {
 public:
  virtual ~TArcSink() = default;
  virtual void Put(uint8_t byte) = 0;
};

class TUnArc : public TUnBase {
 public:
  void ExtractArchive(TStream32& archive) override;

 private:
  struct TListed {
    int64_t Offset = 0;
    std::string Prefix;  // the folders the entry lies in, as ArcEntryName reads them, each with "\"
  };
  // Lists the wanted entries; true when the walk met damage (a damaged or
  // missing header, data cut short) before the end marker.
  bool Scan(TStream32& archive);
  struct TAttempt {
    bool Decoded = false;  // the output was opened and the data decoded
    bool Passed = false;   // without a fault, with the stored CRC
    int32_t Fault = 0;     // the message of a data fault
  };
  void ExtractEntry(TStream32& archive, int64_t offset, const TArcHeader& header);
  bool AskGarblePassword(int attempt);
  TAttempt DecodeAttempt(TStream32& archive, int64_t offset, const TArcHeader& header, bool garbled);
  void Decode(TStream32& archive, const TArcHeader& header, TStream32*& output, bool garbled);

  std::vector<TListed> FListed;
};
