// libunlha32.so: the LHA library interface (UnLhaApi.h) over libarchive's LHA
// reader, with 8-bit names read as UTF-8 when valid, else as CP949.
#include "Platform/UnLha/UnLhaApi.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"
#include "Platform/LibArchiveEntry.h"
#include "Platform/SafePath.h"

namespace {

constexpr size_t kReadBlock = 65536;
constexpr int kCheckData = 4;

struct Entry {
  std::string name;  // UTF-8, "/" between folders
  uint64_t size = 0;
  uint32_t dosTime = 0;
  bool folder = false;
  int64_t headerOffset = 0;  // where the entry's header starts in the file
  uint32_t packedSize = 0;
  uint16_t crc = 0;
};

struct Listing {
  std::vector<Entry> entries;
  size_t next = 0;
};

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

std::string Unquoted(std::string name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

Reader OpenLha(const std::string& name) {
  Reader reader(archive_read_new(), archive_read_free);
  archive_read_support_format_lha(reader.get());
  // Each stored byte of a name comes back as the character of that code, so
  // that the names can be read by the rule below (the reader itself refuses
  // a name that does not convert, and the archive with it).
  archive_read_set_format_option(reader.get(), "lha", "hdrcharset", "ISO-8859-1");
  if (archive_read_open_filename(reader.get(), Unquoted(name).c_str(), kReadBlock) != ARCHIVE_OK) reader.reset();
  return reader;
}

// The entry's name in UTF-8. The reader hands 8-bit names over one
// character per stored byte (see OpenLha) and names of the UTF-16 extended
// header as the text they are. LHA marks no code page: 8-bit names that are
// valid UTF-8 (what archivers on Unix write) are UTF-8, the others are read
// in the Korean code page, and bytes that code page cannot read are taken
// for the characters they came as (Latin-1, or a UTF-16 name of such
// letters only).
std::string NameText(archive_entry* entry) {
  const wchar_t* wide = archive_entry_pathname_w(entry);
  const std::u32string text = wide != nullptr ? std::u32string(wide, wide + std::wcslen(wide)) : std::u32string();
  const std::string asText = Platform::Utf32ToUtf8(text);
  if (std::any_of(text.begin(), text.end(), [](char32_t c) { return c > 0xFF; })) return asText;
  const std::string bytes(text.begin(), text.end());
  if (Platform::IsValidUtf8(bytes)) return bytes;
  bool lossless = true;
  const std::string korean = Platform::LegacyToUtf8(bytes, &lossless);
  return lossless ? korean : asText;
}

// The entry's name with "/" between folders and no trailing one. No
// character of the Korean code page holds the byte 0x5C, so "\" is always
// a separator.
std::string SlashName(archive_entry* entry) {
  std::string name = NameText(entry);
  std::replace(name.begin(), name.end(), '\\', '/');
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// The packed size and CRC-16 that level 2 and 3 headers keep at fixed
// places (the reader does not hand them out).
void ReadHeaderFields(const std::string& name, std::vector<Entry>& entries) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(Unquoted(name).c_str(), "rb"), std::fclose);
  if (!file) return;
  for (Entry& entry : entries) {
    uint8_t header[23];
    if (fseeko(file.get(), entry.headerOffset, SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof header, file.get()) != sizeof header)
      continue;
    if (header[20] != 2 && header[20] != 3) continue;
    entry.packedSize =
        uint32_t(header[7]) | uint32_t(header[8]) << 8 | uint32_t(header[9]) << 16 | uint32_t(header[10]) << 24;
    entry.crc = uint16_t(header[21] | header[22] << 8);
  }
}

// Every entry, with its data decoded (and CRC checked) when ReadData is set;
// nothing when anything fails.
std::optional<std::vector<Entry>> ReadEntries(const std::string& name, bool ReadData) {
  Platform::Utf8LocaleScope locale;
  Reader reader = OpenLha(name);
  if (!reader) return std::nullopt;
  std::vector<Entry> entries;
  archive_entry* entry = nullptr;
  int result;
  std::vector<char> block(kReadBlock);
  while ((result = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    entries.push_back({SlashName(entry), archive_entry_size_is_set(entry) ? uint64_t(archive_entry_size(entry)) : 0,
                       Platform::DosDateTime(archive_entry_mtime(entry)), Platform::IsFolderEntry(entry),
                       archive_read_header_position(reader.get())});
    if (!ReadData) continue;
    for (la_ssize_t got; (got = archive_read_data(reader.get(), block.data(), block.size())) != 0;)
      if (got < 0) return std::nullopt;
  }
  if (result != ARCHIVE_EOF) return std::nullopt;
  ReadHeaderFields(name, entries);
  return entries;
}

UnlhaProgressCallback g_progress = nullptr;
UnlhaOverwriteProc g_overwrite = nullptr;
UnlhaSettledCallback g_settled = nullptr;

// What becomes of a file (anything but a folder) already at Target that the
// entry would replace: as the caller's question answers, replaced without
// one.
int AnswerAboutExisting(const std::string& target, archive_entry* entry) {
  struct stat st {};
  if (g_overwrite == nullptr || ::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return UNLHA_REPLACE;
  const uint32_t dos = Platform::DosDateTime(archive_entry_mtime(entry));
  const uint64_t size = archive_entry_size_is_set(entry) ? uint64_t(archive_entry_size(entry)) : 0;
  return g_overwrite(target.c_str(), size, uint16_t(dos >> 16), uint16_t(dos & 0xFFFF));
}

void TellSettled(const std::string& target, const std::string& name, bool kept) {
  if (g_settled != nullptr) g_settled(target.c_str(), name.c_str(), kept ? 1 : 0);
}

struct Command {
  std::string archive, destination;
  std::vector<std::string> names;  // "/" between folders; empty: everything
  bool valid = false;
};

Command ParseCommand(const std::string& text) {
  Command command;
  const std::vector<std::string> words = Platform::SplitLibraryCommand(text);
  if (words.empty() || words[0] != "x") return command;
  std::vector<std::string> operands;
  // Only the two switches are taken as switches, so an entry named "-x" stays a name.
  for (size_t i = 1; i < words.size(); ++i)
    if (words[i] != "-gn2" && words[i] != "-gm1") operands.push_back(words[i]);
  if (operands.size() < 2) return command;
  command.archive = operands[0];
  command.destination = operands[1];
  for (size_t i = 2; i < operands.size(); ++i) {
    std::string name = operands[i];
    std::replace(name.begin(), name.end(), '\\', '/');
    command.names.push_back(name);
  }
  command.valid = true;
  return command;
}

bool Selected(const Command& command, const std::string& name) {
  return command.names.empty() || std::find(command.names.begin(), command.names.end(), name) != command.names.end();
}

uint64_t SelectedTotal(const Command& command) {
  uint64_t total = 0;
  if (const auto entries = ReadEntries(command.archive, false))
    for (const Entry& e : *entries)
      if (Selected(command, e.name)) total += e.size;
  return total;
}

// Extracts the selected entries; the text tells what failed.
int Extract(const Command& command, std::string& text) {
  Platform::Utf8LocaleScope locale;
  Reader reader = OpenLha(command.archive);
  if (!reader) {
    text += "Error: cannot open the archive\n";
    return 1;
  }
  const uint64_t total = SelectedTotal(command);
  uint64_t done = 0;
  int failures = 0;
  archive_entry* entry = nullptr;
  int result;
  // Folders take their entries' dates once every file is inside them.
  Platform::FolderTimes folderTimes;
  // Nothing more fits on a full disk: the run ends at the first output it
  // did not take.
  bool diskFull = false;
  while (!diskFull && (result = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const std::string name = SlashName(entry);
    if (!Selected(command, name)) continue;
    const std::optional<std::string> target = Platform::SafeJoin(command.destination, name);
    if (!target) {
      text += "Error: unsafe name: " + name + "\n";
      ++failures;
      continue;
    }
    if (Platform::IsFolderEntry(entry)) {
      if (!Platform::MakeFolders(*target)) {
        diskFull = Platform::IsDiskFull(errno);
        text += diskFull ? Platform::WriteFailureLine(name, errno) : "Error: cannot create folder: " + name + "\n";
        ++failures;
      }
      if (archive_entry_mtime_is_set(entry)) folderTimes.Remember(*target, archive_entry_mtime(entry));
      continue;
    }
    // Links are not made: each one selected is named, and the run fails.
    if (archive_entry_filetype(entry) == AE_IFLNK) text += Platform::LinkLeftOutLine(name), ++failures;
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const int answer = AnswerAboutExisting(*target, entry);
    if (answer == UNLHA_STOP) {
      text += "Operation aborted\n";
      return 1;
    }
    if (answer == UNLHA_KEEP) {
      TellSettled(*target, name, true);
      continue;
    }
    const uint64_t before = done;
    int writeError = 0;
    const Platform::EntryDataResult data = Platform::WriteEntryData(
        reader.get(), entry, *target,
        [&](uint64_t written) {
          done = before + written;
          return g_progress == nullptr || g_progress(done, total, name.c_str()) != 0;
        },
        &writeError);
    if (data == Platform::EntryDataResult::Stopped) {
      text += "Operation aborted\n";
      return 1;
    }
    if (data == Platform::EntryDataResult::Written) TellSettled(*target, name, false);
    if (data == Platform::EntryDataResult::Failed) text += "Error: data error: " + name + "\n", ++failures;
    if (data == Platform::EntryDataResult::WriteFailed) {
      text += Platform::WriteFailureLine(name, writeError), ++failures;
      diskFull = Platform::IsDiskFull(writeError);
    }
  }
  if (!diskFull && result != ARCHIVE_EOF) text += "Error: damaged archive\n", ++failures;
  folderTimes.Apply();
  return failures == 0 ? 0 : 1;
}

}  // namespace

int UnlhaCheckArchive(const char* archive, int mode) {
  return archive != nullptr && ReadEntries(archive, mode == kCheckData).has_value() ? 1 : 0;
}

void* UnlhaOpenArchive(void*, const char* archive, uint32_t) {
  if (archive == nullptr) return nullptr;
  std::optional<std::vector<Entry>> entries = ReadEntries(archive, false);
  return entries ? new Listing{std::move(*entries), 0} : nullptr;
}

int UnlhaCloseArchive(void* handle) {
  delete static_cast<Listing*>(handle);
  return 0;
}

int UnlhaFindFirst(void* handle, const char*, UnlhaIndividualInfo* info) {
  if (handle == nullptr) return -1;
  static_cast<Listing*>(handle)->next = 0;
  return UnlhaFindNext(handle, info);
}

int UnlhaFindNext(void* handle, UnlhaIndividualInfo* info) {
  auto* listing = static_cast<Listing*>(handle);
  if (listing == nullptr || info == nullptr || listing->next >= listing->entries.size()) return -1;
  const Entry& entry = listing->entries[listing->next++];
  std::memset(info, 0, sizeof *info);
  info->OriginalSize = static_cast<uint32_t>(entry.size);
  info->CompressedSize = entry.packedSize;
  info->Crc = entry.crc;
  if (entry.size > 0)
    info->Ratio = static_cast<uint16_t>(std::min<uint64_t>(uint64_t(entry.packedSize) * 1000 / entry.size, 0xFFFF));
  info->Date = static_cast<uint16_t>(entry.dosTime >> 16);
  info->Time = static_cast<uint16_t>(entry.dosTime & 0xFFFF);
  std::snprintf(info->FileName, sizeof info->FileName, "%s", entry.name.c_str());
  std::snprintf(info->Attribute, sizeof info->Attribute, "%s", entry.folder ? "----D" : "-----");
  return 0;
}

int UnlhaSetCursorMode(int) { return 1; }

int UnlhaSetProgressCallback(UnlhaProgressCallback callback) {
  g_progress = callback;
  return 1;
}

int UnlhaSetOverwriteProc(UnlhaOverwriteProc proc) {
  g_overwrite = proc;
  return 1;
}

int UnlhaSetSettledCallback(UnlhaSettledCallback callback) {
  g_settled = callback;
  return 1;
}

int Unlha(void*, const char* commandText, char* output, uint32_t size) {
  const Command command = ParseCommand(commandText != nullptr ? commandText : "");
  std::string text;
  const int result = command.valid ? Extract(command, text) : (text = "Error: unknown command\n", 1);
  Platform::CopyLibraryOutput(text, output, size);
  return result;
}
