/*
 * Gives tests their scratch folders, environment variables, child processes and resource limits,
 * and undoes what it changes. Guards set process-wide state in the constructor and put it back in
 * the destructor, so nested guards must end in reverse order. External tools go through RunTool,
 * which collects exit code and output by way of files in a TempDir. Steps that would spoil the
 * test process itself, by dropping privileges or lowering limits, run in a forked child whose exit
 * code carries back a single yes or no.
 */
#include "TestKit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace fs = std::filesystem;

namespace TestKit {

uint32_t Crc32Of(std::string_view data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Counts overlapping matches, since the search resumes one character after each hit: "aa" occurs
// twice in "aaa". An empty Part matches at each position and at the end, giving size + 1.
size_t Occurrences(std::string_view Text, std::string_view Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); at != std::string_view::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so it needs this
  // writable string.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mofra-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only entries behind; give write access back first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    // Access is added while the iterator stands on the directory, before increment opens it.
    // Symlinks are left out because permissions() follows them and would change a target that may
    // lie outside the folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

ConfigDirGuard::ConfigDirGuard() {
  // hadOld_ tells a variable that was unset from one that was set to an empty string.
  if (const char* old = std::getenv("MOFRA_CONFIG_DIR")) {
    hadOld_ = true;
    old_ = old;
  }
  setenv("MOFRA_CONFIG_DIR", dir_.path().c_str(), 1);
}

ConfigDirGuard::~ConfigDirGuard() {
  if (hadOld_)
    setenv("MOFRA_CONFIG_DIR", old_.c_str(), 1);
  else
    unsetenv("MOFRA_CONFIG_DIR");
}

DesktopFoldersGuard::DesktopFoldersGuard() {
  const std::pair<const char*, std::string> folders[] = {
      {"HOME", dir_.path()},
      {"XDG_CONFIG_HOME", dir_.file(".config")},
      {"XDG_DATA_HOME", dir_.file(".local/share")},
      {"XDG_CACHE_HOME", dir_.file(".cache")},
  };
  const char* sessionNames[] = {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"};
  for (const auto& [name, value] : folders) {
    const char* old = std::getenv(name);
    // nullopt records that the variable was unset, so the destructor removes it instead of setting
    // it empty. The copy must be taken before setenv, which may invalidate the pointer from
    // getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    fs::create_directories(value);
    setenv(name, value.c_str(), 1);
  }
  for (const char* name : sessionNames) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    unsetenv(name);
  }
}

DesktopFoldersGuard::~DesktopFoldersGuard() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A name with a slash is returned unchecked, so HaveTool answers true for it even when no such
// file exists. An empty PATH entry means the current directory.
static std::string FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool HaveTool(const std::string& name) { return !FindOnPath(name).empty(); }

// Files instead of pipes mean the child can't block on a full pipe while this process waits, and
// it sees end of input after standardInput. When the program isn't found or can't be spawned,
// exitCode keeps its default and output says why.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::string& standardInput) {
  ToolResult result;
  std::string program = FindOnPath(argv.at(0));
  if (program.empty()) {
    result.output = "not found: " + argv[0];
    return result;
  }
  TempDir io;
  std::string inPath = io.file("stdin"), outPath = io.file("stdout");
  WriteFile(inPath, standardInput);

  std::string absCwd = fs::absolute(cwd).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Sharing one descriptor also shares the file offset, so both streams land in the order written;
  // opening the file twice would let them overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, absCwd.c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.output = "spawn failed: " + argv[0];
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Follows the shell's convention for a child ended by a signal: SIGKILL, 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadFile(outPath);
  return result;
}

// The script sees the mount point as $1 and args from $2 on, the second "sh" being $0. The mount
// lives in a namespace of its own and vanishes when the shell ends, so results must be printed by
// the script. Exit code 77 is reserved for a failed mount: a script ending with it also yields
// nullopt.
std::optional<ToolResult> RunOnSmallFileSystem(const std::string& mountPoint, const std::string& size,
                                               const std::string& script, const std::vector<std::string>& args) {
  constexpr int kCannotMount = 77;
  std::vector<std::string> argv = {"unshare", "-rm", "sh", "-c",
                                   "mount -t tmpfs -o size=" + size + " none \"$1\" || exit " + std::to_string(kCannotMount) + "\n" + script, "sh",
                                   mountPoint};
  argv.insert(argv.end(), args.begin(), args.end());
  ToolResult run = RunTool(argv);
  if (run.exitCode == kCannotMount || run.output.rfind("not found: ", 0) == 0) return std::nullopt;
  return run;
}

std::optional<ToolResult> ExtractOntoSmallFileSystem(const std::string& mountPoint, const std::string& size,
                                                     const std::string& arctool, const std::string& archive) {
  // The run's own exit code is that of ls, so the extraction's code is printed as an "exit" line
  // between its messages and the file list.
  return RunOnSmallFileSystem(mountPoint, size,
                              "\"$2\" extract \"$3\" --dest \"$1\" 2>&1; echo \"exit $?\"; ls -A \"$1\"\n",
                              {arctool, archive});
}

namespace {

// Runs `step` in a forked child; true when it returned true there. What the
// child printed is flushed before it ends.
bool SucceedsInChild(const std::function<bool()>& step) {
  // Output still buffered here would be copied by fork and printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const bool succeeded = step();
    std::fflush(nullptr);
    // _exit skips the parent's exit handlers and static destructors, and stdio flushing with them,
    // hence the flush above.
    _exit(succeeded ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Paths are handed over while still root; a caller who isn't root runs the step as is. Test
// failures are recorded in the child's memory only, so they return through the exit code. A
// failure recorded before the call is inherited by the child and gives false too.
bool RunAsOrdinaryUser(const std::function<void()>& step, const std::vector<std::string>& ownedPaths) {
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  if (root)
    for (const std::string& path : ownedPaths)
      if (lchown(path.c_str(), kNobody, kNobody) != 0) return false;
  return SucceedsInChild([&] {
    // The user id goes last, because without root the groups can no longer be changed.
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) return false;
    step();
    return !::testing::Test::HasFailure();
  });
}

bool OnRootFileSystem(const std::string& path) {
  struct stat root {}, here {};
  return ::stat("/", &root) == 0 && ::stat(path.c_str(), &here) == 0 && root.st_dev == here.st_dev;
}

bool SucceedsWithinSeconds(unsigned seconds, const std::function<bool()>& step) {
  return SucceedsInChild([&] {
    // SIGALRM's default action ends the child, which counts as failure. Set in the child because
    // fork doesn't pass on pending alarms; 0 seconds sets no limit.
    alarm(seconds);
    return step();
  });
}

bool SucceedsWithinAddressSpace(uint64_t headroom, const std::function<bool()>& step) {
  long pages = 0;
  // The first field is the total mapped size in pages: 50000 pages of 4096 bytes put the limit at
  // 204800000 bytes plus headroom.
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
  return SucceedsInChild([&] {
    const rlimit space{limit, limit};
    return setrlimit(RLIMIT_AS, &space) == 0 && step();
  });
}

std::string FixturesDir() {
  // A non-empty variable takes precedence: if it has no "public" folder the result is empty, with
  // no fallback to the built-in path.
  if (const char* env = std::getenv("MOFRA_FIXTURES_DIR"); env && *env) {
    std::error_code ec;
    return fs::is_directory(std::string(env) + "/public", ec) ? std::string(env) + "/public" : "";
  }
  std::error_code ec;
  std::string dir = std::string(MOFRA_FIXTURES_DIR) + "/public";
  return fs::is_directory(dir, ec) ? fs::canonical(dir, ec).string() : "";
}

LoadedLibrary::LoadedLibrary(std::string path) : path_(std::move(path)) {
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path_.c_str(), dlerror());
    std::abort();
  }
}

void* LoadedLibrary::Symbol(const char* name) const {
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "%s has no %s\n", path_.c_str(), name);
    std::abort();
  }
  return symbol;
}

std::set<std::string> ExportedNames(const std::string& library) {
  const ToolResult listing = RunTool({"nm", "-D", "--defined-only", library});
  std::set<std::string> names;
  if (listing.exitCode != 0) return names;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    // Keeps global functions, weak symbols and data, from lines such as "0000000000001139 T name".
    // An nm failure gives an empty set, just like a library without exports.
    if (kind == "T" || kind == "W" || kind == "D" || kind == "B") names.insert(name);
  }
  return names;
}

// With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
// Only the soft limit is lowered, so the destructor may raise it again without privileges; it does
// so before restoring the signal's handler.
TFileSizeLimit::TFileSizeLimit(uint64_t bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  oldSoft_ = limit.rlim_cur;
  previous_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

TFileSizeLimit::~TFileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = oldSoft_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous_);
}

}  // namespace TestKit
