// Traditional ZIP encryption ("ZIP 2.0"): three 32-bit keys updated from each
// plain byte through the CRC-32 table, the key stream byte, and the 12-byte
// encryption header in front of each encrypted entry. The engine keeps two key
// sets in its context: the data keys for entry data and the header keys for the
// encrypted-header records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozConsts.h"

enum class TKeySetKind : uint8_t { Data, Header };

// The published initial keys; the data seeds start at these.
inline constexpr TSeedKeyRecord kDefaultDataSeeds{0x12345678u, 0x23456789u, 0x34567890u};
// The engine's own fixed seeds of the header keys, the same for every reader
// and writer of the program.
inline constexpr TSeedKeyRecord kDefaultHeaderSeeds{0x4D6F6672u, 0x61484B31u, 0x9E3779B9u};

inline constexpr size_t kEncryptionHeaderSize = 12;
using TEncryptionHeader = std::array<uint8_t, kEncryptionHeaderSize>;

// One step of the cipher on a key record.
void UpdateKeys(TSeedKeyRecord& keys, uint8_t plain);
uint8_t KeyStreamByte(const TSeedKeyRecord& keys);

// The working keys and seeds of one set in the engine context.
TSeedKeyRecord& WorkingKeys(TKeySetKind kind);
TSeedKeyRecord& SeedsOf(TKeySetKind kind);
// Working keys := seeds of the set.
void ResetKeys(TKeySetKind kind);
// Both sets: seeds to their defaults and working keys to the seeds.
void ResetAllSeeds();
// Once per process (the first component): ResetAllSeeds unless done already.
void InitialiseSeedsOnce();

// Data keys := data seeds, then updated with every password byte; the result
// is saved so that RestoreDataKeys can start the next entry from it.
void ApplyPassword(std::string_view password);
void RestoreDataKeys();

// The bytes a password text (UTF-8) is keyed with: those of the ANSI code page
// (CP949 by default), what archives made on Korean Windows expect.
std::string KeyedPasswordBytes(std::string_view password);

// Applies the password (its keyed bytes) and answers the enciphered 12-byte header: ten random
// bytes from the system's random source, then bits 16-23 and 24-31 of the CRC.
TEncryptionHeader MakeEncryptionHeader(std::string_view password, uint32_t crc);

// The byte forms a password text (UTF-8) is keyed with, in the order they are
// tried: KeyedPasswordBytes, then the UTF-8 bytes when they differ, then the
// code page's form with '?' for characters it cannot hold.
std::vector<std::string> PasswordKeyForms(std::string_view password);

// Applies keyBytes as they are and deciphers the 12 bytes in place; true when
// the last byte is the check byte (see CheckEncryptionHeader). On success the
// data keys go on with the entry data.
bool OpensEncryptionHeader(uint8_t header[kEncryptionHeaderSize], std::string_view keyBytes, uint16_t flags,
                           uint32_t crc, uint32_t dosDateTime);

// Applies the password's keyed bytes and deciphers the 12 bytes in place;
// when the check byte refuses them and the UTF-8 bytes differ, tries those
// from the same 12 bytes. True when the last
// byte equals the check byte: the high byte of the DOS time (bits 8-15 of
// dosDateTime, whose low word is the time) when flag bit 3 is set, else the
// high byte of the CRC. An empty password fails. On success the data keys go on
// with the entry data.
bool CheckEncryptionHeader(uint8_t header[kEncryptionHeaderSize], std::string_view password,
                           uint16_t flags, uint32_t crc, uint32_t dosDateTime);

// Byte by byte with the chosen set's working keys, in place.
void EncipherBuffer(TKeySetKind kind, uint8_t* bytes, size_t length);
void DecipherBuffer(TKeySetKind kind, uint8_t* bytes, size_t length);

// True for the methods below 7 (the AES variants and emZip_V2).
bool IsSupportedMethod(TEncryptionMethod method);

// A component's access to one key set. Making one resets its set's working
// keys and seeds to the defaults.
class TSeedKeys {
 public:
  explicit TSeedKeys(TKeySetKind kind);

  TKeySetKind Kind() const { return kind_; }
  uint32_t Key(int index) const;
  void SetKey(int index, uint32_t value);

  uint32_t Key0() const { return Key(0); }
  uint32_t Key1() const { return Key(1); }
  uint32_t Key2() const { return Key(2); }
  void SetKey0(uint32_t v) { SetKey(0, v); }
  void SetKey1(uint32_t v) { SetKey(1, v); }
  void SetKey2(uint32_t v) { SetKey(2, v); }

 private:
  TKeySetKind kind_;
};
