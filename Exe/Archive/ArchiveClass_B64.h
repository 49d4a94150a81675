// Mail files with encoded attachments (".b64", ".mim", ".mme") seen as
// archives: every "--=" marker (the start of such messages' boundary lines)
// that is followed by a filename="..." parameter before the next marker
// starts one attachment, which runs to the next marker. An attachment is
// decoded by the MIME decoder over its byte range alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozStreams.h"

// A file (not a folder) with the extension ".b64", ".mim" or ".mme".
bool IsB64File(const std::string& FileName);

struct TB64Attachment {
  std::string Name;        // UTF-8, trimmed, encoded words decoded
  int64_t Offset = 0;      // of its marker
  int64_t PackedSize = 0;  // bytes up to the next marker or the file end
};

// Every named attachment of the file in file order. Read errors raise the
// stream's exception.
std::vector<TB64Attachment> ScanB64Attachments(TStream32& File);

// A file stream that reads no further than EndOffset (inclusive) and reports
// the bytes each read asked for, within that limit.
class TB64Stream : public TFileStream32 {
 public:
  explicit TB64Stream(const std::string& FileName);
  int32_t Read(void* Buffer, int32_t Count) override;

  int64_t EndOffset = INT64_MAX;
  std::function<void(int64_t Bytes)> OnAdvance;
};

enum class TB64ExtractResult { Written, Refused, CannotCreate };

// Decodes one attachment into DestDir (a local folder). The name goes through
// the safe join: a name that would leave DestDir is refused. Parent folders
// named by the attachment are created. A read error removes the partial
// output and raises.
TB64ExtractResult ExtractB64Attachment(TB64Stream& Archive, const TB64Attachment& Attachment,
                                       const std::string& DestDir);
