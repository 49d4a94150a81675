// The PPMd blocks of RAR 2.9-4.x data: the variant H model (RarPpmdModel.h)
// driven by RAR's carry-less range decoder over the same packed bytes as the
// LZ blocks. The model lives on from block to block (and entry to entry in
// solid archives) until a block asks for a fresh one.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/UnRar/RarBitInput.h"

namespace UnRar {

class RarPpmdModel;

class RarPpmModel {
 public:
  RarPpmModel();
  ~RarPpmModel();
  RarPpmModel(const RarPpmModel&) = delete;
  RarPpmModel& operator=(const RarPpmModel&) = delete;

  // Starts a block at the input's (byte-aligned) position: its flags byte
  // (model order, a fresh model and its memory, a new escape byte, which
  // then goes to `escape`) and the range decoder's first bytes. False on
  // damaged data: a block that keeps a model where there is none, an order
  // of 1, or memory that cannot be had.
  bool StartBlock(RarBitInput& input, int& escape);
  // The next byte, or -1 on damaged data.
  int DecodeChar();
  // Drops the model: the next block must start a fresh one.
  void Forget() { started_ = false; }

 private:
  class RangeDecoder;
  std::unique_ptr<RarPpmdModel> model_;
  std::unique_ptr<RangeDecoder> decoder_;
  bool started_ = false;
};

}  // namespace UnRar
