/*
 * Keeps a tree of contexts in one heap and adapts it to the bytes coded. Raw text grows up from
 * the heap's start, state arrays from the bottom of the units area and contexts down from its top;
 * freed blocks are listed by size. A state's successor is either an offset into the text, still to
 * be made a context, or a context, told apart by comparing it with text_. CodeChar codes a symbol,
 * then follows its successor or calls UpdateModel. Running out of memory starts the model afresh,
 * so the order of allocations and every rounding must match the encoder's.
 */
#include "Platform/UnRar/RarPpmdModel.h"

#include <algorithm>
#include <cstring>

namespace UnRar {
namespace {

constexpr uint16_t kInitBinEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

RarPpmdModel::RarPpmdModel() {
  unsigned units = 1;
  for (unsigned i = 0; i < kIndexCount; ++i) {
    // The 38 block sizes in units: 1 to 4 by 1, 6 to 12 by 2, 15 to 24 by 3 and 28 to 128 by 4.
    indexToUnits_[i] = static_cast<uint8_t>(units);
    units += i < 3 ? 1 : i < 7 ? 2 : i < 11 ? 3 : 4;
  }
  // Entry k is the smallest size that holds k + 1 units: 5 units get index 4, a block of 6.
  for (unsigned k = 0, i = 0; k < 128; ++k) {
    if (indexToUnits_[i] < k + 1) ++i;
    unitsToIndex_[k] = static_cast<uint8_t>(i);
  }
  ns2BinIndex_[0] = 0;
  ns2BinIndex_[1] = 2;
  std::memset(ns2BinIndex_ + 2, 4, 9);
  std::memset(ns2BinIndex_ + 11, 6, 256 - 11);
  // From 3 on each value covers one entry more than the last: 3 once, 4 twice, 5 three times. It
  // ends at 24, the last row of see2_.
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
  // 0 or 8, so that the flag can be added to a table index as a bit of its own.
  std::memset(hb2Flag_ + 0x40, 8, 0x100 - 0x40);
  // At this shift Update() changes nothing.
  dummySee2_.shift = kPeriodBits;
}

bool RarPpmdModel::StartHeap(uint32_t megabytes) {
  const uint32_t size = megabytes << 20;
  // A unit for null and one for the joining list's head in front, one past
  // the end whose stamp stops the joining. A model no larger than one had
  // before reuses its memory.
  heapStart_ = 2 * kUnitSize;
  if (!heap_ || size > heapCapacity_) {
    heap_.reset();
    heapCapacity_ = heapSize_ = 0;
    heap_.reset(static_cast<uint8_t*>(std::calloc(size + 3 * kUnitSize, 1)));
    if (!heap_) return false;
    heapCapacity_ = size;
  }
  heapSize_ = size;
  heapEnd_ = heapStart_ + size;
  // Needed on reuse too: a smaller model's end lies where old data may be.
  std::memset(heap_.get() + heapEnd_, 0, kUnitSize);
  return true;
}

void RarPpmdModel::InitAllocator() {
  std::memset(freeList_, 0, sizeof(freeList_));
  text_ = heapStart_;
  // About an eighth is left for the text: of 1 MB, 917448 bytes (10922 * 7 units) go to the units
  // and 131128 to the text.
  const uint32_t unitsSize = kUnitSize * (heapSize_ / 8 / kUnitSize * 7);
  unitsStart_ = loUnit_ = heapStart_ + (heapSize_ - unitsSize);
  hiUnit_ = loUnit_ + unitsSize;
  glueCount_ = 0;
}

void RarPpmdModel::InsertNode(uint32_t block, unsigned index) {
  // The link overwrites the block's first four bytes, so anything still needed there must be
  // copied out before.
  NextFree(block) = freeList_[index];
  freeList_[index] = block;
}

uint32_t RarPpmdModel::RemoveNode(unsigned index) {
  // The list must not be empty; callers test its head first.
  const uint32_t block = freeList_[index];
  freeList_[index] = NextFree(block);
  return block;
}

void RarPpmdModel::SplitBlock(uint32_t block, unsigned oldIndex, unsigned newIndex) {
  // A tail that matches no size is filed as two blocks: 24 units cut to 1 leave 23, filed as 21
  // and 2. Sizes lie at most 4 apart, so the second piece has 1 to 3 units and always fits a size
  // exactly.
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
void RarPpmdModel::GlueFreeBlocks() {
  const uint32_t head = kUnitSize;
  FreeBlock* list = BlockAt(head);
  list->next = list->prev = head;
  auto unlink = [this](uint32_t block) {
    FreeBlock* b = BlockAt(block);
    BlockAt(b->prev)->next = b->next;
    BlockAt(b->next)->prev = b->prev;
  };
  // The gap between the two ends is in no list; a stale stamp in its first unit must not make it
  // look free.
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
      // The sum has to fit the 16-bit units field.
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
    // The remainder is cut to exact sizes: 135 units end up as 128, 6 and 1. The last piece has at
    // most 3 units, for which the index is the size less 1.
    unsigned index = unitsToIndex_[units - 1];
    if (indexToUnits_[index] != units) {
      const unsigned rest = units - indexToUnits_[--index];
      InsertNode(block + Bytes(units - rest), rest - 1);
    }
    InsertNode(block, index);
  }
}

uint32_t RarPpmdModel::AllocUnitsRare(unsigned index) {
  // The counter drops only when a search finds no larger block, so 255 such searches pass between
  // two joinings.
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
      // As a last resort the units area grows down into space the text has not reached. If that
      // fails too, the 0 makes the model restart.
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

uint32_t RarPpmdModel::AllocUnits(unsigned units) {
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

uint32_t RarPpmdModel::AllocContext() {
  // The gap is a whole number of units, so ends that differ leave room for a context.
  if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
  if (freeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t RarPpmdModel::ExpandUnits(uint32_t block, unsigned oldUnits) {
  const unsigned oldIndex = unitsToIndex_[oldUnits - 1];
  // Rounding up may have left room already: 5 and 6 units share a size. Otherwise the states move,
  // and on failure the old block stays valid.
  if (oldIndex == unitsToIndex_[oldUnits]) return block;
  const uint32_t moved = AllocUnits(oldUnits + 1);
  if (moved != 0) {
    std::memcpy(heap_.get() + moved, heap_.get() + block, Bytes(oldUnits));
    InsertNode(block, oldIndex);
  }
  return moved;
}

uint32_t RarPpmdModel::ShrinkUnits(uint32_t block, unsigned oldUnits, unsigned newUnits) {
  const unsigned oldIndex = unitsToIndex_[oldUnits - 1];
  const unsigned newIndex = unitsToIndex_[newUnits - 1];
  if (oldIndex == newIndex) return block;
  // A free block of the smaller size comes first, and the old one is filed whole; only without one
  // is the block split in place.
  if (freeList_[newIndex] != 0) {
    const uint32_t moved = RemoveNode(newIndex);
    std::memcpy(heap_.get() + moved, heap_.get() + block, Bytes(newUnits));
    InsertNode(block, oldIndex);
    return moved;
  }
  SplitBlock(block, oldIndex, newIndex);
  return block;
}

void RarPpmdModel::StartModel(int maxOrder) {
  escCount_ = 1;
  maxOrder_ = maxOrder;
  RestartModel();
}

void RarPpmdModel::RestartModel() {
  std::memset(charMask_, 0, sizeof(charMask_));
  InitAllocator();
  // Order 6 gives -7. While the run length is negative, CodeBinSymbol adds 0x20 to its column.
  initRunLength_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  minContext_ = maxContext_ = AllocContext();
  Context* root = ContextAt(minContext_);
  root->suffix = 0;
  orderFall_ = maxOrder_;
  root->numStats = 256;
  // 256 symbols of frequency 1, and 1 for the escape.
  root->summFreq = 257;
  // Two 6-byte states fill a unit, so 256 states take 128 units.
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
      // Row i serves frequency i + 1. The column's low three bits pick the start value; its flags
      // at 8, 16 and 32 start out alike.
      for (unsigned m = 0; m < 64; m += 8) binSumm_[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEscape[k] / (i + 2));
    }
  }
  for (unsigned i = 0; i < 25; ++i) {
    // The first mean is 5 * i + 10, from 10 in row 0 to 130 in row 24.
    for (See2& s : see2_[i]) s.Init(5 * i + 10);
  }
}

void RarPpmdModel::ClearMask() {
  // A symbol is masked while its entry equals escCount_, so 1 over a zeroed table masks none.
  escCount_ = 1;
  std::memset(charMask_, 0, sizeof(charMask_));
}

// The state of `symbol` in a context of several; 0 when it has none (which
// a sound model never asks for).
uint32_t RarPpmdModel::FindState(uint32_t context, uint8_t symbol) {
  const Context* c = ContextAt(context);
  uint32_t state = c->stats;
  for (unsigned i = 0; i < c->numStats; ++i, state += 6) {
    if (StateAt(state)->symbol == symbol) return state;
  }
  return 0;
}

// Makes real contexts for a successor that is still a text offset. It walks the suffixes and
// collects the states that share this offset, then builds one child for each. `skip` leaves out
// foundState_, whose successor the caller sets. The result is the longest context, or 0 when
// memory runs out or the model is inconsistent, on which the caller restarts.
uint32_t RarPpmdModel::CreateSuccessors(bool skip, uint32_t suffixState) {
  uint32_t context = minContext_;
  const uint32_t upBranch = StateAt(foundState_)->successor;
  const uint8_t symbol = StateAt(foundState_)->symbol;
  uint32_t states[kMaxOrder];
  unsigned count = 0;
  if (!skip) states[count++] = foundState_;
  if (skip || ContextAt(context)->suffix != 0) {
    uint32_t state = suffixState;
    // The caller may already have found the state in the first suffix; the contexts after it are
    // searched.
    bool given = state != 0;
    for (;;) {
      context = ContextAt(context)->suffix;
      if (context == 0) return 0;
      if (!given) {
        state = ContextAt(context)->numStats != 1 ? FindState(context, symbol) : OneState(context);
        if (state == 0) return 0;
      }
      given = false;
      // This state has moved on from the shared offset, so its successor is the parent of the new
      // chain.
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
  // Each child starts with one symbol, the text byte at the offset, and its successor is the next
  // text position.
  up.symbol = heap_[upBranch];
  up.successor = upBranch + 1;
  const Context* c = ContextAt(context);
  if (c->numStats != 1) {
    if (context <= text_) return 0;
    const uint32_t state = FindState(context, up.symbol);
    if (state == 0) return 0;
    // The child's frequency follows the symbol's share in the parent. With summFreq 20, 4 symbols
    // and frequency 11, cf is 10 and s0 is 6, which gives 1 + 37 / 12 = 4.
    const unsigned cf = StateAt(state)->freq - 1u;
    unsigned s0 = c->summFreq - c->numStats - cf;
    if (s0 == 0) s0 = 1;
    up.freq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    up.freq = StateAt(OneState(context))->freq;
  }
  // Shortest context first, because each child is the suffix of the next.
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

void RarPpmdModel::UpdateModel() {
  const State found = *StateAt(foundState_);
  uint32_t suffixState = 0;
  const uint32_t suffix = ContextAt(minContext_)->suffix;
  // While the symbol is still rare, its count in the next shorter context is raised too. A swap
  // there moves the state, so suffixState has to follow it.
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

  // Coded at full order with a successor still in the text: the context is made at once and the
  // text does not grow.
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
  // The position after the new byte stands in as successor until a context is needed there.
  uint32_t successor = text_;
  uint32_t foundSuccessor = found.successor;
  bool restart = text_ >= unitsStart_;
  if (!restart) {
    if (foundSuccessor != 0) {
      if (foundSuccessor <= text_) {
        foundSuccessor = CreateSuccessors(false, suffixState);
        restart = foundSuccessor == 0;
      }
      // Back at full order, the states added below can point straight at the context, and the byte
      // just stored is dropped if there are such states.
      if (!restart && --orderFall_ == 0) {
        successor = foundSuccessor;
        text_ -= (maxContext_ != minContext_);
      }
    } else {
      // First time this symbol is followed from here: it gets the text offset, and coding goes on
      // from the current context.
      StateAt(foundState_)->successor = successor;
      foundSuccessor = minContext_;
    }
  }

  if (!restart) {
    const unsigned ns = ContextAt(minContext_)->numStats;
    const unsigned s0 = ContextAt(minContext_)->summFreq - ns - (found.freq - 1u);
    // Adds the symbol to each context that was escaped from, longest first, stopping before the
    // one that coded it.
    for (uint32_t context = maxContext_; context != minContext_; context = ContextAt(context)->suffix) {
      Context* c = ContextAt(context);
      unsigned ns1 = c->numStats;
      if (ns1 != 1) {
        // An even number of states fills its units, so one more needs a larger block.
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
        // The single state lies inside the context, over summFreq and stats, so it is copied out
        // before those are written.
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
      // The new symbol's frequency, 1 to 7, is weighed against its share in the coding context.
      // With found.freq 5, summFreq 10 and s0 12, cf is 160 and sf 22: 160 is at least 132 but
      // below 198, so it gets 4.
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
    // 0 makes CodeChar call ClearMask, which sets the count back to 1.
    escCount_ = 0;
    return;
  }
  maxContext_ = minContext_ = foundSuccessor;
}

// Halves the frequencies once one has grown past kMaxFreq, with the found state moved to the front
// first. The states are sorted again by falling frequency, and those that drop to 0 are removed.
void RarPpmdModel::Rescale(uint32_t context) {
  Context* c = ContextAt(context);
  const unsigned oldNumStats = c->numStats;
  State* stats = StateAt(c->stats);
  State* p = StateAt(foundState_);
  for (; p != stats; --p) std::swap(p[0], p[-1]);
  stats->freq = static_cast<uint8_t>(stats->freq + 4);
  c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
  // Becomes the escape's share: the loop takes every symbol's old frequency off the total.
  int escFreq = c->summFreq - p->freq;
  // Below full order halving rounds up, so no symbol vanishes; at full order a frequency of 1
  // becomes 0.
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
      // Copied out before the array is freed, as the free link would overwrite it. Escape share 5
      // and frequency 60 are halved together to 1 and 15.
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
  // The array may have moved, so the old pointer cannot be kept.
  foundState_ = c->stats;
}

void RarPpmdModel::Update1(uint32_t context, uint32_t state) {
  foundState_ = state;
  State* p = StateAt(state);
  p->freq = static_cast<uint8_t>(p->freq + 4);
  ContextAt(context)->summFreq = static_cast<uint16_t>(ContextAt(context)->summFreq + 4);
  // The state moves up one place at most, and `state` must not be the first, which CodeSymbol1
  // handles itself. Without a swap its frequency is no higher than its neighbour's, so only a swap
  // leads to the limit check.
  if (p[0].freq > p[-1].freq) {
    std::swap(p[0], p[-1]);
    foundState_ = state - 6;
    if (p[-1].freq > kMaxFreq) Rescale(context);
  }
}

RarPpmdModel::See2* RarPpmdModel::EscapeEstimate(uint32_t context, unsigned diff, uint32_t& escapeFreq) {
  const Context* c = ContextAt(context);
  // With all 256 symbols present there is no suffix to compare with, and the escape gets a fixed
  // 1.
  if (c->numStats == 256) {
    escapeFreq = 1;
    return &dummySee2_;
  }
  const int suffixStats = ContextAt(c->suffix)->numStats;
  // The row comes from the number of unmasked symbols, the column from four yes-or-no bits worth
  // 1, 2, 4 and 8.
  See2* see = see2_[ns2Index_[diff - 1]] + (static_cast<int>(diff) < suffixStats - c->numStats) +
              2 * (c->summFreq < 11 * c->numStats) + 4 * (numMasked_ > diff) + hiBitsFlag_;
  // Mean() also takes the mean off the sum, so it may run only once per attempt; CodeSymbol2 adds
  // the scale on another escape.
  escapeFreq = see->Mean();
  return see;
}

void RarPpmdModel::Update2(uint32_t context, uint32_t state) {
  // Set before Rescale, which moves this state to the front and updates foundState_.
  foundState_ = state;
  State* p = StateAt(state);
  p->freq = static_cast<uint8_t>(p->freq + 4);
  ContextAt(context)->summFreq = static_cast<uint16_t>(ContextAt(context)->summFreq + 4);
  if (p->freq > kMaxFreq) Rescale(context);
  // Unmasks all symbols at once. When the 8-bit count wraps to 0, CodeChar clears the table, or
  // old entries would match again.
  ++escCount_;
  runLength_ = initRunLength_;
}

}  // namespace UnRar
