// Archives made by a peer in a time zone and extracted both by that peer and
// by arctool, for tests that compare the times of what came out.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace PeerExtractions {

// A modification time to the nanosecond: seconds since 1970 UTC and the
// nanoseconds after them.
using Instant = std::pair<std::time_t, long>;

// Each path below root and its modification time to the nanosecond.
inline std::map<std::string, Instant> ModificationInstants(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, Instant> times;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) == 0)
      times[fs::relative(entry.path(), root).string()] = {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  }
  return times;
}

// Each path below root and its modification time in seconds.
inline std::map<std::string, std::time_t> ModificationTimes(const std::string& root) {
  std::map<std::string, std::time_t> times;
  for (const auto& [path, instant] : ModificationInstants(root)) times[path] = instant.first;
  return times;
}

inline void SetTime(const std::string& path, std::time_t time, long nanoseconds = 0) {
  const timespec times[2] = {{time, nanoseconds}, {time, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct PeerArchive {
  const char* archive;
  std::vector<std::string> make;     // run in the source folder; "@" stands for the archive
  std::vector<std::string> extract;  // run in the judge's folder; the archive's path follows
  std::vector<std::string> ours = {};  // arctool's switches after the destination
  std::string opened = {};             // after the archive's name: the file both open (a set's first piece)
};

struct Extracted {
  std::string archive;      // the path of the archive made
  std::string judge;        // the folder the peer extracted into
  std::string out;          // the folder arctool extracted into
  TestKit::ToolResult ours;  // arctool's run
};

// Makes the archive of dir's folder "in" with its peer, in the zone (an
// assignment such as "TZ=UTC" for `env`), and extracts it in that zone with
// the peer and with arctool; the files made in dir are named after label
// and the archive.
inline Extracted MakeAndExtract(const PeerArchive& peer, const std::string& zone, const std::string& label,
                                const TestKit::TempDir& dir) {
  const std::string name = label + "-" + peer.archive;
  Extracted made{dir.file(name), dir.file("judge-" + name), dir.file("out-" + name), {}};
  std::vector<std::string> make{"env", zone};
  for (const std::string& argument : peer.make) make.push_back(argument == "@" ? made.archive : argument);
  EngineTest::RunPeer(make, dir.file("in"));
  std::filesystem::create_directories(made.judge);
  std::vector<std::string> extract{"env", zone};
  extract.insert(extract.end(), peer.extract.begin(), peer.extract.end());
  extract.push_back(made.archive + peer.opened);
  EngineTest::RunPeer(extract, made.judge);
  std::vector<std::string> run{"env", zone, ARCTOOL_PATH, "extract", made.archive + peer.opened, "--dest", made.out};
  run.insert(run.end(), peer.ours.begin(), peer.ours.end());
  made.ours = TestKit::RunTool(run);
  return made;
}

}  // namespace PeerExtractions
