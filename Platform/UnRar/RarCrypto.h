// The ciphers of RAR archives, over libcrypto: the keys derived from a
// password (RAR 2.9-4: SHA-1 over the UTF-16 password and the salt; RAR 5:
// PBKDF2-HMAC-SHA256 with its password check value and the key that turns
// the checksums of encrypted files into keyed ones), AES-CBC deciphering,
// and the password a caller gives or is asked for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

namespace UnRar {

using Salt8 = std::array<uint8_t, 8>;
using Block16 = std::array<uint8_t, 16>;
using Digest32 = std::array<uint8_t, 32>;

// AES-128 key and initial vector of RAR 2.9-4.
struct Rar3Key {
  Block16 key{};
  Block16 iv{};
};

// What a RAR 5 password gives with one salt and iteration count.
struct Rar5Key {
  Digest32 key{};                  // AES-256
  Digest32 hashKey{};              // keys the checksums of encrypted files
  std::array<uint8_t, 8> check{};  // compared with the stored check value
};

// The most iterations (as a power of two) a RAR 5 key may ask for.
inline constexpr unsigned kMaxRar5KdfCount = 24;

Rar3Key DeriveRar3Key(const std::u16string& password, const Salt8* salt);
Rar5Key DeriveRar5Key(const std::string& password, const Block16& salt, unsigned count);

// RAR 5 checksums of encrypted entries are stored keyed: the CRC-32 or the
// BLAKE2sp digest of the data passes through HMAC-SHA256 with the hash key.
uint32_t KeyedCrc32(const Digest32& hashKey, uint32_t crc);
Digest32 KeyedDigest(const Digest32& hashKey, const Digest32& digest);

// The first four bytes of SHA-256 of data, which guard a stored check value.
std::array<uint8_t, 4> Sha256Prefix(const uint8_t* data, size_t length);

// AES-CBC deciphering in place, in whole 16-byte blocks.
class CbcDecryptor {
 public:
  // keyLength 16 (AES-128) or 32 (AES-256).
  CbcDecryptor(const uint8_t* key, size_t keyLength, const Block16& iv);
  ~CbcDecryptor();
  CbcDecryptor(const CbcDecryptor&) = delete;
  CbcDecryptor& operator=(const CbcDecryptor&) = delete;
  // False when libcrypto failed; length must be a multiple of 16.
  bool Decrypt(uint8_t* data, size_t length);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The password of an open archive: the one the caller set, or asked for
// through the caller's callback when first needed. A password found wrong is
// remembered, so that giving it again ends the asking; the derived keys are
// kept per salt.
class KeyRing {
 public:
  // Fills the password; false when the caller refused.
  using Ask = std::function<bool(std::string& password)>;

  void SetAsk(Ask ask) { ask_ = std::move(ask); }
  void SetPassword(const std::string& password);
  // True when a password is there, asking for one when none is.
  bool HavePassword();
  // A header or an entry starts to need the password: the tries of the one
  // before are forgotten (entries may have passwords of their own).
  void Begin();
  // The password tried last was wrong: it is dropped and another asked for.
  // True when the caller gave one not found wrong for this need (a few
  // times at most).
  bool RejectPassword();

  // The keys of the current password (HavePassword first).
  const Rar3Key& Rar3(const Salt8* salt);
  const Rar5Key& Rar5(const Block16& salt, unsigned count);

 private:
  Ask ask_;
  std::string password_;  // UTF-8 (or the caller's bytes when they are not UTF-8)
  std::set<std::string> wrong_;
  int tries_ = 0;
  std::map<std::tuple<std::string, bool, Salt8>, Rar3Key> rar3_;
  std::map<std::tuple<std::string, Block16, unsigned>, Rar5Key> rar5_;
};

}  // namespace UnRar
