// Blowfish's low-level interface is the one that gives the blocks' words to
// us, so that their byte order is ours to choose.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "Platform/UnAce/AceCipher.h"

#include <algorithm>
#include <cstring>

namespace UnAce {
namespace {

constexpr size_t kLongestPassword = 50;

uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutLe32(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t Rotate(uint32_t value, unsigned count) { return (value << count) | (value >> (32 - count)); }

// The key: one SHA-1 block over the password (its first 50 bytes) as ACE
// pads it: the bytes, 0x80, zeros, the bit length as the last word, the
// block's words read little-endian.
std::array<uint32_t, 5> PasswordHash(std::string_view password) {
  const size_t length = std::min(password.size(), kLongestPassword);
  unsigned char block[64] = {};
  std::memcpy(block, password.data(), length);
  block[length] = 0x80;
  uint32_t w[80];
  for (int i = 0; i < 15; ++i) w[i] = Le32(block + 4 * i);
  w[15] = static_cast<uint32_t>(length * 8);
  for (int i = 16; i < 80; ++i) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  const std::array<uint32_t, 5> start = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  uint32_t a = start[0], b = start[1], c = start[2], d = start[3], e = start[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6u;
    }
    const uint32_t t = Rotate(a, 5) + f + e + k + w[i];
    e = d, d = c, c = Rotate(b, 30), b = a, a = t;
  }
  return {start[0] + a, start[1] + b, start[2] + c, start[3] + d, start[4] + e};
}

}  // namespace

Cipher::Cipher(std::string_view password) {
  // The hash's words go into Blowfish's subkeys as a 20-byte key would.
  unsigned char key[20];
  const std::array<uint32_t, 5> hash = PasswordHash(password);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) key[4 * i + j] = static_cast<unsigned char>(hash[i] >> (24 - 8 * j));
  BF_set_key(&key_, sizeof key, key);
}

void Cipher::Decrypt(unsigned char* data, size_t length) {
  for (size_t at = 0; at + 8 <= length; at += 8) {
    const uint32_t left = Le32(data + at), right = Le32(data + at + 4);
    BF_LONG block[2] = {left, right};
    BF_decrypt(block, &key_);
    PutLe32(data + at, static_cast<uint32_t>(block[0]) ^ chain_[0]);
    PutLe32(data + at + 4, static_cast<uint32_t>(block[1]) ^ chain_[1]);
    chain_ = {left, right};
  }
}

size_t DecryptingSource::Read(unsigned char* buffer, size_t capacity) {
  if (position_ == decrypted_) {
    // Keep the bytes of an unfinished block, fill up, decrypt whole blocks.
    const size_t kept = end_ - decrypted_;
    std::memmove(buffer_.data(), buffer_.data() + decrypted_, kept);
    end_ = kept;
    while (end_ < buffer_.size()) {
      const size_t got = encrypted_.Read(buffer_.data() + end_, buffer_.size() - end_);
      if (got == 0) break;
      end_ += got;
    }
    position_ = 0;
    decrypted_ = end_ - end_ % 8;
    cipher_.Decrypt(buffer_.data(), decrypted_);
  }
  const size_t count = std::min(capacity, decrypted_ - position_);
  std::memcpy(buffer, buffer_.data() + position_, count);
  position_ += count;
  return count;
}

}  // namespace UnAce
