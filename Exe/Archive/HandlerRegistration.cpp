/*
 * Fills the handler registries and feeds the engine the programs carried as Qt resources.
 * RegisterHandlers first hands RegisterEmbeddedPrograms over as a callback, so the resource folder
 * is not read until the engine asks for a program. The registries are then reset and refilled, and
 * the sequence of calls is itself the data: moving a line changes which class is asked first.
 */
#include "Exe/Archive/HandlerRegistration.h"

#include "Exe/Archive/ArchiveClass_7z.h"
#include "Exe/Archive/ArchiveClass_ALZ.h"
#include "Exe/Archive/ArchiveClass_B64.h"
#include "Exe/Archive/ArchiveClass_Bz2.h"
#include "Exe/Archive/ArchiveClass_EGG.h"
#include "Exe/Archive/ArchiveClass_ISO.h"
#include "Exe/Archive/ArchiveClass_LHA32.h"
#include "Exe/Archive/ArchiveClass_RAR.h"
#include "Exe/Archive/ArchiveClass_RzJoin.h"
#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"
#include "Exe/Archive/MFClasses.h"

#include <QDir>
#include <QResource>

void RegisterEmbeddedPrograms() {
  const QString folder = QStringLiteral(":/EXE");
  for (const QString& name : QDir(folder).entryList(QDir::Files)) {
    // Stored uncompressed: the resource's bytes are the program's, for the
    // whole run.
    const QResource program(folder + u'/' + name);
    // For a compressed resource data() yields the packed bytes, which would be registered as if
    // they were the program, so such an entry is left out.
    if (program.compressionAlgorithm() != QResource::NoCompression) continue;
    RegisterEngineProgram(name.toStdString(), program.data(), static_cast<size_t>(program.size()));
  }
}

// Each handler adds its registration here, at its place in the order above,
// as it joins the program.
void RegisterHandlers() {
  // Only making a self-extractor or a self-joining file needs them.
  RegisterEngineProgramsOnDemand(RegisterEmbeddedPrograms);
  // Comes before the first registration, since a reset further down would drop the classes already
  // added.
  ResetHandlerRegistries();
  RegisterDozViewHandlers();
  RegisterDozViewCompressors();
  RegisterLister(ListerClassOf<TLHA32Lister>());
  RegisterExtracter(ExtracterClassOf<TLHA32Extracter>());
  RegisterLister(ListerClassOf<T7zLister>());
  RegisterExtracter(ExtracterClassOf<T7zExtracter>());
  RegisterLister(ListerClassOf<TBZ2Lister>());
  RegisterExtracter(ExtracterClassOf<TBZ2Extracter>());
  RegisterLister(TALZLister::Class());
  RegisterExtracter(TALZExtracter::Class());
  RegisterLister(ListerClassOf<TEGGLister>());
  RegisterExtracter(ExtracterClassOf<TEGGExtracter>());
  RegisterLister(TISOLister::Class());
  RegisterExtracter(TISOExtracter::Class());
  RegisterCompressor(TISOCompressor::Class());
  RegisterLister(ListerClassOf<TB64Lister>());
  RegisterExtracter(ExtracterClassOf<TB64Extracter>());
  RegisterLister(ListerClassOf<TRzJoinLister>());
  RegisterExtracter(ExtracterClassOf<TRzJoinExtracter>());
  RegisterLister(ListerClassOf<TRARLister>());
  RegisterExtracter(ExtracterClassOf<TRARExtracter>());
  RegisterCompressor(CompressorClassOf<TRarCompressor>());
  RegisterDozViewComment();
  RegisterDozViewSFX();
}
