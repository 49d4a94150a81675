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

// Each handler adds its registration here, at its place in the order above,
// as it joins the program.
void RegisterHandlers() {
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
}
