// Mail files with encoded attachments (".b64", ".mim", ".mme") seen as
// archives: every boundary line with a "--=" marker (the start of such
// messages' boundary lines) that is followed by a file name parameter before
// the next one starts one attachment, which runs to the next such line.
// Where the file declares its boundaries, only their lines count, and an
// attachment runs to the next line of its own boundary or of one enclosing
// it: a forwarded message keeps the parts of its own. An attachment is
// decoded by the MIME decoder over its byte range alone.
#pragma once

#include <QFile>

#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFClasses.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// A file (not a folder) with the extension ".b64", ".mim" or ".mme".
bool IsB64File(const std::string& FileName);

struct TB64Attachment {
  std::string Name;        // UTF-8, trimmed, encoded words decoded
  int64_t Offset = 0;      // of its boundary line
  int64_t PackedSize = 0;  // bytes up to the part's end or the file end
};

// Every named attachment of the file in file order. Read errors raise
// EHandlerStreamError.
std::vector<TB64Attachment> ScanB64Attachments(QIODevice& File);

// Whether the file is a mail with attachments to list (a ".b64" file that
// holds only the encoded text of files, as uuencode -m writes it, is none).
bool HoldsB64Attachments(const QString& FileName);

// A file opened for reading that reads no further than EndOffset (inclusive)
// and reports the bytes each read asked for, within that limit. isOpen() is
// false when the file cannot be read.
class TB64Stream : public QFile {
 public:
  explicit TB64Stream(const QString& FileName);

  int64_t EndOffset = std::numeric_limits<int64_t>::max();
  std::function<void(int64_t Bytes)> OnAdvance;

 protected:
  qint64 readData(char* Data, qint64 MaxSize) override;
};

// Damaged: written as far as the data goes, which plainly stops early.
// Stopped: a file was in the way and the user cancelled the run.
enum class TB64ExtractResult { Written, Damaged, Refused, CannotCreate, DiskFull, Kept, Stopped };

// Asked about the file Existing before an attachment of NewSize decoded
// bytes replaces it.
using TB64ReplaceQuestion = std::function<TReplaceAnswer(const std::string& Existing, int64_t NewSize)>;

// Decodes one attachment into DestDir (a local folder). The name goes through
// the safe join: a name that would leave DestDir, or name the mail file
// itself, is refused. Parent folders named by the attachment are created. A
// file in the way is asked about once the attachment is decoded aside, so
// that the question gives its size: it is replaced when AskToReplace answers
// Replace, kept on Keep, and left unwritten as Stopped on Stop. An output
// that cannot be made or completed answers CannotCreate, or DiskFull when
// the disk is full. A read or write error removes the partial output and
// raises. An attachment whose data is cut short (no
// boundary line after it, as the end of a cut mail file; base64 or uuencoded
// data stopping before its end) is written as far as it goes and answered
// Damaged.
TB64ExtractResult ExtractB64Attachment(TB64Stream& Archive, const TB64Attachment& Attachment,
                                       const std::string& DestDir, const TB64ReplaceQuestion& AskToReplace);

// Lists one entry per named attachment.
class TB64Lister : public TLister {
 public:
  static bool CanList(const QString& FileName) { return IsB64File(FileName.toStdString()); }
  static const TExtracterClass* ExtracterClass();
  // 0 when the file was read (also without attachments); 1 when it cannot be
  // opened or read.
  uint8_t List() override;
};

// Decodes the selected attachments into DestPath.
class TB64Extracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName) { return IsB64File(FileName.toStdString()); }
  static bool CanTest(const QString&) { return false; }
  uint8_t SelectionMode() override { return smByNumber; }
  // True when every selected attachment was handled; an output that cannot be
  // created or written and a refused name are reported, an existing file replaced
  // only as the overwrite mode or the user says (an attachment the skip mode
  // leaves unwritten because an earlier one of the run took its name is
  // reported too); a read or write error, and a cancel to the replace
  // question, end the run with false.
  bool Extract(bool TestOnly) override;

 private:
  void ExtractAttachments();
};
