// EGG archives through our EGG library (loaded by name from the program's
// folder on first use): the library drives listing, extraction and testing
// and calls back for output names, replace questions, passwords and progress.
// Without the library the format is not recognised, silently. The library
// reads the ALZ archives larger than the ALZ handler takes (kALZSizeLimit)
// too.
#pragma once

#include <QString>

#include <cstdint>

#include "Exe/Archive/ALZFormat.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFClasses.h"
#include "Platform/UnEgg/UnEggApi.h"

QString GetEggLibraryPath();
// Loads the library and binds its nine functions; when one is missing the
// library is dropped and the next call tries again.
bool LoadEggLibrary();
void FreeEggLibrary();

// The callback the library calls during listing and extraction; UserData is
// the TEggCaller of the run.
int EggCallback(void* UserData, int Message, EggCallbackData* Data);

class TEGGLister;
class TEGGExtracter;
struct TEggCaller {
  TEGGLister* Lister = nullptr;
  TEGGExtracter* Extracter = nullptr;
};

class TEGGLister : public TLister {
 public:
  // The library loads and takes the file for EGG (or for an ALZ archive
  // above the ALZ handler's limit).
  static bool CanList(const QString& FileName);
  static const TExtracterClass* ExtracterClass();
  // 0 listed, 1 library missing, 4 the archive cannot be opened or counted.
  uint8_t List() override;
  void* Handle = nullptr;
};

class TEGGExtracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName);
  static bool CanTest(const QString& FileName);
  uint8_t SelectionMode() override { return smByNumber; }
  // Extracts (or tests) the selected entries. False when the library is
  // missing, the archive cannot be opened, the run was aborted or an entry
  // failed (reported in the error window).
  bool Extract(bool TestOnly) override;

  // What the callback works with during one run.
  int32_t EntryCount = 0;
  void* Handle = nullptr;
  TFileList* EntryList = nullptr;
  QByteArray RememberedPassword;
  int32_t RememberedEntry = -1;
  // The entry last handed the remembered password: asked for again, it did
  // not fit, and the user is asked.
  int32_t OfferedEntry = -1;
  bool Failed = false;
  TRunOutputs Outputs;  // of the entries handed to the library before

  int OutputName(EggCallbackData& Data);
  int AskEggPassword(EggCallbackData& Data);
  // Fails the run and says once that the archive's headers are damaged.
  void ReportDamagedArchive();
  const TFileItem* EntryOf(int32_t Index) const;
};
