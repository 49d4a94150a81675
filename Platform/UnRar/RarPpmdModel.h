// Dmitry Shkarin's PPMd context model, variant H, as RAR 2.9-4.x uses it:
// contexts of up to 64 bytes with their symbol frequencies, binary
// contexts with adaptive probabilities, secondary escape estimation, and a
// sub-allocator of 12-byte units in a heap of 1 to 256 MB that starts the
// model afresh when it runs out. The symbols go through a coder: RAR's
// carry-less range decoder here, a range encoder in the tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace UnRar {

// What CodeChar asks of its coder (a range coder over 32-bit low and range):
//   bool SetScale(uint32_t total)  divides the range into `total` parts;
//                                  false when nothing can follow (damage)
//   bool Picks(uint32_t end, uint8_t symbol)  whether the symbol whose
//                                  part ends at `end` is the one coded
//   bool BinaryHit(uint32_t probability, uint8_t symbol)  a binary context:
//                                  whether its symbol (of probability / 2^14)
//                                  is the one coded
//   void Take(uint32_t low, uint32_t high)  narrows to the chosen parts
//   bool Normalize()               false when the coder failed
class RarPpmdModel {
 public:
  static constexpr int kMaxOrder = 64;

  RarPpmdModel();
  // Sets the heap to `megabytes` (1 to 256); false when the memory cannot
  // be had. A heap no larger than one had before reuses its memory.
  bool StartHeap(uint32_t megabytes);
  // Starts a fresh model of order 2 to kMaxOrder in the heap.
  void StartModel(int maxOrder);
  // One byte through `coder`; the byte, or -1 when the coder finds the data
  // damaged (or the model inconsistent).
  template <class Coder>
  int CodeChar(Coder& coder);

 private:
  static constexpr unsigned kPeriodBits = 7;
  static constexpr unsigned kTotalBits = 14;
  static constexpr unsigned kInterval = 1 << 7;
  static constexpr unsigned kBinScale = 1 << kTotalBits;
  static constexpr unsigned kMaxFreq = 124;
  static constexpr uint32_t kUnitSize = 12;
  static constexpr unsigned kIndexCount = 38;

  // The heap holds 12-byte units addressed by 32-bit offsets (0 is null):
  // the layout the encoder's memory accounting assumes, whatever the
  // pointer size.
#pragma pack(push, 1)
  struct State {
    uint8_t symbol;
    uint8_t freq;
    uint32_t successor;
  };
  struct Context {
    uint16_t numStats;
    uint16_t summFreq;  // with one symbol, its State starts here
    uint32_t stats;
    uint32_t suffix;
  };
  struct FreeBlock {  // a free run of units while free blocks are joined
    uint16_t stamp;
    uint16_t units;
    uint32_t next;
    uint32_t prev;
  };
#pragma pack(pop)
  static_assert(sizeof(State) == 6 && sizeof(Context) == kUnitSize && sizeof(FreeBlock) == kUnitSize);

  // A secondary escape estimate.
  struct See2 {
    uint16_t summ = 0;
    uint8_t shift = 0;
    uint8_t count = 0;

    void Init(unsigned initial) {
      shift = kPeriodBits - 4;
      summ = static_cast<uint16_t>(initial << shift);
      count = 4;
    }
    unsigned Mean() {
      const unsigned mean = static_cast<uint16_t>(summ) >> shift;
      summ = static_cast<uint16_t>(summ - mean);
      return mean + (mean == 0);
    }
    void Update() {
      if (shift < kPeriodBits && --count == 0) {
        summ = static_cast<uint16_t>(summ * 2);
        count = static_cast<uint8_t>(3 << shift++);
      }
    }
  };

  struct FreeMemory {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  // ---- heap ----
  State* StateAt(uint32_t offset) { return reinterpret_cast<State*>(heap_.get() + offset); }
  Context* ContextAt(uint32_t offset) { return reinterpret_cast<Context*>(heap_.get() + offset); }
  FreeBlock* BlockAt(uint32_t offset) { return reinterpret_cast<FreeBlock*>(heap_.get() + offset); }
  static uint32_t OneState(uint32_t context) { return context + 2; }
  uint32_t& NextFree(uint32_t block) { return *reinterpret_cast<uint32_t*>(heap_.get() + block); }
  static uint32_t Bytes(unsigned units) { return units * kUnitSize; }
  // A context offset that lies in the units area.
  bool IsContext(uint32_t offset) const { return offset > text_ && offset <= heapEnd_ - kUnitSize; }

  void InitAllocator();
  void InsertNode(uint32_t block, unsigned index);
  uint32_t RemoveNode(unsigned index);
  void SplitBlock(uint32_t block, unsigned oldIndex, unsigned newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(unsigned index);
  uint32_t AllocUnits(unsigned units);
  uint32_t AllocContext();
  uint32_t ExpandUnits(uint32_t block, unsigned oldUnits);
  uint32_t ShrinkUnits(uint32_t block, unsigned oldUnits, unsigned newUnits);
  void FreeUnits(uint32_t block, unsigned units) { InsertNode(block, unitsToIndex_[units - 1]); }

  // ---- model ----
  void RestartModel();
  void ClearMask();
  uint32_t FindState(uint32_t context, uint8_t symbol);
  uint32_t CreateSuccessors(bool skip, uint32_t suffixState);
  void UpdateModel();
  void Rescale(uint32_t context);
  void Update1(uint32_t context, uint32_t state);
  void Update2(uint32_t context, uint32_t state);
  See2* EscapeEstimate(uint32_t context, unsigned diff, uint32_t& escapeFreq);
  template <class Coder>
  bool CodeBinSymbol(Coder& coder, uint32_t context);
  template <class Coder>
  bool CodeSymbol1(Coder& coder, uint32_t context);
  template <class Coder>
  bool CodeSymbol2(Coder& coder, uint32_t context);

  std::unique_ptr<uint8_t[], FreeMemory> heap_;
  uint32_t heapCapacity_ = 0;  // the largest model the memory holds
  uint32_t heapSize_ = 0;      // the model's memory, without the units kept around it
  uint32_t heapStart_ = 0;
  uint32_t heapEnd_ = 0;
  uint32_t text_ = 0;
  uint32_t unitsStart_ = 0;
  uint32_t loUnit_ = 0;
  uint32_t hiUnit_ = 0;
  int glueCount_ = 0;
  uint32_t freeList_[kIndexCount] = {};
  uint8_t indexToUnits_[kIndexCount];
  uint8_t unitsToIndex_[128];

  uint32_t minContext_ = 0;
  uint32_t maxContext_ = 0;
  uint32_t foundState_ = 0;
  unsigned numMasked_ = 0;
  unsigned initEscape_ = 0;
  int orderFall_ = 0;
  int maxOrder_ = 0;
  int runLength_ = 0;
  int initRunLength_ = 0;
  uint8_t charMask_[256] = {};
  uint8_t ns2Index_[256];
  uint8_t ns2BinIndex_[256];
  uint8_t hb2Flag_[256];
  uint8_t escCount_ = 0;
  uint8_t prevSuccess_ = 0;
  uint8_t hiBitsFlag_ = 0;
  uint16_t binSumm_[128][64];
  See2 see2_[25][16];
  See2 dummySee2_;
};

// ---- coding -----------------------------------------------------------------------

template <class Coder>
bool RarPpmdModel::CodeBinSymbol(Coder& coder, uint32_t context) {
  static constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
  const Context* c = ContextAt(context);
  if (!IsContext(c->suffix)) return false;
  State* state = StateAt(OneState(context));
  hiBitsFlag_ = hb2Flag_[StateAt(foundState_)->symbol];
  uint16_t& prob = binSumm_[(state->freq - 1u) & 127]
                           [prevSuccess_ + ns2BinIndex_[(ContextAt(c->suffix)->numStats - 1u) & 255] + hiBitsFlag_ +
                            2 * hb2Flag_[state->symbol] + ((runLength_ >> 26) & 0x20)];
  if (coder.BinaryHit(prob, state->symbol)) {
    coder.Take(0, prob);
    foundState_ = OneState(context);
    state->freq = static_cast<uint8_t>(state->freq + (state->freq < 128));
    prob = static_cast<uint16_t>(prob + kInterval - ((prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
    prevSuccess_ = 1;
    ++runLength_;
  } else {
    coder.Take(prob, kBinScale);
    prob = static_cast<uint16_t>(prob - ((prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
    initEscape_ = kExpEscape[prob >> 10];
    numMasked_ = 1;
    charMask_[state->symbol] = escCount_;
    prevSuccess_ = 0;
    foundState_ = 0;
  }
  return true;
}

template <class Coder>
bool RarPpmdModel::CodeSymbol1(Coder& coder, uint32_t context) {
  Context* c = ContextAt(context);
  const unsigned numStats = c->numStats;
  if (numStats < 2 || c->stats <= text_ || c->stats + 6 * numStats > heapEnd_) return false;
  const unsigned scale = c->summFreq;
  if (!coder.SetScale(scale)) return false;
  uint32_t state = c->stats;
  State* p = StateAt(state);
  unsigned hiCount = p->freq;
  if (coder.Picks(hiCount, p->symbol)) {
    coder.Take(0, hiCount);
    prevSuccess_ = 2 * hiCount > scale;
    runLength_ += prevSuccess_;
    foundState_ = state;
    hiCount += 4;
    p->freq = static_cast<uint8_t>(hiCount);
    c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
    if (hiCount > kMaxFreq) Rescale(context);
    return true;
  }
  if (foundState_ == 0) return false;
  prevSuccess_ = 0;
  for (unsigned i = 1; i < numStats; ++i) {
    state += 6;
    p = StateAt(state);
    hiCount += p->freq;
    if (coder.Picks(hiCount, p->symbol)) {
      coder.Take(hiCount - p->freq, hiCount);
      Update1(context, state);
      return true;
    }
  }
  coder.Take(hiCount, scale);
  hiBitsFlag_ = hb2Flag_[StateAt(foundState_)->symbol];
  numMasked_ = numStats;
  for (unsigned i = 0; i < numStats; ++i) charMask_[StateAt(c->stats + 6 * i)->symbol] = escCount_;
  foundState_ = 0;
  return true;
}

template <class Coder>
bool RarPpmdModel::CodeSymbol2(Coder& coder, uint32_t context) {
  const Context* c = ContextAt(context);
  const unsigned numStats = c->numStats;
  if (numStats <= numMasked_ || c->stats <= text_ || c->stats + 6 * numStats > heapEnd_) return false;
  if (numStats != 256 && !IsContext(c->suffix)) return false;
  const unsigned diff = numStats - numMasked_;
  uint32_t escapeFreq = 0;
  See2* see = EscapeEstimate(context, diff, escapeFreq);
  // The states not masked by the contexts escaped from, without a branch
  // on each (the masks follow the data, no pattern).
  uint32_t candidates[256];
  unsigned found = 0;
  unsigned hiCount = 0;
  for (unsigned i = 0; i < numStats && found < diff; ++i) {
    const uint32_t state = c->stats + 6 * i;
    const State* s = StateAt(state);
    const unsigned unmasked = charMask_[s->symbol] != escCount_;
    candidates[found] = state;
    found += unmasked;
    hiCount += s->freq & (0u - unmasked);
  }
  if (found != diff) return false;
  const uint32_t scale = escapeFreq + hiCount;
  if (!coder.SetScale(scale)) return false;
  unsigned sum = 0;
  for (unsigned i = 0; i < diff; ++i) {
    const State* s = StateAt(candidates[i]);
    sum += s->freq;
    if (coder.Picks(sum, s->symbol)) {
      coder.Take(sum - s->freq, sum);
      see->Update();
      Update2(context, candidates[i]);
      return true;
    }
  }
  coder.Take(hiCount, scale);
  for (unsigned i = 0; i < diff; ++i) charMask_[StateAt(candidates[i])->symbol] = escCount_;
  see->summ = static_cast<uint16_t>(see->summ + scale);
  numMasked_ = numStats;
  return true;
}

template <class Coder>
int RarPpmdModel::CodeChar(Coder& coder) {
  if (!IsContext(minContext_)) return -1;
  uint32_t context = minContext_;
  if (ContextAt(context)->numStats != 1) {
    if (!CodeSymbol1(coder, context)) return -1;
  } else if (!CodeBinSymbol(coder, context)) {
    return -1;
  }
  while (foundState_ == 0) {
    if (!coder.Normalize()) return -1;
    do {
      ++orderFall_;
      context = ContextAt(context)->suffix;
      if (!IsContext(context)) return -1;
    } while (ContextAt(context)->numStats == numMasked_);
    minContext_ = context;
    if (!CodeSymbol2(coder, context)) return -1;
  }
  minContext_ = context;
  const uint8_t symbol = StateAt(foundState_)->symbol;
  const uint32_t successor = StateAt(foundState_)->successor;
  if (orderFall_ == 0 && successor > text_) {
    minContext_ = maxContext_ = successor;
  } else {
    UpdateModel();
    if (escCount_ == 0) ClearMask();
  }
  if (!coder.Normalize()) return -1;
  return symbol;
}

}  // namespace UnRar
