// Turns one archive entry's bytes into an output file, or into nothing when
// the entry is only tested: an inflating stream with traditional ZIP
// decryption and the procedures for stored, Deflate and bzip2 entries. Every
// entry is checked against its CRC-32 and size; a partial output never
// replaces or leaves a file.
#pragma once

#include "Exe/Archive/ArchiveFuncs_Deflate.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/UserInterface_Progress.h"

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// Results of the entry procedures.
enum : uint8_t {
  ecDone = 0,  // also: the user skipped the entry at the password prompt
  ecCancelled = 1,
  ecDataError = 2,  // damaged or short data, a CRC mismatch, a read or write failure
  ecCannotCreate = 3,
  ecUnsupportedMethod = 4,
  ecNoLocalHeader = 5,
  ecDiskFull = 6,  // the output could not be made or written whole: the disk is full
};

// Output is produced in chunks of at most this many bytes.
inline constexpr int64_t EntryChunkSize = 102400;

// The engine has a stream of the same name; this one lives in its own
// namespace.
namespace ArchiveFuncs {

// Raw Deflate (window bits -15) from the source's current position. There is
// no seeking: the entry's start is not known to the stream.
class TDecompressStream {
 public:
  explicit TDecompressStream(QIODevice& Source, int WindowBits = -15);
  // Gives the input read but not used back to the source, so that it stands
  // right after the compressed data.
  ~TDecompressStream();
  TDecompressStream(const TDecompressStream&) = delete;
  TDecompressStream& operator=(const TDecompressStream&) = delete;

  bool Decrypt = false;  // the source bytes are traditionally encrypted
  QByteArray Password;

  // Reads the 12 encryption-header bytes and asks for the password
  // (remembered ones first): gpOK, gpCancelled (also for a short header) or
  // gpSkipped.
  uint8_t RequestStreamPassword(const TEntryCheck& Check);
  // The bytes produced (up to Count). A decoder error or a source that runs
  // out is answered with a negative zlib code (Z_BUF_ERROR when the source is
  // exhausted), after any bytes produced before it were handed over.
  int64_t Read(char* Buffer, int64_t Count);
  bool Ended() const { return ended_; }

 private:
  QIODevice& source_;
  z_stream stream_{};
  bool initialised_ = false;
  std::vector<char> input_;
  TZipCryptKeys keys_{};
  bool ended_ = false;
  int pendingError_ = Z_OK;
};

}  // namespace ArchiveFuncs

struct TCopyResult {
  int64_t Copied = 0;
  uint32_t Crc = 0;  // CRC-32 of the bytes written (after deciphering)
};

// Copies from the source's position up to EndPosition in chunks of
// EntryChunkSize, deciphering with Keys when given, advancing the bars that
// are given, pumping messages and stopping when Cancel becomes set or the
// source runs out.
TCopyResult CopyEntryData(QIODevice& Source, QIODevice& Destination, TProgress* BarA, TProgress* BarB,
                          TZipCryptKeys* Keys, int64_t EndPosition, const bool& Cancel);

// Source holds the 12-byte encryption header and then the stored data, from
// its position. When Password passes the header check, the data is
// deciphered into Destination (left at position 0) and the answer is true;
// otherwise nothing is written.
bool DecryptStoredEntry(QIODevice& Source, QIODevice& Destination, const QByteArray& Password, TProgress* BarA,
                        TProgress* BarB, const TEntryCheck& Check);

// Inflates the entry from the source's position (after HandlerWord2 bytes of
// extra data) into Destination.
uint8_t InflateEntry(QIODevice& Source, QIODevice& Destination, const TFileItem& Entry, const TEntryCheck& Check,
                     bool& Cancel);

// The entry into the file OutName (its folders made), or only counted when
// OutName is empty (a test). The file is written under a temporary name in
// its folder and takes OutName only when the entry decoded completely and
// its CRC matched; a file already at OutName stays untouched otherwise.
// UseMapping lets the output be pre-sized to the entry's size.
uint8_t InflateEntryToFile(QIODevice& Source, const QString& OutName, const TFileItem& Entry,
                           const TEntryCheck& Check, bool& Cancel, bool UseMapping, TProgress* FileBar,
                           TProgress* AllBar);
uint8_t BZip2EntryToFile(QIODevice& Source, const QString& OutName, const TFileItem& Entry,
                         const TEntryCheck& Check, bool& Cancel, bool UseMapping, TProgress* FileBar,
                         TProgress* AllBar);
uint8_t StoredEntryToFile(QIODevice& Source, const QString& OutName, const TFileItem& Entry,
                          const TEntryCheck& Check, bool& Cancel, bool UseMapping, TProgress* FileBar,
                          TProgress* AllBar);

// A decoding stream of a format's own over one entry's packed bytes, read the
// way the procedures above read the model's streams.
class TEntryDecodingStream {
 public:
  virtual ~TEntryDecodingStream() = default;
  // Reads the 12 encryption-header bytes and asks for the password
  // (remembered ones first): gpOK, gpCancelled or gpSkipped.
  virtual uint8_t RequestStreamPassword(const TEntryCheck& Check) = 0;
  // The bytes produced (up to Count); 0 or a negative value when nothing more
  // comes. Damaged data may also raise.
  virtual int64_t Read(char* Buffer, int64_t Count) = 0;
};
using TEntryDecodingStreamMaker = std::function<std::unique_ptr<TEntryDecodingStream>(QIODevice& Source)>;

// InflateEntryToFile with a stream that MakeStream makes over the source.
uint8_t DecodedEntryToFile(const TEntryDecodingStreamMaker& MakeStream, QIODevice& Source, const QString& OutName,
                           const TFileItem& Entry, const TEntryCheck& Check, bool& Cancel, bool UseMapping,
                           TProgress* FileBar, TProgress* AllBar);
