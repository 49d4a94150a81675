// The RAR 2.9 and RAR 5 decoders on raw packed data, one to three entries of
// a stream (solid or each afresh). Layout: a mode byte (bit 0: RAR 5, else
// RAR 2.9; bit 1: the entries after the first are solid), then for each
// entry its unpacked size and packed length (3 bytes each, little-endian)
// and its packed bytes. The decoders are kept from run to run, as the
// library keeps one per archive: each run starts a fresh stream, and their
// windows and model memory (costly to give back under the sanitizer) stay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Platform/UnRar/RarBitInput.h"
#include "Platform/UnRar/RarUnpack.h"

namespace {

struct CountingSink : UnRar::UnpackSink {
  bool Write(const uint8_t*, size_t size) override {
    written += size;
    return true;
  }
  uint64_t written = 0;
};

uint32_t Take24(const uint8_t*& data, size_t& size) {
  if (size < 3) {
    size = 0;
    return 0;
  }
  const uint32_t value = data[0] | data[1] << 8 | data[2] << 16;
  data += 3;
  size -= 3;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = *data++;
  --size;
  static std::unique_ptr<UnRar::Unpacker> rar29 = UnRar::MakeUnpacker29();
  static std::unique_ptr<UnRar::Unpacker> rar5[8];
  const unsigned dictionary = mode >> 2 & 7;
  if (!rar5[dictionary]) rar5[dictionary] = UnRar::MakeUnpacker50(uint64_t{128} << 10 << dictionary);
  UnRar::Unpacker* unpacker = (mode & 1) ? rar5[dictionary].get() : rar29.get();
  for (int entry = 0; entry < 3 && size > 0; ++entry) {
    const uint32_t unpacked = Take24(data, size) & 0xFFFFF;  // up to 1 MiB of output
    size_t length = Take24(data, size);
    if (length > size) length = size;
    UnRar::MemorySource source(data, length);
    CountingSink sink;
    const UnRar::UnpackStatus status = unpacker->Unpack(source, sink, unpacked, entry > 0 && (mode & 2));
    if (status == UnRar::UnpackStatus::Done && sink.written != unpacked) std::abort();
    if (sink.written > unpacked) std::abort();
    data += length;
    size -= length;
  }
  return 0;
}
