#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

// Memory for large tables filled from start to end: in 2 MiB pages where
// the kernel gives them, so writing tens of megabytes takes a handful of page
// faults instead of thousands. Only touched pages take memory, as usual.

inline constexpr size_t kHugePage = size_t{2} << 20;

// `bytes` rounded up to whole huge pages, aligned to one and marked for
// them; nullptr when there is no memory. Freed with std::free.
void* AllocateOnHugePages(size_t bytes);

// For standard containers: blocks of a huge page or more go on huge pages,
// smaller ones where the default allocator puts them.
template <class T>
struct THugePageAllocator {
  using value_type = T;

  THugePageAllocator() = default;
  template <class U>
  THugePageAllocator(const THugePageAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (!OnHugePages(count)) return std::allocator<T>().allocate(count);
    if (void* block = AllocateOnHugePages(count * sizeof(T))) return static_cast<T*>(block);
    throw std::bad_alloc();
  }
  void deallocate(T* block, size_t count) noexcept {
    if (OnHugePages(count))
      std::free(block);
    else
      std::allocator<T>().deallocate(block, count);
  }

  template <class U>
  bool operator==(const THugePageAllocator<U>&) const noexcept { return true; }

 private:
  static bool OnHugePages(size_t count) { return count >= kHugePage / sizeof(T); }
};
