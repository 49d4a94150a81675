#include "Platform/UnRar/RarLzUnpacker.h"

namespace UnRar {

UnpackStatus LzUnpacker::Unpack(PackedSource& source, UnpackSink& sink, uint64_t unpackedSize, bool solid) {
  if (solid && !streamSound_) {
    if (window_.Position() != 0) return UnpackStatus::BadData;  // the stream broke before
    solid = false;
  }
  if (!solid) {
    window_.Reset();
    StartStream();
  }
  if (!window_.Reserve(WindowSize(unpackedSize, solid))) return UnpackStatus::Unsupported;
  input_.Reset(source);
  window_.StartEntry(sink, unpackedSize);
  // An empty entry may come without packed data; the stream goes on as it was.
  if (unpackedSize == 0 && input_.Exhausted()) return UnpackStatus::Done;
  streamSound_ = false;
  UnpackStatus status = DecodeEntry(source, unpackedSize);
  if (status == UnpackStatus::Done) status = window_.Finish();
  streamSound_ = status == UnpackStatus::Done;
  return status;
}

}  // namespace UnRar
