#include "PlaneBuffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

std::unique_ptr<std::uint8_t[]> NewPlaneBuffer(std::size_t bytes)
{
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only the whole huge pages inside the block, and only a hint: where
    // transparent huge pages are off the call fails and changes nothing.
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (bytes >= 2 * kHugePage) {
        const auto start = reinterpret_cast<std::uintptr_t>(block.get());
        const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    return block;
}
