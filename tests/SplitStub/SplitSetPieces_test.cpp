// Which files beside a first piece are pieces of its set: the first piece
// itself when its header after the joining program counts the pieces of its
// size, and the pieces it counts, of no more than that size.
#include "SplitStub/SplitSetPieces.h"
#include "SplitStub/SplitFormat.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;

// Writes Base.exe as a set of Count pieces of PieceSize bytes would start:
// the joining program, the header and data up to PieceSize bytes.
void WriteFirstPiece(const std::string& base, int32_t count, int32_t pieceSize) {
  const std::string program = TestKit::ReadFile(SPLITSTUB_PATH);
  const QByteArray header = TSplitHeader{count, pieceSize, 4}.Encode();
  TestKit::WriteFile(base + ".exe", program + header.toStdString() +
                                        std::string(size_t(pieceSize) - program.size() - header.size(), 'd'));
}

TEST(SplitSetPieces, ThePiecesAFirstPieceCounts) {
  TestKit::TempDir dir;
  const int32_t pieceSize = int32_t(fs::file_size(SPLITSTUB_PATH)) + 1000;
  WriteFirstPiece(dir.file("set.bin"), 3, pieceSize);
  TestKit::WriteFile(dir.file("set.bin.002"), std::string(size_t(pieceSize), 'P'));
  TestKit::WriteFile(dir.file("set.bin.003"), "PK\x03\x04 the last piece");
  TestKit::WriteFile(dir.file("set.bin.004"), "after the last piece");
  TestKit::WriteFile(dir.file("set.bin.0002"), "another name");
  // A first piece cut short is no finished set's; nor is a program with no
  // header after it, nor a file that is no program.
  WriteFirstPiece(dir.file("short"), 3, pieceSize);
  fs::resize_file(dir.file("short.exe"), fs::file_size(dir.file("short.exe")) - 1);
  TestKit::WriteFile(dir.file("short.002"), "data");
  fs::copy_file(SPLITSTUB_PATH, dir.file("program.exe"));
  TestKit::WriteFile(dir.file("program.002"), "data");
  TestKit::WriteFile(dir.file("text.exe"), std::string(size_t(pieceSize), 't'));
  TestKit::WriteFile(dir.file("text.002"), "data");
  // A piece larger than the pieces of its set is no piece of it.
  WriteFirstPiece(dir.file("large"), 2, pieceSize);
  TestKit::WriteFile(dir.file("large.002"), std::string(size_t(pieceSize) + 1, 'L'));
  fs::create_directory(dir.file("folder.exe"));
  TestKit::WriteFile(dir.file("folder.002"), "data");

  const std::vector<std::pair<std::string, bool>> cases = {
      {"set.bin.exe", true},  {"set.bin.002", true},  {"set.bin.003", true},  {"set.bin.004", false},
      {"set.bin.0002", false}, {"set.bin.001", false}, {"short.exe", false},  {"short.002", false},
      {"program.exe", false}, {"program.002", false}, {"text.exe", false},    {"text.002", false},
      {"large.exe", true},    {"large.002", false},   {"folder.exe", false},  {"folder.002", false},
  };
  for (const auto& [name, piece] : cases)
    EXPECT_EQ(IsPieceOfASplitSet(QString::fromStdString(dir.file(name))), piece) << name;
}

}  // namespace
