// RAR extraction: our libunrar35.so against libarchive, the reader bsdtar -x
// runs, both in this process and writing the files into a tmpfs when there
// is one (on ext4, files renamed over the last run's would be written out at
// once, which is the disk's time, not the reader's). Each archive is
// extracted again and again until 64 MiB have come out, the same number of
// times by both. Prints per archive the output, both times and the ratio
// ours / libarchive (below 1.0: ours is faster).
//
//   unrar_bench [--fixtures DIR] [ARCHIVE...]
//
// Without archives it takes the largest public samples of each RAR
// generation (no program on this machine makes RAR archives). Archives of
// 64 MiB come from the tests' RAR packer: `MOFRA_BENCH_KEEP=1
// rar_decoders_bench` keeps the ones it makes (RAR 2.9 and RAR 5, solid and
// not) in a folder it names, whose .rar files this program then takes.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchKit.h"
#include "Platform/UnRar/UnRarApi.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kOutputPerSample = 64u << 20;

struct Library {
  decltype(&RAROpenArchiveEx) open = nullptr;
  decltype(&RARReadHeaderEx) readHeader = nullptr;
  decltype(&RARProcessFile) process = nullptr;
  decltype(&RARCloseArchive) close = nullptr;
  decltype(&RARSetPassword) setPassword = nullptr;
};

Library Load() {
  void* handle = dlopen(UNRAR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", UNRAR_LIBRARY_PATH);
    std::exit(2);
  }
  Library library;
  library.open = reinterpret_cast<decltype(library.open)>(dlsym(handle, "RAROpenArchiveEx"));
  library.readHeader = reinterpret_cast<decltype(library.readHeader)>(dlsym(handle, "RARReadHeaderEx"));
  library.process = reinterpret_cast<decltype(library.process)>(dlsym(handle, "RARProcessFile"));
  library.close = reinterpret_cast<decltype(library.close)>(dlsym(handle, "RARCloseArchive"));
  library.setPassword = reinterpret_cast<decltype(library.setPassword)>(dlsym(handle, "RARSetPassword"));
  return library;
}

// Extracts every entry into dest with our library; the bytes written, or 0
// when an entry failed.
uint64_t ExtractOurs(const Library& rar, const std::string& archive, const std::string& dest, std::string password) {
  RarOpenArchiveDataEx open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OPEN_EXTRACT;
  void* handle = rar.open(&open);
  if (handle == nullptr) return 0;
  if (!password.empty()) rar.setPassword(handle, password.data());
  auto header = std::make_unique<RarHeaderDataEx>();
  uint64_t bytes = 0;
  bool failed = false;
  while (rar.readHeader(handle, header.get()) == RAR_SUCCESS) {
    if (rar.process(handle, RAR_OP_EXTRACT, const_cast<char*>(dest.c_str()), nullptr) != RAR_SUCCESS)
      failed = true;
    bytes += header->UnpSize | (uint64_t{header->UnpSizeHigh} << 32);
  }
  rar.close(handle);
  return failed ? 0 : bytes;
}

// The same with libarchive, as bsdtar -x does it.
bool ExtractLibarchive(const std::string& path, const std::string& dest) {
  struct archive* reader = archive_read_new();
  archive_read_support_format_rar(reader);
  archive_read_support_format_rar5(reader);
  struct archive* disk = archive_write_disk_new();
  archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM);
  bool ok = archive_read_open_filename(reader, path.c_str(), 1 << 16) == ARCHIVE_OK;
  archive_entry* entry = nullptr;
  while (ok && archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    const std::string target = dest + "/" + archive_entry_pathname(entry);
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_read_extract2(reader, entry, disk) != ARCHIVE_OK) ok = false;
  }
  archive_write_free(disk);
  archive_read_free(reader);
  return ok;
}

template <typename Run>
double Seconds(int times, Run run) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Sample {
  std::string label;
  std::string path;
  std::string password;
};

std::vector<Sample> PublicSamples(const std::string& fixtures) {
  const std::string rar = fixtures + "/public/rar/";
  return {
      {"RAR 1.5", rar + "sharpcompress/Rar15.rar", ""},
      {"RAR 2.0", rar + "sharpcompress/Rar2.rar", ""},
      {"RAR 2.9 LZ", rar + "sharpcompress/Rar4.rar", ""},
      {"RAR 2.9 LZ blocks", rar + "libarchive/test_read_format_rar_multi_lzss_blocks.rar", ""},
      {"RAR 2.9 random", rar + "libarchive/test_read_format_rar_binary_data.rar", ""},
      {"RAR 2.9 filters", rar + "libarchive/test_read_format_rar_filter.rar", ""},
      {"RAR 2.9 PPMd+LZ", rar + "libarchive/test_read_format_rar_ppmd_lzss_conversion.rar", ""},
      {"RAR 5 LZ", rar + "sharpcompress/Rar5.rar", ""},
      {"RAR 5 solid", rar + "sharpcompress/Rar5.solid.rar", ""},
      {"RAR 5 ARM filter", rar + "libarchive/test_read_format_rar5_arm.rar", ""},
      {"RAR 2.9 AES", rar + "sharpcompress/Rar.encrypted_filesOnly.rar", "test"},
      {"RAR 5 AES", rar + "sharpcompress/Rar5.encrypted_filesOnly.rar", "test"},
  };
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures = MOFRA_FIXTURES_DIR;
  std::vector<Sample> samples;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == std::string("--fixtures") && i + 1 < argc)
      fixtures = argv[++i];
    else
      samples.push_back({fs::path(argv[i]).filename().string(), argv[i], ""});
  }
  if (samples.empty()) samples = PublicSamples(fixtures);
  const Library rar = Load();
  const std::string dest = BenchKit::ScratchFolder("unrar-bench");
  std::printf("%-24s %9s %6s %9s %9s %6s\n", "archive", "out MiB", "runs", "ours s", "bsdtar s", "ratio");
  for (const Sample& sample : samples) {
    if (!fs::exists(sample.path)) continue;
    fs::remove_all(dest);
    fs::create_directories(dest);
    const uint64_t once = ExtractOurs(rar, sample.path, dest, sample.password);
    if (once == 0) {
      std::printf("%-24s our library failed\n", sample.label.c_str());
      continue;
    }
    const int runs = static_cast<int>((kOutputPerSample + once - 1) / once);
    const double ours = Seconds(runs, [&] { ExtractOurs(rar, sample.path, dest, sample.password); });
    fs::remove_all(dest);
    fs::create_directories(dest);
    const bool peerReads = ExtractLibarchive(sample.path, dest);
    const double peer = Seconds(runs, [&] { ExtractLibarchive(sample.path, dest); });
    std::printf("%-24s %9.1f %6d %9.3f", sample.label.c_str(), double(once) * runs / (1 << 20), runs, ours);
    if (peerReads)
      std::printf(" %9.3f %6.2f\n", peer, ours / peer);
    else
      std::printf(" %9s %6s  (libarchive fails: %.3f s)\n", "-", "-", peer);
  }
  fs::remove_all(dest);
  return 0;
}
