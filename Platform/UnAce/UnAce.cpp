// libunacev2.so: the ACE library interface (UnAceApi.h). A run walks the file
// headers of an archive (and of the further volumes of a set, which the
// request callback names), reports each wanted entry through the state
// callback, decrypts and decodes its data, passes it through the progress
// callback, checks its CRC-32 and, when extracting, writes it below the
// destination.
#include "Platform/UnAce/UnAceApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"
#include "Platform/SafePath.h"
#include "Platform/UnAce/AceArchive.h"
#include "Platform/UnAce/AceCipher.h"
#include "Platform/UnAce/AceDecoder.h"

namespace {

constexpr size_t kBlockSize = 65536;
constexpr uint32_t kFolderAttribute = 0x10;
constexpr uint32_t kReadOnlyAttribute = 0x01;
constexpr uint32_t kDefaultSearchBytes = 0x1FFFF;
// How often one entry asks for a password before it is given up.
constexpr unsigned kMaxPasswordRequests = 64;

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
  // The password tried first on an encrypted entry: the run's, then the
  // last one that opened an entry.
  std::string password;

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
  // How reading an entry's data ended.
  enum class Outcome {
    Whole,        // all of it, and its CRC-32 matches
    Damaged,      // the packed data breaks the format
    WrongCrc,     // decoded whole, but the CRC-32 (or the size) differs
    Unsupported,  // a block mode this build does not decode
    Broken,       // a part could not be read or a volume is missing (reported)
    Cancelled,
  };

  // Where an entry's decoded bytes go: nowhere (a check), or through the
  // progress callback and into the output file.
  struct Sink {
    bool progress = false;
    Platform::PendingFile* output = nullptr;
  };

  // The packed bytes of the entry being read, over all its parts: when a
  // part ends and the entry goes on, the next volume is opened.
  class Parts : public UnAce::PackedSource {
   public:
    Parts(Run& run, UnAce::FileHeader& header, AceFileData& file) : run_(run), header_(header), file_(file) {}

    size_t Read(unsigned char* buffer, size_t capacity) override {
      while (done_ == header_.packedSize) {
        if (broken || !(header_.flags & ACE_FILE_CONTINUES_IN_NEXT)) return 0;
        if (!run_.NextVolume(header_)) {
          broken = true;
          return 0;
        }
        file_.CompressedSize = header_.packedSize;
        done_ = 0;
      }
      const size_t length = static_cast<size_t>(std::min<uint64_t>(capacity, header_.packedSize - done_));
      if (::pread(run_.fd_, buffer, length, header_.dataOffset + static_cast<int64_t>(done_)) !=
          static_cast<ssize_t>(length)) {
        run_.Fail(ACE_ERROR_READ, "the data ends early");
        broken = true;
        return 0;
      }
      done_ += length;
      return length;
    }

    bool broken = false;

   private:
    Run& run_;
    UnAce::FileHeader& header_;
    AceFileData& file_;
    uint64_t done_ = 0;
  };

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
  // found by its expected name when there is none); a volume named once in
  // the run is not asked for again. Its first header must continue the
  // entry being read.
  bool NextVolume(UnAce::FileHeader& header) {
    const uint32_t number = archive_.VolumeNumber + 1;
    std::string name;
    if (const auto known = volumeNames_.find(number); known != volumeNames_.end()) {
      name = known->second;
    } else {
      char buffer[ACE_VOLUME_NAME_SIZE] = {};
      std::snprintf(buffer, sizeof buffer, "%s", UnAce::NextVolumeName(volumeName_).c_str());
      AceVolumeData volume{buffer, number};
      const bool expectedThere = PathExists(buffer);
      const int answer = Request(ACE_KIND_ARCHIVE, ACE_REQUEST_NEXT_VOLUME, &volume, nullptr,
                                 expectedThere ? ACE_ANSWER_OK : ACE_ANSWER_SKIP);
      buffer[sizeof buffer - 1] = '\0';
      if (cancelled_) return false;
      if (answer != ACE_ANSWER_OK) {
        Fail(ACE_ERROR_VOLUME, "a volume of the set is missing");
        return false;
      }
      name = buffer;
    }
    if (!OpenVolume(name)) return false;
    volumeNames_[number] = name;
    if (Info(ACE_INFO_VOLUME_START) == ACE_ANSWER_CANCEL) return false;
    if (UnAce::ReadFileHeader(fd_, position_, header) != UnAce::HeaderRead::Entry ||
        !(header.flags & ACE_FILE_CONTINUED_FROM_PREVIOUS)) {
      Fail(ACE_ERROR_HEADER, "the volume does not continue the entry");
      return false;
    }
    position_ = header.nextHeader;
    return true;
  }

  // Back to the first part of an entry (in `volume`) after reading it once.
  bool Rewind(const std::string& volume, const UnAce::FileHeader& first, UnAce::FileHeader& header) {
    if (volumeName_ != volume && !OpenVolume(volume)) return false;
    header = first;
    position_ = first.nextHeader;
    return true;
  }

  // The decoder of the run: one dictionary for the entries of a solid archive.
  UnAce::Decoder& RunDecoder() {
    if (!decoder_) decoder_ = std::make_unique<UnAce::Decoder>();
    return *decoder_;
  }

  // Reads an entry's data over all its parts (`header` is its first part
  // and ends as the last one read), decrypted with `password` when it is
  // encrypted, decoded, and checked against its CRC-32.
  Outcome Decode(UnAce::FileHeader& header, AceFileData& file, const Sink& sink) {
    Parts parts(*this, header, file);
    std::optional<UnAce::DecryptingSource> decrypted;
    if (header.flags & ACE_FILE_ENCRYPTED) decrypted.emplace(parts, password);
    UnAce::PackedSource& source = decrypted ? static_cast<UnAce::PackedSource&>(*decrypted) : parts;
    if (header.method != 0) RunDecoder().BeginEntry(source, header.size, header.method, header.flags & ACE_FILE_SOLID);
    std::vector<unsigned char> block(kBlockSize);
    AceProgressData progress{block.data(), 0, 0};
    uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    for (;;) {
      size_t made = 0;
      if (header.method == 0) {
        made = source.Read(block.data(), static_cast<size_t>(std::min<uint64_t>(
                                             block.size(), header.size - progress.FileProcessedSize)));
      } else if (const UnAce::DecodeStatus status = RunDecoder().Decode(block.data(), block.size(), made);
                 status != UnAce::DecodeStatus::Ok) {
        if (parts.broken) return Outcome::Broken;
        return status == UnAce::DecodeStatus::UnsupportedMode ? Outcome::Unsupported : Outcome::Damaged;
      }
      if (made == 0) break;
      crc = static_cast<uint32_t>(crc32(crc, block.data(), static_cast<uInt>(made)));
      progress.Size = static_cast<uint32_t>(made);
      progress.FileProcessedSize += made;
      if (sink.progress && State(ACE_KIND_PROGRESS, file, &progress) == ACE_ANSWER_CANCEL) return Outcome::Cancelled;
      if (sink.output != nullptr && !sink.output->Write(block.data(), made)) {
        Fail(ACE_ERROR_WRITE, "cannot write the output");
        return Outcome::Broken;
      }
    }
    if (parts.broken) return Outcome::Broken;
    return progress.FileProcessedSize == header.size && crc == header.crc ? Outcome::Whole : Outcome::WrongCrc;
  }

  // Passes over the rest of an entry's parts (through further volumes).
  void SkipData(UnAce::FileHeader& header, AceFileData& file) {
    while (!cancelled_ && (header.flags & ACE_FILE_CONTINUES_IN_NEXT)) {
      if (!NextVolume(header)) return;
      file.CompressedSize = header.packedSize;
    }
  }

  // An entry not taken. In a solid archive it is decoded without output all
  // the same: the entries after it continue its dictionary.
  void PassOver(UnAce::FileHeader& header, AceFileData& file) {
    const bool feedsDictionary = operation_ != ACE_OP_LIST && (archive_.Flags & ACE_ARCHIVE_SOLID) &&
                                 header.method != 0 && !(header.attributes & kFolderAttribute) &&
                                 (!(header.flags & ACE_FILE_ENCRYPTED) || !password.empty());
    if (feedsDictionary) Decode(header, file, Sink{});
    SkipData(header, file);
  }

  // The password that opens an encrypted entry: the one known, else one
  // asked for, as long as the request callback gives one. Each is tried by
  // decoding the entry without output; then the entry's first part and the
  // decoder's state are put back.
  bool FindPassword(UnAce::FileHeader& header, AceFileData& file) {
    const UnAce::FileHeader first = header;
    const std::string volume = volumeName_;
    std::optional<UnAce::Decoder> saved;
    if (header.method != 0) saved.emplace(RunDecoder());
    for (unsigned asked = 0;; ++asked) {
      if (!password.empty()) {
        const Outcome outcome = Decode(header, file, Sink{});
        if (cancelled_ || !Rewind(volume, first, header)) return false;
        if (saved) RunDecoder() = *saved;
        if (outcome == Outcome::Whole || outcome == Outcome::Broken) return true;
      }
      if (asked == kMaxPasswordRequests) return false;
      global_.DecryptPassword = nullptr;
      if (Request(ACE_KIND_FILE, ACE_REQUEST_PASSWORD, nullptr, &file, ACE_ANSWER_SKIP) != ACE_ANSWER_OK)
        return false;
      password = Text(global_.DecryptPassword);
    }
  }

  void Entry(UnAce::FileHeader& header) {
    const std::string name = Platform::DecodeStoredText(header.rawName, {false, !AceHostStoresCodePageNames(archive_.Host)});
    std::string outputName;
    AceFileData file{name.c_str(), nullptr, header.flags, header.crc, header.method, header.quality,
                     header.packedSize, header.size, header.time, header.attributes};
    if (!filter_.Wanted(name)) return PassOver(header, file);
    const int started = State(ACE_KIND_FILE, file);
    if (started != ACE_ANSWER_OK || operation_ == ACE_OP_LIST) return PassOver(header, file);
    if (header.attributes & kFolderAttribute) return Folder(header, file, name);
    if (header.method > 2) return FailEntry(ACE_ERROR_UNSUPPORTED_METHOD, "method not supported", header, file);
    Platform::PendingFile output;
    if (operation_ == ACE_OP_EXTRACT) {
      const std::optional<std::string> joined = OutputName(name);
      if (!joined) return FailEntry(ACE_ERROR_CREATE, "the name leaves the destination", header, file);
      outputName = *joined;
      file.DestinationFileName = outputName.c_str();
      if (PathExists(outputName) &&
          Request(ACE_KIND_FILE, ACE_REQUEST_OVERWRITE, nullptr, &file, ACE_ANSWER_OK) != ACE_ANSWER_OK)
        return SkipData(header, file);
    }
    if ((header.flags & ACE_FILE_ENCRYPTED) && !FindPassword(header, file)) {
      if (cancelled_) return;
      return FailEntry(ACE_ERROR_PASSWORD, password.empty() ? "a password is needed" : "wrong password", header,
                       file);
    }
    if (operation_ == ACE_OP_EXTRACT && !output.Open(outputName))
      return FailEntry(ACE_ERROR_CREATE, "cannot create the output", header, file);
    const Outcome outcome = Decode(header, file, {true, operation_ == ACE_OP_EXTRACT ? &output : nullptr});
    if (cancelled_ || outcome == Outcome::Cancelled) return;
    bool right = outcome == Outcome::Whole;
    if (outcome == Outcome::WrongCrc) Fail(ACE_ERROR_CRC, "the entry fails its CRC check");
    if (outcome == Outcome::Damaged) Fail(ACE_ERROR_CRC, "the packed data is damaged");
    if (outcome == Outcome::Unsupported) Fail(ACE_ERROR_UNSUPPORTED_METHOD, "compression mode not supported");
    if (operation_ == ACE_OP_EXTRACT && right &&
        !output.Commit(Platform::LocalTimeOfDos(file.Time), (file.Attributes & kReadOnlyAttribute) != 0)) {
      Fail(ACE_ERROR_WRITE, "cannot write the output");
      right = false;
    }
    // The parts left after the data (a last block's padding) are passed over.
    if (outcome != Outcome::Broken) SkipData(header, file);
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
  std::map<uint32_t, std::string> volumeNames_;  // volume number -> name, as named in this run
  int fd_ = -1;
  int64_t position_ = 0;
  int result_ = ACE_ERROR_NONE;
  bool cancelled_ = false;
  std::unique_ptr<UnAce::Decoder> decoder_;  // made for the first compressed entry
};

int RunArchive(const char* archiveName, uint32_t operation, const AceFilesToProcess& files,
               const char* password, const std::string& destination = {}, bool excludePath = false) {
  if (!initialised) return ACE_ERROR_NOT_INITIALISED;
  if (archiveName == nullptr || *archiveName == '\0') return ACE_ERROR_PARAMETER;
  if (files.FileList != nullptr && initialised->MaxFileListSize != 0 &&
      std::char_traits<char>::length(files.FileList) > initialised->MaxFileListSize)
    return ACE_ERROR_PARAMETER;
  Run run(*initialised, operation, files);
  run.destination = destination.empty() ? std::string(".") : destination;
  run.excludePath = excludePath;
  run.password = Text(password);
  if (run.password.empty()) run.password = Text(initialised->DecryptPassword);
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
  return RunArchive(archiveName, ACE_OP_LIST, listData->Files, nullptr);
}

int ACETest(const char* archiveName, AceTestData* testData) {
  if (testData == nullptr) return ACE_ERROR_PARAMETER;
  return RunArchive(archiveName, ACE_OP_TEST, testData->Files, testData->DecryptPassword);
}

int ACEExtract(const char* archiveName, AceExtractData* extractData) {
  if (extractData == nullptr) return ACE_ERROR_PARAMETER;
  return RunArchive(archiveName, ACE_OP_EXTRACT, extractData->Files, extractData->DecryptPassword,
                    Text(extractData->DestinationDir), extractData->ExcludePath != 0);
}
