// What the fuzz targets of the model's listers share: Qt kept quiet and a
// listing into a file list that asks the user nothing.
#pragma once

#include <QString>
#include <QtGlobal>

#include "Exe/Archive/MFFileList.h"

namespace FuzzKit {

// Qt's warnings about seeks to offsets read from damaged headers.
inline void SilenceQtMessages() {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// Lists the archive into `list` as a preview: no message pumping and no
// questions (about missing volumes, say).
template <class Lister>
void ListQuietly(const QString& archive, TFileList& list) {
  Lister lister;
  lister.Preview = true;
  lister.FileList = &list;
  lister.SetArchiveFile(archive);
  lister.List();
}

}  // namespace FuzzKit
