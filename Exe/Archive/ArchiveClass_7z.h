// 7z archives through our 7z library (loaded by name from the program's
// folder): listing entry by entry, extraction of the whole archive with one
// command. 7z files are recognised by their extension even without the
// library; listing and extracting then say that it is missing.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

#include "Exe/Archive/MFClasses.h"
#include "Platform/SevenZip/SevenZipApi.h"

// Loads the library once (the answer is kept) and frees it (shutdown, tests).
bool Load7zLibrary();
void Free7zLibrary();

// The file exists and its extension is ".7z" or ".7zip", without case, or it
// is a volume of a 7z archive cut into volumes (name.7z.001, name.7z.002 ...,
// or the set renamed name.001, name.002 ...).
bool Is7zFile(const QString& FileName);
// Removes one pair of double quotes around Name.
QString Unquote7zName(const QString& Name);

// Results of Build7zExtractCommand.
enum : uint8_t { sz7Done = 0, sz7Error = 1, sz7Aborted = 2, sz7Exception = 3 };
// The command text for the library: the verb, the archive, -o with the
// destination, the names (comma text) and the switches; SkipExisting adds
// -aos (files already at the destination are kept).
QString Format7zExtractCommand(const QString& Archive, const QString& Names, bool HasCallback, bool ShowDialog,
                               const QString& Destination, bool WithPaths, const QByteArray& Password,
                               bool Recursive, bool SkipExisting = false);
// Runs the command with Callback bound; the output text, lower-cased, decides
// the answer. Output receives that text.
uint8_t Build7zExtractCommand(void* Owner, const QString& Archive, const QString& Names, SevenZipCallback Callback,
                              bool ShowDialog, const QString& Destination, bool WithPaths, const QByteArray& Password,
                              bool Recursive, QString* Output = nullptr, bool SkipExisting = false);

// The library's progress callback during an extraction: shows the file and
// its progress, pumps messages and answers 0 (stop) once the running
// extracter is aborted, else -1.
namespace SevenZipHandler {
int SevenZipProgress(void* Window, unsigned Message, unsigned State, SevenZipExtractingInfo* Info);
}  // namespace SevenZipHandler

class T7zLister : public TLister {
 public:
  static bool CanList(const QString& FileName) { return Is7zFile(FileName); }
  // Given any volume of a set, it reads the set from its first volume.
  void SetArchiveFile(const QString& FileName) override;
  static const TExtracterClass* ExtracterClass();
  bool CanExtractEntries() override { return false; }
  // 0 listed; 1 failed, library missing or aborted. An archive whose
  // headers are encrypted asks for the password (PasswordQueryProc) until it
  // opens or none is given; its extraction takes that password.
  uint8_t List() override;
  void Abort() override { Aborted = true; }
  std::atomic<bool> Aborted{false};  // Abort may come from another thread
};

class T7zExtracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName) { return Is7zFile(FileName); }
  // Given any volume of a set, it extracts the set from its first volume.
  void SetArchiveFile(const QString& FileName) override;
  static bool CanTest(const QString&) { return false; }
  uint8_t SelectionMode() override { return smWholeArchive; }
  // Extracts the whole archive below DestPath. A file already there is
  // replaced as the overwrite mode says, or as the user answers the replace
  // question (cancelling it aborts the run); an entry that the skip mode
  // keeps from replacing what an earlier entry of its name wrote is named in
  // the error window, as the other formats name it. False when the library is
  // missing or the run failed or was aborted (its error lines go to the error
  // window, each file that failed named with the reason: damaged data, a
  // full disk or a write error; the files that came out whole stay); an
  // encrypted archive without a password asks for one once.
  bool Extract(bool TestOnly) override;
};
