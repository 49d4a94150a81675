// Blowfish's low-level interface is the one that gives the blocks' words to
// us, so that their byte order is ours to choose.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "Platform/UnAce/AceCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace UnAce {
namespace {

uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutLe32(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

Cipher::Cipher(std::string_view password) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(password.data(), password.size(), digest, &length, EVP_sha1(), nullptr);
  BF_set_key(&key_, static_cast<int>(length), digest);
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
    for (size_t got; end_ < buffer_.size() && (got = encrypted_.Read(buffer_.data() + end_, buffer_.size() - end_)) > 0;)
      end_ += got;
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
