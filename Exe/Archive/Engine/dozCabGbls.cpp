/*
 * Gives cabinet code its memory functions and its file operations, the latter on top of
 * TFileStream32. A file is known by its stream's own handle: Open adds the stream to FStreams,
 * which owns it, Read, Write and Seek look it up there, and Close destroys it. Failures are
 * reported through `err` and the return value.
 */
#include "Exe/Archive/Engine/dozCabGbls.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Exe/Archive/Engine/dozStreams.h"

namespace {

constexpr int kCreateFlag = 0x100;

// The create bit wins over the access bits. Otherwise the low two bits decide, and both 0 and 3
// open for reading only.
uint16_t FileModeOf(int flags) {
  if (flags & kCreateFlag) return fmCreate;
  switch (flags & 3) {
    case 1: return fmOpenWrite | fmShareDenyNone;
    case 2: return fmOpenReadWrite | fmShareDenyNone;
    default: return fmOpenRead | fmShareDenyNone;
  }
}

std::string CabinetErrorText(int32_t oper, int32_t type) {
  char text[64];
  std::snprintf(text, sizeof text, "Cabinet error %d (type %d)", oper, type);
  return text;
}

}  // namespace

void* CabinetAlloc(unsigned long size) { return std::malloc(size); }
void CabinetFree(void* memory) { std::free(memory); }

TStreamCabinetFileHandler::TStreamCabinetFileHandler() = default;
TStreamCabinetFileHandler::~TStreamCabinetFileHandler() = default;

// Null for a handle that was never opened here or is already closed; callers turn that into err =
// -1.
TFileStream32* TStreamCabinetFileHandler::StreamOf(intptr_t handle) const {
  for (const auto& stream : FStreams)
    if (stream->Handle() == handle) return stream.get();
  return nullptr;
}

intptr_t TStreamCabinetFileHandler::Open(const std::string& name, int flags, int /*mode*/, int& err) {
  auto stream = std::make_unique<TFileStream32>(name, FileModeOf(flags));
  // A stream that failed to open is destroyed on return and never enters the list.
  if (stream->Handle() < 0) {
    err = -1;
    return -1;
  }
  err = 0;
  // Taken before the move, after which `stream` is null.
  const intptr_t handle = stream->Handle();
  FStreams.push_back(std::move(stream));
  return handle;
}

uint32_t TStreamCabinetFileHandler::Read(intptr_t handle, void* buffer, uint32_t count, int& err) {
  TFileStream32* stream = StreamOf(handle);
  if (stream == nullptr) {
    err = -1;
    return 0;
  }
  // The stream counts in signed 32 bits, so larger requests are capped.
  const int32_t got = stream->Read(buffer, static_cast<int32_t>(std::min<uint32_t>(count, 0x7FFFFFFF)));
  err = got < static_cast<int32_t>(count) ? stream->LastError() : 0;
  return got < 0 ? 0 : static_cast<uint32_t>(got);
}

uint32_t TStreamCabinetFileHandler::Write(intptr_t handle, const void* buffer, uint32_t count, int& err) {
  TFileStream32* stream = StreamOf(handle);
  if (stream == nullptr) {
    err = -1;
    return 0;
  }
  const int32_t put = stream->Write(buffer, static_cast<int32_t>(std::min<uint32_t>(count, 0x7FFFFFFF)));
  // A short write must never look like success: if the stream has no error of its own, EIO is
  // reported. Read has no such substitute.
  err = put < static_cast<int32_t>(count) ? (stream->LastError() != 0 ? stream->LastError() : EIO) : 0;
  return put < 0 ? 0 : static_cast<uint32_t>(put);
}

int TStreamCabinetFileHandler::Close(intptr_t handle, int& err) {
  // Erasing the stream from the list destroys it. An unknown handle removes nothing and still
  // returns 0.
  FStreams.erase(std::remove_if(FStreams.begin(), FStreams.end(),
                                [handle](const auto& stream) { return stream->Handle() == handle; }),
                 FStreams.end());
  err = 0;
  return 0;
}

int64_t TStreamCabinetFileHandler::Seek(intptr_t handle, int64_t distance, int origin, int& err) {
  TFileStream32* stream = StreamOf(handle);
  if (stream == nullptr) {
    err = -1;
    return -1;
  }
  // Any origin other than SEEK_CUR and SEEK_END counts from the beginning.
  const TSeekOrigin from = origin == SEEK_CUR ? soCurrent : origin == SEEK_END ? soEnd : soBeginning;
  const int64_t position = stream->Seek(distance, from);
  err = (position < 0 || (origin == SEEK_SET && position != distance)) ? stream->LastError() : 0;
  // A negative position always comes with a nonzero `err`, even if the stream recorded none.
  if (position < 0 && err == 0) err = -1;
  return position;
}

// Returns 1 on success and 0 on failure, unlike Close, where 0 is success.
int TStreamCabinetFileHandler::Delete(const std::string& name, int& err) {
  if (::unlink(name.c_str()) == 0) {
    err = 0;
    return 1;
  }
  err = errno;
  return 0;
}

ECabinetError::ECabinetError(int32_t errorOper, int32_t errorType)
    : std::runtime_error(CabinetErrorText(errorOper, errorType)), ErrorOper(errorOper), ErrorType(errorType) {}
