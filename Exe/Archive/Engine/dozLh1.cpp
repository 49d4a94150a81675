/*
 * Decodes a bit stream of literals and window matches whose symbols are coded with a Huffman tree
 * that adapts after every symbol. DecodeSome is a resumable state machine: a symbol walk ends in a
 * literal byte or a match length, a length leads to a position and then a copy, and the phase kept
 * between calls lets it stop for input or output anywhere. The tree stays in step with the data
 * only if Update runs exactly once per decoded symbol, in order.
 */
#include "Exe/Archive/Engine/dozLh1.h"

#include <algorithm>

namespace {

// Runs of the position code: how many byte values share one upper value, for
// how many upper values, and the bits the code has.
struct TPositionRun {
  // The rows fill all 256 byte values and 64 upper values; Repeat is 2^(8 - Bits), so a 3-bit code
  // covers 32 bytes.
  int Repeat;
  int Values;
  int Bits;
};
constexpr TPositionRun kPositionRuns[] = {
    {32, 1, 3}, {16, 3, 4}, {8, 8, 5}, {4, 12, 6}, {2, 24, 7}, {1, 16, 8},
};

TLh1PositionCode MakePositionCode() {
  TLh1PositionCode code{};
  int index = 0;
  int upper = 0;
  for (const TPositionRun& run : kPositionRuns) {
    for (int v = 0; v < run.Values; ++v, ++upper) {
      for (int r = 0; r < run.Repeat; ++r, ++index) {
        code.Upper[index] = static_cast<uint8_t>(upper);
        code.Bits[index] = static_cast<uint8_t>(run.Bits);
      }
    }
  }
  return code;
}

constexpr int kPrefill = TLh1Decoder::kWindow - TLh1Decoder::kLongestMatch;  // 4036

}  // namespace

const TLh1PositionCode& Lh1PositionCode() {
  static const TLh1PositionCode code = MakePositionCode();
  return code;
}

// ---- the adaptive tree --------------------------------------------------------------

void TLh1Tree::Start() {
  // Leaves take nodes 0 to 313 with count 1, and each internal node follows its children, so
  // counts ascend from the start.
  for (int i = 0; i < kSymbols; ++i) {
    frequency_[i] = 1;
    child_[i] = static_cast<int16_t>(i + kNodes);
    parent_[i + kNodes] = static_cast<int16_t>(i);
  }
  for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
    frequency_[j] = static_cast<uint16_t>(frequency_[i] + frequency_[i + 1]);
    child_[j] = static_cast<int16_t>(i);
    parent_[i] = parent_[i + 1] = static_cast<int16_t>(j);
  }
  // The sentinel stops the scan in Update at the root, and the root's parent of 0 ends its climb.
  frequency_[kNodes] = 0xFFFF;
  parent_[kRoot] = 0;
}

void TLh1Tree::Rebuild() {
  // The leaves, in order, with halved counts.
  int j = 0;
  for (int i = 0; i < kNodes; ++i) {
    if (child_[i] >= kNodes) {
      // Rounding up keeps a count of 1 at 1, so no leaf drops to zero.
      frequency_[j] = static_cast<uint16_t>((frequency_[i] + 1) / 2);
      child_[j] = child_[i];
      ++j;
    }
  }
  // Internal nodes over the pairs in order, each inserted where the counts
  // stay ascending.
  for (int i = 0, node = kSymbols; node < kNodes; i += 2, ++node) {
    const uint16_t f = static_cast<uint16_t>(frequency_[i] + frequency_[i + 1]);
    // The search stops at node i + 1 at the latest, since f is no less than that count, so the
    // pair being joined is never shifted.
    int k = node - 1;
    while (f < frequency_[k]) --k;
    ++k;
    std::move_backward(frequency_ + k, frequency_ + node, frequency_ + node + 1);
    std::move_backward(child_ + k, child_ + node, child_ + node + 1);
    frequency_[k] = f;
    child_[k] = static_cast<int16_t>(i);
  }
  for (int i = 0; i < kNodes; ++i) {
    const int k = child_[i];
    parent_[k] = static_cast<int16_t>(i);
    // Child values below kNodes name a pair, so both siblings get the parent; a leaf has just one
    // entry.
    if (k < kNodes) parent_[k + 1] = static_cast<int16_t>(i);
  }
}

void TLh1Tree::Update(int c) {
  if (frequency_[kRoot] == kRebuildLimit) Rebuild();
  int node = parent_[c + kNodes];
  do {
    const uint16_t f = ++frequency_[node];
    if (f > frequency_[node + 1]) {
      // Swap with the last node of a smaller count, keeping the order.
      int last = node + 1;
      // Right after Start, raising node 0 to 2 scans to node 314, the first count not below 2, so
      // the leaf swaps with node 313.
      while (f > frequency_[++last]) {
      }
      --last;
      frequency_[node] = frequency_[last];
      frequency_[last] = f;
      const int moved = child_[node];
      parent_[moved] = static_cast<int16_t>(last);
      if (moved < kNodes) parent_[moved + 1] = static_cast<int16_t>(last);
      const int other = child_[last];
      child_[last] = static_cast<int16_t>(moved);
      parent_[other] = static_cast<int16_t>(node);
      if (other < kNodes) parent_[other + 1] = static_cast<int16_t>(node);
      child_[node] = static_cast<int16_t>(other);
      node = last;
    }
    node = parent_[node];
  } while (node != 0);
}

// ---- the decoder -----------------------------------------------------------------------

void TLh1Decoder::Start(int64_t unpackedSize) {
  tree_.Start();
  ResetBits();
  StartOutput(kWindow, ' ', kPrefill, unpackedSize);
  node_ = tree_.Child(TLh1Tree::kRoot);
  phase_ = Phase::Symbol;
}

TLzhDecodeStep TLh1Decoder::DecodeSome() {
  WrapWindow();
  for (;;) {
    switch (phase_) {
      case Phase::Symbol: {
        if (AllProduced()) {
          phase_ = Phase::Finished;
          return TLzhDecodeStep::Done;
        }
        while (node_ < TLh1Tree::kNodes) {
          if (!Need(1)) return TLzhDecodeStep::NeedInput;
          // node_ outlives the call, so a walk cut short by missing input resumes at the same
          // node.
          node_ = tree_.Child(node_ + static_cast<int>(Take(1)));
        }
        const int c = node_ - TLh1Tree::kNodes;
        tree_.Update(c);
        node_ = tree_.Child(TLh1Tree::kRoot);
        if (c < 256) {
          if (PutByte(static_cast<uint8_t>(c))) return TLzhDecodeStep::OutputReady;
        } else {
          // Symbol 256 gives length 3 and symbol 313 gives 60.
          matchLength_ = c - 255 + kThreshold;
          phase_ = Phase::Position;
        }
        break;
      }
      case Phase::Position: {
        if (!Need(8)) return TLzhDecodeStep::NeedInput;
        const TLh1PositionCode& code = Lh1PositionCode();
        // Only peeked, so running out of input below repeats this phase with nothing lost.
        const uint32_t first = Peek(8);
        // The code's bits plus six plain ones make 8 + more. A first byte of 33 has Upper 1 and
        // Bits 4, so ten bits are taken; with low bits 5 the position is 69.
        const int more = code.Bits[first] - 2;
        if (!Need(8 + more)) return TLzhDecodeStep::NeedInput;
        const uint32_t low = Take(8 + more) & 0x3F;
        StartCopy(static_cast<size_t>((code.Upper[first] << 6) | low), matchLength_);
        phase_ = Phase::Copy;
        break;
      }
      case Phase::Copy:
        // The phase stays Copy here, so the next call continues the same match.
        if (CopyMatch()) return TLzhDecodeStep::OutputReady;
        phase_ = Phase::Symbol;
        break;
      case Phase::Finished:
        return TLzhDecodeStep::Done;
    }
  }
}
