// Archives made at test time by peer tools and Python, shared by the engine
// suites that read them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/Volumes.h"
#include "TestKit/TestKit.h"

namespace EngineTest {

// Runs a Python 3 script in cwd; fails the test when it does not succeed.
inline std::string Python(const std::string& script, const std::string& cwd) {
  const TestKit::ToolResult result = TestKit::RunTool({"python3", "-c", script}, cwd);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return result.output;
}

// Runs a tool in cwd; fails the test when it does not succeed.
inline std::string RunPeer(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::string& input = "") {
  const TestKit::ToolResult result = TestKit::RunTool(argv, cwd, input);
  EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.output;
  return result.output;
}

// count files f0, f1, ... in folder, each holding its own number: more
// entries than the 22-byte end record can count.
inline void WriteNumberedFiles(const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) TestKit::WriteFile(folder + "/f" + std::to_string(i), std::to_string(i));
}

// Text that compresses well, so peers do not store it.
inline std::string Compressible(size_t size, int seed = 0) {
  std::string text;
  while (text.size() < size) text += "line " + std::to_string(text.size() % 991 + seed) + " of sample text\n";
  text.resize(size);
  return text;
}

// Bytes that do not compress, the same for the same seed.
inline std::string Noise(size_t size, uint32_t seed) {
  std::string data;
  data.reserve(size);
  for (size_t i = 0; i < size; ++i) data += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return data;
}

// The pieces of a split set made in folder (name.z01, name.z02, ..., name.zip),
// in order.
inline std::vector<std::string> SplitSetPieces(const std::string& folder, const std::string& name) {
  std::vector<std::string> pieces;
  for (int n = 1;; ++n) {
    char piece[32];
    std::snprintf(piece, sizeof piece, "%s.z%02d", name.c_str(), n);
    if (!std::filesystem::exists(folder + "/" + piece)) break;
    pieces.push_back(folder + "/" + piece);
  }
  pieces.push_back(folder + "/" + name + ".zip");
  return pieces;
}

// Puts each piece on a removable disk of its own, as spanning writes them:
// the file fileName on disks labelled "PKBACK# 001", "PKBACK# 002", ... of a
// fake drive whose folder is drive. The disks keep their files in folders
// beside the drive. Answers the number of disks.
inline int PutOnSpannedDisks(Platform::FakeVolumes& fake, const std::string& drive,
                             const std::vector<std::string>& pieces, const std::string& fileName) {
  fake.AddDrive(drive, true);
  int disks = 0;
  for (const std::string& piece : pieces) {
    const std::string store = drive + "-disk" + std::to_string(++disks);
    TestKit::WriteFile(store + "/" + fileName, TestKit::ReadFile(piece));
    char label[24];
    std::snprintf(label, sizeof label, "PKBACK# %03d", disks);
    fake.AddDisk(drive, {label, 0x100u + static_cast<uint32_t>(disks), 1457664, 0, store});
  }
  return disks;
}

// Every file under root by relative path with its bytes ("/" for folders).
inline std::map<std::string, std::string> Tree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    files[relative] = item.is_directory() ? "/" : TestKit::ReadFile(item.path().string());
  }
  return files;
}

// Writes sparse files below folder for tar -S: a 20 MB file with data in
// three places and a hole at its end, one of 30 pieces (more than an old GNU
// header holds, so extension blocks follow it), one that is all hole and a
// plain file. Data lies on 4096-byte boundaries, where file systems keep holes.
inline void MakeSparseFiles(const std::string& folder) {
  static const char* const kScript = R"(
import os, sys
os.makedirs(sys.argv[1] + '/희소', exist_ok=True)
def sparse(name, size, pieces):
    with open(os.path.join(sys.argv[1], name), 'wb') as f:
        for offset, data in pieces:
            f.seek(offset); f.write(data)
        f.truncate(size)
sparse('big.img', 20 << 20, [(4096, b'start' * 2000), (5 << 20, b'middle'), (12 << 20, os.urandom(70000))])
sparse('희소/many.bin', 4 << 20, [(n * 131072, bytes([n]) * (1000 + n)) for n in range(30)])
sparse('hole.bin', 300000, [])
open(os.path.join(sys.argv[1], 'plain.txt'), 'w').write('not sparse')
)";
  const TestKit::ToolResult made = TestKit::RunTool({"python3", "-c", kScript, folder});
  EXPECT_EQ(made.exitCode, 0) << made.output;
}

// The tar -S options of the sparse forms GNU tar writes: the old GNU form
// and the pax forms 0.0, 0.1 and 1.0.
inline const std::vector<std::pair<std::string, std::vector<std::string>>> kSparseForms = {
    {"gnu", {"--format=gnu"}},
    {"pax0.0", {"--format=posix", "--sparse-version=0.0"}},
    {"pax0.1", {"--format=posix", "--sparse-version=0.1"}},
    {"pax1.0", {"--format=posix", "--sparse-version=1.0"}},
};

// The file of WriteBigPaxArchive too large for the size field's eleven
// octal digits, and the small file after it.
inline constexpr int64_t kBigPaxFileSize = (int64_t{8} << 30) + 1000;
inline const std::string kAfterBigFile = "small file after the big one\n";

// Writes archive as GNU tar --format=posix and bsdtar lay out a file of 8 GiB
// or more: "big.bin" of kBigPaxFileSize bytes, whose size is only in its pax
// "size" record (the header's field holds 0), then "after.txt" holding
// kAfterBigFile. big.bin starts with some data; the rest of it is left as a
// hole in the archive file, which so takes no disk space.
inline void WriteBigPaxArchive(const std::string& archive) {
  static const char* const kScript = R"(
import sys, tarfile
path, size, after = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
def header(name, length):
    info = tarfile.TarInfo(name); info.size = length; info.mtime = 1700000000
    return info.tobuf(tarfile.PAX_FORMAT, 'utf-8', 'surrogateescape')
with open(path, 'wb') as f:
    f.write(header('big.bin', size))
    start = f.tell(); f.write(b'real data ' * 500)
    f.seek(start + size); f.write(bytes(-size % 512))
    f.write(header('after.txt', len(after)) + after + bytes(-len(after) % 512) + bytes(1024))
)";
  const TestKit::ToolResult made =
      TestKit::RunTool({"python3", "-c", kScript, archive, std::to_string(kBigPaxFileSize), kAfterBigFile});
  EXPECT_EQ(made.exitCode, 0) << made.output;
}

// The long Korean name of WriteHugeAttributeArchive's first file.
inline std::string HugeAttributeFileName() {
  std::string name = "긴 이름 폴더/";
  for (int i = 0; i < 30; ++i) name += "파일";
  return name + ".txt";
}

// Writes archive in pax form with the name and time of its first file
// (HugeAttributeFileName, 7 bytes, 1700000000.5) in a pax header behind a
// 90,000-byte extended attribute, as a resource fork stored from macOS puts
// it; "작은/속성.txt" (5 bytes) behind a small one; "뒤에 오는 파일.txt"
// (5 bytes) without a pax header.
inline void WriteHugeAttributeArchive(const std::string& archive) {
  static const char* const kScript = R"(
import io, sys, tarfile
t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)
for name, attr, data in [(sys.argv[2], 'x' * 90000, b'payload'), ('작은/속성.txt', 'y' * 300, b'small'),
                         ('뒤에 오는 파일.txt', None, b'after')]:
    i = tarfile.TarInfo(name); i.size = len(data); i.mtime = 1700000000.5
    if attr: i.pax_headers = {'LIBARCHIVE.xattr.com.apple.ResourceFork': attr}
    t.addfile(i, io.BytesIO(data))
t.close()
)";
  const TestKit::ToolResult made = TestKit::RunTool({"python3", "-c", kScript, archive, HugeAttributeFileName()});
  EXPECT_EQ(made.exitCode, 0) << made.output;
}

// The Korean password of KoreanPasswordZip.
inline const std::string kKoreanPassword = "비밀번호";

// Writes zip, a ZIP of every file below source (names flagged UTF-8),
// each entry enciphered with traditional ZIP encryption keyed by the UTF-8
// bytes of kKoreanPassword, as tools on UTF-8 systems key it; names ending in
// ".raw" are stored, the rest deflated. One check byte lets about one wrong
// key in 256 through: for the files whose names start with "collide" the
// header's random bytes are searched (deterministically) until the
// password's CP949 bytes pass its check byte as well; for the others until
// they do not.
inline void KoreanPasswordZip(const std::string& zip, const std::string& source) {
  static const char* const kScript = R"(
import os, struct, sys, zlib
MASK = 0xFFFFFFFF
def crc_step(register, byte):
    return zlib.crc32(bytes([byte]), register ^ MASK) ^ MASK
class Keys:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for b in password: self.update(b)
    def update(self, plain):
        self.k[0] = crc_step(self.k[0], plain)
        self.k[1] = ((self.k[1] + (self.k[0] & 0xFF)) * 134775813 + 1) & MASK
        self.k[2] = crc_step(self.k[2], self.k[1] >> 24)
    def stream_byte(self):
        t = (self.k[2] & 0xFFFF) | 2
        return ((t * (t ^ 1)) >> 8) & 0xFF
    def encipher(self, data):
        out = bytearray()
        for p in data:
            out.append(p ^ self.stream_byte()); self.update(p)
        return bytes(out)
    def decipher(self, data):
        out = bytearray()
        for c in data:
            p = c ^ self.stream_byte(); out.append(p); self.update(p)
        return bytes(out)
text = sys.argv[3]
utf8, cp949 = text.encode('utf-8'), text.encode('cp949')
def enciphered(data, crc, collide):
    for n in range(100000):
        keys = Keys(utf8)
        header = keys.encipher(struct.pack('<Q', n) + b'\x5a\xa5\x3c' + bytes([crc >> 24]))
        if (Keys(cp949).decipher(header)[11] == crc >> 24) == collide:
            return header + keys.encipher(data)
    raise SystemExit('no header found')
zip_path, root = sys.argv[1], sys.argv[2]
body, directory, count = bytearray(), bytearray(), 0
for folder, dirs, files in os.walk(root):
    dirs.sort()
    for name in sorted(files):
        path = os.path.join(folder, name)
        data = open(path, 'rb').read()
        stored_name = os.path.relpath(path, root).encode('utf-8')
        crc = zlib.crc32(data)
        method = 0 if name.endswith('.raw') else 8
        packed = data if method == 0 else zlib.compress(data, 9)[2:-4]
        packed = enciphered(packed, crc, name.startswith('collide'))
        flags = 0x0801
        fields = struct.pack('<HHHHHIIIHH', 20, flags, method, 0x6000, 0x5A8D, crc, len(packed), len(data),
                             len(stored_name), 0)
        directory += b'PK\x01\x02' + struct.pack('<H', 20) + fields + struct.pack('<HHHII', 0, 0, 0, 0x20,
                                                                                 len(body)) + stored_name
        body += b'PK\x03\x04' + fields + stored_name + packed
        count += 1
end = b'PK\x05\x06' + struct.pack('<HHHHIIH', 0, 0, count, count, len(directory), len(body), 0)
open(zip_path, 'wb').write(bytes(body + directory + end))
)";
  const TestKit::ToolResult made = TestKit::RunTool({"python3", "-c", kScript, zip, source, kKoreanPassword});
  EXPECT_EQ(made.exitCode, 0) << made.output;
}

// An extractor of type T on archive (a full path) writing into out, with every
// entry wanted, stored folders created and the codes of its errors collected
// in errors (cleared here).
template <class T, class TType>
std::unique_ptr<T> MakeExtractor(const std::string& archive, TType type, const std::string& out,
                                 std::vector<int32_t>& errors) {
  auto extractor = std::make_unique<T>();
  extractor->SetArchiveFile(archive);
  extractor->SetArcType(type);
  extractor->SetExtractDir(out);
  extractor->CreateStoredDirs = true;
  extractor->SetFileSpec({"*.*"});
  extractor->OnError = [&errors](auto&, const std::string&, const std::string&, const std::string&,
                                 int32_t code) { errors.push_back(code); };
  errors.clear();
  return extractor;
}

// Extracts with extractor (made by MakeExtractor, its codes in errors) while
// another program cuts archive to firstEntrySize as the first entry begins:
// that entry alone comes out as firstFile holding firstData, and the entries
// the archive lost are damage and a failure, not a quiet success.
template <class T>
void ExpectACutShortRunToFailTheEntriesItLost(T& extractor, const std::vector<int32_t>& errors,
                                              const std::string& archive, size_t firstEntrySize,
                                              const std::string& out, const std::string& firstFile,
                                              const std::string& firstData) {
  extractor.OnBegin = [&](auto&, const std::string&, int32_t, bool&) {
    std::filesystem::resize_file(archive, firstEntrySize);
  };
  EXPECT_EQ(extractor.Extract(), 1);
  EXPECT_EQ(errors, std::vector<int32_t>{E_HEADER_DAMAGED});
  EXPECT_GT(extractor.FailedEntries(), 0);
  EXPECT_TRUE(Tree(out) == (std::map<std::string, std::string>{{firstFile, firstData}}));
}

// A stand-in for the kernel-side copy (the engine context's CopyFileRange):
// it copies `budget` bytes in all through pread and pwrite, then fails with
// `error` (or, with 0, answers 0 as at the end of the source); calls counts
// its calls.
inline std::function<int64_t(int, int64_t*, int, int64_t*, size_t)> KernelCopyStandIn(int error, int64_t budget,
                                                                                       int* calls) {
  auto left = std::make_shared<int64_t>(budget);
  return [=](int in, int64_t* inOffset, int out, int64_t* outOffset, size_t count) -> int64_t {
    ++*calls;
    const int64_t piece = std::min<int64_t>(static_cast<int64_t>(count), *left);
    if (piece == 0) {
      errno = error;
      return error != 0 ? -1 : 0;
    }
    std::string bytes(static_cast<size_t>(piece), '\0');
    const ssize_t got = ::pread(in, bytes.data(), bytes.size(), *inOffset);
    if (got <= 0) return got;
    if (::pwrite(out, bytes.data(), static_cast<size_t>(got), *outOffset) != got) return -1;
    *inOffset += got;
    *outOffset += got;
    *left -= got;
    return got;
  };
}

}  // namespace EngineTest
