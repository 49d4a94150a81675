// The file splitter on a 64 MiB file (MOFRA_BENCH_MB) at 5M pieces, with the
// program's own progress window and joining program, as the split dialog
// runs it; then `cat` joining the data back as the reference a user compares
// with. Prints the wall and processor time of both and their ratio, and
// checks that the joined data is the file, byte for byte.
//
//     split_file_bench          (QT_QPA_PLATFORM=offscreen or a display)
#include "BenchKit.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Exe/Startup.h"
#include "Exe/UserInterface/Dialog_Split.h"
#include "Exe/UserInterface/Form_Progress.h"
#include "SplitStub/SplitFormat.h"

#include <sys/resource.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr int64_t kPieceSize = 5 * 1048576;

double ProcessorSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string RandomData(size_t size) {
  std::mt19937_64 random(42);
  std::string data(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t word = random();
    std::memcpy(&data[i], &word, 8);
  }
  return data;
}

// The source's bytes out of the pieces: piece 1 after the joining program
// and the header, every piece without its checksum.
std::string DataOfPieces(const std::vector<fs::path>& pieces, int64_t stubSize) {
  std::string data;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string piece = BenchKit::ReadAll(pieces[i]);
    const size_t skip = i == 0 ? size_t(stubSize + kSplitHeaderSize) : 0;
    data.append(piece, skip, piece.size() - skip - kSplitChecksumSize);
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  TMofraApplication app(argc, argv);
  InitializeProgram();
  SetProgressWindow(std::make_unique<TProgressForm>());
  const fs::path root = BenchKit::ScratchFolder("mofra-splitbench");
  fs::create_directories(root);
  const std::string data = RandomData(BenchKit::CorpusSize());
  BenchKit::WriteAll(root / "source.bin", data);
  const QByteArray stub = GetSplitStubImage();
  const int64_t dataPerPiece = kPieceSize - kSplitChecksumSize;
  const int32_t count = int32_t((int64_t(data.size()) + stub.size() + kSplitHeaderSize) / dataPerPiece + 1);
  const QString dest = QString::fromStdString((root / "pieces").string()) + u'/';

  const double splitStart = ProcessorSeconds(RUSAGE_SELF);
  bool split = false;
  const double splitSeconds = BenchKit::Seconds([&] {
    split = TFileSplitter({QString::fromStdString((root / "source.bin").string()), dest, stub, kPieceSize, count},
                          *ProgressWindow())
                .Run();
  });
  const double splitProcessor = ProcessorSeconds(RUSAGE_SELF) - splitStart;

  std::vector<fs::path> pieces{root / "pieces/source.bin.exe"};
  std::vector<std::string> cat{"cat"};
  for (int i = 2; i <= count; ++i)
    pieces.push_back(root / "pieces" / SplitPieceName(QStringLiteral("source.bin"), i).toStdString());
  for (const fs::path& piece : pieces) cat.push_back(piece.string());
  const double catStart = ProcessorSeconds(RUSAGE_CHILDREN);
  const double catSeconds = BenchKit::Seconds([&] { BenchKit::Run(cat, root); });
  const double catProcessor = ProcessorSeconds(RUSAGE_CHILDREN) - catStart;
  const bool same = split && DataOfPieces(pieces, stub.size()) == data;

  std::printf("split %zu MiB into %d pieces: %7.3f s  (processor %7.3f s)\n", data.size() >> 20, count,
              splitSeconds, splitProcessor);
  std::printf("cat of the pieces:          %7.3f s  (processor %7.3f s)\n", catSeconds, catProcessor);
  std::printf("split / cat wall ratio:     %7.1f\n", splitSeconds / std::max(catSeconds, 1e-6));
  std::printf("data of the pieces:         %s\n", same ? "the file, byte for byte" : "DIFFERENT");
  fs::remove_all(root);
  FinalizeProgram();
  return same ? 0 : 1;
}
