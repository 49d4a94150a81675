/*
 * Each conversion picks its own decoding, since names, local paths and dates arrive in different
 * encodings. Entry text passes through as UTF-8 when it can and otherwise goes to the platform's
 * stored-name decoder, while BytesToName and NameToBytes form a pair for carrying a name's raw
 * bytes through a QString.
 */
#include "Exe/Archive/MFUnicode.h"

#include "Platform/CodePage.h"

#include <QFile>

#include <string_view>

namespace {

// Borrows the bytes without copying, so the view must not outlive the text behind it.
std::string_view View(QByteArrayView text) {
  return std::string_view(text.data(), size_t(text.size()));
}

}  // namespace

QString AnsiToWide(QByteArrayView Text) {
  // Plain ASCII and valid UTF-8 are taken as they stand, straight into the
  // string (names of many thousand entries pass here).
  if (!Platform::HasNonAscii(View(Text)) || Platform::IsValidUtf8(View(Text))) return QString::fromUtf8(Text);
  Platform::StoredNameOrigin origin;
  origin.preferValidUtf8 = true;
  return QString::fromStdString(Platform::DecodeStoredText(View(Text), origin));
}

QString FileNameToWide(QByteArrayView Text) {
  return QFile::decodeName(Text.toByteArray());
}

QString BytesToName(QByteArrayView Bytes) {
  if (Platform::IsValidUtf8(View(Bytes))) return QString::fromUtf8(Bytes);
  // The length is passed along, so a zero character inside the name does not cut it short.
  const std::u16string text = Platform::BytesToUtf16(View(Bytes));
  return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

QByteArray NameToBytes(QStringView Name) {
  const std::string bytes = Platform::Utf16ToBytes(std::u16string_view(Name.utf16(), size_t(Name.size())));
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QString DateTextToWide(QByteArrayView Text) {
  return QString::fromLocal8Bit(Text);
}

QString DateTimeTextToWide(QByteArrayView Text) {
  return QString::fromLocal8Bit(Text);
}
