// A read-only bzip2 decoding stream over an archive stream, deciphering
// traditional ZIP encryption on the way in when a password was accepted.
#pragma once

#include "Exe/Archive/ArchiveFuncs_Deflate.h"

#include <QByteArray>
#include <QString>

#include <bzlib.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

class QIODevice;

class EBZip2Error : public std::runtime_error {
 public:
  explicit EBZip2Error(const std::string& Message) : std::runtime_error(Message) {}
};
class EBZCompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
};
class EBZDecompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
};

// Reads from the source's current position. There is no seeking: a stream
// over one entry has no way back to the entry's start other than making a
// new stream there.
class TBZDecompressionStream {
 public:
  // Throws EBZDecompressionError "error <code>" when the decoder cannot start.
  explicit TBZDecompressionStream(QIODevice& Source);
  ~TBZDecompressionStream();
  TBZDecompressionStream(const TBZDecompressionStream&) = delete;
  TBZDecompressionStream& operator=(const TBZDecompressionStream&) = delete;

  // Fires after every decoding step.
  std::function<void(TBZDecompressionStream* Sender)> OnProgress;
  // Set once a password opened the entry; the input is then deciphered.
  QByteArray Password;

  // Reads the 12 encryption-header bytes and asks for the password
  // (remembered ones first): gpOK, gpCancelled (also for a short header) or
  // gpSkipped.
  uint8_t RequestStreamPassword(const TEntryCheck& Check);
  // Up to Count bytes; fewer when the source runs out or the bzip2 data ends.
  // Damaged data throws EBZCompressionError "error <code>".
  int64_t Read(char* Buffer, int64_t Count);
  // The end of the bzip2 data was reached.
  bool Ended() const { return ended_; }
  // Bytes read from the source but not used: after the end, those that follow
  // the bzip2 data (the source stands that far past it).
  int64_t UnusedInputSize() const { return stream_.avail_in; }

 private:
  QIODevice& source_;
  bz_stream stream_{};
  std::vector<char> input_;
  TZipCryptKeys keys_{};
  bool ended_ = false;
};
