/*
 * Decodes RAR entries one at a time and checks the result. DecodeOne sets up a decipher and an
 * unpacker, then lets packed bytes flow from the volumes through EntrySource into the unpacker (or
 * CopyStored) and out through HashingSink to the caller's sink, and compares checksums at the end.
 * For solid data, stream_ lists the entries sharing one window and decoded_ tells how far the
 * unpacker has come, so Decode first runs the skipped ones into a NullSink. Entries are to be
 * given to Skip or Decode in archive order; after Retry the same entry is given again.
 */
#include "Platform/UnRar/RarEntryDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Platform/UnRar/RarCrypto.h"
#include "Platform/UnRar/RarHash.h"
#include "Platform/UnRar/RarVolumes.h"

namespace UnRar {
namespace {

constexpr size_t kBufferSize = 1u << 16;
// 128 KiB, the floor for windows cut down to the size of an entry.
constexpr uint64_t kSmallestWindow = 0x20000;
// Entries of a solid stream kept to start it again with another password;
// past this many the decoded ones are let go.
constexpr size_t kKeptStreamEntries = 4096;

// Fits CbcDecryptor to the interface EntrySource reads through. The CBC chain lives in cbc_, so
// one object serves one entry, read from its start.
class AesDecipher : public EntrySource::Decipher {
 public:
  AesDecipher(const uint8_t* key, size_t keyLength, const Block16& iv) : cbc_(key, keyLength, iv) {}
  size_t BlockSize() const override { return 16; }
  bool Decrypt(uint8_t* data, size_t length) override { return cbc_.Decrypt(data, length); }

 private:
  CbcDecryptor cbc_;
};

// Sums the data on its way to the sink.
class HashingSink : public UnpackSink {
 public:
  HashingSink(UnpackSink& sink, DataHash& hash) : sink_(sink), hash_(hash) {}
  bool Write(const uint8_t* data, size_t size) override {
    // Hashed before the sink sees it. Bytes the sink then refuses are counted too, but a stopped
    // entry's checksum is not compared.
    hash_.Update(data, size);
    return sink_.Write(data, size);
  }

 private:
  UnpackSink& sink_;
  DataHash& hash_;
};

// Takes the output of entries decoded just to bring the window forward.
class NullSink : public UnpackSink {
 public:
  bool Write(const uint8_t*, size_t) override { return true; }
};

// The decoder family of a data format generation (0: none here).
unsigned FamilyOf(unsigned version) {
  // 20 and 26 share a decoder, as do 29 and 36. Any other version, 70 included, gives 0, which
  // UnpackerFor reports as Unsupported.
  switch (version) {
    case 15:
      return 15;
    case 20:
    case 26:
      return 20;
    case 29:
    case 36:
      return 29;
    case 50:
      return 50;
    default:
      return 0;
  }
}

uint64_t PowerOfTwoAtLeast(uint64_t size) {
  // 300000 bytes give 524288. The 2^62 bound keeps the shift from overflowing to 0, which would
  // loop forever on huge sizes.
  uint64_t power = kSmallestWindow;
  while (power < size && power < (uint64_t{1} << 62)) power <<= 1;
  return power;
}

UnpackStatus CopyStored(PackedSource& source, UnpackSink& sink, uint64_t size) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, kBufferSize)));
  for (uint64_t left = size; left > 0;) {
    // Asking for no more than what is left drops the cipher's padding: a 20-byte entry stored
    // enciphered takes 32 packed bytes, and the last 12 reach neither the sink nor the hash.
    const size_t got = source.Read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())));
    // The packed bytes ran out before the announced size was reached.
    if (got == 0) return UnpackStatus::BadData;
    if (!sink.Write(buffer.data(), got)) return UnpackStatus::Stopped;
    left -= got;
  }
  return UnpackStatus::Done;
}

}  // namespace

// ---- the packed bytes ---------------------------------------------------------------

EntrySource::EntrySource(VolumeSet& volumes, const Entry& entry, std::unique_ptr<Decipher> decipher)
    : volumes_(volumes), parts_(entry.parts), total_(entry.PackedSize()), decipher_(std::move(decipher)) {
  // Plain entries are read straight into the caller's buffer and need none here. parts_ refers to
  // the entry's own list, so the entry must outlive this source.
  if (decipher_ != nullptr) buffer_.resize(kBufferSize);
}

EntrySource::~EntrySource() = default;

// Reads across part boundaries: with parts of 10 and 6 bytes, a request for 12 takes 10 from the
// first and 2 from the second. Fewer bytes than asked come back when the parts end or a read
// fails.
size_t EntrySource::ReadRaw(uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size && part_ < parts_.size()) {
    const DataPart& part = parts_[part_];
    const uint64_t left = part.size - partDone_;
    if (left == 0) {
      ++part_;
      partDone_ = 0;
      continue;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, size - done));
    const int64_t got = volumes_.ReadAt(part.volume, part.offset + partDone_, buffer + done, want);
    if (got <= 0) {
      // The volume ends before the data its header announced.
      failed_ = true;
      // Going past the last part makes later calls return 0 instead of trying the volume again.
      part_ = parts_.size();
      break;
    }
    done += static_cast<size_t>(got);
    partDone_ += static_cast<uint64_t>(got);
  }
  return done;
}

// Called once the deciphered bytes are used up. The raw tail, shorter than a block, moves to the
// front so that the next read completes it: of 100 raw bytes, 96 are deciphered and 4 wait.
void EntrySource::Refill() {
  const size_t raw = rawEnd_ - end_;
  std::memmove(buffer_.data(), buffer_.data() + end_, raw);
  begin_ = end_ = 0;
  rawEnd_ = raw + ReadRaw(buffer_.data() + raw, buffer_.size() - raw);
  const size_t whole = rawEnd_ - rawEnd_ % decipher_->BlockSize();
  if (!decipher_->Decrypt(buffer_.data(), whole)) {
    failed_ = true;
    rawEnd_ = 0;
    return;
  }
  end_ = whole;
}

// May return fewer bytes than asked while more follow. With a decipher, 0 for a nonzero size means
// that no whole block is left or that reading failed.
size_t EntrySource::Read(uint8_t* buffer, size_t size) {
  if (decipher_ == nullptr) return ReadRaw(buffer, size);
  if (begin_ == end_) Refill();
  const size_t take = std::min(size, end_ - begin_);
  std::memcpy(buffer, buffer_.data() + begin_, take);
  begin_ += take;
  return take;
}

// ---- entries and solid streams ----------------------------------------------------------

EntryDecoder::EntryDecoder(VolumeSet& volumes, KeyRing& keys, bool solidArchive)
    : volumes_(volumes), keys_(keys), solidArchive_(solidArchive) {}

EntryDecoder::~EntryDecoder() = default;

// Tells which entries take part in the shared window. The others are decoded by themselves,
// outside stream_.
bool EntryDecoder::InStream(const Entry& entry) const {
  return !entry.directory && !entry.Stored() && entry.link != LinkKind::Copy && entry.complete && !entry.splitBefore &&
         entry.PackedSize() > 0;
}

void EntryDecoder::StartStream(const Entry& entry) {
  // A solid entry goes on with the current stream; a non-solid one starts a new one and clears the
  // damage mark.
  if (entry.solid) return;
  stream_.clear();
  streamFromStart_ = true;
  decoded_ = 0;
  streamDamaged_ = false;
}

void EntryDecoder::Skip(const Entry& entry) {
  if (!InStream(entry)) return;
  StartStream(entry);
  // Decoded entries can go because the unpacker's window already holds their effect; those not yet
  // decoded must stay. Afterwards stream_[0] is no longer the start of the stream, which
  // streamFromStart_ records for Decode.
  if (stream_.size() >= kKeptStreamEntries && decoded_ > 0) {
    stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(decoded_));
    decoded_ = 0;
    streamFromStart_ = false;
  }
  stream_.push_back(entry);
}

// Damaged-looking data of an entry enciphered without a check value most
// likely means a wrong password: another is asked for.
bool EntryDecoder::MaybeWrongPassword(const Entry& entry, Outcome outcome) {
  // When there is a check value, MakeDecipher has already compared it, so bad data then points to
  // damage.
  return outcome == Outcome::BadData && entry.Encrypted() && !entry.cipher.hasCheck;
}

EntryDecoder::Outcome EntryDecoder::Decode(const Entry& entry, UnpackSink& sink) {
  keys_.Begin();
  if (!InStream(entry)) {
    const Outcome outcome = DecodeOne(entry, sink, false);
    if (!MaybeWrongPassword(entry, outcome)) return outcome;
    return keys_.RejectPassword() ? Outcome::Retry : Outcome::MissingPassword;
  }
  StartStream(entry);
  // An earlier failure spoilt this stream: its entries are refused unread until a non-solid one
  // begins a new stream.
  if (streamDamaged_) return Outcome::BadData;
  // Appends this entry, so the target of the loop below is the last one in stream_.
  Skip(entry);
  NullSink passedOver;
  // With A and B decoded, C skipped and D wanted, decoded_ is 2: C goes to passedOver, then D to
  // the sink.
  for (size_t i = decoded_; i < stream_.size(); ++i) {
    const bool target = i + 1 == stream_.size();
    const Entry& current = stream_[i];
    // The first kept entry also continues when the ones before it were let go, since the window
    // still holds their data.
    Outcome outcome = DecodeOne(current, target ? sink : passedOver, i > 0 || !streamFromStart_);
    if (outcome == Outcome::Ok) {
      decoded_ = i + 1;
      continue;
    }
    // The window is spoilt: a later entry starts the stream again.
    unpacker_.reset();
    decoded_ = 0;
    if (MaybeWrongPassword(current, outcome)) {
      // This removes the entry asked for, even if an earlier one failed. Left in, it would stand
      // in the stream twice after a Retry.
      stream_.pop_back();  // the caller starts this entry again
      if (!streamFromStart_) {
        // The start of the stream is let go: it cannot be read again.
        streamDamaged_ = true;
        return Outcome::MissingPassword;
      }
      return keys_.RejectPassword() ? Outcome::Retry : Outcome::MissingPassword;
    }
    // Bad or unsupported data would fail the same way on every replay. Other outcomes leave the
    // stream usable, unless its start is gone and it cannot be replayed.
    if (outcome == Outcome::BadData || outcome == Outcome::Unsupported || !streamFromStart_) streamDamaged_ = true;
    return outcome;
  }
  return Outcome::Ok;
}

EntryDecoder::Outcome EntryDecoder::DecodeOne(const Entry& entry, UnpackSink& sink, bool continues) {
  if (!entry.sizeKnown || entry.method > 5) return Outcome::Unsupported;
  std::unique_ptr<EntrySource::Decipher> decipher;
  if (const Outcome made = MakeDecipher(entry, decipher); made != Outcome::Ok) return made;
  Unpacker* unpacker = nullptr;
  if (!entry.Stored()) {
    if (const Outcome found = UnpackerFor(entry, continues, unpacker); found != Outcome::Ok) return found;
  }
  DataHash hash(entry.hasBlake);
  // Checksums cover the unpacked data, so the hash sits between the decoder and the sink.
  HashingSink hashing(sink, hash);
  EntrySource source(volumes_, entry, std::move(decipher));
  UnpackStatus status;
  try {
    // Both conditions are needed: a solid entry that comes first in a stream kept from its start
    // has no earlier window to go on from.
    status = entry.Stored() ? CopyStored(source, hashing, entry.unpackedSize)
                            : unpacker->Unpack(source, hashing, entry.unpackedSize, continues && entry.solid);
  } catch (const std::bad_alloc&) {
    return Outcome::NoMemory;
  }
  switch (status) {
    case UnpackStatus::Done:
      // A decoder may finish although a read failed, so the source is asked as well.
      return !source.Failed() && ChecksumMatches(entry, hash) ? Outcome::Ok : Outcome::BadData;
    case UnpackStatus::Stopped:
      return Outcome::Stopped;
    case UnpackStatus::Unsupported:
      return Outcome::Unsupported;
    case UnpackStatus::BadData:
    default:
      return Outcome::BadData;
  }
}

EntryDecoder::Outcome EntryDecoder::MakeDecipher(const Entry& entry, std::unique_ptr<EntrySource::Decipher>& decipher) {
  const CipherInfo& cipher = entry.cipher;
  // The decipher stays null, which makes EntrySource read the bytes as they are. An entry without
  // packed data needs no password.
  if (cipher.kind == CipherKind::None || entry.PackedSize() == 0) return Outcome::Ok;
  // The ciphers of RAR 1.5 and 2.0 are not read here.
  if (cipher.kind != CipherKind::Aes128 && cipher.kind != CipherKind::Aes256) return Outcome::Unsupported;
  // Each pass tries one password. Another pass happens when a stored check value refuses it and
  // KeyRing obtains a new one.
  for (;;) {
    if (!keys_.HavePassword()) return Outcome::MissingPassword;
    if (cipher.kind == CipherKind::Aes128) {
      // Here the vector is derived along with the key; for Aes256 it comes from the entry's
      // header.
      const Rar3Key& key = keys_.Rar3(cipher.hasSalt ? &cipher.salt8 : nullptr);
      decipher = std::make_unique<AesDecipher>(key.key.data(), key.key.size(), key.iv);
      return Outcome::Ok;
    }
    const Rar5Key& key = keys_.Rar5(cipher.salt16, cipher.kdfCount);
    if (!cipher.hasCheck || key.check == cipher.check) {
      decipher = std::make_unique<AesDecipher>(key.key.data(), key.key.size(), cipher.iv);
      return Outcome::Ok;
    }
    // The check value says the password is wrong before anything is read.
    if (!keys_.RejectPassword()) return Outcome::MissingPassword;
  }
}

EntryDecoder::Outcome EntryDecoder::UnpackerFor(const Entry& entry, bool continues, Unpacker*& unpacker) {
  const unsigned family = FamilyOf(entry.version);
  if (family == 0) return Outcome::Unsupported;
  // An entry that no later one goes on from needs no more window than its size.
  const bool needsWholeWindow = solidArchive_ || entry.solid;
  // Outside a solid archive, a 300000-byte entry with a 4 MiB dictionary gets 512 KiB.
  const uint64_t window =
      needsWholeWindow ? entry.window : std::min(entry.window, PowerOfTwoAtLeast(entry.unpackedSize));
  // A continuing entry must keep the unpacker, as its window holds the earlier data. A fresh one
  // can use any of the same family that is large enough.
  const bool reuse = unpacker_ != nullptr && family == family_ && (continues || window <= window_);
  if (!reuse) {
    // The old window is freed before the new one is made, so the two are not in memory together.
    unpacker_.reset();
    try {
      unpacker_ = MakeUnpacker(entry.version, window);
    } catch (const std::bad_alloc&) {
      return Outcome::NoMemory;
    }
    if (unpacker_ == nullptr) return Outcome::Unsupported;
    family_ = family;
    window_ = window;
  }
  unpacker = unpacker_.get();
  return Outcome::Ok;
}

bool EntryDecoder::ChecksumMatches(const Entry& entry, DataHash& hash) {
  const bool keyed = entry.cipher.kind == CipherKind::Aes256 && entry.cipher.keyedChecksums;
  // For an entry just deciphered, Rar5 finds this key in its cache and does not derive it again.
  const Digest32* hashKey = keyed ? &keys_.Rar5(entry.cipher.salt16, entry.cipher.kdfCount).hashKey : nullptr;
  // When both sums are stored, the BLAKE2sp digest decides and the CRC is not looked at.
  if (entry.hasBlake) {
    const Digest32 digest = hash.Digest();
    return (hashKey != nullptr ? KeyedDigest(*hashKey, digest) : digest) == entry.blake;
  }
  if (entry.hasCrc) {
    const uint32_t crc = hashKey != nullptr ? KeyedCrc32(*hashKey, hash.Crc32()) : hash.Crc32();
    // With crcLow16, a computed 0x1234ABCD matches a stored 0xABCD.
    return (entry.crcLow16 ? crc & 0xFFFF : crc) == entry.crc;
  }
  // An entry with no stored checksum passes.
  return true;
}

}  // namespace UnRar
