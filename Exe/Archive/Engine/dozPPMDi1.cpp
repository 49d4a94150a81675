/*
 * Packs and unpacks bytes with PPMd variant I: a tree of contexts (the bytes seen last) predicts
 * the next byte, and a range coder stores it in a space that shrinks as the prediction improves.
 * DecodeSymbol and EncodeSymbol start at the longest context, escape to shorter ones and then run
 * the same update methods, so both sides build identical models; a change to an update has to suit
 * both. Text, contexts and free lists share one memory block of the engine context, addressed by
 * 32-bit offsets. When it fills, the model restarts or is pruned. PPMdEncode and PPMdDecode add
 * the streams and a two-byte header.
 */
#include "Exe/Archive/Engine/dozPPMDi1.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozStreams.h"

namespace {

// ---------------------------------------------------------------------------
// Constants of variant I

constexpr unsigned kMaxOrder = 64;
// In a context with several symbols Freq grows by 4 per hit and Rescale halves it once it passes
// this limit, so the byte cannot wrap.
constexpr unsigned kMaxFreq = 124;
// One unit holds one context or two states, hence the (n + 1) >> 1 sums wherever n states are
// turned into units.
constexpr unsigned kUnitSize = 12;
// Number of block size classes; TTables builds them as 1, 2, 3, 4, 6, 8, 10, 12, 15 and so on up
// to 128 units.
constexpr unsigned kIndexes = 38;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
// Binary contexts use probabilities out of 16384, which is why the coder shifts range_ right by 14
// there.
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
// Marks the first unit of a free block. A used unit cannot look like this: its second byte is a
// context's Flags, at most 0x1C, or a state's Freq, at most 196.
constexpr uint32_t kEmptyNode = 0xFFFFFFFFu;
constexpr unsigned kRestoreRestart = 0;
constexpr unsigned kRestoreCutOff = 1;

constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by the top four bits of a 14-bit binary probability after an escape; the likelier the
// lone symbol was, the smaller the escape share given to the contexts that grow from binary next.
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

#pragma pack(push, 1)
// The successor is a reference with three meanings: 0 is none, an offset below unitsStart_ is a
// place in the raw text where a context can still be built, and a higher one is an existing
// context.
struct TState {
  uint8_t Symbol;
  uint8_t Freq;
  uint16_t SuccessorLow;
  uint16_t SuccessorHigh;
};
// In a binary context the six bytes of SummFreq and Stats hold the one state itself, so neither
// field may be read while NumStats is 0. SummFreq exceeds the sum of the states' Freq; the
// difference is the share of the escape. Suffix is 0 in the root alone.
struct TContext {
  uint8_t NumStats;  // symbols - 1; 0: a binary context with its one state inline
  uint8_t Flags;     // 0x04 rescaled, 0x08 a symbol >= 0x40, 0x10 entered by a symbol >= 0x40
  uint16_t SummFreq;
  uint32_t Stats;
  uint32_t Suffix;
};
// Overlay on the first unit of a free block: Next links the list of its size class and NU is its
// length in units.
struct TNode {
  uint32_t Stamp;
  uint32_t Next;
  uint32_t NU;
};
#pragma pack(pop)
static_assert(sizeof(TState) == 6 && sizeof(TContext) == kUnitSize && sizeof(TNode) == kUnitSize);

// Adaptive estimate of an escape frequency. Summ is the estimate scaled by 2^Shift: with Shift 3
// and Summ 56, Mean gives 7 and leaves 49. Only an escape adds something back, so hits let the
// estimate sink.
struct TSee {
  uint16_t Summ = 0;
  uint8_t Shift = 0;
  uint8_t Count = 0;

  unsigned Mean() {
    const unsigned r = Summ >> Shift;
    Summ = static_cast<uint16_t>(Summ - r);
    // At least 1, since an escape with frequency 0 would have no range and could not be coded.
    return r + (r == 0);
  }
  // Doubling Summ together with Shift keeps the mean but makes later changes weigh less. From
  // Shift 3 and Count 7, the seventh hit sets Shift 4 and Count 24; at Shift 7 this stops.
  void Update() {
    if (Shift < kPeriodBits && --Count == 0) {
      Summ = static_cast<uint16_t>(Summ << 1);
      Count = static_cast<uint8_t>(3 << Shift++);
    }
  }
};

uint32_t Successor(const TState* s) { return s->SuccessorLow | static_cast<uint32_t>(s->SuccessorHigh) << 16; }
void SetSuccessor(TState* s, uint32_t v) {
  s->SuccessorLow = static_cast<uint16_t>(v);
  s->SuccessorHigh = static_cast<uint16_t>(v >> 16);
}
// The state starts at SummFreq and runs over Stats, so writing either field destroys it.
TState* OneState(TContext* c) { return reinterpret_cast<TState*>(&c->SummFreq); }
void SwapStates(TState* a, TState* b) { std::swap(*a, *b); }

// Static tables, built once.
struct TTables {
  uint8_t Indx2Units[kIndexes];
  uint8_t Units2Indx[128];
  uint8_t NS2Indx[260];
  uint8_t NS2BSIndx[256];
  TTables() {
    unsigned k = 0;
    for (unsigned i = 0; i < kIndexes; ++i) {
      // The classes grow by 1 unit four times, by 2 four times, by 3 four times and then by 4. A
      // request for 5 units falls in class 4 and gets 6.
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do {
        Units2Indx[k++] = static_cast<uint8_t>(i);
      } while (--step);
      Indx2Units[i] = static_cast<uint8_t>(k);
    }
    // The values are even because BinSumm adds prevSuccess_ as bit 0; together they fill the low
    // three bits of the column.
    NS2BSIndx[0] = 0 << 1;
    NS2BSIndx[1] = 1 << 1;
    std::memset(NS2BSIndx + 2, 2 << 1, 9);
    std::memset(NS2BSIndx + 11, 3 << 1, 256 - 11);
    unsigned i = 0;
    for (; i < 5; ++i) NS2Indx[i] = static_cast<uint8_t>(i);
    unsigned m = i;
    // From 5 on, the runs of equal values lengthen by one: 5 maps to 5, 6 and 7 to 6, 8 to 10 to
    // 7. Small counts are told apart exactly, large ones roughly.
    k = 1;
    for (; i < 260; ++i) {
      NS2Indx[i] = static_cast<uint8_t>(m);
      if (--k == 0) k = (++m) - 4;
    }
  }
};
const TTables& Tables() {
  static const TTables tables;
  return tables;
}

}  // namespace

// ---------------------------------------------------------------------------
// The model with its sub-allocator and the range coder

class TPPMdModel {
 public:
  // The block stays in the caller's vector, which must not be resized or released while the model
  // lives. alignOffset_ is 1 to 4, so nothing of the model lies at offset 0 and reference 0 can
  // mean "none".
  TPPMdModel(std::vector<uint8_t>& memory, uint32_t size)
      : t_(Tables()), alignOffset_(4 - (size & 3)), size_(size) {
    // A block of the right size is reused with its old contents; Init rebuilds what the model
    // reads. Otherwise the old block is given up first, so that the two need not fit in memory
    // together.
    if (memory.size() != alignOffset_ + size) {
      memory.clear();
      memory.shrink_to_fit();
      memory.resize(alignOffset_ + size);  // zero-filled; may throw std::bad_alloc
    }
    base_ = memory.data();
  }

  // Must run before the first symbol, with the same arguments on both sides. dummySee_ gets the
  // highest Shift, at which Update changes nothing.
  void Init(unsigned maxOrder, unsigned restoreMethod) {
    maxOrder_ = maxOrder;
    restoreMethod_ = restoreMethod;
    RestartModel();
    dummySee_.Shift = kPeriodBits;
    dummySee_.Summ = 0;
    dummySee_.Count = 64;
  }

  // ---- decoding ---------------------------------------------------------------
  // The bytes the decoder reads next; past them it reads all one bits.
  void SetInput(const uint8_t* next, const uint8_t* end) {
    inNext_ = next;
    inEnd_ = end;
  }
  const uint8_t* InputPosition() const { return inNext_; }

  uint8_t ReadByte() {
    if (inNext_ < inEnd_) return *inNext_++;
    // Stays set for the model's life, so a caller may test it after the whole symbol is decoded.
    overran_ = true;
    return 0xFF;
  }
  // True once a byte past the input was read.
  bool Overran() const { return overran_; }

  // Loads the four bytes that FlushEncoder's output guarantees even for the shortest stream.
  void StartDecoder() {
    low_ = 0;
    range_ = 0xFFFFFFFFu;
    code_ = 0;
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | ReadByte();
  }

  // The next symbol; -1 at the end marker, -2 on damaged data.
  int DecodeSymbol() {
    // Filled after the first escape: 0 for symbols already ruled out by longer contexts, 0xFF for
    // the others.
    uint8_t charMask[256];
    if (minContext_->NumStats != 0) {
      TState* s = Stats(minContext_);
      // GetThreshold also divides range_ by the total, and the Decode that follows relies on this.
      uint32_t count = GetThreshold(minContext_->SummFreq);
      uint32_t hiCnt = s->Freq;
      if (count < hiCnt) {
        Decode(0, s->Freq);
        foundState_ = s;
        // Saved before the update, which may swap or sort the states or free their memory, leaving
        // s on something else.
        const uint8_t symbol = s->Symbol;
        Update1_0();
        return symbol;
      }
      prevSuccess_ = 0;
      unsigned i = minContext_->NumStats;
      do {
        if ((hiCnt += (++s)->Freq) > count) {
          Decode(hiCnt - s->Freq, s->Freq);
          foundState_ = s;
          const uint8_t symbol = s->Symbol;
          Update1();
          return symbol;
        }
      } while (--i);
      if (count >= minContext_->SummFreq) return -2;
      // What SummFreq holds beyond the states' frequencies is the escape: with a sum of 17 and
      // SummFreq 20, counts 17 to 19 mean "not in this context".
      Decode(hiCnt, minContext_->SummFreq - hiCnt);
      MaskSymbolsOf(minContext_, charMask);
    } else {
      uint16_t* prob = BinSumm();
      // The binary case has no frequencies to add up: the symbol owns *prob parts of 16384 and the
      // escape owns the rest.
      if (code_ / (range_ >>= 14) < *prob) {
        Decode(0, *prob);
        *prob = UpdateProb0(*prob);
        foundState_ = OneState(minContext_);
        const uint8_t symbol = foundState_->Symbol;
        UpdateBin();
        return symbol;
      }
      Decode(*prob, kBinScale - *prob);
      *prob = UpdateProb1(*prob);
      // Kept for UpdateModel, which uses it as the escape share when a binary context gets its
      // second symbol.
      initEsc_ = kExpEscape[*prob >> 10];
      std::memset(charMask, 0xFF, sizeof charMask);
      charMask[OneState(minContext_)->Symbol] = 0;
      prevSuccess_ = 0;
    }
    for (;;) {
      TState* ps[256];
      const unsigned numMasked = minContext_->NumStats;
      // A suffix context holds all symbols of the longer one, so an equal count means that nothing
      // new can be found there and it is skipped without coding. Each step down is counted in
      // orderFall_.
      do {
        ++orderFall_;
        if (minContext_->Suffix == 0) return -1;
        minContext_ = Ctx(minContext_->Suffix);
      } while (minContext_->NumStats == numMasked);
      uint32_t hiCnt = 0;
      TState* s = Stats(minContext_);
      unsigned i = 0;
      const unsigned num = minContext_->NumStats - numMasked;
      do {  // without branches: the mask byte is 0 or 0xFF
        const unsigned keep = charMask[s->Symbol];
        hiCnt += s->Freq & keep;
        // The slot is written in any case, but i moves on only for an unmasked symbol, so a masked
        // one is overwritten by the next. The count difference num tells exactly how many remain.
        ps[i] = s++;
        i += keep & 1;
      } while (i != num);
      uint32_t freqSum;
      TSee* see = MakeEscFreq(numMasked, freqSum);
      freqSum += hiCnt;
      const uint32_t count = GetThreshold(freqSum);
      if (count < hiCnt) {
        TState** pps = ps;
        for (hiCnt = 0; (hiCnt += (*pps)->Freq) <= count; ++pps) {
        }
        s = *pps;
        Decode(hiCnt - s->Freq, s->Freq);
        see->Update();
        foundState_ = s;
        const uint8_t symbol = s->Symbol;
        Update2();
        return symbol;
      }
      if (count >= freqSum) return -2;
      Decode(hiCnt, freqSum - hiCnt);
      // Gives back more than Mean took out, so that escapes raise the estimate for similar
      // contexts.
      see->Summ = static_cast<uint16_t>(see->Summ + freqSum);
      do {
        charMask[ps[--i]->Symbol] = 0;
      } while (i != 0);
    }
  }

  // ---- encoding ---------------------------------------------------------------
  std::function<void(uint8_t)> WriteByte;

  // Same starting interval as StartDecoder; call Init first and set WriteByte.
  void StartEncoder() {
    low_ = 0;
    range_ = 0xFFFFFFFFu;
  }

  // Mirror of DecodeSymbol: the same contexts are visited and the same estimates changed in the
  // same order. A symbol of -1 matches no state and escapes until the root has no suffix, which
  // the decoder reports as -1.
  void EncodeSymbol(int symbol) {
    uint8_t charMask[256];
    if (minContext_->NumStats != 0) {
      TState* s = Stats(minContext_);
      if (s->Symbol == symbol) {
        Encode(0, s->Freq, minContext_->SummFreq);
        foundState_ = s;
        Update1_0();
        return;
      }
      prevSuccess_ = 0;
      uint32_t sum = s->Freq;
      unsigned i = minContext_->NumStats;
      do {
        if ((++s)->Symbol == symbol) {
          Encode(sum, s->Freq, minContext_->SummFreq);
          foundState_ = s;
          Update1();
          return;
        }
        sum += s->Freq;
      } while (--i);
      MaskSymbolsOf(minContext_, charMask);
      Encode(sum, minContext_->SummFreq - sum, minContext_->SummFreq);
    } else {
      uint16_t* prob = BinSumm();
      TState* s = OneState(minContext_);
      if (s->Symbol == symbol) {
        range_ = (range_ >> 14) * *prob;
        NormalizeEncoder();
        *prob = UpdateProb0(*prob);
        foundState_ = s;
        UpdateBin();
        return;
      }
      // The escape lies above the symbol's part, so low_ skips *prob steps of the divided range.
      low_ += *prob * (range_ >>= 14);
      range_ *= kBinScale - *prob;
      NormalizeEncoder();
      *prob = UpdateProb1(*prob);
      initEsc_ = kExpEscape[*prob >> 10];
      std::memset(charMask, 0xFF, sizeof charMask);
      charMask[s->Symbol] = 0;
      prevSuccess_ = 0;
    }
    for (;;) {
      const unsigned numMasked = minContext_->NumStats;
      do {
        ++orderFall_;
        if (minContext_->Suffix == 0) return;  // the end marker
        minContext_ = Ctx(minContext_->Suffix);
      } while (minContext_->NumStats == numMasked);
      uint32_t escFreq;
      TSee* see = MakeEscFreq(numMasked, escFreq);
      TState* s = Stats(minContext_);
      uint32_t sum = 0;
      unsigned i = minContext_->NumStats + 1u;
      do {
        const unsigned current = s->Symbol;
        if (static_cast<int>(current) == symbol) {
          const uint32_t low = sum;
          TState* found = s;
          // The rest of the states must still be added, because the coder needs the total of all
          // unmasked frequencies; low keeps the sum from before the symbol.
          do {
            sum += charMask[s->Symbol] ? s->Freq : 0;
            ++s;
          } while (--i);
          Encode(low, found->Freq, sum + escFreq);
          see->Update();
          foundState_ = found;
          Update2();
          return;
        }
        sum += charMask[current] ? s->Freq : 0;
        // Masked while walking, so that the next shorter context already skips this symbol if the
        // loop ends in an escape.
        charMask[current] = 0;
        ++s;
      } while (--i);
      Encode(sum, escFreq, sum + escFreq);
      see->Summ = static_cast<uint16_t>(see->Summ + sum + escFreq);
    }
  }

  // Writes all of low_, so that the decoder has its full 32 bits of code for the last symbol.
  void FlushEncoder() {
    for (int i = 0; i < 4; ++i, low_ <<= 8) WriteByte(static_cast<uint8_t>(low_ >> 24));
  }

 private:
  // After an escape from a context with statistics: every symbol but its own
  // may come next.
  void MaskSymbolsOf(const TContext* c, uint8_t* charMask) const {
    std::memset(charMask, 0xFF, 256);
    const TState* s = Stats(c);
    for (unsigned i = 0; i <= c->NumStats; ++i) charMask[s[i].Symbol] = 0;
  }

  // ---- references -----------------------------------------------------------
  uint32_t Ref(const void* ptr) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(ptr) - base_); }
  // Reference 0 is not a context: callers test a suffix or successor for 0 before they come here.
  TContext* Ctx(uint32_t ref) const { return reinterpret_cast<TContext*>(base_ + ref); }
  TState* Stats(const TContext* c) const { return reinterpret_cast<TState*>(base_ + c->Stats); }
  TContext* Suffix(const TContext* c) const { return Ctx(c->Suffix); }
  TNode* Node(uint32_t ref) const { return reinterpret_cast<TNode*>(base_ + ref); }
  uint8_t* Ptr(uint32_t ref) const { return base_ + ref; }
  unsigned I2U(unsigned index) const { return t_.Indx2Units[index]; }
  unsigned U2I(unsigned units) const { return t_.Units2Indx[units - 1]; }
  static uint32_t U2B(unsigned units) { return units * kUnitSize; }

  // ---- sub-allocator --------------------------------------------------------------
  void InsertNode(void* node, unsigned index) {
    TNode* n = static_cast<TNode*>(node);
    n->Stamp = kEmptyNode;
    n->Next = freeList_[index];
    n->NU = I2U(index);
    freeList_[index] = Ref(node);
    ++stamps_[index];
  }

  // The list must not be empty.
  void* RemoveNode(unsigned index) {
    TNode* node = Node(freeList_[index]);
    freeList_[index] = node->Next;
    --stamps_[index];
    return node;
  }

  // Keeps the front of the block and frees the rest as one or two blocks. Cutting 8 units to 1
  // leaves 7, which is no class size: 6 are freed as class 4 and the last 1 as class 0. The
  // leftover is at most 3 units, where the class is the size less 1.
  void SplitBlock(void* ptr, unsigned oldIndex, unsigned newIndex) {
    const unsigned nu = I2U(oldIndex) - I2U(newIndex);
    uint8_t* p = static_cast<uint8_t*>(ptr) + U2B(I2U(newIndex));
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      const unsigned k = I2U(--i);
      InsertNode(p + U2B(k), nu - k - 1);
    }
    InsertNode(p, i);
  }

  // Joins free neighbours to larger blocks: first all free lists are strung into one, each block
  // swallowing the free blocks right behind it, then the results are sorted back into the classes.
  // The counter puts off the next run until 8192 searches have found no larger block.
  void GlueFreeBlocks() {
    uint32_t head = 0;
    uint32_t* prev = &head;
    glueCount_ = 1u << 13;
    // The InsertNode calls below count all blocks anew.
    std::fill(std::begin(stamps_), std::end(stamps_), 0u);
    // The last unit is always the root context, so no guard is needed at the
    // end; the free space at LoUnit needs one.
    if (loUnit_ != hiUnit_) reinterpret_cast<TNode*>(loUnit_)->Stamp = 0;
    for (unsigned i = 0; i < kIndexes; ++i) {
      uint32_t next = freeList_[i];
      freeList_[i] = 0;
      while (next != 0) {
        TNode* node = Node(next);
        // NU 0 marks a block that an earlier one has swallowed; it must not be listed as free a
        // second time.
        if (node->NU != 0) {
          *prev = next;
          prev = &node->Next;
          TNode* node2;
          while ((node2 = node + node->NU)->Stamp == kEmptyNode) {
            node->NU += node2->NU;
            node2->NU = 0;
          }
        }
        next = node->Next;
      }
    }
    *prev = 0;
    while (head != 0) {
      TNode* node = Node(head);
      // Read before InsertNode writes its own link into the same field.
      head = node->Next;
      unsigned nu = node->NU;
      if (nu == 0) continue;
      // 128 units is the largest class, so longer runs are cut into such blocks first.
      for (; nu > 128; nu -= 128, node += 128) InsertNode(node, kIndexes - 1);
      unsigned i = U2I(nu);
      if (I2U(i) != nu) {
        const unsigned k = I2U(--i);
        InsertNode(node + k, nu - k - 1);
      }
      InsertNode(node, i);
    }
  }

  // Last resorts in turn: join free blocks if due, split a block of a larger class, then take
  // units from the gap above the text. nullptr means the memory is used up, and the caller has to
  // end in RestoreModel.
  void* AllocUnitsRare(unsigned index) {
    if (glueCount_ == 0) {
      GlueFreeBlocks();
      if (freeList_[index] != 0) return RemoveNode(index);
    }
    unsigned i = index;
    do {
      if (++i == kIndexes) {
        const uint32_t numBytes = U2B(I2U(index));
        --glueCount_;
        // The units grow down towards the text, which grows up; the strict comparison keeps at
        // least one byte between them.
        if (static_cast<uint32_t>(unitsStart_ - text_) > numBytes) return unitsStart_ -= numBytes;
        return nullptr;
      }
    } while (freeList_[i] == 0);
    void* block = RemoveNode(i);
    SplitBlock(block, i, index);
    return block;
  }

  // Tries a free block of the exact class, then the untouched gap from its lower end, then the
  // slow search.
  void* AllocUnits(unsigned index) {
    if (freeList_[index] != 0) return RemoveNode(index);
    const uint32_t numBytes = U2B(I2U(index));
    if (numBytes <= static_cast<uint32_t>(hiUnit_ - loUnit_)) {
      void* block = loUnit_;
      loUnit_ += numBytes;
      return block;
    }
    return AllocUnitsRare(index);
  }

  // Contexts take the gap from its upper end while state arrays take it from the lower end.
  void* AllocContext() {
    if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
    if (freeList_[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
  }

  static void CopyUnits(void* dest, const void* src, unsigned units) {
    std::memmove(dest, src, U2B(units));
  }

  // The result may lie elsewhere, so the caller has to store it. A free block of the smaller class
  // is preferred to splitting, which keeps the large block whole.
  void* ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU) {
    const unsigned i0 = U2I(oldNU);
    const unsigned i1 = U2I(newNU);
    if (i0 == i1) return oldPtr;
    if (freeList_[i1] != 0) {
      void* ptr = RemoveNode(i1);
      CopyUnits(ptr, oldPtr, newNU);
      InsertNode(oldPtr, i0);
      return ptr;
    }
    SplitBlock(oldPtr, i0, i1);
    return oldPtr;
  }

  void FreeUnits(void* ptr, unsigned nu) { InsertNode(ptr, U2I(nu)); }

  // A unit on the border to the text goes to the text area at once instead of into a free list.
  void SpecialFreeUnit(void* ptr) {
    if (static_cast<uint8_t*>(ptr) != unitsStart_)
      InsertNode(ptr, 0);
    else
      unitsStart_ += kUnitSize;
  }

  // Moves a block that lies within 16 KB of the border into a free block higher up, so that
  // pruning clears room for the text. An empty list has head 0, which the comparison also turns
  // away.
  void* MoveUnitsUp(void* oldPtr, unsigned nu) {
    const unsigned index = U2I(nu);
    if (static_cast<uint8_t*>(oldPtr) > unitsStart_ + 16 * 1024 || Ref(oldPtr) > freeList_[index]) return oldPtr;
    void* ptr = RemoveNode(index);
    CopyUnits(ptr, oldPtr, nu);
    if (static_cast<uint8_t*>(oldPtr) != unitsStart_)
      InsertNode(oldPtr, index);
    else
      unitsStart_ += U2B(I2U(index));
    return ptr;
  }

  // Hands the run of free blocks right above the border to the text area. They are stamped 0 and
  // counted per class, then taken out of their lists; the counts let each walk stop once its last
  // such block is gone.
  void ExpandTextArea() {
    uint32_t count[kIndexes] = {};
    // Stops the walk at the gap, where an old stamp could pass for a free block.
    if (loUnit_ != hiUnit_) reinterpret_cast<TNode*>(loUnit_)->Stamp = 0;
    TNode* node = reinterpret_cast<TNode*>(unitsStart_);
    for (; node->Stamp == kEmptyNode; node += node->NU) {
      node->Stamp = 0;
      ++count[U2I(node->NU)];
    }
    unitsStart_ = reinterpret_cast<uint8_t*>(node);
    for (unsigned i = 0; i < kIndexes; ++i) {
      uint32_t* next = &freeList_[i];
      while (count[i] != 0) {
        TNode* n = Node(*next);
        while (n->Stamp == 0) {
          *next = n->Next;
          n = Node(*next);
          --stamps_[i];
          if (--count[i] == 0) break;
        }
        next = &n->Next;
      }
    }
  }

  // The whole size less the two gaps and the blocks in the free lists; the text counts as used.
  uint32_t UsedMemory() const {
    uint32_t units = 0;
    for (unsigned i = 0; i < kIndexes; ++i) units += stamps_[i] * I2U(i);
    return size_ - static_cast<uint32_t>(hiUnit_ - loUnit_) - static_cast<uint32_t>(unitsStart_ - text_) - U2B(units);
  }

  // ---- model ------------------------------------------------------------------------
  void ResetText(uint32_t offset) { text_ = base_ + alignOffset_ + offset; }

  // Builds the empty model: a root with all 256 symbols at frequency 1 and an escape of 1, hence
  // SummFreq 257. The root is never removed, so an escape finds every byte there at the latest.
  void RestartModel() {
    std::fill(std::begin(freeList_), std::end(freeList_), 0u);
    std::fill(std::begin(stamps_), std::end(stamps_), 0u);
    ResetText(0);
    hiUnit_ = text_ + size_;
    // About an eighth goes to the text, and the units get a whole multiple of 12 bytes: for 1 MB
    // that is 10922 * 7 * 12 = 917448 bytes, leaving 131128 for the text.
    loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
    glueCount_ = 0;

    orderFall_ = maxOrder_;
    runLength_ = initRL_ = -static_cast<int32_t>(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
    prevSuccess_ = 0;

    hiUnit_ -= kUnitSize;
    minContext_ = maxContext_ = reinterpret_cast<TContext*>(hiUnit_);
    minContext_->Suffix = 0;
    minContext_->NumStats = 255;
    minContext_->Flags = 0;
    minContext_->SummFreq = 256 + 1;
    foundState_ = reinterpret_cast<TState*>(loUnit_);
    loUnit_ += U2B(256 / 2);
    minContext_->Stats = Ref(foundState_);
    for (unsigned i = 0; i < 256; ++i) {
      TState* s = &foundState_[i];
      s->Symbol = static_cast<uint8_t>(i);
      s->Freq = 1;
      SetSuccessor(s, 0);
    }
    // i ends one past the last frequency index of row m. For row 0 it is 1, so the first column
    // starts at 16384 - 15581 / 2 = 8594. Columns repeat every 8, because the flag and run-length
    // bits do not matter at the start.
    for (unsigned i = 0, m = 0; m < 25; ++m) {
      while (t_.NS2Indx[i] == m) ++i;
      for (unsigned k = 0; k < 8; ++k) {
        const uint16_t value = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 1));
        for (unsigned r = 0; r < 64; r += 8) binSumm_[m][k + r] = value;
      }
    }
    // Rows with more symbols start with a higher escape estimate; row 0 ends with i = 1 and starts
    // at (2 + 5) << 3 = 56, a mean of 7.
    for (unsigned i = 0, m = 0; m < 24; ++m) {
      while (t_.NS2Indx[i + 3] == m + 3) ++i;
      for (unsigned k = 0; k < 32; ++k) {
        TSee& s = see_[m][k];
        s.Shift = kPeriodBits - 4;
        s.Summ = static_cast<uint16_t>((2 * i + 5) << s.Shift);
        s.Count = 7;
      }
    }
  }

  // Fits the state array to the current NumStats, which must be at least 1, and with scale 1
  // halves the frequencies, rounding up so that none drops to 0. Frequencies 5 and 2 in a sum of
  // 10 leave 3 for the escape and become 3, 1 and 2, a sum of 6. oldNU is the array's size before
  // symbols were dropped.
  void Refresh(TContext* ctx, unsigned oldNU, unsigned scale) {
    unsigned i = ctx->NumStats;
    TState* s = static_cast<TState*>(ShrinkUnits(Stats(ctx), oldNU, (i + 2) >> 1));
    ctx->Stats = Ref(s);
    unsigned flags = (ctx->Flags & (0x10 + 0x04 * scale)) + 0x08 * (s->Symbol >= 0x40);
    unsigned escFreq = ctx->SummFreq - s->Freq;
    unsigned sumFreq = (s->Freq = static_cast<uint8_t>((s->Freq + scale) >> scale));
    do {
      escFreq -= (++s)->Freq;
      sumFreq += (s->Freq = static_cast<uint8_t>((s->Freq + scale) >> scale));
      flags |= 0x08 * (s->Symbol >= 0x40);
    } while (--i);
    ctx->SummFreq = static_cast<uint16_t>(sumFreq + ((escFreq + scale) >> scale));
    ctx->Flags = static_cast<uint8_t>(flags);
  }

  // Prunes the tree below ctx, going down through the successors to maxOrder_ at most. States that
  // point into the text lose that link, because the text is about to be overwritten. Answers the
  // reference of ctx, or 0 when it was freed, which the caller stores as the new successor.
  uint32_t CutOff(TContext* ctx, unsigned order) {
    if (ctx->NumStats == 0) {
      TState* s = OneState(ctx);
      if (Ptr(Successor(s)) >= unitsStart_) {
        if (order < maxOrder_)
          SetSuccessor(s, CutOff(Ctx(Successor(s)), order + 1));
        else
          SetSuccessor(s, 0);
        if (Successor(s) != 0 || order <= 9) return Ref(ctx);
      }
      SpecialFreeUnit(ctx);
      return 0;
    }
    const unsigned units = (ctx->NumStats + 2u) >> 1;
    ctx->Stats = Ref(MoveUnitsUp(Stats(ctx), units));
    int i = ctx->NumStats;
    // Runs from the back so that a dropped state can trade places with the last one kept, which
    // has been handled already. Afterwards i is the index of the last kept state, or -1.
    for (TState* s = Stats(ctx) + i; s >= Stats(ctx); --s) {
      if (Ptr(Successor(s)) < unitsStart_) {
        TState* s2 = Stats(ctx) + (i--);
        SetSuccessor(s, 0);
        SwapStates(s, s2);
      } else if (order < maxOrder_) {
        SetSuccessor(s, CutOff(Ctx(Successor(s)), order + 1));
      } else {
        SetSuccessor(s, 0);
      }
    }
    // Order 0 is left with all its symbols, as the escape logic needs a complete root.
    if (i != ctx->NumStats && order != 0) {
      ctx->NumStats = static_cast<uint8_t>(i);
      TState* s = Stats(ctx);
      if (i < 0) {
        FreeUnits(s, units);
        SpecialFreeUnit(ctx);
        return 0;
      }
      if (i == 0) {
        ctx->Flags = static_cast<uint8_t>((ctx->Flags & 0x10) + 0x08 * (s->Symbol >= 0x40));
        *OneState(ctx) = *s;
        // The state has to be copied into the context before this call, which writes the free-list
        // link over it.
        FreeUnits(s, units);
        OneState(ctx)->Freq = static_cast<uint8_t>((OneState(ctx)->Freq + 11u) >> 3);
      } else {
        Refresh(ctx, units, ctx->SummFreq > 16 * i);
      }
    }
    return Ref(ctx);
  }

  // Called when the memory is used up in the middle of UpdateModel. Contexts from maxContext_ down
  // to c1, c1 itself excluded, have already received the new symbol as their last state, and it is
  // taken back here; those from c1 to minContext_ are only aged.
  void RestoreModel(TContext* c1) {
    ResetText(0);
    TContext* c = maxContext_;
    for (; c != c1; c = Suffix(c)) {
      if (--c->NumStats == 0) {
        TState* s = Stats(c);
        c->Flags = static_cast<uint8_t>((c->Flags & 0x10) + 0x08 * (s->Symbol >= 0x40));
        *OneState(c) = *s;
        SpecialFreeUnit(s);
        OneState(c)->Freq = static_cast<uint8_t>((OneState(c)->Freq + 11u) >> 3);
      } else {
        // NumStats is already lowered by one, so + 3 gives the unit count from before.
        Refresh(c, (c->NumStats + 3u) >> 1, 0);
      }
    }
    for (; c != minContext_; c = Suffix(c)) {
      if (c->NumStats == 0)
        OneState(c)->Freq = static_cast<uint8_t>(OneState(c)->Freq - (OneState(c)->Freq >> 1));
      else if ((c->SummFreq = static_cast<uint16_t>(c->SummFreq + 4)) > 128 + 4 * c->NumStats)
        Refresh(c, (c->NumStats + 2u) >> 1, 1);
    }
    // Pruning is used only if the stream asks for it and at least half the memory is really in
    // use; otherwise the model starts from nothing.
    if (restoreMethod_ == kRestoreRestart || UsedMemory() < (size_ >> 1)) {
      RestartModel();
    } else {
      while (maxContext_->Suffix != 0) maxContext_ = Suffix(maxContext_);
      // Each pass removes the outermost contexts, which frees their parents' links for the next
      // pass, until no more than three quarters are used.
      do {
        CutOff(maxContext_, 0);
        ExpandTextArea();
      } while (UsedMemory() > 3 * (size_ >> 2));
      glueCount_ = 0;
      orderFall_ = maxOrder_;
    }
  }

  // Turns a place in the text into real contexts. It climbs the suffixes while the state of the
  // found symbol still points to the same text place, collects these states, and then gives each a
  // new binary context. s1 is that symbol's state in the first suffix if the caller knows it; skip
  // leaves foundState_ for the caller to link. nullptr when memory runs out.
  TContext* CreateSuccessors(bool skip, TState* s1, TContext* c) {
    const uint32_t upBranch = Successor(foundState_);
    TState* ps[kMaxOrder + 1];
    unsigned numPs = 0;
    if (!skip) ps[numPs++] = foundState_;
    while (c->Suffix != 0) {
      TState* s;
      c = Suffix(c);
      if (s1 != nullptr) {
        s = s1;
        s1 = nullptr;
      } else if (c->NumStats != 0) {
        // Needs no end test: a suffix context contains every symbol of the longer one.
        for (s = Stats(c); s->Symbol != foundState_->Symbol; ++s) {
        }
        if (s->Freq < kMaxFreq - 9) {
          ++s->Freq;
          ++c->SummFreq;
        }
      } else {
        s = OneState(c);
        s->Freq = static_cast<uint8_t>(s->Freq + (!Suffix(c)->NumStats & (s->Freq < 24)));
      }
      const uint32_t successor = Successor(s);
      if (successor != upBranch) {
        c = Ctx(successor);
        if (numPs == 0) return c;
        break;
      }
      ps[numPs++] = s;
    }
    // The new contexts know one symbol, the byte that followed in the text, whose own successor is
    // the text place after it.
    TState upState;
    upState.Symbol = *Ptr(upBranch);
    SetSuccessor(&upState, upBranch + 1);
    const uint8_t flags =
        static_cast<uint8_t>(0x10 * (foundState_->Symbol >= 0x40) + 0x08 * (upState.Symbol >= 0x40));
    if (c->NumStats == 0) {
      upState.Freq = OneState(c)->Freq;
    } else {
      TState* s;
      for (s = Stats(c); s->Symbol != upState.Symbol; ++s) {
      }
      // Estimates the first frequency from the shorter context. With Freq 9, SummFreq 20 and
      // NumStats 3, cf is 8 and s0 is 9, which gives 1 + (8 + 18 - 3) / 9 = 3.
      const unsigned cf = s->Freq - 1u;
      const unsigned s0 = c->SummFreq - c->NumStats - cf;
      upState.Freq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
    }
    // Built from the shortest to the longest, since each one needs the one before as its suffix.
    do {
      TContext* c1 = static_cast<TContext*>(AllocContext());
      if (c1 == nullptr) return nullptr;
      c1->NumStats = 0;
      c1->Flags = flags;
      *OneState(c1) = upState;
      c1->Suffix = Ref(c);
      SetSuccessor(ps[--numPs], Ref(c1));
      c = c1;
    } while (numPs != 0);
    return c;
  }

  // For a found symbol without a successor: it and its states in shorter contexts are pointed at
  // the current text place until one with a successor turns up, whose context is the answer.
  // Without one, the root is the answer. nullptr when a context could not be built.
  TContext* ReduceOrder(TState* s1, TContext* c) {
    TState* s = nullptr;
    TContext* c1 = c;
    const uint32_t upBranch = Ref(text_);
    SetSuccessor(foundState_, upBranch);
    ++orderFall_;
    for (;;) {
      if (s1 != nullptr) {
        c = Suffix(c);
        s = s1;
        s1 = nullptr;
      } else {
        if (c->Suffix == 0) return c;
        c = Suffix(c);
        if (c->NumStats != 0) {
          for (s = Stats(c); s->Symbol != foundState_->Symbol; ++s) {
          }
          if (s->Freq < kMaxFreq - 9) {
            s->Freq = static_cast<uint8_t>(s->Freq + 2);
            c->SummFreq = static_cast<uint16_t>(c->SummFreq + 2);
          }
        } else {
          s = OneState(c);
          s->Freq = static_cast<uint8_t>(s->Freq + (s->Freq < 32));
        }
      }
      if (Successor(s) != 0) break;
      SetSuccessor(s, upBranch);
      ++orderFall_;
    }
    // Anything up to upBranch is a text place, so its context has to be built first.
    // CreateSuccessors works on foundState_, which is therefore lent to it for the call.
    if (Successor(s) <= upBranch) {
      TState* saved = foundState_;
      foundState_ = s;
      TContext* successor = CreateSuccessors(false, nullptr, c);
      SetSuccessor(s, successor == nullptr ? 0 : Ref(successor));
      foundState_ = saved;
    }
    if (orderFall_ == 1 && c1 == maxContext_) {
      SetSuccessor(foundState_, Successor(s));
      --text_;
    }
    if (Successor(s) == 0) return nullptr;
    return Ctx(Successor(s));
  }

  // Learns the symbol just coded: raises it in the next shorter context, finds or builds the
  // context that follows it, and adds it to all the longer contexts that had escaped. Any shortage
  // of memory ends in RestoreModel.
  void UpdateModel() {
    uint32_t fSuccessor = Successor(foundState_);
    const unsigned fFreq = foundState_->Freq;
    const uint8_t fSymbol = foundState_->Symbol;
    TState* s = nullptr;

    // Symbols at 31 or more are well known and no longer raise their shorter context.
    if (foundState_->Freq < kMaxFreq / 4 && minContext_->Suffix != 0) {
      TContext* c = Suffix(minContext_);
      if (c->NumStats == 0) {
        s = OneState(c);
        if (s->Freq < 32) ++s->Freq;
      } else {
        s = Stats(c);
        if (s->Symbol != foundState_->Symbol) {
          do {
            ++s;
          } while (s->Symbol != foundState_->Symbol);
          if (s[0].Freq >= s[-1].Freq) {
            SwapStates(&s[0], &s[-1]);
            --s;
          }
        }
        // The limit of 115 leaves room for the additions without passing kMaxFreq here, where no
        // Rescale follows.
        if (s->Freq < kMaxFreq - 9) {
          s->Freq = static_cast<uint8_t>(s->Freq + 2);
          c->SummFreq = static_cast<uint16_t>(c->SummFreq + 2);
        }
      }
    }

    TContext* c = maxContext_;
    // No order was lost but the symbol leads only into the text: its context is built now, and no
    // context needs the symbol added.
    if (orderFall_ == 0 && fSuccessor != 0) {
      TContext* cs = CreateSuccessors(true, s, minContext_);
      if (cs == nullptr) {
        SetSuccessor(foundState_, 0);
        RestoreModel(c);
      } else {
        SetSuccessor(foundState_, Ref(cs));
        maxContext_ = cs;
      }
      return;
    }

    *text_++ = fSymbol;
    // The place after the symbol, to which the new states point until a context is built there.
    uint32_t successor = Ref(text_);
    if (text_ >= unitsStart_) {
      RestoreModel(c);
      return;
    }

    if (fSuccessor == 0) {
      TContext* cs = ReduceOrder(s, minContext_);
      if (cs == nullptr) {
        RestoreModel(c);
        return;
      }
      fSuccessor = Ref(cs);
    } else if (Ptr(fSuccessor) < unitsStart_) {
      TContext* cs = CreateSuccessors(false, s, minContext_);
      if (cs == nullptr) {
        RestoreModel(c);
        return;
      }
      fSuccessor = Ref(cs);
    }

    // Back at full order: the new states can point straight to the finished context, and the text
    // byte just written is dropped when such states are to be added.
    if (--orderFall_ == 0) {
      successor = fSuccessor;
      text_ -= (maxContext_ != minContext_);
    }

    const unsigned ns = minContext_->NumStats;
    const unsigned s0 = minContext_->SummFreq - ns - fFreq;
    const uint8_t flag = static_cast<uint8_t>(0x08 * (fSymbol >= 0x40));

    for (; c != minContext_; c = Suffix(c)) {
      const unsigned ns1 = c->NumStats;
      if (ns1 != 0) {
        // An even number of states fills its units, so one more needs another unit; 4 states (ns1
        // = 3) fill 2 units. Nothing moves if the block's class already has the room, as 5 units
        // lie in a block of 6.
        if ((ns1 & 1) != 0) {
          // The states array grows by one unit.
          const unsigned oldNU = (ns1 + 1) >> 1;
          const unsigned i = U2I(oldNU);
          if (i != U2I(oldNU + 1)) {
            void* ptr = AllocUnits(i + 1);
            if (ptr == nullptr) {
              // c is the first context that has not received the symbol, which is what
              // RestoreModel needs to know.
              RestoreModel(c);
              return;
            }
            void* oldPtr = Stats(c);
            CopyUnits(ptr, oldPtr, oldNU);
            InsertNode(oldPtr, i);
            c->Stats = Ref(ptr);
          }
        }
        c->SummFreq = static_cast<uint16_t>(c->SummFreq + (3 * ns1 + 1 < ns));
      } else {
        TState* s2 = static_cast<TState*>(AllocUnits(0));
        if (s2 == nullptr) {
          RestoreModel(c);
          return;
        }
        *s2 = *OneState(c);
        // Comes after the copy, because Stats lies on top of the inline state.
        c->Stats = Ref(s2);
        if (s2->Freq < kMaxFreq / 4 - 1)
          s2->Freq = static_cast<uint8_t>(s2->Freq << 1);
        else
          s2->Freq = kMaxFreq - 4;
        c->SummFreq = static_cast<uint16_t>(s2->Freq + initEsc_ + (ns > 2));
      }
      // Derives the new symbol's frequency from its weight where it was found. With fFreq 4,
      // SummFreq 10 and s0 20, cf is 128 and sf is 30: above sf and at least 4 * sf, but below 6 *
      // sf, so it becomes 3 and SummFreq 14.
      uint32_t cf = 2 * fFreq * (c->SummFreq + 6u);
      const uint32_t sf = s0 + c->SummFreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        c->SummFreq = static_cast<uint16_t>(c->SummFreq + 4);
      } else {
        cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
        c->SummFreq = static_cast<uint16_t>(c->SummFreq + cf);
      }
      TState* added = Stats(c) + ns1 + 1;
      SetSuccessor(added, successor);
      added->Symbol = fSymbol;
      added->Freq = static_cast<uint8_t>(cf);
      c->Flags |= flag;
      c->NumStats = static_cast<uint8_t>(ns1 + 1);
    }
    maxContext_ = minContext_ = Ctx(fSuccessor);
  }

  // Halves the frequencies of minContext_ after one passed kMaxFreq, with the found symbol moved
  // to the front and the others sorted by frequency again. Callers must use foundState_
  // afterwards, since the states may have moved.
  void Rescale() {
    TState* stats = Stats(minContext_);
    TState* s = foundState_;
    if (s != stats) {
      const TState tmp = *s;
      do {
        s[0] = s[-1];
      } while (--s != stats);
      *s = tmp;
    }
    unsigned escFreq = minContext_->SummFreq - s->Freq;
    s->Freq = static_cast<uint8_t>(s->Freq + 4);
    // Rounds up below full order, so nothing is lost there; at full order a frequency of 1 becomes
    // 0 and the symbol is dropped.
    const unsigned adder = orderFall_ != 0;
    s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
    unsigned sumFreq = s->Freq;
    unsigned i = minContext_->NumStats;
    do {
      escFreq -= (++s)->Freq;
      s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
      sumFreq += s->Freq;
      if (s[0].Freq > s[-1].Freq) {
        TState* s1 = s;
        const TState tmp = *s1;
        do {
          s1[0] = s1[-1];
        } while (--s1 != stats && tmp.Freq > s1[-1].Freq);
        *s1 = tmp;
      }
    } while (--i);

    // Sorting has put the zeros at the end, so looking at the last state is enough. i is 0 here
    // and counts them; each adds 1 to the escape.
    if (s->Freq == 0) {
      const unsigned numStats = minContext_->NumStats;
      do {
        ++i;
      } while ((--s)->Freq == 0);
      escFreq += i;
      minContext_->NumStats = static_cast<uint8_t>(minContext_->NumStats - i);
      if (minContext_->NumStats == 0) {
        // Copied out because InsertNode overwrites the array's start.
        TState tmp = *stats;
        tmp.Freq = static_cast<uint8_t>((2 * tmp.Freq + escFreq - 1) / escFreq);
        if (tmp.Freq > kMaxFreq / 3) tmp.Freq = kMaxFreq / 3;
        InsertNode(stats, U2I((numStats + 2) >> 1));
        minContext_->Flags = static_cast<uint8_t>((minContext_->Flags & 0x10) + 0x08 * (tmp.Symbol >= 0x40));
        *(foundState_ = OneState(minContext_)) = tmp;
        return;
      }
      const unsigned n0 = (numStats + 2) >> 1;
      const unsigned n1 = (minContext_->NumStats + 2u) >> 1;
      if (n0 != n1) minContext_->Stats = Ref(ShrinkUnits(stats, n0, n1));
      minContext_->Flags &= ~0x08;
      s = Stats(minContext_);
      minContext_->Flags |= 0x08 * (s->Symbol >= 0x40);
      i = minContext_->NumStats;
      do {
        minContext_->Flags |= 0x08 * ((++s)->Symbol >= 0x40);
      } while (--i);
    }
    minContext_->SummFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
    minContext_->Flags |= 0x04;
    foundState_ = Stats(minContext_);
  }

  // Chooses the estimate for a context reached by an escape. Bit 0 of the column tells a high
  // average frequency, bit 1 few symbols compared with the suffix, bits 2 to 4 are Flags, so it
  // stays below 32. A context with all 256 symbols takes the fixed escape of 1, which also keeps
  // the root from being asked for a suffix.
  TSee* MakeEscFreq(unsigned numMasked, uint32_t& escFreq) {
    if (minContext_->NumStats == 0xFF) {
      escFreq = 1;
      return &dummySee_;
    }
    const unsigned ns = minContext_->NumStats;
    TSee* see = see_[t_.NS2Indx[ns + 2] - 3] + (minContext_->SummFreq > 11 * (ns + 1)) +
                2 * (2 * ns < Suffix(minContext_)->NumStats + numMasked) + minContext_->Flags;
    escFreq = see->Mean();
    return see;
  }

  // The column is made of prevSuccess_ (bit 0), the size of the suffix (bits 1 and 2), Flags (0x08
  // and 0x10) and the sign of runLength_ moved to 0x20. The cap of 196 on Freq keeps the row at 24
  // or less.
  uint16_t* BinSumm() {
    const TState* s = OneState(minContext_);
    return &binSumm_[t_.NS2Indx[s->Freq - 1]]
                    [t_.NS2BSIndx[Suffix(minContext_)->NumStats] + prevSuccess_ + minContext_->Flags +
                     ((static_cast<uint32_t>(runLength_) >> 26) & 0x20)];
  }

  // Moves the probability about 1/128 of the way: 8594 becomes 8594 + 128 - 67 = 8655 after a hit
  // and 8527 after an escape. The rounding stops it short of 0 and of 16384, so both outcomes stay
  // codable.
  static uint16_t UpdateProb0(uint16_t prob) {
    return static_cast<uint16_t>(prob + (1 << kIntBits) - ((prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
  }
  static uint16_t UpdateProb1(uint16_t prob) {
    return static_cast<uint16_t>(prob - ((prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
  }

  // At full order with a finished successor the model just steps on. Otherwise maxContext_ is read
  // after UpdateModel, which may have restarted or pruned the tree.
  void NextContext() {
    TContext* c = Ctx(Successor(foundState_));
    if (orderFall_ == 0 && reinterpret_cast<uint8_t*>(c) >= unitsStart_) {
      minContext_ = maxContext_ = c;
    } else {
      UpdateModel();
      minContext_ = maxContext_;
    }
  }

  // For a symbol that is not the first. Only a swap needs the limit test: a state no larger than
  // the one before it cannot have passed kMaxFreq.
  void Update1() {
    TState* s = foundState_;
    s->Freq = static_cast<uint8_t>(s->Freq + 4);
    minContext_->SummFreq = static_cast<uint16_t>(minContext_->SummFreq + 4);
    if (s[0].Freq > s[-1].Freq) {
      SwapStates(&s[0], &s[-1]);
      foundState_ = --s;
      if (s->Freq > kMaxFreq) Rescale();
    }
    NextContext();
  }

  // prevSuccess_ records whether the first symbol held at least half of the total, a sign of well
  // predicted data for BinSumm.
  void Update1_0() {
    prevSuccess_ = (2 * foundState_->Freq >= minContext_->SummFreq);
    runLength_ += prevSuccess_;
    minContext_->SummFreq = static_cast<uint16_t>(minContext_->SummFreq + 4);
    if ((foundState_->Freq = static_cast<uint8_t>(foundState_->Freq + 4)) > kMaxFreq) Rescale();
    NextContext();
  }

  void UpdateBin() {
    foundState_->Freq = static_cast<uint8_t>(foundState_->Freq + (foundState_->Freq < 196));
    prevSuccess_ = 1;
    ++runLength_;
    NextContext();
  }

  // For a symbol found after an escape: order was lost, so UpdateModel runs in any case to add the
  // symbol to the longer contexts.
  void Update2() {
    minContext_->SummFreq = static_cast<uint16_t>(minContext_->SummFreq + 4);
    if ((foundState_->Freq = static_cast<uint8_t>(foundState_->Freq + 4)) > kMaxFreq) Rescale();
    runLength_ = initRL_;
    UpdateModel();
    minContext_ = maxContext_;
  }

  // ---- range coder ------------------------------------------------------------------
  // Damaged data can leave a range below the total: the count then equals the
  // total, which every caller takes for damaged data.
  uint32_t GetThreshold(uint32_t total) {
    if (range_ < total) {
      range_ = 1;
      return total;
    }
    return code_ / (range_ /= total);
  }

  // start and size count in steps of the range already divided by the total.
  void Decode(uint32_t start, uint32_t size) {
    start *= range_;
    low_ += start;
    code_ -= start;
    range_ *= size;
    // Shifts a byte out once low_ and its upper end agree in the top byte. If they do not agree
    // but the range is below 32768, it is cut at the next such boundary, so no carry can reach
    // bytes already written: low_ 0x00FFFFF0 with range 0x4000 is cut to 0x10. The encoder must do
    // exactly the same.
    while ((low_ ^ (low_ + range_)) < kTop || (range_ < kBot && ((range_ = (0 - low_) & (kBot - 1)), true))) {
      code_ = (code_ << 8) | ReadByte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  void NormalizeEncoder() {
    while ((low_ ^ (low_ + range_)) < kTop || (range_ < kBot && ((range_ = (0 - low_) & (kBot - 1)), true))) {
      WriteByte(static_cast<uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    low_ += start * (range_ /= total);
    range_ *= size;
    NormalizeEncoder();
  }

  const TTables& t_;
  uint8_t* base_ = nullptr;
  const uint32_t alignOffset_;
  const uint32_t size_;
  // End of the raw text. The borders keep the order text_, unitsStart_, loUnit_, hiUnit_; between
  // the first two and the last two lies free space.
  uint8_t* text_ = nullptr;
  uint8_t* unitsStart_ = nullptr;
  uint8_t* loUnit_ = nullptr;
  uint8_t* hiUnit_ = nullptr;
  uint32_t glueCount_ = 0;
  uint32_t freeList_[kIndexes] = {};
  uint32_t stamps_[kIndexes] = {};

  // The context in which the symbol is found after any escapes; maxContext_ stays at the one where
  // coding began. Between symbols both are equal.
  TContext* minContext_ = nullptr;
  TContext* maxContext_ = nullptr;
  TState* foundState_ = nullptr;
  // Orders lost against the longest possible context: escapes add to it, and UpdateModel takes one
  // off per symbol.
  unsigned orderFall_ = 0;
  unsigned initEsc_ = 0;
  unsigned prevSuccess_ = 0;
  unsigned maxOrder_ = 0;
  unsigned restoreMethod_ = 0;
  // Starts below zero and rises with well predicted symbols; BinSumm uses its sign alone. An
  // escape that ends in a find sets it back to initRL_.
  int32_t runLength_ = 0;
  int32_t initRL_ = 0;
  uint16_t binSumm_[25][64] = {};
  TSee see_[24][32] = {};
  TSee dummySee_;

  uint32_t low_ = 0;
  uint32_t range_ = 0;
  uint32_t code_ = 0;
  const uint8_t* inNext_ = nullptr;
  const uint8_t* inEnd_ = nullptr;
  bool overran_ = false;
};

namespace {

constexpr size_t kBlock = 32768;
// The most bytes one symbol can take: a range decode normalises with at most
// four bytes, and a symbol decodes in at most one context per order (16) plus
// the order-0 context.
constexpr size_t kMaxSymbolBytes = 4 * 18;
// Well above kMaxSymbolBytes, so that many symbols are decoded before the rest has to be moved to
// the front.
constexpr size_t kStageSize = 4096;


// The model memory of the context, (re)allocated for `megabytes`; nullptr
// when the memory cannot be had.
std::unique_ptr<TPPMdModel> ModelFor(unsigned megabytes) {
  // The model works in the engine context's own vector, so two models made from the same context
  // would write over each other.
  try {
    return std::make_unique<TPPMdModel>(EngineContext().PPMdMemory, static_cast<uint32_t>(megabytes) << 20);
  } catch (const std::bad_alloc&) {
    ReleasePPMdMemory();
    return nullptr;
  }
}

}  // namespace

// The low four bits are the order less 1, the next eight the megabytes less 1, the top four the
// restoration: 0x0185 means order 6, 25 MB and restart.
TPPMdParams TPPMdParams::FromHeader(uint16_t header) {
  TPPMdParams p;
  p.Order = (header & 0x0F) + 1u;
  p.MemoryMB = ((header >> 4) & 0xFF) + 1u;
  p.Restoration = header >> 12;
  return p;
}

// The header can express order 1 and restoration values up to 15, which the model does not handle.
bool TPPMdParams::Valid() const { return Order >= 2 && Restoration <= kRestoreCutOff; }

uint16_t TPPMdParams::Header() const {
  return static_cast<uint16_t>((Order - 1) | (MemoryMB - 1) << 4 | Restoration << 12);
}

void ReleasePPMdMemory() {
  // Swapping with an empty vector gives the memory back, while clear would keep it reserved. No
  // model may be using it.
  std::vector<uint8_t>().swap(EngineContext().PPMdMemory);
}

TPPMdDecoder::TPPMdDecoder() : stage_(kStageSize) {}
TPPMdDecoder::~TPPMdDecoder() = default;

bool TPPMdDecoder::Start(const TPPMdParams& params) {
  if (!params.Valid()) return false;
  model_ = ModelFor(params.MemoryMB);
  if (model_ == nullptr) return false;
  model_->Init(params.Order, params.Restoration);
  return true;
}

// Moves the unread bytes to the front and fills up behind them, advancing the caller's next and
// avail by what it took.
void TPPMdDecoder::Stage(const uint8_t*& next, size_t& avail) {
  if (stageStart_ > 0) {
    std::memmove(stage_.data(), stage_.data() + stageStart_, Staged());
    stageEnd_ -= stageStart_;
    stageStart_ = 0;
  }
  const size_t taken = std::min(avail, stage_.size() - stageEnd_);
  std::memcpy(stage_.data() + stageEnd_, next, taken);
  stageEnd_ += taken;
  next += taken;
  avail -= taken;
}

// outSize is the room on entry and the bytes produced on return. A final status is kept and
// repeated by later calls; sNeedInput in final_ stands for "not finished".
TPPMdDecoder::TStatus TPPMdDecoder::Decode(const uint8_t*& next, size_t& avail, bool inputEnds, uint8_t* out,
                                           size_t& outSize) {
  const size_t room = outSize;
  outSize = 0;
  if (final_ != sNeedInput) return final_;
  if (model_ == nullptr) return final_ = sBadData;
  // A symbol cannot be broken off halfway, since the model changes as it is decoded. So it starts
  // only with the largest possible need of 72 bytes staged, or when no more input will come.
  auto ready = [&] {
    if (Staged() < kMaxSymbolBytes) Stage(next, avail);
    return Staged() >= kMaxSymbolBytes || inputEnds;
  };
  // Carries the model's read position back into the stage, which may shift before the next symbol.
  auto consumedUpTo = [&] { stageStart_ = static_cast<size_t>(model_->InputPosition() - stage_.data()); };
  if (!coderStarted_) {
    if (!ready()) return sNeedInput;
    model_->SetInput(stage_.data() + stageStart_, stage_.data() + stageEnd_);
    model_->StartDecoder();
    consumedUpTo();
    coderStarted_ = true;
    if (model_->Overran()) return final_ = sInputEnded;
  }
  while (outSize < room) {
    if (!ready()) return sNeedInput;
    model_->SetInput(stage_.data() + stageStart_, stage_.data() + stageEnd_);
    const int symbol = model_->DecodeSymbol();
    consumedUpTo();
    // Valid data never needs bytes past its end: a symbol that did is not there.
    if (model_->Overran()) return final_ = sInputEnded;
    if (symbol < 0) return final_ = symbol == -1 ? sStreamEnd : sBadData;
    out[outSize++] = static_cast<uint8_t>(symbol);
  }
  return sOutputFull;
}

bool PPMdDecode(TStream32& archive, TStream32*& output, const TCodecIO& io, const TDecodeParams& params) {
  if (params.PackedSize <= 0) return true;
  TPackedInput input(archive, io, params.PackedSize);
  uint8_t header[2];
  if (!input.NextByte(header[0]) || !input.NextByte(header[1])) return false;
  TPPMdDecoder decoder;
  if (!decoder.Start(TPPMdParams::FromHeader(ReadLe16(header)))) return false;
  TDecodedOutput out(output, io, params.UnpackedSize);
  std::vector<uint8_t> block(kBlock);
  for (int64_t due = params.UnpackedSize; due > 0 && !io.Cancelled();) {
    if (input.avail == 0) input.Refill();
    size_t produced = static_cast<size_t>(std::min<int64_t>(due, kBlock));
    const TPPMdDecoder::TStatus status =
        decoder.Decode(input.next, input.avail, input.Ended(), block.data(), produced);
    // Written before the status is looked at, so the bytes decoded ahead of an end marker or
    // damage are kept.
    if (!out.Write(block.data(), produced)) return false;
    due -= static_cast<int64_t>(produced);
    if (status != TPPMdDecoder::sNeedInput && status != TPPMdDecoder::sOutputFull) break;
  }
  return true;
}

bool PPMdEncode(TStream32& source, TStream32*& archive, const TCodecIO& io, int64_t size, uint16_t header) {
  const TPPMdParams p = TPPMdParams::FromHeader(header);
  if (!p.Valid()) return false;
  TDecodedOutput out(archive, io, 0);
  std::vector<uint8_t> packed;
  packed.reserve(kBlock);
  bool ok = true;
  // Gathers single bytes into 32 KB blocks. ok remembers a failed write, as the coder's callback
  // has no way to report one.
  auto put = [&](uint8_t byte) {
    packed.push_back(byte);
    if (packed.size() == kBlock) {
      ok = out.Write(packed.data(), packed.size()) && ok;
      packed.clear();
    }
  };
  // Low byte first, as ReadLe16 expects in PPMdDecode.
  put(static_cast<uint8_t>(header));
  put(static_cast<uint8_t>(header >> 8));
  auto model = ModelFor(p.MemoryMB);
  if (model == nullptr) return false;
  model->WriteByte = put;
  model->Init(p.Order, p.Restoration);
  model->StartEncoder();
  source.SetPosition(0);
  std::vector<uint8_t> block(kBlock);
  int32_t got = 0;
  for (int64_t left = size; left > 0; left -= got) {
    if (io.Cancelled()) return false;
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(kBlock), left));
    got = io.Read(source, block.data(), wanted);
    // The announced size has to be met, so a source that ends early is an error, not the end of
    // the data.
    if (got <= 0) throw EReadError("Stream read error");
    for (int32_t i = 0; i < got; ++i) model->EncodeSymbol(block[static_cast<size_t>(i)]);
  }
  // The end marker: an escape through every context, as readers expect.
  model->EncodeSymbol(-1);
  model->FlushEncoder();
  return out.Write(packed.data(), packed.size()) && ok;
}
