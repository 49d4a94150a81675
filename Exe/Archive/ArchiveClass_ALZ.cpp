/*
 * Reads ALZ archives into a file list and extracts the selected entries. The walk over the records
 * reports each file header, comment and missing volume to the lister, which keeps for every listed
 * entry the volume and offset of its data. Extraction turns these back into segments, reads them
 * as one device and picks a decoder by the entry's method. The decoder library must be bound
 * before a method-1 entry is decoded, so a run binds it ahead of its first entry. Cancelling goes
 * through Aborted, which is looked at between records and handed to the decoding procedures.
 */
#include "Exe/Archive/ArchiveClass_ALZ.h"

#include "Exe/Archive/ArchiveClass_RzJoin.h"
#include "Exe/Archive/ArchiveFuncs_ArchiveStream.h"
#include "Exe/Archive/ArchiveFuncs_BZip2.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/OutsideLibrary.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Utils.h"
#include "Platform/OutsideLibraries.h"
#include "Quillet/QuilletStream.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace {

// Method-1 data passes through the decoder in pieces of this size.
constexpr qint64 kBlockStreamChunk = 32768;

const char* const kLibraryMissing = "libQuillet.so 파일을 찾을 수 없습니다.";

// A stream read as the ALZ reader's input.
class TALZDeviceInput final : public TALZInput {
 public:
  // Borrows the device, which must outlive this object; reads and seeks move the device's own
  // position.
  explicit TALZDeviceInput(QIODevice& Device) : device_(Device) {}
  int64_t Read(char* Data, int64_t Count) override { return device_.read(Data, Count); }
  bool Seek(int64_t Position) override { return device_.seek(Position); }
  int64_t Position() override { return device_.pos(); }
  int64_t Size() override { return device_.size(); }

 private:
  QIODevice& device_;
};

// The reader of the records keeps volume names as bytes in the file system's encoding, the file
// list keeps them as QString. These two convert each way, chosen by the argument's type.
QString LocalName(const std::string& Name) { return QFile::decodeName(QByteArray::fromStdString(Name)); }
std::string LocalName(const QString& Name) { return QFile::encodeName(Name).toStdString(); }

}  // namespace

// ---- format ----------------------------------------------------------------

bool LocateALZSignature(QIODevice& Stream) {
  // With the adapter as argument, the call below picks the TALZInput overload and not this
  // function again.
  TALZDeviceInput input(Stream);
  return LocateALZSignature(input);
}

bool CheckALZArchiveHeader(QIODevice& Stream) {
  TALZDeviceInput input(Stream);
  return CheckALZArchiveHeader(input);
}

bool IsALZFile(const QString& FileName) {
  const QFileInfo info(FileName);
  if (!info.isFile() || IsPieceOfAVolumeSet(FileName)) return false;
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray start = file.read(3);
  // The size limit tested here is for plain archives; a file that starts as a program is decided
  // by the search for the signature.
  if (start == "ALZ") return info.size() <= kALZSizeLimit;
  return start == "MZP" && LocateALZSignature(file);
}

std::vector<TALZSegment> ALZEntrySegments(const QString& Volume, int64_t DataPosition, int64_t PackedSize,
                                          QString& MissingVolume) {
  std::string missing;
  std::vector<TALZSegment> segments = ALZEntrySegments(LocalName(Volume), DataPosition, PackedSize, missing);
  MissingVolume = LocalName(missing);
  return segments;
}

// ---- an entry's packed bytes across volumes ---------------------------------

namespace {

// Reads the segments one after another as one file.
class TALZVolumeReader : public QIODevice {
 public:
  // Unbuffered, so that pos() inside readData is the place of the bytes asked for. The total is
  // summed first because size() answers from it.
  explicit TALZVolumeReader(std::vector<TALZSegment> Segments) : segments_(std::move(Segments)) {
    for (const TALZSegment& segment : segments_) total_ += segment.Length;
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return false; }
  qint64 size() const override { return total_; }

 protected:
  // Maps the position in the joined data to a segment and goes on into the following ones. With
  // segments of 100 and 50 bytes, a read of 30 at position 90 takes 10 bytes at the first
  // segment's Offset + 90 and 20 at the second's Offset. A failure after some bytes returns those
  // bytes; -1 is for a failure before the first one. Past the last segment the answer is 0.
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
        // Stops as well when MaxSize is reached inside the segment. After a short read, going on
        // would join the next volume's bytes where the lost ones belong.
        if (position < segmentEnd) break;  // the volume is shorter than it was
      }
      segmentStart = segmentEnd;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  // One file is open at a time. current_ starts at 0 before anything is open and keeps the index
  // of a failed open too, so isOpen() must be tested along with it.
  bool OpenSegment(size_t Index) {
    if (current_ == Index && file_.isOpen()) return true;
    file_.close();
    file_.setFileName(LocalName(segments_[Index].Volume));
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
  // The pointers are filled by LoadQuilletLibrary and may be called only while the library stays
  // loaded.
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
  // Needs the library bound and Source at the entry's first packed byte. start_ is taken before
  // the password step is handed the source, so that a restart can repeat that step from the same
  // place.
  explicit TALZBlockStream(QIODevice& Source)
      : source_(Source), start_(Source.pos()), input_(size_t(kBlockStreamChunk)) {
    if (Quillet().Init(&stream_, 0, 0) != QUILLET_OK) throw EBZDecompressionError("block stream decoder cannot start");
    initialised_ = true;
  }
  ~TALZBlockStream() override { EndQuillet(); }
  // A copy would share the library's decoder state in stream_ and end it a second time.
  TALZBlockStream(const TALZBlockStream&) = delete;
  TALZBlockStream& operator=(const TALZBlockStream&) = delete;

  // Must come before the first Read, since Refill decrypts only once encrypted_ is set. Check is
  // kept because a fallback has to repeat the request.
  uint8_t RequestStreamPassword(const TEntryCheck& Check) override {
    check_ = Check;
    QByteArray password;
    const uint8_t answer = ::RequestStreamPassword(source_, keys_, Check, password);
    encrypted_ = answer == gpOK;
    return answer;
  }

  // Returns fewer than Count bytes only when the stream or its data ends; other trouble throws.
  // After a fallback, reads go straight to the bzip2 stream.
  int64_t Read(char* Buffer, int64_t Count) override {
    if (bzip2_) return bzip2_->Read(Buffer, Count);
    int64_t produced = 0;
    while (produced < Count && !ended_) {
      // Refill overwrites the buffer next_in points into, so it has to wait until the decoder has
      // used up all its input.
      if (stream_.avail_in == 0 && !sourceEnded_) Refill();
      // avail_out is an unsigned int, so a large request is served in pieces: 100000 bytes take at
      // least four calls, with room for 32768 three times and then 1696 if each call fills its
      // room.
      const unsigned room = unsigned(std::min<int64_t>(Count - produced, kBlockStreamChunk));
      const unsigned inBefore = stream_.avail_in;
      stream_.next_out = Buffer + produced;
      stream_.avail_out = room;
      const int result = Quillet().Decompress(&stream_);
      const unsigned made = room - stream_.avail_out;
      produced += made;
      // Set before the result is looked at: an error in the very call that made the first bytes is
      // then a data error and not a reason to start over.
      decoded_ = decoded_ || made > 0;
      if (result == QUILLET_STREAM_END) {
        ended_ = true;
      } else if (result != QUILLET_OK) {
        // Nothing has been produced yet, so the whole Buffer and Count can be handed on.
        if (!decoded_) return FallBackToBzip2(Buffer, Count);
        throw EBZCompressionError("block stream error " + std::to_string(result));
      } else if (made == 0 && stream_.avail_in == inBefore) {
        // No input used and no output made would repeat forever. At the end of the source this is
        // a short read for the caller to notice; before it, an error.
        if (sourceEnded_) break;  // the data ends before the stream does
        throw EBZCompressionError("block stream decoder makes no progress");
      }
    }
    return produced;
  }

 private:
  // A read error ends the source just as its end does. Decryption is in place, once per byte and
  // in order, because the keys change with every byte.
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
    // The new stream gets its keys from its own password request; keys_ has already moved on past
    // the bytes given to the library.
    bzip2_ = std::make_unique<TBZDecompressionStream>(source_);
    // The password that opened the entry is remembered, so nobody is asked again.
    if (encrypted_ && bzip2_->RequestStreamPassword(check_) != gpOK)
      throw EBZCompressionError("entry password is no longer known");
    return bzip2_->Read(Buffer, Count);
  }

  // Clearing the flag lets both the fallback and the destructor call this while the library's End
  // runs once.
  void EndQuillet() {
    if (initialised_) Quillet().End(&stream_);
    initialised_ = false;
  }

  QIODevice& source_;
  const qint64 start_;
  std::vector<char> input_;
  QuilletStream stream_{};
  bool initialised_ = false;
  // The packed bytes have run out; ended_ below means that the decoder has reported the end of its
  // stream. Either can come first.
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
  // An empty entry is handled as stored whatever its method, so no decoder is started for it.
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

// No TALZBlockStream may be alive at this point, as its destructor may still call the library.
void ReleaseQuilletLibrary() { Quillet().Library.Free(); }

// ---- lister ----------------------------------------------------------------

const TExtracterClass* TALZLister::ExtracterClass() { return TALZExtracter::Class(); }

const TListerClass* TALZLister::Class() { return ListerClassOf<TALZLister>(); }

uint8_t TALZLister::List() { return ReadArchive(ArchiveFile, FileList, Names) ? lrListed : lrFailed; }

// Fills List or, without one, NameList; both null is refused. They replace the lister's own
// targets, which the callbacks add to during the walk. Entries read before a failed or stopped
// walk stay in the target although the answer is false.
bool TALZLister::ReadArchive(const QString& ArchiveName, TFileList* List, QStringList* NameList) {
  Aborted = false;
  if (!List && !NameList) return false;
  FileList = List;
  Names = NameList;
  TALZWalk walk;
  walk.OnFileHeader = [this](const TALZFileHeader& Header) { AddEntry(Header); };
  walk.OnComment = [this](const TALZComment& Record) { SetComment(Record); };
  walk.OnMissingVolume = [this](const std::string& Name) { return AskForMissingVolume(LocalName(Name)); };
  // Pumping messages lets a cancel arrive between two records; the false answer then asks the walk
  // to stop.
  walk.OnRecord = [this] {
    ProcessMessages();
    return !Aborted;
  };
  switch (WalkALZArchive(LocalName(ArchiveName), walk)) {
    case TALZWalkEnd::FileEnd:
    case TALZWalkEnd::UnknownRecord:
    case TALZWalkEnd::DamagedRecord:
      // Cut short, a record that is none of the archive's (damaged bytes
      // where the next record should start) or one that cannot be read: what
      // was read before is listed, and the damage said.
      MarkDamaged(EngineText(E_HEADER_DAMAGED));
      // A damaged archive thus counts as listed, with the mark set above.
      [[fallthrough]];
    case TALZWalkEnd::EndRecord:
      PasswordList().Clear();
      VolumeOfASet = ALZSetGoesOnAfter(LocalName(ArchiveName));
      return true;
    case TALZWalkEnd::Failed:
    case TALZWalkEnd::Stopped:
      break;
  }
  return false;
}

void TALZLister::AddEntry(const TALZFileHeader& Header) {
  const QString fullName = QString::fromStdString(Header.FullName);
  CheckSetupFile(fullName);
  // Names use backslashes. For "docs\a.txt" cut is 5, giving the path "docs\" and the name
  // "a.txt"; without a backslash it is 0 and the path is empty. A name ending in a backslash, or
  // an empty one, has nothing after the cut and is left out.
  const qsizetype cut = fullName.lastIndexOf(u'\\') + 1;
  if (cut == fullName.size()) return;  // entries that name folders are not listed
  // Names are collected only when there is no file list. ReadArchive has made sure that one of the
  // two is set.
  if (!FileList) {
    Names->append(fullName);
    return;
  }
  auto item = std::make_unique<TFileItem>();
  item->FullName = fullName;
  item->Name = fullName.mid(cut);
  item->Path = fullName.left(cut);
  item->Size = Header.Size;
  item->PackedSize = Header.PackedSize;
  // Without the encryption header.
  item->Ratio = PackingRatio(Header.PackedSize - (Header.Encrypted ? kALZEncryptionHeaderSize : 0), Header.Size);
  item->DateTime = DosTimeToDateTime(Header.DosDateTime);
  item->Attributes = Header.Attributes;
  item->Encrypted = Header.Encrypted;
  item->ZipCryptoHeader = Header.Encrypted;
  item->CRC = Header.Crc;
  // The volume and the data position are what ExtractEntry later passes to ALZEntrySegments,
  // together with the packed size including the encryption header.
  item->HandlerText = LocalName(Header.Volume);
  item->HandlerWord = Header.Method;
  item->HandlerValue1 = Header.DataPosition;
  item->HandlerValue2 = Header.HeaderPosition;
  FileList->Add(std::move(item));
}

// Index is a place among the entries added so far, or -1 for the archive's own comment. Cast to
// unsigned, -1 becomes 4294967295 and fails the range test, so one comparison covers both ends.
// With 3 entries, 2 is the last one and 3 is ignored. An entry's text is handed on undecoded, the
// archive's is decoded first.
void TALZLister::SetComment(const TALZComment& Record) {
  const int32_t count = FileList ? FileList->Count() : Names ? int32_t(Names->size()) : 0;
  if (uint32_t(Record.Index) < uint32_t(count)) {
    if (FileList) FileList->Items(Record.Index)->SetComment(QByteArray::fromStdString(Record.Text));
  } else if (Record.Index == -1) {
    Comment = QString::fromStdString(DecodeALZText(Record.Text));
    if (FileList) FileList->Comment = Comment;
  }
}

TALZMissingVolume TALZLister::AskForMissingVolume(const QString& Name) {
  if (OpenFlag || Preview) return TALZMissingVolume::Stop;
  switch (AskAbortRetryIgnore(Name + QStringLiteral(" 파일이 없습니다.\r\r어찌하오리까?"))) {
    case idRetry:
      return TALZMissingVolume::Retry;
    case idIgnore:
      return TALZMissingVolume::Ignore;
    default:
      // Any answer but retry or ignore cancels the listing.
      Aborted = true;
      return TALZMissingVolume::Stop;
  }
}

// ---- extracter -------------------------------------------------------------

const TExtracterClass* TALZExtracter::Class() { return ExtracterClassOf<TALZExtracter>(); }

// built has to live until ExtractAll returns, as list may point to the list it owns.
bool TALZExtracter::Extract(bool) {
  TExtractProgressRun progress(*this, false);
  TFileList* list = nullptr;
  std::unique_ptr<TFileList> built;
  GetFileList(list, built, *TALZLister::Class());
  if (!list) {
    ReportError(reExtractError, ArchiveFile);
    return false;
  }
  // An archive without entries succeeds before the library is looked for, so a missing library is
  // no error there.
  const bool done = list->Count() == 0 || ExtractAll(*list);
  NudgeShellRefresh();
  return done;
}

bool TALZExtracter::ExtractAll(TFileList& List) {
  // Loaded whatever methods the selected entries use, and before any output is touched; the
  // exception leaves through Extract.
  LoadQuilletLibrary();
  if (DestPath.isEmpty()) return true;
  Aborted = false;
  Extracted = 0;
  Failed = 0;
  // Extracted, Failed and outputs_ belong to one run; names left from an earlier one would be
  // taken for outputs of this one.
  outputs_ = {};
  if (!DestPath.endsWith(u'/')) DestPath += u'/';
  QFile archive(ArchiveFile);
  // Opened only to check that the archive is there and has its signature. The entries' data is
  // read through TALZVolumeReader, which opens the volumes itself.
  if (!archive.open(QIODevice::ReadOnly) || !LocateALZSignature(archive)) {
    ReportError(reExtractError, ArchiveFile);
    return false;
  }
  ProgressWindow()->AllProgress().SetMax(SelectedSize(List));
  for (int32_t i = 0; i < Selection.Count(); ++i) {
    // Selection holds indexes into the list. Aborted is tested too, because an entry that was kept
    // or failed also answers true.
    if (!ExtractEntry(*List.Items(Selection.Items(i))) || Aborted) return false;
    ProcessMessages();
  }
  // Any entry that failed fails the run; each one is on the error list.
  return Failed == 0;
}

// Answers true also for an entry that failed or was kept, so that the rest of the selection still
// gets its turn; failures are counted in Failed.
bool TALZExtracter::ExtractEntry(const TFileItem& Entry) {
  const std::optional<QString> output = GetOutputFileName(Entry);
  if (!output) {
    ++Failed;
    return true;
  }
  if (QFileInfo::exists(*output)) {
    const TReplaceAnswer answer = AskToReplace(*output, Entry.Size, Entry.DateTime, OverwriteMode);
    if (answer == TReplaceAnswer::Stop) return false;
    if (answer == TReplaceAnswer::Keep) {
      outputs_.Kept(output->toStdString(), Entry, OverwriteMode);
      return true;
    }
  }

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
    // A missing volume ends the run. When no volume is named as missing, just this entry fails and
    // the next one is tried.
    return missing.isEmpty();
  }
  TALZVolumeReader data(std::move(segments));
  const uint8_t code = DecodeALZEntry(data, *output, Entry, Aborted, *window);
  if (code == ecCancelled) return false;
  if (code == ecDiskFull) {
    // Said once: every later entry would fail the same way, so the run ends.
    AddErrorLine(NamedEngineLine(SlashedName(Entry.FullName), E_DISK_FULL));
    ++Failed;
    return false;
  }
  if (code == ecDone) {
    // Done after the data is written, since writing would change the file's time again.
    SetFileInfo(Entry, *output);
    outputs_.Written(output->toStdString(), OverwriteMode);
    ++Extracted;
    return true;
  }
  ReportError(code, *output);  // the procedures' codes are the report kinds
  ++Failed;
  return true;
}
