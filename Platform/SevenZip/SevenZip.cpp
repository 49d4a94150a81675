// lib7z.so: the 7z library interface (SevenZipApi.h). Listing and the
// extraction of unencrypted archives go through libarchive's 7z reader;
// archives it cannot list (encrypted headers) are listed by the 7zz program,
// and encrypted archives are extracted by it into a private staging folder
// inside the destination, from which the files are moved through the safe
// join. Passwords reach the program on its standard input.
#include "Platform/SevenZip/SevenZipApi.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/FileSystem.h"
#include "Platform/LibArchiveEntry.h"
#include "Platform/SafePath.h"
#include "Platform/WorkFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kReadBlock = 65536;
// The start of the names of the private folders the 7zz program extracts
// into, inside the destination.
constexpr std::string_view kStagingPrefix = ".7z-";
// Room for a password the caller's question gives.
constexpr uint32_t kPasswordSize = 1024;

// ---- listing --------------------------------------------------------------------

struct Entry {
  std::string name;  // UTF-8, "/" between folders
  uint64_t size = 0;
  std::optional<Platform::FileTime> modified;  // none where the archive keeps no time
  unsigned attributes = 0;
  bool link = false;  // a symbolic link: never made on extraction
  bool anti = false;  // a deletion an update recorded: no entry of the archive
};

struct Listing {
  std::vector<Entry> entries;
  size_t next = 0;
};

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

Reader Open7z(const std::string& name) {
  Reader reader(archive_read_new(), archive_read_free);
  archive_read_support_format_7zip(reader.get());
  if (archive_read_open_filename(reader.get(), name.c_str(), kReadBlock) != ARCHIVE_OK) reader.reset();
  return reader;
}

std::string SlashName(archive_entry* entry) {
  std::string name = Platform::EntryName(entry);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// The entry's modification time; none where the archive keeps no time.
std::optional<Platform::FileTime> ModifiedTimeOf(archive_entry* entry) {
  return archive_entry_mtime_is_set(entry) ? std::optional(Platform::ModificationTime(entry)) : std::nullopt;
}

// Every entry of the archive; nothing when a header cannot be read.
std::optional<std::vector<Entry>> ReadEntries(const std::string& name, bool* encrypted = nullptr) {
  Platform::Utf8LocaleScope locale;
  Reader reader = Open7z(name);
  if (!reader) return std::nullopt;
  std::vector<Entry> entries;
  archive_entry* entry = nullptr;
  int result;
  while ((result = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    if (encrypted != nullptr && archive_entry_is_encrypted(entry)) *encrypted = true;
    const uint64_t size = archive_entry_size_is_set(entry) ? uint64_t(archive_entry_size(entry)) : 0;
    entries.push_back({SlashName(entry), size, ModifiedTimeOf(entry), Platform::DosAttributes(entry),
                       archive_entry_filetype(entry) == AE_IFLNK});
  }
  if (result != ARCHIVE_EOF) return std::nullopt;
  return entries;
}

// libarchive's 7z reader gives every time before 1970 as 1970-01-01
// 00:00:00 exactly; the 7zz program gives those times as they are.
bool MayHoldTimesBefore1970(const std::vector<Entry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const Entry& entry) {
    return entry.modified && entry.modified->seconds == 0 && entry.modified->nanoseconds == 0;
  });
}

// An entry's time as the records give it: in seconds (0 when it has none)
// and in its DOS form.
struct RecordTime {
  explicit RecordTime(const std::optional<Platform::FileTime>& modified)
      : seconds(modified ? modified->seconds : 0), dos(Platform::DosDateTime(seconds)), known(modified.has_value()) {}
  uint16_t DosDate() const { return static_cast<uint16_t>(dos >> 16); }
  uint16_t DosTime() const { return static_cast<uint16_t>(dos & 0xFFFF); }
  std::time_t seconds;
  uint32_t dos;
  bool known;
};

void Fill(const Entry& entry, SevenZipIndividualInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->OriginalSize = entry.size;
  info->OSType = 1;
  const RecordTime time(entry.modified);
  info->Date = time.DosDate();
  info->Time = time.DosTime();
  info->ModifiedTime = time.seconds;
  info->HasModifiedTime = time.known;
  std::snprintf(info->FileName, sizeof info->FileName, "%s", entry.name.c_str());
  const bool folder = (entry.attributes & 0x10u) != 0;
  std::snprintf(info->Attribute, sizeof info->Attribute, "%c--%c%c", folder ? '-' : 'A',
                (entry.attributes & 0x01u) ? 'R' : '-', folder ? 'D' : '-');
}

// ---- commands -------------------------------------------------------------------

struct Command {
  bool withPaths = true;
  std::string archive;
  std::string destination;
  std::vector<std::string> names;  // empty: everything
  std::string password;
  bool skipExisting = false;  // -aos: a file already at the destination stays
  bool valid = false;
};

Command ParseCommand(const std::string& text) {
  Command command;
  const std::vector<std::string> tokens = Platform::SplitLibraryCommand(text);
  if (tokens.size() < 2 || (tokens[0] != "x" && tokens[0] != "e")) return command;
  command.withPaths = tokens[0] == "x";
  for (size_t i = 1; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t.rfind("-o", 0) == 0) command.destination = t.substr(2);
    else if (t.rfind("-p", 0) == 0) command.password = t.substr(2);
    else if (t.rfind("-ir!", 0) == 0) command.names.push_back(t.substr(4));
    else if (t.rfind("-i!", 0) == 0) command.names.push_back(t.substr(3));
    else if (t == "-aos") command.skipExisting = true;
    else if (t == "-r" || t == "-hide") continue;
    else if (command.archive.empty()) command.archive = t;
    else if (t != "*.*" && t != "*") command.names.push_back(t);
  }
  command.valid = !command.archive.empty() && !command.destination.empty();
  return command;
}

bool Selected(const Command& command, const std::string& name) {
  if (command.names.empty()) return true;
  return std::find(command.names.begin(), command.names.end(), name) != command.names.end();
}

std::string OutputPath(const Command& command, const std::string& name) {
  return command.withPaths ? name : fs::path(name).filename().string();
}

SevenZipCallback g_callback = nullptr;
// The replace question, of either kind; at most one is set.
SevenZipOverwriteProc g_overwriteProc = nullptr;
SevenZipOverwriteTimeProc g_overwriteTimeProc = nullptr;

// What becomes of a file (or anything but a folder) already at target.
enum class Existing { Write, Keep, Stop };

// The caller's replace question about an entry of size bytes with the time
// modified; replaced when there is no question.
int AskAboutExisting(void* window, const std::string& target, uint64_t size,
                     const std::optional<Platform::FileTime>& modified) {
  const RecordTime time(modified);
  if (g_overwriteTimeProc != nullptr)
    return g_overwriteTimeProc(window, target.c_str(), size, time.DosDate(), time.DosTime(), time.seconds, time.known);
  if (g_overwriteProc != nullptr) return g_overwriteProc(window, target.c_str(), size, time.DosDate(), time.DosTime());
  return SEVENZIP_REPLACE;
}

// Kept with -aos, else as the caller's replace question answers about an
// entry of size bytes with the time modified.
Existing DecideAboutExisting(void* window, const Command& command, const std::string& target, uint64_t size,
                             const std::optional<Platform::FileTime>& modified) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(target, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return Existing::Write;
  if (command.skipExisting) return Existing::Keep;
  switch (AskAboutExisting(window, target, size, modified)) {
    case SEVENZIP_REPLACE: return Existing::Write;
    case SEVENZIP_KEEP: return Existing::Keep;
    default: return Existing::Stop;
  }
}

bool Report(void* window, unsigned state, const std::string& name, uint64_t size, uint64_t written,
            const std::string& target = {}) {
  if (g_callback == nullptr) return true;
  SevenZipExtractingInfo info{};
  info.FileSize = size;
  info.WriteSize = written;
  std::snprintf(info.SourceFileName, sizeof info.SourceFileName, "%s", name.c_str());
  std::snprintf(info.DestFileName, sizeof info.DestFileName, "%s", target.c_str());
  return g_callback(window, SEVENZIP_MSG_PROGRESS, state, &info) != 0;
}

// Tells the caller that the file of the entry Name at Target was written
// (SEVENZIP_END) or kept as it was (SEVENZIP_KEPT). A stop it answers ends
// the run at the next file begun.
void ReportSettled(void* window, unsigned state, const std::string& name, const std::string& target, uint64_t size) {
  Report(window, state, name, size, state == SEVENZIP_END ? size : 0, target);
}

struct RunResult {
  std::string text;
  bool failed = false;
  bool aborted = false;
  bool undecodable = false;     // data libarchive could not decode
  bool withoutProgram = false;  // the 7zz program could not be started
  // The files the run wrote, or kept as they were at the destination.
  std::vector<std::string> settled = {};
};

// Links are not made: each one selected is named, and the run fails.
void ReportLinkLeftOut(const std::string& name, RunResult& run) {
  run.text += Platform::LinkLeftOutLine(name);
  run.failed = true;
}

// Makes the folder of the entry Name at Target with the permission bits
// Mode the archive stores, as its files keep theirs: within the
// file-creation mask, never setgid or sticky, and with its owner's full
// access, so that what follows it can be put inside. One that cannot be
// made (a file of its name in the way) is named, and the run fails.
void MakeFolderOf(const std::string& target, const std::string& name, uint32_t mode, RunResult& run) {
  if (Platform::MakeFolders(target)) {
    Platform::ApplyUnixMode(target, mode | S_IRWXU);
    return;
  }
  run.text += "Error: cannot create folder: " + name + "\n";
  run.failed = true;
}

// An entry whose name leads out of the destination is left out and named.
void ReportUnsafeName(const std::string& name, RunResult& run) {
  run.text += "Error: unsafe name: " + name + "\n";
  run.failed = true;
}

// In-process extraction of an unencrypted archive.
RunResult ExtractWithLibrary(void* window, const Command& command) {
  Platform::Utf8LocaleScope locale;
  RunResult run;
  Reader reader = Open7z(command.archive);
  if (!reader) return {"Error: cannot open the archive\n", true, false};
  archive_entry* entry = nullptr;
  int result;
  Platform::FolderTimes folderTimes;
  while ((result = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const std::string name = SlashName(entry);
    const bool folder = Platform::IsFolderEntry(entry);
    if (!Selected(command, name) || (folder && !command.withPaths)) continue;
    const std::optional<std::string> target = Platform::SafeJoin(command.destination, OutputPath(command, name));
    if (!target) {
      ReportUnsafeName(name, run);
      continue;
    }
    const uint64_t size = archive_entry_size_is_set(entry) ? uint64_t(archive_entry_size(entry)) : 0;
    if (!Report(window, SEVENZIP_BEGIN, name, size, 0)) return {run.text + "Operation aborted\n", true, true};
    if (folder) {
      MakeFolderOf(*target, name, uint32_t(archive_entry_perm(entry)), run);
      if (archive_entry_mtime_is_set(entry)) folderTimes.Remember(*target, Platform::ModificationTime(entry));
      continue;
    }
    if (archive_entry_filetype(entry) == AE_IFLNK) ReportLinkLeftOut(name, run);
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const Existing existing = DecideAboutExisting(window, command, *target, size, ModifiedTimeOf(entry));
    if (existing == Existing::Stop) return {run.text + "Operation aborted\n", true, true};
    if (existing == Existing::Keep) {
      run.settled.push_back(name);
      ReportSettled(window, SEVENZIP_KEPT, name, *target, size);
      continue;
    }
    int writeError = 0;
    const Platform::EntryDataResult data = Platform::WriteEntryData(
        reader.get(), entry, *target,
        [&](uint64_t written) { return Report(window, SEVENZIP_IN_PROCESS, name, size, written); }, &writeError);
    if (data == Platform::EntryDataResult::Stopped) return {run.text + "Operation aborted\n", true, true};
    if (data == Platform::EntryDataResult::Written) {
      run.settled.push_back(name);
      ReportSettled(window, SEVENZIP_END, name, *target, size);
    }
    if (data == Platform::EntryDataResult::Failed) {
      run.text += "Error: data error: " + name + "\n";
      run.failed = run.undecodable = true;
    }
    if (data == Platform::EntryDataResult::WriteFailed) {
      run.text += Platform::WriteFailureLine(name, writeError);
      run.failed = true;
      // Nothing more fits on a full disk.
      if (Platform::IsDiskFull(writeError)) return run;
    }
  }
  if (result != ARCHIVE_EOF) run.text += "Error: damaged archive\n", run.failed = run.undecodable = true;
  folderTimes.Apply();
  return run;
}

// A file's modification time (a final link not followed); 0 when it cannot be read.
Platform::FileTime ModificationTimeOf(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return 0;
  return Platform::FileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Moves the file the program wrote at Staged to Target, the file of the
// entry's output Relative, unless the command or the replace question keeps
// what is there; false, with the run marked aborted, when the question stops
// the run.
bool MoveStagedFile(void* window, const Command& command, const fs::path& staged, const std::string& relative,
                    const std::string& target, RunResult& run) {
  std::error_code sizeError;
  const uint64_t size = fs::file_size(staged, sizeError);
  const Existing existing = DecideAboutExisting(window, command, target, size, ModificationTimeOf(staged));
  if (existing == Existing::Stop) {
    run.text += "Operation aborted\n";
    run.failed = run.aborted = true;
    return false;
  }
  if (existing == Existing::Keep) {
    ReportSettled(window, SEVENZIP_KEPT, relative, target, size);
    return true;
  }
  Platform::MakeFolders(fs::path(target).parent_path().string());
  if (std::rename(staged.c_str(), target.c_str()) != 0) {
    run.text += Platform::WriteFailureLine(relative, errno);
    run.failed = true;
    return true;
  }
  ReportSettled(window, SEVENZIP_END, relative, target, size);
  return true;
}

// Moves what the program wrote below Staging into the destination, through
// the safe join; links and other special files stay behind, and so do the
// files the command keeps at the destination. A stop of the replace question
// ends the moving. The folders take the permission bits the program gave
// them from their entries, and their dates once everything is moved inside
// them.
void MoveStaged(void* window, const std::string& staging, const Command& command, RunResult& run) {
  const std::string& destination = command.destination;
  Platform::FolderTimes folderTimes;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    const std::string relative = fs::relative(it->path(), staging, ec).string();
    const std::optional<std::string> target = Platform::SafeJoin(destination, relative);
    if (!target) {
      ReportUnsafeName(relative, run);
      continue;
    }
    if (fs::is_directory(status)) {
      MakeFolderOf(*target, relative, uint32_t(status.permissions()), run);
      folderTimes.Remember(*target, ModificationTimeOf(it->path()));
      continue;
    }
    if (fs::is_regular_file(status) && !MoveStagedFile(window, command, it->path(), relative, *target, run)) break;
  }
  fs::remove_all(staging, ec);
  folderTimes.Apply();
}

// Sets and maps of names are hashed by a type of this file, so that their
// code is the library's own and not exported with its interface.
struct NameHash {
  size_t operator()(const std::string& name) const { return std::hash<std::string>()(name); }
};

// An output that more than one selected file has: an archive may hold two
// entries of one name (an update that renamed one onto another's name leaves
// both), and extracting without paths gives files of one name in different
// folders one output.
struct SharedOutput {
  std::string output;               // relative to the destination
  std::vector<std::string> names;   // of the files that have it, each once
  size_t files = 0;                 // how many files have it
};

// The name the program gives the file it writes where one of Output's name is
// there already (its "-aou"), the Copy-th time: "_" and the number before the
// extension of the file's name (one starting with its only dot has none).
std::string ProgramCopyName(const std::string& output, size_t copy) {
  const size_t nameStart = output.find_last_of('/') + 1;  // 0 without a folder
  const size_t dot = output.find_last_of('.');
  const size_t cut = dot != std::string::npos && dot > nameStart ? dot : output.size();
  return output.substr(0, cut) + "_" + std::to_string(copy) + output.substr(cut);
}

// Moves the files of Shared but the first (an earlier run settled it) from
// where the program wrote them apart, its "-aou" names, to the destination in
// the archive's order: each meets what the one before it left there, and is
// kept from it or replaces it as the command or the replace question says,
// as the library's own run meets them. False when the question stops the run.
bool MoveLaterFilesOfAnOutput(void* window, const std::string& staging, const Command& command,
                              const SharedOutput& shared, RunResult& run) {
  const std::optional<std::string> target = Platform::SafeJoin(command.destination, shared.output);
  for (size_t copy = 1; target && copy < shared.files; ++copy) {
    const fs::path staged = staging + "/" + ProgramCopyName(shared.output, copy);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(staged, ec))) {
      run.text += "Error: data error: " + shared.output + "\n";
      run.failed = true;
    } else if (!MoveStagedFile(window, command, staged, shared.output, *target, run)) {
      return false;
    }
  }
  return true;
}

// Moves the later files of each of Shared, which one run of the program wrote
// apart. A run that failed on some of them moves none: which copy failed is
// not known.
void MoveLaterFilesOfEachOutput(void* window, const std::string& staging, const Command& command,
                                const std::vector<SharedOutput>& shared, RunResult& run) {
  if (!run.failed)
    for (const SharedOutput& output : shared)
      if (!MoveLaterFilesOfAnOutput(window, staging, command, output, run)) break;
  std::error_code ec;
  fs::remove_all(staging, ec);
}

// The runs that write the later files of the shared outputs apart: one for
// them all, or one for each output where the program's name for a copy of one
// output is another's, which would leave the two to its order of writing.
std::vector<std::vector<SharedOutput>> RunsApart(const std::vector<SharedOutput>& shared) {
  std::unordered_set<std::string, NameHash> outputs;
  for (const SharedOutput& output : shared) outputs.insert(output.output);
  for (const SharedOutput& output : shared)
    for (size_t copy = 1; copy < output.files; ++copy)
      if (outputs.count(ProgramCopyName(output.output, copy)) != 0) {
        std::vector<std::vector<SharedOutput>> runs;
        for (const SharedOutput& each : shared) runs.push_back({each});
        return runs;
      }
  return {shared};
}

// The lines of text from offset at on, without their line ends.
std::vector<std::string> LinesOf(const std::string& text, size_t at) {
  std::vector<std::string> lines;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// What a run of the 7zz program gave back.
struct ProgramRun {
  bool started = false;
  int spawnError = 0;    // why it could not be started
  bool stopped = false;  // OnLine ended it
  int status = -1;       // its exit status; -1 when it did not end normally
  std::string text;      // its output lines, both streams
};

// The texts as the null-terminated list of pointers that exec takes.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// This process's environment with the zone set to UTC: the times in the
// program's listing are then read without a zone's skipped or repeated hour.
std::vector<std::string> EnvironmentInUtc() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::strncmp(*variable, "TZ=", 3) != 0) variables.emplace_back(*variable);
  variables.emplace_back("TZ=UTC0");
  return variables;
}

// Runs 7zz with Args and Password and a new line on its standard input (never
// on its command line), handing each line of its output to OnLine, which
// answers false to end the program. It runs in UTC.
ProgramRun Run7zz(std::vector<std::string> args, const std::string& password,
                  const std::function<bool(const std::string& line)>& onLine) {
  ProgramRun run;
  const std::vector<char*> argv = PointersTo(args);
  std::vector<std::string> environment = EnvironmentInUtc();
  const std::vector<char*> envp = PointersTo(environment);
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return run;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]), close(input[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "7zz", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  if (spawned != 0) {
    close(input[1]), close(output[0]);
    run.spawnError = spawned;
    return run;
  }
  run.started = true;
  // A closed pipe must not end this process.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  const std::string secret = password + "\n";
  (void)!write(input[1], secret.data(), secret.size());
  close(input[1]);
  sigaction(SIGPIPE, &previous, nullptr);

  std::string line;
  char buffer[4096];
  for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n' && buffer[i] != '\r') {
        line += buffer[i];
        continue;
      }
      if (!run.stopped && !onLine(line)) {
        run.stopped = true;
        kill(pid, SIGTERM);
      }
      if (!line.empty()) run.text += line + "\n";
      line.clear();
    }
  }
  close(output[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// Where the entry's name starts in one of the program's "ERROR: what : NAME"
// lines (its words for what failed hold no " : ", a name may); npos for its
// other lines, which name no entry.
size_t FailedEntryNameAt(const std::string& line) {
  const size_t cut = line.find(" : ");
  if (line.rfind("ERROR: ", 0) != 0 || cut == std::string::npos || cut + 3 == line.size()) return std::string::npos;
  return cut + 3;
}

// A file of an entry the system refused the program.
struct RefusedFile {
  int error;
  std::string name;  // the entry's
};

// Where the system refused the program the file of an entry, its line gives
// "errno=N : text : PATH" in the place of the name, PATH in the staging
// folder; nothing for another name.
std::optional<RefusedFile> RefusedFileOf(const std::string& named, const std::string& staging) {
  if (named.rfind("errno=", 0) != 0) return std::nullopt;
  const size_t text = named.find(" : ");
  const size_t path = text == std::string::npos ? text : named.find(" : ", text + 3);
  const std::string folder = staging + "/";
  if (path == std::string::npos || named.compare(path + 3, folder.size(), folder) != 0) return std::nullopt;
  return RefusedFile{std::atoi(named.c_str() + 6), named.substr(path + 3 + folder.size())};
}

// The errno of one of the program's "ERROR: errno=N : text" lines that names
// no file of an entry: a write the system refused midway (past a file-size
// limit) ends its run so; 0 for any other line.
int UnnamedSystemErrorOf(const std::string& line, const std::string& staging) {
  const std::string prefix = "ERROR: ";
  if (line.rfind(prefix + "errno=", 0) != 0 || RefusedFileOf(line.substr(prefix.size()), staging)) return 0;
  return std::atoi(line.c_str() + prefix.size() + 6);
}

// The errno the program reports when the system refused it something that
// no entry's name stands for (its "System ERROR:" line followed by
// "errno=N : text", or an "ERROR: errno=N : text" line without a path),
// else 0.
int SystemErrorOf(const std::string& output, const std::string& staging) {
  if (const size_t system = output.find("System ERROR:"); system != std::string::npos) {
    const size_t number = output.find("errno=", system);
    return number == std::string::npos ? 0 : std::atoi(output.c_str() + number + 6);
  }
  for (const std::string& line : LinesOf(output, 0))
    if (const int error = UnnamedSystemErrorOf(line, staging); error != 0) return error;
  return 0;
}

// The entry named from Name on in one of the program's lines about it.
std::string FailedEntryName(const std::string& line, size_t name, const std::string& staging) {
  const std::optional<RefusedFile> refused = RefusedFileOf(line.substr(name), staging);
  return refused ? refused->name : line.substr(name);
}

// Our line for each entry the program names in its "ERROR: what : NAME"
// lines: a file it could not write where the system refused it, a wrong
// password where the program is sure of it, else data that did not decode
// (its "Wrong password?" is a guess: damaged data encrypted with the right
// password says the same). Its lines about the archive itself name no entry.
std::string EntryFailureLines(const std::string& transcript, const std::string& staging) {
  std::string lines;
  for (const std::string& line : LinesOf(transcript, 0)) {
    const size_t name = FailedEntryNameAt(line);
    if (name == std::string::npos || UnnamedSystemErrorOf(line, staging) != 0) continue;
    if (const std::optional<RefusedFile> refused = RefusedFileOf(line.substr(name), staging)) {
      lines += Platform::WriteFailureLine(refused->name, refused->error);
      continue;
    }
    const size_t password = line.find("Wrong password");
    const bool wrongPassword = password < name && line.compare(password, 15, "Wrong password?") != 0;
    lines += (wrongPassword ? "Error: wrong password: " : "Error: data error: ") + line.substr(name) + "\n";
  }
  return lines;
}

// The entries a failed run of the program failed on, when it failed on some
// entries alone; nothing when it failed on the archive as a whole: it could
// not open or read the archive, the system refused it something, or it found
// encrypted data while no password was given (the caller asks for one and
// runs again).
std::optional<std::vector<std::string>> EntriesFailedAlone(const std::string& transcript, const Command& command,
                                                           const std::string& staging) {
  if (SystemErrorOf(transcript, staging) != 0) return std::nullopt;
  std::vector<std::string> entries;
  for (const std::string& line : LinesOf(transcript, 0)) {
    if (line.rfind("ERRORS:", 0) == 0 || line.rfind("Can't open as archive", 0) == 0) return std::nullopt;
    if (line.rfind("ERROR", 0) != 0) continue;
    const size_t name = FailedEntryNameAt(line);
    const bool needsPassword = line.find("encrypted") < name && command.password.empty();
    if (name == std::string::npos || needsPassword) return std::nullopt;
    entries.push_back(FailedEntryName(line, name, staging));
  }
  if (entries.empty()) return std::nullopt;
  return entries;
}

// Takes the entries the program failed on out of the staging folder: what it
// wrote of them is damaged, or not there at all.
void RemoveFailedFromStaging(const std::string& staging, const Command& command,
                             const std::vector<std::string>& failed) {
  for (const std::string& entry : failed)
    if (const std::optional<std::string> staged = Platform::SafeJoin(staging, OutputPath(command, entry))) {
      std::error_code ec;
      fs::remove(*staged, ec);
    }
}

// The run when the 7zz program could not be started: the program is named
// when it is not installed.
RunResult ProgramNotStarted(int spawnError) {
  RunResult run{spawnError == ENOENT ? "Error: program not found: 7zz\n" : "Error: 7zz failed\n", true, false};
  run.withoutProgram = true;
  return run;
}

// The switches that make the 7zz program leave Names out. They go in a
// temporary list file (its -x@ switch, read in UTF-8): tens of thousands of
// -x! arguments would pass the system's limit on a command line, and the
// program would not start. Each line is a quoted name, since the program
// trims spaces from a bare line and takes a line's outer quotes off; a name
// holding a line break cannot be a line and stays a -x! argument. The list
// file is removed with the object.
class ExclusionSwitches {
 public:
  explicit ExclusionSwitches(const std::vector<std::string>& names);
  ~ExclusionSwitches() {
    if (!listFile_.empty()) unlink(listFile_.c_str());
  }
  ExclusionSwitches(const ExclusionSwitches&) = delete;
  ExclusionSwitches& operator=(const ExclusionSwitches&) = delete;
  const std::vector<std::string>& args() const { return args_; }
  // Why the list file could not be written in the temporary folder; 0 when
  // it was, or was not needed.
  int error() const { return error_; }

 private:
  std::vector<std::string> args_;
  std::string listFile_;
  int error_ = 0;
};

ExclusionSwitches::ExclusionSwitches(const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names) {
    if (name.find_first_of("\r\n") == std::string::npos) lines += '"' + name + "\"\n";
    else args_.push_back("-x!" + name);
  }
  if (lines.empty()) return;
  std::string pattern = Platform::TemporaryFolder() + "/7z-names-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  listFile_ = pattern;
  if (!Platform::WriteFully(fd, lines.data(), lines.size())) error_ = errno;
  close(fd);
  args_.insert(args_.end(), {"-scsUTF-8", "-x@" + listFile_});
}

// How a run of the program writes the files that share an output into its
// staging folder, where they do not meet the destination, and takes them
// from there.
struct StagedFiles {
  // "-aos": the first alone, as the library's own run meets it first; "-aou":
  // each under a name of its own.
  const char* overwriteSwitch;
  std::function<void(void* window, const std::string& staging, const Command& command, RunResult& run)> move;
};

const StagedFiles kFirstOfEachOutput{"-aos", MoveStaged};

// Runs 7zz into a private staging folder inside the destination, reporting
// each file it names (the callback's stop ends the program), and moves what
// it wrote into the destination; when it failed on some entries alone, the
// others it wrote whole are moved and those are named. Links are left out of
// the program's run (it would fail the whole run on one it finds unsafe) and
// named; the Settled files (written or kept by an earlier run) are left out
// silently. Names are matched as written, as the library matches them.
RunResult ExtractWithProgram(void* window, const Command& command, const std::vector<std::string>& links,
                             const std::vector<std::string>& settled, const StagedFiles& staged = kFirstOfEachOutput) {
  RunResult run;
  std::vector<std::string> leftOut = links;
  leftOut.insert(leftOut.end(), settled.begin(), settled.end());
  const ExclusionSwitches exclusions(leftOut);
  if (exclusions.error() != 0)
    return {Platform::WriteFailureLine(Platform::TemporaryFolder(), exclusions.error()), true, false};
  // The staging folder is named with this process's id, so that the next
  // run into the destination removes it when this one is killed midway.
  const std::string destination = Platform::WithoutTrailingSlashes(command.destination);
  std::string stagingTemplate = destination + "/" + std::string(kStagingPrefix) + std::to_string(getpid()) + "-XXXXXX";
  Platform::MakeFolders(command.destination);
  Platform::RemoveWorkFoldersOfEndedProcesses(destination, kStagingPrefix);
  if (mkdtemp(stagingTemplate.data()) == nullptr)
    return {"Error: cannot create folder: " + destination + "\n", true, false};
  const std::string staging = stagingTemplate;
  std::vector<std::string> args = {"7zz", command.withPaths ? "x" : "e", "-y", "-bb1", "-bd", "-sccUTF-8", "-spd",
                                   "-o" + staging, staged.overwriteSwitch};
  args.insert(args.end(), exclusions.args().begin(), exclusions.args().end());
  args.insert(args.end(), {"--", command.archive});
  for (const std::string& name : command.names) args.push_back(name);
  std::string begun;  // the file the program named last
  const ProgramRun program = Run7zz(args, command.password, [&](const std::string& line) {
    if (line.rfind("- ", 0) != 0) return true;
    begun = line.substr(2);
    return Report(window, SEVENZIP_BEGIN, begun, 0, 0);
  });
  if (!program.started) {
    fs::remove_all(staging);
    return ProgramNotStarted(program.spawnError);
  }
  if (program.stopped) {
    fs::remove_all(staging);
    return {program.text + "Operation aborted\n", true, true};
  }
  const std::optional<std::vector<std::string>> failedEntries =
      program.status != 0 ? EntriesFailedAlone(program.text, command, staging) : std::vector<std::string>{};
  if (!failedEntries) {
    // What a run that failed as a whole wrote may be damaged; none of it is kept.
    fs::remove_all(staging);
    if (const int error = SystemErrorOf(program.text, staging); error != 0 && !begun.empty())
      return {Platform::WriteFailureLine(begun, error), true, false};
    return {program.text + EntryFailureLines(program.text, staging) + "Error: 7zz failed\n", true, false};
  }
  RemoveFailedFromStaging(staging, command, *failedEntries);
  run.text = program.text + EntryFailureLines(program.text, staging);
  run.failed = !failedEntries->empty();
  staged.move(window, staging, command, run);
  for (const std::string& link : links) ReportLinkLeftOut(link, run);
  return run;
}

// ---- listing through the program ---------------------------------------------

SevenZipPasswordProc g_passwordProc = nullptr;

// The DOS attributes of 7zz's attribute text ("A -rw-r--r--", "D drwx...").
unsigned AttributesOfText(const std::string& text) {
  unsigned attributes = 0;
  for (const char c : text.substr(0, text.find(' '))) {
    if (c == 'R') attributes |= 0x01u;
    if (c == 'H') attributes |= 0x02u;
    if (c == 'S') attributes |= 0x04u;
    if (c == 'D') attributes |= 0x10u;
    if (c == 'A') attributes |= 0x20u;
  }
  return attributes;
}

// The time of 7zz's "YYYY-MM-DD HH:MM:SS[.fraction]", in UTC, the zone it
// runs in; none when the entry has no time.
std::optional<Platform::FileTime> TimeOfText(const std::string& text) {
  std::tm parts{};
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
                  &parts.tm_min, &parts.tm_sec) != 6)
    return std::nullopt;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  const size_t point = text.find('.');
  const std::string_view fraction = point == std::string::npos ? "" : std::string_view(text).substr(point + 1);
  return Platform::FileTime(timegm(&parts), Platform::NanosecondsOfFraction(fraction));
}

// The entries of 7zz's technical listing: after the "----------" line, one
// block of "Name = value" lines per entry. The deletions an update recorded
// ("Anti = +": a file or folder taken out since the archive was made) are
// no entries: extracting makes nothing of them.
std::vector<Entry> ParseTechnicalListing(const std::string& text) {
  std::vector<Entry> entries;
  const size_t start = text.find("\n----------\n");
  if (start == std::string::npos) return entries;
  for (const std::string& line : LinesOf(text, start + 12)) {
    const size_t equals = line.find(" = ");
    const std::string key = line.substr(0, equals), value = equals == std::string::npos ? "" : line.substr(equals + 3);
    if (key == "Path") {
      entries.push_back({value, 0, std::nullopt, 0x20u});
      std::replace(entries.back().name.begin(), entries.back().name.end(), '\\', '/');
    } else if (entries.empty()) {
      continue;
    } else if (key == "Size") {
      entries.back().size = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "Modified") {
      entries.back().modified = TimeOfText(value);
    } else if (key == "Attributes") {
      entries.back().attributes = AttributesOfText(value);
      entries.back().link = value.find(" l") != std::string::npos;  // "A lrwxrwxrwx"
    } else if (key == "Anti") {
      entries.back().anti = value == "+";
    }
  }
  std::erase_if(entries, [](const Entry& entry) { return entry.anti; });
  return entries;
}

enum class ProgramListing { Listed, NeedsPassword, Failed };

ProgramListing ListWithProgram(const std::string& archive, const std::string& password, std::vector<Entry>& entries) {
  const ProgramRun program =
      Run7zz({"7zz", "l", "-slt", "-sccUTF-8", "--", archive}, password, [](const std::string&) { return true; });
  if (program.started && program.status == 0) {
    entries = ParseTechnicalListing(program.text);
    return ProgramListing::Listed;
  }
  return program.text.find("Wrong password") != std::string::npos ? ProgramListing::NeedsPassword
                                                                    : ProgramListing::Failed;
}

// The entries the program's run works on: libarchive's listing, or where
// libarchive could not list the archive (it stops at a link whose target is
// encrypted), 7zz's with the command's password; none when that fails too.
std::vector<Entry> EntriesForProgram(const Command& command, const std::optional<std::vector<Entry>>& listed) {
  if (listed) return *listed;
  std::vector<Entry> programListing;
  if (ListWithProgram(command.archive, command.password, programListing) != ProgramListing::Listed) return {};
  return programListing;
}

// The selected entries that are links.
std::vector<std::string> SelectedLinks(const Command& command, const std::vector<Entry>& entries) {
  std::vector<std::string> links;
  for (const Entry& entry : entries)
    if (entry.link && Selected(command, entry.name)) links.push_back(entry.name);
  return links;
}

// Whether the entry's name, as it is written out, stays inside the
// destination: the program writes one with "..", an absolute path or a drive
// under a name of its own making inside it, over any file of that name.
bool HasSafeName(const Command& command, const Entry& entry) {
  return Platform::SafeRelativePath(OutputPath(command, entry.name)).has_value();
}

// The selected entries, links aside, whose names lead out of the destination.
std::vector<std::string> SelectedUnsafeNames(const Command& command, const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries)
    if (!entry.link && Selected(command, entry.name) && !HasSafeName(command, entry)) names.push_back(entry.name);
  return names;
}

// The selected files that lie below the name of one of Links. The program
// leaves out everything below a name it is told to leave out, so these need
// a run that names them; an update that turned a folder into a link leaves
// the folder's files in the archive below the link's name.
std::vector<std::string> SelectedFilesBelowLinks(const Command& command, const std::vector<Entry>& entries,
                                                 const std::vector<std::string>& links) {
  const auto belowALink = [&links](const std::string& name) {
    return std::any_of(links.begin(), links.end(), [&name](const std::string& link) {
      return name.size() > link.size() + 1 && name.compare(0, link.size(), link) == 0 && name[link.size()] == '/';
    });
  };
  std::vector<std::string> files;
  for (const Entry& entry : entries)
    if (!entry.link && (entry.attributes & 0x10u) == 0 && Selected(command, entry.name) &&
        HasSafeName(command, entry) && belowALink(entry.name))
      files.push_back(entry.name);
  return files;
}

// The outputs that more than one selected file has, leaving out the Settled
// files (written or kept by an earlier run), in the archive's order.
std::vector<SharedOutput> SelectedSharedOutputs(const Command& command, const std::vector<Entry>& entries,
                                                const std::vector<std::string>& settled) {
  const std::unordered_set<std::string, NameHash> settledNames(settled.begin(), settled.end());
  std::unordered_map<std::string, size_t, NameHash> indexOf;
  std::vector<SharedOutput> outputs;
  for (const Entry& entry : entries) {
    if (entry.link || (entry.attributes & 0x10u) != 0 || !Selected(command, entry.name) ||
        settledNames.count(entry.name) != 0)
      continue;
    const std::optional<std::string> output = Platform::SafeRelativePath(OutputPath(command, entry.name));
    if (!output) continue;
    const auto [at, added] = indexOf.try_emplace(*output, outputs.size());
    if (added) outputs.push_back(SharedOutput{*output, {}, 0});
    SharedOutput& shared = outputs[at->second];
    if (std::find(shared.names.begin(), shared.names.end(), entry.name) == shared.names.end())
      shared.names.push_back(entry.name);
    ++shared.files;
  }
  std::erase_if(outputs, [](const SharedOutput& shared) { return shared.files < 2; });
  return outputs;
}

// Runs the program again for the names of Next, when there are any and the
// run so far was neither stopped nor without the program, and adds what it
// did to Run.
void ExtractAlsoWithProgram(void* window, const Command& next, const std::vector<std::string>& settled,
                            const StagedFiles& staged, RunResult& run) {
  if (next.names.empty() || run.aborted || run.withoutProgram) return;
  const RunResult more = ExtractWithProgram(window, next, {}, settled, staged);
  run.text += more.text;
  run.failed = run.failed || more.failed;
  run.aborted = more.aborted;
}

// ExtractWithProgram with the selected links and the entries whose names
// lead out of the destination left out and named, as the library's run
// names them; the files below a link's name, which the program leaves out
// with it, come out in a second run that names them. The later files of an
// output come out after the first, in one more run for all outputs (see
// RunsApart), and meet it at the destination one by one as they meet it in
// the library's own run: kept from it, or replacing it, as the command or the
// replace question says.
RunResult ExtractWithProgramAroundLinks(void* window, const Command& command,
                                        const std::optional<std::vector<Entry>>& listed,
                                        const std::vector<std::string>& settled) {
  const std::vector<Entry> entries = EntriesForProgram(command, listed);
  const std::vector<std::string> links = SelectedLinks(command, entries);
  const std::vector<std::string> unsafe = SelectedUnsafeNames(command, entries);
  std::vector<std::string> leftOut = settled;
  leftOut.insert(leftOut.end(), unsafe.begin(), unsafe.end());
  RunResult run = ExtractWithProgram(window, command, links, leftOut);
  for (const std::string& name : unsafe) ReportUnsafeName(name, run);
  Command below = command;
  below.names = SelectedFilesBelowLinks(command, entries, links);
  ExtractAlsoWithProgram(window, below, settled, kFirstOfEachOutput, run);
  for (const std::vector<SharedOutput>& apartRun : RunsApart(SelectedSharedOutputs(command, entries, settled))) {
    Command apart = command;
    apart.names.clear();
    for (const SharedOutput& shared : apartRun) apart.names.insert(apart.names.end(), shared.names.begin(), shared.names.end());
    const StagedFiles eachApart{"-aou", [&apartRun](void* window, const std::string& staging, const Command& command,
                                                    RunResult& run) {
                                  MoveLaterFilesOfEachOutput(window, staging, command, apartRun, run);
                                }};
    ExtractAlsoWithProgram(window, apart, settled, eachApart, run);
  }
  return run;
}

// The entries of an archive libarchive cannot read (its headers encrypted, or
// methods it does not know), listed by 7zz. Encrypted headers take the
// password the caller's question gives, asked again while it is wrong.
std::optional<std::vector<Entry>> ListThroughProgram(void* window, const std::string& archive) {
  std::vector<Entry> entries;
  std::string password;
  for (;;) {
    switch (ListWithProgram(archive, password, entries)) {
      case ProgramListing::Listed: return entries;
      case ProgramListing::Failed: return std::nullopt;
      case ProgramListing::NeedsPassword: break;
    }
    std::vector<char> given(kPasswordSize, '\0');
    if (g_passwordProc == nullptr || g_passwordProc(window, archive.c_str(), given.data(), kPasswordSize) == 0)
      return std::nullopt;
    password.assign(given.data(), strnlen(given.data(), given.size()));
  }
}

// The text with the lines that tell how the run went ("Error: ...",
// "Operation aborted") ahead of the program's transcript, in their order:
// the caller's buffer may hold only the start of a long text, and the
// caller learns from those lines that the run failed.
std::string OutcomeLinesFirst(const std::string& text) {
  std::string outcome, transcript;
  for (const std::string& line : LinesOf(text, 0)) {
    const bool tellsOutcome = line.rfind("Error: ", 0) == 0 || line == "Operation aborted";
    (tellsOutcome ? outcome : transcript) += line + "\n";
  }
  return outcome + transcript;
}

}  // namespace

int SevenZip(void* window, const char* commandText, char* output, uint32_t size) {
  const Command command = ParseCommand(commandText != nullptr ? commandText : "");
  if (!command.valid) {
    Platform::CopyLibraryOutput("Error: unknown command\n", output, size);
    return 1;
  }
  bool encrypted = false;
  const std::optional<std::vector<Entry>> entries = ReadEntries(command.archive, &encrypted);
  const bool libraryExtracts = entries && !encrypted && command.password.empty();
  RunResult run = libraryExtracts && !MayHoldTimesBefore1970(*entries)
                      ? ExtractWithLibrary(window, command)
                      : ExtractWithProgramAroundLinks(window, command, entries, {});
  // Without the program, libarchive extracts what it can read, its times
  // before 1970 as 1970.
  if (run.withoutProgram && libraryExtracts) run = ExtractWithLibrary(window, command);
  // Data libarchive cannot decode (some PPMd streams) goes to the program,
  // without the files libarchive wrote or kept; without the program, what
  // libarchive could not decode stays named.
  if (run.undecodable && !run.aborted) {
    RunResult byProgram = ExtractWithProgramAroundLinks(window, command, entries, run.settled);
    if (byProgram.withoutProgram) byProgram.text = run.text + byProgram.text;
    run = std::move(byProgram);
  }
  Platform::CopyLibraryOutput(OutcomeLinesFirst(run.text), output, size);
  return run.failed ? 1 : 0;
}

void* SevenZipOpenArchive(void* window, const char* archive, uint32_t) {
  if (archive == nullptr) return nullptr;
  std::optional<std::vector<Entry>> entries = ReadEntries(archive);
  if (!entries) entries = ListThroughProgram(window, archive);
  if (!entries) return nullptr;
  // Times before 1970 come from the program's listing, where it is there.
  std::vector<Entry> listedByProgram;
  if (MayHoldTimesBefore1970(*entries) && ListWithProgram(archive, "", listedByProgram) == ProgramListing::Listed)
    entries = std::move(listedByProgram);
  return new Listing{std::move(*entries), 0};
}

int SevenZipCloseArchive(void* handle) {
  delete static_cast<Listing*>(handle);
  return 0;
}

int SevenZipFindFirst(void* handle, const char*, SevenZipIndividualInfo* info) {
  if (handle == nullptr) return -1;
  static_cast<Listing*>(handle)->next = 0;
  return SevenZipFindNext(handle, info);
}

int SevenZipFindNext(void* handle, SevenZipIndividualInfo* info) {
  auto* listing = static_cast<Listing*>(handle);
  if (listing == nullptr || info == nullptr || listing->next >= listing->entries.size()) return -1;
  Fill(listing->entries[listing->next++], info);
  return 0;
}

int SevenZipSetOwnerWindowEx(void*, SevenZipCallback callback) {
  g_callback = callback;
  return 1;
}

int SevenZipSetOverwriteProc(SevenZipOverwriteProc proc) {
  g_overwriteProc = proc;
  g_overwriteTimeProc = nullptr;
  return 1;
}

int SevenZipSetOverwriteTimeProc(SevenZipOverwriteTimeProc proc) {
  g_overwriteTimeProc = proc;
  g_overwriteProc = nullptr;
  return 1;
}

int SevenZipSetPasswordProc(SevenZipPasswordProc proc) {
  g_passwordProc = proc;
  return 1;
}

int SevenZipGetArchiveType(const char* archive) {
  return archive != nullptr && ReadEntries(archive).has_value() ? 1 : 0;
}
