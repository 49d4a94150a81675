// The mail decoder: the input as a message (headers, nested multipart parts,
// base64, quoted-printable and uuencoded data), then as header text with
// encoded words.
#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "Exe/Archive/MimeDec.h"

namespace {

// Decoded data is counted, never kept.
class CountingDevice : public QIODevice {
 public:
  CountingDevice() { open(QIODevice::WriteOnly); }
  qint64 written = 0;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 length) override {
    written += length;
    return length;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer input;
  input.setData(bytes);
  input.open(QIODevice::ReadOnly);
  CountingDevice output;
  TMimeDecode decoder;
  decoder.DestStream = &output;
  decoder.OnInlineDecodeLine = [](TMimeDecode&, std::string_view) {};
  try {
    decoder.DecodeFromStream(input);
  } catch (const std::exception&) {
  }
  MimeDecode::DecodeHeaderWords(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
