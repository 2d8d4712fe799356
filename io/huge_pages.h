// Backing large arrays with huge pages where the kernel offers them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fileio {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages: an
// array of hundreds of megabytes is then faulted in by a few hundred faults instead of one every
// 4 KiB, and read with fewer TLB misses. Only a hint: nothing changes where the kernel declines
// (transparent huge pages off, or none free). Arrays below 8 MiB are left as they are.
inline void adviseHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
    if (size < 4 * Huge) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const auto begin = (start + Huge - 1) & ~(Huge - 1);
    const auto end = (start + size) & ~(Huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Room for `count` elements in `array`, advised as above before anything is written to it.
template <class T>
void reserveHuge(std::vector<T>& array, std::size_t count) {
    array.reserve(count);
    adviseHugePages(array.data(), array.capacity() * sizeof(T));
}

}  // namespace fileio
