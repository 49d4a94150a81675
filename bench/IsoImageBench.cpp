// Image writer and reader speed: collecting and laying out many small files,
// writing an image with one large file, opening an image with many entries,
// and copying a large file out of it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"
#include "Exe/Archive/ISOWriteLib/mbCDBC.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder with many small files in a few folders and one large file.
class Sources {
 public:
  // 20 folders of 250 files make the 5,000 items per pass that the many-file benchmarks report.
  static constexpr int kFolders = 20;
  static constexpr int kFilesPerFolder = 250;
  static constexpr size_t kLargeSize = size_t(64) << 20;

  Sources() {
    std::string pattern = (fs::temp_directory_path() / "mofra-isobench-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern and returns a pointer into it, so root_ takes its
    // copy while pattern is still alive.
    root_ = ::mkdtemp(pattern.data());
    const std::string small(3000, 's');
    for (int d = 0; d < kFolders; ++d) {
      const fs::path folder = fs::path(root_) / "many" / ("폴더 " + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f)
        std::ofstream(folder / ("file number " + std::to_string(f) + ".txt")) << small;
    }
    fs::create_directories(fs::path(root_) / "large");
    std::ofstream large(fs::path(root_) / "large" / "big.bin", std::ios::binary);
    const std::string block(1 << 20, 'L');
    for (size_t done = 0; done < kLargeSize; done += block.size()) large << block;
  }
  // The images and the extracted file are written under root_ as well, so this removes them
  // together with the sources.
  ~Sources() { fs::remove_all(root_); }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  std::string root_;
};

// Built at the first call and shared by the benchmarks until the program exits. They call it
// before their timed loops, so writing the sources is not measured.
const Sources& TheSources() {
  static const Sources sources;
  return sources;
}

// Clear and the folder setting come before InsertDir, and Prepare comes last, once the entries are
// in. The callers read the volume size or write the image after that.
void Collect(TMCDBurner& burner, const std::string& folder) {
  burner.Clear(600000, 20000);
  burner.KeepLastFolderOnly = true;
  burner.InsertDir(burner.Root(), folder + "/", "*.*", 63, true, true, false);
  burner.Prepare();
}

// Times a new burner's whole life in each pass, from collecting to destruction, without writing an
// image.
void BM_CollectAndLayOutManyFiles(benchmark::State& state) {
  const std::string folder = TheSources().Path("many");
  for (auto _ : state) {
    TMCDBurner burner;
    Collect(burner, folder);
    benchmark::DoNotOptimize(burner.VolumeSpaceSize());
  }
  state.SetItemsProcessed(state.iterations() * Sources::kFolders * Sources::kFilesPerFolder);
}

// The time includes collecting the one-file folder. The image lies beside "large", not in it, so
// the next pass does not collect the image just written.
void BM_WriteLargeFileImage(benchmark::State& state) {
  const std::string image = TheSources().Path("large.iso");
  for (auto _ : state) {
    TMCDBurner burner;
    Collect(burner, TheSources().Path("large"));
    burner.WriteImage(image);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Sources::kLargeSize));
}

void BM_OpenManyEntryImage(benchmark::State& state) {
  const std::string image = TheSources().Path("many.iso");
  {
    // The block ends the burner's life before the timed loop opens the image it wrote.
    TMCDBurner burner;
    Collect(burner, TheSources().Path("many"));
    burner.WriteImage(image);
  }
  for (auto _ : state) {
    TISOImage reader(image);
    benchmark::DoNotOptimize(reader.Open());
  }
  state.SetItemsProcessed(state.iterations() * Sources::kFolders * Sources::kFilesPerFolder);
}

// Writes its own image instead of relying on BM_WriteLargeFileImage, so it also works when a
// filter selects it alone. Opening is done once, outside the timed loop.
void BM_ExtractLargeFile(benchmark::State& state) {
  const std::string image = TheSources().Path("large.iso");
  {
    TMCDBurner burner;
    Collect(burner, TheSources().Path("large"));
    burner.WriteImage(image);
  }
  TISOImage reader(image);
  reader.Open();
  // Expects the image to keep "large" as the first folder under the root, with big.bin as its
  // first file. The entry is reached through the reader's tree, so the reader stays alive for the
  // whole loop.
  const TFileEntry* file = reader.Tree()->Root()->Directories(0)->Files(0);
  const std::string output = TheSources().Path("out.bin");
  for (auto _ : state) benchmark::DoNotOptimize(reader.ExtractFile(file, output));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Sources::kLargeSize));
}

BENCHMARK(BM_CollectAndLayOutManyFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLargeFileImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenManyEntryImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
