/*
 * Reads the records of an EGG archive into entries and decodes an entry's data, also for ALZ
 * entries, whose blocks bring their own pieces. ReadArchive passes the archive header, ReadRecords
 * then collects each file header with the blocks behind it, and JoinParents turns parent ids into
 * full paths. Blocks only remember where their packed data lies; DecodeEntry opens the file again
 * and sends each chunk through the entry's cipher, if it has one, the block's decoder and a sink
 * that counts, checksums and passes on. Cipher state runs on through all blocks of an entry while
 * decoder and CRC start anew for each, so blocks must be decoded in order from the first.
 */
#include "Platform/UnEgg/EggArchive.h"

#include <bzlib.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "Platform/CodePage.h"
#include "Quillet/QuilletStream.h"

namespace Egg {

namespace {

constexpr uint32_t kArchiveSignature = 0x41474745;  // "EGGA"
constexpr uint32_t kFileHeader = 0x0A8590E3;
constexpr uint32_t kBlockHeader = 0x02B50C13;
constexpr uint32_t kEndOfRecord = 0x08E28222;
constexpr uint32_t kFileName = 0x0A8591AC;
constexpr uint32_t kComment = 0x04C63672;
constexpr uint32_t kWindowsInfo = 0x2C86950B;
constexpr uint32_t kPosixInfo = 0x1EE922E5;
constexpr uint32_t kEncryption = 0x08D1470F;
constexpr uint32_t kSplit = 0x24F5A262;
constexpr uint32_t kSolid = 0x24E5A060;

constexpr uint8_t kNameHasLocale = 0x08;
constexpr uint8_t kNameHasParent = 0x10;
constexpr uint8_t kNameEncrypted = 0x04;
constexpr uint8_t kFieldSize32 = 0x01;

// Seconds between the FILETIME epoch (1601) and the Unix epoch (1970).
constexpr int64_t kFileTimeToUnix = 11644473600LL;
// Size of a packed chunk and of the decoders' output buffers; those buffers lie on the stack of
// Feed, so a larger value costs stack there.
constexpr size_t kChunk = 65536;
// The PBKDF2 rounds are part of the format: with another number the password verifier no longer
// matches.
constexpr int kAesIterations = 1000;
// Bytes stored of the 20-byte HMAC-SHA1 that ends an AES entry.
constexpr size_t kAesFooter = 10;

// A file read with every length checked against what is there.
class Source {
 public:
  explicit Source(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
  ~Source() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  // To be asked before anything else is called: the other methods hand file_ to the C library
  // without testing it.
  bool Opened() const { return file_ != nullptr; }
  bool Read(void* data, size_t length) { return length == 0 || std::fread(data, 1, length, file_) == length; }
  // The length comes from the archive, so it is compared with the rest of the file before memory
  // is taken: a field that claims 4 GiB in a small file is refused without the allocation.
  bool ReadBytes(std::string& out, uint64_t length) {
    if (length > Remaining()) return false;
    out.resize(size_t(length));
    return Read(out.data(), out.size());
  }
  template <class T>
  bool Value(T& value) {
    // Integers are stored lowest byte first: E3 90 85 0A gives 0x0A8590E3. On a short read the
    // value stays as it was, but the position may have moved.
    uint8_t bytes[sizeof(T)];
    if (!Read(bytes, sizeof bytes)) return false;
    value = 0;
    for (size_t i = sizeof bytes; i-- > 0;) value = T(value << 8 | bytes[i]);
    return true;
  }
  uint64_t Position() const { return uint64_t(ftello(file_)); }
  bool Seek(uint64_t at) { return fseeko(file_, off_t(at), SEEK_SET) == 0; }
  // Measures by seeking to the end and back, so the read position is the same afterwards.
  uint64_t Remaining() {
    const uint64_t here = Position();
    fseeko(file_, 0, SEEK_END);
    const uint64_t end = Position();
    Seek(here);
    return end - here;
  }

 private:
  std::FILE* file_;
};

// The at() call throws when the bytes are too few, so callers compare the size first and answer
// Damaged themselves.
template <class T>
T Little(const std::string& bytes, size_t at) {
  T value = 0;
  for (size_t i = sizeof(T); i-- > 0;) value = T(value << 8 | uint8_t(bytes.at(at + i)));
  return value;
}

// An extra field's flag and data, after its signature.
bool ReadField(Source& in, uint8_t& flag, std::string& data) {
  if (!in.Value(flag)) return false;
  uint32_t size = 0;
  // This bit of the flag widens the size from two bytes to four; the other bits belong to the
  // field itself and are left to the caller.
  if (flag & kFieldSize32) {
    if (!in.Value(size)) return false;
  } else {
    uint16_t small = 0;
    if (!in.Value(small)) return false;
    size = small;
  }
  return in.ReadBytes(data, size);
}

// The low three bits keep their places and 0x80 becomes the DOS folder bit 0x10: 0x81 (read-only
// folder) gives 0x11.
uint32_t DosAttributesOf(uint8_t windows) {
  uint32_t attributes = windows & 0x07u;  // read-only, hidden, system
  if (windows & 0x80u) attributes |= 0x10u;
  return attributes;
}

struct RawEntry {
  Entry entry;
  // An id, not an index: JoinParents resolves it once all entries are read. Zero can be an id,
  // hence the separate hasParent.
  uint32_t parent = 0;
  bool hasParent = false;
};

// How far the records of an archive could be read.
enum class Reading { Whole, Damaged, Unsupported };

// Fields may come in any order until the end record. ReadField has taken a field's data before its
// signature is looked at, so a field of an unknown kind is passed over without losing the place.
Reading ReadFileFields(Source& in, RawEntry& raw) {
  for (;;) {
    uint32_t signature = 0;
    if (!in.Value(signature)) return Reading::Damaged;
    if (signature == kEndOfRecord) return Reading::Whole;
    uint8_t flag = 0;
    std::string data;
    if (!ReadField(in, flag, data)) return Reading::Damaged;
    Entry& e = raw.entry;
    if (signature == kFileName) {
      if (flag & kNameEncrypted) return Reading::Unsupported;
      size_t at = 0;
      // The two locale bytes are stepped over unread; their presence alone decides that the name
      // is converted from the legacy code page instead of taken as UTF-8.
      const bool legacy = (flag & kNameHasLocale) != 0;
      if (legacy) at += 2;
      if (flag & kNameHasParent) {
        // With a locale and a parent the name starts at byte 6, so the data must hold at least six
        // bytes; an empty name after them is accepted.
        if (data.size() < at + 4) return Reading::Damaged;
        raw.parent = Little<uint32_t>(data, at);
        raw.hasParent = true;
        at += 4;
      }
      if (data.size() < at) return Reading::Damaged;
      const std::string name = data.substr(at);
      e.name = legacy ? Platform::LegacyToUtf8(name) : name;
      // JoinParents knows only "\" as separator, both when it joins and when it recognises a
      // folder by its end.
      std::replace(e.name.begin(), e.name.end(), '/', '\\');
    } else if (signature == kComment) {
      e.comment = data;
    } else if (signature == kWindowsInfo) {
      if (data.size() < 9) return Reading::Damaged;
      // FILETIME counts steps of 100 ns. The cast to signed comes before the subtraction, so times
      // before 1970 turn negative instead of wrapping: 116444736010000000 / 10000000 =
      // 11644473601, which gives 1.
      e.unixTime = int64_t(Little<uint64_t>(data, 0) / 10000000) - kFileTimeToUnix;
      e.attributes = DosAttributesOf(uint8_t(data[8]));
    } else if (signature == kPosixInfo) {
      if (data.size() < 20) return Reading::Damaged;
      // The file type bits of the mode: 0040755 masked with 0170000 leaves 0040000, a directory.
      // The bit is added to the attributes, whereas the Windows field replaces them.
      if ((Little<uint32_t>(data, 0) & 0170000u) == 0040000u) e.attributes |= 0x10u;
      e.unixTime = int64_t(Little<uint64_t>(data, 12));
    } else if (signature == kEncryption) {
      if (data.empty()) return Reading::Damaged;
      const uint8_t method = uint8_t(data[0]);
      // ZIP stores 12 header bytes and the 4-byte CRC; AES stores its salt (8 or 16 bytes) and a
      // 2-byte verifier. An unknown method keeps its entry as Cipher::Other, which can be listed
      // but which DecodeEntry refuses.
      const size_t header = method == 0 ? 16 : method == 1 ? 10 : method == 2 ? 18 : 0;
      e.cipher = method == 0 ? Cipher::Zip : method == 1 ? Cipher::Aes128 : method == 2 ? Cipher::Aes256 : Cipher::Other;
      if (header != 0) {
        const size_t footer = method == 0 ? 0 : kAesFooter;
        // The method byte counts too: AES-128 needs 1 + 10 + 10 = 21 bytes.
        if (data.size() < 1 + header + footer) return Reading::Damaged;
        e.cipherHeader = data.substr(1, header);
        e.cipherFooter = data.substr(1 + header, footer);
      }
    } else if (signature == kSplit || signature == kSolid) {
      return Reading::Unsupported;
    }
  }
}

// Reads the entry's blocks; false when they are cut short or damaged. The
// entry then ends in a block of no known method, so that it fails when it is
// decoded instead of passing for whole with the data it lost; its sizes
// count the blocks whose headers were read.
bool ReadBlocks(Source& in, Entry& entry) {
  const auto cut = [&entry] {
    Block unreadable;
    unreadable.method = kUnknownMethod;
    entry.blocks.push_back(unreadable);
    return false;
  };
  for (;;) {
    const uint64_t at = in.Position();
    // Whatever follows the last block (the next record, or the cut) is for
    // the caller to read.
    uint32_t signature = 0;
    // The position goes back before the signature so that ReadRecords reads it again. A file that
    // ends here is no error of this entry; ReadRecords then meets the end and reports the damage.
    if (!in.Value(signature) || signature != kBlockHeader) return in.Seek(at);
    Block block;
    uint8_t hint = 0;
    uint32_t size = 0, packedSize = 0, end = 0;
    // The order of these reads is the layout of the block header; || keeps it and stops at the
    // first that fails.
    if (!in.Value(block.method) || !in.Value(hint) || !in.Value(size) || !in.Value(packedSize) ||
        !in.Value(block.crc) || !in.Value(end) || end != kEndOfRecord)
      return cut();
    block.size = size;
    block.packedSize = packedSize;
    block.dataOffset = in.Position();
    // The entry shows the CRC of its first block; the other blocks' CRCs are only compared block
    // by block in DecodeEntry.
    if (entry.blocks.empty()) entry.crc = block.crc;
    entry.size += block.size;
    entry.packedSize += block.packedSize;
    // Seeking past the end of a file succeeds, so the comparison with Remaining is what finds data
    // that was cut off.
    if (block.packedSize > in.Remaining() || !in.Seek(block.dataOffset + block.packedSize)) return cut();
    entry.blocks.push_back(block);
  }
}

// Reads the records after the archive header up to its end record: the
// entries (with their blocks) and the archive comment. An entry whose header
// is cut or damaged is left out; one whose blocks are is kept.
Reading ReadRecords(Source& in, std::vector<RawEntry>& raw, std::string& comment) {
  for (;;) {
    uint32_t signature = 0;
    if (!in.Value(signature)) return Reading::Damaged;
    if (signature == kEndOfRecord) return Reading::Whole;
    if (signature == kFileHeader) {
      RawEntry r;
      uint64_t length = 0;
      if (!in.Value(r.entry.id) || !in.Value(length)) return Reading::Damaged;
      // Leaves before push_back, so an entry with a bad header never reaches the list.
      if (const Reading fields = ReadFileFields(in, r); fields != Reading::Whole) return fields;
      const bool whole = ReadBlocks(in, r.entry);
      // Added before whole is tested, so that the entry keeps its place with the blocks that were
      // read.
      raw.push_back(std::move(r));
      if (!whole) return Reading::Damaged;
    } else if (signature == kComment) {
      uint8_t flag = 0;
      if (!ReadField(in, flag, comment)) return Reading::Damaged;
    } else {
      // Between entries an unknown signature says nothing about the length behind it, so there is
      // no place to go on from.
      return Reading::Damaged;
    }
  }
}

// Joins each name below its parent folder's name.
bool JoinParents(std::vector<RawEntry>& raw) {
  // When an id occurs twice, the later entry is the one found.
  std::map<uint32_t, size_t> byId;
  for (size_t i = 0; i < raw.size(); ++i) byId[raw[i].entry.id] = i;
  for (RawEntry& r : raw) {
    // An entry that names itself as parent is taken as lying at the top.
    if (!r.hasParent || r.parent == r.entry.id) continue;
    const auto parent = byId.find(r.parent);
    // The parent must stand earlier in the list. Its own name is then already joined, so one pass
    // is enough and a ring of parents cannot occur: "a", "b" below it and "c" below "b" become
    // "a\b" and "a\b\c".
    if (parent == byId.end() || parent->second >= size_t(&r - raw.data())) return false;
    std::string folder = raw[parent->second].entry.name;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    r.entry.name = folder + "\\" + r.entry.name;
  }
  // A second pass, after all joins, because a trailing "\" is also how a folder is recognised:
  // "docs\" becomes "docs" with attribute 0x10.
  for (RawEntry& r : raw)
    while (!r.entry.name.empty() && r.entry.name.back() == '\\') {
      r.entry.name.pop_back();
      r.entry.attributes |= 0x10u;
    }
  return true;
}

// ---- ciphers ------------------------------------------------------------------

class ZipCipher {
 public:
  // The traditional ZIP cipher: the keys start from fixed values and are stirred by each byte of
  // the password.
  explicit ZipCipher(const std::string& password) {
    for (unsigned char c : password) Update(c);
  }
  // Each plain byte changes the keys for the next one, so bytes must pass in order with none left
  // out, the 12 header bytes included.
  uint8_t Decipher(uint8_t c) {
    // Cut to 16 bits, so the product below stays within 32 bits.
    const uint32_t t = (keys_[2] | 2) & 0xFFFFu;
    const uint8_t plain = c ^ uint8_t((t * (t ^ 1)) >> 8);
    Update(plain);
    return plain;
  }

 private:
  void Update(uint8_t c) {
    // The order matters: the second key uses the new first key, and the third uses the top byte of
    // the new second.
    keys_[0] = Crc(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], uint8_t(keys_[1] >> 24));
  }
  // One raw CRC-32 step without the inversions that zlib's crc32 does at start and end, so that
  // function cannot simply take its place.
  static uint32_t Crc(uint32_t crc, uint8_t c) {
    static const auto table = [] {
      std::array<uint32_t, 256> t{};
      for (uint32_t n = 0; n < 256; ++n) {
        uint32_t v = n;
        for (int k = 0; k < 8; ++k) v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
        t[n] = v;
      }
      return t;
    }();
    return table[(crc ^ c) & 0xFF] ^ (crc >> 8);
  }
  uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// AES in counter mode with an HMAC-SHA1 over the encrypted bytes. Init must succeed before the
// other calls; the counter and the MAC then run on, so one object serves one pass over one entry.
class AesCipher {
 public:
  // Derives the keys; false when the verifier does not match.
  bool Init(const Entry& entry, const std::string& password) {
    const size_t keyLength = entry.cipher == Cipher::Aes256 ? 32 : 16;
    const size_t saltLength = keyLength / 2;
    if (entry.cipherHeader.size() < saltLength + 2) return false;
    // The AES key, the MAC key and the verifier in this order: for AES-256 bytes 0-31, 32-63 and
    // 64-65.
    std::vector<unsigned char> derived(2 * keyLength + 2);
    PKCS5_PBKDF2_HMAC_SHA1(password.data(), int(password.size()),
                           reinterpret_cast<const unsigned char*>(entry.cipherHeader.data()), int(saltLength),
                           kAesIterations, int(derived.size()), derived.data());
    // Two bytes let about one wrong password in 65536 through; the checks at the end of decoding
    // have to catch it.
    if (std::memcmp(derived.data() + 2 * keyLength, entry.cipherHeader.data() + saltLength, 2) != 0) return false;
    cipher_.reset(EVP_CIPHER_CTX_new());
    // The counter mode is built by hand on ECB because this counter is stored lowest byte first,
    // while OpenSSL's own CTR mode counts from the other end.
    EVP_EncryptInit_ex(cipher_.get(), keyLength == 32 ? EVP_aes_256_ecb() : EVP_aes_128_ecb(), nullptr,
                       derived.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(cipher_.get(), 0);
    mac_.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    macContext_.reset(EVP_MAC_CTX_new(mac_.get()));
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    return EVP_MAC_init(macContext_.get(), derived.data() + keyLength, keyLength, params) == 1;
  }
  void Decipher(unsigned char* data, size_t length) {
    // The MAC covers the encrypted bytes, so it must see them before they are deciphered in place.
    EVP_MAC_update(macContext_.get(), data, length);
    for (size_t i = 0; i < length; ++i) {
      // Unused key stream is kept between calls: after a first call of 20 bytes used_ is 4 and the
      // next call goes on there. Chunks need not be multiples of 16.
      if (used_ == 16) NextKeyBlock();
      data[i] ^= stream_[used_++];
    }
  }
  // Ends the MAC, so it is called once, after the last byte of the entry.
  bool Authentic(const std::string& footer) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (EVP_MAC_final(macContext_.get(), digest, &length, sizeof digest) != 1 || length < kAesFooter) return false;
    return footer.size() == kAesFooter && std::memcmp(digest, footer.data(), kAesFooter) == 0;
  }

 private:
  void NextKeyBlock() {
    // Raised before use: the first block enciphered holds 1, as 01 followed by fifteen zero bytes.
    ++counter_;
    unsigned char block[16] = {};
    for (int i = 0; i < 8; ++i) block[i] = uint8_t(counter_ >> (8 * i));
    int out = 0;
    EVP_EncryptUpdate(cipher_.get(), stream_, &out, block, 16);
    used_ = 0;
  }
  struct FreeCipher {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  struct FreeMac {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
  };
  struct FreeMacContext {
    void operator()(EVP_MAC_CTX* m) const { EVP_MAC_CTX_free(m); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, FreeCipher> cipher_;
  std::unique_ptr<EVP_MAC, FreeMac> mac_;
  std::unique_ptr<EVP_MAC_CTX, FreeMacContext> macContext_;
  uint64_t counter_ = 0;
  unsigned char stream_[16] = {};
  size_t used_ = 16;
};

// ---- decompressors ------------------------------------------------------------

using Sink = std::function<bool(const char*, size_t)>;

// Feeds packed chunks to one block's decoder; Finish tells whether the block
// ended where it should.
class BlockDecoder {
 public:
  virtual ~BlockDecoder() = default;
  // Called with one chunk after another. Ok means go on, even when no output came yet; Stopped
  // means the sink refused. Decoders with an end of their own ignore what follows it.
  virtual DecodeResult Feed(const char* data, size_t length, const Sink& out) = 0;
  virtual bool Finish() = 0;
};

// Stored data has no end mark, so a wrong length only shows in the size and CRC check of
// DecodeEntry.
class StoredDecoder : public BlockDecoder {
 public:
  DecodeResult Feed(const char* data, size_t length, const Sink& out) override {
    return out(data, length) ? DecodeResult::Ok : DecodeResult::Stopped;
  }
  bool Finish() override { return true; }
};

class DeflateDecoder : public BlockDecoder {
 public:
  // Negative window bits select raw deflate, without a zlib header or checksum.
  DeflateDecoder() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~DeflateDecoder() override { inflateEnd(&z_); }
  DecodeResult Feed(const char* data, size_t length, const Sink& out) override {
    if (!ok_) return DecodeResult::BadData;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = uInt(length);
    char buffer[kChunk];
    // A full buffer may leave output waiting after the last input byte is
    // taken (a long run packs into a few bytes): inflating goes on until
    // there is neither input left nor output to give.
    while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0)) {
      z_.next_out = reinterpret_cast<Bytef*>(buffer);
      z_.avail_out = sizeof buffer;
      const int r = inflate(&z_, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible, as when the last output exactly
      // filled the buffer and nothing remains; it is not damage.
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return DecodeResult::BadData;
      ended_ = r == Z_STREAM_END;
      // The length may be 0, when input was taken but gave no output yet, so the output function
      // has to accept that.
      if (!out(buffer, sizeof buffer - z_.avail_out)) return DecodeResult::Stopped;
      if (r == Z_BUF_ERROR && z_.avail_out != 0) break;
    }
    return DecodeResult::Ok;
  }
  bool Finish() override { return ended_; }

 private:
  z_stream z_{};
  bool ok_ = false, ended_ = false;
};

class Bzip2Decoder : public BlockDecoder {
 public:
  Bzip2Decoder() { ok_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&bz_); }
  DecodeResult Feed(const char* data, size_t length, const Sink& out) override {
    if (!ok_) return DecodeResult::BadData;
    bz_.next_in = const_cast<char*>(data);
    bz_.avail_in = unsigned(length);
    char buffer[kChunk];
    // Output still held when the input runs out comes with the next chunk. Nothing is lost at the
    // end, since the stream's trailer is read only after the last data has been given out.
    while (bz_.avail_in > 0 && !ended_) {
      bz_.next_out = buffer;
      bz_.avail_out = sizeof buffer;
      const int r = BZ2_bzDecompress(&bz_);
      if (r != BZ_OK && r != BZ_STREAM_END) return DecodeResult::BadData;
      ended_ = r == BZ_STREAM_END;
      if (!out(buffer, sizeof buffer - bz_.avail_out)) return DecodeResult::Stopped;
    }
    return DecodeResult::Ok;
  }
  bool Finish() override { return ended_; }

 private:
  bz_stream bz_{};
  bool ok_ = false, ended_ = false;
};

// LZMA as ZIP stores it: a 2-byte version, a 2-byte properties size, the
// 5-byte properties, then the raw stream, which ends at the block's size.
class LzmaDecoder : public BlockDecoder {
 public:
  explicit LzmaDecoder(uint64_t size) : left_(size) {}
  ~LzmaDecoder() override {
    lzma_end(&stream_);
    // liblzma allocated the options with malloc, because Start passes no allocator; lzma_end does
    // not release them.
    free(options_);
  }
  DecodeResult Feed(const char* data, size_t length, const Sink& out) override {
    size_t at = 0;
    if (!started_) {
      // The 9 header bytes may be spread over chunks: after 4 bytes, a chunk of 10 gives its first
      // 5 to the header and decoding starts at its sixth.
      const size_t need = std::min(length, size_t(9) - header_.size());
      header_.append(data, need);
      at = need;
      if (header_.size() < 9) return DecodeResult::Ok;
      if (!Start()) return DecodeResult::BadData;
    }
    stream_.next_in = reinterpret_cast<const uint8_t*>(data + at);
    stream_.avail_in = length - at;
    uint8_t buffer[kChunk];
    while (stream_.avail_in > 0 && left_ > 0) {
      stream_.next_out = buffer;
      // Never offers more room than the block still has to give, because the raw stream may have
      // no end mark and would otherwise not know where to stop.
      stream_.avail_out = size_t(std::min<uint64_t>(sizeof buffer, left_));
      const size_t room = stream_.avail_out;
      const lzma_ret r = lzma_code(&stream_, LZMA_RUN);
      if (r != LZMA_OK && r != LZMA_STREAM_END) return DecodeResult::BadData;
      const size_t got = room - stream_.avail_out;
      left_ -= got;
      if (!out(reinterpret_cast<const char*>(buffer), got)) return DecodeResult::Stopped;
      if (r == LZMA_STREAM_END || got == 0) break;
    }
    return DecodeResult::Ok;
  }
  bool Finish() override { return started_ && left_ == 0; }

 private:
  bool Start() {
    if (Little<uint16_t>(header_, 2) != 5) return false;
    lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
    if (lzma_properties_decode(&filter, nullptr, reinterpret_cast<const uint8_t*>(header_.data() + 4), 5) != LZMA_OK)
      return false;
    options_ = filter.options;
    // The header may ask for up to 4 GiB of dictionary, but no match reaches
    // back past the block's start: a dictionary the block's size holds it all.
    auto* options = static_cast<lzma_options_lzma*>(filter.options);
    // left_ is still the full block size here. A block of 1000000 bytes asking for 64 MiB gets
    // 1000000; one of 100 bytes gets the library's minimum of 4096.
    options->dict_size = uint32_t(std::min<uint64_t>(options->dict_size, std::max<uint64_t>(left_, LZMA_DICT_SIZE_MIN)));
    lzma_filter filters[] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
    started_ = lzma_raw_decoder(&stream_, filters) == LZMA_OK;
    return started_;
  }
  lzma_stream stream_ = LZMA_STREAM_INIT;
  void* options_ = nullptr;
  std::string header_;
  uint64_t left_;
  bool started_ = false;
};

// ALZ's method 1: the block stream, or a plain bzip2 stream when the block
// stream decoder refuses the data's start. Once it has produced output, an
// error of the decoder is damage; what follows the stream's end is not read.
class BlockStreamDecoder : public BlockDecoder {
 public:
  BlockStreamDecoder() { ok_ = QuilletDecompressInit(&stream_, 0, 0) == QUILLET_OK; }
  ~BlockStreamDecoder() override {
    if (ok_) QuilletDecompressEnd(&stream_);
  }
  DecodeResult Feed(const char* data, size_t length, const Sink& out) override {
    if (bzip2_) return bzip2_->Feed(data, length, out);
    if (!ok_) return DecodeResult::BadData;
    // The chunk is kept before it is decoded, so the fallback finds it in start_ together with the
    // earlier ones and it is not fed twice.
    if (!decoded_) start_.append(data, length);  // for the bzip2 stream it may be
    stream_.next_in = data;
    stream_.avail_in = unsigned(length);
    char buffer[kChunk];
    while (!ended_) {
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      const unsigned inBefore = stream_.avail_in;
      const int r = QuilletDecompress(&stream_);
      const size_t made = sizeof buffer - stream_.avail_out;
      if (r == QUILLET_STREAM_END) {
        ended_ = true;
      } else if (r != QUILLET_OK) {
        // Falling back is only possible while the sink has received nothing; after that a second
        // decoder would repeat output.
        return decoded_ ? DecodeResult::BadData : FallBackToBzip2(out);
      }
      if (made > 0) {
        decoded_ = true;
        start_.clear();
        // An empty output is not passed on here; a round that took input without producing any
        // goes on to the next.
        if (!out(buffer, made)) return DecodeResult::Stopped;
      } else if (stream_.avail_in == inBefore) {
        break;  // it needs more input
      }
    }
    return DecodeResult::Ok;
  }
  bool Finish() override { return bzip2_ ? bzip2_->Finish() : ended_; }

 private:
  DecodeResult FallBackToBzip2(const Sink& out) {
    // Set before feeding, so that later chunks and Finish go to the bzip2 decoder as well.
    bzip2_ = std::make_unique<Bzip2Decoder>();
    const std::string start = std::move(start_);
    return bzip2_->Feed(start.data(), start.size(), out);
  }

  QuilletStream stream_{};
  bool ok_ = false, decoded_ = false, ended_ = false;
  std::string start_;  // the data fed before the first output
  std::unique_ptr<Bzip2Decoder> bzip2_;
};

// Null for any other method, the one marking unreadable blocks included; DecodeEntry then answers
// Unsupported.
std::unique_ptr<BlockDecoder> DecoderFor(const Block& block) {
  switch (block.method) {
    case kStore: return std::make_unique<StoredDecoder>();
    case kDeflate: return std::make_unique<DeflateDecoder>();
    case kBzip2: return std::make_unique<Bzip2Decoder>();
    case kLzma: return std::make_unique<LzmaDecoder>(block.size);
    case kAlzBlockStream: return std::make_unique<BlockStreamDecoder>();
    default: return nullptr;
  }
}

// Where a block's packed bytes lie.
std::vector<Piece> PiecesOf(const std::string& path, const Block& block) {
  // ALZ blocks can be spread over volumes; an EGG block lies in one piece in the archive itself.
  if (!block.pieces.empty()) return block.pieces;
  return {{path, block.dataOffset, block.packedSize}};
}

}  // namespace

bool HasEggSignature(const std::string& path) {
  Source in(path);
  uint32_t signature = 0;
  return in.Opened() && in.Value(signature) && signature == kArchiveSignature;
}

std::optional<Archive> ReadArchive(const std::string& path) {
  Source in(path);
  uint32_t signature = 0, headerId = 0, reserved = 0, end = 0;
  uint16_t version = 0;
  if (!in.Opened() || !in.Value(signature) || signature != kArchiveSignature || !in.Value(version) ||
      !in.Value(headerId) || !in.Value(reserved))
    return std::nullopt;
  // Extra fields of the archive header; split and solid archives are not read.
  for (;;) {
    if (!in.Value(end)) return std::nullopt;
    if (end == kEndOfRecord) break;
    // Tested before ReadField, since such an archive is refused whatever the field holds. Other
    // fields are read and dropped.
    if (end == kSplit || end == kSolid) return std::nullopt;
    uint8_t flag = 0;
    std::string data;
    if (!ReadField(in, flag, data)) return std::nullopt;
  }
  Archive archive;
  std::vector<RawEntry> raw;
  const Reading records = ReadRecords(in, raw, archive.comment);
  // Without its parents a name would be misleading, so a failed join gives nothing at all. Damage
  // alone does not: the entries read so far are returned with the mark set.
  if (records == Reading::Unsupported || !JoinParents(raw)) return std::nullopt;
  archive.damaged = records == Reading::Damaged;
  for (RawEntry& r : raw) archive.entries.push_back(std::move(r.entry));
  return archive;
}

bool PasswordMatches(const Entry& entry, const std::string& password) {
  switch (entry.cipher) {
    case Cipher::None: return true;
    case Cipher::Zip: {
      // The 12 header bytes and the CRC appended to them.
      if (entry.cipherHeader.size() < 16) return false;
      ZipCipher cipher(password);
      uint8_t last = 0;
      for (size_t i = 0; i < 12; ++i) last = cipher.Decipher(uint8_t(entry.cipherHeader[i]));
      // The last header byte must equal the top byte of the CRC: for 0x12345678 it is 0x12. About
      // one wrong password in 256 passes, so a match is no proof.
      return last == uint8_t(Little<uint32_t>(entry.cipherHeader, 12) >> 24);
    }
    case Cipher::Aes128:
    case Cipher::Aes256: return AesCipher().Init(entry, password);
    default: return false;
  }
}

// Output receives bytes before the block's CRC and the entry's MAC are checked, so after any
// result but Ok the caller must discard what it was given.
DecodeResult DecodeEntry(const std::string& path, const Entry& entry, const std::string& password,
                         const std::function<bool(const char* data, size_t length)>& output) {
  if (entry.cipher == Cipher::Other) return DecodeResult::Unsupported;
  if (!PasswordMatches(entry, password)) return DecodeResult::BadPassword;
  std::optional<ZipCipher> zip;
  std::optional<AesCipher> aes;
  if (entry.cipher == Cipher::Zip) {
    zip.emplace(password);
    // The header is deciphered again only to bring the keys to the state in which the data starts;
    // PasswordMatches used a cipher of its own and has checked the length.
    for (size_t i = 0; i < 12; ++i) zip->Decipher(uint8_t(entry.cipherHeader[i]));
  } else if (entry.cipher != Cipher::None) {
    aes.emplace();
    aes->Init(entry, password);
  }
  std::vector<char> chunk(kChunk);
  for (const Block& block : entry.blocks) {
    std::unique_ptr<BlockDecoder> decoder = DecoderFor(block);
    if (!decoder) return DecodeResult::Unsupported;
    uint32_t crc = uint32_t(crc32(0, nullptr, 0));
    uint64_t produced = 0;
    const Sink sink = [&](const char* data, size_t length) {
      crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(length)));
      produced += length;
      return output(data, length);
    };
    // Decoder and ciphers go on from one piece to the next, so a volume may end in the middle of a
    // compressed code or an AES block.
    for (const Piece& piece : PiecesOf(path, block)) {
      Source in(piece.file);
      if (!in.Opened() || !in.Seek(piece.offset)) return DecodeResult::BadData;
      for (uint64_t left = piece.length; left > 0;) {
        const size_t length = size_t(std::min<uint64_t>(left, chunk.size()));
        if (!in.Read(chunk.data(), length)) return DecodeResult::BadData;
        left -= length;
        if (zip)
          for (size_t i = 0; i < length; ++i) chunk[i] = char(zip->Decipher(uint8_t(chunk[i])));
        if (aes) aes->Decipher(reinterpret_cast<unsigned char*>(chunk.data()), length);
        const DecodeResult fed = decoder->Feed(chunk.data(), length, sink);
        if (fed != DecodeResult::Ok) return fed;
      }
    }
    // Finish is not asked for an empty block: with no packed bytes its decoder was never fed and
    // could not have reached an end.
    if (produced != block.size || crc != block.crc || (block.size > 0 && !decoder->Finish()))
      return DecodeResult::BadData;
  }
  // The MAC spans all blocks, so it can be compared only here, when each of them has passed its
  // own check.
  if (aes && !aes->Authentic(entry.cipherFooter)) return DecodeResult::BadData;
  return DecodeResult::Ok;
}

}  // namespace Egg
