// The self-extractor's own work, without any window: the ZIP archive that
// follows the program's image is walked by its local headers (the central
// directory is never read) and every entry is written below an output
// folder. Whatever needs the user (a password, an existing file, a message)
// goes through TSfxPrompts, which the dialogs answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SfxStub {

// The texts the extraction shows (UTF-8).
inline constexpr const char* kErrorCaption = "오류가 발생하였습니다.";
inline constexpr const char* kNoDataText = "압축 데이터가 없습니다.";
inline constexpr const char* kDamagedText = "압축 데이터가 손상되었습니다.";
inline constexpr const char* kBadNameText = "파일명이 올바르지 않습니다.";
inline constexpr const char* kFolderErrorCaption = "폴더에서 오류가 발생하였습니다.";
inline constexpr const char* kCannotOpenCaption = "파일을 열 수 없습니다.";
inline constexpr const char* kCannotWriteCaption = "파일에 쓸 수 없습니다.";
inline constexpr const char* kUnsupportedText = "지원하지 않는 압축 포멧입니다.";
inline constexpr const char* kCannotCloseCaption = "파일을 닫을 수없습니다.";
inline constexpr const char* kDoneText = "압축을 다 풀었습니다. ^^;";
inline constexpr const char* kDoneCaption = "완료";
inline constexpr const char* kFailedText = "The selected file(s) couldn't get extracted.";

// A text padded with blanks to 63 bytes (Hangul counted as two, as the
// legacy code page stores it) and followed by CR LF, a blank, CR LF and a
// blank, which makes the message box that shows it wider.
std::string Wide(const std::string& text);

// One local header as the walk reads it.
struct TLocalEntry {
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;  // time in the low word, date in the high word
  uint32_t Crc32 = 0;
  uint64_t PackedSize = 0;    // from the Zip64 block where the header's field reads 0xFFFFFFFF
  uint64_t UnpackedSize = 0;
  std::string Name;          // UTF-8, "/" or "\" separated as stored
  uint64_t DataPos = 0;      // where the entry's data starts
  uint64_t NextHeaderPos = 0;

  bool Encrypted() const { return (Flags & 0x0001) != 0; }
  // The sizes and CRC are deferred to a data descriptor (flag bit 3).
  bool SizesDeferred() const { return (Flags & 0x0008) != 0; }
  bool IsFolder() const { return !Name.empty() && (Name.back() == '/' || Name.back() == '\\'); }
};

// The program's own file, opened for reading, and where its archive starts.
class TSfxArchive {
 public:
  TSfxArchive() = default;
  ~TSfxArchive();
  TSfxArchive(const TSfxArchive&) = delete;
  TSfxArchive& operator=(const TSfxArchive&) = delete;

  // False when the file cannot be opened.
  bool Open(const std::string& path, uint64_t dataStart);
  // False when closing failed.
  bool Close();

  uint64_t DataStart() const { return dataStart_; }
  uint64_t FileSize() const { return fileSize_; }
  // The archive's length (the file behind the data start).
  uint64_t ArchiveLength() const { return fileSize_ > dataStart_ ? fileSize_ - dataStart_ : 0; }
  // 0..99: how far position is into the archive, rounded.
  int ProgressAt(uint64_t position) const;

  enum class TRead { Entry, End, EmptyName, Damaged };
  // The entry whose header is at position (a data descriptor there is
  // stepped over). End: the archive's directory begins there, or the file
  // ends there. Damaged: anything else, or a header cut short.
  TRead ReadEntry(uint64_t position, TLocalEntry& entry) const;
  // Up to count bytes at position; the number read.
  size_t ReadAt(uint64_t position, void* buffer, size_t count) const;

 private:
  int fd_ = -1;
  uint64_t dataStart_ = 0;
  uint64_t fileSize_ = 0;
};

enum TOverwriteMode : int { omOverwrite = 0, omSkip = 1, omAsk = 2 };

struct TOverwriteAnswer {
  bool Overwrite = false;
  bool ForAll = false;  // the answer becomes the overwrite mode
};

// What the extraction asks of the user.
class TSfxPrompts {
 public:
  virtual ~TSfxPrompts() = default;
  // The typed password, or nothing when the user cancelled.
  virtual std::optional<std::string> AskPassword() = 0;
  // Whether the existing file at target is overwritten.
  virtual TOverwriteAnswer AskOverwrite(const std::string& target) = 0;
  // A message box (error icon unless information is set).
  virtual void ShowMessage(const std::string& text, const std::string& caption, bool information = false) = 0;
  virtual void ShowProgress(int percent) = 0;
  // Handles what the user did meanwhile; true when the run is to stop now.
  virtual bool StopRequested() = 0;
};

// What lives as long as the program: the overwrite mode and the password
// typed last.
struct TSfxState {
  TOverwriteMode OverwriteMode = omAsk;
  std::string LastPassword;
};

enum class TPassResult { Succeeded, Failed, NoVerdict };

// The names of the entries in walk order; nothing when the walk was stopped
// by a message (no data at the start, an empty name).
std::optional<std::vector<std::string>> ListEntries(const TSfxArchive& archive, TSfxPrompts& prompts);

// Extracts every entry below outputFolder and shows the closing message.
// Succeeded only when every entry was written with a good CRC (or kept as
// it was by the user's choice) and the walk reached the archive's directory
// or the file's end; otherwise the closing message names the entries that
// failed and says when the archive is damaged after them. NoVerdict: the pass ended early (no data, an empty
// name, an unsupported method, no right password, a stop).
TPassResult ExtractAll(const TSfxArchive& archive, const std::string& outputFolder, TSfxState& state,
                       TSfxPrompts& prompts);

}  // namespace SfxStub
