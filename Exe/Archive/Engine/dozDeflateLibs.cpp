#include "Exe/Archive/Engine/dozDeflateLibs.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Exe/Archive/Engine/EngineContext.h"

#if __has_include(<isa-l/igzip_lib.h>) && __has_include(<isa-l/crc.h>)
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#define MOFRA_HAVE_ISAL 1
#else
#define MOFRA_HAVE_ISAL 0
#endif

#if __has_include(<libdeflate.h>)
#include <libdeflate.h>
#define MOFRA_HAVE_LIBDEFLATE 1
#else
#define MOFRA_HAVE_LIBDEFLATE 0
#endif

namespace {

// The entry points taken from the libraries; a null pointer means the library
// (or that function of it) is not there.
struct TLoadedLibs {
#if MOFRA_HAVE_ISAL
  decltype(&::isal_inflate_init) InflateInit = nullptr;
  decltype(&::isal_inflate_reset) InflateReset = nullptr;
  decltype(&::isal_inflate) Inflate = nullptr;
  decltype(&::isal_inflate_set_dict) InflateSetDict = nullptr;
  decltype(&::crc32_gzip_refl) IsalCrc32 = nullptr;
#endif
#if MOFRA_HAVE_LIBDEFLATE
  decltype(&::libdeflate_alloc_compressor) AllocCompressor = nullptr;
  decltype(&::libdeflate_deflate_compress) Compress = nullptr;
  decltype(&::libdeflate_deflate_compress_bound) CompressBound = nullptr;
  decltype(&::libdeflate_free_compressor) FreeCompressor = nullptr;
  decltype(&::libdeflate_crc32) DeflateCrc32 = nullptr;
  decltype(&::libdeflate_alloc_decompressor) AllocDecompressor = nullptr;
  decltype(&::libdeflate_deflate_decompress_ex) DecompressEx = nullptr;
  decltype(&::libdeflate_free_decompressor) FreeDecompressor = nullptr;
#endif
  bool HaveInflate() const;
  bool HaveCompress() const;
  bool HaveWholeBufferInflate() const;
};

bool TLoadedLibs::HaveInflate() const {
#if MOFRA_HAVE_ISAL
  return InflateInit != nullptr && InflateReset != nullptr && Inflate != nullptr && InflateSetDict != nullptr;
#else
  return false;
#endif
}

bool TLoadedLibs::HaveCompress() const {
#if MOFRA_HAVE_LIBDEFLATE
  return AllocCompressor != nullptr && Compress != nullptr && CompressBound != nullptr &&
         FreeCompressor != nullptr;
#else
  return false;
#endif
}

bool TLoadedLibs::HaveWholeBufferInflate() const {
#if MOFRA_HAVE_LIBDEFLATE
  return AllocDecompressor != nullptr && DecompressEx != nullptr && FreeDecompressor != nullptr;
#else
  return false;
#endif
}

bool SwitchedOffInEnvironment() {
  const char* value = std::getenv("MOFRA_DEFLATE_LIBS");
  if (value == nullptr) return false;
  const std::string_view setting(value);
  return setting == "off" || setting == "0" || setting == "zlib";
}

template <typename Function>
void Take(void* library, const char* name, Function& function) {
  function = library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

TLoadedLibs LoadLibs() {
  TLoadedLibs libs;
  if (SwitchedOffInEnvironment()) return libs;
  // By the names of the library versions whose layout the headers describe;
  // the handles stay open for the life of the process.
#if MOFRA_HAVE_ISAL
  void* isal = dlopen("libisal.so.2", RTLD_NOW | RTLD_LOCAL);
  Take(isal, "isal_inflate_init", libs.InflateInit);
  Take(isal, "isal_inflate_reset", libs.InflateReset);
  Take(isal, "isal_inflate", libs.Inflate);
  Take(isal, "isal_inflate_set_dict", libs.InflateSetDict);
  Take(isal, "crc32_gzip_refl", libs.IsalCrc32);
#endif
#if MOFRA_HAVE_LIBDEFLATE
  void* deflate = dlopen("libdeflate.so.0", RTLD_NOW | RTLD_LOCAL);
  Take(deflate, "libdeflate_alloc_compressor", libs.AllocCompressor);
  Take(deflate, "libdeflate_deflate_compress", libs.Compress);
  Take(deflate, "libdeflate_deflate_compress_bound", libs.CompressBound);
  Take(deflate, "libdeflate_free_compressor", libs.FreeCompressor);
  Take(deflate, "libdeflate_crc32", libs.DeflateCrc32);
  Take(deflate, "libdeflate_alloc_decompressor", libs.AllocDecompressor);
  Take(deflate, "libdeflate_deflate_decompress_ex", libs.DecompressEx);
  Take(deflate, "libdeflate_free_decompressor", libs.FreeDecompressor);
#endif
  return libs;
}

std::atomic<bool> libsLoaded{false};

// Loaded once per process: the handles are a property of the process, not
// of a run, so resetting the engine context leaves them alone.
const TLoadedLibs& Libs() {
  static const TLoadedLibs libs = [] {
    TLoadedLibs loaded = LoadLibs();
    libsLoaded.store(true, std::memory_order_release);
    return loaded;
  }();
  return libs;
}

// Loading the libraries (two files to map and bind) costs about what zlib
// takes to sum a MiB: a run that sums less than that and decodes nothing
// sums with zlib and loads nothing.
constexpr size_t kSummedBeforeLoading = size_t{1} << 20;
std::atomic<size_t> summedWithoutLibs{0};

bool WorthTheLibsForSum(size_t length) {
  if (libsLoaded.load(std::memory_order_acquire)) return true;
  return summedWithoutLibs.fetch_add(length, std::memory_order_relaxed) + length > kSummedBeforeLoading;
}

bool Enabled() { return EngineContext().UseDeflateLibraries; }

uint32_t ZlibCrc32(uint32_t crc, const uint8_t* data, size_t length) {
  uLong value = crc;
  while (length > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    value = crc32(value, data, piece);
    data += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

namespace DeflateLibs {

bool FastInflateAvailable() { return Enabled() && Libs().HaveInflate(); }

bool WholeBufferDeflateAvailable() { return Enabled() && Libs().HaveCompress(); }

bool WholeBufferInflateAvailable() { return Enabled() && Libs().HaveWholeBufferInflate(); }

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t length) {
  if (length == 0) return crc;
  if (Enabled() && WorthTheLibsForSum(length)) {
#if MOFRA_HAVE_ISAL
    if (Libs().IsalCrc32 != nullptr) return Libs().IsalCrc32(crc, data, length);
#endif
#if MOFRA_HAVE_LIBDEFLATE
    if (Libs().DeflateCrc32 != nullptr) return Libs().DeflateCrc32(crc, data, length);
#endif
  }
  return ZlibCrc32(crc, data, length);
}

}  // namespace DeflateLibs

// ---- TFastInflater -------------------------------------------------------------

#if MOFRA_HAVE_ISAL

namespace {

// The state of the decoder that finished last, kept for the next one: a run
// over many small entries makes one decoder per entry, and a state (some
// 85 KiB) would otherwise be allocated and cleared each time. Any thread may
// take it or give it back; a state given back while one is kept is freed.
class TSpareInflateState {
 public:
  ~TSpareInflateState() { delete spare_.exchange(nullptr); }
  inflate_state* Take() {
    inflate_state* state = spare_.exchange(nullptr);
    return state != nullptr ? state : new inflate_state{};
  }
  void Give(inflate_state* state) {
    inflate_state* none = nullptr;
    if (!spare_.compare_exchange_strong(none, state)) delete state;
  }

 private:
  std::atomic<inflate_state*> spare_{nullptr};
};

TSpareInflateState& SpareInflateState() {
  static TSpareInflateState spare;
  return spare;
}

}  // namespace

void TFastInflater::TStateDeleter::operator()(inflate_state* state) const { SpareInflateState().Give(state); }

// A state taken over from an earlier decoder is started afresh by the
// library's own initialisation, as a new one is.
TFastInflater::TFastInflater(TStartWindow startWindow)
    : FStartWindow(startWindow), FState(SpareInflateState().Take()) {
  Libs().InflateInit(FState.get());
  Start();
}

TFastInflater::~TFastInflater() = default;

void TFastInflater::Reset() {
  Libs().InflateReset(FState.get());
  Start();
}

void TFastInflater::ResetWithHistory(const uint8_t* history, size_t length) {
  Reset();
  if (length > 0)
    Libs().InflateSetDict(FState.get(), const_cast<uint8_t*>(history), static_cast<uint32_t>(length));
}

void TFastInflater::Start() {
  FHeldCount = FHeldNext = 0;
  FEnded = false;
  if (FStartWindow == TStartWindow::Zeros) {
    static const uint8_t kZeros[32768] = {};
    Libs().InflateSetDict(FState.get(), const_cast<uint8_t*>(kZeros), sizeof kZeros);
  }
}

// The decoder's bit buffer still holds the bits it read past the final
// block: the rest of the last byte, then whole bytes that belong to whatever
// follows the deflate data.
void TFastInflater::KeepBytesAfterEnd() {
  const inflate_state& state = *FState;
  const int32_t bits = std::max<int32_t>(state.read_in_length, 0);
  const uint64_t whole = state.read_in >> (bits % 8);
  FHeldCount = std::min<size_t>(static_cast<size_t>(bits / 8), sizeof FHeld);
  for (size_t i = 0; i < FHeldCount; ++i) FHeld[i] = static_cast<uint8_t>(whole >> (8 * i));
  FHeldNext = 0;
}

bool TFastInflater::TakeHeldByte(uint8_t& byte) {
  if (FHeldNext == FHeldCount) return false;
  byte = FHeld[FHeldNext++];
  return true;
}

int TFastInflater::Inflate(z_stream& stream) {
  inflate_state& state = *FState;
  state.next_in = stream.next_in;
  state.avail_in = stream.avail_in;
  state.next_out = stream.next_out;
  state.avail_out = stream.avail_out;
  const int result = Libs().Inflate(&state);
  const uInt consumed = stream.avail_in - state.avail_in;
  const uInt produced = stream.avail_out - state.avail_out;
  stream.next_in = state.next_in;
  stream.avail_in = state.avail_in;
  stream.next_out = state.next_out;
  stream.avail_out = state.avail_out;
  stream.total_in += consumed;
  stream.total_out += produced;
  if (result < 0 || result == ISAL_NEED_DICT) return Z_DATA_ERROR;
  if (state.block_state == ISAL_BLOCK_FINISH) {
    if (!FEnded) {
      FEnded = true;
      KeepBytesAfterEnd();
      stream.total_in -= static_cast<uLong>(FHeldCount);
    }
    return Z_STREAM_END;
  }
  if (consumed > 0 || produced > 0) return Z_OK;
  // Room on both sides and still no step: the data cannot go on.
  return stream.avail_in > 0 && stream.avail_out > 0 ? Z_DATA_ERROR : Z_BUF_ERROR;
}

#else

void TFastInflater::TStateDeleter::operator()(inflate_state*) const {}
TFastInflater::TFastInflater(TStartWindow startWindow) : FStartWindow(startWindow) {}
TFastInflater::~TFastInflater() = default;
void TFastInflater::Reset() {}
void TFastInflater::ResetWithHistory(const uint8_t*, size_t) {}
int TFastInflater::Inflate(z_stream&) { return Z_DATA_ERROR; }
bool TFastInflater::TakeHeldByte(uint8_t&) { return false; }

#endif

// ---- TWholeBufferDeflater ------------------------------------------------------

#if MOFRA_HAVE_LIBDEFLATE

namespace {
// zlib's levels on libdeflate's scale: the default is 6 in both; the highest
// zlib level takes libdeflate's first near-optimal level, which packs tighter
// than its lazy levels. The default level on several cores takes a level that
// costs more time per core but packs tighter: 7 (about 1.6 times the time
// of 6, 2.5 % smaller on text), and from seven cores on the near-optimal 10
// (about 6 times the time of 6, 5 % smaller); the wall time stays about half
// of a single-threaded zlib at its default.
int LibdeflateLevel(int zlibLevel, int cores) {
  if (zlibLevel == Z_DEFAULT_COMPRESSION) return cores >= 7 ? 10 : cores >= 2 ? 7 : 6;
  if (zlibLevel >= 9) return 10;
  return std::clamp(zlibLevel, 1, 9);
}
}  // namespace

TWholeBufferDeflater::TWholeBufferDeflater(int zlibLevel, int cores)
    : FCompressor(Libs().AllocCompressor(LibdeflateLevel(zlibLevel, cores))) {}

TWholeBufferDeflater::~TWholeBufferDeflater() {
  if (FCompressor != nullptr) Libs().FreeCompressor(static_cast<libdeflate_compressor*>(FCompressor));
}

size_t TWholeBufferDeflater::Bound(size_t length) const {
  if (FCompressor == nullptr) return 0;
  return Libs().CompressBound(static_cast<libdeflate_compressor*>(FCompressor), length);
}

size_t TWholeBufferDeflater::Compress(const uint8_t* data, size_t length, uint8_t* out, size_t capacity) {
  if (FCompressor == nullptr) return 0;
  return Libs().Compress(static_cast<libdeflate_compressor*>(FCompressor), data, length, out, capacity);
}

TWholeBufferInflater::TWholeBufferInflater() : FDecompressor(Libs().AllocDecompressor()) {}

TWholeBufferInflater::~TWholeBufferInflater() {
  if (FDecompressor != nullptr) Libs().FreeDecompressor(static_cast<libdeflate_decompressor*>(FDecompressor));
}

size_t TWholeBufferInflater::Inflate(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t length) {
  if (FDecompressor == nullptr) return 0;
  size_t taken = 0;
  size_t produced = 0;
  const libdeflate_result result = Libs().DecompressEx(static_cast<libdeflate_decompressor*>(FDecompressor), packed,
                                                       packedSize, out, length, &taken, &produced);
  return result == LIBDEFLATE_SUCCESS && produced == length ? taken : 0;
}

#else

TWholeBufferDeflater::TWholeBufferDeflater(int, int) {}
TWholeBufferDeflater::~TWholeBufferDeflater() = default;
size_t TWholeBufferDeflater::Bound(size_t) const { return 0; }
size_t TWholeBufferDeflater::Compress(const uint8_t*, size_t, uint8_t*, size_t) { return 0; }

TWholeBufferInflater::TWholeBufferInflater() {}
TWholeBufferInflater::~TWholeBufferInflater() = default;
size_t TWholeBufferInflater::Inflate(const uint8_t*, size_t, uint8_t*, size_t) { return 0; }

#endif
