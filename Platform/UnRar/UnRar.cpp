// libunrar35.so: the RAR library interface (UnRarApi.h) over our own RAR
// reader: the archive's headers are read entry by entry (ArchiveReader), the
// data decoded and checked by EntryDecoder, and written under a temporary
// name that becomes the output only when the entry was complete and sound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"
#include "Platform/SafePath.h"
#include "Platform/UnRar/RarArchiveReader.h"
#include "Platform/UnRar/RarCrypto.h"
#include "Platform/UnRar/RarEntryDecoder.h"
#include "Platform/UnRar/RarVolumes.h"
#include "Platform/UnRar/UnRarApi.h"

namespace {

using UnRar::Entry;
using UnRar::EntryDecoder;
using Outcome = UnRar::EntryDecoder::Outcome;

constexpr size_t kVolumeNameSize = 1024;
constexpr size_t kPasswordSize = 256;
constexpr size_t kCopyBlock = 1u << 16;
constexpr size_t kMaxComment = 1u << 16;
constexpr const char* kDefaultHeaderCharset = "CP949";

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  std::u32string wide;
  for (; *text != L'\0'; ++text) wide += static_cast<char32_t>(*text);
  return Platform::Utf32ToUtf8(wide);
}

std::string Utf8OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// ---- the open archive -------------------------------------------------------

struct RarArchive {
  std::string archiveName;
  UnRar::VolumeSet volumes;
  UnRar::KeyRing keys;
  std::unique_ptr<UnRar::ArchiveReader> reader;
  std::unique_ptr<EntryDecoder> decoder;
  bool listOnly = false;
  std::optional<Entry> current;  // the header read last, not processed yet
  // Files written in this run and where the headers of the archive's files
  // are, by entry name: a link that copies another entry's data finds it there.
  std::map<std::string, std::string> written;
  std::map<std::string, UnRar::HeaderPlace> files;
  // The folders made for folder entries, dated when the archive is closed,
  // once everything has been put inside them.
  Platform::FolderTimes folderTimes;
  RarCallback callback = nullptr;
  intptr_t userData = 0;
  RarChangeVolumeProc changeVolume = nullptr;
  RarProcessDataProc processData = nullptr;

  int Notify(unsigned message, intptr_t p1, intptr_t p2) const {
    return callback != nullptr ? callback(message, userData, p1, p2) : 0;
  }

  // A next volume: announced when it is there, asked for when it is not (the
  // answer may name another file).
  bool AnnounceVolume(std::string& name, bool found) const {
    char buffer[kVolumeNameSize] = {};
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    const int mode = found ? RAR_VOLUME_NOTIFY : RAR_VOLUME_ASK;
    if (Notify(RAR_MSG_CHANGE_VOLUME, reinterpret_cast<intptr_t>(buffer), mode) == -1) return false;
    if (changeVolume != nullptr && changeVolume(buffer, mode) == -1) return false;
    buffer[sizeof buffer - 1] = '\0';
    if (!found) name = buffer;
    return true;
  }

  bool AskPassword(std::string& password) const {
    char buffer[kPasswordSize] = {};
    if (Notify(RAR_MSG_NEED_PASSWORD, reinterpret_cast<intptr_t>(buffer), sizeof buffer) == -1) return false;
    buffer[sizeof buffer - 1] = '\0';
    password = buffer;
    std::memset(buffer, 0, sizeof buffer);
    return !password.empty();
  }
};

// Hands each block to the callbacks, then to the output file (if any).
class CallbackSink : public UnRar::UnpackSink {
 public:
  CallbackSink(const RarArchive& rar, Platform::PendingFile* file) : rar_(rar), file_(file) {}

  bool Write(const uint8_t* data, size_t size) override {
    auto* block = const_cast<uint8_t*>(data);
    for (size_t done = 0; done < size;) {
      const size_t piece = std::min(size - done, kCopyBlock);
      if (rar_.Notify(RAR_MSG_PROCESS_DATA, reinterpret_cast<intptr_t>(block + done), static_cast<intptr_t>(piece)) ==
              -1 ||
          (rar_.processData != nullptr && rar_.processData(block + done, static_cast<int>(piece)) == 0)) {
        cancelled_ = true;
        return false;
      }
      if (file_ != nullptr && !file_->Write(block + done, piece)) {
        writeFailed_ = true;
        writeErrno_ = errno;
        return false;
      }
      done += piece;
    }
    return true;
  }
  bool Cancelled() const { return cancelled_; }
  bool WriteFailed() const { return writeFailed_; }
  int WriteErrno() const { return writeErrno_; }

 private:
  const RarArchive& rar_;
  Platform::PendingFile* file_;
  bool cancelled_ = false;
  bool writeFailed_ = false;
  int writeErrno_ = 0;
};

// The answer to an entry whose output failed: the unfinished file goes, and
// errno says why the write failed (a full disk) when the call returns.
int Unwritten(Platform::PendingFile& file, const CallbackSink& sink) {
  file.Discard();
  errno = sink.WriteErrno();
  return RAR_WRITE_ERROR;
}

int ResultOf(Outcome outcome, const CallbackSink& sink) {
  switch (outcome) {
    case Outcome::Ok:
      return RAR_SUCCESS;
    case Outcome::BadData:
      return RAR_BAD_DATA;
    case Outcome::Unsupported:
      return RAR_UNKNOWN_FORMAT;
    case Outcome::MissingPassword:
      return RAR_MISSING_PASSWORD;
    case Outcome::NoMemory:
      return RAR_NO_MEMORY;
    case Outcome::Stopped:
      return sink.WriteFailed() ? RAR_WRITE_ERROR : RAR_UNKNOWN_ERROR;
    case Outcome::Retry:
    default:
      return RAR_UNKNOWN_ERROR;
  }
}

// ---- processing -----------------------------------------------------------------

// Decodes an entry to the callbacks only.
int TestEntry(RarArchive& rar, const Entry& entry) {
  // A link of RAR 5 keeps its target in the header: it has no data.
  const bool noData = entry.link != UnRar::LinkKind::None && entry.PackedSize() == 0;
  if (entry.directory || entry.link == UnRar::LinkKind::Copy || noData) return RAR_SUCCESS;
  for (;;) {
    CallbackSink sink(rar, nullptr);
    const Outcome outcome = rar.decoder->Decode(entry, sink);
    if (outcome != Outcome::Retry) return ResultOf(outcome, sink);
  }
}

// Decodes an entry into a file beside `output`, which becomes the output
// only when the entry was complete and its checksum matched. A wrong password
// that another replaced starts the file again.
int WriteEntry(RarArchive& rar, EntryDecoder& decoder, const Entry& entry, const std::string& output) {
  for (;;) {
    Platform::PendingFile file;
    if (!file.Open(output)) {
      decoder.Skip(entry);
      return RAR_CREATE_ERROR;
    }
    CallbackSink sink(rar, &file);
    const Outcome outcome = decoder.Decode(entry, sink);
    if (outcome == Outcome::Retry) continue;
    if (sink.WriteFailed()) return Unwritten(file, sink);
    if (outcome != Outcome::Ok) return ResultOf(outcome, sink);
    return file.Commit(entry.modified, (entry.attributes & 0x01u) != 0) ? RAR_SUCCESS : RAR_WRITE_ERROR;
  }
}

// Copies a file written before in this run to `output`.
int CopyWrittenFile(RarArchive& rar, const Entry& entry, const std::string& source, const std::string& output) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return RAR_OPEN_ERROR;
  }
  Platform::PendingFile file;
  int result = file.Open(output) ? RAR_SUCCESS : RAR_CREATE_ERROR;
  CallbackSink sink(rar, &file);
  std::vector<uint8_t> buffer(kCopyBlock);
  while (result == RAR_SUCCESS) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0)
      result = RAR_READ_ERROR;
    else if (!sink.Write(buffer.data(), static_cast<size_t>(got)))
      result = sink.WriteFailed() ? RAR_WRITE_ERROR : RAR_UNKNOWN_ERROR;
  }
  ::close(fd);
  if (sink.WriteFailed()) return Unwritten(file, sink);
  if (result != RAR_SUCCESS) return result;
  return file.Commit(entry.modified, (entry.attributes & 0x01u) != 0) ? RAR_SUCCESS : RAR_WRITE_ERROR;
}

// A hard link or file copy: the data of the entry it names, from the file
// written for that entry in this run, else decoded again from the archive
// when that entry starts no solid stream of its own; never from outside.
int ExtractCopy(RarArchive& rar, const Entry& entry, const std::string& output) {
  if (const auto written = rar.written.find(entry.linkTarget); written != rar.written.end())
    return CopyWrittenFile(rar, entry, written->second, output);
  const auto place = rar.files.find(entry.linkTarget);
  Entry target;
  if (place == rar.files.end() || rar.reader->EntryAt(place->second, target) != RAR_SUCCESS || target.solid)
    return RAR_LINK_SKIPPED;
  target.modified = entry.modified;
  target.attributes = entry.attributes;
  EntryDecoder own(rar.volumes, rar.keys, false);
  return WriteEntry(rar, own, target, output);
}

int ExtractEntry(RarArchive& rar, const Entry& entry, const std::string& destPath, const std::string& destName) {
  const std::optional<std::string> output =
      !destName.empty() ? std::optional<std::string>(destName)
                        : Platform::SafeJoin(destPath.empty() ? std::string(".") : destPath, entry.name);
  if (!output) {
    rar.decoder->Skip(entry);
    return RAR_CREATE_ERROR;  // a name that would leave the destination
  }
  if (entry.directory) {
    if (!Platform::MakeFolders(*output)) return RAR_CREATE_ERROR;
    rar.folderTimes.Remember(*output, entry.modified);
    return RAR_SUCCESS;
  }
  if (entry.link == UnRar::LinkKind::Symbolic) {
    rar.decoder->Skip(entry);
    return RAR_LINK_SKIPPED;
  }
  if (entry.link == UnRar::LinkKind::Copy) return ExtractCopy(rar, entry, *output);
  const int result = WriteEntry(rar, *rar.decoder, entry, *output);
  if (result == RAR_SUCCESS) rar.written[entry.name] = *output;
  return result;
}

// Passes over the entry read last, keeping it for the entries that may go
// on from its data.
void SkipCurrent(RarArchive& rar) {
  if (!rar.current) return;
  if (!rar.listOnly) rar.decoder->Skip(*rar.current);
  rar.current.reset();
}

int ProcessEntry(RarArchive* rar, int operation, const std::string& destPath, const std::string& destName) {
  if (rar == nullptr || !rar->current) return RAR_UNKNOWN_ERROR;
  if (operation == RAR_OP_SKIP || rar->listOnly) {
    SkipCurrent(*rar);
    return RAR_SUCCESS;
  }
  const Entry entry = std::move(*rar->current);
  rar->current.reset();
  if (operation != RAR_OP_TEST && operation != RAR_OP_EXTRACT) {
    rar->decoder->Skip(entry);
    return RAR_UNKNOWN_ERROR;
  }
  if (entry.splitBefore) return RAR_BAD_DATA;  // its start is in a volume not read
  if (!entry.complete) return RAR_OPEN_ERROR;  // a volume it needs is missing
  return operation == RAR_OP_TEST ? TestEntry(*rar, entry) : ExtractEntry(*rar, entry, destPath, destName);
}

// ---- the comment --------------------------------------------------------------------

// Gathers decoded bytes up to a limit.
class TextSink : public UnRar::UnpackSink {
 public:
  bool Write(const uint8_t* data, size_t size) override {
    text.append(reinterpret_cast<const char*>(data), std::min(size, kMaxComment - std::min(kMaxComment, text.size())));
    return true;
  }
  std::string text;
};

// The archive comment in UTF-8, when the archive has one that decodes.
std::optional<std::string> CommentOf(RarArchive& rar) {
  const std::optional<Entry>& comment = rar.reader->Comment();
  if (!comment || comment->unpackedSize > kMaxComment || comment->Encrypted()) return std::nullopt;
  EntryDecoder decoder(rar.volumes, rar.keys, false);
  TextSink sink;
  if (decoder.Decode(*comment, sink) != Outcome::Ok) return std::nullopt;
  const size_t end = sink.text.find('\0');
  if (end != std::string::npos) sink.text.resize(end);
  return Platform::DecodeStoredText(sink.text, {rar.reader->Rar5(), true});
}

void FillComment(RarArchive* rar, char* buffer, unsigned size, unsigned& length, unsigned& state) {
  length = 0;
  state = 0;
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (rar == nullptr || buffer == nullptr || size == 0) return;
  const std::optional<std::string> comment = CommentOf(*rar);
  if (!comment || comment->empty()) return;
  const size_t copied = std::min<size_t>(comment->size(), size - 1);
  std::memcpy(buffer, comment->data(), copied);
  buffer[copied] = '\0';
  length = static_cast<unsigned>(copied + 1);
  state = copied == comment->size() ? 1u : unsigned{RAR_SMALL_BUFFER};
}

RarArchive* OpenArchive(const std::string& name, unsigned mode, const char* headerCharset, unsigned& result,
                        unsigned& flags) {
  flags = 0;
  auto rar = std::unique_ptr<RarArchive>(new (std::nothrow) RarArchive);
  if (rar == nullptr) {
    result = RAR_NO_MEMORY;
    return nullptr;
  }
  if (!rar->volumes.OpenFirst(name)) {
    result = RAR_OPEN_ERROR;
    return nullptr;
  }
  RarArchive* self = rar.get();
  rar->volumes.SetAnnounce([self](std::string& volume, bool found) { return self->AnnounceVolume(volume, found); });
  rar->keys.SetAsk([self](std::string& password) { return self->AskPassword(password); });
  const std::string charset =
      headerCharset != nullptr && *headerCharset != '\0' ? headerCharset : kDefaultHeaderCharset;
  rar->reader = std::make_unique<UnRar::ArchiveReader>(rar->volumes, rar->keys, charset);
  const int opened = rar->reader->Open();
  if (opened != RAR_SUCCESS) {
    result = static_cast<unsigned>(opened);
    return nullptr;
  }
  rar->archiveName = name;
  rar->listOnly = mode != RAR_OPEN_EXTRACT;
  flags = rar->reader->Flags();
  rar->decoder = std::make_unique<EntryDecoder>(rar->volumes, rar->keys, (flags & RAR_ARCHIVE_SOLID) != 0);
  result = RAR_SUCCESS;
  return rar.release();
}

// ---- header records -----------------------------------------------------------

template <size_t N>
void CopyText(char (&target)[N], const std::string& text) {
  std::snprintf(target, N, "%s", text.c_str());
}

template <size_t N>
void CopyWide(wchar_t (&target)[N], const std::string& text) {
  const std::u32string wide = Platform::Utf8ToUtf32(text);
  const size_t length = std::min(wide.size(), N - 1);
  for (size_t i = 0; i < length; ++i) target[i] = static_cast<wchar_t>(wide[i]);
  target[length] = L'\0';
}

void NoComment(char* buffer, unsigned size, unsigned& length, unsigned& state) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  length = 0;
  state = 0;
}

unsigned FlagsOf(const Entry& entry) {
  unsigned flags = 0;
  if (entry.splitBefore) flags |= RAR_ENTRY_SPLIT_BEFORE;
  if (entry.Encrypted()) flags |= RAR_ENTRY_ENCRYPTED;
  if (entry.directory) flags |= RAR_ENTRY_DIRECTORY;
  return flags;
}

// The stored CRC, unless it is keyed (RAR 5 encrypted entries) or unknown.
unsigned CrcOf(const Entry& entry) {
  if (!entry.hasCrc || !entry.complete || entry.cipher.keyedChecksums) return RAR_UNKNOWN;
  return entry.crc;
}

template <typename Record>
int ReadHeaderInto(void* handle, Record* header) {
  auto* rar = static_cast<RarArchive*>(handle);
  if (header == nullptr || rar == nullptr) return RAR_UNKNOWN_ERROR;
  SkipCurrent(*rar);
  Entry entry;
  const int result = rar->reader->Next(entry);
  if (result != RAR_SUCCESS) return result;
  if (!entry.directory && entry.link == UnRar::LinkKind::None && !entry.splitBefore)
    rar->files[entry.name] = entry.place;
  // An entry cut by a missing volume has the size of the parts found.
  const uint64_t packedSize = entry.PackedSize();
  CopyText(header->ArcName, rar->archiveName);
  CopyText(header->FileName, entry.name);
  header->Flags = FlagsOf(entry);
  header->HostOS = RAR_UNKNOWN;
  header->FileCRC = CrcOf(entry);
  header->FileTime = entry.dosTime;
  header->UnpVer = entry.version;
  header->Method = entry.method <= 5 ? 0x30 + entry.method : RAR_UNKNOWN;
  header->FileAttr = entry.attributes;
  NoComment(header->CmtBuf, header->CmtBufSize, header->CmtSize, header->CmtState);
  if constexpr (std::is_same_v<Record, RarHeaderDataEx>) {
    CopyWide(header->ArcNameW, rar->archiveName);
    CopyWide(header->FileNameW, entry.name);
    header->PackSize = static_cast<unsigned>(packedSize);
    header->PackSizeHigh = static_cast<unsigned>(packedSize >> 32);
    header->UnpSize = static_cast<unsigned>(entry.unpackedSize);
    header->UnpSizeHigh = static_cast<unsigned>(entry.unpackedSize >> 32);
  } else {
    // The short record has no high halves: sizes past 4 GiB are unknown there.
    header->PackSize = packedSize > 0xFFFFFFFFu ? RAR_UNKNOWN : static_cast<unsigned>(packedSize);
    header->UnpSize = entry.unpackedSize > 0xFFFFFFFFu ? RAR_UNKNOWN : static_cast<unsigned>(entry.unpackedSize);
  }
  rar->current = std::move(entry);
  return RAR_SUCCESS;
}

}  // namespace

// ---- exported functions ------------------------------------------------------------

void* RAROpenArchive(RarOpenArchiveData* data) {
  if (data == nullptr) return nullptr;
  unsigned flags = 0;
  RarArchive* rar = OpenArchive(Utf8OrEmpty(data->ArcName), data->OpenMode, nullptr, data->OpenResult, flags);
  FillComment(rar, data->CmtBuf, data->CmtBufSize, data->CmtSize, data->CmtState);
  return rar;
}

void* RAROpenArchiveEx(RarOpenArchiveDataEx* data) {
  if (data == nullptr) return nullptr;
  const std::string name =
      data->ArcNameW != nullptr && *data->ArcNameW != L'\0' ? WideToUtf8(data->ArcNameW) : Utf8OrEmpty(data->ArcName);
  RarArchive* rar = OpenArchive(name, data->OpenMode, data->HeaderCharset, data->OpenResult, data->Flags);
  if (rar != nullptr) {
    rar->callback = data->Callback;
    rar->userData = data->UserData;
  }
  FillComment(rar, data->CmtBuf, data->CmtBufSize, data->CmtSize, data->CmtState);
  return rar;
}

int RARCloseArchive(void* handle) {
  auto* rar = static_cast<RarArchive*>(handle);
  if (rar != nullptr) rar->folderTimes.Apply();
  delete rar;
  return RAR_SUCCESS;
}

int RARReadHeader(void* handle, RarHeaderData* header) { return ReadHeaderInto(handle, header); }

int RARReadHeaderEx(void* handle, RarHeaderDataEx* header) { return ReadHeaderInto(handle, header); }

int RARProcessFile(void* handle, int operation, char* destPath, char* destName) {
  return ProcessEntry(static_cast<RarArchive*>(handle), operation, Utf8OrEmpty(destPath), Utf8OrEmpty(destName));
}

int RARProcessFileW(void* handle, int operation, wchar_t* destPath, wchar_t* destName) {
  return ProcessEntry(static_cast<RarArchive*>(handle), operation, WideToUtf8(destPath), WideToUtf8(destName));
}

void RARSetCallback(void* handle, RarCallback callback, intptr_t userData) {
  if (auto* rar = static_cast<RarArchive*>(handle)) {
    rar->callback = callback;
    rar->userData = userData;
  }
}

void RARSetChangeVolProc(void* handle, RarChangeVolumeProc proc) {
  if (auto* rar = static_cast<RarArchive*>(handle)) rar->changeVolume = proc;
}

void RARSetProcessDataProc(void* handle, RarProcessDataProc proc) {
  if (auto* rar = static_cast<RarArchive*>(handle)) rar->processData = proc;
}

void RARSetPassword(void* handle, char* password) {
  if (auto* rar = static_cast<RarArchive*>(handle)) rar->keys.SetPassword(Utf8OrEmpty(password));
}
