// The handlers that read text headers: the mail handler's scan for named
// attachments, each attachment's byte range then decoded as the handler
// decodes it, and the header of the first piece of a split file.
#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "Exe/Archive/ArchiveClass_B64.h"
#include "Exe/Archive/ArchiveClass_RzJoin.h"
#include "Exe/Archive/MimeDec.h"

namespace {

QByteArray Bytes(const uint8_t* data, size_t size) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

void DecodeAttachment(const QByteArray& mail, const TB64Attachment& attachment) {
  QBuffer range;
  range.setData(mail.mid(attachment.Offset, attachment.PackedSize));
  range.open(QIODevice::ReadOnly);
  QBuffer output;
  output.open(QIODevice::WriteOnly);
  TMimeDecode decoder;
  decoder.DestStream = &output;
  decoder.DecodeFromStream(range);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray mail = Bytes(data, size);
  try {
    QBuffer file;
    file.setData(mail);
    file.open(QIODevice::ReadOnly);
    for (const TB64Attachment& attachment : ScanB64Attachments(file)) {
      if (attachment.Offset < 0 || attachment.PackedSize < 0 ||
          attachment.Offset + attachment.PackedSize > static_cast<int64_t>(size))
        __builtin_trap();  // the scan named bytes that are not there
      DecodeAttachment(mail, attachment);
    }
  } catch (const std::exception&) {
  }
  QBuffer piece;
  piece.setData(mail);
  piece.open(QIODevice::ReadOnly);
  ReadSplitHeader(piece);
  return 0;
}
