#include "Exe/Archive/ArchiveClass_Bz2.h"

#include <bzlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/HandlerStreams.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Platform/SafePath.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kInputBlock = 65536;

// One bzlib decompressor, ended when it goes out of scope.
class TBZ2Decoder {
 public:
  TBZ2Decoder() { Start(); }
  ~TBZ2Decoder() { BZ2_bzDecompressEnd(&Stream); }
  TBZ2Decoder(const TBZ2Decoder&) = delete;
  TBZ2Decoder& operator=(const TBZ2Decoder&) = delete;
  // Ends the decoder and starts a fresh one for the next stream.
  void Restart() {
    BZ2_bzDecompressEnd(&Stream);
    Stream = {};
    Start();
  }

  bz_stream Stream{};

 private:
  void Start() {
    if (BZ2_bzDecompressInit(&Stream, 0, 0) != BZ_OK) throw EBZ2Error("bzip2 decoder cannot start");
  }
};

bool StartsAnotherStream(const char* data, uint32_t length) {
  return length >= 3 && data[0] == 'B' && data[1] == 'Z' && data[2] == 'h';
}

}  // namespace

bool IsBZ2File(const std::string& FileName) {
  std::error_code ec;
  if (!fs::exists(FileName, ec) || fs::is_directory(FileName, ec)) return false;
  std::string ext = fs::path(FileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".bz2") return true;
  QFile file(QString::fromStdString(FileName));
  char start[3] = {};
  return file.open(QIODevice::ReadOnly) && file.read(start, 3) == 3 && StartsAnotherStream(start, 3);
}

std::string BZ2InnerName(const std::string& ArchiveName) {
  return fs::path(ArchiveName).filename().replace_extension().string();
}

bool DecodeBZ2File(QIODevice& Source, QIODevice& Output, const std::function<bool(int64_t SourcePosition)>& OnBlock) {
  std::vector<char> input(kInputBlock);
  std::vector<char> output(kBZ2OutputBlock);
  TBZ2Decoder decoder;
  bz_stream& stream = decoder.Stream;
  bool sourceEnded = false;
  // Moves the unread input to the front and fills the rest from Source.
  auto refill = [&] {
    std::memmove(input.data(), stream.next_in, stream.avail_in);
    const auto held = static_cast<int32_t>(stream.avail_in);
    const qint64 got = ReadSome(Source, input.data() + held, kInputBlock - held);
    sourceEnded = got == 0;
    stream.next_in = input.data();
    stream.avail_in = static_cast<unsigned>(held + got);
  };
  stream.next_in = input.data();
  refill();
  if (stream.avail_in == 0) throw EBZ2Error("bzip2 data is empty");
  for (;;) {
    stream.next_out = output.data();
    stream.avail_out = kBZ2OutputBlock;
    const int status = BZ2_bzDecompress(&stream);
    if (status != BZ_OK && status != BZ_STREAM_END) throw EBZ2Error("bzip2 data is damaged");
    const auto produced = static_cast<int32_t>(kBZ2OutputBlock - stream.avail_out);
    if (produced > 0) WriteAll(Output, output.data(), produced);
    if (OnBlock && !OnBlock(Source.pos())) return false;
    if (status == BZ_STREAM_END) {
      // Another stream may follow: look at its first three bytes.
      if (stream.avail_in < 3 && !sourceEnded) refill();
      if (!StartsAnotherStream(stream.next_in, stream.avail_in)) return true;
      char* const next = stream.next_in;
      const unsigned held = stream.avail_in;
      decoder.Restart();
      stream.next_in = next;
      stream.avail_in = held;
      continue;
    }
    if (stream.avail_in == 0 && produced == 0) {
      if (sourceEnded) throw EBZ2Error("bzip2 data ends too early");
      refill();
    }
  }
}

// ---- handler classes ------------------------------------------------------

const TExtracterClass* TBZ2Lister::ExtracterClass() { return ExtracterClassOf<TBZ2Extracter>(); }

uint8_t TBZ2Lister::List() {
  const QString inner = QString::fromStdString(BZ2InnerName(ArchiveFile.toStdString()));
  CheckSetupFile(inner);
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

namespace {

// Asks whether an existing output may be replaced; only yes and yes-to-all
// go on. Without anyone to ask, nothing is replaced.
bool MayReplace(const QString& InnerName) {
  if (!ExchangeQueryProc) return false;
  const auto images = CreateSmallSystemImageList();
  const int32_t answer =
      ExchangeQueryProc(QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."), InnerName, images.get(), 0, 0, 0, 0);
  return answer == mrYes || answer == mrYesToAll;
}

}  // namespace

bool TBZ2Extracter::Extract(bool) {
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
  if (QFileInfo::exists(outputName) && !MayReplace(inner)) return false;
  TReadProgressFileStream source(ArchiveFile, fmOpenRead, &progress.Window().AllProgress());
  QFile output(outputName);
  if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  try {
    DecodeBZ2File(source, output, [this](int64_t) {
      ProcessMessages();
      return !Aborted;
    });
  } catch (const EBZ2Error&) {
    output.remove();
    ReportError(reExtractError, inner);
    return false;
  }
  return true;
}
