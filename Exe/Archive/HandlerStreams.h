// Reading and writing through Qt devices for the format handlers: whole
// reads and writes that raise on failure, as the handlers' copy loops expect.
#pragma once

#include <QFile>
#include <QIODevice>

#include <stdexcept>
#include <string>

#include "Platform/FileSystem.h"

// A device could not be read or written (the message names the device's
// error).
class EHandlerStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  EHandlerStreamError(const std::string& What, int WriteErrno) : std::runtime_error(What), Errno(WriteErrno) {}
  // The cause of a failed write as the system gave it; 0 for other failures.
  int Errno = 0;
};

// Reads up to Count bytes; 0 at the end; raises on a read error.
qint64 ReadSome(QIODevice& Device, char* Buffer, qint64 Count);
// Reads exactly Count bytes from Offset; raises when they are not all there.
std::string ReadExactlyAt(QIODevice& Device, qint64 Offset, qint64 Count);
// Writes all Count bytes or raises.
void WriteAll(QIODevice& Device, const char* Data, qint64 Count);

// True when both paths exist and name the same file: an output that is the
// input being read would be emptied before it is read.
bool IsSameFile(const std::string& A, const std::string& B);

// An output file of a handler, written under a temporary name beside its
// final one: a file that was there (a hard link, a symlink) is replaced by
// the rename in Commit, never written through, and an output never committed
// is removed.
class TPendingOutputFile : public QFile {
 public:
  // Makes the folders above Path and opens the temporary file; false,
  // errno saying why, when it cannot.
  bool Open(const std::string& Path);
  // Flushes and closes the file and gives it its final name; false, and the
  // file removed, when a step fails (errno saying why: ENOSPC when the disk
  // did not take what was held back).
  bool Commit();

 private:
  Platform::PendingFile pending_;
};
