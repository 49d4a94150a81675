// ZIP record signatures, the encrypted-header variant of the records and the
// code pages of stored names.
#include <algorithm>

#include "Exe/Archive/Engine/dozBase.h"

// The signature is compared only with those of the expected kind, so a valid central signature met
// while skLocal is expected still answers skOther. `encrypted` is cleared first and becomes true
// only together with a match.
uint8_t GetZipSignatureKind(uint32_t signature, uint8_t expected, bool& encrypted) {
  encrypted = false;
  switch (expected) {
    case skLocal:
      if (signature == kLocalSignature) return skLocal;
      if (signature == kLocalSignatureEncrypted) {
        encrypted = true;
        return skLocal;
      }
      break;
    case skCentral:
      if (signature == kCentralSignature) return skCentral;
      if (signature == kCentralSignatureEncrypted) {
        encrypted = true;
        return skCentral;
      }
      break;
    case skEnd:
      // The plain and the 64-bit end record share one kind; ZipHeaderFixedSize has to look at the
      // signature again to tell them apart.
      if (signature == kEndSignature || signature == kEnd64Signature) return skEnd;
      if (signature == kEndSignatureEncrypted || signature == kEnd64SignatureEncrypted) {
        encrypted = true;
        return skEnd;
      }
      break;
    default:
      break;
  }
  return skOther;
}

uint32_t ZipSignatureFor(uint8_t kind, bool encrypted) {
  switch (kind) {
    case skLocal: return encrypted ? kLocalSignatureEncrypted : kLocalSignature;
    case skCentral: return encrypted ? kCentralSignatureEncrypted : kCentralSignature;
    case skEnd: return kEndSignature;
    case skDataDescriptor: return kDataDescriptorSignature;
    default: return 0;
  }
}

bool IsEncryptedHeaderSignature(uint32_t signature) {
  return signature == kLocalSignatureEncrypted || signature == kCentralSignatureEncrypted ||
         signature == kEndSignatureEncrypted || signature == kEnd64SignatureEncrypted;
}

bool IsLocalOrCentralSignature(uint32_t signature) {
  return signature == kLocalSignature || signature == kLocalSignatureEncrypted ||
         signature == kCentralSignature || signature == kCentralSignatureEncrypted;
}

// True for an end record in plain or encrypted form, and also for three further literal signatures
// that GetZipSignatureKind does not report as skEnd.
bool EndsZipDirectory(uint32_t signature) {
  bool encrypted = false;
  return GetZipSignatureKind(signature, skEnd, encrypted) == skEnd || signature == 0x06064B50u ||
         signature == 0x07064B50u || signature == 0x05054B50u;
}

// The sizes leave out the 4-byte signature: a local header is 4 + 26 = 30 bytes before its name, a
// central one 4 + 42 = 46. For skEnd the record itself is read, so at least four bytes must be
// there.
uint32_t ZipHeaderFixedSize(const uint8_t* record, uint8_t kind) {
  switch (kind) {
    case skLocal: return 26;
    case skCentral: return 42;
    case skEnd: {
      const uint32_t signature = ReadLe32(record);
      return (signature == kEnd64Signature || signature == kEnd64SignatureEncrypted) ? 42 : 18;
    }
    default: return 0;
  }
}

namespace {
// The bytes after the signature that header encryption covers, or 0 when the
// record of `length` bytes is too short to hold them.
uint32_t CoveredSize(const uint8_t* record, size_t length, uint8_t kind) {
  // This test has to precede ZipHeaderFixedSize, which reads the first four bytes of an end
  // record.
  if (record == nullptr || length < 4) return 0;
  const uint32_t size = ZipHeaderFixedSize(record, kind);
  // A local record of 30 bytes gives 26, one of 29 bytes gives 0.
  return size != 0 && length >= 4u + size ? size : 0;
}
}  // namespace

// Works in place and leaves the signature as it is. The header keys are reset first, so each
// record deciphers independently of the one before. A record that is too short returns false with
// its bytes and the keys untouched.
bool DecryptZipHeader(uint8_t* record, size_t length, uint8_t kind) {
  const uint32_t size = CoveredSize(record, length, kind);
  if (size == 0) return false;
  ResetKeys(TKeySetKind::Header);
  DecipherBuffer(TKeySetKind::Header, record + 4, size);
  return true;
}

// The counterpart of DecryptZipHeader: same covered range and same key reset, so the two undo each
// other.
bool EncryptZipHeader(uint8_t* record, size_t length, uint8_t kind) {
  const uint32_t size = CoveredSize(record, length, kind);
  if (size == 0) return false;
  ResetKeys(TKeySetKind::Header);
  EncipherBuffer(TKeySetKind::Header, record + 4, size);
  return true;
}

// The keys are not reset here: the block continues the key stream where the last header operation
// left it, so blocks must be passed in the order in which they were enciphered.
void DecryptHeaderBlock(uint8_t* bytes, size_t length) {
  DecipherBuffer(TKeySetKind::Header, bytes, length);
}

void EncryptHeaderBlock(uint8_t* bytes, size_t length) {
  EncipherBuffer(TKeySetKind::Header, bytes, length);
}

// Keeps a copy of the current data keys, so that an entry can be enciphered a second time from the
// same starting point.
void SaveDataKeys() {
  TEngineKeySets& keys = EngineContext().Keys;
  keys.SavedDataKeys = keys.DataKeys;
}

int32_t EncryptionSetup(TStream32& /*tempArchive*/, TEncryptionMethod /*method*/) { return 0; }

// ---------------------------------------------------------------------------
// Stored names

std::string OemToAnsiName(TArcType arcType, const uint8_t* centralHeader, std::string_view rawName,
                          bool namesAreAnsi, uint16_t localFlags, std::string_view unicodePath, uint8_t localHost) {
  std::string name;
  AppendAnsiName(name, arcType, centralHeader, rawName, namesAreAnsi, localFlags, unicodePath, localHost);
  return name;
}

// Appends the decoded name to `out` and returns the number of bytes added; what `out` held before
// stays unchanged.
size_t AppendAnsiName(std::string& out, TArcType arcType, const uint8_t* centralHeader, std::string_view rawName,
                      bool namesAreAnsi, uint16_t localFlags, std::string_view unicodePath, uint8_t localHost) {
  const size_t start = out.size();
  const std::string_view text = unicodePath.empty() ? rawName : unicodePath;
  if (!Platform::HasNonAscii(text)) {
    // Every rule reads plain ASCII as it stands (names of many thousand
    // entries pass here).
    out += text;
  } else {
    const TEngineContext& context = EngineContext();
    // With a central header its own flags count and localFlags is ignored.
    const uint16_t flags = centralHeader != nullptr ? ReadLe16(centralHeader + 8) : localFlags;
    // A central header names the host; a local header's extra field may show it.
    const uint8_t host = centralHeader != nullptr ? (IsZipArcType(arcType) ? centralHeader[5] : 0) : localHost;
    const bool fromOtherHost = host != 0;
    // A declared encoding goes first: a Unicode path or the UTF-8 flag overrides whatever the host
    // or namesAreAnsi would suggest.
    if (!unicodePath.empty() || (flags & kZipFlagUtf8) != 0) {
      out += Platform::DecodeStoredText(text, {.markedUtf8 = true});
    } else if (namesAreAnsi || fromOtherHost) {
      // Only a Unix host writes local UTF-8 names without saying so; bytes
      // from a Windows host that happen to be valid UTF-8 are still ANSI.
      out += Platform::DecodeStoredText(rawName, {.preferValidUtf8 = host == kZipUnixHost},
                                        context.AnsiCodePage.c_str());
    } else {
      // Host 0 without any other hint means the name is in the OEM code page.
      out += Platform::DecodeStoredText(rawName, {}, context.OemCodePage.c_str());
    }
  }
  // Only the appended part is changed. Slashes are turned before the leading current-folder part
  // is measured and cut.
  ReplaceChar(out.data() + start, out.data() + out.size(), '/', '\\');
  out.erase(start, LeadingCurrentFolderLength(std::string_view(out).substr(start)));
  return out.size() - start;
}

Platform::EncodedStoredText AnsiToOemName(std::string_view name) {
  return Platform::EncodeStoredText(name, EngineContext().OemCodePage.c_str());
}

// For names that come without flags or host: valid UTF-8 is taken as such, anything else is read
// in the OEM code page.
std::string StoredNameToAnsi(std::string_view raw) {
  std::string name = Platform::DecodeStoredText(raw, {.preferValidUtf8 = true},
                                                EngineContext().OemCodePage.c_str());
  std::replace(name.begin(), name.end(), '/', '\\');
  name.erase(0, LeadingCurrentFolderLength(name));
  return name;
}

// A name the OEM code page cannot hold is stored as UTF-8.
bool IsOemRepresentable(std::string_view name) { return !AnsiToOemName(name).utf8; }

// Both results have 20 in the low byte; 0x0B14 adds 0x0B in the high byte for a name that needs
// UTF-8. Mode 2 gives 20 without testing the name.
uint16_t HostOsFor(std::string_view name, int mode) {
  return (mode == 2 || IsOemRepresentable(name)) ? 20 : 0x0B14;
}
