// Self-extractors: the program's stub (the resource "ZIPSFX" of type "EXE")
// followed by an archive. TMakeSFX writes the stub and copies an archive
// behind it; an archive copied behind a stub keeps offsets that count from
// its own start, and sliding them by the stub's size makes them count from
// the start of the whole file, as every ZIP reader expects.
#pragma once

#include <cstdint>
#include <string>

#include "Exe/Archive/Engine/dozBase.h"

class TFileStream32;

// Adds Slide to every directory offset of the end records (the 22-byte
// record, the standard Zip64 end record and its locator's record offset,
// the engine's own 64-bit record) and to the local-header offset of every
// central header, in its 32-bit field, its Zip64 block and the high part of
// the block 0x0064. Everything is checked before anything is written: false,
// and the file unchanged, when no end record is found in the tail, the
// directory is broken, an offset would pass 32 bits where no 64-bit field
// keeps it, or the file cannot be written.
bool SlideZipOffsets(const std::string& FileName, uint32_t Slide);

// For JAR archives, whose entries may be written with their sizes deferred to
// a data descriptor: every entry's local header that is not followed by the
// next local header takes the flags, method, time, CRC and sizes of its
// central header (its name and extra lengths stay), so that a reader of local
// headers (the self-extractor stub) finds the next entry. The directory's
// last entry is left as it is. False when the directory or a local header
// cannot be read or written.
bool SyncJarLocalHeaders(const std::string& FileName);

class TMakeSFX : public TZipCommon {
 public:
  // Detects the archive's type, then gives an empty TargetFile its default.
  void SetArchiveFile(const std::string& value) override;
  // An empty target with an existing archive becomes the archive's name with
  // the extension ".exe", the name (not its folder) lower-cased.
  const std::string& TargetFile();
  void SetTargetFile(const std::string& value) { FTargetFile = value; }

  // Writes the stub and the archive to TargetFile, executable. Answers
  // whether the self-extractor was written; a cancelled or failed run leaves
  // the target as it was. Problems are reported through OnError: 25192
  // archive missing, 25191 target is the archive or a file that took the
  // target's name during the run, 25277 no OnFileExists for an existing
  // target, 25244 a type without self-extractor, 25352 a ZIP archive whose
  // local headers leave CRCs or sizes to data descriptors (the stub reads
  // local headers only), 25354 a ZIP archive with entries compressed by
  // another method than stored or deflate (the stub knows those two), 25235
  // a file that cannot be opened, 25236 a read error, 25136 the program not
  // put in place.
  // OnSfxProgress gets the target's size before each chunk is written.
  bool MakeSFX();

  // Set from outside to stop between chunks; cleared by the caller.
  bool Cancelled = false;

  // ACE, ARJ, BH, JAR, LHA, LZH, RAR and ZIP archives get a self-extractor.
  static bool SfxType(TArcType type);

 private:
  bool ClearTarget();
  bool WriteTarget();
  // The stub and the archive written into fileName, made executable, the
  // ZIP offsets moved behind the stub.
  bool WriteProgram(const std::string& fileName);
  bool CopyArchive(TFileStream32& archive, TFileStream32& target);
  // Writes count bytes to the target; false, with the write error reported,
  // when it takes fewer (a full disk, the file-size limit).
  bool WriteToTarget(TFileStream32& target, const void* bytes, int32_t count);

  std::string FRequestedArchive;
  std::string FTargetFile;
  bool FReplaceTarget = false;  // the handler let an existing target go
};
