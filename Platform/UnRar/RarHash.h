// The checksums RAR archives keep of entry data: CRC-32, and BLAKE2sp (eight
// BLAKE2s leaves over interleaved 64-byte blocks under one root) in RAR 5.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace UnRar {

class Blake2sp {
 public:
  Blake2sp();
  void Update(const uint8_t* data, size_t length);
  std::array<uint8_t, 32> Final();

  // One BLAKE2s hash of the tree (public for the tree's own use).
  struct Node {
    std::array<uint32_t, 8> h{};
    uint64_t counter = 0;
    std::array<uint8_t, 64> buffer{};
    size_t buffered = 0;
    bool lastNode = false;
    void Init(uint32_t nodeOffset, uint32_t nodeDepth, bool last);
    void Update(const uint8_t* data, size_t length);
    std::array<uint8_t, 32> Final();
    void Compress(const uint8_t* block, bool lastBlock);
  };

 private:
  std::array<Node, 8> leaves_;
  size_t position_ = 0;  // bytes taken so far, which tell the leaf of the next one
};

// The running checksum of an entry's data, of the kind its header stores.
class DataHash {
 public:
  explicit DataHash(bool blake2sp) : blake2sp_(blake2sp) {}
  void Update(const uint8_t* data, size_t length);
  uint32_t Crc32() const { return crc_; }
  std::array<uint8_t, 32> Digest() { return blake_.Final(); }

 private:
  bool blake2sp_;
  uint32_t crc_ = 0;
  Blake2sp blake_;
};

}  // namespace UnRar
