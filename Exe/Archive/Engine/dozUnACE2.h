// TUnACE: ACE archives extracted and tested by the outside ACE library
// (libunacev2.so), which decodes the data and writes the files itself. The
// library is loaded for each run; its callbacks become the engine's entry
// steps, events, progress and error reports. Before the library runs, the
// archive's headers are scanned here for the run's totals and for stored
// folders that hold no file (created in an extract run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseExtract.h"

struct AceGlobalRecord;
struct AceStateRecord;
struct AceRequestRecord;

// An ACE file header (the 35 fixed bytes and the name).
struct TAceFileHeader {
  uint16_t HeaderSize = 0;  // bytes from offset 4 to the header's end
  uint8_t HeaderType = 0;   // 1: a file
  uint16_t Flags = 0;
  uint32_t PackedSize = 0;  // of this part
  uint32_t UnpackedSize = 0;
  uint32_t DosDateTime = 0;
  uint32_t Attributes = 0;
  uint32_t Crc32 = 0;
  uint8_t Method = 0;
  uint8_t Quality = 0;
  std::string Name;
  int64_t NextHeader = 0;   // after this header's data
};
inline constexpr int32_t kAceFileHeaderFixedSize = 35;
inline constexpr int32_t kAceMainHeaderReadSize = 31;
enum class TAceHeaderRead { Entry, End, Damaged };
// A stored name as the engine's name, "\" between folders: in the OEM code
// page when Host (the main header's) stores names in it, otherwise valid
// UTF-8 as it is and the OEM code page for the rest.
std::string AceEntryName(const std::string& raw, uint8_t host);
// The host byte of a main header whose first kAceMainHeaderReadSize bytes are given.
uint8_t AceHost(const uint8_t* main);
// Parses the fixed bytes of the file header at Position; the name (of
// NameLength bytes) follows them. End and Damaged as below.
TAceHeaderRead ParseAceFileHeader(const uint8_t* fixed, int64_t position, TAceFileHeader& header,
                                  uint16_t& nameLength);
// Reads the file header at Position of the file open as Handle. End: the
// file ends or the header is not a file header. Damaged: a header size above
// 253 or a name that does not fit in its header (the next header's position
// is still given when the sizes allow one).
TAceHeaderRead ReadAceFileHeader(int handle, int64_t position, int64_t fileSize, TAceFileHeader& header);
// The position of the first file header after the main header at Offset
// (its first kAceMainHeaderReadSize bytes given, or read from Handle); -1
// when there is no main header there.
int64_t AceFirstFileHeader(const uint8_t* main, int64_t offset);
// The handle form also gives the main header's host byte.
int64_t AceFirstFileHeader(int handle, int64_t offset, int64_t fileSize, uint8_t& host);

class TUnACE : public TUnBase {
 public:
  static constexpr size_t kNameListSize = 196607;

  void ExtractExternalArchive() override;

  // The library's file list: the FileSpec entries, each followed by a
  // carriage return, or "*" when FileSpec is empty; at most kNameListSize - 1
  // characters (names that do not fit are left out whole).
  static std::string BuildNameList(const std::vector<std::string>& fileSpec);
  // Scans the headers of an archive or volume: totals, and in an extract run
  // with CreateStoredDirs the stored folders without a file of their own are
  // created below ExtractDir. False when the file cannot be opened.
  bool PreScan(const std::string& archiveName);

  // The library's callbacks (reached through the running component).
  int OnInfo(const AceGlobalRecord& record);
  int OnState(AceStateRecord& record);
  int OnRequest(AceRequestRecord& record);

 private:
  bool RunLibrary(void* library);
  bool Wanted(const std::string& storedName);
  void AddToTotals(uint64_t packed, uint64_t unpacked, uint32_t dosDate);
  int StartEntry(AceStateRecord& record);
  void ProgressBlock(const AceStateRecord& record);
  void CheckEntry(const AceStateRecord& record);
  void MoveRenamedOutput();
  void FinishEntry(bool verdict, uint32_t attributes);
  int AskNextVolume(AceRequestRecord& record);
  int AskPassword(AceRequestRecord& record);

  std::string FNameList;
  uint32_t FEntryDate = 0;
  uint32_t FEntryAttributes = 0;
  std::string FLibraryName;
  bool FSelected = false;
  bool FRenameAfter = false;
  bool FFolderExisted = false;
  int64_t FEntryBytesDone = 0;
  std::string FLibraryPassword;  // the last password given to the library
};
