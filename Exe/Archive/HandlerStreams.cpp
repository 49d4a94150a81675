/*
 * Turns the partial results of Qt devices into whole transfers or an EHandlerStreamError, and puts
 * finished output in place by renaming. ReadExactlyAt builds on ReadSome, and failures of both end
 * in Fail, as those of WriteAll do. TPendingOutputFile is a QFile laid over the descriptor of its
 * pending_, so Open must succeed before anything is written.
 */
#include "Exe/Archive/HandlerStreams.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

[[noreturn]] void Fail(QIODevice& device, const char* what, int writeErrno = 0) {
  throw EHandlerStreamError(std::string(what) + ": " + device.errorString().toStdString(), writeErrno);
}

}  // namespace

qint64 ReadSome(QIODevice& Device, char* Buffer, qint64 Count) {
  const qint64 got = Device.read(Buffer, Count);
  if (got < 0) Fail(Device, "read error");
  return got;
}

std::string ReadExactlyAt(QIODevice& Device, qint64 Offset, qint64 Count) {
  std::string bytes(static_cast<size_t>(Count), '\0');
  if (!Device.seek(Offset)) Fail(Device, "seek error");
  for (qint64 held = 0; held < Count;) {
    const qint64 got = ReadSome(Device, bytes.data() + held, Count - held);
    if (got == 0) Fail(Device, "unexpected end of file");
    held += got;
  }
  return bytes;
}

void WriteAll(QIODevice& Device, const char* Data, qint64 Count) {
  for (qint64 done = 0; done < Count;) {
    const qint64 wrote = Device.write(Data + done, Count - done);
    // A write that took nothing without saying why is a failed write too.
    if (wrote <= 0) Fail(Device, "write error", wrote < 0 && errno != 0 ? errno : EIO);
    done += wrote;
  }
}

bool IsSameFile(const std::string& A, const std::string& B) {
  std::error_code ec;
  return std::filesystem::equivalent(A, B, ec) && !ec;
}

bool TPendingOutputFile::Open(const std::string& Path) {
  // The descriptor stays with pending_: close() on the QFile leaves it open, so Commit can still
  // rename or discard afterwards.
  return pending_.Open(Path) && open(pending_.Descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
}

bool TPendingOutputFile::Commit() {
  errno = 0;
  const bool flushed = isOpen() && flush();
  // Kept before close() and Discard, which may overwrite errno; the caller is to see why the flush
  // failed.
  const int reason = errno != 0 ? errno : EIO;
  close();
  if (flushed) return pending_.Rename();
  pending_.Discard();
  errno = reason;
  return false;
}
