// Shared enumerations of the archive engine: archive types and the setting
// types every engine component carries. Values keep their order: several are
// stored as bytes or compared by range.
#pragma once

#include <cstdint>
#include <initializer_list>

// Archive types, decided from a file's bytes by type detection.
enum TArcType : uint8_t {
  atNA, atUnsupported, atFileOpenErr, atUnknown,
  atAce, atAceExe, atArc, atArcExe, atArj, atArjExe,
  atB64, atBh, atBhExe, atBz2, atCab, atCabExe,
  atGZip, atHA, atJar, atJarExe, atLha, atLhaExe, atLzh, atLzhExe,
  atMsGZ, atPak, atPakExe, atRar, atRarExe, atTar, atTarGz, atTarBz,
  atUUE, atZip, atZipExe, atZipDS, atZipMV, atZoo
};

// Archive-type sets.
constexpr bool IsValidArcType(TArcType type) {  // a type detection recognised
  return type != atNA && type != atUnsupported && type != atFileOpenErr && type != atUnknown;
}
constexpr bool IsZipArcType(TArcType type) {
  return type == atJar || type == atJarExe || type == atZip || type == atZipExe ||
         type == atZipDS || type == atZipMV;
}
// A ZIP set: pieces of a split archive, or the disks of a spanned one.
constexpr bool IsZipSetArcType(TArcType type) { return type == atZipDS || type == atZipMV; }
constexpr bool IsLhaArcType(TArcType type) {
  return type == atLha || type == atLhaExe || type == atLzh || type == atLzhExe;
}
constexpr bool IsBhArcType(TArcType type) { return type == atBh || type == atBhExe; }
constexpr bool IsArjArcType(TArcType type) { return type == atArj || type == atArjExe; }

enum TOverwriteMode : uint8_t { omOverwrite, omSkip };
enum TDateAttribute : uint8_t { daFileDate, daSysDate, daMaxFileDate };
enum TDeleteOptions : uint8_t { doFinal, doAllowUndo };
enum TStreamType : uint8_t { stMemory, stFile };
enum TStoredDirNames : uint8_t {
  sdNone, sdAbsolute, sdAbsoluteNoDrv, sdAbsoluteNoRoot, sdRelative,
  sdRelativeStoreStart, sdExplorer_Auto, sdExplorer_UserDefineDefaultDir
};
// The program's compression level byte: 0 store, 1 fast, 2 normal, 3 extra.
enum TDeflateType : uint8_t { dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX };
enum TEncryptionMethod : uint8_t {
  emAes1_128, emAes1_192, emAes1_256, emAes2_128, emAes2_192, emAes2_256,
  emZip_V2,
  emPkAes1_128, emPkAes1_192, emPkAes1_256, emPkAes2_128, emPkAes2_192, emPkAes2_256,
  emNone, emUnsupported
};
enum TCompressMethod : uint8_t {
  cmStore, cmDeflate, cmFuse, cmFrozen5, cmFrozen6, cmFrozen7, cmMsZip, cmLzx,
  cmQuantum, cmUUEncode, cmXXEncode, cmBase64, cmTar, cmTarGz, cmTarBz, cmBz2, cmPPMDi
};
enum TSwitch : uint8_t { swAdd, swRefresh, swMove, swDelete, swRead };
enum TRelativeDir : uint8_t { byItem, byList };

enum TdozFileAttribute : uint8_t {
  fsZeroAttr, fsReadOnly, fsHidden, fsSysFile, fsVolumeID, fsDirectory,
  fsArchive, fsCompressed, fsEncrypted, fsReparsePoints
};

// A set of TdozFileAttribute, one bit per member.
class TdozFileAttributes {
 public:
  constexpr TdozFileAttributes() = default;
  constexpr TdozFileAttributes(std::initializer_list<TdozFileAttribute> members) {
    for (TdozFileAttribute m : members) Include(m);
  }
  constexpr void Include(TdozFileAttribute m) { bits_ |= Bit(m); }
  constexpr void Exclude(TdozFileAttribute m) { bits_ &= static_cast<uint16_t>(~Bit(m)); }
  constexpr bool Contains(TdozFileAttribute m) const { return (bits_ & Bit(m)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TdozFileAttributes&) const = default;

 private:
  static constexpr uint16_t Bit(TdozFileAttribute m) { return static_cast<uint16_t>(1u << m); }
  uint16_t bits_ = 0;
};
