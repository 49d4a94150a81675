// Writes a picture as a bottom-up 32-bit BMP file whose pixels are the
// picture's premultiplied ARGB values as they are, alpha in the fourth byte:
// the form widget skins are read in.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QtEndian>

inline QByteArray Bmp32(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = image.width(), h = image.height();
  constexpr int kHeaders = 54;
  QByteArray data(kHeaders + w * h * 4, '\0');
  const auto put32 = [&](int at, uint32_t v) { qToLittleEndian(v, data.data() + at); };
  const auto put16 = [&](int at, uint16_t v) { qToLittleEndian(v, data.data() + at); };
  data[0] = 'B';
  data[1] = 'M';
  put32(2, uint32_t(data.size()));
  put32(10, kHeaders);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  put16(26, 1);
  put16(28, 32);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) put32(kHeaders + ((h - 1 - y) * w + x) * 4, row[x]);
  }
  return data;
}
