// Extraction speed of the RAR 2.9 and RAR 5 decoders on a 64 MiB corpus of
// system files (MOFRA_BENCH_MB sets another size), against `bsdtar -x` on
// the same archives in the same run. No RAR packer exists on this machine:
// the archives are made by the tests' packer (greedy LZ, judged by bsdtar
// and unar in the tests). Ours runs as a process of its own (this program
// again) that reads each entry's packed bytes from the archive file and
// writes the files with their CRC-32, as an extraction does; its peak memory
// is what the decoders need. Both write into a tmpfs when there is one. Prints each time (the
// best of five, taken in turns) and the ratio ours / bsdtar (target <= 1.0).
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/UnRar/RarUnpack.h"
#include "BenchKit.h"
#include "RarTestEncoder.h"

namespace fs = std::filesystem;

namespace {

using BenchKit::CorpusSize;
using BenchKit::ReadAll;

struct Measured {
  double seconds = 0;
  long peakMiB = 0;
  bool ok = false;
};

// A program's wall time and success.
Measured Run(const std::vector<std::string>& argv, const fs::path& cwd) {
  Measured m;
  m.seconds = BenchKit::Seconds([&] { m.ok = BenchKit::Run(argv, cwd) == 0; });
  return m;
}

// The corpus as entries: system files (programs, libraries, documents) up
// to the corpus size, each an entry of its own.
std::vector<RarTest::ArchiveEntry> Corpus() {
  const size_t size = CorpusSize();
  std::vector<RarTest::ArchiveEntry> entries;
  size_t total = 0;
  for (const char* root : {"/usr/share/doc", "/usr/lib/x86_64-linux-gnu", "/usr/bin"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         it != end && total < size; it.increment(ec)) {
      if (ec || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      std::string data = ReadAll(it->path());
      data.resize(std::min(data.size(), size - total));
      if (data.empty()) continue;
      total += data.size();
      entries.push_back({"f" + std::to_string(entries.size()), RarTest::Bytes(data.begin(), data.end())});
    }
  }
  return entries;
}

class FileSource : public UnRar::PackedSource {
 public:
  FileSource(int fd, size_t offset, size_t size) : fd_(fd), offset_(offset), left_(size) {}
  size_t Read(uint8_t* buffer, size_t size) override {
    const ssize_t got = pread(fd_, buffer, std::min(size, left_), static_cast<off_t>(offset_));
    if (got <= 0) return 0;
    offset_ += static_cast<size_t>(got);
    left_ -= static_cast<size_t>(got);
    return static_cast<size_t>(got);
  }

 private:
  int fd_;
  size_t offset_;
  size_t left_;
};

class FileSink : public UnRar::UnpackSink {
 public:
  explicit FileSink(const fs::path& path) : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
  ~FileSink() override { close(fd_); }
  bool Write(const uint8_t* data, size_t size) override {
    crc_ = crc32(crc_, data, static_cast<uInt>(size));
    return write(fd_, data, size) == static_cast<ssize_t>(size);
  }

 private:
  int fd_;
  uLong crc_ = crc32(0, nullptr, 0);
};

// The packed entries' places, beside the archive for the extracting process.
void WriteLayout(const fs::path& path, const std::vector<RarTest::PackedEntry>& layout) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(layout.data()), static_cast<std::streamsize>(layout.size() * sizeof(layout[0])));
}

std::vector<RarTest::PackedEntry> ReadLayout(const fs::path& path) {
  const std::string raw = ReadAll(path);
  std::vector<RarTest::PackedEntry> layout(raw.size() / sizeof(RarTest::PackedEntry));
  std::memcpy(layout.data(), raw.data(), layout.size() * sizeof(layout[0]));
  return layout;
}

// Our extraction of the packed entries into `out`.
bool ExtractOurs(const fs::path& archive, unsigned version, const std::vector<RarTest::PackedEntry>& layout,
                 const fs::path& out) {
  const int fd = open(archive.c_str(), O_RDONLY);
  auto unpacker = version == 50 ? UnRar::MakeUnpacker50(4 << 20) : UnRar::MakeUnpacker29();
  bool ok = true;
  for (size_t i = 0; i < layout.size(); ++i) {
    FileSource source(fd, layout[i].offset, layout[i].packedSize);
    FileSink sink(out / ("f" + std::to_string(i)));
    ok &= unpacker->Unpack(source, sink, layout[i].unpackedSize, layout[i].solid) == UnRar::UnpackStatus::Done;
  }
  close(fd);
  return ok;
}

struct Archive {
  const char* what;
  unsigned version;
  fs::path path;
  size_t packedSize;
};

Archive Pack(const fs::path& dir, const char* what, unsigned version, bool solid,
             const std::vector<RarTest::ArchiveEntry>& entries, const RarTest::PackOptions& options = {}) {
  Archive a{what, version, dir / (std::string(what) + ".rar"), 0};
  std::vector<RarTest::PackedEntry> layout;
  const RarTest::Bytes bytes = version == 50 ? RarTest::WriteRar5Archive(entries, solid, options, &layout)
                                             : RarTest::WriteRar4Archive(entries, solid, options, &layout);
  std::ofstream(a.path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  WriteLayout(a.path.string() + ".layout", layout);
  a.packedSize = bytes.size();
  return a;
}

// Ours and bsdtar in turns (the machine's load changes), the best of each.
void Compare(const fs::path& dir, const Archive& a) {
  const fs::path out = dir / "out";
  Measured ours;
  ours.seconds = 1e9;
  ours.ok = true;
  double peer = 1e9;
  bool peerOk = true;
  for (int round = 0; round < 5; ++round) {
    fs::remove_all(out);
    fs::create_directories(out);
    const Measured m = Run({"/proc/self/exe", "--extract", std::to_string(a.version), a.path.string(), out.string()}, dir);
    ours.seconds = std::min(ours.seconds, m.seconds);
    ours.peakMiB = std::max(ours.peakMiB, std::atol(ReadAll(a.path.string() + ".peak").c_str()) / 1024);
    ours.ok &= m.ok;
    fs::remove_all(out);
    fs::create_directories(out);
    const Measured p = Run({"bsdtar", "-x", "-f", a.path.string(), "-C", out.string()}, dir);
    peer = std::min(peer, p.seconds);
    peerOk &= p.ok;
  }
  std::printf("%-12s %6.1f MiB packed  ours %6.2f s (peak %4ld MiB)%s  bsdtar -x %6.2f s%s  ratio %.2f (target <= 1.0)\n",
              a.what, static_cast<double>(a.packedSize) / (1 << 20), ours.seconds, ours.peakMiB,
              ours.ok ? "" : " FAILED", peer, peerOk ? "" : " (failed)", ours.seconds / peer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && argv[1] == std::string("--extract")) {
    const bool ok = ExtractOurs(argv[3], static_cast<unsigned>(std::atoi(argv[2])),
                                ReadLayout(std::string(argv[3]) + ".layout"), argv[4]);
    // The peak of this program's own memory (a spawned process's peak as its
    // parent sees it counts the parent's until the new program runs).
    const std::string status = ReadAll("/proc/self/status");
    const size_t at = status.find("VmHWM:");
    std::ofstream(std::string(argv[3]) + ".peak") << (at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6));
    return ok ? 0 : 1;
  }
  const fs::path dir = BenchKit::ScratchFolder("mofra-rarbench");
  fs::create_directories(dir);
  std::vector<Archive> archives;
  {
    const auto entries = Corpus();
    size_t total = 0;
    for (const auto& e : entries) total += e.data.size();
    std::printf("corpus: %zu files, %zu bytes\n", entries.size(), total);
    archives.push_back(Pack(dir, "RAR5", 50, false, entries));
    archives.push_back(Pack(dir, "RAR5-solid", 50, true, entries));
    archives.push_back(Pack(dir, "RAR2.9", 29, false, entries));
    RarTest::PackOptions ppmd;  // text in PPMd of order 6 in 16 MB, the rest LZ
    ppmd.ppmdOrder = 6;
    ppmd.ppmdMegabytes = 16;
    ppmd.ppmdTextOnly = true;
    archives.push_back(Pack(dir, "RAR2.9-PPMd", 29, false, entries, ppmd));
  }
  // MOFRA_BENCH_ONLY=RAR5-solid (for instance) measures one archive, for a profiler.
  const char* only = std::getenv("MOFRA_BENCH_ONLY");
  for (const Archive& a : archives) {
    if (only == nullptr || a.what == std::string(only)) Compare(dir, a);
  }
  if (std::getenv("MOFRA_BENCH_KEEP") == nullptr) fs::remove_all(dir);
  return 0;
}
