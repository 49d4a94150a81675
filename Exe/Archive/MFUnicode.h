// Conversions of 8-bit text to UTF-16, separate by use.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Entry names and comments handed over by the archive engine and the format
// handlers: UTF-8 when the bytes are valid UTF-8, otherwise the legacy Korean
// code page (names read straight from archives made on Korean systems).
QString AnsiToWide(QByteArrayView Text);

// A local file name (the file system's own encoding).
QString FileNameToWide(QByteArrayView Text);

// A name's bytes as text that gives them back (NameToBytes), also when they
// are no UTF-8 (a name made on a system with another code page): each such
// byte is a character of its own (see Platform::BytesToUtf16).
QString BytesToName(QByteArrayView Bytes);
QByteArray NameToBytes(QStringView Name);

// A date label made by the by-date folders, and a date-and-time label of the
// file-replace question; both come from the local formatting.
QString DateTextToWide(QByteArrayView Text);
QString DateTimeTextToWide(QByteArrayView Text);
