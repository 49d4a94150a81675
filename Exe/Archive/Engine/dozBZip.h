// ZIP entries of method 12: TBZCompressStream is a write-only stream that
// feeds what is written to it through libbzip2's compressor and writes the
// compressed bytes to the archive, enciphered with the data keys for
// encrypted entries. Finishing (or freeing) the stream ends the bzip2 data; a
// stream that took in no byte writes nothing.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Exe/Archive/Engine/dozStreams.h"
#include "Exe/Archive/Engine/dozUnBZip.h"

class TBZCompressStream : public TStream32 {
 public:
  static constexpr int32_t kOutputBufferSize = 16384;

  // Block size 1 to 9 (units of 100,000 bytes), work factor 30.
  TBZCompressStream(TStream32& output, int blockSize, bool encrypt);
  ~TBZCompressStream() override;

  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Read(void* buffer, int32_t count) override;  // raises Ebz2libError
  // Only the current position: the bytes taken in.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Ends the bzip2 data; runs once. The destructor runs it when nobody did.
  void Finish();

  int64_t BytesIn() const { return FBytesIn; }
  bool Aborted = false;

 private:
  void Flush();

  TStream32& FOutput;
  bool FEncrypt;
  bz_stream FStream{};
  std::vector<char> FBuffer;
  int64_t FBytesIn = 0;
  bool FFinished = false;
};

// The block size by level: fast 2, normal 6, anything else 9.
int BZip2BlockSize(TDeflateType level);
