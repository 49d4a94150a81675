/*
 * Checks passwords against the encryption header of a ZIP entry and deciphers its data. A request
 * goes from the remembered passwords to the question put to the user, and both try a candidate
 * through the same header check, which hands back keys already advanced past the header. A
 * password that the user typed and that passed joins the process-wide list, so later entries can
 * open without a question.
 */
#include "Exe/Archive/ArchiveFuncs_Deflate.h"

#include "Exe/Archive/Engine/dozCrypt.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Platform/CodePage.h"
#include "Platform/MessagePump.h"

#include <QIODevice>
#include <QString>

#include <algorithm>
#include <array>

// ---------------------------------------------------------------------------
// Decryption

void ZipCryptInitKeys(TZipCryptKeys& Keys, QByteArrayView Password) {
  Keys = kDefaultDataSeeds;
  for (const char c : Password) UpdateKeys(Keys, static_cast<uint8_t>(c));
}

void ZipCryptDecryptBuffer(TZipCryptKeys& Keys, uint8_t* Buffer, size_t Length) {
  for (size_t i = 0; i < Length; ++i) {
    // The key stream byte comes from the keys as they stand before this byte, and the update takes
    // the deciphered value. Swapping the two lines would garble everything after the first byte.
    Buffer[i] ^= KeyStreamByte(Keys);
    UpdateKeys(Keys, Buffer[i]);
  }
}

bool ZipCryptCheckHeader(TZipCryptKeys& Keys, const uint8_t* Header, const TEntryCheck& Check,
                         QByteArrayView Password) {
  if (Password.isEmpty()) return false;
  // Works on local keys, so a wrong password leaves the caller's untouched.
  TZipCryptKeys keys;
  ZipCryptInitKeys(keys, Password);
  std::array<uint8_t, ZipCryptHeaderSize> plain;
  std::copy_n(Header, ZipCryptHeaderSize, plain.begin());
  ZipCryptDecryptBuffer(keys, plain.data(), plain.size());
  // A CRC of 0x12345678 expects 0x12; with flag bit 3 set, a time of 0x6A3C expects 0x6A. One byte
  // is compared, so about one wrong password in 256 passes as well.
  const uint8_t expected = (Check.Flags & 0x08) ? uint8_t(Check.DosTime >> 8) : uint8_t(Check.Crc >> 24);
  if (plain.back() != expected) return false;
  Keys = keys;
  return true;
}

bool CheckPasswordText(TZipCryptKeys& Keys, const uint8_t* Header, const TEntryCheck& Check,
                       const QByteArray& Password) {
  const std::string legacy = Platform::PasswordBytes(Password.toStdString());
  if (!Check.Utf8KeyOnly &&
      ZipCryptCheckHeader(Keys, Header, Check, QByteArrayView(legacy.data(), qsizetype(legacy.size()))))
    return true;
  // For a password whose two encodings agree, such as plain ASCII, a second try would only repeat
  // the first, so it is skipped.
  return legacy != Password.toStdString() && ZipCryptCheckHeader(Keys, Header, Check, Password);
}

// ---------------------------------------------------------------------------
// Remembered passwords

namespace {

int ComparePasswords(const QByteArray& A, const QByteArray& B) {
  return QString::fromUtf8(A).compare(QString::fromUtf8(B), Qt::CaseInsensitive);
}

}  // namespace

bool TPasswordList::Add(const QByteArray& Password) {
  const auto place = std::lower_bound(items_.begin(), items_.end(), Password, [](const QByteArray& a, const QByteArray& b) {
    return ComparePasswords(a, b) < 0;
  });
  // lower_bound gives the first item not less than the password, so an equal one can only stand
  // here. Inserting at the same place keeps the list sorted for the next search.
  if (place != items_.end() && ComparePasswords(*place, Password) == 0) return false;
  items_.insert(place, Password);
  return true;
}

TPasswordList& PasswordList() {
  static TPasswordList list;
  return list;
}

bool TryKnownPasswords(TZipCryptKeys& Keys, const uint8_t* Header, const TEntryCheck& Check,
                       QByteArray& Password) {
  for (const QByteArray& known : PasswordList().Items()) {
    if (CheckPasswordText(Keys, Header, Check, known)) {
      Password = known;
      return true;
    }
  }
  return false;
}

uint8_t RequestHeaderPassword(TZipCryptKeys& Keys, const uint8_t* Header, const TEntryCheck& Check,
                              QByteArray& Password) {
  if (TryKnownPasswords(Keys, Header, Check, Password)) return gpOK;
  if (!PasswordQueryProc) return gpCancelled;
  // A password that fails the check brings the question up again; besides a match, only cancel or
  // skip ends the loop.
  for (;;) {
    const uint8_t answer = PasswordQueryProc(QStringLiteral("패스워드"), QStringLiteral("패스워드를 입력하세요."),
                                             Password, QChar(7), false);
    if (answer == pqCancel) return gpCancelled;
    if (answer == pqSkip) return gpSkipped;
    Platform::ProcessMessages();
    if (CheckPasswordText(Keys, Header, Check, Password)) break;
  }
  PasswordList().Add(Password);
  return gpOK;
}

uint8_t RequestStreamPassword(QIODevice& Stream, TZipCryptKeys& Keys, const TEntryCheck& Check,
                              QByteArray& Password) {
  std::array<uint8_t, ZipCryptHeaderSize> header;
  if (Stream.read(reinterpret_cast<char*>(header.data()), qint64(header.size())) != qint64(header.size()))
    return gpCancelled;
  return RequestHeaderPassword(Keys, header.data(), Check, Password);
}

uint8_t GetEntryPassword(QIODevice& Stream, TZipCryptKeys& Keys, const TEntryCheck& Check, QByteArray& Password) {
  const qint64 start = Stream.pos();
  const uint8_t answer = RequestStreamPassword(Stream, Keys, Check, Password);
  // Also goes back after a cancel or a short header. The returned keys are already past the 12
  // bytes, so a caller that deciphers with them has to skip the header itself.
  Stream.seek(start);
  return answer;
}
