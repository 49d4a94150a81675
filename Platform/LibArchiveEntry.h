// What the outside-library stand-ins built over libarchive share: a UTF-8
// locale around libarchive's name conversions, and an entry's name, DOS time
// and DOS attributes as archiver libraries hand them to their callers.
#pragma once

#include <locale.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Platform/FileSystem.h"

struct archive;
struct archive_entry;

namespace Platform {

// libarchive converts names through the C library, which needs a UTF-8
// locale; the calling thread gets one for the length of each call only.
class Utf8LocaleScope {
 public:
  Utf8LocaleScope();
  ~Utf8LocaleScope();
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

bool IsFolderEntry(archive_entry* entry);
// 0x10 for a folder, else 0x20; 0x01 when the owner may not write.
unsigned DosAttributes(archive_entry* entry);
// The entry's name in UTF-8 with "\" between folders and no trailing one.
std::string EntryName(archive_entry* entry);
// The entry's modification time to the nanosecond; 0 where it has none.
FileTime ModificationTime(archive_entry* entry);

// Writes the data of the entry just read to target (its folders made), under
// a temporary name until complete, then with the entry's time and permission
// bits. Progress receives the bytes written so far and answers false to
// stop. Damaged data (Failed), an output that cannot be made or written
// (WriteFailed, its errno in *writeError when given) or a stop leave nothing
// at target.
enum class EntryDataResult { Written, Failed, WriteFailed, Stopped };
EntryDataResult WriteEntryData(archive* reader, archive_entry* entry, const std::string& target,
                               const std::function<bool(uint64_t written)>& progress, int* writeError = nullptr);

// The output line of an archiver library for a file it could not write:
// "Error: disk full: NAME" or "Error: cannot write: NAME".
std::string WriteFailureLine(const std::string& name, int error);
// Its line for a link it left out (links are never made): "Error: link not
// made: NAME".
std::string LinkLeftOutLine(const std::string& name);

// The words of an archiver library's command text: split at blanks outside
// double quotes, the quotes removed; two double quotes inside quotes stand
// for one.
std::vector<std::string> SplitLibraryCommand(const std::string& text);

// Copies a command's output text into the caller's buffer of size bytes, cut
// to fit with a terminating zero; nothing without a buffer.
void CopyLibraryOutput(const std::string& text, char* output, uint32_t size);

}  // namespace Platform
