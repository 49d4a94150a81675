// Archives made at test time by peer tools and Python, shared by the engine
// suites that read them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Volumes.h"
#include "TestKit/TestKit.h"

namespace EngineTest {

// Runs a Python 3 script in cwd; fails the test when it does not succeed.
inline std::string Python(const std::string& script, const std::string& cwd) {
  const TestKit::ToolResult result = TestKit::RunTool({"python3", "-c", script}, cwd);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return result.output;
}

// Runs a tool in cwd; fails the test when it does not succeed.
inline std::string RunPeer(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::string& input = "") {
  const TestKit::ToolResult result = TestKit::RunTool(argv, cwd, input);
  EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.output;
  return result.output;
}

// Text that compresses well, so peers do not store it.
inline std::string Compressible(size_t size, int seed = 0) {
  std::string text;
  while (text.size() < size) text += "line " + std::to_string(text.size() % 991 + seed) + " of sample text\n";
  text.resize(size);
  return text;
}

// Bytes that do not compress, the same for the same seed.
inline std::string Noise(size_t size, uint32_t seed) {
  std::string data;
  data.reserve(size);
  for (size_t i = 0; i < size; ++i) data += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return data;
}

// The pieces of a split set made in folder (name.z01, name.z02, ..., name.zip),
// in order.
inline std::vector<std::string> SplitSetPieces(const std::string& folder, const std::string& name) {
  std::vector<std::string> pieces;
  for (int n = 1;; ++n) {
    char piece[32];
    std::snprintf(piece, sizeof piece, "%s.z%02d", name.c_str(), n);
    if (!std::filesystem::exists(folder + "/" + piece)) break;
    pieces.push_back(folder + "/" + piece);
  }
  pieces.push_back(folder + "/" + name + ".zip");
  return pieces;
}

// Puts each piece on a removable disk of its own, as spanning writes them:
// the file fileName on disks labelled "PKBACK# 001", "PKBACK# 002", ... of a
// fake drive whose folder is drive. The disks keep their files in folders
// beside the drive. Answers the number of disks.
inline int PutOnSpannedDisks(Platform::FakeVolumes& fake, const std::string& drive,
                             const std::vector<std::string>& pieces, const std::string& fileName) {
  fake.AddDrive(drive, true);
  int disks = 0;
  for (const std::string& piece : pieces) {
    const std::string store = drive + "-disk" + std::to_string(++disks);
    TestKit::WriteFile(store + "/" + fileName, TestKit::ReadFile(piece));
    char label[24];
    std::snprintf(label, sizeof label, "PKBACK# %03d", disks);
    fake.AddDisk(drive, {label, 0x100u + static_cast<uint32_t>(disks), 1457664, 0, store});
  }
  return disks;
}

// Every file under root by relative path with its bytes ("/" for folders).
inline std::map<std::string, std::string> Tree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    files[relative] = item.is_directory() ? "/" : TestKit::ReadFile(item.path().string());
  }
  return files;
}

// An extractor of type T on archive (a full path) writing into out, with every
// entry wanted, stored folders created and the codes of its errors collected
// in errors (cleared here).
template <class T, class TType>
std::unique_ptr<T> MakeExtractor(const std::string& archive, TType type, const std::string& out,
                                 std::vector<int32_t>& errors) {
  auto extractor = std::make_unique<T>();
  extractor->SetArchiveFile(archive);
  extractor->SetArcType(type);
  extractor->SetExtractDir(out);
  extractor->CreateStoredDirs = true;
  extractor->SetFileSpec({"*.*"});
  extractor->OnError = [&errors](auto&, const std::string&, const std::string&, const std::string&,
                                 int32_t code) { errors.push_back(code); };
  errors.clear();
  return extractor;
}

}  // namespace EngineTest
