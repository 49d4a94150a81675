/*
 * Implements the traditional ZIP stream cipher on key sets held in the engine context. A password
 * is mixed into the data seeds to give the working keys, the 12-byte header is run through them,
 * and the entry data must follow directly, because each plain byte moves the keys on. Seeds,
 * working keys and the saved copy are shared by all callers that reach the same context, so work
 * on two entries with one key set must not be interleaved.
 */
#include "Exe/Archive/Engine/dozCrypt.h"

#include <sys/random.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <stdexcept>

namespace {

// One step of the CRC-32 register with zlib's table.
inline uint32_t Crc32Step(uint32_t crc, uint8_t byte) {
  static const z_crc_t* const table = get_crc_table();
  return static_cast<uint32_t>(table[(crc ^ byte) & 0xFFu]) ^ (crc >> 8);
}

// Fills the buffer from the system's random source, so that two headers made
// in the same instant differ.
void FillRandom(uint8_t* bytes, size_t length) {
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from what is already filled.
  size_t filled = 0;
  while (filled < length) {
    const ssize_t got = getrandom(bytes + filled, length - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source failed");
    }
    filled += static_cast<size_t>(got);
  }
}

}  // namespace

// The order matters: Key1 takes the low byte of the new Key0, and Key2 the high byte of the new
// Key1. The unsigned arithmetic wraps at 32 bits, which is part of the cipher.
void UpdateKeys(TSeedKeyRecord& keys, uint8_t plain) {
  keys.Key0 = Crc32Step(keys.Key0, plain);
  keys.Key1 = (keys.Key1 + (keys.Key0 & 0xFFu)) * 134775813u + 1u;
  keys.Key2 = Crc32Step(keys.Key2, static_cast<uint8_t>(keys.Key1 >> 24));
}

// Reads the keys without moving them on, so each call needs an UpdateKeys before the next byte.
// With Key2 = 0x34567890, temp is 0x7892, 0x7892 * 0x7893 is 0x38C99AD6 and the result is 0x9A.
uint8_t KeyStreamByte(const TSeedKeyRecord& keys) {
  const uint32_t temp = (keys.Key2 & 0xFFFFu) | 2u;
  return static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
}

TSeedKeyRecord& WorkingKeys(TKeySetKind kind) {
  TEngineKeySets& sets = EngineContext().Keys;
  return kind == TKeySetKind::Data ? sets.DataKeys : sets.HeaderKeys;
}

TSeedKeyRecord& SeedsOf(TKeySetKind kind) {
  TEngineKeySets& sets = EngineContext().Keys;
  return kind == TKeySetKind::Data ? sets.DataSeeds : sets.HeaderSeeds;
}

// The seeds must be set before they are copied, or the working keys would start from an
// uninitialised set.
void ResetKeys(TKeySetKind kind) {
  InitialiseSeedsOnce();
  WorkingKeys(kind) = SeedsOf(kind);
}

// SavedDataKeys is not touched, so RestoreDataKeys still needs an ApplyPassword before it.
void ResetAllSeeds() {
  TEngineKeySets& sets = EngineContext().Keys;
  sets.DataSeeds = kDefaultDataSeeds;
  sets.HeaderSeeds = kDefaultHeaderSeeds;
  sets.DataKeys = sets.DataSeeds;
  sets.HeaderKeys = sets.HeaderSeeds;
  sets.SeedsInitialised = true;
}

void InitialiseSeedsOnce() {
  if (!EngineContext().Keys.SeedsInitialised) ResetAllSeeds();
}

void ApplyPassword(std::string_view password) {
  InitialiseSeedsOnce();
  TEngineKeySets& sets = EngineContext().Keys;
  // Starts from the seeds and not from the current keys, so repeated calls do not add up. An empty
  // password leaves the keys equal to the seeds.
  sets.DataKeys = sets.DataSeeds;
  for (char c : password) UpdateKeys(sets.DataKeys, static_cast<uint8_t>(c));
  // Saved before any header or data byte moves the keys, so a restored set must begin with an
  // entry's 12-byte header.
  sets.SavedDataKeys = sets.DataKeys;
}

void RestoreDataKeys() {
  TEngineKeySets& sets = EngineContext().Keys;
  sets.DataKeys = sets.SavedDataKeys;
}

std::string KeyedPasswordBytes(std::string_view password) {
  return Platform::PasswordBytes(password, EngineContext().AnsiCodePage.c_str());
}

TEncryptionHeader MakeEncryptionHeader(std::string_view password, uint32_t crc) {
  ApplyPassword(KeyedPasswordBytes(password));
  TEncryptionHeader header{};
  FillRandom(header.data(), 10);
  // For a CRC of 0xAABBCCDD byte 10 is 0xBB and byte 11, the check byte, is 0xAA.
  header[10] = static_cast<uint8_t>(crc >> 16);
  header[11] = static_cast<uint8_t>(crc >> 24);
  // Leaves the data keys advanced past the header, where the entry data has to continue.
  EncipherBuffer(TKeySetKind::Data, header.data(), header.size());
  return header;
}

std::vector<std::string> PasswordKeyForms(std::string_view password) {
  std::vector<std::string> forms{KeyedPasswordBytes(password)};
  if (forms.front() != password) forms.emplace_back(password);
  // Archives written before such passwords were keyed whole hold the code
  // page's form with '?' for what it cannot hold.
  const std::string lossy = Platform::Utf8ToLegacy(password, nullptr, EngineContext().AnsiCodePage.c_str());
  // Compared with all the forms so far, so a password whose forms agree is tried just once.
  if (std::find(forms.begin(), forms.end(), lossy) == forms.end()) forms.push_back(lossy);
  return forms;
}

bool OpensEncryptionHeader(uint8_t header[kEncryptionHeaderSize], std::string_view keyBytes, uint16_t flags,
                           uint32_t crc, uint32_t dosDateTime) {
  if (keyBytes.empty()) return false;
  // With flag bit 3 the CRC follows the data, so the time serves instead: dosDateTime 0x5A2B6C40
  // gives 0x6C. Without it, CRC 0x89ABCDEF gives 0x89. One byte matches a wrong password about
  // once in 256, so true is not proof of the right one.
  const uint8_t check = (flags & 0x0008u) != 0 ? static_cast<uint8_t>(dosDateTime >> 8)
                                                : static_cast<uint8_t>(crc >> 24);
  ApplyPassword(keyBytes);
  DecipherBuffer(TKeySetKind::Data, header, kEncryptionHeaderSize);
  return header[kEncryptionHeaderSize - 1] == check;
}

bool CheckEncryptionHeader(uint8_t header[kEncryptionHeaderSize], std::string_view password,
                           uint16_t flags, uint32_t crc, uint32_t dosDateTime) {
  if (password.empty()) return false;
  // Each try deciphers in place, so the original bytes are kept to start the next one from. After
  // a failure the header holds the last try's output.
  TEncryptionHeader stored;
  std::copy(header, header + kEncryptionHeaderSize, stored.begin());
  // The legacy code page bytes first (archives made on Korean systems), then
  // the UTF-8 bytes (archives made where passwords are UTF-8).
  for (const std::string& bytes : PasswordKeyForms(password)) {
    std::copy(stored.begin(), stored.end(), header);
    if (OpensEncryptionHeader(header, bytes, flags, crc, dosDateTime)) return true;
  }
  return false;
}

void EncipherBuffer(TKeySetKind kind, uint8_t* bytes, size_t length) {
  // Works on a copy and stores it back at the end, so a long entry can be passed in consecutive
  // pieces with the same result as in one call.
  TSeedKeyRecord keys = WorkingKeys(kind);
  for (size_t i = 0; i < length; ++i) {
    // Kept before it is overwritten: both directions must update the keys from the plain byte, or
    // they would drift apart.
    const uint8_t plain = bytes[i];
    bytes[i] = plain ^ KeyStreamByte(keys);
    UpdateKeys(keys, plain);
  }
  WorkingKeys(kind) = keys;
}

void DecipherBuffer(TKeySetKind kind, uint8_t* bytes, size_t length) {
  TSeedKeyRecord keys = WorkingKeys(kind);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t plain = bytes[i] ^ KeyStreamByte(keys);
    bytes[i] = plain;
    UpdateKeys(keys, plain);
  }
  WorkingKeys(kind) = keys;
}

// Relies on the order of TEncryptionMethod: emZip_V2 is 6 and emPkAes1_128 is 7.
bool IsSupportedMethod(TEncryptionMethod method) { return method < 7; }

// The keys live in the context, not in the object, so making a second component of the same kind
// also resets the keys the first one sees.
TSeedKeys::TSeedKeys(TKeySetKind kind) : kind_(kind) {
  InitialiseSeedsOnce();
  SeedsOf(kind) = kind == TKeySetKind::Data ? kDefaultDataSeeds : kDefaultHeaderSeeds;
  ResetKeys(kind);
}

uint32_t TSeedKeys::Key(int index) const {
  const TSeedKeyRecord& keys = WorkingKeys(kind_);
  switch (index) {
    case 0: return keys.Key0;
    case 1: return keys.Key1;
    case 2: return keys.Key2;
    default: throw std::out_of_range("key index must be 0 to 2");
  }
}

void TSeedKeys::SetKey(int index, uint32_t value) {
  TSeedKeyRecord& keys = WorkingKeys(kind_);
  switch (index) {
    case 0: keys.Key0 = value; break;
    case 1: keys.Key1 = value; break;
    case 2: keys.Key2 = value; break;
    default: throw std::out_of_range("key index must be 0 to 2");
  }
}
