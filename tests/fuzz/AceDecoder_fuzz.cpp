// The ACE decoder alone, on raw packed data: the first byte picks the method
// (bit 0: ACE 2.0) and whether a second, solid entry follows on the same
// data (bit 1); the next three give the entry's size; the rest is the packed
// stream. Every decode must end within the entry's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/UnAce/AceDecoder.h"

namespace {

class Bytes : public UnAce::PackedSource {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(unsigned char* buffer, size_t capacity) override {
    const size_t count = capacity < size_ - at_ ? capacity : size_ - at_;
    for (size_t i = 0; i < count; ++i) buffer[i] = data_[at_ + i];
    at_ += count;
    return count;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void DecodeEntry(UnAce::Decoder& decoder, const uint8_t* data, size_t size, uint64_t entrySize, uint32_t method,
                 bool solid) {
  Bytes source(data, size);
  decoder.BeginEntry(source, entrySize, method, solid);
  std::vector<unsigned char> out(65536);
  uint64_t total = 0;
  for (size_t made = 1; made != 0;) {
    if (decoder.Decode(out.data(), out.size(), made) != UnAce::DecodeStatus::Ok) break;
    total += made;
  }
  if (total > entrySize) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static UnAce::Decoder decoder;
  const uint32_t method = (data[0] & 1) != 0 ? 2 : 1;
  const uint64_t entrySize = data[1] | (data[2] << 8) | (static_cast<uint64_t>(data[3]) << 16);
  DecodeEntry(decoder, data + 4, size - 4, entrySize, method, false);
  if (data[0] & 2) DecodeEntry(decoder, data + 4, size - 4, entrySize, method, true);
  return 0;
}
