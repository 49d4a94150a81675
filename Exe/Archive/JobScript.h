// Job scripts (".mfs"): small text files of "key=value" lines that tell the
// program one job to do. Written as UTF-16 little-endian with its byte-order
// mark and CR LF line ends; read also as UTF-16 big-endian or UTF-8 with
// their marks, and without a mark as UTF-8 (the local code page) or, when the
// bytes are no valid UTF-8, as the legacy Korean code page (CP949). The runner
// and every writer of scripts share this one reader and writer.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

class TJobScript {
 public:
  // The text of a script file's bytes, by its byte-order mark.
  static QString DecodeText(const QByteArray& Bytes);

  // Takes every line made of a key, "=" and a value (a lone CR or LF ends a
  // line as CR LF does). Keys compare without case; the first line of a key
  // counts; other lines (comments start with ";") are ignored.
  void Parse(const QString& Text);
  // Reads and parses a file; false when it cannot be read.
  bool Load(const QString& FileName);

  // The value as written, blanks included; empty for a missing key.
  QString Value(const QString& Key) const;
  // The value lower-cased, for comparing keywords.
  QString LowerValue(const QString& Key) const;
  // A decimal number; 0 when the value is no number.
  int32_t Integer(const QString& Key) const;
  // The value is "yes", in any case.
  bool Flag(const QString& Key) const;
  // "Files.0" to "Files.<Files.Count - 1>" as written, empty values included
  // (a count larger than the script's number of lines counts as that number).
  QStringList Files() const;
  // The keys as written, each once, in the order of their first lines.
  QStringList Keys() const { return keys_; }

 private:
  QHash<QString, QString> values_;  // by lower-cased key
  QStringList keys_;
};

// The bytes of a script as writers save it: UTF-16 little-endian with its
// mark, each line ended by CR LF.
QByteArray EncodeJobScript(const QStringList& Lines);

// A line holding a CR or LF would be read back as lines of its own, and what
// follows the break could set keys its writer never wrote: writers refuse to
// save such a script.
bool HasLineBreak(const QStringList& Lines);
