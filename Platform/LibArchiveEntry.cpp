#include "Platform/LibArchiveEntry.h"

#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>

namespace Platform {

Utf8LocaleScope::Utf8LocaleScope() {
  static const locale_t utf8 = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made != static_cast<locale_t>(nullptr)
               ? made
               : newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  }();
  if (utf8 != static_cast<locale_t>(nullptr)) previous_ = uselocale(utf8);
}

Utf8LocaleScope::~Utf8LocaleScope() {
  if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
}

uint32_t DosDateTime(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) return (1u << 21) | (1u << 16);
  const uint32_t year = std::min(local.tm_year - 80, 127);
  return year << 25 | static_cast<uint32_t>(local.tm_mon + 1) << 21 | static_cast<uint32_t>(local.tm_mday) << 16 |
         static_cast<uint32_t>(local.tm_hour) << 11 | static_cast<uint32_t>(local.tm_min) << 5 |
         static_cast<uint32_t>(local.tm_sec / 2);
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
  std::string name = utf8 != nullptr ? utf8 : (archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
  std::replace(name.begin(), name.end(), '/', '\\');
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

}  // namespace Platform
