#include "SfxStub/SfxArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"
#include "Platform/SafePath.h"

namespace SfxStub {

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kSpannedMarker = 0x50000000;  // taken as a local header too
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint64_t kDescriptorSize = 16;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kEncryptionHeaderSize = 12;
constexpr int kPasswordQuestions = 3;
constexpr size_t kChunk = 64 * 1024;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUnicodePathExtraId = 0x7075;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr int kWideBytes = 63;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// Traditional ZIP encryption: the three keys and the byte stream they give.
class TZipKeys {
 public:
  explicit TZipKeys(const std::string& password) {
    for (char c : password) Update(static_cast<uint8_t>(c));
  }
  void Decrypt(uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const uint16_t t = static_cast<uint16_t>(keys_[2] | 2);
      data[i] ^= static_cast<uint8_t>((t * (t ^ 1)) >> 8);
      Update(data[i]);
    }
  }

 private:
  static uint32_t Crc(uint32_t crc, uint8_t byte) {
    const uint8_t b = byte;
    return static_cast<uint32_t>(crc32(crc ^ 0xFFFFFFFFu, &b, 1) ^ 0xFFFFFFFFu);
  }
  void Update(uint8_t plain) {
    keys_[0] = Crc(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  }
  std::array<uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

// Calls take(id, data, length) for each block of an extra field; a block
// that runs past the field ends the walk.
template <typename Take>
void EachExtraBlock(const std::string& extra, Take take) {
  const auto* field = reinterpret_cast<const uint8_t*>(extra.data());
  for (size_t at = 0; at + 4 <= extra.size();) {
    const size_t length = Le16(field + at + 2);
    if (at + 4 + length > extra.size()) return;
    take(Le16(field + at), field + at + 4, length);
    at += 4 + length;
  }
}

// An entry of 4 GiB or more keeps its sizes in the Zip64 block of its local
// extra field: each size field that reads 0xFFFFFFFF takes its value from
// the block, the unpacked size first, then the packed size.
void TakeZip64Sizes(const uint8_t* block, size_t length, TLocalEntry& entry) {
  size_t value = 0;
  for (uint64_t* size : {&entry.UnpackedSize, &entry.PackedSize}) {
    if (*size != kZip64Marker) continue;
    if (value + 8 > length) return;
    *size = Le64(block + value);
    value += 8;
  }
}

// The Unicode path block (version 1, the CRC-32 of the stored name, the name
// in UTF-8) that the program's writer and other tools add to a name stored in
// the legacy code page: some such names are valid UTF-8 as well ("체크.txt"),
// and only the block tells them apart. A block whose CRC is not that of the
// stored name belongs to a name a tool changed since, and is not taken.
std::optional<std::string> UnicodePath(const uint8_t* block, size_t length, const std::string& stored) {
  constexpr size_t kHead = 5;
  if (length <= kHead || block[0] != 1) return std::nullopt;
  const auto* bytes = reinterpret_cast<const Bytef*>(stored.data());
  if (Le32(block + 1) != crc32(0, bytes, static_cast<uInt>(stored.size()))) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(block + kHead), length - kHead);
}

// A stored name in UTF-8: flag bit 11 says UTF-8; otherwise valid UTF-8
// stays as it is and anything else is read in the legacy code page.
std::string DecodeName(const std::string& raw, uint16_t flags) {
  return Platform::DecodeStoredText(raw, {(flags & kFlagUtf8) != 0, true});
}

// A name made only of "." parts ("./", "./."): it names the folder it is
// joined to. A leading separator makes it absolute instead.
bool NamesItsFolder(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") return false;
    start = end + 1;
  }
  return true;
}

enum class TOutcome {
  Done,         // written with a good CRC, or kept by the user's choice
  Failed,       // named in the closing message; the pass goes on
  FailedEnd,    // failed, and the pass ends with its verdict
  NoVerdict,    // the pass ends at once
};

class TExtraction {
 public:
  TExtraction(const TSfxArchive& archive, const std::string& outputFolder, TSfxState& state, TSfxPrompts& prompts)
      : archive_(archive), outputFolder_(outputFolder), state_(state), prompts_(prompts) {}

  TOutcome Entry(const TLocalEntry& entry);
  // Gives the folders their stored dates, once everything is inside them.
  void DateFolders() { folderTimes_.Apply(); }

 private:
  std::optional<TZipKeys> KeysFor(const TLocalEntry& entry);
  bool PasswordFits(const TLocalEntry& entry, const std::string& password, std::optional<TZipKeys>& keys) const;
  std::optional<TOutcome> KeepExisting(const std::string& target);
  TOutcome WriteFile(const TLocalEntry& entry, const std::string& target, std::optional<TZipKeys>& keys);
  // Copies or inflates the entry's data into output; false on a data error,
  // a write that failed (writeFailed_ set) or a stop (stopped_ set).
  bool CopyData(const TLocalEntry& entry, std::optional<TZipKeys>& keys, Platform::PendingFile& output,
                uint32_t& crc, uint64_t& written);

  const TSfxArchive& archive_;
  const std::string& outputFolder_;
  TSfxState& state_;
  TSfxPrompts& prompts_;
  bool stopped_ = false;
  bool writeFailed_ = false;
  Platform::FolderTimes folderTimes_;
};

bool TExtraction::PasswordFits(const TLocalEntry& entry, const std::string& password,
                               std::optional<TZipKeys>& keys) const {
  std::array<uint8_t, kEncryptionHeaderSize> header{};
  if (archive_.ReadAt(entry.DataPos, header.data(), header.size()) != header.size()) return false;
  const uint8_t check = entry.SizesDeferred() ? static_cast<uint8_t>(entry.DosDateTime >> 8)
                                              : static_cast<uint8_t>(entry.Crc32 >> 24);
  // Archives made on Korean systems key the legacy code page bytes of the
  // password; those made here its UTF-8 bytes.
  for (const std::string& bytes : {Platform::PasswordBytes(password), password}) {
    TZipKeys candidate(bytes);
    std::array<uint8_t, kEncryptionHeaderSize> plain = header;
    candidate.Decrypt(plain.data(), plain.size());
    if (plain.back() == check) {
      keys = candidate;
      return true;
    }
  }
  return false;
}

std::optional<TZipKeys> TExtraction::KeysFor(const TLocalEntry& entry) {
  std::optional<TZipKeys> keys;
  if (!state_.LastPassword.empty() && PasswordFits(entry, state_.LastPassword, keys)) return keys;
  for (int asked = 0; asked < kPasswordQuestions; ++asked) {
    const std::optional<std::string> typed = prompts_.AskPassword();
    state_.LastPassword = typed.value_or(std::string());
    if (!typed) break;
    if (PasswordFits(entry, *typed, keys)) return keys;
  }
  return std::nullopt;
}

// Done when an existing target stays as it is; nothing when it is to be
// written (over the old file, or anew).
std::optional<TOutcome> TExtraction::KeepExisting(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return std::nullopt;
  // A folder of that name: the entry is there as a folder.
  if (S_ISDIR(st.st_mode)) return TOutcome::Done;
  if (state_.OverwriteMode == omSkip) return TOutcome::Done;
  if (state_.OverwriteMode == omAsk) {
    const TOverwriteAnswer answer = prompts_.AskOverwrite(target);
    if (answer.ForAll) state_.OverwriteMode = answer.Overwrite ? omOverwrite : omSkip;
    if (!answer.Overwrite) return TOutcome::Done;
  }
  return std::nullopt;
}

bool TExtraction::CopyData(const TLocalEntry& entry, std::optional<TZipKeys>& keys, Platform::PendingFile& output,
                           uint32_t& crc, uint64_t& written) {
  const uint64_t header = keys ? kEncryptionHeaderSize : 0;
  uint64_t position = entry.DataPos + header;
  uint64_t left = entry.PackedSize - header;
  std::vector<uint8_t> input(kChunk), inflated(kChunk);
  z_stream zs{};
  const bool deflated = entry.Method == 8;
  if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  struct TEnd {
    z_stream* zs;
    ~TEnd() { if (zs) inflateEnd(zs); }
  } end{deflated ? &zs : nullptr};
  const auto put = [&](const uint8_t* data, size_t count) {
    crc = static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(count)));
    written += count;
    writeFailed_ = !output.Write(data, count);
    return !writeFailed_;
  };
  bool streamEnded = !deflated;
  while (left > 0) {
    const size_t count = archive_.ReadAt(position, input.data(), static_cast<size_t>(std::min<uint64_t>(left, kChunk)));
    if (count == 0) return false;  // the archive ends inside the entry
    position += count;
    left -= count;
    if (keys) keys->Decrypt(input.data(), count);
    if (!deflated) {
      if (!put(input.data(), count)) return false;
    } else {
      zs.next_in = input.data();
      zs.avail_in = static_cast<uInt>(count);
      // A full output buffer may leave output pending after the last input
      // byte is taken (a long run packs into a few bytes): inflate goes on
      // until it has neither input left nor output to give.
      while (!streamEnded && (zs.avail_in > 0 || zs.avail_out == 0)) {
        zs.next_out = inflated.data();
        zs.avail_out = static_cast<uInt>(inflated.size());
        const int status = inflate(&zs, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR) break;  // nothing pending: the next chunk is needed
        if (status != Z_OK && status != Z_STREAM_END) return false;
        if (!put(inflated.data(), inflated.size() - zs.avail_out)) return false;
        streamEnded = status == Z_STREAM_END;
      }
    }
    prompts_.ShowProgress(archive_.ProgressAt(position));
    if (prompts_.StopRequested()) {
      stopped_ = true;
      return false;
    }
  }
  return streamEnded && written == entry.UnpackedSize;
}

TOutcome TExtraction::WriteFile(const TLocalEntry& entry, const std::string& target, std::optional<TZipKeys>& keys) {
  const std::string folder = std::filesystem::path(target).parent_path().string();
  if (!Platform::MakeFolders(folder)) {
    prompts_.ShowMessage(folder, Wide(kFolderErrorCaption));
    return TOutcome::FailedEnd;
  }
  Platform::PendingFile output;
  if (!output.Open(target)) {
    prompts_.ShowMessage(target, Wide(kCannotOpenCaption));
    return TOutcome::Failed;
  }
  uint32_t crc = 0;
  uint64_t written = 0;
  const bool copied = CopyData(entry, keys, output, crc, written);
  if (stopped_) return TOutcome::NoVerdict;
  // A full disk or the file-size limit: the entries after this one would
  // fail the same way, so the pass ends here with the reason.
  if (writeFailed_) {
    prompts_.ShowMessage(target, Wide(kCannotWriteCaption));
    return TOutcome::FailedEnd;
  }
  // A damaged entry leaves no file behind.
  if (!copied || crc != entry.Crc32) return TOutcome::Failed;
  if (!output.Commit(Platform::LocalTimeOfDos(entry.DosDateTime), false)) {
    prompts_.ShowMessage(target, Wide(kCannotCloseCaption));
    return TOutcome::Failed;
  }
  return TOutcome::Done;
}

TOutcome TExtraction::Entry(const TLocalEntry& entry) {
  // Every name goes through the safe join: nothing is written outside the
  // output folder. A folder entry such as "./" (Unix tools store one) is the
  // output folder itself, a name the join refuses as coming to nothing.
  const std::optional<std::string> target = entry.IsFolder() && NamesItsFolder(entry.Name)
                                                ? std::optional<std::string>(outputFolder_)
                                                : Platform::SafeJoin(outputFolder_, entry.Name);
  if (!target) return TOutcome::Failed;
  if (entry.IsFolder()) {
    if (Platform::MakeFolders(*target)) {
      // The output folder is the user's: its own date stays.
      if (*target != outputFolder_) folderTimes_.Remember(*target, Platform::LocalTimeOfDos(entry.DosDateTime));
      return TOutcome::Done;
    }
    prompts_.ShowMessage(*target, Wide(kFolderErrorCaption));
    return TOutcome::FailedEnd;
  }
  if (entry.Method != 0 && entry.Method != 8) {
    prompts_.ShowMessage(Wide(kUnsupportedText), kErrorCaption);
    return TOutcome::NoVerdict;
  }
  // Sizes kept for a data descriptor: the data cannot be told from what
  // follows it.
  if (entry.SizesDeferred() && entry.PackedSize == 0 && entry.Crc32 == 0) return TOutcome::Failed;
  std::optional<TZipKeys> keys;
  if (entry.Encrypted()) {
    if (entry.PackedSize < kEncryptionHeaderSize) return TOutcome::Failed;
    keys = KeysFor(entry);
    if (!keys) return TOutcome::NoVerdict;
  }
  if (const std::optional<TOutcome> kept = KeepExisting(*target)) return *kept;
  return WriteFile(entry, *target, keys);
}

enum class TWalk {
  Complete,  // up to the archive's directory or the file's end
  Damaged,   // up to something that is neither an entry nor the directory
  Stopped,   // by a message, or by visit
};

// Walks the entries from the data start, calling visit for each (false from
// visit stops the walk).
template <typename Visit>
TWalk WalkEntries(const TSfxArchive& archive, TSfxPrompts& prompts, Visit visit) {
  if (archive.DataStart() > archive.FileSize()) {
    prompts.ShowMessage(Wide(kNoDataText), kErrorCaption);
    return TWalk::Stopped;
  }
  TLocalEntry entry;
  for (uint64_t position = archive.DataStart();; position = entry.NextHeaderPos) {
    switch (archive.ReadEntry(position, entry)) {
      case TSfxArchive::TRead::End: return TWalk::Complete;
      case TSfxArchive::TRead::Damaged: return TWalk::Damaged;
      case TSfxArchive::TRead::EmptyName:
        prompts.ShowMessage(Wide(kBadNameText), kErrorCaption);
        return TWalk::Stopped;
      case TSfxArchive::TRead::Entry: break;
    }
    if (!visit(entry)) return TWalk::Stopped;
    prompts.ShowProgress(archive.ProgressAt(entry.NextHeaderPos));
  }
}

// Where the local headers end: the records that may follow the last entry's
// data (central header, digital signature, archive extra data, the end
// records in their standard, Zip64 and the writer's own 64-bit forms, and
// the writer's enciphered forms).
bool StartsDirectory(uint32_t signature) {
  static constexpr std::array<uint32_t, 9> kDirectorySignatures = {
      0x02014B50, 0x05054B50, 0x08064B50, 0x06054B50, 0x06064B50, 0x06055B50, 0x02014C50, 0x06054C50, 0x06055C50};
  return std::find(kDirectorySignatures.begin(), kDirectorySignatures.end(), signature) != kDirectorySignatures.end();
}

// The local header at position into header: Entry when one is there whole,
// End at the archive's directory or the file's end, Damaged for anything
// else (a data descriptor among them, which the caller may step over).
TSfxArchive::TRead ReadLocalHeader(const TSfxArchive& archive, uint64_t position,
                                   std::array<uint8_t, kLocalHeaderSize>& header) {
  header.fill(0);
  const size_t got = archive.ReadAt(position, header.data(), header.size());
  if (got == 0 && position == archive.FileSize()) return TSfxArchive::TRead::End;
  const uint32_t signature = Le32(header.data());
  if (got >= 4 && StartsDirectory(signature)) return TSfxArchive::TRead::End;
  if (got == header.size() && (signature == kLocalSignature || signature == kSpannedMarker))
    return TSfxArchive::TRead::Entry;
  return TSfxArchive::TRead::Damaged;
}

}  // namespace

std::string Wide(const std::string& text) {
  int bytes = 0;
  for (unsigned char c : text)
    if (c < 0x80 || c >= 0xC0) bytes += c < 0x80 ? 1 : 2;  // a character of the legacy code page
  return text + std::string(static_cast<size_t>(std::max(0, kWideBytes - bytes)), ' ') + "\r\n \r\n ";
}

TSfxArchive::~TSfxArchive() { Close(); }

bool TSfxArchive::Open(const std::string& path, uint64_t dataStart) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  fileSize_ = static_cast<uint64_t>(st.st_size);
  dataStart_ = dataStart;
  return true;
}

bool TSfxArchive::Close() {
  if (fd_ < 0) return true;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

int TSfxArchive::ProgressAt(uint64_t position) const {
  const uint64_t length = ArchiveLength();
  if (length == 0 || position <= dataStart_) return 0;
  const double share = 100.0 * static_cast<double>(position - dataStart_) / static_cast<double>(length);
  return std::min(99, static_cast<int>(std::lround(share)));
}

size_t TSfxArchive::ReadAt(uint64_t position, void* buffer, size_t count) const {
  size_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t got = ::pread(fd_, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

TSfxArchive::TRead TSfxArchive::ReadEntry(uint64_t position, TLocalEntry& entry) const {
  std::array<uint8_t, kLocalHeaderSize> header{};
  TRead read = ReadLocalHeader(*this, position, header);
  if (read == TRead::Damaged && Le32(header.data()) == kDescriptorSignature) {
    position += kDescriptorSize;
    read = ReadLocalHeader(*this, position, header);
  }
  if (read != TRead::Entry) return read;
  const uint8_t* h = header.data();
  entry = TLocalEntry{};
  entry.Flags = Le16(h + 6);
  entry.Method = Le16(h + 8);
  entry.DosDateTime = Le32(h + 10);
  entry.Crc32 = Le32(h + 14);
  entry.PackedSize = Le32(h + 18);
  entry.UnpackedSize = Le32(h + 22);
  const uint16_t nameLength = Le16(h + 26);
  const uint16_t extraLength = Le16(h + 28);
  std::string stored(nameLength, '\0');
  if (ReadAt(position + kLocalHeaderSize, stored.data(), stored.size()) != stored.size()) return TRead::Damaged;
  const std::string raw = stored.substr(0, stored.find('\0'));
  if (raw.empty()) return TRead::EmptyName;
  entry.Name = DecodeName(raw, entry.Flags);
  std::string extra(extraLength, '\0');
  extra.resize(ReadAt(position + kLocalHeaderSize + nameLength, extra.data(), extra.size()));
  // Sizes kept in the Zip64 block cannot be known without it.
  if (extra.size() != extraLength && (entry.PackedSize == kZip64Marker || entry.UnpackedSize == kZip64Marker))
    return TRead::Damaged;
  EachExtraBlock(extra, [&](uint16_t id, const uint8_t* block, size_t length) {
    if (id == kZip64ExtraId) TakeZip64Sizes(block, length, entry);
    if (id != kUnicodePathExtraId) return;
    if (std::optional<std::string> name = UnicodePath(block, length, stored); name && !name->empty())
      entry.Name = std::move(*name);
  });
  entry.DataPos = position + kLocalHeaderSize + nameLength + extraLength;
  entry.NextHeaderPos = entry.DataPos + entry.PackedSize;
  return TRead::Entry;
}

std::optional<std::vector<std::string>> ListEntries(const TSfxArchive& archive, TSfxPrompts& prompts) {
  std::vector<std::string> names;
  const TWalk walk = WalkEntries(archive, prompts, [&](const TLocalEntry& entry) {
    names.push_back(entry.Name);
    return true;
  });
  if (walk == TWalk::Stopped) return std::nullopt;
  if (names.empty()) prompts.ShowMessage(Wide(kNoDataText), kErrorCaption);
  return names;
}

TPassResult ExtractAll(const TSfxArchive& archive, const std::string& outputFolder, TSfxState& state,
                       TSfxPrompts& prompts) {
  TExtraction extraction(archive, outputFolder, state, prompts);
  std::vector<std::string> failed;
  int entries = 0;
  bool endedEarly = false;
  const TWalk walk = WalkEntries(archive, prompts, [&](const TLocalEntry& entry) {
    ++entries;
    switch (extraction.Entry(entry)) {
      case TOutcome::Done: break;
      case TOutcome::Failed: failed.push_back(entry.Name); break;
      case TOutcome::FailedEnd:
        failed.push_back(entry.Name);
        endedEarly = true;
        return false;
      case TOutcome::NoVerdict: return false;
    }
    return true;
  });
  extraction.DateFolders();
  if (walk == TWalk::Stopped && !endedEarly) return TPassResult::NoVerdict;
  // The entries after a damaged place cannot be found: the run failed.
  if (walk == TWalk::Damaged) failed.push_back(kDamagedText);
  if (entries > 0 && failed.empty()) {
    prompts.ShowMessage(Wide(kDoneText), kDoneCaption, true);
    return TPassResult::Succeeded;
  }
  std::string text = kFailedText;
  for (const std::string& name : failed) text += "\n" + name;
  prompts.ShowMessage(text, kErrorCaption);
  return TPassResult::Failed;
}

}  // namespace SfxStub
