/*
 * Finds the folder of the running program and builds the icon library's path from it, asking Qt
 * first and falling back on the process link when there is no application object or it gives no
 * path.
 */
#include "Exe/Archive/MFCommonConsts.h"

#include <QCoreApplication>
#include <QFileInfo>

const QString ProductName = QStringLiteral("Mofra");
const QString ProductVersion = QStringLiteral("4");

QString AppIconsPath;

namespace {

QString RunningProgramFile() {
  if (QCoreApplication::instance() != nullptr) {
    const QString path = QCoreApplication::applicationFilePath();
    if (!path.isEmpty()) return path;
  }
  // symLinkTarget resolves the link however long the target is.
  return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

}  // namespace

QString GetModulePath() {
  const QString program = RunningProgramFile();
  if (program.isEmpty()) return QString();
  QString folder = QFileInfo(program).absolutePath();
  // A program in the root folder already gives "/", which must not become "//".
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

void InitializeCommonConsts() {
  AppIconsPath = GetModulePath() + QStringLiteral("AppIcons.dll");
}
