/*
 * Recognises bzip2 files, derives the name of the one file inside, lists it as a single entry and
 * unpacks it. Both the lister and the extracter take the name from BZ2InnerName, so the listed
 * entry and the written file agree. Extraction settles the target path and the replace question
 * first, then DecodeBZ2File pushes decoded blocks into a pending output, which takes its final
 * name only through Commit. Decoding runs on one thread or several; either way the block callback
 * can stop it, which gives false, while damaged data raises an exception.
 */
#include "Exe/Archive/ArchiveClass_Bz2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Exe/Archive/ArchiveClass_RzJoin.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/HandlerStreams.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Engine/dozUnBZipBlocks.h"
#include "Platform/SafePath.h"

namespace fs = std::filesystem;

namespace {

bool StartsAnotherStream(const char* data, size_t length) {
  return length >= 3 && data[0] == 'B' && data[1] == 'Z' && data[2] == 'h';
}

std::string LowerCaseExtension(const fs::path& name) { return LowerCaseText(name.extension().string()); }

}  // namespace

// The extension is tested before the content, so a ".bz2" name is accepted even if the data is
// something else. The piece test guards only the content check, because the first piece of a cut
// bzip2 file also starts with "BZh".
bool IsBZ2File(const std::string& FileName) {
  std::error_code ec;
  if (!fs::exists(FileName, ec) || fs::is_directory(FileName, ec)) return false;
  if (LowerCaseExtension(FileName) == ".bz2") return true;
  if (IsPieceOfAVolumeSet(QString::fromStdString(FileName))) return false;
  QFile file(QString::fromStdString(FileName));
  char start[3] = {};
  return file.open(QIODevice::ReadOnly) && file.read(start, 3) == 3 && StartsAnotherStream(start, 3);
}

std::string BZ2InnerName(const std::string& ArchiveName) {
  fs::path name = fs::path(ArchiveName).filename();
  const std::string ext = LowerCaseExtension(name);
  // Taken before replace_extension, which changes name in place.
  const std::string wrapperName = name.string();
  // A compressed TAR named in short holds NAME.tar, as a .tgz does.
  return NameApartFromWrapper(name.replace_extension(ext == ".tbz" || ext == ".tbz2" ? ".tar" : "").string(),
                              wrapperName);
}

namespace {

// The streams' blocks decoded on several threads.
bool DecodeBZ2FileOnThreads(QIODevice& Source, QIODevice& Output,
                            const std::function<bool(int64_t SourcePosition)>& OnBlock, int Threads) {
  TBZip2BlocksIO io;
  // QIODevice answers -1 on an error, which size_t cannot hold, so an error and the end of the
  // data both reach the decoder as 0 bytes.
  io.Read = [&Source](uint8_t* buffer, size_t size) {
    const qint64 got = Source.read(reinterpret_cast<char*>(buffer), qint64(size));
    return got > 0 ? size_t(got) : size_t{0};
  };
  // A block's output goes out in the same pieces as on one thread.
  io.Write = [&](const uint8_t* data, size_t size) {
    // A decoded run of 250000 bytes goes out as 102400, 102400 and 45200, with a chance to stop
    // after each piece.
    for (size_t at = 0; at < size; at += kBZ2OutputBlock) {
      WriteAll(Output, reinterpret_cast<const char*>(data + at), int64_t(std::min<size_t>(kBZ2OutputBlock, size - at)));
      if (OnBlock && !OnBlock(Source.pos())) return false;
    }
    return true;
  };
  switch (DecodeBZip2Blocks(io, Threads, true)) {
    case TBZip2BlocksResult::Done:
      return true;
    case TBZip2BlocksResult::Stopped:
      return false;
    case TBZip2BlocksResult::DataError:
      break;
  }
  throw EBZDecompressionError("bzip2 data is damaged or ends too early");
}

}  // namespace

bool DecodeBZ2File(QIODevice& Source, QIODevice& Output, const std::function<bool(int64_t SourcePosition)>& OnBlock) {
  // The thread count follows from the bytes still ahead of the position, not from the whole file
  // size.
  const int threads = BZip2DecodeThreads(Source.size() - Source.pos());
  if (threads > 1) return DecodeBZ2FileOnThreads(Source, Output, OnBlock, threads);
  std::vector<char> block(kBZ2OutputBlock);
  for (;;) {
    // Each stream gets a fresh decoder, and the block buffer is reused.
    TBZDecompressionStream decoder(Source);
    while (!decoder.Ended()) {
      const int64_t got = decoder.Read(block.data(), kBZ2OutputBlock);
      if (got > 0) WriteAll(Output, block.data(), got);
      if (OnBlock && !OnBlock(Source.pos())) return false;
      // Nothing decoded and no end mark means the input ran out; without this throw the loop would
      // never finish.
      if (got == 0 && !decoder.Ended()) throw EBZDecompressionError("bzip2 data ends too early");
    }
    // Another stream may follow what this one read past its end.
    const qint64 next = Source.pos() - decoder.UnusedInputSize();
    char start[3] = {};
    // The decoder reads ahead: at position 5000 with 1200 bytes unused, the next stream could
    // start at 3800. Fewer than three bytes there, or other bytes, count as a normal end.
    if (!Source.seek(next) || ReadSome(Source, start, 3) != 3 || !StartsAnotherStream(start, 3)) return true;
    // The check consumed three bytes that the next decoder needs.
    Source.seek(next);
  }
}

// ---- handler classes ------------------------------------------------------

const TExtracterClass* TBZ2Lister::ExtracterClass() { return ExtracterClassOf<TBZ2Extracter>(); }

uint8_t TBZ2Lister::List() {
  const QString inner = QString::fromStdString(BZ2InnerName(ArchiveFile.toStdString()));
  CheckSetupFile(inner);
  // FileList and Names are each optional. When both are given, InnerFileName ends up as the first
  // of Names.
  if (FileList != nullptr) {
    auto item = std::make_unique<TFileItem>();
    item->FullName = inner;
    item->Name = inner;
    item->PackedSize = QFileInfo(ArchiveFile).size();
    item->DateTime = NowDateTime();
    item->Attributes = faArchive;
    InnerFileName = FileList->Add(std::move(item))->FullName;
  }
  if (Names != nullptr) {
    Names->append(inner);
    InnerFileName = Names->first();
  }
  return lrSingleFile;
}

bool TBZ2Extracter::Extract(bool) {
  // Cleared first, since the decoding callback reads it to decide whether to go on.
  Aborted = false;
  TExtractProgressRun progress(*this, true);
  if (DestPath.isEmpty()) return true;
  const QString dest = DestPath.endsWith('/') ? DestPath : DestPath + '/';
  const QString inner = QString::fromStdString(BZ2InnerName(ArchiveFile.toStdString()));
  QDir().mkpath(dest);
  progress.Window().Message().SetCaption(inner);
  const std::optional<std::string> target = Platform::SafeJoin(dest.toStdString(), inner.toStdString());
  if (!target || IsSameFile(*target, ArchiveFile.toStdString())) {
    ReportError(reCannotCreate, inner);
    return false;
  }
  const QString outputName = QString::fromStdString(*target);
  // exists() follows links and is false for a link whose target is gone, so links are tested
  // separately.
  const bool exists = QFileInfo::exists(outputName) || QFileInfo(outputName).isSymLink();
  if (exists && !MayReplaceExisting(inner, OverwriteMode)) return false;
  TReadProgressFileStream source(ArchiveFile, fmOpenRead, &progress.Window().AllProgress());
  TPendingOutputFile output;
  if (!output.Open(*target)) {
    ReportError(reCannotCreate, inner);
    return false;
  }
  bool finished = false;
  try {
    // Handling pending messages after each block is what lets a cancel set Aborted while decoding
    // runs.
    finished = DecodeBZ2File(source, output, [this](int64_t) {
      ProcessMessages();
      return !Aborted;
    });
  } catch (const EBZip2Error&) {
    ReportError(reExtractError, inner);
    return false;
  } catch (const EHandlerStreamError& error) {
    // The output that could not be written goes with the temporary file.
    ReportStreamFailure(inner, error);
    return false;
  }
  // A stopped output goes with the temporary file, and the run has made no
  // file to open.
  if (!finished) return false;
  // Reached only after complete decoding, so a file already at the target stays untouched until
  // then.
  if (output.Commit()) return true;
  ReportError(reCannotCreate, inner);
  return false;
}
