/*
 * Reads and deflates whole files on worker threads before the writer needs them. Offer queues a
 * file and keeps its future under a key, Work packs it, and Take hands the result over; keys must
 * be taken in ascending order, since Take discards the smaller ones. The queue, the idle count and
 * the stop flag's changes are guarded by FQueueLock, while the pending jobs, the byte count and
 * the worker list have no lock, so Offer and Take belong on one thread.
 */
#include "Exe/Archive/Engine/dozDeflateAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "Exe/Archive/Engine/dozDeflateLibs.h"
#include "Exe/Archive/Engine/dozGbls.h"

namespace {

// The whole file and its identity, or nothing when it cannot be read, its
// size changed or it is no longer a plain file (opened without waiting: a
// pipe put in its place must not hold the packer).
bool ReadWholeFile(const std::string& path, int64_t size, Platform::TFileIdentity& identity, TByteBuffer& bytes) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return false;
  // Taken from the open handle, so it describes the file being read even if the path is replaced
  // meanwhile.
  const std::optional<Platform::TFileIdentity> found = Platform::FileIdentityOf(handle);
  if (!found || found->Size != size) {
    ::close(handle);
    return false;
  }
  identity = *found;
  // Not cleared first: every byte is read over.
  bytes.Reserve(static_cast<size_t>(size));
  const auto wanted = static_cast<size_t>(size);
  while (bytes.Size() < wanted) {
    const ssize_t got = ::read(handle, bytes.End(), wanted - bytes.Size());
    if (got < 0 && errno == EINTR) continue;
    // An error or an early end leaves the buffer short, which the final size test turns into
    // false.
    if (got <= 0) break;
    bytes.Commit(static_cast<size_t>(got));
  }
  uint8_t more = 0;
  // Tries one byte past the expected end to notice a file that grew after its size was checked.
  const bool grew = bytes.Size() == wanted && ::read(handle, &more, 1) > 0;
  ::close(handle);
  return bytes.Size() == wanted && !grew;
}

std::optional<TDeflateAhead::TPacked> PackFile(const std::string& path, int64_t size, TWholeBufferDeflater& compressor,
                                               const std::atomic<bool>& stop) {
  TDeflateAhead::TPacked packed;
  TByteBuffer input;
  // Stop is tested again after the read, because the compression that follows runs to its end once
  // started.
  if (!ReadWholeFile(path, size, packed.Identity, input) || stop) return std::nullopt;
  packed.InputSize = size;
  packed.Crc = DeflateLibs::Crc32(0, input.Data(), input.Size());
  packed.Data.Reserve(compressor.Bound(input.Size()));
  const size_t length = compressor.Compress(input.Data(), input.Size(), packed.Data.Data(), packed.Data.Capacity());
  // Zero is the compressor's failure answer here, and becomes an empty result.
  if (length == 0) return std::nullopt;
  packed.Data.Commit(length);
  return packed;
}

}  // namespace

TDeflateAhead::TDeflateAhead(int zlibLevel, int64_t files, int threads)
    : FLevel(zlibLevel),
      FThreads(threads > 0 ? static_cast<size_t>(threads) : UsableCores()) {
  // A tighter level pays only when enough files keep every core busy.
  FCores = files >= 2 * static_cast<int64_t>(FThreads) ? static_cast<int>(FThreads) : 1;
}

TDeflateAhead::~TDeflateAhead() {
  {
    const std::lock_guard<std::mutex> lock(FQueueLock);
    // Set under the lock, so a worker that has just found nothing to do cannot miss the
    // notification before it sleeps.
    FStop = true;
  }
  FQueueChanged.notify_all();
  for (std::thread& worker : FWorkers) worker.join();
}

void TDeflateAhead::Work() {
  // One compressor per worker, reused for every file it packs, so no two threads share its state.
  TWholeBufferDeflater compressor(FLevel, FCores);
  for (;;) {
    TTask task;
    {
      std::unique_lock<std::mutex> lock(FQueueLock);
      ++FIdle;
      FQueueChanged.wait(lock, [this] { return FStop || !FQueue.empty(); });
      --FIdle;
      // Tested before the queue, so files still waiting at destruction are left unpacked.
      if (FStop) return;
      task = std::move(FQueue.front());
      FQueue.pop_front();
    }
    try {
      task.Result.set_value(PackFile(task.Path, task.Size, compressor, FStop));
    } catch (...) {
      // Carried to the thread that calls Take; escaping from here it would end the program.
      task.Result.set_exception(std::current_exception());
    }
  }
}

bool TDeflateAhead::Offer(int32_t key, const std::string& path, int64_t size) {
  const size_t most = FThreads * kFilesPerThread;
  // With nothing pending a file is accepted whatever its size, so one larger than the budget still
  // gets packed.
  if (!FPending.empty()) {
    if (FPending.size() >= most || FHeldBytes + size > kInputBudget) {
      FFull = true;
      return false;
    }
    // After a refusal, offers wait until half the places are free: if most is 16, until 8 jobs or
    // fewer remain.
    if (FFull && FPending.size() > most / 2) return false;
  }
  FFull = false;
  TTask task{path, size, {}};
  // The future is fetched before the task, and its promise, are moved into the queue.
  TJob job{size, task.Result.get_future()};
  {
    const std::lock_guard<std::mutex> lock(FQueueLock);
    // Nobody is notified here. A newly started worker finds the task by itself, and waiting ones
    // are woken by Wake from Take.
    FQueue.push_back(std::move(task));
  }
  // No more threads than files held at once.
  if (FWorkers.size() < std::min(FThreads, FPending.size() + 1)) FWorkers.emplace_back(&TDeflateAhead::Work, this);
  FHeldBytes += size;
  // A key must not be offered again while it is pending, since emplace would keep the older job.
  FPending.emplace(key, std::move(job));
  return true;
}

void TDeflateAhead::Wake() {
  const std::lock_guard<std::mutex> lock(FQueueLock);
  if (!FQueue.empty() && FIdle > 0) FQueueChanged.notify_all();
}

// Does not wait: a worker may still be packing the file, and its result is then discarded.
void TDeflateAhead::Drop(std::map<int32_t, TJob>::iterator job) {
  FHeldBytes -= job->second.Size;
  FPending.erase(job);
}

std::optional<TDeflateAhead::TPacked> TDeflateAhead::Take(int32_t key, const std::function<bool()>& waiting) {
  while (!FPending.empty() && FPending.begin()->first < key) Drop(FPending.begin());
  const auto job = FPending.find(key);
  // The file was never offered or was refused, so the caller gets no result.
  if (job == FPending.end()) return std::nullopt;
  Wake();
  std::future<std::optional<TPacked>>& result = job->second.Result;
  // Calls waiting about every 100 ms until the result is ready. When it answers false the job
  // stays pending, and a later Take with a larger key drops it.
  while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (!waiting()) return std::nullopt;
  std::optional<TPacked> packed;
  try {
    packed = result.get();
  } catch (const std::bad_alloc&) {
    // Packed by the writer itself instead.
  }
  // Only now are the file's bytes taken off the budget, making room for further offers.
  Drop(job);
  return packed;
}
