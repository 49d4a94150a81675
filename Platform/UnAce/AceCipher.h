// The cipher of ACE's encrypted entries: Blowfish in CBC mode over 8-byte
// blocks of two little-endian words, keyed by a SHA-1 hash of the password.
// An encrypted entry's packed data is padded to whole blocks. The key's
// derivation follows what is known of the format but is not yet confirmed:
// the one encrypted sample at hand does not open with its password.
#pragma once

#include <openssl/blowfish.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/UnAce/AceDecoder.h"

namespace UnAce {

class Cipher {
 public:
  explicit Cipher(std::string_view password);
  // Decrypts whole blocks in place (`length` a multiple of 8), continuing
  // the chain of the blocks before.
  void Decrypt(unsigned char* data, size_t length);

 private:
  BF_KEY key_{};
  std::array<uint32_t, 2> chain_{};
};

// The packed bytes of another source, decrypted. Bytes after the last whole
// block are not part of the data.
class DecryptingSource : public PackedSource {
 public:
  DecryptingSource(PackedSource& encrypted, std::string_view password) : encrypted_(encrypted), cipher_(password) {}
  size_t Read(unsigned char* buffer, size_t capacity) override;

 private:
  PackedSource& encrypted_;
  Cipher cipher_;
  std::array<unsigned char, 16384> buffer_{};
  size_t position_ = 0;  // of the next decrypted byte to hand out
  size_t decrypted_ = 0; // decrypted bytes in the buffer
  size_t end_ = 0;       // bytes in the buffer
};

}  // namespace UnAce
