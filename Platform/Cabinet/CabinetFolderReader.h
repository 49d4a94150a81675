// The stored and MSZIP folders of a cabinet that stands alone, decoded block
// by block from its data records with a borrowed raw-deflate decoder. Files of
// one folder read in order share the decoding: a file that starts where the
// previous one ended decodes only its own blocks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

struct mspack_system;
struct mspack_file;
class CabinetBlockInflater;

class CabinetFolderReader {
 public:
  enum class Result : uint8_t { Ok, BadData, WriteFailed };
  // Takes a piece of a file's bytes; false stops the copy.
  using Sink = std::function<bool(const uint8_t* data, size_t length)>;

  CabinetFolderReader(mspack_system* system, CabinetBlockInflater& inflater);
  ~CabinetFolderReader();
  CabinetFolderReader(const CabinetFolderReader&) = delete;
  CabinetFolderReader& operator=(const CabinetFolderReader&) = delete;

  // Reads the header and folder table of the cabinet at baseOffset of the
  // named file. False when it cannot be read or belongs to a set.
  bool Open(const char* cabinetName, off_t baseOffset);
  // The folder is stored or MSZIP, which this reader decodes.
  bool Takes(uint16_t folder) const;
  // Hands bytes [offset, offset + size) of the folder's data to the sink.
  // BadData when a record's checksum or data is wrong or the folder ends first.
  Result Copy(uint16_t folder, uint32_t offset, uint32_t size, const Sink& sink);

 private:
  struct Folder {
    uint32_t DataStart = 0;  // first data record, from the cabinet's start
    uint16_t Blocks = 0;
    uint16_t Compression = 0;
  };

  bool ReadAt(off_t position, uint8_t* buffer, size_t count);
  void StartFolder(uint16_t folder);
  // Decodes the folder's next block behind the history it keeps.
  bool NextBlock();
  bool DecodeBlock(const uint8_t* data, size_t packed, size_t unpacked);

  mspack_system* system_;
  CabinetBlockInflater& inflater_;
  mspack_file* file_ = nullptr;
  off_t base_ = 0;
  uint8_t dataReserve_ = 0;  // bytes reserved in every data record
  std::vector<Folder> folders_;

  // The folder being decoded: the bytes before the current block (at most
  // the deflate window) and the current block behind them.
  int current_ = -1;
  uint16_t nextBlock_ = 0;
  off_t nextRecordAt_ = 0;
  uint64_t blockStart_ = 0;  // folder offset of the current block's first byte
  size_t historyLength_ = 0;
  size_t blockLength_ = 0;
  std::vector<uint8_t> window_;
  std::vector<uint8_t> packed_;
};
