/*
 * Turns libarchive entries into what archiver-library callers expect: backslashed names, DOS
 * attributes and finished files. WriteEntryData copies the current entry's data block by block
 * into a PendingFile, so the target name appears only once data, time and mode are in place.
 * EntryName sets no locale itself, so its caller holds a Utf8LocaleScope around it. The remaining
 * functions build output lines, split command text and fill the caller's buffer.
 */
#include "Platform/LibArchiveEntry.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/FileSystem.h"

namespace Platform {

namespace {

// The UTF-8 locale, made once and freed when the library holding this code
// is unloaded.
struct Utf8Locale {
  Utf8Locale() {
    handle = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (handle == static_cast<locale_t>(nullptr))
      handle = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  }
  ~Utf8Locale() {
    if (handle != static_cast<locale_t>(nullptr)) freelocale(handle);
  }
  locale_t handle;
};

}  // namespace

Utf8LocaleScope::Utf8LocaleScope() {
  static const Utf8Locale utf8;
  // uselocale changes the calling thread only and returns the locale it replaced; when no UTF-8
  // locale could be made, previous_ stays null and the destructor restores nothing.
  if (utf8.handle != static_cast<locale_t>(nullptr)) previous_ = uselocale(utf8.handle);
}

Utf8LocaleScope::~Utf8LocaleScope() {
  if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
}

bool IsFolderEntry(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFDIR; }

unsigned DosAttributes(archive_entry* entry) {
  const mode_t mode = archive_entry_perm(entry);
  unsigned attributes = IsFolderEntry(entry) ? 0x10u : 0x20u;
  if ((mode & S_IWUSR) == 0) attributes |= 0x01u;
  return attributes;
}

std::string EntryName(archive_entry* entry) {
  const char* utf8 = archive_entry_pathname_utf8(entry);
  // A name without a UTF-8 form falls back to its stored bytes, and one with neither becomes
  // empty.
  std::string name = utf8 != nullptr ? utf8 : (archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
  std::replace(name.begin(), name.end(), '/', '\\');
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

FileTime ModificationTime(archive_entry* entry) {
  return FileTime(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
}

EntryDataResult WriteEntryData(archive* reader, archive_entry* entry, const std::string& target,
                               const std::function<bool(uint64_t written)>& progress, int* writeError) {
  // The errno of the call that failed, taken before anything else can change it.
  const auto writeFailed = [writeError] {
    // errno is cleared before each step, so zero here means the step failed without setting it;
    // EIO then keeps the caller from seeing 0.
    if (writeError != nullptr) *writeError = errno != 0 ? errno : EIO;
    return EntryDataResult::WriteFailed;
  };
  PendingFile file;
  errno = 0;
  if (!file.Open(target)) return writeFailed();
  std::vector<char> block(65536);
  uint64_t written = 0;
  for (la_ssize_t got; (got = archive_read_data(reader, block.data(), block.size())) != 0;) {
    // Returning early leaves the file uncommitted, and PendingFile's destructor removes the
    // temporary.
    if (got < 0) return EntryDataResult::Failed;
    errno = 0;
    if (!file.Write(block.data(), size_t(got))) return writeFailed();
    written += uint64_t(got);
    if (progress && !progress(written)) return EntryDataResult::Stopped;
  }
  // The file keeps the permission bits the archive stores, as ZIP and TAR
  // entries do: within the file-creation mask, never setuid, setgid or
  // sticky. An archive made where there are no such bits gives read and
  // write, or read only for a read-only entry.
  file.SetModified(ModificationTime(entry));
  // The Unix bits go in the upper half: a plain file with 0644 gives 0644 << 16 | 0x20.
  const uint32_t mode = NewFileMode(uint32_t(archive_entry_perm(entry)) << 16 | DosAttributes(entry));
  errno = 0;
  // Rename runs only when Close succeeded, as a failed close may have lost data.
  return file.Close(mode) && file.Rename() ? EntryDataResult::Written : writeFailed();
}

std::string WriteFailureLine(const std::string& name, int error) {
  return (IsDiskFull(error) ? "Error: disk full: " : "Error: cannot write: ") + name + "\n";
}

std::string LinkLeftOutLine(const std::string& name) { return "Error: link not made: " + name + "\n"; }

std::vector<std::string> SplitLibraryCommand(const std::string& text) {
  std::vector<std::string> words;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::string word;
    for (bool quoted = false; at < text.size(); ++at) {
      const char c = text[at];
      // Tested before the plain quote, which would end the quoting: "a ""b" c gives the words a "b
      // and c. Outside quotes, "" opens and closes, giving an empty word.
      if (c == '"' && quoted && at + 1 < text.size() && text[at + 1] == '"') word += text[++at];
      else if (c == '"') quoted = !quoted;
      else if (c == ' ' && !quoted) break;
      else word += c;
    }
    words.push_back(word);
  }
  return words;
}

void CopyLibraryOutput(const std::string& text, char* output, uint32_t size) {
  if (output == nullptr || size == 0) return;
  // One byte is kept for the zero: size 4 cuts abcdef to abc.
  const size_t length = std::min<size_t>(text.size(), size - 1);
  std::memcpy(output, text.data(), length);
  output[length] = '\0';
}

}  // namespace Platform
