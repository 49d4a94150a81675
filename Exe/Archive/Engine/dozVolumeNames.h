// The names of the pieces of a split ZIP set, plain strings in and out, so
// that the handler finds pieces by the same rule the engine writes them.
#pragma once

#include <cstdint>
#include <string>

// Name with its extension replaced by ".z" and Number in at least two digits.
std::string FormatZipVolumeName(int32_t number, const std::string& name);
// Piece Number of a set as other zippers name it: as FormatZipVolumeName, in
// the case of the set's own extension (ARC.Z01 for ARC.ZIP).
std::string ZipPieceName(const std::string& archive, int32_t number);
// Number grows by 1; with KeepLast, reaching LastNumber answers Name itself
// (the last part of a split set is the ".zip" file).
std::string NextZipVolumeName(const std::string& name, int32_t& number, bool keepLast,
                              int32_t lastNumber);
