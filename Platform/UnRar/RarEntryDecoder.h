// The data of RAR entries: their packed bytes read from the parts in each
// volume and deciphered, unpacked by the decoder of their format generation
// (or copied when stored), and checked against the stored CRC-32 or
// BLAKE2sp. In a solid archive an entry goes on from the window the entries
// before it left, so entries passed over are kept and decoded first, only
// when a later entry needs them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/UnRar/RarEntry.h"
#include "Platform/UnRar/RarUnpack.h"

namespace UnRar {

class KeyRing;
class VolumeSet;

// The packed bytes of one entry, from all its parts, deciphered.
class EntrySource : public PackedSource {
 public:
  // Deciphers whole blocks in place.
  class Decipher {
   public:
    virtual ~Decipher() = default;
    virtual size_t BlockSize() const = 0;
    virtual bool Decrypt(uint8_t* data, size_t length) = 0;
  };

  EntrySource(VolumeSet& volumes, const Entry& entry, std::unique_ptr<Decipher> decipher);
  ~EntrySource() override;
  size_t Read(uint8_t* buffer, size_t size) override;
  bool Failed() const override { return failed_; }
  uint64_t TotalSize() const override { return total_; }

 private:
  size_t ReadRaw(uint8_t* buffer, size_t size);
  void Refill();

  VolumeSet& volumes_;
  const std::vector<DataPart>& parts_;
  uint64_t total_;
  std::unique_ptr<Decipher> decipher_;
  size_t part_ = 0;
  uint64_t partDone_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> buffer_;  // deciphered [begin_, end_), then raw bytes up to rawEnd_
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t rawEnd_ = 0;
};

class EntryDecoder {
 public:
  enum class Outcome {
    Ok,
    BadData,          // damaged data, or a checksum that does not match
    Unsupported,      // a form of data or cipher no decoder here reads
    MissingPassword,  // no password, or no right one
    Retry,            // the password was wrong and another was given: start the entry again
    Stopped,          // the sink refused the data
    NoMemory
  };

  EntryDecoder(VolumeSet& volumes, KeyRing& keys, bool solidArchive);
  ~EntryDecoder();

  // An entry passed over: kept while a later entry may go on from its data.
  void Skip(const Entry& entry);
  // Decodes the entry into the sink (after the entries passed over that it
  // goes on from) and checks its checksum.
  Outcome Decode(const Entry& entry, UnpackSink& sink);

 private:
  bool InStream(const Entry& entry) const;
  void StartStream(const Entry& entry);
  Outcome DecodeOne(const Entry& entry, UnpackSink& sink, bool continues);
  static bool MaybeWrongPassword(const Entry& entry, Outcome outcome);
  Outcome MakeDecipher(const Entry& entry, std::unique_ptr<EntrySource::Decipher>& decipher);
  Outcome UnpackerFor(const Entry& entry, bool continues, Unpacker*& unpacker);
  bool ChecksumMatches(const Entry& entry, class DataHash& hash);

  VolumeSet& volumes_;
  KeyRing& keys_;
  bool solidArchive_;
  // The entries of the current solid stream, from its start or from the
  // first one not yet decoded; decoded_ of them are decoded.
  std::vector<Entry> stream_;
  bool streamFromStart_ = true;
  size_t decoded_ = 0;
  bool streamDamaged_ = false;
  std::unique_ptr<Unpacker> unpacker_;
  unsigned family_ = 0;
  uint64_t window_ = 0;
};

}  // namespace UnRar
