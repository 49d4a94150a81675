/*
 * Reads job scripts into a lookup and turns script lines back into bytes. Load passes the file's
 * bytes through DecodeText to Parse, which fills the value map and the key list; the typed getters
 * all fetch their text through Value, so a missing key ends as empty text, 0 or false.
 */
#include "Exe/Archive/JobScript.h"

#include "Platform/CodePage.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

struct TMark {
  QByteArray Bytes;
  QStringConverter::Encoding Encoding;
};

const TMark kMarks[] = {
    {QByteArray("\xFF\xFE", 2), QStringConverter::Utf16LE},
    {QByteArray("\xFE\xFF", 2), QStringConverter::Utf16BE},
    {QByteArray("\xEF\xBB\xBF", 3), QStringConverter::Utf8},
};

}  // namespace

QString TJobScript::DecodeText(const QByteArray& Bytes) {
  for (const TMark& mark : kMarks)
    if (Bytes.startsWith(mark.Bytes)) {
      // The mark is cut off first, or it could end up in the first key.
      QStringDecoder decoder(mark.Encoding, QStringConverter::Flag::Stateless);
      return decoder(Bytes.mid(mark.Bytes.size()));
    }
  const std::string_view text(Bytes.constData(), size_t(Bytes.size()));
  if (Platform::IsValidUtf8(text)) return QString::fromUtf8(Bytes);
  // Not UTF-8: a script saved by an editor in the legacy Korean code page.
  return QString::fromStdU16String(Platform::LegacyToUtf16(text));
}

void TJobScript::Parse(const QString& Text) {
  // CR LF stands first so that the pair counts as one break, not two with an empty line between.
  static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
  values_.clear();
  keys_.clear();
  for (const QString& line : Text.split(lineEnd)) {
    // Only the first "=" divides: "a=b=c" gives key "a" and value "b=c". Blanks around it stay
    // part of key and value.
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QString key = line.left(equals);
    if (values_.contains(key.toLower())) continue;
    values_.insert(key.toLower(), line.mid(equals + 1));
    keys_ << key;
  }
}

bool TJobScript::Load(const QString& FileName) {
  QFile file(FileName);
  // Parse is not reached here, so values from an earlier load stay.
  if (!file.open(QIODevice::ReadOnly)) return false;
  Parse(DecodeText(file.readAll()));
  return true;
}

QString TJobScript::Value(const QString& Key) const { return values_.value(Key.toLower()); }

QString TJobScript::LowerValue(const QString& Key) const { return Value(Key).toLower(); }

int32_t TJobScript::Integer(const QString& Key) const {
  bool ok = false;
  // Blanks around the number are allowed, but "12x" or a number too large for an int gives 0.
  const int32_t value = Value(Key).trimmed().toInt(&ok, 10);
  return ok ? value : 0;
}

bool TJobScript::Flag(const QString& Key) const { return LowerValue(Key) == QLatin1String("yes"); }

QStringList TJobScript::Files() const {
  QStringList files;
  // Past the lines the script has, every further name would be empty: a
  // count beyond them only costs time.
  const int32_t count = std::min<int32_t>(Integer(QStringLiteral("Files.Count")), int32_t(values_.size()));
  // A negative count gives an empty list. A missing number adds an empty text, so list positions
  // still match the numbers.
  for (int32_t n = 0; n < count; ++n) files << Value(QStringLiteral("Files.%1").arg(n));
  return files;
}

QByteArray EncodeJobScript(const QStringList& Lines) {
  QString text;
  for (const QString& line : Lines) text += line + QStringLiteral("\r\n");
  QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
  return encoder(text);
}

bool HasLineBreak(const QStringList& Lines) {
  return std::any_of(Lines.begin(), Lines.end(),
                     [](const QString& line) { return line.contains(u'\r') || line.contains(u'\n'); });
}
