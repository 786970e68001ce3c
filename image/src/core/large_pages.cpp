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
        const std::size_t length = (bytes + huge_page - 1) / huge_page * huge_page;
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        madvise(p, length, MADV_HUGEPAGE);  // only advice: small pages work as well
        p_ = p;
        reserved_ = length;
        return;
    }
#endif
    p_ = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!p_) throw std::bad_alloc();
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
