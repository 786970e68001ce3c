#include "core/large_pages.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace verdanta::detail {

large_block::large_block(std::size_t bytes) : bytes_(bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= huge_page) {
        // Fresh anonymous pages come zeroed; rounding to whole huge pages
        // lets the last one be huge as well.
        if (bytes > SIZE_MAX - (huge_page - 1)) throw std::bad_alloc();
        map((bytes + huge_page - 1) / huge_page * huge_page);
        return;
    }
#endif
    p_ = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!p_) throw std::bad_alloc();
}

large_block::large_block(std::size_t bytes, start contents) : bytes_(bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= huge_page) {
        constexpr std::size_t page = 4096;
        if (bytes > SIZE_MAX - huge_page) throw std::bad_alloc();
        map((bytes + page - 1) / page * page);
        return;
    }
#endif
    p_ = contents == start::zeroed ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
    if (!p_) throw std::bad_alloc();
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Maps `length` bytes (a whole number of small pages) at a huge-page
// boundary: the kernel puts huge pages only on aligned stretches, and aligns
// a mapping by itself only when its length is a whole number of huge pages.
// The slack mapped for the alignment is given back at once.
void large_block::map(std::size_t length) {
    if (length > SIZE_MAX - huge_page) throw std::bad_alloc();
    const std::size_t span = length + huge_page;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (at + huge_page - 1) / huge_page * huge_page;
    if (aligned > at) munmap(p, aligned - at);
    if (const std::size_t after = at + span - (aligned + length); after > 0)
        munmap(reinterpret_cast<void*>(aligned + length), after);
    p_ = reinterpret_cast<void*>(aligned);
    reserved_ = length;
    madvise(p_, length, MADV_HUGEPAGE);  // only advice: small pages work as well
}
#else
void large_block::map(std::size_t) { throw std::bad_alloc(); }
#endif

large_block::raw large_block::detach() noexcept {
    return {std::exchange(p_, nullptr), std::exchange(bytes_, 0), std::exchange(reserved_, 0)};
}

large_block large_block::attach(raw memory) noexcept {
    large_block b;
    b.p_ = memory.p;
    b.bytes_ = memory.bytes;
    b.reserved_ = memory.reserved;
    return b;
}

large_block::large_block(std::size_t count, std::size_t element)
    : large_block(element != 0 && count > SIZE_MAX / element ? throw std::bad_alloc() : count * element) {}

large_block::~large_block() { release(); }

large_block::large_block(large_block&& other) noexcept
    : p_(std::exchange(other.p_, nullptr)), bytes_(std::exchange(other.bytes_, 0)),
      reserved_(std::exchange(other.reserved_, 0)) {}

large_block& large_block::operator=(large_block&& other) noexcept {
    if (this != &other) {
        release();
        p_ = std::exchange(other.p_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
}

void large_block::release() noexcept {
    if (!p_) return;
#if defined(__linux__)
    if (reserved_ != 0) {
        munmap(p_, reserved_);
        p_ = nullptr;
        return;
    }
#endif
    std::free(p_);
    p_ = nullptr;
}

}  // namespace verdanta::detail
