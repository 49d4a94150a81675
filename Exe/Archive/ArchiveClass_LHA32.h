// LHA archives whose first header is of level 3, which the archive engine
// leaves aside, listed and extracted through our LHA library, loaded by name
// on the first such archive.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFClasses.h"

// Lets go of the library, which the next level-3 archive loads again
// (tests).
void FreeUnLhaLibrary();

class TLHA32Lister : public TLister {
 public:
  // The file exists, is no piece of a set (IsPieceOfAVolumeSet) and its
  // first header is of level 3.
  static bool CanList(const QString& FileName);
  static const TExtracterClass* ExtracterClass();
  // 0 listed, 1 aborted, 3 the library cannot open the archive, 4 its check fails.
  uint8_t List() override;
  void Abort() override { Aborted = true; }
  std::atomic<bool> Aborted{false};  // Abort may come from another thread
};

class TLHA32Extracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName) { return TLHA32Lister::CanList(FileName); }
  static bool CanTest(const QString&) { return false; }
  uint8_t SelectionMode() override { return smByNumber; }
  // The library's extract command for the selection: every entry's full name
  // after the archive and destination, none with AllFiles.
  QString Command(const TFileList& List) const;
  // A file already at the destination is replaced as the overwrite mode
  // says, or as the user answers the replace question (cancelling it aborts
  // the run); an entry that the skip mode keeps from replacing what an
  // earlier entry of its name wrote is named in the error window. False when
  // the library's check fails, an entry failed (reported in the error
  // window) or the run was aborted.
  bool Extract(bool TestOnly) override;
  // The outputs of the running extraction, for the library's callbacks.
  TRunOutputs Outputs;
};
