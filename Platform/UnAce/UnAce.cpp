// libunacev2.so: the ACE library interface (UnAceApi.h). A run walks the file
// headers of an archive (and of the further volumes of a set, which the
// request callback names), reports each wanted entry through the state
// callback, passes the data of stored entries through the progress callback,
// checks their CRC-32 and, when extracting, writes them below the destination.
#include "Platform/UnAce/UnAceApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"
#include "Platform/SafePath.h"
#include "Platform/UnAce/AceArchive.h"

namespace {

constexpr size_t kBlockSize = 65536;
constexpr uint32_t kFolderAttribute = 0x10;
constexpr uint32_t kReadOnlyAttribute = 0x01;
constexpr uint32_t kDefaultSearchBytes = 0x1FFFF;

// The callbacks and limits of the last ACEInitDll.
std::optional<AceGlobalData> initialised;

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// ---- which entries a run takes ------------------------------------------------

bool SameCharacter(char a, char b) {
  if ((a == '\\' || a == '/') && (b == '\\' || b == '/')) return true;
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// "*" any run of characters, "?" one character.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameCharacter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

class NameFilter {
 public:
  explicit NameFilter(const AceFilesToProcess& files)
      : take_(Split(files.FileList)), leave_(Split(files.ExcludeList)), fullMatch_(files.FullMatch != 0) {}

  bool Wanted(const std::string& name) const { return Matches(take_, name) && !Matches(leave_, name); }

 private:
  static std::vector<std::string> Split(const char* list) {
    std::vector<std::string> names;
    std::string current;
    for (const char* c = list != nullptr ? list : ""; *c != '\0'; ++c) {
      if (*c == '\r' || *c == '\n') {
        if (!current.empty()) names.push_back(current);
        current.clear();
      } else {
        current += *c;
      }
    }
    if (!current.empty()) names.push_back(current);
    return names;
  }

  bool Matches(const std::vector<std::string>& patterns, const std::string& name) const {
    const size_t slash = name.find_last_of("\\/");
    const std::string_view last = slash == std::string::npos ? name : std::string_view(name).substr(slash + 1);
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
      return WildcardMatch(pattern, name) || (!fullMatch_ && WildcardMatch(pattern, last));
    });
  }

  std::vector<std::string> take_, leave_;
  bool fullMatch_;
};

// ---- output files ---------------------------------------------------------------

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// ---- a run ------------------------------------------------------------------------

class Run {
 public:
  Run(AceGlobalData& global, uint32_t operation, const AceFilesToProcess& files)
      : global_(global), operation_(operation), filter_(files) {}
  ~Run() {
    if (fd_ >= 0) ::close(fd_);
  }

  std::string destination;
  bool excludePath = false;

  int Walk(const std::string& archiveName) {
    if (!OpenVolume(archiveName)) return result_;
    if (Info(ACE_INFO_ARCHIVE_START) == ACE_ANSWER_CANCEL) return ACE_ERROR_USER;
    while (!cancelled_) {
      UnAce::FileHeader header;
      const UnAce::HeaderRead read = UnAce::ReadFileHeader(fd_, position_, header);
      if (read == UnAce::HeaderRead::End) break;
      if (read == UnAce::HeaderRead::Damaged) {
        Fail(ACE_ERROR_HEADER, "damaged header");
        break;
      }
      position_ = header.nextHeader;
      // A part that continues an entry of an earlier volume belongs to it.
      if (header.flags & ACE_FILE_CONTINUED_FROM_PREVIOUS) continue;
      Entry(header);
    }
    if (!cancelled_) Info(ACE_INFO_ARCHIVE_END);
    return cancelled_ ? ACE_ERROR_USER : result_;
  }

 private:
  int Info(uint32_t code) {
    AceGlobalRecord record{ACE_KIND_GLOBAL, code, operation_, &global_, nullptr, volumeName_.c_str()};
    return Answered(global_.InfoCallback != nullptr ? global_.InfoCallback(&record) : ACE_ANSWER_OK);
  }

  // Reports an error; the run goes on unless the callback cancels it.
  void Fail(int code, const char* text) {
    result_ = code;
    AceGlobalRecord record{ACE_KIND_GLOBAL, static_cast<uint32_t>(code), operation_, &global_, text,
                           volumeName_.c_str()};
    if (global_.ErrorCallback != nullptr) Answered(global_.ErrorCallback(&record));
  }

  int State(uint32_t kind, AceFileData& file, AceProgressData* progress = nullptr, bool crcOk = false) {
    const uint32_t code = kind == ACE_KIND_FILE ? uint32_t{ACE_STATE_FILE_START} : 0u;
    AceStateRecord record{kind, code, operation_, &global_,
                          &archive_, &file, progress, crcOk ? 1u : 0u};
    return Answered(global_.StateCallback != nullptr ? global_.StateCallback(&record) : ACE_ANSWER_OK);
  }

  int Request(uint32_t kind, uint32_t code, AceVolumeData* volume, AceFileData* file, int unanswered) {
    AceRequestRecord record{kind, code, operation_, &global_, volume, file};
    return Answered(global_.RequestCallback != nullptr ? global_.RequestCallback(&record) : unanswered);
  }

  int Answered(int answer) {
    if (answer == ACE_ANSWER_CANCEL) cancelled_ = true;
    return answer;
  }

  bool OpenVolume(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Fail(ACE_ERROR_OPEN, "cannot open the archive");
      return false;
    }
    const uint32_t search = global_.MaxArchiveTestBytes != 0 ? global_.MaxArchiveTestBytes : kDefaultSearchBytes;
    const std::optional<UnAce::MainHeader> main = UnAce::ReadMainHeader(fd, search);
    if (!main) {
      ::close(fd);
      Fail(ACE_ERROR_NOT_ACE, "not an ACE archive");
      return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    volumeName_ = name;
    position_ = main->firstFileHeader;
    archive_ = {main->flags, main->versionExtract, main->versionCreated, main->host, main->volumeNumber,
                main->timeCreated};
    return true;
  }

  // The volume after the current one, named by the request callback (or
  // found by its expected name when there is none). Its first header must
  // continue the entry being read.
  bool NextVolume(UnAce::FileHeader& header) {
    char buffer[ACE_VOLUME_NAME_SIZE] = {};
    std::snprintf(buffer, sizeof buffer, "%s", UnAce::NextVolumeName(volumeName_).c_str());
    AceVolumeData volume{buffer, archive_.VolumeNumber + 1};
    const bool expectedThere = PathExists(buffer);
    const int answer = Request(ACE_KIND_ARCHIVE, ACE_REQUEST_NEXT_VOLUME, &volume, nullptr,
                               expectedThere ? ACE_ANSWER_OK : ACE_ANSWER_SKIP);
    buffer[sizeof buffer - 1] = '\0';
    if (cancelled_) return false;
    if (answer != ACE_ANSWER_OK || !OpenVolume(buffer)) {
      if (answer != ACE_ANSWER_OK) Fail(ACE_ERROR_VOLUME, "a volume of the set is missing");
      return false;
    }
    if (Info(ACE_INFO_VOLUME_START) == ACE_ANSWER_CANCEL) return false;
    if (UnAce::ReadFileHeader(fd_, position_, header) != UnAce::HeaderRead::Entry ||
        !(header.flags & ACE_FILE_CONTINUED_FROM_PREVIOUS)) {
      Fail(ACE_ERROR_HEADER, "the volume does not continue the entry");
      return false;
    }
    position_ = header.nextHeader;
    return true;
  }

  // Reads the entry's data over all its parts, each block through the
  // progress callback (and into `output`). `header` ends as its last part.
  // False when the data ended early, a volume was missing or the run was
  // cancelled.
  bool ReadData(UnAce::FileHeader& header, AceFileData& file, Platform::PendingFile* output, uint32_t& crc) {
    std::vector<unsigned char> block(kBlockSize);
    AceProgressData progress{block.data(), 0, 0};
    crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    for (;;) {
      for (uint64_t done = 0; done < header.packedSize;) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(block.size(), header.packedSize - done));
        if (::pread(fd_, block.data(), length, header.dataOffset + static_cast<int64_t>(done)) !=
            static_cast<ssize_t>(length)) {
          Fail(ACE_ERROR_READ, "the data ends early");
          return false;
        }
        done += length;
        crc = static_cast<uint32_t>(crc32(crc, block.data(), static_cast<uInt>(length)));
        progress.Size = static_cast<uint32_t>(length);
        progress.FileProcessedSize += length;
        if (operation_ != ACE_OP_LIST && State(ACE_KIND_PROGRESS, file, &progress) == ACE_ANSWER_CANCEL)
          return false;
        if (output != nullptr && !output->Write(block.data(), length)) {
          Fail(ACE_ERROR_WRITE, "cannot write the output");
          return false;
        }
      }
      if (!(header.flags & ACE_FILE_CONTINUES_IN_NEXT)) return true;
      if (!NextVolume(header)) return false;
      file.CompressedSize = header.packedSize;
    }
  }

  // Passes over an entry's data (through further volumes when it continues).
  void SkipData(UnAce::FileHeader& header, AceFileData& file) {
    while (!cancelled_ && (header.flags & ACE_FILE_CONTINUES_IN_NEXT)) {
      if (!NextVolume(header)) return;
      file.CompressedSize = header.packedSize;
    }
  }

  void Entry(UnAce::FileHeader& header) {
    const std::string name = Platform::DecodeStoredText(header.rawName, {false, true});
    std::string outputName;
    AceFileData file{name.c_str(), nullptr, header.flags, header.crc, header.method, header.quality,
                     header.packedSize, header.size, header.time, header.attributes};
    if (!filter_.Wanted(name)) return SkipData(header, file);
    const int started = State(ACE_KIND_FILE, file);
    if (started != ACE_ANSWER_OK || operation_ == ACE_OP_LIST) return SkipData(header, file);
    if (header.attributes & kFolderAttribute) return Folder(header, file, name);
    if ((header.flags & ACE_FILE_ENCRYPTED) || header.method != 0) {
      return FailEntry(ACE_ERROR_UNSUPPORTED_METHOD,
                       (header.flags & ACE_FILE_ENCRYPTED) ? "encryption not supported" : "method not supported",
                       header, file);
    }
    Platform::PendingFile output;
    if (operation_ == ACE_OP_EXTRACT) {
      const std::optional<std::string> joined = OutputName(name);
      if (!joined) return FailEntry(ACE_ERROR_CREATE, "the name leaves the destination", header, file);
      outputName = *joined;
      file.DestinationFileName = outputName.c_str();
      if (PathExists(outputName) &&
          Request(ACE_KIND_FILE, ACE_REQUEST_OVERWRITE, nullptr, &file, ACE_ANSWER_OK) != ACE_ANSWER_OK)
        return SkipData(header, file);
      if (!output.Open(outputName)) return FailEntry(ACE_ERROR_CREATE, "cannot create the output", header, file);
    }
    uint32_t crc = 0;
    const bool whole = ReadData(header, file, operation_ == ACE_OP_EXTRACT ? &output : nullptr, crc);
    if (cancelled_) return;
    bool right = whole && crc == header.crc;
    if (whole && !right) Fail(ACE_ERROR_CRC, "the entry fails its CRC check");
    if (operation_ == ACE_OP_EXTRACT && right &&
        !output.Commit(Platform::LocalTimeOfDos(file.Time), (file.Attributes & kReadOnlyAttribute) != 0)) {
      Fail(ACE_ERROR_WRITE, "cannot write the output");
      right = false;
    }
    if (!cancelled_) State(ACE_KIND_CRC_CHECK, file, nullptr, right);
  }

  // An entry that cannot be taken: reported, passed over, ended as failed.
  void FailEntry(int code, const char* text, UnAce::FileHeader& header, AceFileData& file) {
    Fail(code, text);
    SkipData(header, file);
    if (!cancelled_) State(ACE_KIND_CRC_CHECK, file, nullptr, false);
  }

  void Folder(UnAce::FileHeader& header, AceFileData& file, const std::string& name) {
    bool made = true;
    if (operation_ == ACE_OP_EXTRACT && !excludePath) {
      const std::optional<std::string> folder = Platform::SafeJoin(destination, name);
      made = folder && Platform::MakeFolders(*folder);
      if (!made) Fail(ACE_ERROR_CREATE, folder ? "cannot create the folder" : "the name leaves the destination");
    }
    SkipData(header, file);
    if (!cancelled_) State(ACE_KIND_CRC_CHECK, file, nullptr, made);
  }

  std::optional<std::string> OutputName(const std::string& name) const {
    if (!excludePath) return Platform::SafeJoin(destination, name);
    const size_t slash = name.find_last_of("\\/");
    return Platform::SafeJoin(destination, slash == std::string::npos ? name : name.substr(slash + 1));
  }

  AceGlobalData& global_;
  const uint32_t operation_;
  const NameFilter filter_;
  AceArchiveData archive_{};
  std::string volumeName_;
  int fd_ = -1;
  int64_t position_ = 0;
  int result_ = ACE_ERROR_NONE;
  bool cancelled_ = false;
};

int RunArchive(const char* archiveName, uint32_t operation, const AceFilesToProcess& files,
               const std::string& destination = {}, bool excludePath = false) {
  if (!initialised) return ACE_ERROR_NOT_INITIALISED;
  if (archiveName == nullptr || *archiveName == '\0') return ACE_ERROR_PARAMETER;
  if (files.FileList != nullptr && initialised->MaxFileListSize != 0 &&
      std::char_traits<char>::length(files.FileList) > initialised->MaxFileListSize)
    return ACE_ERROR_PARAMETER;
  Run run(*initialised, operation, files);
  run.destination = destination.empty() ? std::string(".") : destination;
  run.excludePath = excludePath;
  return run.Walk(archiveName);
}

}  // namespace

int ACEInitDll(AceGlobalData* globalData) {
  if (globalData == nullptr) return ACE_ERROR_PARAMETER;
  initialised = *globalData;
  if (globalData->CommentBuffer != nullptr && globalData->CommentBufferSize > 0) globalData->CommentBuffer[0] = '\0';
  globalData->CommentLength = 0;
  return ACE_ERROR_NONE;
}

int ACEReadArchiveData(const char* archiveName, AceArchiveData* archiveData) {
  if (archiveName == nullptr || archiveData == nullptr) return ACE_ERROR_PARAMETER;
  const int fd = ::open(archiveName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ACE_ERROR_OPEN;
  const uint32_t search = initialised && initialised->MaxArchiveTestBytes != 0 ? initialised->MaxArchiveTestBytes
                                                                               : kDefaultSearchBytes;
  const std::optional<UnAce::MainHeader> main = UnAce::ReadMainHeader(fd, search);
  ::close(fd);
  if (!main) return ACE_ERROR_NOT_ACE;
  *archiveData = {main->flags, main->versionExtract, main->versionCreated, main->host, main->volumeNumber,
                  main->timeCreated};
  return ACE_ERROR_NONE;
}

int ACEList(const char* archiveName, AceListData* listData) {
  if (listData == nullptr) return ACE_ERROR_PARAMETER;
  return RunArchive(archiveName, ACE_OP_LIST, listData->Files);
}

int ACETest(const char* archiveName, AceTestData* testData) {
  if (testData == nullptr) return ACE_ERROR_PARAMETER;
  return RunArchive(archiveName, ACE_OP_TEST, testData->Files);
}

int ACEExtract(const char* archiveName, AceExtractData* extractData) {
  if (extractData == nullptr) return ACE_ERROR_PARAMETER;
  return RunArchive(archiveName, ACE_OP_EXTRACT, extractData->Files, Text(extractData->DestinationDir),
                    extractData->ExcludePath != 0);
}
