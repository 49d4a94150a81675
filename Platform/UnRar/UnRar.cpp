// libunrar35.so: the RAR library interface (UnRarApi.h) over libarchive's RAR
// readers (RAR 1.5-4 and RAR 5). libarchive reads the archive as one stream;
// the volumes of a set are joined behind it by the read callback, which
// finds each next volume by its name and announces it through the callback.
#include "Platform/UnRar/UnRarApi.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"
#include "Platform/LibArchiveEntry.h"
#include "Platform/SafePath.h"
#include "Platform/UnRar/RarHeaders.h"

namespace {

using Platform::DosAttributes;
using Platform::DosDateTime;
using Platform::EntryName;
using Platform::Utf8LocaleScope;
constexpr size_t kVolumeNameSize = 1024;
constexpr size_t kReadBlock = 65536;
constexpr unsigned kVersionRar4 = 29;
constexpr unsigned kVersionRar5 = 50;
constexpr const char* kDefaultHeaderCharset = "CP949";

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  std::u32string wide;
  for (; *text != L'\0'; ++text) wide += static_cast<char32_t>(*text);
  return Platform::Utf32ToUtf8(wide);
}

bool FileExists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- the open archive -------------------------------------------------------

struct RarArchive {
  std::string archiveName;   // the first volume
  std::string volumeName;    // the file of the volume being read
  std::string sequenceName;  // its name in the set's naming (the next follows it)
  int fd = -1;
  bool rar5 = false;
  bool volumeSet = false;
  bool encryptedHeaders = false;
  bool listOnly = false;
  // The file headers of the volumes opened so far, and those that start an
  // entry (libarchive's entries are the headers that continue nothing, in
  // order). headersMatch turns false when an entry's size disagrees with its
  // header: from then on nothing is taken from the headers.
  std::vector<UnRar::FileHeaderInfo> headers;
  size_t nextHeader = 0;
  size_t entryHeader = 0;
  bool headersMatch = true;
  std::string headerCharset = kDefaultHeaderCharset;
  archive* reader = nullptr;
  archive_entry* entry = nullptr;  // the header read last; nullptr once processed
  std::string password;
  RarCallback callback = nullptr;
  intptr_t userData = 0;
  RarChangeVolumeProc changeVolume = nullptr;
  RarProcessDataProc processData = nullptr;
  std::vector<unsigned char> block = std::vector<unsigned char>(kReadBlock);

  ~RarArchive() {
    if (reader != nullptr) archive_read_free(reader);
    if (fd >= 0) ::close(fd);
  }

  int Notify(unsigned message, intptr_t p1, intptr_t p2) const {
    return callback != nullptr ? callback(message, userData, p1, p2) : 0;
  }

  // Moves on to the next volume of the set: announced when it is there, asked
  // for when it is not (the callback may name another file). False when there
  // is none or the callback stopped.
  bool OpenNextVolume() {
    const std::string expected = UnRar::NextVolumeName(sequenceName);
    std::string next = expected;
    if (next.empty()) return false;
    char buffer[kVolumeNameSize] = {};
    std::snprintf(buffer, sizeof buffer, "%s", next.c_str());
    const bool found = FileExists(next);
    const int mode = found ? RAR_VOLUME_NOTIFY : RAR_VOLUME_ASK;
    if (Notify(RAR_MSG_CHANGE_VOLUME, reinterpret_cast<intptr_t>(buffer), mode) == -1) return false;
    if (changeVolume != nullptr && changeVolume(buffer, mode) == -1) return false;
    buffer[sizeof buffer - 1] = '\0';
    if (!found) {
      next = buffer;
      if (next.empty() || !FileExists(next)) return false;
    }
    const int nextFd = ::open(next.c_str(), O_RDONLY | O_CLOEXEC);
    if (nextFd < 0) return false;
    ::close(fd);
    fd = nextFd;
    volumeName = next;
    sequenceName = expected;
    AddHeaders(UnRar::FirstHeaderOfVolume(rar5));
    return true;
  }

  void AddHeaders(int64_t firstHeader) {
    const std::vector<UnRar::FileHeaderInfo> more = UnRar::ReadFileHeaders(fd, firstHeader, rar5);
    headers.insert(headers.end(), more.begin(), more.end());
  }

  // The header of the entry just read by libarchive (nullptr when unknown).
  const UnRar::FileHeaderInfo* EntryHeader() const {
    return headersMatch && entryHeader < headers.size() ? &headers[entryHeader] : nullptr;
  }

  // The last part of the current entry, when every part has been read.
  const UnRar::FileHeaderInfo* LastPart() const {
    if (EntryHeader() == nullptr) return nullptr;
    size_t part = entryHeader;
    while (part < headers.size() && headers[part].splitAfter) ++part;
    return part < headers.size() ? &headers[part] : nullptr;
  }

  // Packed size of the current entry: all its parts, when all are known.
  std::optional<uint64_t> PackedSize() const {
    if (LastPart() == nullptr) return std::nullopt;
    uint64_t total = 0;
    for (size_t part = entryHeader; &headers[part] != LastPart(); ++part) total += headers[part].packedSize;
    return total + LastPart()->packedSize;
  }

  // Pairs the entry libarchive just read with its file header.
  void MatchEntryHeader(archive_entry* next) {
    while (nextHeader < headers.size() && headers[nextHeader].splitBefore) ++nextHeader;
    entryHeader = nextHeader++;
    const UnRar::FileHeaderInfo* header = EntryHeader();
    if (header != nullptr && archive_entry_size_is_set(next) &&
        header->unpackedSize != static_cast<uint64_t>(archive_entry_size(next)) &&
        archive_entry_filetype(next) == AE_IFREG)
      headersMatch = false;
  }

  static la_ssize_t Read(archive* a, void* client, const void** buffer) {
    auto* self = static_cast<RarArchive*>(client);
    for (;;) {
      const ssize_t got = ::read(self->fd, self->block.data(), self->block.size());
      if (got > 0) {
        *buffer = self->block.data();
        return got;
      }
      if (got < 0) {
        if (errno == EINTR) continue;
        archive_set_error(a, errno, "cannot read %s", self->volumeName.c_str());
        return -1;
      }
      if (!self->volumeSet || !self->OpenNextVolume()) return 0;
    }
  }

  // Skips inside the current volume; libarchive reads what is left.
  static la_int64_t Skip(archive*, void* client, la_int64_t request) {
    auto* self = static_cast<RarArchive*>(client);
    struct stat st {};
    const off_t here = ::lseek(self->fd, 0, SEEK_CUR);
    if (here < 0 || ::fstat(self->fd, &st) != 0) return 0;
    const la_int64_t step = std::min<la_int64_t>(request, st.st_size - here);
    if (step <= 0 || ::lseek(self->fd, step, SEEK_CUR) < 0) return 0;
    return step;
  }

  int Start() {
    reader = archive_read_new();
    if (reader == nullptr) return RAR_NO_MEMORY;
    archive_read_support_format_rar(reader);
    archive_read_support_format_rar5(reader);
    archive_read_set_format_option(reader, "rar", "hdrcharset", headerCharset.c_str());
    archive_read_set_callback_data(reader, this);
    archive_read_set_read_callback(reader, &RarArchive::Read);
    archive_read_set_skip_callback(reader, &RarArchive::Skip);
    return archive_read_open1(reader) == ARCHIVE_OK ? RAR_SUCCESS : RAR_BAD_ARCHIVE;
  }
};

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

struct HeaderFields {
  std::string name;
  unsigned flags = 0;
  uint64_t packedSize = (uint64_t{RAR_UNKNOWN} << 32) | RAR_UNKNOWN;
  unsigned crc = RAR_UNKNOWN;
  unsigned method = RAR_UNKNOWN;
  uint64_t unpackedSize = 0;
  unsigned fileTime = 0;
  unsigned version = 0;
  unsigned attributes = 0;
};

HeaderFields FieldsOf(RarArchive& rar) {
  HeaderFields fields;
  archive_entry* entry = rar.entry;
  fields.name = EntryName(entry);
  const UnRar::FileHeaderInfo* header = rar.EntryHeader();
  if (archive_entry_is_data_encrypted(entry) == 1 || (header != nullptr && header->encrypted))
    fields.flags |= RAR_ENTRY_ENCRYPTED;
  if (Platform::IsFolderEntry(entry)) fields.flags |= RAR_ENTRY_DIRECTORY;
  fields.unpackedSize = archive_entry_size_is_set(entry) ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
  fields.fileTime = DosDateTime(archive_entry_mtime(entry));
  fields.version = archive_format(rar.reader) == ARCHIVE_FORMAT_RAR_V5 ? kVersionRar5 : kVersionRar4;
  fields.attributes = DosAttributes(entry);
  if (header != nullptr) fields.method = header->method;
  if (const std::optional<uint64_t> packed = rar.PackedSize()) fields.packedSize = *packed;
  if (const UnRar::FileHeaderInfo* last = rar.LastPart(); last != nullptr && last->hasCrc) fields.crc = last->crc;
  return fields;
}

// Passes over the data of a header that was read but not processed.
int SkipPending(RarArchive& rar) {
  if (rar.entry == nullptr) return RAR_SUCCESS;
  rar.entry = nullptr;
  return archive_read_data_skip(rar.reader) == ARCHIVE_FATAL ? RAR_BAD_DATA : RAR_SUCCESS;
}

int ReadNextHeader(RarArchive* rar) {
  if (rar == nullptr) return RAR_UNKNOWN_ERROR;
  if (rar->encryptedHeaders) return RAR_MISSING_PASSWORD;
  if (SkipPending(*rar) != RAR_SUCCESS) return RAR_BAD_DATA;
  archive_entry* entry = nullptr;
  const int result = archive_read_next_header(rar->reader, &entry);
  if (result == ARCHIVE_EOF) return RAR_END_ARCHIVE;
  if (result < ARCHIVE_WARN || entry == nullptr) return RAR_BAD_DATA;
  rar->entry = entry;
  rar->MatchEntryHeader(entry);
  return RAR_SUCCESS;
}

// ---- processing -----------------------------------------------------------------

// Asks for a password through the callback when none was set; true when one
// is there afterwards.
bool HavePassword(RarArchive& rar) {
  if (!rar.password.empty()) return true;
  char buffer[128] = {};
  if (rar.Notify(RAR_MSG_NEED_PASSWORD, reinterpret_cast<intptr_t>(buffer), sizeof buffer) == -1) return false;
  buffer[sizeof buffer - 1] = '\0';
  rar.password = buffer;
  return !rar.password.empty();
}

// Why decoding stopped: data of a form libarchive cannot decode (the methods
// before RAR 2.9, encryption it does not flag in the header), else damage.
int DecodeFailure(RarArchive& rar) {
  const char* message = archive_error_string(rar.reader);
  if (message != nullptr && std::strstr(message, "ncrypt") != nullptr)
    return HavePassword(rar) ? RAR_UNKNOWN_FORMAT : RAR_MISSING_PASSWORD;
  const UnRar::FileHeaderInfo* header = rar.EntryHeader();
  return header != nullptr && header->oldMethod ? RAR_UNKNOWN_FORMAT : RAR_BAD_DATA;
}

// The CRC-32 of the whole entry matches its last header, where that is known
// (libarchive does not check stored RAR 1.5-4 entries).
bool ChecksumMatches(const RarArchive& rar, uint32_t crc) {
  const UnRar::FileHeaderInfo* last = rar.LastPart();
  return last == nullptr || !last->hasCrc || last->crc == crc;
}

// Decodes the entry's data into the sink, handing every block to the
// callbacks first, and checks its checksum at the end.
int Decode(RarArchive& rar, Platform::PendingFile* output) {
  std::vector<unsigned char> buffer(kReadBlock);
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    const la_ssize_t got = archive_read_data(rar.reader, buffer.data(), buffer.size());
    if (got == 0) return ChecksumMatches(rar, static_cast<uint32_t>(crc)) ? RAR_SUCCESS : RAR_BAD_DATA;
    if (got < 0) return DecodeFailure(rar);
    crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
    if (rar.Notify(RAR_MSG_PROCESS_DATA, reinterpret_cast<intptr_t>(buffer.data()), got) == -1)
      return RAR_UNKNOWN_ERROR;
    if (rar.processData != nullptr && rar.processData(buffer.data(), static_cast<int>(got)) == 0)
      return RAR_UNKNOWN_ERROR;
    if (output != nullptr && !output->Write(buffer.data(), static_cast<size_t>(got))) return RAR_WRITE_ERROR;
  }
}

// The output file of an entry: the caller's own name, or the entry's name
// below the destination folder (never outside it).
std::optional<std::string> OutputName(const std::string& destPath, const std::string& destName,
                                      const std::string& entryName) {
  if (!destName.empty()) return destName;
  return Platform::SafeJoin(destPath.empty() ? std::string(".") : destPath, entryName);
}

// Writes the entry beside its output, which it becomes only when everything
// was decoded and checked.
int ExtractFile(RarArchive& rar, const std::string& output) {
  Platform::PendingFile file;
  if (!file.Open(output)) return RAR_CREATE_ERROR;
  const int result = Decode(rar, &file);
  if (result != RAR_SUCCESS) return result;
  return file.Commit(archive_entry_mtime(rar.entry), (DosAttributes(rar.entry) & 0x01u) != 0) ? RAR_SUCCESS
                                                                                               : RAR_WRITE_ERROR;
}

int ProcessEntry(RarArchive* rar, int operation, const std::string& destPath, const std::string& destName) {
  if (rar == nullptr || rar->entry == nullptr) return RAR_UNKNOWN_ERROR;
  if (operation == RAR_OP_SKIP || rar->listOnly) return SkipPending(*rar);
  if (operation != RAR_OP_TEST && operation != RAR_OP_EXTRACT) return RAR_UNKNOWN_ERROR;
  archive_entry* entry = rar->entry;
  const HeaderFields fields = FieldsOf(*rar);
  int result = RAR_SUCCESS;
  if (fields.flags & RAR_ENTRY_ENCRYPTED) {
    // libarchive cannot decipher RAR data.
    result = HavePassword(*rar) ? RAR_UNKNOWN_FORMAT : RAR_MISSING_PASSWORD;
  } else if (operation == RAR_OP_TEST) {
    result = Platform::IsFolderEntry(entry) ? RAR_SUCCESS : Decode(*rar, nullptr);
  } else {
    const std::optional<std::string> output = OutputName(destPath, destName, fields.name);
    const int type = archive_entry_filetype(entry);
    if (!output || (type != AE_IFDIR && type != AE_IFREG)) {
      result = RAR_CREATE_ERROR;  // a name leaving the destination, or a link
    } else if (type == AE_IFDIR) {
      result = Platform::MakeFolders(*output) ? RAR_SUCCESS : RAR_CREATE_ERROR;
    } else {
      result = ExtractFile(*rar, *output);
    }
  }
  // Whatever happened, the next header comes after this entry's data.
  const int skipped = SkipPending(*rar);
  return result != RAR_SUCCESS ? result : skipped;
}

RarArchive* OpenArchive(const std::string& name, unsigned mode, const char* headerCharset, unsigned& result,
                        unsigned& flags) {
  flags = 0;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    result = RAR_OPEN_ERROR;
    return nullptr;
  }
  const std::optional<UnRar::ArchiveTraits> traits = UnRar::ProbeArchive(fd);
  if (!traits) {
    ::close(fd);
    result = RAR_BAD_ARCHIVE;
    return nullptr;
  }
  auto* rar = new (std::nothrow) RarArchive;
  if (rar == nullptr) {
    ::close(fd);
    result = RAR_NO_MEMORY;
    return nullptr;
  }
  rar->archiveName = rar->volumeName = rar->sequenceName = name;
  rar->fd = fd;
  rar->rar5 = traits->rar5;
  rar->volumeSet = (traits->flags & RAR_ARCHIVE_VOLUME) != 0;
  rar->encryptedHeaders = (traits->flags & RAR_ARCHIVE_ENCRYPTED_HEADERS) != 0;
  rar->listOnly = mode != RAR_OPEN_EXTRACT;
  rar->AddHeaders(traits->firstHeader);
  if (headerCharset != nullptr && *headerCharset != '\0') rar->headerCharset = headerCharset;
  flags = traits->flags;
  // An archive whose headers are encrypted opens, so that the caller learns
  // that; its headers cannot be read here.
  const int started = rar->encryptedHeaders ? RAR_SUCCESS : rar->Start();
  if (started != RAR_SUCCESS) {
    delete rar;
    result = static_cast<unsigned>(started);
    return nullptr;
  }
  result = RAR_SUCCESS;
  return rar;
}

void NoComment(char* buffer, unsigned size, unsigned& length, unsigned& state) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  length = 0;
  state = 0;
}

std::string Utf8OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// ---- exported functions ------------------------------------------------------------

void* RAROpenArchive(RarOpenArchiveData* data) {
  if (data == nullptr) return nullptr;
  Utf8LocaleScope locale;
  unsigned flags = 0;
  RarArchive* rar = OpenArchive(Utf8OrEmpty(data->ArcName), data->OpenMode, nullptr, data->OpenResult, flags);
  NoComment(data->CmtBuf, data->CmtBufSize, data->CmtSize, data->CmtState);
  return rar;
}

void* RAROpenArchiveEx(RarOpenArchiveDataEx* data) {
  if (data == nullptr) return nullptr;
  Utf8LocaleScope locale;
  const std::string name = data->ArcNameW != nullptr && *data->ArcNameW != L'\0' ? WideToUtf8(data->ArcNameW)
                                                                                 : Utf8OrEmpty(data->ArcName);
  RarArchive* rar = OpenArchive(name, data->OpenMode, data->HeaderCharset, data->OpenResult, data->Flags);
  NoComment(data->CmtBuf, data->CmtBufSize, data->CmtSize, data->CmtState);
  if (rar != nullptr) {
    rar->callback = data->Callback;
    rar->userData = data->UserData;
  }
  return rar;
}

int RARCloseArchive(void* handle) {
  delete static_cast<RarArchive*>(handle);
  return RAR_SUCCESS;
}

namespace {

// The fields both header records share.
template <typename Record>
int ReadHeaderInto(void* handle, Record* header) {
  if (header == nullptr) return RAR_UNKNOWN_ERROR;
  Utf8LocaleScope locale;
  auto* rar = static_cast<RarArchive*>(handle);
  const int result = ReadNextHeader(rar);
  if (result != RAR_SUCCESS) return result;
  const HeaderFields fields = FieldsOf(*rar);
  CopyText(header->ArcName, rar->archiveName);
  CopyText(header->FileName, fields.name);
  header->Flags = fields.flags;
  header->HostOS = RAR_UNKNOWN;
  header->FileCRC = fields.crc;
  header->FileTime = fields.fileTime;
  header->UnpVer = fields.version;
  header->Method = fields.method;
  header->FileAttr = fields.attributes;
  NoComment(header->CmtBuf, header->CmtBufSize, header->CmtSize, header->CmtState);
  if constexpr (std::is_same_v<Record, RarHeaderDataEx>) {
    CopyWide(header->ArcNameW, rar->archiveName);
    CopyWide(header->FileNameW, fields.name);
    header->PackSize = static_cast<unsigned>(fields.packedSize);
    header->PackSizeHigh = static_cast<unsigned>(fields.packedSize >> 32);
    header->UnpSize = static_cast<unsigned>(fields.unpackedSize);
    header->UnpSizeHigh = static_cast<unsigned>(fields.unpackedSize >> 32);
  } else {
    // The short record has no high halves: sizes past 4 GiB are unknown there.
    header->PackSize = fields.packedSize > 0xFFFFFFFFu ? RAR_UNKNOWN : static_cast<unsigned>(fields.packedSize);
    header->UnpSize = fields.unpackedSize > 0xFFFFFFFFu ? RAR_UNKNOWN : static_cast<unsigned>(fields.unpackedSize);
  }
  return RAR_SUCCESS;
}

}  // namespace

int RARReadHeader(void* handle, RarHeaderData* header) { return ReadHeaderInto(handle, header); }

int RARReadHeaderEx(void* handle, RarHeaderDataEx* header) { return ReadHeaderInto(handle, header); }

int RARProcessFile(void* handle, int operation, char* destPath, char* destName) {
  Utf8LocaleScope locale;
  return ProcessEntry(static_cast<RarArchive*>(handle), operation, Utf8OrEmpty(destPath), Utf8OrEmpty(destName));
}

int RARProcessFileW(void* handle, int operation, wchar_t* destPath, wchar_t* destName) {
  Utf8LocaleScope locale;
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
  if (auto* rar = static_cast<RarArchive*>(handle)) rar->password = Utf8OrEmpty(password);
}
