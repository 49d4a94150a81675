// Writes the desktop's files of an installation into SHARE (PREFIX/share as
// the install step stages it), for a program installed under PREFIX:
//   applications/mofra.desktop          the launcher of PREFIX/bin/mofra
//   thumbnailers/mofra.thumbnailer      archive thumbnails by
//                                       PREFIX/lib/mofra/mofra-shell
//   mime/packages/mofra.xml             our own MIME types, and their icons in
//   icons/hicolor/48x48/mimetypes/      (drawn into APPICONS by mkresources)
// The same texts the program writes into a user's folders when it is set up.
//   mkdesktopfiles PREFIX SHARE APPICONS
#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/FileAssociations.h"
#include "Menu/FileManagerActions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

bool WriteText(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() != 4) {
    std::fprintf(stderr, "usage: mkdesktopfiles PREFIX SHARE APPICONS\n");
    return 2;
  }
  const QString prefix = arguments[1];
  const QString share = arguments[2];
  SetAppIconsFolder(arguments[3] + u'/');
  const bool written =
      WriteText(share + QStringLiteral("/applications/mofra.desktop"),
                DesktopEntryText(prefix + QStringLiteral("/bin/mofra"), {})) &&
      WriteText(share + QStringLiteral("/thumbnailers/mofra.thumbnailer"),
                ThumbnailerEntryText(prefix + QStringLiteral("/lib/mofra/mofra-shell"), ArchiveMimeTypes()));
  WriteArchiveMimeTypes(share);
  if (!written || !QFileInfo::exists(share + QStringLiteral("/mime/packages/mofra.xml"))) {
    std::fprintf(stderr, "mkdesktopfiles: cannot write into %s\n", qPrintable(share));
    return 1;
  }
  return 0;
}
