// The three exports of libQuillet.so over the caller's QuilletStream record.
#include "Quillet/QuilletDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

using Quillet::DecoderState;
using Quillet::Phase;

namespace {

void* DefaultAlloc(void*, int count, int size) {
  if (count <= 0 || size <= 0) return nullptr;
  return std::malloc(static_cast<size_t>(count) * static_cast<size_t>(size));
}

void DefaultFree(void*, void* block) { std::free(block); }

// The record's state, or null when the record is missing, not initialised or
// not the record the state was made for.
DecoderState* StateOf(QuilletStream* stream) {
  if (!stream || !stream->state) return nullptr;
  auto* state = static_cast<DecoderState*>(stream->state);
  return state->owner == stream ? state : nullptr;
}

// Whole bytes that the bit buffer took ahead of need in this call go back to
// the caller, so that next_in, avail_in and total_in stop exactly where the
// decoder has read. Bytes buffered by an earlier call cannot be given back.
void ReturnUnreadBytes(DecoderState& s, unsigned int availAtStart) {
  QuilletStream& strm = *s.owner;
  const unsigned int takenNow = availAtStart - strm.avail_in;
  const unsigned int unread = std::min<unsigned int>(static_cast<unsigned int>(s.bitCount / 8), takenNow);
  strm.next_in -= unread;
  strm.avail_in += unread;
  s.bitCount -= static_cast<int>(unread * 8);
  s.bitBuffer = unread >= 8 ? 0 : s.bitBuffer >> (unread * 8);
}

// Writes pending output and decodes blocks until input or output space runs
// out or the stream ends.
int Run(DecoderState& s) {
  for (;;) {
    switch (s.phase) {
      case Phase::Idle:
        return QUILLET_SEQUENCE_ERROR;
      case Phase::Failed:
        return QUILLET_DATA_ERROR;
      case Phase::Output: {
        const bool complete = s.small ? Quillet::WriteBlockOutputSmall(s) : Quillet::WriteBlockOutputFast(s);
        if (!complete) return QUILLET_OK;
        s.phase = Phase::Marker1;
        break;
      }
      default: {
        const int result = Quillet::DecodeBlock(s);
        if (result != Quillet::kBlockDecoded) return result;
        break;
      }
    }
  }
}

}  // namespace

extern "C" {

QUILLET_API int QuilletDecompressInit(QuilletStream* stream, int verbosity, int small) {
  if (!stream || small < 0 || small > 1 || verbosity < 0 || verbosity > 4) return QUILLET_PARAM_ERROR;
  // A record initialised again without End first gives back the state and
  // work buffers of its earlier stream.
  if (StateOf(stream)) QuilletDecompressEnd(stream);
  if (!stream->bzalloc) stream->bzalloc = DefaultAlloc;
  if (!stream->bzfree) stream->bzfree = DefaultFree;

  void* memory = stream->bzalloc(stream->opaque, static_cast<int>(sizeof(DecoderState)), 1);
  if (!memory) return QUILLET_MEM_ERROR;
  auto* state = new (memory) DecoderState{};
  state->owner = stream;
  state->phase = Phase::Marker1;
  state->small = small == 1;
  stream->state = state;
  stream->total_in_lo32 = stream->total_in_hi32 = 0;
  stream->total_out_lo32 = stream->total_out_hi32 = 0;
  return QUILLET_OK;
}

QUILLET_API int QuilletDecompress(QuilletStream* stream) {
  DecoderState* state = StateOf(stream);
  if (!state) return QUILLET_PARAM_ERROR;
  const unsigned int availAtStart = stream->avail_in;
  const int result = Run(*state);
  if (state->phase == Phase::Output || state->phase == Phase::Idle) ReturnUnreadBytes(*state, availAtStart);
  Quillet::AddToCount(stream->total_in_lo32, stream->total_in_hi32, availAtStart - stream->avail_in);
  return result;
}

QUILLET_API int QuilletDecompressEnd(QuilletStream* stream) {
  DecoderState* state = StateOf(stream);
  if (!state) return QUILLET_PARAM_ERROR;
  Quillet::ReleaseWorkBuffers(*state);
  stream->bzfree(stream->opaque, state);
  stream->state = nullptr;
  return QUILLET_OK;
}

}  // extern "C"
