// Our ACE library through its interface: the header walk of the input as a
// listing, then a test run over every entry (stored and compressed data
// decoded and checked against its CRC-32, encrypted entries tried with one
// password and no other; later volumes are refused).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/UnAce/UnAceApi.h"
#include "FuzzInput.h"

namespace {

int Refuse(AceRequestRecord*) { return ACE_ANSWER_SKIP; }
int Accept(AceGlobalRecord*) { return ACE_ANSWER_OK; }
int Follow(AceStateRecord*) { return ACE_ANSWER_OK; }

AceFilesToProcess EveryEntry() { return {"", "*", "", 0}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  const std::string path = FuzzKit::WriteInput(data, size, "ace");
  AceGlobalData global{};
  global.InfoCallback = Accept;
  global.ErrorCallback = Accept;
  global.StateCallback = Follow;
  global.RequestCallback = Refuse;
  ACEInitDll(&global);
  AceArchiveData archive{};
  ACEReadArchiveData(path.c_str(), &archive);
  AceListData list{EveryEntry()};
  ACEList(path.c_str(), &list);
  AceTestData test{EveryEntry(), "password"};
  ACETest(path.c_str(), &test);
  return 0;
}
