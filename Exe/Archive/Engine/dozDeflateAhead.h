// Whole files deflated ahead of a writer that stores them one after another:
// while the writer puts one entry into the archive, the next files are read
// and packed on the other cores, each in one piece by the whole-buffer
// compressor, and handed over in the writer's order. Memory stays bounded: at
// most kFilesPerThread files per core and a fixed budget of input bytes are
// held at once. Several files per core keep the cores busy while the writer
// waits for a large file ahead of small ones. Once that many are held, new
// files are taken again from half of them on, and the packing threads are
// woken once for such a run of files, not once per file.
// The packing threads and their compressors are made once for the run, so
// that a folder of many small files does not pay for a thread and a
// compressor's tables per file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Exe/Archive/Engine/dozStreams.h"
#include "Platform/FileSystem.h"

class TDeflateAhead {
 public:
  struct TPacked {
    Platform::TFileIdentity Identity;  // the file as it was read
    int64_t InputSize = 0;
    uint32_t Crc = 0;           // CRC-32 of the input, final form
    TByteBuffer Data;           // raw deflate
  };
  // Larger files take too long on one core: the writer packs them itself.
  static constexpr int64_t kLargestFile = int64_t{8} << 20;
  static constexpr int64_t kInputBudget = int64_t{96} << 20;
  static constexpr size_t kFilesPerThread = 32;

  // zlibLevel: 1-9 or Z_DEFAULT_COMPRESSION. files: how many files the run
  // packs in all; threads: 0 for one per core the process may run on.
  TDeflateAhead(int zlibLevel, int64_t files, int threads = 0);
  // Waits for the files being packed; their results are dropped.
  ~TDeflateAhead();
  TDeflateAhead(const TDeflateAhead&) = delete;
  TDeflateAhead& operator=(const TDeflateAhead&) = delete;

  static bool Takes(int64_t size) { return size > 0 && size <= kLargestFile; }
  // Queues the file at path under key for packing when there is room and
  // budget for it; false when it has to wait. A file is always taken when
  // nothing else is held. Packing starts with the next Wake or Take.
  bool Offer(int32_t key, const std::string& path, int64_t size);
  // Wakes the packing threads that wait while files are queued.
  void Wake();
  bool Holds(int32_t key) const { return FPending.count(key) > 0; }
  // The packed file of key, waited for while `waiting` answers true (it is
  // called about ten times a second); nothing when the file could not be
  // read, was not offered, or the wait was given up. Files of smaller keys
  // not taken by then are dropped.
  std::optional<TPacked> Take(int32_t key, const std::function<bool()>& waiting);

 private:
  struct TJob {
    int64_t Size = 0;
    std::future<std::optional<TPacked>> Result;
  };
  // A file waiting for a packing thread.
  struct TTask {
    std::string Path;
    int64_t Size = 0;
    std::promise<std::optional<TPacked>> Result;
  };
  void Drop(std::map<int32_t, TJob>::iterator job);
  // One packing thread: takes the waiting files in turn until the run ends.
  void Work();

  int FLevel;
  int FCores;  // the cores the packing is spread over, for the level's choice
  size_t FThreads;
  int64_t FHeldBytes = 0;
  bool FFull = false;  // the most files were held: wait for half of them to go
  std::map<int32_t, TJob> FPending;
  std::atomic<bool> FStop = false;
  std::mutex FQueueLock;
  std::condition_variable FQueueChanged;
  std::deque<TTask> FQueue;
  size_t FIdle = 0;  // packing threads waiting for a file
  std::vector<std::thread> FWorkers;  // started as files are offered, up to FThreads
};
