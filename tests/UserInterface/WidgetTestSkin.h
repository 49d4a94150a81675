// Small skins made by the tests: 32-bit BMP files written byte by byte (alpha
// kept) and a Properties.ini, in a folder of the test; the user's widgets
// folder pointed at a folder of the test.
#pragma once

#include "Resources/Generator/Bmp32.h"
#include "TestKit/TestKit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <cstdlib>
#include <map>
#include <string>

namespace WidgetTestSkin {

inline QImage Solid(int w, int h, uint32_t argbPremultiplied) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(argbPremultiplied);
  return image;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// Writes folder/Properties.ini and every picture (name -> image) as BMP.
inline void WriteSkin(const QString& folder, const QString& ini, const std::map<QString, QImage>& pictures) {
  WriteBytes(folder + QStringLiteral("/Properties.ini"), ini.toUtf8());
  for (const auto& [name, image] : pictures) WriteBytes(folder + QLatin1Char('/') + name, Bmp32(image));
}

// Points XDG_DATA_HOME at a fresh folder while the object lives.
class UserDataGuard {
 public:
  UserDataGuard() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
      hadOld_ = true;
      old_ = old;
    }
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  ~UserDataGuard() {
    if (hadOld_)
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  QString WidgetsFolder() const { return QString::fromStdString(dir_.path()) + QStringLiteral("/Mofra/Widgets/"); }

 private:
  TestKit::TempDir dir_;
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace WidgetTestSkin
