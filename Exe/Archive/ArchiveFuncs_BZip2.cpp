/*
 * Pulls packed bytes from the source in blocks, deciphers them in place when a password was
 * accepted, and hands them to libbz2. The password request has to come before the first read,
 * since it consumes the encryption header from the same source and leaves the keys ready for the
 * data behind it.
 */
#include "Exe/Archive/ArchiveFuncs_BZip2.h"

#include <QIODevice>

#include <algorithm>
#include <string>

namespace {

constexpr size_t kInputSize = 65536;

std::string ErrorText(int Code) { return "error " + std::to_string(Code); }

}  // namespace

TBZDecompressionStream::TBZDecompressionStream(QIODevice& Source) : source_(Source), input_(kInputSize) {
  const int result = BZ2_bzDecompressInit(&stream_, 0, 0);
  if (result < 0) throw EBZDecompressionError(ErrorText(result));
}

TBZDecompressionStream::~TBZDecompressionStream() { BZ2_bzDecompressEnd(&stream_); }

uint8_t TBZDecompressionStream::RequestStreamPassword(const TEntryCheck& Check) {
  QByteArray password;
  const uint8_t answer = ::RequestStreamPassword(source_, keys_, Check, password);
  if (answer == gpOK) Password = password;
  return answer;
}

int64_t TBZDecompressionStream::Read(char* Buffer, int64_t Count) {
  int64_t produced = 0;
  while (produced < Count && !ended_) {
    if (stream_.avail_in == 0) {
      const qint64 got = source_.read(input_.data(), qint64(input_.size()));
      if (got <= 0) break;  // the source ran out
      // Done once per block, straight after reading: the keys advance with every byte, so input
      // still waiting in the buffer must not pass through here again.
      if (!Password.isEmpty()) ZipCryptDecryptBuffer(keys_, reinterpret_cast<uint8_t*>(input_.data()), size_t(got));
      stream_.next_in = input_.data();
      stream_.avail_in = unsigned(got);
    }
    // avail_out is an unsigned int, so a larger request is served in rounds of at most 1 GiB.
    const unsigned room = unsigned(std::min<int64_t>(Count - produced, 1 << 30));
    stream_.next_out = Buffer + produced;
    stream_.avail_out = room;
    const int result = BZ2_bzDecompress(&stream_);
    produced += room - stream_.avail_out;
    if (result < 0) throw EBZCompressionError(ErrorText(result));
    if (result == BZ_STREAM_END) ended_ = true;
    if (OnProgress) OnProgress(this);
  }
  return produced;
}
