// The one place where the format handlers' classes join the registries, in a
// fixed order: the first class that accepts a file wins, so the order decides
// which handler serves a file that several could.
#pragma once

// Listers and extracters: the engine adapter, LHA, 7z, bzip2, ALZ, EGG, ISO,
// Base64, split files, RAR. Compressors: the ZIP family and TGZ of the engine
// adapter, ISO, RAR. Then the comment and self-extractor classes of the
// engine adapter. Called once at start-up; tests may instead reset the
// registries and register their own classes.
void RegisterHandlers();

// Hands the programs the main program carries (the resources ":/EXE/<NAME>",
// the self-extractor stub "ZIPSFX" among them) to the engine's resource
// table as resources of type "EXE". RegisterHandlers has the engine call it
// when it first looks for one.
void RegisterEmbeddedPrograms();
