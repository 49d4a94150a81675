// Helpers shared by every test suite: temporary folders, a fresh config folder,
// peer archivers and the public sample archives beside the checkout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TestKit {

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string file(const std::string& relative) const;

 private:
  std::string path_;
};

// Points MOFRA_CONFIG_DIR at a fresh empty folder for the lifetime of the
// object and restores the previous value afterwards.
class ConfigDirGuard {
 public:
  ConfigDirGuard();
  ~ConfigDirGuard();
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool hadOld_ = false;
  std::string old_;
};

// Points HOME and the XDG folders (config, data, cache) at fresh folders and
// hides the desktop session's name, so desktop tools (xdg-mime and the cache
// updaters) work on a private home for the lifetime of the object; the
// previous values come back afterwards.
class DesktopFoldersGuard {
 public:
  DesktopFoldersGuard();
  ~DesktopFoldersGuard();
  DesktopFoldersGuard(const DesktopFoldersGuard&) = delete;
  DesktopFoldersGuard& operator=(const DesktopFoldersGuard&) = delete;
  const std::string& home() const { return dir_.path(); }
  std::string configHome() const { return dir_.file(".config"); }
  std::string dataHome() const { return dir_.file(".local/share"); }

 private:
  TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Files written by this process may grow to `bytes` only, as on a full disk,
// while the object lives: a write beyond fails (EFBIG) instead of stopping
// the process.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(uint64_t bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  uint64_t oldSoft_ = 0;
  void (*previous_)(int) = nullptr;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);  // makes parent folders

// The CRC-32 of data as zlib computes it: the reference the tests compare with.
uint32_t Crc32Of(std::string_view data);

// How often Part stands in Text (a tool's output): a line said once.
size_t Occurrences(std::string_view Text, std::string_view Part);

// True when a program of that name is on PATH.
bool HaveTool(const std::string& name);

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};
// Runs argv[0] (looked up on PATH) with the arguments, in cwd, with optional
// standard input. Never through a shell.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& cwd = ".",
                   const std::string& standardInput = "");

// Runs the shell script in a private mount namespace where a file system of
// `size` ("256k") is mounted on the folder mountPoint, which the script gets
// as $1, and args as $2 on. Unset when no such file system can be mounted
// here (unshare missing or not permitted): the caller skips.
std::optional<ToolResult> RunOnSmallFileSystem(const std::string& mountPoint, const std::string& size,
                                               const std::string& script, const std::vector<std::string>& args);
// `arctool extract archive` with a file system of `size` on mountPoint as its
// destination: the output ends with "exit N" and the names left there.
std::optional<ToolResult> ExtractOntoSmallFileSystem(const std::string& mountPoint, const std::string& size,
                                                     const std::string& arctool, const std::string& archive);

// Runs `step` in a child process that, when this process is root, first hands
// `ownedPaths` to the unprivileged user "nobody" (uid and gid 65534) and drops
// to that user: permission checks then behave as they do for a user. Failed
// expectations inside the step are printed by the child; the answer is true
// when the step ran without any. The caller's temporary folders are closed to
// that user unless opened up or listed.
bool RunAsOrdinaryUser(const std::function<void()>& step, const std::vector<std::string>& ownedPaths = {});

// True when path lies on the file system of the root folder.
bool OnRootFileSystem(const std::string& path);

// Runs `step` in a child process that is stopped after `seconds`: the answer
// is true when the step returned true in time. For a step that, broken,
// would wait for ever.
bool SucceedsWithinSeconds(unsigned seconds, const std::function<bool()>& step);

// Runs `step` in a child process whose address space may grow no more than
// `headroom` bytes beyond what this process has mapped now: the answer is
// true when the step returned true within it. AddressSanitizer's shadow
// memory does not fit under such a limit: tests that call this begin with
// MOFRA_REQUIRE_ADDRESS_SPACE_LIMIT().
bool SucceedsWithinAddressSpace(uint64_t headroom, const std::function<bool()>& step);

// A shared library of ours loaded by path with dlopen, as the program loads
// it by name. A library or function that is missing stops the test program
// with the reason: every test of such a suite needs it.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(std::string path);
  template <typename Function>
  void Bind(Function& target, const char* name) const {
    target = reinterpret_cast<Function>(Symbol(name));
  }

 private:
  void* Symbol(const char* name) const;
  std::string path_;
  void* handle_ = nullptr;
};

// The names a shared library exports (functions and data, as nm -D lists
// them); empty when nm fails.
std::set<std::string> ExportedNames(const std::string& library);

// The public sample archives folder, or "" when it is absent.
std::string FixturesDir();

}  // namespace TestKit

// Skips the current test with a reason when a peer program is missing.
#define MOFRA_REQUIRE_TOOL(name)                                              \
  do {                                                                        \
    if (!TestKit::HaveTool(name)) GTEST_SKIP() << "peer tool '" << (name)     \
                                               << "' is not installed";       \
  } while (0)

// Skips the current test in builds whose address space cannot be limited.
#if defined(__SANITIZE_ADDRESS__)
#define MOFRA_REQUIRE_ADDRESS_SPACE_LIMIT() \
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer"
#else
#define MOFRA_REQUIRE_ADDRESS_SPACE_LIMIT() \
  do {                                      \
  } while (0)
#endif

// Skips the current test with a reason when the public samples are absent;
// otherwise sets `var` to the sample folder.
#define MOFRA_REQUIRE_FIXTURES(var)                                               \
  std::string var = TestKit::FixturesDir();                                       \
  do {                                                                            \
    if (var.empty()) GTEST_SKIP() << "public sample archives (shared/fixtures) " \
                                     "are not beside this checkout";             \
  } while (0)
