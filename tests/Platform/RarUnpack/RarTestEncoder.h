// A RAR packer for the tests, written from the format as the decoders read
// it: a greedy LZ parse coded as RAR 2.9 or RAR 5 data (Huffman tables,
// repeat and old-distance codes, RAR 5 filters), and the archive headers
// around it, so that peers (bsdtar, unar) can judge the format the decoders
// expect and the benchmarks have large archives. No RAR packer exists here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UnRar/RarFilters.h"

namespace RarTest {

using Bytes = std::vector<uint8_t>;

// A filter the packer applies to a stretch of an entry (RAR 5: Delta, E8,
// E8E9, Arm). `start` counts from the entry's first byte.
struct FilterSpec {
  UnRar::RarFilterKind kind;
  size_t start;
  size_t length;
  unsigned channels = 0;  // Delta
  // RAR 5: the type number written instead of the kind's (the data is not
  // transformed). RAR 2.9: the filter program sent in a description (the
  // data is not transformed either); the standard programs are not known
  // here, so this makes only descriptions a decoder must refuse.
  int typeCode = -1;
  Bytes program = {};
};

struct PackOptions {
  size_t blockBytes = 1 << 17;   // input bytes per block (RAR 5) or per table (RAR 2.9)
  bool tablesEveryBlock = true;  // RAR 5: otherwise later blocks reuse the tables
  size_t maxDistance = 4 << 20;
  unsigned chainDepth = 8;       // match search effort
  // RAR 2.9: PPMd blocks of this order (0: LZ only) in a model of so many
  // MB, every block, every other one (alternating) or those of text; a
  // new escape byte.
  unsigned ppmdOrder = 0;
  unsigned ppmdMegabytes = 1;
  bool ppmdAlternating = false;
  bool ppmdTextOnly = false;
  int ppmdEscape = -1;
};

// One packed stream: entries packed one after the other share the window
// (a solid archive), or each starts afresh when `solid` is false.
class RarStreamPacker {
 public:
  // version: 29 or 50.
  RarStreamPacker(unsigned version, PackOptions options = {});
  ~RarStreamPacker();
  // The packed data of the next entry. RAR 2.9 entries end with the end
  // marker; `newTablesNext` there asks the next entry to start with tables.
  Bytes Pack(const Bytes& data, bool solid, const std::vector<FilterSpec>& filters = {},
             bool newTablesNext = false);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// An archive entry for the writers below.
struct ArchiveEntry {
  std::string name;  // with "/" separators, UTF-8
  Bytes data = {};
  bool directory = false;
  bool stored = false;  // kept as is instead of packed (not inside a solid RAR 4 stream)
  std::vector<FilterSpec> filters = {};
};

// Where a packed entry's data lies in an archive written below.
struct PackedEntry {
  size_t offset;
  size_t packedSize;
  size_t unpackedSize;
  bool solid;
};

// A complete RAR 5 or RAR 4 archive (solid or not) of the entries; `layout`
// gets the packed entries' places.
Bytes WriteRar5Archive(const std::vector<ArchiveEntry>& entries, bool solid, PackOptions options = {},
                       std::vector<PackedEntry>* layout = nullptr);
Bytes WriteRar4Archive(const std::vector<ArchiveEntry>& entries, bool solid, PackOptions options = {},
                       std::vector<PackedEntry>* layout = nullptr);

// What the packers do to a filtered stretch before packing it (the
// decoders' filters undo it).
void ForwardFilter(const FilterSpec& filter, uint8_t* data, uint32_t fileOffset, Bytes& scratch);

}  // namespace RarTest
