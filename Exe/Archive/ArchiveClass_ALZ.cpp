#include "Exe/Archive/ArchiveClass_ALZ.h"

#include "Exe/Archive/ArchiveFuncs_ArchiveStream.h"
#include "Exe/Archive/ArchiveFuncs_BZip2.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/OutsideLibrary.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Utils.h"
#include "Platform/CodePage.h"
#include "Platform/OutsideLibraries.h"
#include "Quillet/QuilletStream.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr std::array<char, 8> kArchiveHeader = {'A', 'L', 'Z', 0x01, 0x0A, 0x00, 0x00, 0x00};
// Record signatures in the order of TALZRecord.
constexpr std::array<std::array<char, 4>, 3> kRecordSignatures = {{
    {'B', 'L', 'Z', 0x01},
    {'C', 'L', 'Z', 0x01},
    {'E', 'L', 'Z', 0x01},
}};
constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();
// Data bytes a volume after the first holds besides its header and trailer.
constexpr int64_t kVolumeOverhead = kALZVolumeHeaderSize + kALZVolumeTrailerSize;
// Method-1 data passes through the decoder in pieces of this size.
constexpr qint64 kBlockStreamChunk = 32768;

const char* const kLibraryMissing = "libQuillet.so 파일을 찾을 수 없습니다.";

bool StartsWith(const QByteArray& Bytes, const char* Text) { return Bytes.startsWith(QByteArrayView(Text)); }

// Reads exactly Count bytes into Bytes.
bool ReadExactly(QIODevice& Stream, qint64 Count, QByteArray& Bytes) {
  Bytes = Stream.read(Count);
  return Bytes.size() == Count;
}

uint64_t LittleEndianField(const QByteArray& Bytes, qsizetype At, int Width) {
  uint64_t value = 0;
  for (int i = Width - 1; i >= 0; --i) value = value << 8 | uint8_t(Bytes[At + i]);
  return value;
}

// Names and comments: valid UTF-8 with non-ASCII bytes is read as UTF-8,
// anything else in the Korean code page.
QString DecodeALZText(const QByteArray& Raw) {
  return QString::fromStdString(Platform::DecodeStoredText(Raw.toStdString(), {false, true}));
}

}  // namespace

// ---- format ----------------------------------------------------------------

bool LocateALZSignature(QIODevice& Stream) {
  if (!Stream.seek(0)) return false;
  const QByteArray start = Stream.read(3);
  if (start == "ALZ") return Stream.seek(0);
  if (start != "MZP") return false;
  const qint64 size = Stream.size();
  if (size < 4 || !Stream.seek(size - 4)) return false;
  const QByteArray tail = Stream.read(4);
  if (tail != QByteArrayView("CLZ\x02") && tail != QByteArrayView("CLZ\x03")) return false;
  if (!Stream.seek(0)) return false;
  const qsizetype at = Stream.read(kALZSfxSearchSize).indexOf("ALZ");
  return at >= 0 && Stream.seek(at);
}

bool IsALZFile(const QString& FileName) {
  const QFileInfo info(FileName);
  if (!info.isFile()) return false;
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray start = file.read(16);
  if (StartsWith(start, "ALZ")) return info.size() <= kALZSizeLimit;
  if (StartsWith(start, "MZP")) return LocateALZSignature(file);
  return false;
}

bool CheckALZArchiveHeader(QIODevice& Stream) {
  return Stream.read(qint64(kArchiveHeader.size())) == QByteArrayView(kArchiveHeader.data(), kArchiveHeader.size());
}

TALZRecord ReadALZRecordSignature(QIODevice& Stream) {
  const QByteArray signature = Stream.read(4);
  for (size_t i = 0; i < kRecordSignatures.size(); ++i)
    if (signature == QByteArrayView(kRecordSignatures[i].data(), 4)) return TALZRecord(i);
  return TALZRecord::Unknown;
}

QString NextALZVolumeName(const QString& Name) {
  const qsizetype dot = Name.lastIndexOf(u'.');
  if (dot < 0 || dot < Name.lastIndexOf(u'/') || dot + 1 >= Name.size()) return QString();
  const QString extension = Name.mid(dot + 1);
  const QString lower = extension.toLower();
  QString next;
  if (lower.mid(1, 2) == u"lz" || lower.mid(1, 2) == u"ip" || lower.mid(1, 2) == u"xe") {
    next = QStringLiteral("a00");
  } else {
    const QChar letter = lower[0];
    const QString digits = lower.mid(1, 2);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
      return QString();
    if (digits == u"99")
      next = QChar(letter.unicode() + 1) + QStringLiteral("00");
    else
      next = letter + QStringLiteral("%1").arg(digits.toInt() + 1, 2, 10, QLatin1Char('0'));
  }
  // A set named in capitals goes on in capitals.
  if (extension == extension.toUpper() && extension != lower) next = next.toUpper();
  return Name.left(dot + 1) + next;
}

std::vector<TALZSegment> ALZEntrySegments(const QString& Volume, int64_t DataPosition, int64_t PackedSize,
                                          QString& MissingVolume) {
  MissingVolume.clear();
  const QFileInfo first(Volume);
  if (!first.isFile()) {
    MissingVolume = Volume;
    return {};
  }
  if (DataPosition < 0 || PackedSize < 0) return {};
  const int64_t size = first.size();
  if (DataPosition <= size && PackedSize <= size - DataPosition) return {{Volume, DataPosition, PackedSize}};
  const int64_t dataEnd = size - kALZVolumeTrailerSize;
  if (DataPosition > dataEnd) return {};
  std::vector<TALZSegment> segments = {{Volume, DataPosition, dataEnd - DataPosition}};
  int64_t remaining = PackedSize - segments.front().Length;
  QString name = Volume;
  while (remaining > 0) {
    name = NextALZVolumeName(name);
    if (name.isEmpty()) return {};
    const QFileInfo info(name);
    if (!info.isFile()) {
      MissingVolume = name;
      return {};
    }
    const int64_t capacity = info.size() - kVolumeOverhead;
    if (capacity <= 0) return {};
    const int64_t length = std::min(remaining, capacity);
    segments.push_back({name, kALZVolumeHeaderSize, length});
    remaining -= length;
  }
  return segments;
}

// ---- an entry's packed bytes across volumes ---------------------------------

namespace {

// Reads the segments one after another as one file.
class TALZVolumeReader : public QIODevice {
 public:
  explicit TALZVolumeReader(std::vector<TALZSegment> Segments) : segments_(std::move(Segments)) {
    for (const TALZSegment& segment : segments_) total_ += segment.Length;
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return false; }
  qint64 size() const override { return total_; }

 protected:
  qint64 readData(char* Data, qint64 MaxSize) override {
    qint64 done = 0;
    int64_t position = pos();
    int64_t segmentStart = 0;
    for (size_t i = 0; i < segments_.size() && done < MaxSize; ++i) {
      const TALZSegment& segment = segments_[i];
      const int64_t segmentEnd = segmentStart + segment.Length;
      if (position < segmentEnd) {
        if (!OpenSegment(i) || !file_.seek(segment.Offset + (position - segmentStart))) return done > 0 ? done : -1;
        const qint64 got = file_.read(Data + done, std::min<int64_t>(MaxSize - done, segmentEnd - position));
        if (got < 0) return done > 0 ? done : -1;
        done += got;
        position += got;
        if (position < segmentEnd) break;  // the volume is shorter than it was
      }
      segmentStart = segmentEnd;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  bool OpenSegment(size_t Index) {
    if (current_ == Index && file_.isOpen()) return true;
    file_.close();
    file_.setFileName(segments_[Index].Volume);
    current_ = Index;
    return file_.open(QIODevice::ReadOnly);
  }

  std::vector<TALZSegment> segments_;
  int64_t total_ = 0;
  QFile file_;
  size_t current_ = 0;
};

// ---- libQuillet.so ----------------------------------------------------------

struct TQuilletBinding {
  TOutsideLibrary Library{Platform::kQuilletLibraryFile};
  QuilletDecompressInitFunc Init = nullptr;
  QuilletDecompressFunc Decompress = nullptr;
  QuilletDecompressEndFunc End = nullptr;
};

TQuilletBinding& Quillet() {
  static TQuilletBinding binding;
  return binding;
}

// Method-1 data: the block stream libQuillet.so decodes or, when the library
// refuses the stream's start, a plain bzip2 stream, which some archivers store
// under method 1. Once the library has produced output, any error of it is a
// data error.
class TALZBlockStream final : public TEntryDecodingStream {
 public:
  explicit TALZBlockStream(QIODevice& Source)
      : source_(Source), start_(Source.pos()), input_(size_t(kBlockStreamChunk)) {
    if (Quillet().Init(&stream_, 0, 0) != QUILLET_OK) throw EBZDecompressionError("block stream decoder cannot start");
    initialised_ = true;
  }
  ~TALZBlockStream() override { EndQuillet(); }
  TALZBlockStream(const TALZBlockStream&) = delete;
  TALZBlockStream& operator=(const TALZBlockStream&) = delete;

  uint8_t RequestStreamPassword(const TEntryCheck& Check) override {
    check_ = Check;
    QByteArray password;
    const uint8_t answer = ::RequestStreamPassword(source_, keys_, Check, password);
    encrypted_ = answer == gpOK;
    return answer;
  }

  int64_t Read(char* Buffer, int64_t Count) override {
    if (bzip2_) return bzip2_->Read(Buffer, Count);
    int64_t produced = 0;
    while (produced < Count && !ended_) {
      if (stream_.avail_in == 0 && !sourceEnded_) Refill();
      const unsigned room = unsigned(std::min<int64_t>(Count - produced, kBlockStreamChunk));
      const unsigned inBefore = stream_.avail_in;
      stream_.next_out = Buffer + produced;
      stream_.avail_out = room;
      const int result = Quillet().Decompress(&stream_);
      const unsigned made = room - stream_.avail_out;
      produced += made;
      decoded_ = decoded_ || made > 0;
      if (result == QUILLET_STREAM_END) {
        ended_ = true;
      } else if (result != QUILLET_OK) {
        if (!decoded_) return FallBackToBzip2(Buffer, Count);
        throw EBZCompressionError("block stream error " + std::to_string(result));
      } else if (made == 0 && stream_.avail_in == inBefore) {
        if (sourceEnded_) break;  // the data ends before the stream does
        throw EBZCompressionError("block stream decoder makes no progress");
      }
    }
    return produced;
  }

 private:
  void Refill() {
    const qint64 got = source_.read(input_.data(), kBlockStreamChunk);
    if (got <= 0) {
      sourceEnded_ = true;
      return;
    }
    if (encrypted_) ZipCryptDecryptBuffer(keys_, reinterpret_cast<uint8_t*>(input_.data()), size_t(got));
    stream_.next_in = input_.data();
    stream_.avail_in = unsigned(got);
  }

  // Starts over from the entry's first byte with libbzip2.
  int64_t FallBackToBzip2(char* Buffer, int64_t Count) {
    EndQuillet();
    if (!source_.seek(start_)) throw EBZCompressionError("entry data cannot be read again");
    bzip2_ = std::make_unique<TBZDecompressionStream>(source_);
    // The password that opened the entry is remembered, so nobody is asked again.
    if (encrypted_ && bzip2_->RequestStreamPassword(check_) != gpOK)
      throw EBZCompressionError("entry password is no longer known");
    return bzip2_->Read(Buffer, Count);
  }

  void EndQuillet() {
    if (initialised_) Quillet().End(&stream_);
    initialised_ = false;
  }

  QIODevice& source_;
  const qint64 start_;
  std::vector<char> input_;
  QuilletStream stream_{};
  bool initialised_ = false;
  bool sourceEnded_ = false;
  bool ended_ = false;
  bool decoded_ = false;
  bool encrypted_ = false;
  TZipCryptKeys keys_{};
  TEntryCheck check_;
  std::unique_ptr<TBZDecompressionStream> bzip2_;
};

// Writes the entry from its packed bytes in Data into Output by its method;
// the result codes of the entry procedures.
uint8_t DecodeALZEntry(QIODevice& Data, const QString& Output, const TFileItem& Entry, bool& Cancel,
                       TProgressWindow& Window) {
  const TEntryCheck check{Entry.CRC, 0, 0};  // the check byte is the CRC's high byte
  TProgress* fileBar = &Window.FileProgress();
  TProgress* allBar = &Window.AllProgress();
  if (Entry.Size == 0 || Entry.HandlerWord == amStored)
    return StoredEntryToFile(Data, Output, Entry, check, Cancel, false, fileBar, allBar);
  if (Entry.HandlerWord == amDeflate)
    return InflateEntryToFile(Data, Output, Entry, check, Cancel, false, fileBar, allBar);
  if (Entry.HandlerWord == amBlockStream) {
    const auto makeStream = [](QIODevice& Source) { return std::make_unique<TALZBlockStream>(Source); };
    return DecodedEntryToFile(makeStream, Data, Output, Entry, check, Cancel, false, fileBar, allBar);
  }
  return ecUnsupportedMethod;
}

}  // namespace

void LoadQuilletLibrary() {
  TQuilletBinding& q = Quillet();
  if (q.Library.Loaded()) return;
  if (!q.Library.Load(std::pair{&q.Init, "QuilletDecompressInit"}, std::pair{&q.Decompress, "QuilletDecompress"},
                      std::pair{&q.End, "QuilletDecompressEnd"}))
    throw EALZLibraryError(kLibraryMissing);
}

void ReleaseQuilletLibrary() { Quillet().Library.Free(); }

// ---- lister ----------------------------------------------------------------

const TExtracterClass* TALZLister::ExtracterClass() { return TALZExtracter::Class(); }

const TListerClass* TALZLister::Class() { return ListerClassOf<TALZLister>(); }

uint8_t TALZLister::List() { return ReadArchive(ArchiveFile, FileList, Names) ? lrListed : lrFailed; }

bool TALZLister::ReadArchive(const QString& ArchiveName, TFileList* List, QStringList* NameList) {
  Aborted = false;
  if (!List && !NameList) return false;
  FileList = List;
  Names = NameList;
  struct TCloseVolume {
    std::unique_ptr<QFile>& volume;
    ~TCloseVolume() { volume.reset(); }
  } closeVolume{Volume};
  if (!OpenVolume(ArchiveName) || !LocateALZSignature(*Volume) || !CheckALZArchiveHeader(*Volume)) return false;
  for (;;) {
    switch (ReadALZRecordSignature(*Volume)) {
      case TALZRecord::FileHeader:
        if (!ReadALZFileHeader()) return false;
        break;
      case TALZRecord::Comment:
        if (!ReadALZComment()) return false;
        break;
      case TALZRecord::End:
      case TALZRecord::Unknown:
        PasswordList().Clear();
        return true;
    }
    ProcessMessages();
    if (Aborted) return false;
  }
}

bool TALZLister::OpenVolume(const QString& Name) {
  VolumeName = Name;
  Volume = std::make_unique<QFile>(Name);
  return Volume->open(QIODevice::ReadOnly);
}

bool TALZLister::ReadALZFileHeader() {
  const int64_t headerPosition = Volume->pos();
  QByteArray fixed;
  if (!ReadExactly(*Volume, 9, fixed)) return false;
  const auto nameLength = qFromLittleEndian<uint16_t>(fixed.constData());
  const auto attributes = uint8_t(fixed[2]);
  const auto dosDateTime = qFromLittleEndian<uint32_t>(fixed.constData() + 3);
  const auto flags = qFromLittleEndian<uint16_t>(fixed.constData() + 7);
  const bool encrypted = flags & 1;
  const int width = flags >> 4;

  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t packed = 0;
  uint64_t size = 0;
  QByteArray fields;
  if (width > 0) {
    if (!ReadExactly(*Volume, 6, fields)) return false;
    method = qFromLittleEndian<uint16_t>(fields.constData());
    crc = qFromLittleEndian<uint32_t>(fields.constData() + 2);
  }
  if (width == 1 || width == 2 || width == 4 || width == 8) {
    if (!ReadExactly(*Volume, 2 * width, fields)) return false;
    packed = LittleEndianField(fields, 0, width);
    size = LittleEndianField(fields, width, width);
  } else if (width != 0) {
    packed = size = 4;
  }
  QByteArray rawName;
  if (!ReadExactly(*Volume, nameLength, rawName)) return false;

  // Sizes come from the file: they must leave room for the arithmetic below.
  const int64_t dataPosition = Volume->pos();
  const int64_t header = encrypted ? ZipCryptoHeaderSize : 0;
  if (size > uint64_t(kMaxInt64) || packed > uint64_t(kMaxInt64 - header - dataPosition)) return false;
  const int64_t packedSize = int64_t(packed) + header;
  if (!Volume->seek(dataPosition + packedSize)) return false;

  QString fullName = DecodeALZText(rawName);
  fullName.replace(u'/', u'\\');
  if (fullName.startsWith(u'\\')) fullName.remove(0, 1);
  CheckSetupFile(fullName);
  const qsizetype cut = fullName.lastIndexOf(u'\\') + 1;
  if (cut < fullName.size()) {  // entries that name folders are not listed
    if (FileList) {
      auto item = std::make_unique<TFileItem>();
      item->FullName = fullName;
      item->Name = fullName.mid(cut);
      item->Path = fullName.left(cut);
      item->Size = int64_t(size);
      item->PackedSize = packedSize;
      item->Ratio = PackingRatio(int64_t(packed), int64_t(size));  // without the encryption header
      item->DateTime = DosTimeToDateTime(dosDateTime);
      item->Attributes = attributes;
      item->Encrypted = encrypted;
      item->ZipCryptoHeader = encrypted;
      item->CRC = crc;
      item->HandlerText = VolumeName;
      item->HandlerWord = method;
      item->HandlerValue1 = dataPosition;
      item->HandlerValue2 = headerPosition;
      FileList->Add(std::move(item));
    } else {
      Names->append(fullName);
    }
  }
  return FollowALZVolumes(packedSize, dataPosition);
}

bool TALZLister::ReadALZComment() {
  QByteArray fixed;
  if (!ReadExactly(*Volume, 6, fixed)) return false;
  const auto index = qFromLittleEndian<int32_t>(fixed.constData());
  const auto length = qFromLittleEndian<uint16_t>(fixed.constData() + 4);
  QByteArray text;
  if (!ReadExactly(*Volume, length, text)) return false;
  const int32_t count = FileList ? FileList->Count() : Names ? int32_t(Names->size()) : 0;
  if (uint32_t(index) < uint32_t(count)) {
    if (FileList) FileList->Items(index)->Comment = text;
  } else if (index == -1) {
    Comment = DecodeALZText(text);
    if (FileList) FileList->Comment = Comment;
  }
  return true;
}

bool TALZLister::FollowALZVolumes(int64_t PackedSize, int64_t DataPosition) {
  const int64_t volumeSize = Volume->size();
  if (PackedSize <= volumeSize - DataPosition) return true;
  const int64_t dataEnd = volumeSize - kALZVolumeTrailerSize;
  if (DataPosition > dataEnd) return false;  // data cannot start inside the trailer
  int64_t overflow = PackedSize - (dataEnd - DataPosition);
  while (overflow > 0) {
    const QString next = NextALZVolumeName(VolumeName);
    if (next.isEmpty()) return false;
    while (!QFileInfo(next).isFile()) {
      bool ignored = false;
      if (!AskForMissingVolume(next, ignored)) return ignored;
    }
    if (!OpenVolume(next)) return false;
    const int64_t capacity = Volume->size() - kVolumeOverhead;
    if (capacity <= 0) return false;
    if (overflow <= capacity) return Volume->seek(kALZVolumeHeaderSize + overflow);
    overflow -= capacity;
  }
  return true;
}

bool TALZLister::AskForMissingVolume(const QString& Name, bool& Ignored) {
  if (OpenFlag || Preview) return false;
  switch (AskAbortRetryIgnore(Name + QStringLiteral(" 파일이 없습니다.\r\r어찌하오리까?"))) {
    case idRetry:
      return true;
    case idIgnore:
      Ignored = true;
      return false;
    default:
      Aborted = true;
      return false;
  }
}

// ---- extracter -------------------------------------------------------------

const TExtracterClass* TALZExtracter::Class() { return ExtracterClassOf<TALZExtracter>(); }

bool TALZExtracter::Extract(bool) {
  TExtractProgressRun progress(*this, false);
  TFileList* list = nullptr;
  std::unique_ptr<TFileList> built;
  GetFileList(list, built, *TALZLister::Class());
  if (!list) {
    ReportError(reExtractError, ArchiveFile);
    return false;
  }
  const bool done = list->Count() == 0 || ExtractAll(*list);
  NudgeShellRefresh();
  return done;
}

bool TALZExtracter::ExtractAll(TFileList& List) {
  LoadQuilletLibrary();
  if (DestPath.isEmpty()) return true;
  ReplaceAll = false;
  Aborted = false;
  Extracted = 0;
  Failed = 0;
  if (!DestPath.endsWith(u'/')) DestPath += u'/';
  QFile archive(ArchiveFile);
  if (!archive.open(QIODevice::ReadOnly) || !LocateALZSignature(archive)) {
    ReportError(reExtractError, ArchiveFile);
    return false;
  }
  ProgressWindow()->AllProgress().SetMax(SelectedSize(List));
  for (int32_t i = 0; i < Selection.Count(); ++i) {
    if (!ExtractEntry(*List.Items(Selection.Items(i))) || Aborted) return false;
    ProcessMessages();
  }
  return Failed == 0 || Extracted > 0;
}

bool TALZExtracter::MayReplace(const TFileItem& Entry, const QString& Existing, bool& Skip) {
  if (ReplaceAll || OverwriteMode == 1) return true;
  // Without anyone to ask, nothing is replaced.
  if (OverwriteMode == 2 || !ExchangeQueryProc) {
    Skip = true;
    return true;
  }
  const QFileInfo present(Existing);
  const auto images = CreateSmallSystemImageList();
  switch (ExchangeQueryProc(QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."), Existing, images.get(),
                            present.size(), QDateTimeToDateTime(present.lastModified()), Entry.Size,
                            Entry.DateTime)) {
    case mrCancel:
      return false;
    case mrNo:
      Skip = true;
      return true;
    case mrYesToAll:
      ReplaceAll = true;
      return true;
    default:
      return true;
  }
}

bool TALZExtracter::ExtractEntry(const TFileItem& Entry) {
  const std::optional<QString> output = GetOutputFileName(Entry);
  if (!output) {
    ++Failed;
    return true;
  }
  bool skip = false;
  if (QFileInfo::exists(*output) && !MayReplace(Entry, *output, skip)) return false;
  if (skip) return true;

  TProgressWindow* window = ProgressWindow();
  window->FileProgress().SetPosition(0);
  window->FileProgress().SetMax(Entry.Size);
  window->Message().SetCaption(Entry.Name);

  QString missing;
  std::vector<TALZSegment> segments =
      ALZEntrySegments(Entry.HandlerText, Entry.HandlerValue1, Entry.PackedSize, missing);
  if (segments.empty()) {
    if (!missing.isEmpty())
      ShowInformation(missing + QStringLiteral(" 파일이 없어서 압축풀기를 더 진행 할 수 없습니다."));
    ReportError(reExtractError, *output);
    ++Failed;
    return missing.isEmpty();
  }
  TALZVolumeReader data(std::move(segments));
  const uint8_t code = DecodeALZEntry(data, *output, Entry, Aborted, *window);
  if (code == ecCancelled) return false;
  if (code == ecDone) {
    SetFileInfo(Entry, *output);
    ++Extracted;
    return true;
  }
  ReportError(code, *output);  // the procedures' codes are the report kinds
  ++Failed;
  return true;
}
