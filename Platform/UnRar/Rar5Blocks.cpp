// RAR 5 headers: CRC-32 (4 bytes) of the rest, the header's size, then its
// type, flags, the sizes of its extra area and of the data after it, its own
// fields and the extra records. After an archive encryption header every
// header is enciphered: a 16-byte vector, then the header in AES-256-CBC
// blocks, with the key of the password and that header's salt.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"
#include "Platform/UnRar/RarBlocks.h"
#include "Platform/UnRar/RarCrypto.h"
#include "Platform/UnRar/RarVolumes.h"
#include "Platform/UnRar/UnRarApi.h"

namespace UnRar {
namespace {

constexpr size_t kSignatureSize = 8;
// Bounds the buffers that ReadPlain and Decipher allocate from a size field whose CRC has not been
// checked yet.
constexpr uint64_t kMaxHeaderSize = 2u << 20;
// Keeps the sum of data start and data size in Parse from wrapping round 64 bits.
constexpr uint64_t kMaxDataSize = uint64_t{1} << 62;
constexpr size_t kMaxNameSize = 0x10000;
constexpr uint64_t kBaseWindow = 0x20000;

enum : uint64_t { kMainHeader = 1, kFileHeader = 2, kServiceHeader = 3, kCryptHeader = 4, kEndHeader = 5 };
enum : uint64_t { kHasExtra = 0x01, kHasData = 0x02, kSplitBefore = 0x08, kSplitAfter = 0x10 };
enum : uint64_t { kArchiveVolume = 0x01, kArchiveVolumeNumber = 0x02, kArchiveSolid = 0x04 };
enum : uint64_t { kFileDirectory = 0x01, kFileUnixTime = 0x02, kFileCrc = 0x04, kFileUnknownSize = 0x08 };
enum : uint64_t { kEndMoreVolumes = 0x01 };
enum : uint64_t { kCryptCheck = 0x01, kCryptKeyedChecksums = 0x02 };
enum : uint64_t { kExtraCrypt = 1, kExtraHash = 2, kExtraTime = 3, kExtraVersion = 4, kExtraRedirection = 5 };
enum : uint64_t { kTimeUnix = 0x01, kTimeModified = 0x02, kTimeCreated = 0x04, kTimeAccessed = 0x08 };
enum : uint64_t { kHostWindows = 0, kHostUnix = 1 };
enum : uint64_t { kLinkUnix = 1, kLinkWindows = 2, kLinkJunction = 3, kLinkHard = 4, kLinkCopy = 5 };

// Seconds from 1601, where Windows file times start, to 1970.
constexpr int64_t kFileTimeToUnix = 11644473600;

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

uint64_t RoundUp16(uint64_t size) { return (size + 15) & ~uint64_t{15}; }

// Link targets pass through here as well as entry names, so both end up in the same form:
// "docs/a/" becomes "docs\a". A name made of separators alone comes out empty.
std::string ArchiveName(const uint8_t* stored, size_t size) {
  std::string name =
      Platform::DecodeStoredText(std::string_view(reinterpret_cast<const char*>(stored), size), {true, true});
  std::replace(name.begin(), name.end(), '/', '\\');
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

// The encryption fields shared by the archive encryption header and the
// file encryption record: version, flags, iteration count, salt, and for
// the file its vector, then the check value with its guard.
bool ReadCipher(FieldReader& fields, bool withVector, CipherInfo& cipher) {
  const uint64_t version = fields.Number();
  const uint64_t flags = fields.Number();
  cipher.kdfCount = fields.U8();
  const uint8_t* salt = fields.Bytes(cipher.salt16.size());
  const uint8_t* vector = withVector ? fields.Bytes(cipher.iv.size()) : nullptr;
  // One check covers all the reads above, so the pointers are used only after it.
  if (!fields.Ok()) return false;
  std::memcpy(cipher.salt16.data(), salt, cipher.salt16.size());
  if (vector != nullptr) std::memcpy(cipher.iv.data(), vector, cipher.iv.size());
  // An unknown version or too high an iteration count is not a read failure: the result is still
  // true, and the caller has to look at the kind.
  cipher.kind = version == 0 && cipher.kdfCount <= kMaxRar5KdfCount ? CipherKind::Aes256 : CipherKind::Unsupported;
  cipher.keyedChecksums = (flags & kCryptKeyedChecksums) != 0;
  if (flags & kCryptCheck) {
    const uint8_t* check = fields.Bytes(cipher.check.size());
    const uint8_t* guard = fields.Bytes(4);
    // A check value whose guard does not match is damaged: it is not used.
    if (check != nullptr && guard != nullptr &&
        std::memcmp(Sha256Prefix(check, cipher.check.size()).data(), guard, 4) == 0) {
      std::memcpy(cipher.check.data(), check, cipher.check.size());
      cipher.hasCheck = true;
    }
  }
  return true;
}

// A Windows file time counts 100 ns steps. Dividing first makes the value small enough for a
// signed type, so times before 1970 come out negative; 116444736000000000 gives 11644473600
// seconds and so 0. Fractions of a second are dropped.
std::time_t UnixTimeOf(FieldReader& fields, bool unix) {
  if (unix) return static_cast<std::time_t>(fields.U32());
  const uint64_t fileTime = fields.U64();
  return static_cast<std::time_t>(static_cast<int64_t>(fileTime / 10000000) - kFileTimeToUnix);
}

// Runs after ReadFile has filled the entry, since it replaces the modification time and appends to
// the name. Unknown record types leave the entry as it is.
void ReadExtraRecord(uint64_t type, FieldReader& record, Entry& entry) {
  switch (type) {
    case kExtraCrypt:
      // A truncated encryption record must still mark the entry as enciphered, or its data would
      // pass for plain.
      if (!ReadCipher(record, true, entry.cipher)) entry.cipher.kind = CipherKind::Unsupported;
      break;
    case kExtraHash:
      // Only hash type 0 (BLAKE2sp) is read; with another type the entry has no digest from this
      // record.
      if (record.Number() == 0) {
        if (const uint8_t* digest = record.Bytes(entry.blake.size())) {
          std::memcpy(entry.blake.data(), digest, entry.blake.size());
          entry.hasBlake = true;
        }
      }
      break;
    case kExtraTime: {
      const uint64_t flags = record.Number();
      // The modification time is the first one stored, so the times after it need no skipping. A
      // truncated one leaves the time from the file header in place.
      if (flags & kTimeModified) {
        const std::time_t modified = UnixTimeOf(record, (flags & kTimeUnix) != 0);
        if (record.Ok()) entry.modified = modified;
      }
      break;
    }
    case kExtraVersion: {
      // An older version of a file kept beside it: "name;n".
      record.Number();  // flags
      const uint64_t version = record.Number();
      if (record.Ok() && version != 0) entry.name += ";" + std::to_string(version);
      break;
    }
    case kExtraRedirection: {
      const uint64_t kind = record.Number();
      record.Number();  // flags: the target is a folder
      const uint64_t length = record.Number();
      const uint8_t* target = length <= kMaxNameSize ? record.Bytes(static_cast<size_t>(length)) : nullptr;
      // Hard links and file copies both repeat another entry's content, so they need its name. The
      // symbolic kinds are only marked as such and their target is not kept.
      if (kind == kLinkHard || kind == kLinkCopy) {
        entry.link = LinkKind::Copy;
        if (target != nullptr) entry.linkTarget = ArchiveName(target, static_cast<size_t>(length));
      } else if (kind == kLinkUnix || kind == kLinkWindows || kind == kLinkJunction) {
        entry.link = LinkKind::Symbolic;
      }
      break;
    }
    default:
      break;
  }
}

// Walks records of the form size, type, fields. Each record gets a reader of its own length, so a
// damaged one cannot read into the next, and fields left unread are skipped. A zero or overlong
// size ends the walk, and what was read before it stays in the entry.
void ReadExtraArea(const uint8_t* area, size_t size, Entry& entry) {
  FieldReader records(area, size);
  while (records.Left() > 0) {
    const uint64_t recordSize = records.Number();
    if (!records.Ok() || recordSize == 0 || recordSize > records.Left()) return;
    FieldReader record(records.Bytes(static_cast<size_t>(recordSize)), static_cast<size_t>(recordSize));
    const uint64_t type = record.Number();
    ReadExtraRecord(type, record, entry);
  }
}

// Compression information: the format version (bits 0-5), the solid flag
// (6), the method (7-9) and the dictionary size (10-14: 128 KiB shifted; the
// newer version adds a fraction of it in bits 15-19).
void ReadCompression(uint64_t info, Entry& entry) {
  const uint64_t version = info & 0x3F;
  // Versions 0 and 1 become 50 and 70; 0 stands for a version not known here.
  entry.version = version == 0 ? 50 : version == 1 ? 70 : 0;
  entry.solid = (info & 0x40) != 0;
  entry.method = static_cast<unsigned>((info >> 7) & 7);
  // Version 0 has only four bits for the shift, so its largest window is 128 KiB << 15, or 4 GiB.
  const unsigned shift = static_cast<unsigned>((info >> 10) & (version == 0 ? 0x0F : 0x1F));
  const uint64_t base = kBaseWindow << shift;
  // With version 1, shift 3 and fraction 8, the base is 1 MiB and the window 1 MiB + 8 * 32 KiB =
  // 1.25 MiB.
  entry.window = version == 0 ? base : base + base / 32 * ((info >> 15) & 0x1F);
}

// ReadPlain and ReadEncrypted both deliver a header whose CRC matched, starting at its type,
// together with the place where its data starts; Parse then needs no knowledge of how it was
// stored. Parse must have seen the archive encryption header before ReadEncrypted can work,
// because that is where the salt and iteration count come from.
class Rar5Blocks : public BlockFormat {
 public:
  Rar5Blocks(VolumeSet& volumes, KeyRing& keys) : volumes_(volumes), keys_(keys) {}

  size_t SignatureSize() const override { return kSignatureSize; }

 private:
  int Parse(const Position& at, const HeaderBytes& header, Block& block) override {
    FieldReader fields(header.bytes.data(), header.bytes.size());
    const uint64_t type = fields.Number();
    const uint64_t flags = fields.Number();
    const uint64_t extraSize = (flags & kHasExtra) ? fields.Number() : 0;
    const uint64_t dataSize = (flags & kHasData) ? fields.Number() : 0;
    // The extra area is located from the end of the header, so its size must be known to fit
    // before the pointer below is formed.
    if (!fields.Ok() || extraSize > fields.Left() || dataSize > kMaxDataSize) return RAR_BAD_DATA;
    const uint8_t* extra = header.bytes.data() + header.bytes.size() - extraSize;
    // The body stops where the extra area begins. In a 60-byte header with 6 bytes read so far and
    // 20 of extra, it covers bytes 6 to 39.
    FieldReader body(header.bytes.data() + fields.Position(), fields.Left() - static_cast<size_t>(extraSize));
    bool ok = true;
    switch (type) {
      case kMainHeader:
        ReadMain(body, block);
        break;
      case kFileHeader:
      case kServiceHeader:
        block.kind = type == kFileHeader ? Block::Kind::File : Block::Kind::Service;
        ok = ReadFile(body, block.entry);
        ReadExtraArea(extra, static_cast<size_t>(extraSize), block.entry);
        // Must follow both reads, because a time record in the extra area may have replaced the
        // modification time.
        block.entry.dosTime = Platform::DosDateTime(block.entry.modified);
        block.entry.parts = {DataPart{at.volume, header.dataStart, dataSize}};
        block.entry.place = {at.volume, at.offset};
        block.entry.splitBefore = (flags & kSplitBefore) != 0;
        block.splitAfter = (flags & kSplitAfter) != 0;
        break;
      case kCryptHeader:
        block.kind = Block::Kind::Crypt;
        // Without a supported cipher no later header can be read, so parsing fails here.
        ok = ReadCipher(body, false, headerCipher_) && headerCipher_.kind == CipherKind::Aes256;
        encrypted_ = true;
        // The new salt gives a new key, so the password has to prove itself again.
        verified_ = false;
        break;
      case kEndHeader:
        block.kind = Block::Kind::End;
        block.moreVolumes = (body.Number() & kEndMoreVolumes) != 0;
        break;
      default:
        // Unknown blocks are passed over by their data size, which is why that is read before the
        // type is looked at.
        block.kind = Block::Kind::Other;
        break;
    }
    if (!ok) return RAR_BAD_DATA;
    block.next = {at.volume, header.dataStart + dataSize};
    return RAR_SUCCESS;
  }

  // The CRC, the size and the header: the bytes from the type on.
  int ReadPlain(const Position& at, HeaderBytes& header) override {
    if (const int start = BlockStart(volumes_, at); start != RAR_SUCCESS) return start;
    // The CRC and up to three bytes of size. A shorter read is accepted as long as it holds one
    // size byte, since a small block may end the volume.
    uint8_t lead[7] = {};
    const int64_t got = volumes_.ReadAt(at.volume, at.offset, lead, sizeof lead);
    if (got < 5) return RAR_BAD_DATA;
    FieldReader sizeField(lead + 4, static_cast<size_t>(got) - 4);
    const uint64_t size = sizeField.Number();
    if (!sizeField.Ok() || size == 0 || size > kMaxHeaderSize) return RAR_BAD_DATA;
    // The size counts from the type on. With 200 stored in two bytes the total is 4 + 2 + 200 =
    // 206, the CRC covers the last 202 bytes, and the last 200 are handed on.
    const size_t total = 4 + sizeField.Position() + static_cast<size_t>(size);
    std::vector<uint8_t> bytes(total);
    if (volumes_.ReadAt(at.volume, at.offset, bytes.data(), total) != static_cast<int64_t>(total) ||
        crc32(0, bytes.data() + 4, static_cast<uInt>(total - 4)) != Le32(bytes.data()))
      return RAR_BAD_DATA;
    header.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(4 + sizeField.Position()), bytes.end());
    header.dataStart = at.offset + total;
    return RAR_SUCCESS;
  }

  // The vector, then the enciphered CRC, size and header. With a check value
  // a wrong password is known before deciphering; without one, by the CRC of
  // the first header read.
  int ReadEncrypted(const Position& at, HeaderBytes& header) override {
    Block16 iv{};
    uint8_t first[16];
    if (const int lead = ReadEncryptedLead(volumes_, at, iv.data(), iv.size(), first); lead != RAR_SUCCESS) return lead;
    return DecipherWithPassword(keys_, [&] {
      const Rar5Key& key = keys_.Rar5(headerCipher_.salt16, headerCipher_.kdfCount);
      const bool checked = headerCipher_.hasCheck;
      if (checked && key.check != headerCipher_.check) return HeaderTry::WrongPassword;
      if (Decipher(at, key, iv, first, header) == RAR_SUCCESS) {
        verified_ = true;
        return HeaderTry::Sound;
      }
      // Once the check value has matched or an earlier header was sound, the password is right, so
      // a failure now means damaged data.
      return verified_ || checked ? HeaderTry::Damaged : HeaderTry::WrongPassword;
    });
  }

  int Decipher(const Position& at, const Rar5Key& key, const Block16& iv, const uint8_t* first, HeaderBytes& header) {
    // Decrypt works in place, so a copy is used and the caller's block stays enciphered for
    // another try.
    uint8_t head[16];
    std::memcpy(head, first, sizeof head);
    if (!CbcDecryptor(key.key.data(), key.key.size(), iv).Decrypt(head, sizeof head)) return RAR_BAD_DATA;
    FieldReader sizeField(head + 4, sizeof head - 4);
    const uint64_t size = sizeField.Number();
    // A wrong key yields a random size; most such sizes end here, before anything is allocated.
    if (!sizeField.Ok() || size == 0 || size > kMaxHeaderSize) return RAR_BAD_DATA;
    const size_t total = 4 + sizeField.Position() + static_cast<size_t>(size);
    // The header is padded to whole cipher blocks: a total of 206 takes 208 bytes. The CRC leaves
    // the 2 padding bytes out, but the data starts after them.
    const size_t stored = static_cast<size_t>(RoundUp16(total));
    std::vector<uint8_t> bytes(stored);
    // Reads from the first block again with a new decryptor, because the CBC chain starts at the
    // vector.
    if (volumes_.ReadAt(at.volume, at.offset + iv.size(), bytes.data(), stored) != static_cast<int64_t>(stored) ||
        !CbcDecryptor(key.key.data(), key.key.size(), iv).Decrypt(bytes.data(), stored) ||
        crc32(0, bytes.data() + 4, static_cast<uInt>(total - 4)) != Le32(bytes.data()))
      return RAR_BAD_DATA;
    header.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(4 + sizeField.Position()),
                        bytes.begin() + static_cast<std::ptrdiff_t>(total));
    header.dataStart = at.offset + iv.size() + stored;
    return RAR_SUCCESS;
  }

  static void ReadMain(FieldReader& fields, Block& block) {
    block.kind = Block::Kind::Main;
    const uint64_t flags = fields.Number();
    if (flags & kArchiveVolume) {
      block.archiveFlags |= RAR_ARCHIVE_VOLUME;
      // Every volume but the first has a volume number.
      if (!(flags & kArchiveVolumeNumber)) block.archiveFlags |= RAR_ARCHIVE_FIRST_VOLUME;
    }
    if (flags & kArchiveSolid) block.archiveFlags |= RAR_ARCHIVE_SOLID;
    // RAR 5 has no flag for the naming of volumes, so the newer scheme is always reported.
    block.newNaming = true;
  }

  // File flags, unpacked size, attributes, the time and CRC when flagged,
  // compression information, host system, name.
  static bool ReadFile(FieldReader& fields, Entry& entry) {
    const uint64_t flags = fields.Number();
    entry.unpackedSize = fields.Number();
    entry.sizeKnown = (flags & kFileUnknownSize) == 0;
    const uint64_t attributes = fields.Number();
    if (flags & kFileUnixTime) entry.modified = static_cast<std::time_t>(fields.U32());
    if (flags & kFileCrc) {
      entry.crc = fields.U32();
      entry.hasCrc = true;
    }
    ReadCompression(fields.Number(), entry);
    const uint64_t host = fields.Number();
    const uint64_t nameSize = fields.Number();
    const uint8_t* name = nameSize <= kMaxNameSize ? fields.Bytes(static_cast<size_t>(nameSize)) : nullptr;
    if (!fields.Ok() || name == nullptr || nameSize == 0) return false;
    entry.name = ArchiveName(name, static_cast<size_t>(nameSize));
    entry.directory = (flags & kFileDirectory) != 0;
    if (host == kHostUnix) {
      entry.attributes = DosAttributesOfMode(static_cast<uint32_t>(attributes), entry.directory);
      // 0xA000 under the mask 0xF000 is the Unix file type of a symbolic link.
      if ((attributes & 0xF000) == 0xA000) entry.link = LinkKind::Symbolic;
    } else {
      // The folder bit 0x10 follows the header's own flag, not the stored attributes. A file
      // stored with just 0x10 loses it, and the empty result becomes 0x20, the archive attribute.
      entry.attributes = (static_cast<unsigned>(attributes) & 0xFFFF & ~0x10u) | (entry.directory ? 0x10u : 0u);
      if (entry.attributes == 0) entry.attributes = 0x20;
    }
    return true;
  }

  VolumeSet& volumes_;
  KeyRing& keys_;
  // True once a header has deciphered soundly since the last archive encryption header.
  bool verified_ = false;
  CipherInfo headerCipher_;
};

}  // namespace

// Takes no charset, unlike the RAR 4 reader, as names here are decoded as UTF-8. The reader keeps
// references, so the volumes and keys must outlive it.
std::unique_ptr<BlockFormat> MakeRar5Blocks(VolumeSet& volumes, KeyRing& keys) {
  return std::make_unique<Rar5Blocks>(volumes, keys);
}

}  // namespace UnRar
