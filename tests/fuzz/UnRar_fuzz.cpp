// Our RAR library through its interface: every header of the input read and
// every entry tested (later volumes are refused). Passwords are offered;
// an entry's data is cut off after some megabytes, through the callback as a
// user would cancel, so that an input that unpacks to gigabytes stays quick.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "Platform/UnRar/UnRarApi.h"

// A dictionary size from damaged headers can ask for more memory than the
// sanitizer hands out: calloc answers null then, as it would outside it, and
// the library takes that as a failure of the entry.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr uint64_t kMostBytesPerEntry = 8u << 20;
uint64_t entryBytes = 0;

// Volumes are refused, data is counted and passwords are offered.
int Callback(unsigned message, intptr_t, intptr_t p1, intptr_t p2) {
  if (message == RAR_MSG_CHANGE_VOLUME) return p2 == RAR_VOLUME_ASK ? -1 : 1;
  if (message == RAR_MSG_NEED_PASSWORD) {
    std::snprintf(reinterpret_cast<char*>(p1), static_cast<size_t>(p2), "password");
  }
  if (message == RAR_MSG_PROCESS_DATA) {
    entryBytes += static_cast<uint64_t>(p2);
    if (entryBytes > kMostBytesPerEntry) return -1;
  }
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  const std::string path = FuzzKit::WriteInput(data, size, "rar");
  RarOpenArchiveDataEx open{};
  char comment[1024];
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OPEN_EXTRACT;
  open.Callback = Callback;
  open.CmtBuf = comment;
  open.CmtBufSize = sizeof comment;
  void* handle = RAROpenArchiveEx(&open);
  if (handle == nullptr) return 0;
  auto header = std::make_unique<RarHeaderDataEx>();
  // A failed test moves on to the next header, as the program's walk does.
  while (RARReadHeaderEx(handle, header.get()) == RAR_SUCCESS) {
    entryBytes = 0;
    RARProcessFile(handle, RAR_OP_TEST, nullptr, nullptr);
  }
  RARCloseArchive(handle);
  return 0;
}
