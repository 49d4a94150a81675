// A bzip2-compressed file (x.tar.bz2, x.bz2) seen as a one-entry archive: its
// one entry is the file name without its last extension, and unpacking
// decodes the whole file into it.
#pragma once

#include <QIODevice>

#include "Exe/Archive/ArchiveFuncs_BZip2.h"
#include "Exe/Archive/MFClasses.h"

#include <cstdint>
#include <functional>
#include <string>

// Size of the blocks the decoder hands to its output.
inline constexpr int32_t kBZ2OutputBlock = 102400;

// The file exists and either has the extension ".bz2" (any case) or starts
// with "BZh" and is no piece of a set (IsPieceOfAVolumeSet): a bzip2 file cut
// into pieces is joined as a set.
bool IsBZ2File(const std::string& FileName);

// The archive's file name without folder and without its last extension
// ("a.tar.bz2" -> "a.tar"); ".tbz" and ".tbz2" become ".tar" ("a.tbz2" ->
// "a.tar").
std::string BZ2InnerName(const std::string& ArchiveName);

// Decodes Source from its position into Output through the model's bzip2
// decoding stream, stream after stream when several bzip2 streams follow each
// other (as parallel compressors write them); bytes after the last stream
// that start no further stream are ignored. Source must be seekable. OnBlock
// receives Source's position after each output block and answers false to
// stop; the answer is false when stopped. Damaged or incomplete data raises
// EBZip2Error, read and write errors EHandlerStreamError.
bool DecodeBZ2File(QIODevice& Source, QIODevice& Output, const std::function<bool(int64_t SourcePosition)>& OnBlock);

// Lists a bzip2 file as its one inner file and answers 2 (a single-file
// wrapper), so that the inner file can be unpacked and opened.
class TBZ2Lister : public TLister {
 public:
  static bool CanList(const QString& FileName) { return IsBZ2File(FileName.toStdString()); }
  static const TExtracterClass* ExtracterClass();
  uint8_t List() override;
};

// Unpacks the whole file into DestPath + the inner name.
class TBZ2Extracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName) { return IsBZ2File(FileName.toStdString()); }
  static bool CanTest(const QString&) { return false; }
  uint8_t SelectionMode() override { return smByNumber; }
  // True when the file was written or the destination is empty; false when
  // the replace question was declined, the output could not be made or would
  // be the archive itself (reported), or the data is damaged (reported; the
  // partial output is removed). The output is written under a temporary name
  // and replaces a file there only once complete; a stopped one is removed.
  bool Extract(bool TestOnly) override;
};
