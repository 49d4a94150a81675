// Mail files with encoded attachments (".b64", ".mim", ".mme") seen as
// archives: every "--=" marker (the start of such messages' boundary lines)
// that is followed by a filename="..." parameter before the next marker
// starts one attachment, which runs to the next marker. An attachment is
// decoded by the MIME decoder over its byte range alone.
#pragma once

#include <QFile>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A file (not a folder) with the extension ".b64", ".mim" or ".mme".
bool IsB64File(const std::string& FileName);

struct TB64Attachment {
  std::string Name;        // UTF-8, trimmed, encoded words decoded
  int64_t Offset = 0;      // of its marker
  int64_t PackedSize = 0;  // bytes up to the next marker or the file end
};

// Every named attachment of the file in file order. Read errors raise
// EHandlerStreamError.
std::vector<TB64Attachment> ScanB64Attachments(QIODevice& File);

// A file opened for reading that reads no further than EndOffset (inclusive)
// and reports the bytes each read asked for, within that limit. isOpen() is
// false when the file cannot be read.
class TB64Stream : public QFile {
 public:
  explicit TB64Stream(const QString& FileName);

  int64_t EndOffset = INT64_MAX;
  std::function<void(int64_t Bytes)> OnAdvance;

 protected:
  qint64 readData(char* Data, qint64 MaxSize) override;
};

enum class TB64ExtractResult { Written, Refused, CannotCreate };

// Decodes one attachment into DestDir (a local folder). The name goes through
// the safe join: a name that would leave DestDir is refused. Parent folders
// named by the attachment are created; an existing file is replaced. A read
// or write error removes the partial output and raises.
TB64ExtractResult ExtractB64Attachment(TB64Stream& Archive, const TB64Attachment& Attachment,
                                       const std::string& DestDir);
