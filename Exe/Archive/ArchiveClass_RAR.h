// RAR archives: listing and extraction through our RAR library (loaded by name
// from the program's folder; without it no file is taken for RAR), and
// creation through the user's `rar` program, whose console output is parsed
// into progress events.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFClasses.h"

// Loads the library and binds its nine functions once per process; the
// answer is kept.
bool LoadUnrarLibrary();
// The library's path: the program's folder and its file name.
QString GetUnrarLibraryPath();
// Forgets the library and the remembered password (shutdown and tests).
void FreeUnrarLibrary();

// What RarCallback gets as its user data for one open archive: the
// archive's path, and whether a password went to the library during this
// open. The library asks again only when the one it has is wrong.
struct TRarCallbackData {
  QString ArchiveName;
  bool PasswordGiven = false;
};

// The library's callbacks. RarCallback answers a password request (message
// 2; UserData points to the open archive's TRarCallbackData) with the
// password remembered for that archive when none was given during this open
// yet, else with one asked for (a wrong password is not handed out again,
// and a cancelled question forgets the remembered one); it always answers 0.
// RarProcessDataProc moves the progress bars by Size and answers 1.
namespace RarHandler {
int RarCallback(unsigned Message, intptr_t UserData, intptr_t P1, intptr_t P2);
int RarProcessDataProc(unsigned char* Block, int Size);
}  // namespace RarHandler

// The library loads, the file exists, its extension is not ".iso" and the
// library opens it.
bool IsRARFile(const QString& FileName);

class TRARLister : public TLister {
 public:
  static bool CanList(const QString& FileName) { return IsRARFile(FileName); }
  static const TExtracterClass* ExtracterClass();
  // 0 listed, 1 library missing or nothing listed, 4 the archive cannot be opened.
  // A header that cannot be read (damaged, cut short, in a missing volume)
  // ends the listing marked damaged; the entries before it stay listed.
  uint8_t List() override;
  void Abort() override { Aborted = true; }
  std::atomic<bool> Aborted{false};  // Abort may come from another thread
};

class TRARExtracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName) { return IsRARFile(FileName); }
  static bool CanTest(const QString&) { return false; }
  // Every entry keeps its folders below SubPath.
  static bool KeepsFoldersAlways() { return true; }
  uint8_t SelectionMode() override { return smByNumber; }
  // Walks the headers once, extracting the selected entries in entry-number
  // order below DestPath (SubPath cut from their names). A file already at
  // the destination is replaced as the overwrite mode says, or as the user
  // answers the replace question. Links are not made: each one selected is
  // named in the error window. False when the library is missing, the
  // archive cannot be opened, the run was aborted (also by cancelling the
  // replace or the password question), an entry failed or a header could not be read (each
  // reported in the error window).
  bool Extract(bool TestOnly) override;

 private:
  // The error line of an entry the library did not write.
  static void ReportEntryFailure(int Result, const QString& Name);
};

// A string list that keeps nothing and turns the console text of `rar` into
// progress events.
class TProgressStrings : public TOutputLines {
 public:
  ~TProgressStrings() override;
  void Add(const QString& Text) override;
  void ParseRarOutput(const QString& Text);

  std::function<void(int64_t Position, int64_t Max)> OnProgress;
  std::function<void()> OnStart;
  std::function<void()> OnFinish;
  std::function<void(const QString& Name)> OnFileName;
  std::function<void(const QString& Name)> OnMessage;
  bool Started = false;
  QString* ReportedName = nullptr;  // the owner's, written on creation lines
};

// Creates RAR archives with the `rar` program found on PATH.
class TRarCompressor : public TCmdLineCompressor {
 public:
  ~TRarCompressor() override;
  static bool CanCompress(const QString& FileName);
  static bool CanModify(const QString&) { return false; }
  static QString CreatableExt() { return QStringLiteral("rar"); }
  // One archive without volumes is written under a work name beside the old
  // one, which keeps its name until the program has finished the new one.
  bool CanWriteAfresh() const override { return VolumeSize == 0; }

  // Runs the program when the RAR library loads, then names ArchiveFile after
  // the first volume when volumes were made. Written afresh, the program
  // makes WorkFile, which takes the archive's name once the program has
  // ended well; otherwise it goes.
  void Compress() override;

  // The name of the first volume of a set whose last reported volume is
  // ReportedName ("x.part3.rar" -> "x.part1.rar", "x.r01" -> "x.rar").
  static QString FirstVolumeName(const QString& ReportedName);
  // A free name for the list file in Folder: "filelist.lst", else
  // "filelist2.lst", "filelist3.lst", ...
  static QString NewRarListFileName(const QString& Folder);
  void WriteListFile();

  QString ListFile;
  QString WorkFile;  // what the program writes to when written afresh
  QString ReportedName;
  QString Program;  // the rar program, once looked up

 protected:
  QString GetProgram() override;
  QStringList GetParameters() override;
  QByteArray GetStandardInput() override;
  QString GetWorkingDirectory() override;
  std::unique_ptr<TOutputLines> CreateOutput() override;
  void AfterRun() override;

 private:
  void CompressAfresh();
  // The program's new archive in WorkFile takes the archive's name, with
  // the old archive's permission bits; a failure is reported.
  void PutWorkFileInPlace();
};
