// libunegg32.so: the EGG library interface (UnEggApi.h) over our EGG reader
// and the program's ALZ reader.
#include "Platform/UnEgg/UnEggApi.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"
#include "Platform/UnEgg/AlzArchive.h"
#include "Platform/UnEgg/EggArchive.h"

namespace {

constexpr int kAlzType = 1;
constexpr int kEggType = 2;
constexpr int kProgressScale = 10000;

// The object behind the interface's void* handle. names[i] is the UTF-16 form of
// archive->entries[i].name, so the two lists must be filled and cleared together.
struct EggObject {
  EggCallbackProc callback = nullptr;
  void* userData = nullptr;
  std::string path;
  std::optional<Egg::Archive> archive;
  std::vector<std::u16string> names;
};

// The record goes by pointer, so what the caller writes into Text comes back to the asker. With no
// callback the answer is to go on with Text left empty, which makes an extraction skip each entry
// for want of an output path.
int Notify(EggObject& egg, int message, EggCallbackData& data) {
  return egg.callback != nullptr ? egg.callback(egg.userData, message, &data) : EGG_GO_ON;
}

// A text that fills the whole array without a terminator ends at kEggTextSize and is not read
// beyond it.
std::string TextOf(const EggCallbackData& data) {
  const char16_t* end = std::find(data.Text, data.Text + kEggTextSize, u'\0');
  return Platform::Utf16ToUtf8(std::u16string_view(data.Text, size_t(end - data.Text)));
}

void SetText(EggCallbackData& data, const std::string& utf8) {
  const std::u16string text = Platform::Utf8ToUtf16(utf8);
  const size_t length = std::min(text.size(), size_t(kEggTextSize - 1));
  std::copy_n(text.data(), length, data.Text);
  data.Text[length] = u'\0';
}

// An empty whole counts as finished, and data running past its declared size stays at 10000, which
// fits in int16_t. Part 1 of whole 3 gives 3333.
int16_t Scaled(uint64_t part, uint64_t whole) {
  return int16_t(whole == 0 ? kProgressScale : std::min<uint64_t>(part * kProgressScale / whole, kProgressScale));
}

// Stopped and DiskFull end the whole run in Run; after the other three it goes on to the next
// entry.
enum class Step { Done, Failed, Skipped, Stopped, DiskFull };

// An output that could not be made or written for errno Error: a full disk
// ends the run, as every later entry would fail the same way.
Step OutputFailure(int error) { return Platform::IsDiskFull(error) ? Step::DiskFull : Step::Failed; }

// Asks for passwords until one opens the entry; empty when skipped or stopped.
std::optional<std::string> PasswordFor(EggObject& egg, int index, const Egg::Entry& entry, Step& step) {
  // A password that does not match leads to the same question again with a cleared record. Only an
  // answer other than EGG_GO_ON leaves empty-handed, and only then is step set.
  for (;;) {
    EggCallbackData data{};
    data.Index = index;
    const int answer = Notify(egg, EGG_MSG_PASSWORD, data);
    if (answer != EGG_GO_ON) {
      step = answer == EGG_SKIP ? Step::Skipped : Step::Stopped;
      return std::nullopt;
    }
    // Keyed first as archives made on Korean systems key it, then with the
    // text's own UTF-8 bytes, as archivers elsewhere key it.
    const std::string text = TextOf(data);
    // The byte form that matched is returned, as DecodeEntry must be given the same bytes.
    for (const std::string& password : {Platform::PasswordBytes(text), text})
      if (Egg::PasswordMatches(entry, password)) return password;
  }
}

Step RunEntry(EggObject& egg, int index, bool test, uint64_t& done, uint64_t total) {
  const Egg::Entry& entry = egg.archive->entries[size_t(index)];
  EggCallbackData data{};
  data.Index = index;
  std::string output;
  if (!test) {
    const int answer = Notify(egg, EGG_MSG_OUTPUT_NAME, data);
    if (answer == EGG_STOP) return Step::Stopped;
    if (answer == EGG_SKIP) return Step::Skipped;
    output = TextOf(data);
    if (output.empty()) return Step::Skipped;
  }
  // Text still holds the output path here, so the record is cleared before it is used for the next
  // message.
  data = EggCallbackData{};
  data.Index = index;
  if (Notify(egg, EGG_MSG_ENTRY_START, data) == EGG_STOP) return Step::Stopped;
  // A folder has no data to decode: a test passes it at once, and an extraction only makes the
  // folder.
  if (entry.attributes & 0x10u) return test || Platform::MakeFolders(output) ? Step::Done : OutputFailure(errno);
  std::string password;
  if (entry.cipher != Egg::Cipher::None) {
    Step step = Step::Done;
    const std::optional<std::string> given = PasswordFor(egg, index, entry, step);
    if (!given) return step;
    password = *given;
  }
  // Opened only after a password has matched, so a skipped question touches no output. The early
  // returns below come before Commit, so a failed entry never takes the output name.
  Platform::PendingFile file;
  if (!test && !file.Open(output)) return OutputFailure(errno);
  uint64_t written = 0;
  bool stopped = false;
  int writeError = 0;
  const Egg::DecodeResult result =
      Egg::DecodeEntry(egg.path, entry, password, [&](const char* bytes, size_t length) {
        if (!test && !file.Write(bytes, length)) {
          // writeError doubles as the failure flag, so it must not stay 0 when a write fails
          // without setting errno.
          writeError = errno != 0 ? errno : EIO;
          return false;
        }
        written += length;
        EggCallbackData progress{};
        // With entries of 300 and 100 bytes, halfway through the second gives (300 + 50) / 400, so
        // Overall is 8750 while Current is 5000.
        progress.Overall = Scaled(done + written, total);
        progress.Current = Scaled(written, entry.size);
        if (Notify(egg, EGG_MSG_PROGRESS, progress) == EGG_STOP) return !(stopped = true);
        return true;
      });
  // The declared size is added, not the bytes written, so an entry that failed midway still moves
  // the overall progress by its full share.
  done += entry.size;
  // Both flags are looked at before result: a stop and a failed write each make the output answer
  // false, and result alone could not tell them apart.
  if (stopped) return Step::Stopped;
  if (writeError != 0) return OutputFailure(writeError);
  if (result != Egg::DecodeResult::Ok) return Step::Failed;
  if (!test && !file.Commit(std::time_t(entry.unixTime), (entry.attributes & 0x01u) != 0)) return OutputFailure(errno);
  return Step::Done;
}

int Run(void* handle, bool test) {
  auto* egg = static_cast<EggObject*>(handle);
  if (egg == nullptr || !egg->archive) return 0;
  uint64_t total = 0, done = 0;
  for (const Egg::Entry& e : egg->archive->entries) total += e.size;
  bool allGood = true;
  for (int i = 0; i < int(egg->archive->entries.size()); ++i) {
    const Step step = RunEntry(*egg, i, test, done, total);
    EggCallbackData data{};
    data.Index = i;
    if (step == Step::Stopped) return 0;
    if (step == Step::DiskFull) {
      SetText(data, egg->archive->entries[size_t(i)].name);
      Notify(*egg, EGG_MSG_DISK_FULL, data);
      return 0;
    }
    // A failed entry does not end the run; it gets its error message and then the usual end
    // message.
    if (step == Step::Failed) {
      allGood = false;
      SetText(data, egg->archive->entries[size_t(i)].name);
      Notify(*egg, EGG_MSG_ERROR, data);
    }
    Notify(*egg, EGG_MSG_ENTRY_END, data);
  }
  EggCallbackData data{};
  Notify(*egg, EGG_MSG_ARCHIVE_END, data);
  // Skipped entries do not count as failures, but a damaged archive answers 0 even when each entry
  // read from it succeeded.
  return allGood && !egg->archive->damaged ? 1 : 0;
}

}  // namespace

int EGG_CreateEgg(void** handle, EggCallbackProc callback, void* userData) {
  if (handle == nullptr) return 0;
  *handle = new EggObject{callback, userData, {}, std::nullopt, {}};
  return 1;
}

int EGG_DestroyEgg(void* handle) {
  delete static_cast<EggObject*>(handle);
  return 1;
}

// An EGG file has its records read through, while for ALZ the signature is enough. The type is
// written only on success.
int EGG_IsValidArchive(const char* archive, int* type) {
  if (archive == nullptr) return 0;
  int found = 0;
  if (Egg::HasEggSignature(archive))
    found = Egg::ReadArchive(archive) ? kEggType : 0;
  else if (Egg::HasAlzSignature(archive))
    found = kAlzType;
  if (found == 0) return 0;
  if (type != nullptr) *type = found;
  return 1;
}

int EGG_OpenArchive(void* handle, const char* archive) {
  auto* egg = static_cast<EggObject*>(handle);
  if (egg == nullptr || archive == nullptr) return 0;
  // Kept because Run decodes from the file by this path later.
  egg->path = archive;
  egg->archive = Egg::HasEggSignature(archive) ? Egg::ReadArchive(archive) : Egg::ReadAlzArchive(archive);
  egg->names.clear();
  if (!egg->archive) return 0;
  // Converted once, up front: EGG_GetFileHeader hands out pointers into these strings, so the list
  // must not change while a caller uses them.
  for (const Egg::Entry& e : egg->archive->entries) egg->names.push_back(Platform::Utf8ToUtf16(e.name));
  if (egg->archive->damaged) {
    EggCallbackData data{};
    data.Index = kWholeArchive;
    SetText(data, archive);
    Notify(*egg, EGG_MSG_ERROR, data);
  }
  return 1;
}

int EGG_CloseArchive(void* handle) {
  auto* egg = static_cast<EggObject*>(handle);
  if (egg == nullptr) return 0;
  egg->archive.reset();
  egg->names.clear();
  return 1;
}

int EGG_GetFileCount(void* handle, int* count) {
  auto* egg = static_cast<EggObject*>(handle);
  if (egg == nullptr || !egg->archive || count == nullptr) return 0;
  *count = int(egg->archive->entries.size());
  return 1;
}

int EGG_GetFileHeader(void* handle, int index, EggFileHeader* header) {
  auto* egg = static_cast<EggObject*>(handle);
  if (egg == nullptr || !egg->archive || header == nullptr || index < 0 || size_t(index) >= egg->names.size()) return 0;
  const Egg::Entry& e = egg->archive->entries[size_t(index)];
  *header = EggFileHeader{};
  header->Name = egg->names[size_t(index)].c_str();
  header->Comment = e.comment.empty() ? nullptr : e.comment.c_str();
  header->PackedSize = e.packedSize;
  header->Size = e.size;
  header->Attributes = e.attributes;
  header->Crc = e.crc;
  header->Time = e.unixTime;
  header->Encrypted = e.cipher != Egg::Cipher::None ? 1 : 0;
  return 1;
}

int EGG_Extract(void* handle) { return Run(handle, false); }
int EGG_Test(void* handle) { return Run(handle, true); }
