// The cipher of encrypted ACE entries on known blocks: the hash of the
// password (at most its first 50 bytes count), Blowfish on little-endian
// words, the CBC chain carried from one read to the next.
#include "Platform/UnAce/AceCipher.h"

#include <gtest/gtest.h>

#include <string>

#include "AceTestEncoder.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string Decrypted(const std::string& encrypted, const std::string& password, size_t piece) {
  AceTestEncoder::MemorySource source(encrypted, 5);  // in small, odd pieces
  UnAce::DecryptingSource decrypting(source, password);
  std::string out;
  std::string buffer(piece, '\0');
  for (size_t got; (got = decrypting.Read(reinterpret_cast<unsigned char*>(buffer.data()), piece)) > 0;)
    out.append(buffer, 0, got);
  return out;
}

TEST(AceCipher, DecryptsKnownBlocksInPiecesOfAnySize) {
  const std::string encrypted = FromHex("86d496b648dcce04d3a8b436116a35a4d22f8e53e607f012c2e342fabc8f04e6");
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{100}})
    EXPECT_EQ(Decrypted(encrypted, "test", piece), "Sixteen bytes!!!Two blocks more.") << piece;
  EXPECT_NE(Decrypted(encrypted, "tesT", 8), "Sixteen bytes!!!Two blocks more.");
  // A last unfinished block is not part of the data.
  EXPECT_EQ(Decrypted(encrypted.substr(0, 29), "test", 8), "Sixteen bytes!!!Two bloc");
}

TEST(AceCipher, OnlyTheFirstFiftyBytesOfThePasswordCount) {
  const std::string encrypted = FromHex("53875b8c7c0b8f5b7c94fdf34794be73");
  EXPECT_EQ(Decrypted(encrypted, std::string(50, 'p'), 16), "Sixteen bytes!!!");
  EXPECT_EQ(Decrypted(encrypted, std::string(60, 'p'), 16), "Sixteen bytes!!!");
  EXPECT_NE(Decrypted(encrypted, std::string(49, 'p'), 16), "Sixteen bytes!!!");
}

}  // namespace
