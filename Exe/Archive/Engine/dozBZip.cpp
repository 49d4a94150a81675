/*
 * Compresses a byte stream with libbzip2 and passes the result to another stream, enciphered on
 * request. Write and Finish both point the library at the one output buffer, run it, then call
 * Flush to empty that buffer before the next pass. Finish comes after the last Write, since later
 * writes are refused with 0.
 */
#include "Exe/Archive/Engine/dozBZip.h"

#include "Exe/Archive/Engine/dozCrypt.h"

namespace {
constexpr int kWorkFactor = 30;
}

int BZip2BlockSize(TDeflateType level) {
  switch (level) {
    case dtDeflateF: return 2;
    case dtDeflateN: return 6;
    default: return 9;
  }
}

TBZCompressStream::TBZCompressStream(TStream32& output, int blockSize, bool encrypt)
    : FOutput(output), FEncrypt(encrypt), FBuffer(kOutputBufferSize) {
  const int result = BZ2_bzCompressInit(&FStream, blockSize, 0, kWorkFactor);
  if (result == BZ_MEM_ERROR) throw Ebz2MEMError("The bz2 engine have not enough memory to initialize !");
  if (result != BZ_OK) throw Ebz2libError("The bz2 engine reports a fatal error during initialization process !");
}

TBZCompressStream::~TBZCompressStream() {
  try {
    // An exception leaving a destructor would end the program, so a failure to finish is reported
    // instead.
    Finish();
  } catch (const std::exception& error) {
    ReportUnseenError(std::string("bzip2 stream: ") + error.what());
  }
  BZ2_bzCompressEnd(&FStream);
}

void TBZCompressStream::Flush() {
  // The library lowers avail_out as it fills the buffer: with 16000 of 16384 left, 384 bytes are
  // written.
  const size_t produced = FBuffer.size() - FStream.avail_out;
  if (produced > 0) {
    auto* bytes = reinterpret_cast<uint8_t*>(FBuffer.data());
    if (FEncrypt) EncipherBuffer(TKeySetKind::Data, bytes, produced);
    FOutput.WriteBuffer(bytes, static_cast<int32_t>(produced));
  }
  FStream.next_out = FBuffer.data();
  FStream.avail_out = static_cast<unsigned>(FBuffer.size());
}

int32_t TBZCompressStream::Write(const void* buffer, int32_t count) {
  if (Aborted || FFinished || count <= 0) return 0;
  FBytesIn += count;
  FStream.next_in = static_cast<char*>(const_cast<void*>(buffer));
  FStream.avail_in = static_cast<unsigned>(count);
  // A pass can stop at a full output buffer with input left, so it repeats until avail_in is 0.
  while (FStream.avail_in > 0) {
    FStream.next_out = FBuffer.data();
    FStream.avail_out = static_cast<unsigned>(FBuffer.size());
    if (BZ2_bzCompress(&FStream, BZ_RUN) != BZ_RUN_OK)
      throw Ebz2libError("The bz2 engine reports a fatal error during compression process.");
    Flush();
  }
  return count;
}

void TBZCompressStream::Finish() {
  if (FFinished) return;
  // Set before the work, so that after a throw below the destructor does not finish again.
  FFinished = true;
  if (Aborted || FBytesIn == 0) return;
  for (;;) {
    FStream.next_out = FBuffer.data();
    FStream.avail_out = static_cast<unsigned>(FBuffer.size());
    const int result = BZ2_bzCompress(&FStream, BZ_FINISH);
    if (result != BZ_FINISH_OK && result != BZ_STREAM_END)
      throw Ebz2libError("The bz2 engine reports a fatal error during terminaison process.");
    Flush();
    // BZ_FINISH_OK means output still waits: 40000 bytes take three passes of 16384, 16384 and
    // 7232.
    if (result == BZ_STREAM_END) break;
  }
}

int32_t TBZCompressStream::Read(void*, int32_t) { throw Ebz2libError("Invalid stream operation"); }

int64_t TBZCompressStream::Seek(int64_t offset, TSeekOrigin origin) {
  return offset == 0 && origin == soCurrent ? FBytesIn : -1;
}
