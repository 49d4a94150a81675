// Compression method names of TZipCommon: the text the file list shows for
// an entry's method code, by archive type.
#include <array>
#include <string_view>

#include "Exe/Archive/Engine/dozBase.h"

namespace {

// Turns an archive type and a numeric method code into the text shown for an entry. MethodName
// switches on FArcType. Types whose codes run on without gaps look the code up in a name list
// through FromList, while scattered codes are compared one by one. FromList answers an unlisted
// code with an empty view, which OrUnsupported or FolderOr then turns into a visible text. The
// folder flag, header magic, file name and AES data come from the object's current entry, so they
// must belong to the entry being named.
constexpr std::string_view kUnsupported = "Unsupported";
constexpr std::string_view kFolder = "<Dir>";

// Names by code, for the types whose codes count up from First.
struct TNameList {
  uint16_t First;
  std::initializer_list<std::string_view> Names;
};

// Tests the lower bound first so that the subtraction can't go negative. With First 48 and six
// names, code 53 gives index 5, "Best", while 47 and 54 give an empty view.
std::string_view FromList(const TNameList& list, uint16_t method) {
  if (method < list.First || static_cast<size_t>(method - list.First) >= list.Names.size()) return {};
  return list.Names.begin()[method - list.First];
}

// Position is meaning in these lists: the "Unsupported" at index 6 keeps "Stored" at code 7, so an
// entry can't be dropped without renaming the codes after it.
const TNameList kAceNames{0, {"Fastest", "Fast", "Normal", "Good", "Best", "Lzw", "Unsupported", "Stored"}};
const TNameList kArcNames{1, {"Stored", "Stored", "Packed", "Squeezed", "Crunched", "Crunched", "Squashed",
                              "Pack10", "Pack11", "Pack12", "Stored"}};
const TNameList kArjNames{0, {"Stored", "Most", "2nd Most", "2nd Fast"}};
const TNameList kBhNames{0, {"Stored", "Fused1", "Deflate", "Fused3"}};
const TNameList kBz2Names{0, {"Stored", "BZ'd"}};
const TNameList kCabNames{0, {"Stored", "MsZIP", "Quantum", "Lzx"}};
const TNameList kHaNames{0, {"Cpy", "Asc", "HSC"}};
const TNameList kZipNames{0, {"Stored", "Shrunk", "Reduce-1", "Reduce-2", "Reduce-3", "Reduce-4",
                              "Imploded", "Tokened"}};
const TNameList kPakNames{2, {"Stored", "RLE", "Squeezed", "FixedLen", "FixedLen", "FixedLen", "Varible",
                              "Varible", "Crushed", "Distill"}};
const TNameList kRarNames{48, {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"}};
const TNameList kZooNames{0, {"Stored", "Fastest", "Greatest"}};

std::string OrUnsupported(std::string_view name) { return std::string(name.empty() ? kUnsupported : name); }

// A listed name wins over the folder flag; "<Dir>" appears only for a folder whose code has no
// name.
std::string FolderOr(bool folder, std::string_view name) {
  if (!name.empty()) return std::string(name);
  return std::string(folder ? kFolder : kUnsupported);
}

std::string OptionName(TArcType type, uint16_t options) {
  std::string name;
  CompressionOptionName(type, options, name);
  return name;
}

}  // namespace

std::string TZipCommon::MethodName(uint16_t method, uint16_t options) {
  switch (FArcType) {
    case atAce:
    case atAceExe: return OrUnsupported(FromList(kAceNames, method));
    case atArc:
    case atArcExe: return FolderOr(CurrentHeaderIsFolder, FromList(kArcNames, method));
    case atArj:
    case atArjExe: return FolderOr(CurrentHeaderIsFolder, FromList(kArjNames, method));
    case atBh:
    case atBhExe:
      // These two codes are named by their options, so they are taken out before the list, which
      // ends at 3.
      if (method == 8 || method == 12) return OptionName(FArcType, options);
      return OrUnsupported(FromList(kBhNames, method));
    case atBz2: return OrUnsupported(FromList(kBz2Names, method));
    case atCab:
    case atCabExe: {
      // Only the low four bits choose the name: 0x1503 gives 3, "Lzx". Kinds 4 to 15 return above
      // the lookup, so it can't come back empty.
      const uint16_t kind = method & 0x0F;
      if (kind >= 4) return "Lzx" + std::to_string(kind);
      return std::string(FromList(kCabNames, kind));
    }
    case atGZip:
      if (method == 0) return "Stored";
      if (method == 8) return "Deflate";
      if (method == 144) return "LzwMAGIC";
      // The magic is consulted only when the method code was none of the three above.
      if (CurrentHeaderMagic == 0x1E1F) return "PackMAGIC";
      if (CurrentHeaderMagic == 0xA01F) return "LzhMAGIC";
      return std::string(kUnsupported);
    case atHA:
      if (method == 14) return std::string(kFolder);
      if (method == 15) return "Special";
      return OrUnsupported(FromList(kHaNames, method));
    case atJar:
    case atJarExe:
    case atZip:
    case atZipExe:
    case atZipDS:
    case atZipMV:
      switch (method) {
        case 8:
        case 9: return OptionName(FArcType, options);
        case 10: return "DCL-implode";
        case 12: return "BZip2";
        case 98: return "PPMDi1";
        case 99: {
          // AES: the name of the method under the encryption.
          const uint16_t actual = AesExtra.ActualMethod();
          // Recurses with the inner code, so 12 under AES shows "BZip2". An inner 99 is refused,
          // since it would lead back here without end.
          return actual == 99 ? std::string(kUnsupported) : MethodName(actual, options);
        }
        default: return FolderOr(CurrentHeaderIsFolder, FromList(kZipNames, method));
      }
    case atLha:
    case atLhaExe:
    case atLzh:
    case atLzhExe:
      // The code is a character, not a number: '5' gives "Frozen-5", but the value 5 is
      // unsupported.
      if (method == '0') return "Stored";
      if (method >= '1' && method <= '7') return "Frozen-" + std::string(1, static_cast<char>(method));
      if (method == 'd') return std::string(kFolder);
      return std::string(kUnsupported);
    case atPak:
    case atPakExe: return OrUnsupported(FromList(kPakNames, method));
    case atRar:
    case atRarExe:
      // Here the folder flag comes before the code, unlike in FolderOr.
      if (CurrentHeaderIsFolder) return std::string(kFolder);
      return OrUnsupported(FromList(kRarNames, method));
    case atTar:
      if (method == 0) return "Tarred";
      // A folder is known by its trailing delimiter; the empty test must come first because back()
      // needs a character.
      return std::string(!CurrentFileName.empty() && IsDirDelim(CurrentFileName.back()) ? kFolder : kUnsupported);
    case atZoo: return OrUnsupported(FromList(kZooNames, method));
    default: return std::string(kUnsupported);
  }
}
