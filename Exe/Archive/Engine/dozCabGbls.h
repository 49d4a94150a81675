// What the cabinet writer and extractor share: the file operations the
// cabinet library calls back (over engine file streams, a file named by the
// descriptor of its stream) and the exception that carries the library's
// error record.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TFileStream32;

// Memory the cabinet library asks for, from the engine's heap.
void* CabinetAlloc(unsigned long size);
void CabinetFree(void* memory);

// The six file operations in the library's order. Every operation sets err
// (0 for success).
class TCabinetFileHandler {
 public:
  virtual ~TCabinetFileHandler() = default;
  virtual intptr_t Open(const std::string& name, int flags, int mode, int& err) = 0;
  virtual uint32_t Read(intptr_t handle, void* buffer, uint32_t count, int& err) = 0;
  virtual uint32_t Write(intptr_t handle, const void* buffer, uint32_t count, int& err) = 0;
  virtual int Close(intptr_t handle, int& err) = 0;
  virtual int64_t Seek(intptr_t handle, int64_t distance, int origin, int& err) = 0;
  virtual int Delete(const std::string& name, int& err) = 0;
};

class TStreamCabinetFileHandler : public TCabinetFileHandler {
 public:
  TStreamCabinetFileHandler();
  ~TStreamCabinetFileHandler() override;

  // Flags: 0x100 creates (or empties) the file; otherwise the low bits open
  // it for reading (0), writing (1) or both (2). Failure: -1 and err -1.
  intptr_t Open(const std::string& name, int flags, int mode, int& err) override;
  // Fewer bytes than asked: err is the system's error number. An unknown
  // handle: 0 with err -1.
  uint32_t Read(intptr_t handle, void* buffer, uint32_t count, int& err) override;
  uint32_t Write(intptr_t handle, const void* buffer, uint32_t count, int& err) override;
  // Frees the stream; always 0.
  int Close(intptr_t handle, int& err) override;
  // Origin as lseek's; an absolute seek that does not land where asked sets err.
  int64_t Seek(intptr_t handle, int64_t distance, int origin, int& err) override;
  // Deletes at once.
  int Delete(const std::string& name, int& err) override;

  // The open stream of a handle, or nullptr.
  TFileStream32* StreamOf(intptr_t handle) const;

 private:
  std::vector<std::unique_ptr<TFileStream32>> FStreams;
};

// The cabinet library's error record as an exception: "Cabinet error %d (type %d)".
class ECabinetError : public std::runtime_error {
 public:
  ECabinetError(int32_t errorOper, int32_t errorType);
  int32_t ErrorOper;
  int32_t ErrorType;
};
