/*
 * Allocates whole huge pages, since aligned_alloc expects a multiple of the alignment, and ignores
 * a refused madvise.
 */
#include "Exe/Archive/Engine/dozHugePages.h"

#include <sys/mman.h>

#include <cstdlib>

void* AllocateOnHugePages(size_t bytes) {
  const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, size);
  if (block != nullptr) ::madvise(block, size, MADV_HUGEPAGE);
  return block;
}
