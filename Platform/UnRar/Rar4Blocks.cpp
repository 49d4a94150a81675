// RAR 1.5-4 blocks. Each starts with its CRC (the low half of the CRC-32 of
// the rest of the header), type, flags and size; flag 0x8000 adds the size of
// data after the header. With the main header's flag 0x80 every later header
// is enciphered: an 8-byte salt, then the header in AES-128-CBC blocks.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"
#include "Platform/UnRar/RarBlocks.h"
#include "Platform/UnRar/RarCrypto.h"
#include "Platform/UnRar/RarVolumes.h"
#include "Platform/UnRar/UnRarApi.h"

namespace UnRar {
namespace {

constexpr size_t kSignatureSize = 7;
constexpr size_t kBaseSize = 7;
constexpr size_t kFileBaseSize = 32;
constexpr size_t kSaltSize = 8;

enum : unsigned {
  kMainHeader = 0x73,
  kOldCommentHeader = 0x75,
  kFileHeader = 0x74,
  kServiceHeader = 0x7A,
  kEndHeader = 0x7B,
};

enum : unsigned {
  kMainVolume = 0x0001,
  kMainOldComment = 0x0002,
  kMainSolid = 0x0008,
  kMainNewNaming = 0x0010,
  kMainEncryptedHeaders = 0x0080,
  kMainFirstVolume = 0x0100,
};

enum : unsigned {
  kFileSplitBefore = 0x0001,
  kFileSplitAfter = 0x0002,
  kFileEncrypted = 0x0004,
  kFileSolid = 0x0010,
  kFileDictionaryMask = 0x00E0,
  kFileDirectory = 0x00E0,
  kFileLarge = 0x0100,
  kFileUnicodeName = 0x0200,
  kFileSalt = 0x0400,
  kFileExtendedTime = 0x1000,
  kLongBlock = 0x8000,
};

enum : unsigned { kEndNextVolume = 0x0001 };

enum : unsigned { kHostDos = 0, kHostOs2 = 1, kHostWindows = 2, kHostUnix = 3, kHostMac = 4, kHostBeos = 5 };

uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

uint16_t HeaderCrc(const uint8_t* header, size_t size) {
  return static_cast<uint16_t>(crc32(0, header + 2, static_cast<uInt>(size - 2)) & 0xFFFF);
}

uint64_t RoundUp16(uint64_t size) { return (size + 15) & ~uint64_t{15}; }

// Names stored with flag 0x200: the 8-bit name, a zero, then the Unicode
// name coded against it: a high byte shared by the characters, and two bits
// a character saying how it is stored (a low byte; a low byte with the high
// byte; both bytes; or a run taken from the 8-bit name, optionally shifted).
std::u16string DecodeUnicodeName(const uint8_t* narrow, size_t narrowSize, const uint8_t* coded, size_t codedSize) {
  std::u16string name;
  if (codedSize == 0) return name;
  size_t pos = 0;
  const char16_t high = static_cast<char16_t>(coded[pos++] << 8);
  unsigned flags = 0;
  int flagBits = 0;
  while (pos < codedSize) {
    if (flagBits == 0) {
      flags = coded[pos++];
      flagBits = 8;
      if (pos >= codedSize) break;
    }
    switch (flags >> 6) {
      case 0:
        name += static_cast<char16_t>(coded[pos++]);
        break;
      case 1:
        name += static_cast<char16_t>(coded[pos++] | high);
        break;
      case 2:
        if (pos + 1 >= codedSize) return name;
        name += static_cast<char16_t>(coded[pos] | (coded[pos + 1] << 8));
        pos += 2;
        break;
      default: {
        size_t length = coded[pos++];
        if (length & 0x80) {
          if (pos >= codedSize) return name;
          const uint8_t correction = coded[pos++];
          for (length = (length & 0x7F) + 2; length > 0 && name.size() < narrowSize; --length)
            name += static_cast<char16_t>(static_cast<uint8_t>(narrow[name.size()] + correction) | high);
        } else {
          for (length += 2; length > 0 && name.size() < narrowSize; --length)
            name += static_cast<char16_t>(narrow[name.size()]);
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  return name;
}

bool UnixLikeHost(unsigned host) { return host == kHostUnix || host == kHostBeos; }

std::string EntryName(const uint8_t* stored, size_t size, unsigned flags, unsigned host, const std::string& charset) {
  const std::string_view raw(reinterpret_cast<const char*>(stored), size);
  std::string name;
  const size_t zero = raw.find('\0');
  if ((flags & kFileUnicodeName) && zero == std::string_view::npos) {
    name = Platform::DecodeStoredText(raw, {true, true}, charset.c_str());  // UTF-8 as it stands
  } else if (flags & kFileUnicodeName) {
    std::u16string wide = DecodeUnicodeName(stored, zero, stored + zero + 1, size - zero - 1);
    const size_t end = wide.find(u'\0');
    if (end != std::u16string::npos) wide.resize(end);
    name = Platform::Utf16ToUtf8(wide);
  } else {
    name = Platform::DecodeStoredText(raw.substr(0, zero), {false, UnixLikeHost(host)}, charset.c_str());
  }
  std::replace(name.begin(), name.end(), '/', '\\');
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

class Rar4Blocks : public BlockFormat {
 public:
  Rar4Blocks(VolumeSet& volumes, KeyRing& keys, std::string charset)
      : volumes_(volumes), keys_(keys), charset_(std::move(charset)) {}

  size_t SignatureSize() const override { return kSignatureSize; }

 private:
  int Parse(const Position& at, const HeaderBytes& header, Block& block) override {
    const uint8_t* h = header.bytes.data();
    const size_t size = header.bytes.size();
    const unsigned type = h[2];
    const unsigned flags = Le16(h + 3);
    uint64_t dataSize = (flags & kLongBlock) && size >= kBaseSize + 4 ? FieldReader(h + 7, 4).U32() : 0;
    switch (type) {
      case kMainHeader:
        if (!CrcMatches(header, flags)) return RAR_BAD_DATA;
        ReadMain(flags, block);
        if (flags & kMainOldComment) ReadOldComment(at, header, block.entry);
        dataSize = 0;
        break;
      case kFileHeader:
      case kServiceHeader:
        if (!CrcMatches(header, flags) || !ReadFile(at, header, block)) return RAR_BAD_DATA;
        block.kind = type == kFileHeader ? Block::Kind::File : Block::Kind::Service;
        dataSize = block.entry.parts.front().size;
        break;
      case kEndHeader:
        if (!CrcMatches(header, flags)) return RAR_BAD_DATA;
        block.kind = Block::Kind::End;
        block.moreVolumes = (flags & kEndNextVolume) != 0;
        dataSize = 0;
        break;
      default:
        block.kind = Block::Kind::Other;
        break;
    }
    block.next = {at.volume, header.dataStart + dataSize};
    return RAR_SUCCESS;
  }

  // Reads the plain header at `at`.
  int ReadPlain(const Position& at, HeaderBytes& header) override {
    if (const int start = BlockStart(volumes_, at); start != RAR_SUCCESS) return start;
    uint8_t base[kBaseSize];
    if (volumes_.ReadAt(at.volume, at.offset, base, sizeof base) != static_cast<int64_t>(sizeof base))
      return RAR_BAD_DATA;
    const size_t size = Le16(base + 5);
    if (size < kBaseSize) return RAR_BAD_DATA;
    header.bytes.resize(size);
    if (volumes_.ReadAt(at.volume, at.offset, header.bytes.data(), size) != static_cast<int64_t>(size))
      return RAR_BAD_DATA;
    header.dataStart = at.offset + size;
    return RAR_SUCCESS;
  }

  // Reads the enciphered header at `at`: its salt, then its blocks. A header
  // that does not decipher to a sound one means a wrong password until one
  // password has worked.
  int ReadEncrypted(const Position& at, HeaderBytes& header) override {
    Salt8 salt{};
    uint8_t first[16];
    if (const int lead = ReadEncryptedLead(volumes_, at, salt.data(), salt.size(), first); lead != RAR_SUCCESS)
      return lead;
    return DecipherWithPassword(keys_, [&] {
      if (Decipher(at, keys_.Rar3(&salt), first, header) == RAR_SUCCESS) {
        verified_ = true;
        return HeaderTry::Sound;
      }
      return verified_ ? HeaderTry::Damaged : HeaderTry::WrongPassword;
    });
  }

  int Decipher(const Position& at, const Rar3Key& key, const uint8_t* first, HeaderBytes& header) {
    uint8_t head[16];
    std::memcpy(head, first, sizeof head);
    if (!CbcDecryptor(key.key.data(), key.key.size(), key.iv).Decrypt(head, sizeof head)) return RAR_BAD_DATA;
    const size_t size = Le16(head + 5);
    if (size < kBaseSize) return RAR_BAD_DATA;
    const uint64_t stored = RoundUp16(size);
    header.bytes.resize(stored);
    if (volumes_.ReadAt(at.volume, at.offset + kSaltSize, header.bytes.data(), stored) !=
            static_cast<int64_t>(stored) ||
        !CbcDecryptor(key.key.data(), key.key.size(), key.iv).Decrypt(header.bytes.data(), stored))
      return RAR_BAD_DATA;
    header.bytes.resize(size);
    if (HeaderCrc(header.bytes.data(), size) != Le16(header.bytes.data())) return RAR_BAD_DATA;
    header.dataStart = at.offset + kSaltSize + stored;
    return RAR_SUCCESS;
  }

  static bool CrcMatches(const HeaderBytes& header, unsigned flags) {
    const uint8_t* h = header.bytes.data();
    // A comment of the oldest archives sits inside the main header with its
    // own checksum.
    if (h[2] == kMainHeader && (flags & kMainOldComment)) return true;
    return HeaderCrc(h, header.bytes.size()) == Le16(h);
  }

  void ReadMain(unsigned flags, Block& block) {
    block.kind = Block::Kind::Main;
    if (flags & kMainVolume) block.archiveFlags |= RAR_ARCHIVE_VOLUME;
    if (flags & kMainSolid) block.archiveFlags |= RAR_ARCHIVE_SOLID;
    if (flags & kMainEncryptedHeaders) block.archiveFlags |= RAR_ARCHIVE_ENCRYPTED_HEADERS;
    if (flags & kMainFirstVolume) block.archiveFlags |= RAR_ARCHIVE_FIRST_VOLUME;
    block.newNaming = (flags & kMainNewNaming) != 0;
    archiveSolid_ = (flags & kMainSolid) != 0;
    // Only the headers after this one are enciphered.
    encrypted_ = (flags & kMainEncryptedHeaders) != 0;
  }

  // The comment of archives before RAR 2.9, inside the main header after its
  // 13 bytes: a block of its own (CRC, type 0x75, flags, size), the comment's
  // size (2), the version (1) and method (1) that packed it and the low half
  // of its CRC-32 (2), then the packed comment. It becomes a service entry.
  static void ReadOldComment(const Position& at, const HeaderBytes& header, Entry& comment) {
    constexpr size_t kMainSize = 13;
    constexpr size_t kCommentHeadSize = 13;
    const std::vector<uint8_t>& h = header.bytes;
    if (h.size() < kMainSize + kCommentHeadSize || h[kMainSize + 2] != kOldCommentHeader) return;
    FieldReader fields(h.data() + kMainSize + 5, kCommentHeadSize - 5);
    const size_t size = fields.U16();
    comment.unpackedSize = fields.U16();
    comment.version = fields.U8();
    const unsigned method = fields.U8();
    comment.crc = fields.U16();
    if (size < kCommentHeadSize || kMainSize + size > h.size() || method < 0x30 || method > 0x35) return;
    comment.name = "CMT";
    comment.method = method - 0x30;
    comment.hasCrc = comment.crcLow16 = true;
    comment.parts = {DataPart{at.volume, at.offset + kMainSize + kCommentHeadSize, size - kCommentHeadSize}};
  }

  // File header: packed size (4), unpacked size (4), host (1), CRC (4), DOS
  // time (4), version (1), method (1), name size (2), attributes (4); with
  // flag 0x100 the high halves of both sizes (4 + 4); the name; with 0x400
  // the salt (8); with 0x1000 the extended times.
  bool ReadFile(const Position& at, const HeaderBytes& header, Block& block) {
    const std::vector<uint8_t>& h = header.bytes;
    if (h.size() < kFileBaseSize) return false;
    const unsigned flags = Le16(&h[3]);
    FieldReader fields(h.data() + kBaseSize, h.size() - kBaseSize);
    uint64_t packedSize = fields.U32();
    uint64_t unpackedSize = fields.U32();
    const unsigned host = fields.U8();
    const uint32_t crc = fields.U32();
    const uint32_t dosTime = fields.U32();
    const unsigned version = fields.U8();
    const unsigned method = fields.U8();
    const size_t nameSize = fields.U16();
    const uint32_t attributes = fields.U32();
    bool sizeKnown = true;
    if (flags & kFileLarge) {
      const uint64_t highPacked = fields.U32();
      const uint64_t highUnpacked = fields.U32();
      sizeKnown = !(unpackedSize == 0xFFFFFFFFu && highUnpacked == 0xFFFFFFFFu);
      packedSize |= highPacked << 32;
      unpackedSize |= highUnpacked << 32;
    }
    const uint8_t* storedName = fields.Bytes(nameSize);
    Entry& entry = block.entry;
    if ((flags & kFileSalt) && fields.Left() >= kSaltSize) {
      std::memcpy(entry.cipher.salt8.data(), fields.Bytes(kSaltSize), kSaltSize);
      entry.cipher.hasSalt = true;
    }
    if (!fields.Ok() || nameSize == 0) return false;
    entry.name = EntryName(storedName, nameSize, flags, host, charset_);
    entry.unpackedSize = unpackedSize;
    entry.sizeKnown = sizeKnown;
    entry.parts = {DataPart{at.volume, header.dataStart, packedSize}};
    entry.place = {at.volume, at.offset};
    entry.splitBefore = (flags & kFileSplitBefore) != 0;
    block.splitAfter = (flags & kFileSplitAfter) != 0;
    entry.version = version;
    entry.method = method >= 0x30 && method <= 0x35 ? method - 0x30 : 0xFF;
    entry.window = uint64_t{0x10000} << ((flags & kFileDictionaryMask) >> 5);
    entry.hasCrc = true;
    entry.crc = crc;
    entry.dosTime = dosTime;
    entry.modified = Platform::LocalTimeOfDos(dosTime) + (ModifiedPlusOneSecond(fields, flags) ? 1 : 0);
    ReadKind(flags, host, attributes, entry);
    ReadCipher(flags, version, entry.cipher);
    // Before RAR 2.0 every file after the first of a solid archive goes on
    // from the one before; later versions flag each file.
    entry.solid = version < 20 ? archiveSolid_ && seenFile_ : (flags & kFileSolid) != 0;
    if (h[2] == kFileHeader) seenFile_ = true;
    return true;
  }

  // The extended times after the name (and salt): 4 bits per time (modified,
  // created, accessed, archived), then each time's fields. Only whether the
  // modification time is one second past its DOS value is of use here.
  static bool ModifiedPlusOneSecond(FieldReader& fields, unsigned flags) {
    if (!(flags & kFileExtendedTime) || fields.Left() < 2) return false;
    const unsigned modified = fields.U16() >> 12;
    return (modified & 0x8) && (modified & 0x4);
  }

  static void ReadKind(unsigned flags, unsigned host, uint32_t attributes, Entry& entry) {
    if (UnixLikeHost(host)) {
      entry.directory = (flags & kFileDictionaryMask) == kFileDirectory || S_ISDIR(attributes);
      if (S_ISLNK(attributes)) entry.link = LinkKind::Symbolic;
      entry.attributes = DosAttributesOfMode(attributes, entry.directory);
    } else {
      entry.directory = (flags & kFileDictionaryMask) == kFileDirectory ||
                        ((host == kHostDos || host == kHostOs2 || host == kHostWindows) && (attributes & 0x10));
      entry.attributes = (attributes & 0xFFFF & ~0x10u) | (entry.directory ? 0x10u : 0u);
      if (entry.attributes == 0) entry.attributes = 0x20;
    }
  }

  static void ReadCipher(unsigned flags, unsigned version, CipherInfo& cipher) {
    if (!(flags & kFileEncrypted)) return;
    if (version >= 29)
      cipher.kind = CipherKind::Aes128;
    else if (version >= 20)
      cipher.kind = CipherKind::Rar20;
    else
      cipher.kind = CipherKind::Rar15;
  }

  VolumeSet& volumes_;
  KeyRing& keys_;
  std::string charset_;
  bool verified_ = false;
  bool archiveSolid_ = false;
  bool seenFile_ = false;
};

}  // namespace

std::unique_ptr<BlockFormat> MakeRar4Blocks(VolumeSet& volumes, KeyRing& keys, const std::string& charset) {
  return std::make_unique<Rar4Blocks>(volumes, keys, charset);
}

}  // namespace UnRar
