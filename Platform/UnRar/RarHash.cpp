/*
 * Computes the checksum of an entry's data as it arrives in pieces of any size. DataHash sends
 * each piece either to zlib's CRC-32 or to the BLAKE2sp tree, which deals 64-byte blocks in turn
 * to eight leaf nodes and at the end hashes their digests, in leaf order, under a root node. A
 * node needs Init before its first Update. Final changes the node's state, so a tree gives its
 * digest once, after the last Update.
 */
#include "Platform/UnRar/RarHash.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace UnRar {
namespace {

constexpr std::array<uint32_t, 8> kIv = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                         0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0}};
constexpr size_t kBlock = 64;
constexpr size_t kLeaves = 8;
constexpr uint32_t kDigestLength = 32;

uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

}  // namespace

void Blake2sp::Node::Init(uint32_t nodeOffset, uint32_t nodeDepth, bool last) {
  h = kIv;
  // Parameters: digest length, no key, fanout 8, depth 2; the node offset;
  // the node depth and the inner digest length.
  h[0] ^= kDigestLength | (kLeaves << 16) | (2u << 24);
  h[2] ^= nodeOffset;
  // Leaves get 0x20000000 here and the root, at depth 1, gets 0x20010000, so equal input hashes
  // differently on the two levels.
  h[3] ^= (nodeDepth << 16) | (kDigestLength << 24);
  counter = 0;
  buffered = 0;
  lastNode = last;
}

void Blake2sp::Node::Compress(const uint8_t* block, bool lastBlock) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = Le32(block + 4 * i);
  uint32_t v[16];
  for (int i = 0; i < 8; ++i) {
    v[i] = h[i];
    v[i + 8] = kIv[i];
  }
  // The counter must already include this block's bytes, so callers add them before they call
  // Compress.
  v[12] ^= static_cast<uint32_t>(counter);
  v[13] ^= static_cast<uint32_t>(counter >> 32);
  if (lastBlock) v[14] = ~v[14];
  // Set only for the last node of a level: leaf 7 and the root.
  if (lastBlock && lastNode) v[15] = ~v[15];
  const auto g = [&](const uint8_t* s, int i, int a, int b, int c, int d) {
    v[a] = v[a] + v[b] + m[s[2 * i]];
    v[d] = RotateRight(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = RotateRight(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + m[s[2 * i + 1]];
    v[d] = RotateRight(v[d] ^ v[a], 8);
    v[c] = v[c] + v[d];
    v[b] = RotateRight(v[b] ^ v[c], 7);
  };
  for (const auto& s : kSigma) {
    // The first four calls mix the columns of the 4 by 4 state, the next four its diagonals.
    g(s, 0, 0, 4, 8, 12);
    g(s, 1, 1, 5, 9, 13);
    g(s, 2, 2, 6, 10, 14);
    g(s, 3, 3, 7, 11, 15);
    g(s, 4, 0, 5, 10, 15);
    g(s, 5, 1, 6, 11, 12);
    g(s, 6, 2, 7, 8, 13);
    g(s, 7, 3, 4, 9, 14);
  }
  for (int i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
}

void Blake2sp::Node::Update(const uint8_t* data, size_t length) {
  // The last block waits in the buffer: it is compressed with the final flag.
  while (length > 0) {
    // A full buffer is compressed only once more data is known to follow. After exactly 64 bytes
    // the block still waits here for Final; the 65th byte sends it off.
    if (buffered == kBlock) {
      counter += kBlock;
      Compress(buffer.data(), false);
      buffered = 0;
    }
    const size_t take = std::min(length, kBlock - buffered);
    std::memcpy(buffer.data() + buffered, data, take);
    buffered += take;
    data += take;
    length -= take;
  }
}

std::array<uint8_t, 32> Blake2sp::Node::Final() {
  // Only real bytes count, not the zero padding added next. A node without data compresses one
  // block of zeros with counter 0.
  counter += buffered;
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(buffered), buffer.end(), 0);
  Compress(buffer.data(), true);
  std::array<uint8_t, 32> out{};
  for (size_t i = 0; i < 8; ++i)
    for (size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(h[i] >> (8 * b));
  return out;
}

Blake2sp::Blake2sp() {
  for (size_t i = 0; i < kLeaves; ++i) leaves_[i].Init(static_cast<uint32_t>(i), 0, i == kLeaves - 1);
}

void Blake2sp::Update(const uint8_t* data, size_t length) {
  while (length > 0) {
    // At position 130 the block number is 2, so leaf 2 takes at most 62 bytes, up to the block's
    // end at 192.
    const size_t leaf = (position_ / kBlock) % kLeaves;
    const size_t take = std::min(length, kBlock - position_ % kBlock);
    leaves_[leaf].Update(data, take);
    position_ += take;
    data += take;
    length -= take;
  }
}

std::array<uint8_t, 32> Blake2sp::Final() {
  Node root;
  root.Init(0, 1, true);
  for (Node& leaf : leaves_) {
    const std::array<uint8_t, 32> digest = leaf.Final();
    root.Update(digest.data(), digest.size());
  }
  return root.Final();
}

void DataHash::Update(const uint8_t* data, size_t length) {
  if (blake2sp_) {
    blake_.Update(data, length);
    return;
  }
  // zlib takes unsigned int lengths.
  constexpr size_t kPiece = 1u << 30;
  // Passing crc_ back in continues the sum across pieces and calls; its initial 0 is the CRC of no
  // data.
  for (size_t done = 0; done < length; done += kPiece)
    crc_ = static_cast<uint32_t>(crc32(crc_, data + done, static_cast<uInt>(std::min(kPiece, length - done))));
}

}  // namespace UnRar
