// The self-extractor: a ZIP archive follows this program's image in its own
// file. The program asks for an output folder and extracts every entry
// there; it takes no options and reads nothing but its own file.
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "Platform/ElfImage.h"
#include "Platform/FileSystem.h"
#include "Platform/KoreanTexts.h"
#include "SfxStub/SfxDialogs.h"

int main(int argc, char** argv) {
  // A file past the file-size limit fails to be written, and says so,
  // instead of the limit's signal ending the program halfway through it.
  Platform::FailWritesPastTheFileSizeLimit();
  QApplication app(argc, argv);
  Platform::UseKoreanTexts();
  const std::optional<uint64_t> imageSize = Platform::OwnElfImageSize();
  SfxStub::TSfxArchive archive;
  if (!imageSize || !archive.Open("/proc/self/exe", *imageSize)) return 0;
  // Wherever it was started from, the program works from the folder its own
  // file is in: the output folder it proposes and relative paths typed into
  // it start there.
  const QFileInfo own(QCoreApplication::applicationFilePath());
  QDir::setCurrent(own.absolutePath());
  {
    SfxStub::TSfxMainDialog dialog(archive, own.completeBaseName());
    dialog.Open();
    dialog.exec();
  }
  if (!archive.Close())
    SfxStub::ShowSfxMessage(nullptr, QString::fromStdString(SfxStub::Wide(SfxStub::kCannotCloseCaption)),
                            QString::fromUtf8(SfxStub::kErrorCaption), false);
  return 0;
}
