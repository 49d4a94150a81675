// Archives made at test time by peer tools and Python, shared by the engine
// suites that read them.
#pragma once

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

}  // namespace EngineTest
