/*
 * Decodes single archive entries, asking for a password when they are encrypted; the entry
 * procedures also check size and CRC. Those that write files run through DecodeToFile, which
 * handles the temporary file, the progress bars and the retry with a second key, and leaves the
 * reading to a decoder function. A decoder skips the extra field, sets up the keys, then lets
 * PumpEntry or CopyEntryData move the data; its TDecodeEnd becomes a result code only at the end.
 * The caller's cancel flag is passed down by reference and may change while messages are
 * processed.
 */
#include "Exe/Archive/ArchiveFuncs_ArchiveStream.h"

#include "Exe/Archive/ArchiveFuncs_BZip2.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Platform/FileSystem.h"
#include "Platform/MessagePump.h"

#include <QFile>
#include <QIODevice>

#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr size_t kInputSize = 65536;

// What decoding one entry came to, before it becomes a result code.
enum class TDecodeEnd { Done, Cancelled, DataError, Skipped, DiskFull };

uint8_t CodeOf(TDecodeEnd End) {
  switch (End) {
    case TDecodeEnd::Cancelled: return ecCancelled;
    case TDecodeEnd::DataError: return ecDataError;
    case TDecodeEnd::DiskFull: return ecDiskFull;
    default: return ecDone;
  }
}

// The password answer of a stream, as the procedures handle it: a cancel
// sets the caller's flag; a skip clears it and says so in the error window.
std::optional<TDecodeEnd> PasswordEnd(uint8_t Answer, const TFileItem& Entry, bool& Cancel) {
  if (Answer == gpCancelled) {
    Cancel = true;
    return TDecodeEnd::Cancelled;
  }
  if (Answer == gpSkipped) {
    Cancel = false;
    AddErrorLine(QStringLiteral("%1 파일의 압축풀기를 취소 했습니다.").arg(Entry.Name));
    return TDecodeEnd::Skipped;
  }
  // No value lets the decoder go on to the data.
  return std::nullopt;
}

bool WriteAll(QIODevice& Destination, const char* Data, int64_t Count) {
  // A short write counts as failure too. PumpEntry answers it with DataError, and DecodeToFile
  // then asks the output for its error to tell a full disk from damage.
  return Destination.write(Data, Count) == Count;
}

// Reads the entry's Size bytes through Read (which answers the bytes it
// produced, 0 at the end, or a negative code), writes them and checks size
// and CRC.
TDecodeEnd PumpEntry(const std::function<int64_t(char*, int64_t)>& Read, QIODevice& Destination,
                     const TFileItem& Entry, const TEntryCheck& Check, const bool& Cancel) {
  std::vector<char> buffer(size_t(std::min<int64_t>(Entry.Size, EntryChunkSize)) + 1);
  int64_t produced = 0;
  uint32_t crc = crc32(0, nullptr, 0);
  while (produced < Entry.Size) {
    Platform::ProcessMessages();
    // Read after the messages, since handling one of them may be what sets the flag this reference
    // points to.
    if (Cancel) return TDecodeEnd::Cancelled;
    // Never asks for more than the entry still lacks, so a stream that holds more than Size bytes
    // is cut there, and the CRC covers exactly Size bytes.
    const int64_t got = Read(buffer.data(), std::min(Entry.Size - produced, EntryChunkSize));
    if (got <= 0) return TDecodeEnd::DataError;  // damaged, or the data ended early
    if (!WriteAll(Destination, buffer.data(), got)) return TDecodeEnd::DataError;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(got));
    produced += got;
  }
  return crc == Check.Crc ? TDecodeEnd::Done : TDecodeEnd::DataError;
}

void SkipDataOffset(QIODevice& Source, const TFileItem& Entry) {
  // Relative to the position behind the entry's name, where SeekLocalHeader leaves the stream; it
  // must run once per decoding and before the password header is read.
  if (Entry.HandlerWord2) Source.seek(Source.pos() + Entry.HandlerWord2);
}

TDecodeEnd Inflate(QIODevice& Source, QIODevice& Destination, const TFileItem& Entry, const TEntryCheck& Check,
                   bool& Cancel) {
  SkipDataOffset(Source, Entry);
  ArchiveFuncs::TDecompressStream stream(Source);
  // Set before the first Read, because input is deciphered as it is loaded, with the keys that the
  // password request below sets up.
  stream.Decrypt = Entry.Encrypted;
  if (Entry.Encrypted)
    if (const auto end = PasswordEnd(stream.RequestStreamPassword(Check), Entry, Cancel)) return *end;
  return PumpEntry([&](char* b, int64_t n) { return stream.Read(b, n); }, Destination, Entry, Check, Cancel);
}

TDecodeEnd BZip2(QIODevice& Source, QIODevice& Destination, const TFileItem& Entry, const TEntryCheck& Check,
                 bool& Cancel) {
  SkipDataOffset(Source, Entry);
  TBZDecompressionStream stream(Source);
  if (Entry.Encrypted)
    if (const auto end = PasswordEnd(stream.RequestStreamPassword(Check), Entry, Cancel)) return *end;
  return PumpEntry([&](char* b, int64_t n) { return stream.Read(b, n); }, Destination, Entry, Check, Cancel);
}

TDecodeEnd Stored(QIODevice& Source, QIODevice& Destination, const TFileItem& Entry, const TEntryCheck& Check,
                  bool& Cancel) {
  SkipDataOffset(Source, Entry);
  TZipCryptKeys keys{};
  if (Entry.Encrypted) {
    QByteArray password;
    const uint8_t answer = GetEntryPassword(Source, keys, Check, password);
    if (answer == gpCancelled) {
      Cancel = true;
      return TDecodeEnd::Cancelled;
    }
    if (answer == gpSkipped) {
      Cancel = false;
      return TDecodeEnd::Skipped;
    }
    // Steps over the enciphered header, which is not part of the data; the end position below is
    // counted from here, so it is Entry.Size bytes on.
    Source.seek(Source.pos() + qint64(ZipCryptHeaderSize));
  }
  const TCopyResult copy = CopyEntryData(Source, Destination, nullptr, nullptr, Entry.Encrypted ? &keys : nullptr,
                                         Source.pos() + Entry.Size, Cancel);
  // Tested before the size, because a cancelled copy is short as well and would otherwise count as
  // damage.
  if (Cancel) return TDecodeEnd::Cancelled;
  return copy.Copied == Entry.Size && copy.Crc == Check.Crc ? TDecodeEnd::Done : TDecodeEnd::DataError;
}

using TDecoder = std::function<TDecodeEnd(QIODevice&, QIODevice&, const TFileItem&, const TEntryCheck&, bool&)>;

// One check byte lets about one wrong key in 256 through: a Korean password
// keyed with its CP949 bytes may pass an entry enciphered with its UTF-8
// bytes. True when the entry at Source's position is encrypted and a known
// password keyed with its UTF-8 bytes also passes its check byte, so that its
// data, failed with the first key, is worth decoding once more with that key.
bool Utf8KeyOpensToo(QIODevice& Source, const TFileItem& Entry, const TEntryCheck& Utf8Check) {
  if (!Entry.Encrypted) return false;
  const qint64 start = Source.pos();
  SkipDataOffset(Source, Entry);
  std::array<uint8_t, ZipCryptHeaderSize> header;
  const bool read = Source.read(reinterpret_cast<char*>(header.data()), qint64(header.size())) == qint64(header.size());
  // Back in front of the extra field, where the first decoding began and the second must begin.
  Source.seek(start);
  // These keys only answer the question and are dropped; the second decoding sets up its own
  // through its password request.
  TZipCryptKeys keys{};
  QByteArray password;
  return read && TryKnownPasswords(keys, header.data(), Utf8Check, password);
}

// Runs Decoder into the file OutName (or a counting sink); see
// InflateEntryToFile.
uint8_t DecodeToFile(const TDecoder& Decoder, QIODevice& Source, const QString& OutName, const TFileItem& Entry,
                     const TEntryCheck& Check, bool& Cancel, bool UseMapping, TProgress* FileBar,
                     TProgress* AllBar) {
  const bool test = OutName.isEmpty();
  // The file is written under a temporary name beside OutName and takes its
  // name once complete.
  Platform::PendingFile partial;
  // errno must be looked at right after the failed Open, before another call can change it.
  if (!test && !partial.Open(QFile::encodeName(OutName).toStdString()))
    return Platform::IsDiskFull(errno) ? ecDiskFull : ecCannotCreate;
  // Closed at once because the output stream below opens the temporary file again by its path.
  if (!test && !partial.Close()) return ecCannotCreate;
  const qint64 start = Source.pos();
  const qint64 fileBarStart = FileBar ? FileBar->GetPosition() : 0;
  const qint64 allBarStart = AllBar ? AllBar->GetPosition() : 0;
  // Decodes into a new (or emptied) output; the bars start again each time.
  const auto decode = [&](const TEntryCheck& KeyCheck) {
    std::unique_ptr<TWriteProgressFileStream> output;
    try {
      output = std::make_unique<TWriteProgressFileStream>(QFile::decodeName(partial.TempPath().c_str()), fmCreate,
                                                          FileBar, AllBar, UseMapping && Entry.Size <= MaxMappedSize,
                                                          Entry.Size);
    } catch (const EFOpenError&) {
      // No value stands for an output that could not be created, as distinct from every
      // TDecodeEnd; it ends as ecCannotCreate without a retry.
      return std::optional<TDecodeEnd>();
    }
    if (FileBar) FileBar->SetPosition(fileBarStart);
    if (AllBar) AllBar->SetPosition(allBarStart);
    TDecodeEnd end = TDecodeEnd::Done;  // an empty entry needs no reading
    try {
      // With Size 0 the decoder is not called, so no password is asked and no CRC compared.
      if (Entry.Size > 0) end = Decoder(Source, *output, Entry, KeyCheck, Cancel);
    } catch (const std::exception&) {
      end = TDecodeEnd::DataError;
    }
    // Data the disk did not take is no damage of the archive.
    if (Platform::IsDiskFull(output->WriteError())) end = TDecodeEnd::DiskFull;
    // The output stream is destroyed on return, so the file is closed before a second decoding
    // empties it or Rename gives it its final name.
    return std::optional(end);
  };
  std::optional<TDecodeEnd> decoded = decode(Check);
  TEntryCheck utf8Check = Check;
  utf8Check.Utf8KeyOnly = true;
  // Retried once at most, and only for DataError: a wrong key that passed the check byte shows up
  // as damaged data. The seek comes first because the failed decoding has moved Source.
  if (decoded == TDecodeEnd::DataError && Source.seek(start) && Utf8KeyOpensToo(Source, Entry, utf8Check))
    decoded = decode(utf8Check);
  if (!decoded) return ecCannotCreate;
  // Without Done there is no Rename, so incomplete data never takes the name OutName.
  if (test || *decoded != TDecodeEnd::Done) return CodeOf(*decoded);
  return partial.Rename() ? ecDone : ecCannotCreate;
}

}  // namespace

// ---------------------------------------------------------------------------
// TDecompressStream

ArchiveFuncs::TDecompressStream::TDecompressStream(QIODevice& Source, int WindowBits) : source_(Source), input_(kInputSize) {
  // A failure here is not thrown; it is kept in pendingError_ and comes out of the first Read.
  initialised_ = inflateInit2(&stream_, WindowBits) == Z_OK;
  if (!initialised_) pendingError_ = Z_MEM_ERROR;
}

ArchiveFuncs::TDecompressStream::~TDecompressStream() {
  // Gives back what was read ahead, leaving the source right behind the compressed data: of 65536
  // bytes loaded with 60000 used, it goes back 5536.
  if (stream_.avail_in > 0) source_.seek(source_.pos() - stream_.avail_in);
  if (initialised_) inflateEnd(&stream_);
}

uint8_t ArchiveFuncs::TDecompressStream::RequestStreamPassword(const TEntryCheck& Check) {
  QByteArray password;
  const uint8_t answer = ::RequestStreamPassword(source_, keys_, Check, password);
  if (answer == gpOK) Password = password;
  return answer;
}

int64_t ArchiveFuncs::TDecompressStream::Read(char* Buffer, int64_t Count) {
  // An error held back by the previous call, or by the constructor, is reported now and cleared.
  if (pendingError_ != Z_OK) return std::exchange(pendingError_, Z_OK);
  int64_t produced = 0;
  while (produced < Count && !ended_) {
    if (stream_.avail_in == 0) {
      const qint64 got = source_.read(input_.data(), qint64(input_.size()));
      // Deciphered exactly once, on loading, since the keys move on with each byte; doing it again
      // or out of order would ruin the rest.
      if (got > 0 && Decrypt) ZipCryptDecryptBuffer(keys_, reinterpret_cast<uint8_t*>(input_.data()), size_t(got));
      stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
      stream_.avail_in = uInt(std::max<qint64>(got, 0));
    }
    // avail_out is an unsigned int, so a larger request is served in steps of at most 1 GiB.
    const uInt room = uInt(std::min<int64_t>(Count - produced, 1 << 30));
    stream_.next_out = reinterpret_cast<Bytef*>(Buffer + produced);
    stream_.avail_out = room;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    produced += room - stream_.avail_out;
    if (result == Z_STREAM_END) {
      ended_ = true;
    } else if (result != Z_OK) {
      // Z_BUF_ERROR: no progress was possible, the source is exhausted.
      if (produced == 0) return result;
      // Bytes already produced are handed over first and the error waits for the next call;
      // returning it now would lose them.
      pendingError_ = result;
      break;
    }
  }
  return produced;
}

// ---------------------------------------------------------------------------
// Procedures

TCopyResult CopyEntryData(QIODevice& Source, QIODevice& Destination, TProgress* BarA, TProgress* BarB,
                          TZipCryptKeys* Keys, int64_t EndPosition, const bool& Cancel) {
  // Cancel, an early end of the source and a failed write all just end the loop; the caller sees
  // it from Copied falling short of what it expects.
  TCopyResult result;
  result.Crc = crc32(0, nullptr, 0);
  std::vector<char> buffer(static_cast<size_t>(EntryChunkSize));
  while (Source.pos() < EndPosition && !Cancel) {
    const qint64 got = Source.read(buffer.data(), std::min<qint64>(EntryChunkSize, EndPosition - Source.pos()));
    if (got <= 0) break;
    if (Keys) ZipCryptDecryptBuffer(*Keys, reinterpret_cast<uint8_t*>(buffer.data()), size_t(got));
    if (!WriteAll(Destination, buffer.data(), got)) break;
    result.Crc = crc32(result.Crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(got));
    result.Copied += got;
    for (TProgress* bar : {BarA, BarB})
      if (bar) bar->SetPosition(bar->GetPosition() + got);
    Platform::ProcessMessages();
  }
  return result;
}

bool DecryptStoredEntry(QIODevice& Source, QIODevice& Destination, const QByteArray& Password, TProgress* BarA,
                        TProgress* BarB, const TEntryCheck& Check) {
  std::array<uint8_t, ZipCryptHeaderSize> header;
  if (Source.read(reinterpret_cast<char*>(header.data()), qint64(header.size())) != qint64(header.size()))
    return false;
  TZipCryptKeys keys{};
  if (!CheckPasswordText(keys, header.data(), Check, Password)) return false;
  for (TProgress* bar : {BarA, BarB})
    if (bar) bar->SetPosition(bar->GetPosition() + qint64(header.size()));
  const bool cancel = false;
  // Source is taken to hold this entry's data alone, so copying runs to its end; the constant
  // false means it cannot be cancelled.
  CopyEntryData(Source, Destination, BarA, BarB, &keys, Source.size(), cancel);
  Destination.seek(0);
  return true;
}

uint8_t InflateEntry(QIODevice& Source, QIODevice& Destination, const TFileItem& Entry, const TEntryCheck& Check,
                     bool& Cancel) {
  try {
    // Writes straight to Destination, with neither the temporary file nor the second key attempt
    // of DecodeToFile, so partial output may remain there after a failure.
    return Entry.Size > 0 ? CodeOf(Inflate(Source, Destination, Entry, Check, Cancel)) : uint8_t(ecDone);
  } catch (const std::exception&) {
    return ecDataError;
  }
}

uint8_t InflateEntryToFile(QIODevice& Source, const QString& OutName, const TFileItem& Entry,
                           const TEntryCheck& Check, bool& Cancel, bool UseMapping, TProgress* FileBar,
                           TProgress* AllBar) {
  return DecodeToFile(Inflate, Source, OutName, Entry, Check, Cancel, UseMapping, FileBar, AllBar);
}

uint8_t BZip2EntryToFile(QIODevice& Source, const QString& OutName, const TFileItem& Entry,
                         const TEntryCheck& Check, bool& Cancel, bool UseMapping, TProgress* FileBar,
                         TProgress* AllBar) {
  return DecodeToFile(BZip2, Source, OutName, Entry, Check, Cancel, UseMapping, FileBar, AllBar);
}

uint8_t StoredEntryToFile(QIODevice& Source, const QString& OutName, const TFileItem& Entry,
                          const TEntryCheck& Check, bool& Cancel, bool UseMapping, TProgress* FileBar,
                          TProgress* AllBar) {
  return DecodeToFile(Stored, Source, OutName, Entry, Check, Cancel, UseMapping, FileBar, AllBar);
}

uint8_t DecodedEntryToFile(const TEntryDecodingStreamMaker& MakeStream, QIODevice& Source, const QString& OutName,
                           const TFileItem& Entry, const TEntryCheck& Check, bool& Cancel, bool UseMapping,
                           TProgress* FileBar, TProgress* AllBar) {
  const auto decode = [&MakeStream](QIODevice& From, QIODevice& Destination, const TFileItem& Item,
                                    const TEntryCheck& ItemCheck, bool& ItemCancel) {
    SkipDataOffset(From, Item);
    // Made anew for each decoding, so a second attempt with the other key starts without state
    // from the first.
    const std::unique_ptr<TEntryDecodingStream> stream = MakeStream(From);
    if (Item.Encrypted)
      if (const auto end = PasswordEnd(stream->RequestStreamPassword(ItemCheck), Item, ItemCancel)) return *end;
    return PumpEntry([&](char* b, int64_t n) { return stream->Read(b, n); }, Destination, Item, ItemCheck,
                     ItemCancel);
  };
  return DecodeToFile(decode, Source, OutName, Entry, Check, Cancel, UseMapping, FileBar, AllBar);
}
