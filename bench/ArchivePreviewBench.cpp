// The open dialog's archive preview of a ZIP with one file in each of many
// top-level folders ("d00000\f.txt", ...): sorting the names for the picture,
// and the whole drawing with the listing, at 10,000 to 80,000 folders. Both
// must stay linear (a small RMS against the O(N) fit), as the dialog waits
// for the drawing.
//
//     archive_preview_bench      (QT_QPA_PLATFORM=offscreen or a display)
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/UserInterface/UserInterface_DrawArcFiles.h"
#include "bench/BenchKit.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

QStringList FolderNames(int64_t count) {
  QStringList names;
  for (int64_t n = 0; n < count; ++n) names << QStringLiteral("d%1\\f.txt").arg(n, 5, 10, QLatin1Char('0'));
  return names;
}

void BM_SortPreviewNames(benchmark::State& state) {
  const QStringList names = FolderNames(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(SortPreviewNames(names));
  state.SetComplexityN(state.range(0));
}

// The ZIP made by Python's zipfile in the bench's scratch folder.
QString FolderZip(int64_t count) {
  const std::filesystem::path folder = BenchKit::ScratchFolder("archive-preview");
  std::filesystem::create_directories(folder);
  const std::string name = "folders" + std::to_string(count) + ".zip";
  if (!std::filesystem::exists(folder / name))
    BenchKit::Run({"python3", "-c",
                   "import zipfile\n"
                   "with zipfile.ZipFile('" + name + "', 'w') as z:\n"
                   "    for n in range(" + std::to_string(count) + "): z.writestr('d%05d/f.txt' % n, 'x')\n"},
                  folder);
  return QString::fromStdString((folder / name).string());
}

void BM_PaintArchivePreview(benchmark::State& state) {
  const QString archive = FolderZip(state.range(0));
  PreviewFileName() = archive;
  QImage target(400, PreviewHeight + 60, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter canvas(&target);
    PaintArchivePreview(canvas, 0, 32, 395, archive);
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_SortPreviewNames)
    ->RangeMultiplier(2)
    ->Range(10000, 80000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintArchivePreview)
    ->RangeMultiplier(2)
    ->Range(10000, 80000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  RegisterHandlers();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(BenchKit::ScratchFolder("archive-preview"));
  return 0;
}
