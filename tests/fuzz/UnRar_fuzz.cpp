// Our RAR library through its interface: every header of the input read and
// every entry tested (later volumes are refused).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Platform/UnRar/UnRarApi.h"
#include "FuzzInput.h"

// libarchive asks malloc for impossible sizes on some damaged data and takes
// the refusal as an error; malloc answers null here as it does outside the
// sanitizer. Our own code allocates with new, which still reports them.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Volumes are refused, data is counted and passwords are offered.
int Callback(unsigned message, intptr_t, intptr_t p1, intptr_t p2) {
  if (message == RAR_MSG_CHANGE_VOLUME) return p2 == RAR_VOLUME_ASK ? -1 : 1;
  if (message == RAR_MSG_NEED_PASSWORD) {
    std::snprintf(reinterpret_cast<char*>(p1), static_cast<size_t>(p2), "password");
  }
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  const std::string path = FuzzKit::WriteInput(data, size, "rar");
  RarOpenArchiveDataEx open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OPEN_EXTRACT;
  open.Callback = Callback;
  void* handle = RAROpenArchiveEx(&open);
  if (handle == nullptr) return 0;
  auto header = std::make_unique<RarHeaderDataEx>();
  // A failed test moves on to the next header, as the program's walk does.
  while (RARReadHeaderEx(handle, header.get()) == RAR_SUCCESS) {
    RARProcessFile(handle, RAR_OP_TEST, nullptr, nullptr);
  }
  RARCloseArchive(handle);
  return 0;
}
