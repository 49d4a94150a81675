#include "Platform/UnRar/RarPpmd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace UnRar {
namespace {

constexpr int kMaxOrder = 64;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kTotalBits = 14;
constexpr unsigned kInterval = 1 << 7;
constexpr unsigned kBinScale = 1 << kTotalBits;
constexpr unsigned kMaxFreq = 124;
constexpr uint32_t kUnitSize = 12;
constexpr unsigned kIndexCount = 38;
constexpr uint32_t kRangeTop = 1 << 24;
constexpr uint32_t kRangeBottom = 1 << 15;
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr uint16_t kInitBinEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// The heap holds 12-byte units addressed by 32-bit offsets (0 is null): the
// layout the encoder's memory accounting assumes, whatever the pointer size.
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

}  // namespace

class RarPpmModel::Model {
 public:
  Model();
  bool StartHeap(uint32_t megabytes);
  void StartModel(int maxOrder);
  void StartDecoder(RarBitInput& input);
  int DecodeChar();

 private:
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
  bool DecodeBinSymbol(uint32_t context);
  bool DecodeSymbol1(uint32_t context);
  bool DecodeSymbol2(uint32_t context);
  void Update1(uint32_t context, uint32_t state);
  void Update2(uint32_t context, uint32_t state);
  See2* EscapeEstimate(uint32_t context, unsigned diff);

  // ---- range decoder ----
  bool TakeScale(uint32_t scale, uint32_t& count);
  uint32_t ShiftCount(unsigned shift);
  void RemoveSubrange();
  void Normalize();

  std::unique_ptr<uint8_t[], FreeMemory> heap_;
  uint32_t heapSize_ = 0;  // the model's memory, without the units kept around it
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

  RarBitInput* input_ = nullptr;
  uint32_t low_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0;
  uint32_t lowCount_ = 0;
  uint32_t highCount_ = 0;
  uint32_t scale_ = 0;
  bool failed_ = false;
};

RarPpmModel::Model::Model() {
  unsigned units = 1;
  for (unsigned i = 0; i < kIndexCount; ++i) {
    indexToUnits_[i] = static_cast<uint8_t>(units);
    units += i < 3 ? 1 : i < 7 ? 2 : i < 11 ? 3 : 4;
  }
  for (unsigned k = 0, i = 0; k < 128; ++k) {
    if (indexToUnits_[i] < k + 1) ++i;
    unitsToIndex_[k] = static_cast<uint8_t>(i);
  }
  ns2BinIndex_[0] = 0;
  ns2BinIndex_[1] = 2;
  std::memset(ns2BinIndex_ + 2, 4, 9);
  std::memset(ns2BinIndex_ + 11, 6, 256 - 11);
  unsigned step = 1, left = 1, value = 3;
  for (unsigned i = 0; i < 256; ++i) {
    if (i < 3) {
      ns2Index_[i] = static_cast<uint8_t>(i);
      continue;
    }
    ns2Index_[i] = static_cast<uint8_t>(value);
    if (--left == 0) {
      left = ++step;
      ++value;
    }
  }
  std::memset(hb2Flag_, 0, 0x40);
  std::memset(hb2Flag_ + 0x40, 8, 0x100 - 0x40);
  dummySee2_.shift = kPeriodBits;
}

// ---- sub-allocator -------------------------------------------------------------

bool RarPpmModel::Model::StartHeap(uint32_t megabytes) {
  const uint32_t size = megabytes << 20;
  if (heap_ && heapSize_ == size) return true;
  heap_.reset();
  heapSize_ = 0;
  // A unit for null and one for the joining list's head in front, one past
  // the end whose stamp stops the joining.
  heapStart_ = 2 * kUnitSize;
  heap_.reset(static_cast<uint8_t*>(std::calloc(size + 3 * kUnitSize, 1)));
  if (!heap_) return false;
  heapSize_ = size;
  heapEnd_ = heapStart_ + size;
  return true;
}

void RarPpmModel::Model::InitAllocator() {
  std::memset(freeList_, 0, sizeof(freeList_));
  text_ = heapStart_;
  const uint32_t unitsSize = kUnitSize * (heapSize_ / 8 / kUnitSize * 7);
  unitsStart_ = loUnit_ = heapStart_ + (heapSize_ - unitsSize);
  hiUnit_ = loUnit_ + unitsSize;
  glueCount_ = 0;
}

void RarPpmModel::Model::InsertNode(uint32_t block, unsigned index) {
  NextFree(block) = freeList_[index];
  freeList_[index] = block;
}

uint32_t RarPpmModel::Model::RemoveNode(unsigned index) {
  const uint32_t block = freeList_[index];
  freeList_[index] = NextFree(block);
  return block;
}

void RarPpmModel::Model::SplitBlock(uint32_t block, unsigned oldIndex, unsigned newIndex) {
  unsigned diff = indexToUnits_[oldIndex] - indexToUnits_[newIndex];
  uint32_t rest = block + Bytes(indexToUnits_[newIndex]);
  unsigned index = unitsToIndex_[diff - 1];
  if (indexToUnits_[index] != diff) {
    InsertNode(rest, --index);
    rest += Bytes(indexToUnits_[index]);
    diff -= indexToUnits_[index];
  }
  InsertNode(rest, unitsToIndex_[diff - 1]);
}

// Joins neighbouring free blocks into larger ones and files them again.
void RarPpmModel::Model::GlueFreeBlocks() {
  const uint32_t head = kUnitSize;
  FreeBlock* list = BlockAt(head);
  list->next = list->prev = head;
  auto unlink = [this](uint32_t block) {
    FreeBlock* b = BlockAt(block);
    BlockAt(b->prev)->next = b->next;
    BlockAt(b->next)->prev = b->prev;
  };
  if (loUnit_ != hiUnit_) BlockAt(loUnit_)->stamp = 0;
  for (unsigned i = 0; i < kIndexCount; ++i) {
    while (freeList_[i] != 0) {
      const uint32_t block = RemoveNode(i);
      FreeBlock* b = BlockAt(block);
      b->prev = head;
      b->next = list->next;
      BlockAt(list->next)->prev = block;
      list->next = block;
      b->stamp = 0xFFFF;
      b->units = indexToUnits_[i];
    }
  }
  for (uint32_t block = list->next; block != head; block = BlockAt(block)->next) {
    for (;;) {
      FreeBlock* b = BlockAt(block);
      const uint32_t following = block + Bytes(b->units);
      FreeBlock* f = BlockAt(following);
      if (f->stamp != 0xFFFF || b->units + f->units >= 0x10000) break;
      unlink(following);
      b->units = static_cast<uint16_t>(b->units + f->units);
    }
  }
  while (list->next != head) {
    uint32_t block = list->next;
    unlink(block);
    unsigned units = BlockAt(block)->units;
    for (; units > 128; units -= 128, block += Bytes(128)) InsertNode(block, kIndexCount - 1);
    unsigned index = unitsToIndex_[units - 1];
    if (indexToUnits_[index] != units) {
      const unsigned rest = units - indexToUnits_[--index];
      InsertNode(block + Bytes(units - rest), rest - 1);
    }
    InsertNode(block, index);
  }
}

uint32_t RarPpmModel::Model::AllocUnitsRare(unsigned index) {
  if (glueCount_ == 0) {
    glueCount_ = 255;
    GlueFreeBlocks();
    if (freeList_[index] != 0) return RemoveNode(index);
  }
  unsigned i = index;
  do {
    if (++i == kIndexCount) {
      --glueCount_;
      const uint32_t bytes = Bytes(indexToUnits_[index]);
      if (unitsStart_ - text_ > bytes) {
        unitsStart_ -= bytes;
        return unitsStart_;
      }
      return 0;
    }
  } while (freeList_[i] == 0);
  const uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint32_t RarPpmModel::Model::AllocUnits(unsigned units) {
  const unsigned index = unitsToIndex_[units - 1];
  if (freeList_[index] != 0) return RemoveNode(index);
  const uint32_t block = loUnit_;
  const uint32_t bytes = Bytes(indexToUnits_[index]);
  if (hiUnit_ - loUnit_ >= bytes) {
    loUnit_ += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

uint32_t RarPpmModel::Model::AllocContext() {
  if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
  if (freeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t RarPpmModel::Model::ExpandUnits(uint32_t block, unsigned oldUnits) {
  const unsigned oldIndex = unitsToIndex_[oldUnits - 1];
  if (oldIndex == unitsToIndex_[oldUnits]) return block;
  const uint32_t moved = AllocUnits(oldUnits + 1);
  if (moved != 0) {
    std::memcpy(heap_.get() + moved, heap_.get() + block, Bytes(oldUnits));
    InsertNode(block, oldIndex);
  }
  return moved;
}

uint32_t RarPpmModel::Model::ShrinkUnits(uint32_t block, unsigned oldUnits, unsigned newUnits) {
  const unsigned oldIndex = unitsToIndex_[oldUnits - 1];
  const unsigned newIndex = unitsToIndex_[newUnits - 1];
  if (oldIndex == newIndex) return block;
  if (freeList_[newIndex] != 0) {
    const uint32_t moved = RemoveNode(newIndex);
    std::memcpy(heap_.get() + moved, heap_.get() + block, Bytes(newUnits));
    InsertNode(block, oldIndex);
    return moved;
  }
  SplitBlock(block, oldIndex, newIndex);
  return block;
}

// ---- model -----------------------------------------------------------------------

void RarPpmModel::Model::StartModel(int maxOrder) {
  escCount_ = 1;
  maxOrder_ = maxOrder;
  RestartModel();
}

void RarPpmModel::Model::RestartModel() {
  std::memset(charMask_, 0, sizeof(charMask_));
  InitAllocator();
  initRunLength_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  minContext_ = maxContext_ = AllocContext();
  Context* root = ContextAt(minContext_);
  root->suffix = 0;
  orderFall_ = maxOrder_;
  root->numStats = 256;
  root->summFreq = 257;
  root->stats = foundState_ = AllocUnits(256 / 2);
  for (unsigned i = 0; i < 256; ++i) {
    State* s = StateAt(root->stats + 6 * i);
    s->symbol = static_cast<uint8_t>(i);
    s->freq = 1;
    s->successor = 0;
  }
  runLength_ = initRunLength_;
  prevSuccess_ = 0;
  for (unsigned i = 0; i < 128; ++i) {
    for (unsigned k = 0; k < 8; ++k) {
      for (unsigned m = 0; m < 64; m += 8) binSumm_[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEscape[k] / (i + 2));
    }
  }
  for (unsigned i = 0; i < 25; ++i) {
    for (See2& s : see2_[i]) s.Init(5 * i + 10);
  }
}

void RarPpmModel::Model::ClearMask() {
  escCount_ = 1;
  std::memset(charMask_, 0, sizeof(charMask_));
}

// The state of `symbol` in a context of several; 0 when it has none (which
// a sound model never asks for).
uint32_t RarPpmModel::Model::FindState(uint32_t context, uint8_t symbol) {
  const Context* c = ContextAt(context);
  uint32_t state = c->stats;
  for (unsigned i = 0; i < c->numStats; ++i, state += 6) {
    if (StateAt(state)->symbol == symbol) return state;
  }
  return 0;
}

uint32_t RarPpmModel::Model::CreateSuccessors(bool skip, uint32_t suffixState) {
  uint32_t context = minContext_;
  const uint32_t upBranch = StateAt(foundState_)->successor;
  const uint8_t symbol = StateAt(foundState_)->symbol;
  uint32_t states[kMaxOrder];
  unsigned count = 0;
  if (!skip) states[count++] = foundState_;
  if (skip || ContextAt(context)->suffix != 0) {
    uint32_t state = suffixState;
    bool given = state != 0;
    for (;;) {
      context = ContextAt(context)->suffix;
      if (context == 0) return 0;
      if (!given) {
        state = ContextAt(context)->numStats != 1 ? FindState(context, symbol) : OneState(context);
        if (state == 0) return 0;
      }
      given = false;
      if (StateAt(state)->successor != upBranch) {
        context = StateAt(state)->successor;
        break;
      }
      if (count == kMaxOrder) return 0;
      states[count++] = state;
      if (ContextAt(context)->suffix == 0) break;
    }
  }
  if (count == 0) return context;

  State up;
  up.symbol = heap_[upBranch];
  up.successor = upBranch + 1;
  const Context* c = ContextAt(context);
  if (c->numStats != 1) {
    if (context <= text_) return 0;
    const uint32_t state = FindState(context, up.symbol);
    if (state == 0) return 0;
    const unsigned cf = StateAt(state)->freq - 1u;
    unsigned s0 = c->summFreq - c->numStats - cf;
    if (s0 == 0) s0 = 1;
    up.freq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    up.freq = StateAt(OneState(context))->freq;
  }
  do {
    const uint32_t child = AllocContext();
    if (child == 0) return 0;
    Context* n = ContextAt(child);
    n->numStats = 1;
    *StateAt(OneState(child)) = up;
    n->suffix = context;
    StateAt(states[--count])->successor = child;
    context = child;
  } while (count != 0);
  return context;
}

void RarPpmModel::Model::UpdateModel() {
  const State found = *StateAt(foundState_);
  uint32_t suffixState = 0;
  const uint32_t suffix = ContextAt(minContext_)->suffix;
  if (found.freq < kMaxFreq / 4 && suffix != 0) {
    Context* s = ContextAt(suffix);
    if (s->numStats != 1) {
      suffixState = FindState(suffix, found.symbol);
      if (suffixState == 0) return RestartModel();
      if (suffixState != s->stats) {
        State* p = StateAt(suffixState);
        if (p[0].freq >= p[-1].freq) {
          std::swap(p[0], p[-1]);
          suffixState -= 6;
        }
      }
      State* p = StateAt(suffixState);
      if (p->freq < kMaxFreq - 9) {
        p->freq = static_cast<uint8_t>(p->freq + 2);
        s->summFreq = static_cast<uint16_t>(s->summFreq + 2);
      }
    } else {
      suffixState = OneState(suffix);
      State* p = StateAt(suffixState);
      p->freq = static_cast<uint8_t>(p->freq + (p->freq < 32));
    }
  }

  if (orderFall_ == 0) {
    minContext_ = maxContext_ = CreateSuccessors(true, suffixState);
    StateAt(foundState_)->successor = minContext_;
    if (minContext_ == 0) {
      RestartModel();
      escCount_ = 0;
    }
    return;
  }

  heap_[text_++] = found.symbol;
  uint32_t successor = text_;
  uint32_t foundSuccessor = found.successor;
  bool restart = text_ >= unitsStart_;
  if (!restart) {
    if (foundSuccessor != 0) {
      if (foundSuccessor <= text_) {
        foundSuccessor = CreateSuccessors(false, suffixState);
        restart = foundSuccessor == 0;
      }
      if (!restart && --orderFall_ == 0) {
        successor = foundSuccessor;
        text_ -= (maxContext_ != minContext_);
      }
    } else {
      StateAt(foundState_)->successor = successor;
      foundSuccessor = minContext_;
    }
  }

  if (!restart) {
    const unsigned ns = ContextAt(minContext_)->numStats;
    const unsigned s0 = ContextAt(minContext_)->summFreq - ns - (found.freq - 1u);
    for (uint32_t context = maxContext_; context != minContext_; context = ContextAt(context)->suffix) {
      Context* c = ContextAt(context);
      unsigned ns1 = c->numStats;
      if (ns1 != 1) {
        if ((ns1 & 1) == 0) {
          const uint32_t stats = ExpandUnits(c->stats, ns1 >> 1);
          if (stats == 0) {
            restart = true;
            break;
          }
          c->stats = stats;
        }
        c->summFreq = static_cast<uint16_t>(c->summFreq + (2 * ns1 < ns) +
                                            2 * ((4 * ns1 <= ns) & (c->summFreq <= 8 * ns1)));
      } else {
        const uint32_t stats = AllocUnits(1);
        if (stats == 0) {
          restart = true;
          break;
        }
        State* p = StateAt(stats);
        *p = *StateAt(OneState(context));
        c->stats = stats;
        if (p->freq < kMaxFreq / 4 - 1) {
          p->freq = static_cast<uint8_t>(p->freq * 2);
        } else {
          p->freq = kMaxFreq - 4;
        }
        c->summFreq = static_cast<uint16_t>(p->freq + initEscape_ + (ns > 3));
      }
      unsigned cf = 2 * found.freq * (c->summFreq + 6u);
      const unsigned sf = s0 + c->summFreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        c->summFreq = static_cast<uint16_t>(c->summFreq + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        c->summFreq = static_cast<uint16_t>(c->summFreq + cf);
      }
      State* added = StateAt(c->stats + 6 * ns1);
      added->successor = successor;
      added->symbol = found.symbol;
      added->freq = static_cast<uint8_t>(cf);
      c->numStats = static_cast<uint16_t>(++ns1);
    }
  }
  if (restart) {
    RestartModel();
    escCount_ = 0;
    return;
  }
  maxContext_ = minContext_ = foundSuccessor;
}

void RarPpmModel::Model::Rescale(uint32_t context) {
  Context* c = ContextAt(context);
  const unsigned oldNumStats = c->numStats;
  State* stats = StateAt(c->stats);
  State* p = StateAt(foundState_);
  for (; p != stats; --p) std::swap(p[0], p[-1]);
  stats->freq = static_cast<uint8_t>(stats->freq + 4);
  c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
  int escFreq = c->summFreq - p->freq;
  const int adder = orderFall_ != 0;
  p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
  unsigned summFreq = p->freq;
  unsigned i = oldNumStats - 1;
  do {
    escFreq -= (++p)->freq;
    p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
    summFreq += p->freq;
    if (p[0].freq > p[-1].freq) {
      const State moving = *p;
      State* q = p;
      do {
        q[0] = q[-1];
      } while (--q != stats && moving.freq > q[-1].freq);
      *q = moving;
    }
  } while (--i != 0);
  c->summFreq = static_cast<uint16_t>(summFreq);
  if (p->freq == 0) {
    do {
      ++i;
    } while ((--p)->freq == 0);
    escFreq += i;
    c->numStats = static_cast<uint16_t>(c->numStats - i);
    if (c->numStats == 1) {
      State only = *stats;
      do {
        only.freq = static_cast<uint8_t>(only.freq - (only.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      FreeUnits(c->stats, (oldNumStats + 1) >> 1);
      foundState_ = OneState(context);
      *StateAt(foundState_) = only;
      return;
    }
  }
  escFreq -= escFreq >> 1;
  c->summFreq = static_cast<uint16_t>(c->summFreq + escFreq);
  const unsigned oldUnits = (oldNumStats + 1) >> 1;
  const unsigned newUnits = (c->numStats + 1u) >> 1;
  if (oldUnits != newUnits) c->stats = ShrinkUnits(c->stats, oldUnits, newUnits);
  foundState_ = c->stats;
}

bool RarPpmModel::Model::DecodeBinSymbol(uint32_t context) {
  const Context* c = ContextAt(context);
  if (!IsContext(c->suffix)) return false;
  State* state = StateAt(OneState(context));
  hiBitsFlag_ = hb2Flag_[StateAt(foundState_)->symbol];
  uint16_t& prob = binSumm_[(state->freq - 1u) & 127]
                           [prevSuccess_ + ns2BinIndex_[(ContextAt(c->suffix)->numStats - 1u) & 255] + hiBitsFlag_ +
                            2 * hb2Flag_[state->symbol] + ((runLength_ >> 26) & 0x20)];
  if (ShiftCount(kTotalBits) < prob) {
    foundState_ = OneState(context);
    state->freq = static_cast<uint8_t>(state->freq + (state->freq < 128));
    lowCount_ = 0;
    highCount_ = prob;
    prob = static_cast<uint16_t>(prob + kInterval - ((prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
    prevSuccess_ = 1;
    ++runLength_;
  } else {
    lowCount_ = prob;
    prob = static_cast<uint16_t>(prob - ((prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
    highCount_ = kBinScale;
    initEscape_ = kExpEscape[prob >> 10];
    numMasked_ = 1;
    charMask_[state->symbol] = escCount_;
    prevSuccess_ = 0;
    foundState_ = 0;
  }
  return true;
}

void RarPpmModel::Model::Update1(uint32_t context, uint32_t state) {
  foundState_ = state;
  State* p = StateAt(state);
  p->freq = static_cast<uint8_t>(p->freq + 4);
  ContextAt(context)->summFreq = static_cast<uint16_t>(ContextAt(context)->summFreq + 4);
  if (p[0].freq > p[-1].freq) {
    std::swap(p[0], p[-1]);
    foundState_ = state - 6;
    if (p[-1].freq > kMaxFreq) Rescale(context);
  }
}

bool RarPpmModel::Model::DecodeSymbol1(uint32_t context) {
  Context* c = ContextAt(context);
  const unsigned numStats = c->numStats;
  if (numStats < 2 || c->stats <= text_ || c->stats + 6 * numStats > heapEnd_) return false;
  uint32_t count = 0;
  if (!TakeScale(c->summFreq, count)) return false;
  uint32_t state = c->stats;
  State* p = StateAt(state);
  unsigned hiCount = p->freq;
  if (count < hiCount) {
    highCount_ = hiCount;
    prevSuccess_ = 2 * hiCount > scale_;
    runLength_ += prevSuccess_;
    foundState_ = state;
    hiCount += 4;
    p->freq = static_cast<uint8_t>(hiCount);
    c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
    if (hiCount > kMaxFreq) Rescale(context);
    lowCount_ = 0;
    return true;
  }
  if (foundState_ == 0) return false;
  prevSuccess_ = 0;
  for (unsigned i = 1; i < numStats; ++i) {
    state += 6;
    p = StateAt(state);
    hiCount += p->freq;
    if (hiCount > count) {
      highCount_ = hiCount;
      lowCount_ = hiCount - p->freq;
      Update1(context, state);
      return true;
    }
  }
  hiBitsFlag_ = hb2Flag_[StateAt(foundState_)->symbol];
  lowCount_ = hiCount;
  numMasked_ = numStats;
  for (unsigned i = 0; i < numStats; ++i) charMask_[StateAt(c->stats + 6 * i)->symbol] = escCount_;
  foundState_ = 0;
  highCount_ = scale_;
  return true;
}

See2* RarPpmModel::Model::EscapeEstimate(uint32_t context, unsigned diff) {
  const Context* c = ContextAt(context);
  if (c->numStats == 256) {
    scale_ = 1;
    return &dummySee2_;
  }
  const int suffixStats = ContextAt(c->suffix)->numStats;
  See2* see = see2_[ns2Index_[diff - 1]] + (static_cast<int>(diff) < suffixStats - c->numStats) +
              2 * (c->summFreq < 11 * c->numStats) + 4 * (numMasked_ > diff) + hiBitsFlag_;
  scale_ = see->Mean();
  return see;
}

void RarPpmModel::Model::Update2(uint32_t context, uint32_t state) {
  foundState_ = state;
  State* p = StateAt(state);
  p->freq = static_cast<uint8_t>(p->freq + 4);
  ContextAt(context)->summFreq = static_cast<uint16_t>(ContextAt(context)->summFreq + 4);
  if (p->freq > kMaxFreq) Rescale(context);
  ++escCount_;
  runLength_ = initRunLength_;
}

bool RarPpmModel::Model::DecodeSymbol2(uint32_t context) {
  const Context* c = ContextAt(context);
  const unsigned numStats = c->numStats;
  if (numStats <= numMasked_ || c->stats <= text_ || c->stats + 6 * numStats > heapEnd_) return false;
  if (numStats != 256 && !IsContext(c->suffix)) return false;
  const unsigned diff = numStats - numMasked_;
  See2* see = EscapeEstimate(context, diff);
  uint32_t candidates[256];
  unsigned found = 0;
  unsigned hiCount = 0;
  for (unsigned i = 0; i < numStats && found < diff; ++i) {
    const uint32_t state = c->stats + 6 * i;
    if (charMask_[StateAt(state)->symbol] == escCount_) continue;
    hiCount += StateAt(state)->freq;
    candidates[found++] = state;
  }
  if (found != diff) return false;
  uint32_t count = 0;
  if (!TakeScale(scale_ + hiCount, count)) return false;
  if (count < hiCount) {
    unsigned sum = 0;
    unsigned i = 0;
    for (;; ++i) {
      sum += StateAt(candidates[i])->freq;
      if (sum > count) break;
    }
    highCount_ = sum;
    lowCount_ = sum - StateAt(candidates[i])->freq;
    see->Update();
    Update2(context, candidates[i]);
  } else {
    lowCount_ = hiCount;
    highCount_ = scale_;
    for (unsigned i = 0; i < diff; ++i) charMask_[StateAt(candidates[i])->symbol] = escCount_;
    see->summ = static_cast<uint16_t>(see->summ + scale_);
    numMasked_ = numStats;
  }
  return true;
}

// ---- range decoder ---------------------------------------------------------------

void RarPpmModel::Model::StartDecoder(RarBitInput& input) {
  input_ = &input;
  low_ = code_ = 0;
  range_ = 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) code_ = code_ << 8 | input.ReadByte();
  failed_ = false;
}

// Sets the total of the coming subranges and the count the code falls on;
// false when the code lies outside them (damaged data).
bool RarPpmModel::Model::TakeScale(uint32_t scale, uint32_t& count) {
  scale_ = scale;
  if (scale == 0) return false;
  range_ /= scale;
  if (range_ == 0) return false;
  count = (code_ - low_) / range_;
  return count < scale;
}

uint32_t RarPpmModel::Model::ShiftCount(unsigned shift) {
  range_ >>= shift;
  if (range_ == 0) {
    failed_ = true;
    return 0;
  }
  return (code_ - low_) / range_;
}

void RarPpmModel::Model::RemoveSubrange() {
  low_ += range_ * lowCount_;
  range_ *= highCount_ - lowCount_;
}

void RarPpmModel::Model::Normalize() {
  for (;;) {
    if ((low_ ^ (low_ + range_)) >= kRangeTop) {
      if (range_ >= kRangeBottom) return;
      range_ = -low_ & (kRangeBottom - 1);
    }
    if (range_ == 0) {
      failed_ = true;
      range_ = 1;
      return;
    }
    code_ = code_ << 8 | input_->ReadByte();
    range_ <<= 8;
    low_ <<= 8;
  }
}

int RarPpmModel::Model::DecodeChar() {
  if (failed_ || !IsContext(minContext_)) return -1;
  uint32_t context = minContext_;
  if (ContextAt(context)->numStats != 1) {
    if (!DecodeSymbol1(context)) return -1;
  } else if (!DecodeBinSymbol(context)) {
    return -1;
  }
  RemoveSubrange();
  while (foundState_ == 0) {
    Normalize();
    do {
      ++orderFall_;
      context = ContextAt(context)->suffix;
      if (!IsContext(context)) return -1;
    } while (ContextAt(context)->numStats == numMasked_);
    minContext_ = context;
    if (!DecodeSymbol2(context)) return -1;
    RemoveSubrange();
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
  Normalize();
  if (failed_) return -1;
  return symbol;
}

// ---- the block interface -------------------------------------------------------------

RarPpmModel::RarPpmModel() = default;
RarPpmModel::~RarPpmModel() = default;

bool RarPpmModel::StartBlock(RarBitInput& input, int& escape) {
  const uint8_t flags = input.ReadByte();
  const bool fresh = (flags & 0x20) != 0;
  unsigned megabytes = 0;
  if (fresh) {
    megabytes = input.ReadByte() + 1u;
  } else if (!started_) {
    return false;
  }
  if (flags & 0x40) escape = input.ReadByte();
  if (!model_) model_ = std::make_unique<Model>();
  model_->StartDecoder(input);
  if (fresh) {
    started_ = false;
    int order = (flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1 || !model_->StartHeap(megabytes)) return false;
    model_->StartModel(order);
    started_ = true;
  }
  return !input.Overrun();
}

int RarPpmModel::DecodeChar() { return started_ ? model_->DecodeChar() : -1; }

}  // namespace UnRar
