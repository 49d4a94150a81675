// Services the handlers' decoding streams share: packed DOS date-times, the
// decryption of traditional ZIP encryption, and the passwords that opened an
// entry during this run, tried before the user is asked.
#pragma once

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/MFDateTime.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

class QIODevice;

// DosTimeToDateTime and FileTimeToDosTime, the packed DOS date-time and the
// program's date-time, are the engine's (dozGbls.h).

// ---------------------------------------------------------------------------
// Traditional ZIP decryption. Each entry being decrypted has its own keys.

using TZipCryptKeys = TSeedKeyRecord;
inline constexpr size_t ZipCryptHeaderSize = 12;

// The published start keys updated with every byte of Password.
void ZipCryptInitKeys(TZipCryptKeys& Keys, QByteArrayView Password);
void ZipCryptDecryptBuffer(TZipCryptKeys& Keys, uint8_t* Buffer, size_t Length);

// What a password is checked against: the entry's CRC-32, its flags and the
// time half of its DOS date-time. With flag bit 3 (sizes and CRC after the
// data) the check byte is the time's high byte, else the CRC's.
struct TEntryCheck {
  uint32_t Crc = 0;
  uint16_t Flags = 0;
  uint16_t DosTime = 0;
  // Passwords are keyed with their UTF-8 bytes only, where those differ from
  // the CP949 bytes: an entry is decoded once more this way when the CP949
  // key passed the check byte by chance (see CheckPasswordText).
  bool Utf8KeyOnly = false;
};

// Deciphers a copy of the 12 header bytes with Password; true when the last
// byte is the check byte, and Keys are then ready for the data. An empty
// password fails without touching Keys.
bool ZipCryptCheckHeader(TZipCryptKeys& Keys, const uint8_t* Header, const TEntryCheck& Check,
                         QByteArrayView Password);

// A password as typed (UTF-8) is tried keyed with its CP949 bytes, the way
// archives made on Korean systems key it, and then with its UTF-8 bytes; with
// Check.Utf8KeyOnly only the second way, when it differs from the first.
bool CheckPasswordText(TZipCryptKeys& Keys, const uint8_t* Header, const TEntryCheck& Check,
                       const QByteArray& Password);

// The passwords that opened an entry in this run: sorted, compared without
// case, an addition equal to one already there ignored.
class TPasswordList {
 public:
  // False when an equal password (without case) is already there.
  bool Add(const QByteArray& Password);
  void Clear() { items_.clear(); }
  const QList<QByteArray>& Items() const { return items_; }

 private:
  QList<QByteArray> items_;
};
TPasswordList& PasswordList();

// Tries every remembered password on the 12 header bytes, in list order.
bool TryKnownPasswords(TZipCryptKeys& Keys, const uint8_t* Header, const TEntryCheck& Check,
                       QByteArray& Password);

// Answers of the password acquisition.
enum : uint8_t { gpOK = 0, gpCancelled = 1, gpSkipped = 2 };

// The remembered passwords first; then the password question ("패스워드",
// no skip button) until a typed password passes, which is remembered. With
// no question installed, gpCancelled.
uint8_t RequestHeaderPassword(TZipCryptKeys& Keys, const uint8_t* Header, const TEntryCheck& Check,
                              QByteArray& Password);
// The same on the 12 bytes read from the stream's position (the decoding
// streams go on right after them); gpCancelled when fewer are there.
uint8_t RequestStreamPassword(QIODevice& Stream, TZipCryptKeys& Keys, const TEntryCheck& Check,
                              QByteArray& Password);
// The same, but the stream's position is restored.
uint8_t GetEntryPassword(QIODevice& Stream, TZipCryptKeys& Keys, const TEntryCheck& Check, QByteArray& Password);
