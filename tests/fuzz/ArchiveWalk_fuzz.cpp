// One archive format end to end: the lister's header walk over the input,
// then a test run of the format's extractor over every entry. Built once per
// format with FUZZ_EXTRACTOR (the extractor class), FUZZ_HEADER (its header),
// FUZZ_TYPE (the archive type) and FUZZ_EXTENSION.
#include <cstdint>
#include <string>

#include FUZZ_HEADER
#include "Exe/Archive/Engine/dozDozView.h"
#include "FuzzKit.h"

namespace {

void WalkHeaders(const std::string& path) {
  TDozView view;
  view.SetArchiveFile(path);
  view.OnRead = [](TZipCommon&, int64_t, int32_t) {};
  view.OnError = [](auto&, const std::string&, const std::string&, const std::string&, int32_t) {};
  view.Activate();
}

void TestEntries(const std::string& path) {
  FUZZ_EXTRACTOR extractor;
  extractor.SetArchiveFile(path);
  extractor.SetArcType(FUZZ_TYPE);
  extractor.SetExtractDir("/nonexistent/mofra-fuzz");
  extractor.SetFileSpec({"*.*"});
  extractor.SetPassword("password");
  extractor.OnError = [](auto&, const std::string&, const std::string&, const std::string&, int32_t) {};
  extractor.Test();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  ResetEngineContext();
  const std::string path = FuzzKit::WriteInput(data, size, FUZZ_EXTENSION);
  // The engine raises its own exceptions for damaged archives; they are
  // answers, not faults. Anything the sanitizers see is.
  try {
    WalkHeaders(path);
  } catch (const std::exception&) {
  }
  try {
    TestEntries(path);
  } catch (const std::exception&) {
  }
  return 0;
}
