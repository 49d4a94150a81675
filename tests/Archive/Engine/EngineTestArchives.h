// Archives made at test time by peer tools and Python, shared by the engine
// suites that read them.
#pragma once

#include <filesystem>
#include <map>
#include <string>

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

// Bytes that do not compress.
inline std::string Noise(size_t size, uint32_t seed) {
  std::string data;
  for (size_t i = 0; i < size; ++i) data += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return data;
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

}  // namespace EngineTest
