#include "core/large_pages.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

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

namespace {

// The blocks given back, with a lock: few and large, so a scan of them is
// nothing beside what a block is used for.
struct scratch_cache {
    static constexpr std::size_t most_blocks = 4, most_bytes = std::size_t{64} << 20;
    std::mutex lock;
    std::vector<large_block> blocks;
    std::size_t bytes = 0;
};

scratch_cache& scratch() {
    static scratch_cache cache;
    return cache;
}

}  // namespace

large_block take_scratch(std::size_t bytes, large_block::start contents) {
    if (bytes >= large_block::huge_page) {
        scratch_cache& c = scratch();
        large_block found;
        {
            const std::lock_guard<std::mutex> hold(c.lock);
            // The smallest block that serves, so that a large one stays for a large call.
            std::size_t best = c.blocks.size();
            for (std::size_t k = 0; k < c.blocks.size(); ++k)
                if (c.blocks[k].size() >= bytes && (best == c.blocks.size() || c.blocks[k].size() < c.blocks[best].size()))
                    best = k;
            if (best < c.blocks.size()) {
                found = std::move(c.blocks[best]);
                c.blocks.erase(c.blocks.begin() + static_cast<std::ptrdiff_t>(best));
                c.bytes -= found.size();
            }
        }
        if (found.data()) {
            if (contents == large_block::start::zeroed) std::memset(found.data(), 0, bytes);
            return found;
        }
    }
    return contents == large_block::start::zeroed ? large_block(bytes) : large_block(bytes, contents);
}

void give_back_scratch(large_block& block) noexcept {
    large_block b = std::move(block);
    if (!b.mapped()) return;
    scratch_cache& c = scratch();
    const std::lock_guard<std::mutex> hold(c.lock);
    if (c.blocks.size() >= scratch_cache::most_blocks || c.bytes + b.size() > scratch_cache::most_bytes) return;
    try {
        c.blocks.push_back(std::move(b));
    } catch (...) {
        return;  // no room to note it: released instead (b is empty or still the block)
    }
    c.bytes += c.blocks.back().size();
}

}  // namespace verdanta::detail
