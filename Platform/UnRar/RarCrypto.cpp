/*
 * Turns a password into AES keys and vectors, deciphers AES-CBC data and recomputes keyed
 * checksums, with libcrypto doing the hashing and the ciphering. KeyRing holds the current
 * password and caches what the two slow derivations give, so a repeated password and salt costs a
 * map lookup. A reader calls HavePassword, takes a key from Rar3 or Rar5, builds a CbcDecryptor
 * from it, and calls RejectPassword when the key turns out wrong. HmacSha256 drives both the RAR 5
 * derivation and the keyed checksums.
 */
#include "Platform/UnRar/RarCrypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/CodePage.h"

namespace UnRar {
namespace {

constexpr uint32_t kRar3Rounds = 0x40000;
// 0x4000, or 16384 rounds: the 0x40000 rounds split into 16 steps, one for each byte of the
// vector.
constexpr uint32_t kRar3IvStep = kRar3Rounds / 16;
constexpr size_t kMaxPasswordCharacters = 127;

struct FreeDigest {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeDigest>;

struct FreeMac {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct FreeMacContext {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// HMAC-SHA256 with one key, for many messages.
class HmacSha256 {
 public:
  // A failure here is kept in ok_ instead of thrown; Of() then returns a zero digest.
  HmacSha256(const uint8_t* key, size_t length) {
    mac_.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (mac_ != nullptr) context_.reset(EVP_MAC_CTX_new(mac_.get()));
    // The parameter builder takes a pointer to non-const characters, hence the local array. The
    // length 0 passed with it makes libcrypto measure the string.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    ok_ = context_ != nullptr && EVP_MAC_init(context_.get(), key, length, params) == 1;
  }
  // The MAC of the message, made of one or two pieces.
  Digest32 Of(const uint8_t* data, size_t length, const uint8_t* more = nullptr, size_t moreLength = 0) {
    Digest32 out{};
    size_t written = 0;
    // A null key keeps the key already set, with its pads computed once.
    if (ok_ && EVP_MAC_init(context_.get(), nullptr, 0, nullptr) == 1 &&
        EVP_MAC_update(context_.get(), data, length) == 1 &&
        (moreLength == 0 || EVP_MAC_update(context_.get(), more, moreLength) == 1))
      EVP_MAC_final(context_.get(), out.data(), &written, out.size());
    return out;
  }

 private:
  // Declared before context_, so that it is destroyed after the context made from it.
  std::unique_ptr<EVP_MAC, FreeMac> mac_;
  std::unique_ptr<EVP_MAC_CTX, FreeMacContext> context_;
  bool ok_ = false;
};

// The password in UTF-8 whatever the caller's bytes were: not UTF-8 means the
// legacy code page.
std::string PasswordUtf8(const std::string& password) {
  return Platform::IsValidUtf8(password) ? password : Platform::LegacyToUtf8(password);
}

// At most kMaxPasswordCharacters characters, as the archivers take them.
std::u32string Characters(const std::string& password) {
  std::u32string text = Platform::Utf8ToUtf32(PasswordUtf8(password));
  // The limit counts code points, not bytes: 127 characters outside the basic plane still become
  // 254 UTF-16 units in Rar3.
  if (text.size() > kMaxPasswordCharacters) text.resize(kMaxPasswordCharacters);
  return text;
}

}  // namespace

// A null salt leaves the salt bytes out of the stream. Without a digest context the key and the
// vector both stay zero.
Rar3Key DeriveRar3Key(const std::u16string& password, const Salt8* salt) {
  // The hashed stream is the UTF-16LE password, the salt and a 3-byte round
  // number, for every round; the running digest after every kRar3IvStep-th
  // round (from round 0 on) gives a byte of the vector.
  std::vector<uint8_t> seed;
  for (char16_t c : password) {
    seed.push_back(static_cast<uint8_t>(c & 0xFF));
    seed.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (salt != nullptr) seed.insert(seed.end(), salt->begin(), salt->end());
  Rar3Key result;
  DigestContext sha(EVP_MD_CTX_new());
  DigestContext copy(EVP_MD_CTX_new());
  if (sha == nullptr || copy == nullptr || EVP_DigestInit_ex(sha.get(), EVP_sha1(), nullptr) != 1) return result;
  std::vector<uint8_t> stream;
  stream.reserve((seed.size() + 3) * kRar3IvStep);
  // Hashes the rounds from `first` up to, not including, `end`.
  const auto hashRounds = [&](uint32_t first, uint32_t end) {
    stream.clear();
    for (uint32_t round = first; round < end; ++round) {
      stream.insert(stream.end(), seed.begin(), seed.end());
      // The round number goes in low byte first: round 0x012345 adds 45 23 01.
      stream.push_back(static_cast<uint8_t>(round));
      stream.push_back(static_cast<uint8_t>(round >> 8));
      stream.push_back(static_cast<uint8_t>(round >> 16));
    }
    EVP_DigestUpdate(sha.get(), stream.data(), stream.size());
  };
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned digestLength = 0;
  uint32_t next = 0;
  // Rounds are hashed in batches that end just after each vector round: round 0 alone, then 1 to
  // 16384, and so on up to 245760. The last batch, 245761 to 262143, follows the loop. No batch is
  // longer than kRar3IvStep rounds, so the reserved stream does not grow.
  for (size_t i = 0; i < result.iv.size(); ++i) {
    const uint32_t vectorRound = static_cast<uint32_t>(i) * kRar3IvStep;
    hashRounds(next, vectorRound + 1);
    next = vectorRound + 1;
    // Finalizing ends a digest, so it is done on a copy and the running one can take more rounds.
    EVP_MD_CTX_copy_ex(copy.get(), sha.get());
    EVP_DigestFinal_ex(copy.get(), digest, &digestLength);
    // The last of SHA-1's 20 bytes.
    result.iv[i] = digest[19];
  }
  hashRounds(next, kRar3Rounds);
  EVP_DigestFinal_ex(sha.get(), digest, &digestLength);
  // The key is the first four words of the digest, each little-endian.
  for (size_t word = 0; word < 4; ++word)
    for (size_t byte = 0; byte < 4; ++byte) result.key[word * 4 + byte] = digest[word * 4 + 3 - byte];
  return result;
}

Rar5Key DeriveRar5Key(const std::string& password, const Block16& salt, unsigned count) {
  // PBKDF2's first block, its chain carried on: the key after 2^count
  // iterations, the hash key 16 later, the check value 16 after that.
  Rar5Key result;
  // The shift needs a count below 32. A count of 15 gives 32768 iterations.
  const uint32_t iterations = 1u << count;
  HmacSha256 hmac(reinterpret_cast<const uint8_t*>(password.data()), password.size());
  // PBKDF2 appends the block number, big-endian, to the salt. One block of HMAC-SHA256 already
  // gives the 32 bytes of the key, so block 1 is enough.
  static constexpr uint8_t kBlockOne[] = {0, 0, 0, 1};
  Digest32 u = hmac.Of(salt.data(), salt.size(), kBlockOne, sizeof kBlockOne);
  Digest32 sum = u;
  Digest32 checkSum{};
  // At the top of pass i, sum is the XOR of the first i links of the chain. That is why the tests
  // come before the next link is computed, and why a count of 0 (one iteration) takes its key from
  // the very first link.
  for (uint32_t i = 1; i <= iterations + 32; ++i) {
    if (i == iterations) result.key = sum;
    if (i == iterations + 16) result.hashKey = sum;
    if (i == iterations + 32) {
      checkSum = sum;
      break;
    }
    u = hmac.Of(u.data(), u.size());
    for (size_t b = 0; b < sum.size(); ++b) sum[b] ^= u[b];
  }
  // Folds 32 bytes into 8: check[0] is the XOR of bytes 0, 8, 16 and 24.
  for (size_t b = 0; b < checkSum.size(); ++b) result.check[b % result.check.size()] ^= checkSum[b];
  return result;
}

uint32_t KeyedCrc32(const Digest32& hashKey, uint32_t crc) {
  // The CRC is hashed as four little-endian bytes, whatever the byte order of the host.
  const uint8_t raw[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                          static_cast<uint8_t>(crc >> 24)};
  const Digest32 mac = HmacSha256(hashKey.data(), hashKey.size()).Of(raw, sizeof raw);
  uint32_t keyed = 0;
  // Folds the MAC into 32 bits: bytes 0, 4, 8 up to 28 meet in the low byte, bytes 1, 5, 9 up to
  // 29 in the next.
  for (size_t i = 0; i < mac.size(); ++i) keyed ^= static_cast<uint32_t>(mac[i]) << ((i & 3) * 8);
  return keyed;
}

Digest32 KeyedDigest(const Digest32& hashKey, const Digest32& digest) {
  return HmacSha256(hashKey.data(), hashKey.size()).Of(digest.data(), digest.size());
}

std::array<uint8_t, 4> Sha256Prefix(const uint8_t* data, size_t length) {
  // EVP_Digest writes the whole digest, so it goes to a full-sized buffer first. If hashing fails
  // the prefix stays zero.
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned digestLength = 0;
  std::array<uint8_t, 4> prefix{};
  if (EVP_Digest(data, length, digest, &digestLength, EVP_sha256(), nullptr) == 1)
    std::memcpy(prefix.data(), digest, prefix.size());
  return prefix;
}

// ---- AES-CBC -------------------------------------------------------------------

struct CbcDecryptor::Context {
  struct Free {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, Free> cipher;
  bool ok = false;
};

CbcDecryptor::CbcDecryptor(const uint8_t* key, size_t keyLength, const Block16& iv) : context_(new Context) {
  context_->cipher.reset(EVP_CIPHER_CTX_new());
  // Any length other than 32 selects AES-128, which reads 16 bytes of key.
  const EVP_CIPHER* type = keyLength == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
  // Padding is turned off because libcrypto would otherwise hold back the last block of an update,
  // and Decrypt expects as many bytes out as it put in.
  context_->ok = context_->cipher != nullptr &&
                 EVP_DecryptInit_ex(context_->cipher.get(), type, nullptr, key, iv.data()) == 1 &&
                 EVP_CIPHER_CTX_set_padding(context_->cipher.get(), 0) == 1;
}

// Defined here, where Context is complete: the unique_ptr in the header could not delete it there.
CbcDecryptor::~CbcDecryptor() = default;

// The cipher context carries the last ciphered block from call to call, so successive calls must
// follow the order of the data. A length of 0 succeeds and changes nothing.
bool CbcDecryptor::Decrypt(uint8_t* data, size_t length) {
  if (!context_->ok || length % 16 != 0) return false;
  // libcrypto takes int lengths: large buffers go in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  // A piece of 2^30 bytes is a multiple of 16, so every piece ends on a block boundary.
  for (size_t done = 0; done < length;) {
    const size_t piece = std::min(kPiece, length - done);
    int written = 0;
    if (EVP_DecryptUpdate(context_->cipher.get(), data + done, &written, data + done, static_cast<int>(piece)) != 1 ||
        static_cast<size_t>(written) != piece)
      return false;
    done += piece;
  }
  return true;
}

// ---- the password ------------------------------------------------------------------

void KeyRing::SetPassword(const std::string& password) { password_ = password; }

// The password itself stays, so the one that served the last entry is tried first on the next.
void KeyRing::Begin() {
  wrong_.clear();
  tries_ = 0;
}

bool KeyRing::HavePassword() {
  if (!password_.empty()) return true;
  std::string answer;
  // An empty answer, or one already found wrong since Begin, counts as a refusal; password_ is
  // then left empty.
  if (!ask_ || !ask_(answer) || answer.empty() || wrong_.count(answer) != 0) return false;
  password_ = answer;
  return true;
}

bool KeyRing::RejectPassword() {
  constexpr int kMaxTries = 5;
  if (!password_.empty()) wrong_.insert(password_);
  password_.clear();
  // The first four rejections after Begin may ask again; the fifth gives up without asking.
  if (++tries_ >= kMaxTries) return false;
  return HavePassword();
}

const Rar3Key& KeyRing::Rar3(const Salt8* salt) {
  // The flag keeps an entry without a salt apart from one whose salt is eight zero bytes.
  const auto id = std::make_tuple(password_, salt != nullptr, salt != nullptr ? *salt : Salt8{});
  auto found = rar3_.find(id);
  if (found == rar3_.end()) {
    std::u16string wide;
    for (char32_t c : Characters(password_)) {
      // Splits a character beyond 16 bits into a surrogate pair: U+1F600 becomes D83D DE00.
      if (c >= 0x10000) {
        wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        wide += static_cast<char16_t>(c);
      }
    }
    found = rar3_.emplace(id, DeriveRar3Key(wide, salt)).first;
  }
  // The reference stays valid as more keys are added: a std::map does not move its nodes, and
  // nothing here erases them.
  return found->second;
}

// The count is part of the cache key because it changes the result even with the same password and
// salt. A first call costs 2^count + 32 HMACs, a repeated one a lookup.
const Rar5Key& KeyRing::Rar5(const Block16& salt, unsigned count) {
  const auto id = std::make_tuple(password_, salt, count);
  auto found = rar5_.find(id);
  if (found == rar5_.end())
    found = rar5_.emplace(id, DeriveRar5Key(Platform::Utf32ToUtf8(Characters(password_)), salt, count)).first;
  return found->second;
}

}  // namespace UnRar
